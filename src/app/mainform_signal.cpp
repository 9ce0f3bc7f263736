// The end of the program on SIGTERM, SIGINT or SIGHUP.
#include "mainform.h"

#include "sqlwindow/execsqlform.h"

#include "common/messages.h"
#include "config/logdata.h"
#include "db/dbdata.h"
#include "db/dbthread.h"
#include "db/pauseform.h"
#include "db/prreportform.h"
#include "dbclient/ibtransaction.h"
#include "dbclient/serverwatch.h"
#include "platform/messagebox.h"
#include "platform/signalwatch.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <atomic>
#include <mutex>

using namespace Qt::Literals::StringLiterals;

namespace {

std::atomic<bool> endingProgram = false;
// The signal the window is ending on; 0 while none came.
std::atomic<int> endSignal = 0;
// Success notices of the operations that the end of the program (a signal,
// or the user's "Да") did not stop.
std::atomic<int> signalledSuccesses = 0;

std::mutex &titleMutex()
{
    static auto *mutex = new std::mutex;
    return *mutex;
}

QString &runningTitle()
{
    static auto *title = new QString;
    return *title;
}

// "Операция "…" прервана: сервер перестал отвечать (…)." for the verdict
// `text` ("Сервер перестал отвечать (…).").
QString silenceLine(const QString &title, const QString &text)
{
    QString reason = text;
    if (!reason.isEmpty())
        reason[0] = reason.at(0).toLower();
    return title.isEmpty() ? u"Работа программы прервана: "_s + reason
                           : u"Операция \"%1\" прервана: %2"_s.arg(title, reason);
}

// From the signal, or the user's "Да" to ending the program, on nobody
// answers: a question gets Cancel where it offers one (the flow behind it
// stops), else No; a notice needs no one to read it.
class TNoAnswerBoxes final : public Platform::MessageBoxHandler
{
public:
    int show(const QString &, const QString &, unsigned flags) override
    {
        // A success notice: the operation was done all the same.
        if ((flags & 0xF0) == Platform::MbIconInformation)
            ++signalledSuccesses;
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

TNoAnswerBoxes noAnswers;

// How often the end looks whether the cancelled operation has unwound.
constexpr int endStepInterval = 50;

} // namespace

void TMainForm::EndOnSignal(int signal)
{
    if (m_endingOnSignal)
        return;
    m_endingOnSignal = true;
    // A notice of work done that is on screen tells a success: the signal
    // only takes it off the screen.
    if (Platform::noticesOnScreen() > 0)
        ++signalledSuccesses;
    endSignal = signal;
    CancelRunningOperation();
    // The unattended run looks at the signal between its switches and ends
    // by itself once the running one has given up.
    if (m_commandLineMode)
        return;

    if (Platform::setMessageBoxHandler(&noAnswers) == &noAnswers)
        m_boxesBeforeEnd = nullptr; // the user's end had taken the boxes already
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
    // A wait window counts from its start, before it has come up.
    if (PrReportForm && PrReportForm->Running())
        PrReportForm->btnCancelClick();
    if (PauseForm && PauseForm->Busy())
        PauseForm->btnCancelClick();
    if (ExecSQLForm && ExecSQLForm->Running())
        ExecSQLForm->CancelRun();
    // A signal ends the program for good; the user's end may still be
    // called off by the SQL window's question.
    if (m_endingOnSignal)
        TDBThread::StopAll();
    else
        TDBThread::TerminateRunning();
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
    CloseEverything();
    // Before the event loop ran there was nothing to end: the entry sees
    // Terminated() and does not start it.
}

void TMainForm::CloseEverything()
{
    // A report window left open keeps nothing going: the program ends with
    // its main window.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window != this && window->isVisible())
            window->hide();
    }
    hide();
    Terminate();
}

void TMainForm::EndWhenIdle()
{
    if (m_closeConfirmed)
        return;
    m_closeConfirmed = true;
    endingProgram = true;
    // The user has left: the operation's result box, or a question on the
    // way out, waits for nobody (the outcome goes to the log).
    m_boxesBeforeEnd = Platform::setMessageBoxHandler(&noAnswers);
    CancelRunningOperation();
    auto *step = new QTimer(this);
    connect(step, &QTimer::timeout, this, [this, step] {
        if (m_terminated) {
            step->stop();
            return;
        }
        CancelRunningOperation();
        if (!m_idle || (ExecSQLForm && ExecSQLForm->Running()))
            return;
        step->stop();
        step->deleteLater();
        // The SQL window's question about its own pending changes is the
        // user's to answer again, unless a signal has come meanwhile.
        if (!m_endingOnSignal && m_boxesBeforeEnd) {
            Platform::setMessageBoxHandler(m_boxesBeforeEnd);
            m_boxesBeforeEnd = nullptr;
        }
        // Keeping those changes keeps the window.
        if (!close()) {
            m_closeConfirmed = false;
            endingProgram = false;
        }
    });
    step->start(endStepInterval);
}

bool TMainForm::EndingProgram()
{
    return endingProgram.load() || endSignal.load() != 0;
}

bool TMainForm::EndConfirmed()
{
    return endingProgram.load();
}

int TMainForm::EndSignal()
{
    return endSignal.load();
}

QString TMainForm::RunningTitle()
{
    const std::lock_guard lock(titleMutex());
    return runningTitle();
}

void TMainForm::SetRunningTitle(const QString &title)
{
    const std::lock_guard lock(titleMutex());
    runningTitle() = title;
}

QString TMainForm::OperationTitle(const QAction *action) const
{
    const std::pair<const QAction *, int> titles[] = {
        {actCreate, 104},      {actBackup, 105},      {actRestore, 106},
        {actValidate, 107},    {actRepair, 108},      {actFastSweep, 109},
        {actFullSweep, 110},   {actAddAccounts, 111}, {actGenerators, 112},
        {actClearTables, 113}, {actShutdown, 114},    {actBringOnLine, 115}};
    for (const auto &[known, message] : titles) {
        if (action && action == known)
            return Msg(message);
    }
    return QString();
}

QString TMainForm::SilenceEndLine(const QString &text)
{
    return silenceLine(RunningTitle(), text);
}

int TMainForm::SignalledSuccesses()
{
    return signalledSuccesses.load();
}

void TMainForm::TellSignalledEnd(const QString &title, int doneBefore)
{
    const QString suffix = u" ("_s + SignalWatch::signalName(endSignal.load()) + u')';
    if (signalledSuccesses.load() > doneBefore)
        SignalWatch::tellEnd(
            u"Операция \"%1\" выполнена; полученный сигнал её не прервал."_s.arg(title), suffix);
    else
        SignalWatch::tellEnd(u"Операция \"%1\" прервана."_s.arg(title), suffix);
}

void TMainForm::TellConfirmedEnd(const QString &title, int doneBefore)
{
    if (!LogData)
        return;
    if (signalledSuccesses.load() > doneBefore)
        LogData->Add(u"Операция \"%1\" выполнена; работа программы закончена по запросу "
                     u"пользователя."_s.arg(title));
    else
        LogData->Add(u"Операция \"%1\" прервана: работа программы закончена по запросу "
                     u"пользователя."_s.arg(title));
}

void TMainForm::ServerStoppedAnswering(const QString &text)
{
    // The log hears of it from the operation's frame, or from the driver
    // whose worker failed for it.
    if (PrReportForm && PrReportForm->Running())
        PrReportForm->AddLine(text);
}

bool TMainForm::TellServerSilence(const QString &title, const QString &server)
{
    const QString text = ServerWatch::silence(server);
    if (text.isEmpty())
        return false;
    QString told = silenceLine(title, text);
    const QStringList left = SignalWatch::leftovers();
    if (LogData) {
        LogData->Add(told);
        for (const QString &line : left)
            LogData->Add(line);
    }
    if (!left.isEmpty())
        told += u"\n\n"_s + left.join(u'\n');
    if (!m_commandLineMode)
        MessageBox(told, Platform::MbIconError);
    m_silenceTold = true;
    return true;
}
