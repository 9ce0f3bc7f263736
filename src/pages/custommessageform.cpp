/*
 * Implements three levels of operation page. The base fires the owner's OnOK handler on
 * confirmation, refuses a second confirmation while one is running, and can close itself
 * afterwards. The header level builds a vertical frame: a styled header, then the page's body and
 * button row. The message level adds an RTF display with a note that shows when there is no
 * message. A confirming control goes through ConfirmFromControl, which reports the running state
 * to the page's callback and turns exceptions into error boxes. MessageCell must be called before
 * SetMessage can toggle the cover.
 */
#include "custommessageform.h"

#include "pagelook.h"
#include "rtfreader.h"

#include "common/messages.h"
#include "platform/messagebox.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScopedValueRollback>
#include <QTextEdit>
#include <QVBoxLayout>

#include <exception>
#include <new>

using namespace Qt::Literals::StringLiterals;

TCustomMessageForm::TCustomMessageForm(QWidget *parent)
    : QWidget(parent)
{
}

TCustomMessageForm::~TCustomMessageForm() = default;

void TCustomMessageForm::SetCloseOnOK(bool value)
{
    m_closeOnOK = value;
}

void TCustomMessageForm::SetHideOKOnRun(bool value)
{
    // Returns early on an unchanged value, so HideOKOnRunChanged runs only on a real change.
    if (value == m_hideOKOnRun)
        return;
    m_hideOKOnRun = value;
    HideOKOnRunChanged(value);
}

void TCustomMessageForm::DoOK()
{
    // Set for as long as the handler runs, so a confirmation reached through the event loop
    // neither fires nor closes.
    if (m_inOK)
        return;
    if (OnOK) {
        // The rollback resets m_inOK on return and also when the handler throws, so a failed run
        // does not block later confirmations.
        const QScopedValueRollback<bool> running(m_inOK, true);
        // A copy, so that the handler may reassign OnOK while it runs.
        const TNotifyEvent handler = OnOK;
        handler(this);
    }
    // Reached even when OnOK is empty, so such a page still closes when CloseOnOK is set.
    if (m_closeOnOK)
        close();
}

bool TCustomMessageForm::DoOKFromControl()
{
    QString text;
    try {
        DoOK();
        return true;
    } catch (const std::bad_alloc &) {
        // Caught before std::exception, which bad_alloc derives from, so this case shows message
        // 102 rather than what().
        text = Msg(102);
    } catch (const std::exception &e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        // Nothing to tell about it; the page is brought back all the same.
        return false;
    }
    Platform::messageBox(text, Platform::applicationTitle(), Platform::MbIconError);
    return false;
}

void TCustomMessageForm::ConfirmFromControl(const std::function<void(bool running)> &running)
{
    // The callback gets true before processEvents, so the hidden control is repainted before the
    // operation holds the thread.
    if (m_hideOKOnRun)
        running(true);
    // Let the page show its running state before the operation starts.
    QCoreApplication::processEvents();
    // On failure the callback gets false even when HideOKOnRun is off. On success it is not called
    // again, so the control stays hidden.
    if (!DoOKFromControl())
        running(false); // the operation is over; let the user try again
}

TCustomHMessageForm::TCustomHMessageForm(QWidget *parent)
    : TCustomMessageForm(parent)
    , lbHeader(new QLabel(this))
    , m_frame(new QVBoxLayout(this))
{
    lbHeader->setObjectName(u"lbHeader"_s);
    PageLook::styleHeader(lbHeader);
    m_frame->setContentsMargins(0, 0, 0, 0);
    m_frame->setSpacing(0);
    // m_frame was built with this as parent and so is the page's layout; LayOutPage appends the
    // body and buttons under the header.
    m_frame->addWidget(lbHeader);
}

TCustomHMessageForm::~TCustomHMessageForm() = default;

void TCustomHMessageForm::SetHeader(const QString &header)
{
    lbHeader->setText(header);
}

QString TCustomHMessageForm::GetHeader() const
{
    return lbHeader->text();
}

void TCustomHMessageForm::LayOutPage(QLayout *body, QHBoxLayout *buttons)
{
    // An 8-pixel inset on the sides and top, none at the bottom. With stretch 1 the body takes all
    // spare height.
    body->setContentsMargins(8, 8, 8, 0);
    m_frame->addLayout(body, 1);
    m_frame->addLayout(buttons);
}

void TCustomHMessageForm::LayOutPage(QWidget *body, QHBoxLayout *buttons)
{
    // Wrapping the widget in a layout gives it the same inset as a layout body.
    auto *inset = new QVBoxLayout;
    inset->addWidget(body);
    LayOutPage(inset, buttons);
}

void TCustomHMessageForm::LayOutPageFlush(QWidget *body, QHBoxLayout *buttons)
{
    m_frame->addWidget(body, 1);
    m_frame->addLayout(buttons);
}

TCustomHMMessageForm::TCustomHMMessageForm(QWidget *parent)
    : TCustomHMessageForm(parent)
    , redMessage(new QTextEdit(this))
    , Label1(new QLabel(this))
{
    redMessage->setObjectName(u"redMessage"_s);
    Label1->setObjectName(u"Label1"_s);
    PageLook::styleMessageDisplay(redMessage);
    PageLook::styleNote(Label1);
}

TCustomHMMessageForm::~TCustomHMMessageForm() = default;

QGridLayout *TCustomHMMessageForm::MessageCell(QWidget *cover)
{
    m_cover = cover;
    // The cover is opaque and lies on top, so the note shows only while the
    // cover is hidden.
    auto *cell = new QGridLayout;
    cell->addWidget(Label1, 0, 0);
    // Label1 and the cover share cell (0,0); raise keeps the cover above the label.
    cell->addWidget(cover, 0, 0);
    // Without a filled background the label would show through the cover.
    cover->setAutoFillBackground(true);
    cover->raise();
    return cell;
}

void TCustomHMMessageForm::SetMessage(const QByteArray &rtf)
{
    if (m_cover)
        m_cover->setVisible(!rtf.isEmpty());
    if (rtf.isEmpty())
        return; // the display keeps its text behind the note
    // If reading throws, m_message keeps the previous RTF.
    Rtf::read(rtf, redMessage->document());
    m_message = rtf;
}

QByteArray TCustomHMMessageForm::GetMessage() const
{
    return m_message;
}
