#include "operationframe.h"

#include "common/messages.h"
#include "config/dbinfo.h"
#include "config/logdata.h"
#include "db/dbdata.h"
#include "dbclient/ibservice.h"
#include "platform/messagebox.h"

#include <QAction>
#include <QCoreApplication>

using namespace Qt::Literals::StringLiterals;

TMainForm::TOperationFrame::TOperationFrame(TMainForm &form, const QString &title)
    : m_form(form)
    , m_title(title.isEmpty() ? form.OperationTitle(form.m_currentAction) : title)
    , m_titleBefore(RunningTitle())
    , m_signalBefore(EndSignal() != 0)
    , m_endConfirmedBefore(EndConfirmed())
    , m_doneBefore(SignalledSuccesses())
{
    if (const TDBInfo *info = m_form.CurrentDBInfo();
        info && TDBData::GetProtocol(info->Protocol) == TProtocol::TCP) {
        try {
            m_watch.emplace(TIBCustomService::ServiceManagerName(info->Server, TProtocol::TCP),
                            u"SYSDBA"_s, info->GetPassword());
        } catch (const std::exception &) {
            // A password that does not decode: the operation fails on it
            // before it waits for anything.
        }
    }
    if (!m_title.isEmpty())
        SetRunningTitle(m_title);
    m_cursor.SetHourGlassCursor();
    m_form.EnableActions(false);
    // The disabled actions and the page without its button are drawn before
    // the driver takes the thread.
    QCoreApplication::processEvents();
}

TMainForm::TOperationFrame::~TOperationFrame()
{
    finish();
    if (m_silenced)
        m_form.m_silenceTold = false;
    SetRunningTitle(m_titleBefore);
    // A signal during the operation: what became of it, as the command
    // line tells it. Only a success box tells that it was done.
    if (!m_signalBefore && EndSignal() != 0 && !m_title.isEmpty())
        TellSignalledEnd(m_title, m_doneBefore);
    else if (!m_endConfirmedBefore && EndConfirmed() && !m_title.isEmpty())
        TellConfirmedEnd(m_title, m_doneBefore);
    try {
        m_form.EnableActions(true);
    } catch (...) {
        // Nothing may escape a destructor; the actions are the window's way
        // out, so switch them on one by one when the rules cannot be applied.
        for (QAction *action : std::as_const(m_form.ActionList))
            action->setEnabled(true);
        m_form.m_idle = true;
    }
}

void TMainForm::TOperationFrame::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_form.m_currentAction = nullptr;
    m_cursor.RestoreScreenCursor();
    if (m_watch)
        m_silenced = m_form.TellServerSilence(m_title, m_watch->key());
}
