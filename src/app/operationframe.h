#pragma once

#include "mainform.h"

#include "db/waitcursor.h"

// The frame every operation of the window runs in: the hourglass, every
// action off (so that nothing else can start and the window cannot close),
// and one pass of the event loop so that both show before the work begins.
// However the operation ends, exceptions included, the frame clears the
// current action, puts the cursor back and turns the actions on again; an
// operation that has a closing box calls finish() before it, so that the box
// is shown with the normal cursor while the actions are still off.
class TMainForm::TOperationFrame final
{
public:
    explicit TOperationFrame(TMainForm &form);
    ~TOperationFrame();
    TOperationFrame(const TOperationFrame &) = delete;
    TOperationFrame &operator=(const TOperationFrame &) = delete;

    // Clears the current action and restores the cursor; the actions stay off
    // until the frame ends.
    void finish();

private:
    TMainForm &m_form;
    TWaitCursor m_cursor;
    bool m_finished = false;
};
