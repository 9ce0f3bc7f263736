/*
 * Routes every message box through one replaceable handler, held in a file-level pointer that
 * starts at a handler writing to standard error. setMessageBoxHandler swaps that pointer and
 * returns the old one. MessageBoxRecorder uses it to install itself when constructed and to
 * restore the previous handler when destroyed, so recorders nest. messageBox also counts
 * information boxes while they are open.
 */
#include "messagebox.h"


#include <QScopeGuard>

#include <atomic>
#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace Platform {

namespace {

class StderrHandler final : public MessageBoxHandler
{
public:
    int show(const QString &text, const QString &caption, unsigned flags) override
    {
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(caption), qUtf8Printable(text));
        return defaultAnswer(flags);
    }
    void beep() override {}
};

StderrHandler fallbackHandler;
MessageBoxHandler *currentHandler = &fallbackHandler;
std::atomic<int> openNotices = 0;

} // namespace

int defaultAnswer(unsigned flags)
{
    // Only the low four bits choose the buttons: for example 0x34, a warning with Yes and No,
    // masks to MbYesNo and gives IdYes.
    switch (flags & MbButtonMask) {
    case MbOkCancel:
        return IdOk;
    case MbYesNo:
        return IdYes;
    case MbYesNoCancel:
        // Nobody there to answer: the action that asked does not happen.
        return IdCancel;
    default:
        return IdOk;
    }
}

int messageBox(const QString &text, const QString &caption, unsigned flags)
{
    if ((flags & MbIconMask) != MbIconInformation)
        return currentHandler->show(text, caption, flags);
    ++openNotices;
    // The guard lowers the count when show returns or throws, so noticesOnScreen stays correct
    // across exceptions.
    const auto closed = qScopeGuard([] { --openNotices; });
    return currentHandler->show(text, caption, flags);
}

int noticesOnScreen()
{
    return openNotices.load();
}

void beep()
{
    currentHandler->beep();
}

QString applicationTitle()
{
    return u"Торналин"_s;
}

MessageBoxHandler *setMessageBoxHandler(MessageBoxHandler *handler)
{
    MessageBoxHandler *previous = currentHandler;
    // Null never leaves the pointer empty; it always falls back to the standard-error handler.
    currentHandler = handler ? handler : &fallbackHandler;
    return previous;
}

MessageBoxRecorder::MessageBoxRecorder()
    : m_previous(setMessageBoxHandler(this))
{
}

MessageBoxRecorder::~MessageBoxRecorder()
{
    setMessageBoxHandler(m_previous);
}

void MessageBoxRecorder::clear()
{
    m_answers.clear();
    m_boxes.clear();
    m_beeps = 0;
}

int MessageBoxRecorder::show(const QString &text, const QString &caption, unsigned flags)
{
    m_boxes.append(Box{caption, flags, text});
    // Scripted answers are used in the order they were added, one per box, whatever buttons that
    // box has.
    if (!m_answers.isEmpty())
        return m_answers.takeFirst();
    return defaultAnswer(flags);
}

void MessageBoxRecorder::beep()
{
    ++m_beeps;
}

} // namespace Platform
