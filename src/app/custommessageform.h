#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <functional>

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

private:
    bool m_closeOnOK = false;
    bool m_hideOKOnRun = false;
    bool m_inOK = false;
};

// A page with a header line.
class TCustomHMessageForm : public TCustomMessageForm
{
    Q_OBJECT

public:
    using TCustomMessageForm::TCustomMessageForm;

    virtual void SetHeader(const QString &header) = 0;
    virtual QString GetHeader() const = 0;
};

// A page with a header line and an explanatory message given as RTF.
class TCustomHMMessageForm : public TCustomHMessageForm
{
    Q_OBJECT

public:
    using TCustomHMessageForm::TCustomHMessageForm;

    // An empty text hides the message and shows the page's "no information"
    // note instead; the previous message is kept behind it.
    virtual void SetMessage(const QByteArray &rtf) = 0;
    // The message last shown, as RTF.
    virtual QByteArray GetMessage() const = 0;
};
