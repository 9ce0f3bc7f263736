#pragma once

#include "custommessageform.h"

class QCloseEvent;
class QGroupBox;
class QPushButton;

// The confirmation page of the create, backup, restore, validate, repair,
// sweep, shutdown and bring-online operations: a header line, the help text
// of the operation, and one button that runs it. The main window keeps one
// for the program's life and docks it again for every operation.
class TMessageForm final : public TCustomHMMessageForm
{
    Q_OBJECT

public:
    explicit TMessageForm(QWidget *parent = nullptr);
    ~TMessageForm() override;
    TMessageForm(const TMessageForm &) = delete;
    TMessageForm &operator=(const TMessageForm &) = delete;

    void SetOKCaption(const QString &caption) override;
    QString GetOKCaption() const override;

    // The page's own controls; each one's objectName is its member name.
    // gbxMessage holds redMessage and hides it while there is no message.
    QGroupBox *const gbxMessage;
    QPushButton *const btnOK;

protected:
    void HideOKOnRunChanged(bool value) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void btnOKClick();
    void FormClose();
};
