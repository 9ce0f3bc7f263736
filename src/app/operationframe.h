#pragma once

#include "mainform.h"

#include "db/waitcursor.h"
#include "dbclient/serverwatch.h"

#include <optional>

// The frame every operation of the window runs in: the hourglass, every
// action off (so that nothing else can start and the window cannot close),
// and one pass of the event loop so that both show before the work begins.
// However the operation ends, exceptions included, the frame clears the
// current action, puts the cursor back and turns the actions on again; an
// operation that has a closing box calls finish() before it, so that the box
// is shown with the normal cursor while the actions are still off.
//
// While the frame lives, the server of the current description is watched
// (ServerWatch): the operation does not wait for a server that has stopped
// answering. When it stops, the operation unwinds without boxes of its
// own, and finish() shows the one box that says so, with what may be left
// behind; the operation's own error boxes after it are only logged. A signal that came during the operation is told in the log and on
// standard error when the frame ends, as the command line tells it.
class TMainForm::TOperationFrame final
{
public:
    // `title` names the operation in what the frame tells; empty: the title
    // of the current action's operation.
    explicit TOperationFrame(TMainForm &form, const QString &title = QString());
    ~TOperationFrame();
    TOperationFrame(const TOperationFrame &) = delete;
    TOperationFrame &operator=(const TOperationFrame &) = delete;

    // Clears the current action and restores the cursor; the actions stay off
    // until the frame ends. Shows the box of a server that stopped answering.
    void finish();

    const QString &title() const { return m_title; }
    // The server stopped answering during the operation, and finish() has
    // said so: the operation shows nothing more of its own.
    bool silenced() const { return m_silenced; }

private:
    TMainForm &m_form;
    TWaitCursor m_cursor;
    QString m_title;
    QString m_titleBefore;
    std::optional<ServerWatch::TWatch> m_watch;
    bool m_signalBefore = false;
    bool m_endConfirmedBefore = false;
    int m_doneBefore = 0;
    bool m_finished = false;
    bool m_silenced = false;
};
