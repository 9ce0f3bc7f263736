// The end of the program on SIGTERM, SIGINT or SIGHUP.
#include "mainform.h"

#include "sqlwindow/execsqlform.h"

#include "db/dbdata.h"
#include "db/dbthread.h"
#include "db/pauseform.h"
#include "db/prreportform.h"
#include "dbclient/ibtransaction.h"
#include "platform/messagebox.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

namespace {

// From the signal on nobody answers: a question gets Cancel where it offers
// one (the flow behind it stops), else No; a notice needs no one to read it.
class TNoAnswerBoxes final : public Platform::MessageBoxHandler
{
public:
    int show(const QString &, const QString &, unsigned flags) override
    {
        switch (flags & Platform::MbButtonMask) {
        case Platform::MbYesNo:
            return Platform::IdNo;
        case Platform::MbOkCancel:
        case Platform::MbYesNoCancel:
            return Platform::IdCancel;
        default:
            return Platform::IdOk;
        }
    }
    void beep() override {}
};

// How often the end looks whether the cancelled operation has unwound.
constexpr int endStepInterval = 50;

} // namespace

void TMainForm::EndOnSignal(int)
{
    if (m_endingOnSignal)
        return;
    m_endingOnSignal = true;
    CancelRunningOperation();
    // The unattended run looks at the signal between its switches and ends
    // by itself once the running one has given up.
    if (m_commandLineMode)
        return;

    static TNoAnswerBoxes noAnswers;
    Platform::setMessageBoxHandler(&noAnswers);
    if (DBData)
        DBData->SetQuiet(true);
    auto *step = new QTimer(this);
    connect(step, &QTimer::timeout, this, &TMainForm::ContinueEndOnSignal);
    step->start(endStepInterval);
    ContinueEndOnSignal();
}

void TMainForm::CancelRunningOperation()
{
    // The ordinary Cancel first, so that the operation ends the way the
    // user's Cancel ends it; then every worker, also those without a Cancel.
    if (PrReportForm && PrReportForm->Running())
        PrReportForm->btnCancelClick();
    if (PauseForm && PauseForm->isVisible())
        PauseForm->btnCancelClick();
    if (ExecSQLForm && ExecSQLForm->Running())
        ExecSQLForm->CancelRun();
    TDBThread::StopAll();
}

void TMainForm::ContinueEndOnSignal()
{
    if (m_terminated)
        return;
    CancelRunningOperation();
    // Dialogs and boxes left open are answered Cancel; the flow behind each
    // one then ends as after the user's Cancel.
    if (QWidget *modal = QApplication::activeModalWidget()) {
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
        return;
    }
    // A flow still unwinding comes back to the event loop when it is done;
    // a status check waiting for its server is left behind, its answer
    // goes nowhere.
    if (!m_idle || (ExecSQLForm && ExecSQLForm->Running()))
        return;

    // What the SQL window changed and did not apply is not the user's
    // decision to keep: it is rolled back before the connection closes.
    if (ExecSQLForm)
        ExecSQLForm->DiscardWork();
    if (DBData && DBData->IBTransaction->InTransaction()) {
        try {
            DBData->IBTransaction->Rollback();
        } catch (const std::exception &) {
        }
    }
    hide();
    Terminate();
    // Before the event loop ran there was nothing to end: the entry sees
    // Terminated() and does not start it.
}
