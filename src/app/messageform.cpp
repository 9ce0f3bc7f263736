#include "messageform.h"

#include "rtfreader.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

TMessageForm::TMessageForm(QWidget *parent)
    : TCustomHMMessageForm(parent)
    , lbHeader(new QLabel(this))
    , gbxMessage(new QGroupBox(this))
    , redMessage(new QTextEdit(gbxMessage))
    , Label1(new QLabel(u"Дополнительная информация отсутствует"_s, this))
    , btnOK(new QPushButton(this))
{
    setObjectName(u"MessageForm"_s);
    lbHeader->setObjectName(u"lbHeader"_s);
    gbxMessage->setObjectName(u"gbxMessage"_s);
    redMessage->setObjectName(u"redMessage"_s);
    Label1->setObjectName(u"Label1"_s);
    btnOK->setObjectName(u"btnOK"_s);
    resize(395, 235);

    // The header: bold white on the selection colour, the nearest thing to
    // the title bar colour of the active window.
    lbHeader->setFixedHeight(24);
    lbHeader->setAlignment(Qt::AlignCenter);
    lbHeader->setAutoFillBackground(true);
    QPalette headerPalette = lbHeader->palette();
    headerPalette.setColor(
        QPalette::Window, headerPalette.color(QPalette::Active, QPalette::Highlight));
    headerPalette.setColor(QPalette::WindowText, Qt::white);
    lbHeader->setPalette(headerPalette);
    QFont headerFont = lbHeader->font();
    headerFont.setBold(true);
    lbHeader->setFont(headerFont);

    // A display, not an editor: disabled and read-only, on the button colour,
    // and with the normal text colour although disabled.
    redMessage->setReadOnly(true);
    redMessage->setEnabled(false);
    redMessage->setFrameShape(QFrame::NoFrame);
    QPalette messagePalette = redMessage->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        messagePalette.setColor(
            group, QPalette::Base, messagePalette.color(QPalette::Active, QPalette::Button));
        messagePalette.setColor(
            group, QPalette::Text, messagePalette.color(QPalette::Active, QPalette::Text));
    }
    redMessage->setPalette(messagePalette);
    auto *groupLayout = new QVBoxLayout(gbxMessage);
    groupLayout->addWidget(redMessage);

    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    QPalette notePalette = Label1->palette();
    notePalette.setColor(QPalette::WindowText, QColor(0, 128, 0));
    Label1->setPalette(notePalette);
    QFont noteFont(u"Tahoma"_s);
    noteFont.setPixelSize(16);
    Label1->setFont(noteFont);

    // Label1 and gbxMessage share one cell; the opaque group box lies on top,
    // so the note shows only while the group box is hidden.
    auto *middle = new QGridLayout;
    middle->setContentsMargins(8, 8, 8, 0);
    middle->addWidget(Label1, 0, 0);
    middle->addWidget(gbxMessage, 0, 0);
    gbxMessage->setAutoFillBackground(true);
    gbxMessage->raise();

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(8, 8, 8, 8);
    buttons->addStretch();
    buttons->addWidget(btnOK);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(lbHeader);
    layout->addLayout(middle, 1);
    layout->addLayout(buttons);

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

void TMessageForm::SetHeader(const QString &header)
{
    lbHeader->setText(header);
}

QString TMessageForm::GetHeader() const
{
    return lbHeader->text();
}

void TMessageForm::SetMessage(const QByteArray &rtf)
{
    gbxMessage->setVisible(!rtf.isEmpty());
    if (rtf.isEmpty())
        return; // the display keeps its text behind the note
    Rtf::read(rtf, redMessage->document());
    m_message = rtf;
}

QByteArray TMessageForm::GetMessage() const
{
    return m_message;
}

void TMessageForm::HideOKOnRunChanged(bool value)
{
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
    if (HideOKOnRun())
        btnOK->setVisible(false);
    // Let the button vanish from the screen before the operation starts.
    QCoreApplication::processEvents();
    if (!DoOKFromControl())
        btnOK->setVisible(true); // the operation is over; let the user try again
}

void TMessageForm::FormClose()
{
    btnOK->setVisible(true);
}
