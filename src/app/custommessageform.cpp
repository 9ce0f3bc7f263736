#include "custommessageform.h"

#include "common/messages.h"
#include "platform/messagebox.h"

#include <QScopedValueRollback>

#include <exception>
#include <new>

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
    if (value == m_hideOKOnRun)
        return;
    m_hideOKOnRun = value;
    HideOKOnRunChanged(value);
}

void TCustomMessageForm::DoOK()
{
    if (m_inOK)
        return;
    if (OnOK) {
        const QScopedValueRollback<bool> running(m_inOK, true);
        // A copy, so that the handler may reassign OnOK while it runs.
        const TNotifyEvent handler = OnOK;
        handler(this);
    }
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
