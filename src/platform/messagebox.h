#pragma once

#include <QList>
#include <QString>

// Message boxes with the flag values and answer codes the program has always used.
// The core only sees this interface; the widget half installs a QMessageBox
// handler at start-up, and tests install a MessageBoxRecorder instead.
namespace Platform {

enum MessageBoxFlags : unsigned {
    MbOk = 0x00,
    MbOkCancel = 0x01,
    MbYesNoCancel = 0x03,
    MbYesNo = 0x04,
    MbIconError = 0x10,
    MbIconQuestion = 0x20,
    MbIconWarning = 0x30,
    MbIconInformation = 0x40,

    MbButtonMask = 0x0F,
    MbIconMask = 0xF0,
};

enum MessageBoxAnswer : int {
    IdOk = 1,
    IdCancel = 2,
    IdYes = 6,
    IdNo = 7,
};

class MessageBoxHandler
{
public:
    virtual ~MessageBoxHandler() = default;
    virtual int show(const QString &text, const QString &caption, unsigned flags) = 0;
    virtual void beep() = 0;
};

// Shows a box and returns the answer code (IdOk, IdCancel, IdYes, IdNo).
int messageBox(const QString &text, const QString &caption, unsigned flags);
// How many information boxes (notices of work done) are on screen now,
// waiting for their OK.
int noticesOnScreen();
void beep();

// The product title that captions the boxes of the data modules.
QString applicationTitle();

// Installs a handler and returns the one it replaces. Null restores the
// fallback, which writes the box to standard error and answers with the
// box's first button.
MessageBoxHandler *setMessageBoxHandler(MessageBoxHandler *handler);

// The answer a box gets when nobody is there to press a button.
int defaultAnswer(unsigned flags);

// Records every box and beep and answers from a scripted queue; the default
// answer of a box is used when the queue is empty. Installs itself for its
// lifetime.
class MessageBoxRecorder final : public MessageBoxHandler
{
public:
    struct Box
    {
        QString caption;
        unsigned flags = 0;
        QString text;
    };

    MessageBoxRecorder();
    ~MessageBoxRecorder() override;
    MessageBoxRecorder(const MessageBoxRecorder &) = delete;
    MessageBoxRecorder &operator=(const MessageBoxRecorder &) = delete;

    void addAnswer(int answer) { m_answers.append(answer); }
    const QList<Box> &boxes() const { return m_boxes; }
    int beeps() const { return m_beeps; }
    void clear();

    int show(const QString &text, const QString &caption, unsigned flags) override;
    void beep() override;

private:
    MessageBoxHandler *m_previous = nullptr;
    QList<int> m_answers;
    QList<Box> m_boxes;
    int m_beeps = 0;
};

} // namespace Platform
