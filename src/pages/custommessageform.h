#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <functional>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLayout;
class QTextEdit;
class QVBoxLayout;

// The protocol shared by the operation pages that the main window docks into
// its working area. A page knows nothing of its operation: the owner hands it
// OnOK, and the page fires it when the user confirms. Caption, header and
// message go through virtual functions so that the owner treats every page
// alike although each page keeps them in different controls.
class TCustomMessageForm : public QWidget
{
    Q_OBJECT

public:
    // The owner's handler of a confirmation; it receives the page as sender.
    using TNotifyEvent = std::function<void(QObject *sender)>;

    explicit TCustomMessageForm(QWidget *parent = nullptr);
    ~TCustomMessageForm() override;

    // Assigned directly by the owner; empty when constructed.
    TNotifyEvent OnOK;

    // Close the page once OnOK has returned.
    bool CloseOnOK() const { return m_closeOnOK; }
    void SetCloseOnOK(bool value);

    // Hide the confirming control while the operation runs.
    bool HideOKOnRun() const { return m_hideOKOnRun; }
    void SetHideOKOnRun(bool value);

    virtual void SetOKCaption(const QString &caption) = 0;
    virtual QString GetOKCaption() const = 0;

    // Fires OnOK with the page as sender, then closes the page when CloseOnOK
    // is set. An exception out of OnOK passes through and leaves the page open.
    // A confirmation that arrives while OnOK is still running (the operation
    // keeps the event loop alive) is ignored.
    void DoOK();

protected:
    // Called after HideOKOnRun changed, with its new value.
    virtual void HideOKOnRunChanged(bool value) = 0;

    // DoOK for a confirming control's slot, where no exception may escape into
    // the event loop: one that OnOK lets out is shown in an error box and false
    // is returned, so that the page can bring its controls back.
    bool DoOKFromControl();

    // The confirming control's handler. When HideOKOnRun is set, `running`
    // gets true before the operation starts; it gets false again when the
    // operation failed, so that the page brings its controls back.
    void ConfirmFromControl(const std::function<void(bool running)> &running);

private:
    bool m_closeOnOK = false;
    bool m_hideOKOnRun = false;
    bool m_inOK = false;
};

// A page with a header line. The page's frame is built here: the header on
// top, the page's own part under it, and a row of buttons at the foot.
class TCustomHMessageForm : public TCustomMessageForm
{
    Q_OBJECT

public:
    explicit TCustomHMessageForm(QWidget *parent = nullptr);
    ~TCustomHMessageForm() override;

    virtual void SetHeader(const QString &header);
    virtual QString GetHeader() const;

    QLabel *const lbHeader;

protected:
    // Lays the page's own part out under the header, set in from the page's
    // sides and top, and `buttons` (see PageLook::buttonRow) at the foot.
    void LayOutPage(QLayout *body, QHBoxLayout *buttons);
    void LayOutPage(QWidget *body, QHBoxLayout *buttons);
    // As above, with the part reaching the page's edges.
    void LayOutPageFlush(QWidget *body, QHBoxLayout *buttons);

private:
    QVBoxLayout *const m_frame;
};

// A page with a header line and an explanatory message given as RTF.
class TCustomHMMessageForm : public TCustomHMessageForm
{
    Q_OBJECT

public:
    explicit TCustomHMMessageForm(QWidget *parent = nullptr);
    ~TCustomHMMessageForm() override;

    // An empty text hides the message and shows the page's "no information"
    // note instead; the previous message is kept behind it.
    virtual void SetMessage(const QByteArray &rtf);
    // The message last shown, as RTF.
    virtual QByteArray GetMessage() const;

    QTextEdit *const redMessage; // a read-only display of the message
    QLabel *const Label1;        // "no further information", seen when the message is hidden

protected:
    // The cell where the note lies behind `cover`, which holds redMessage (or
    // is redMessage) and is hidden while there is no message. The page places
    // the cell where its message goes.
    QGridLayout *MessageCell(QWidget *cover);

private:
    QWidget *m_cover = nullptr;
    QByteArray m_message;
};
