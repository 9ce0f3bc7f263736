/*
 * Builds the confirmation page: redMessage inside a group box, above a button row that holds only
 * btnOK, placed by LayOutPage. A click on OK goes to ConfirmFromControl, whose callback hides the
 * button while running is true. Closing the page, or HideOKOnRunChanged(false), shows the button
 * again.
 */
#include "messageform.h"

#include "pagelook.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QGridLayout>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

TMessageForm::TMessageForm(QWidget *parent)
    : TCustomHMMessageForm(parent)
    , gbxMessage(new QGroupBox(this))
    , btnOK(new QPushButton(this))
{
    setObjectName(u"MessageForm"_s);
    gbxMessage->setObjectName(u"gbxMessage"_s);
    btnOK->setObjectName(u"btnOK"_s);
    resize(395, 235);

    auto *groupLayout = new QVBoxLayout(gbxMessage);
    groupLayout->addWidget(redMessage);
    LayOutPage(MessageCell(gbxMessage), PageLook::buttonRow({}, {btnOK}));

    setFocusProxy(btnOK);
    connect(btnOK, &QPushButton::clicked, this, &TMessageForm::btnOKClick);
}

TMessageForm::~TMessageForm() = default;

void TMessageForm::SetOKCaption(const QString &caption)
{
    btnOK->setText(caption);
}

QString TMessageForm::GetOKCaption() const
{
    return btnOK->text();
}

void TMessageForm::HideOKOnRunChanged(bool value)
{
    // Only false is acted on; true leaves the button as it is.
    if (!value)
        btnOK->setVisible(true);
}

void TMessageForm::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
}

void TMessageForm::btnOKClick()
{
    // While the callback reports running, btnOK is hidden, so the operation cannot be confirmed a
    // second time until it ends.
    ConfirmFromControl([this](bool running) { btnOK->setVisible(!running); });
}

void TMessageForm::FormClose()
{
    btnOK->setVisible(true);
}
