// Backup, restore, validation, repair and sweep: service requests on a
// worker thread, with the server's output in the shared report window.

#include "dbdata.h"

#include "backupthreads.h"
#include "failurereason.h"
#include "pauseform.h"
#include "prreportform.h"
#include "validatethread.h"

#include "common/messages.h"
#include "config/logdata.h"
#include "platform/messagebox.h"

#include <QRegularExpression>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

// Starts a report run on the shared window: below the open report when the
// window is still visible, on a fresh log otherwise.
void startReport(TPrReportForm *report, const QString &title)
{
    if (report->isVisible())
        report->ContinueReport(title);
    else
        report->BeginReport(title);
}

void logLine(const QString &text)
{
    if (LogData)
        LogData->Add(text);
}

} // namespace

QString TDBData::FinishingText(const QString &title)
{
    return u"Операцию \"%1\" нельзя прервать: сервер завершает её, дождитесь окончания."_s.arg(
        title);
}

bool TDBData::Backup(const QString &server, const QString &database, const QString &protocol,
                     const QString &user, const QString &password, const QString &backupFile,
                     const TBackupOptions &options)
{
    const QString title = Msg(33);
    const QString failure = Msg(96);
    TBackupDBThread worker;
    if (m_copiesHere)
        worker.LocalFile = backupFile;
    else
        worker.BackupFiles = QStringList{backupFile};
    // The full sweep backs up a database it shut down for administrators.
    if (m_copyOfShutDatabase)
        worker.ShutdownRetryMs = 10000;
    worker.SetOptions(options);
    if (!PrepareServiceWorker(worker, server, database, protocol, user, password, failure))
        return false;
    const int result = RunReported(worker, title, failure, 0);
    if (m_copiesHere && (result == 0 || (result > 0 && worker.Terminated()))) {
        // A copy of this machine's own that the server finished after
        // Cancel serves nobody: the run ends as interrupted. The log tells
        // the caller why its copy is not there.
        const QString cancelled = FormatMsg(101, title);
        logLine(cancelled);
        if (result > 0) {
            if (!m_quiet)
                SharedPrReportForm()->AddLine(cancelled);
            ShowBox(cancelled, Platform::MbIconError);
        }
        return false;
    }
    // A copy cancelled in the window leaves its line in the log like a
    // failed one; in quiet mode the caller tells why it stopped.
    if (result == 0 && !m_quiet)
        logLine(FormatMsg(101, title));
    return result > 0;
}

void TDBData::ReportFailure(const QString &failure, const QString &reason)
{
    logLine(failure + u' ' + QString(reason).replace(u'\n', u' '));
    if (!m_quiet) {
        TPrReportForm *report = SharedPrReportForm();
        report->AddLine(reason);
        report->AddLine(failure);
    }
    ShowBox(WithReason(failure, reason), Platform::MbIconError);
}

bool TDBData::Validate(const QString &server, const QString &database, const QString &protocol,
                       const QString &password, bool &errorsFound)
{
    return RunValidation(ValidationKind::Validate, server, database, protocol, password,
                         &errorsFound);
}

bool TDBData::Repair(const QString &server, const QString &database, const QString &protocol,
                     const QString &password)
{
    return RunValidation(ValidationKind::Repair, server, database, protocol, password, nullptr);
}

bool TDBData::ValidateRepaired(const QString &server, const QString &database,
                               const QString &protocol, const QString &password,
                               QStringList &remaining)
{
    QStringList findings;
    if (!RunValidation(ValidationKind::Validate, server, database, protocol, password, nullptr,
                       &findings))
        return false;
    remaining = RemainingErrors(findings);
    return true;
}

QStringList TDBData::RemainingErrors(const QStringList &findings)
{
    // "Number of data page errors\t: 3", "Number of database page warnings\t: 3"
    static const QRegularExpression count(u"^\\s*Number of (.*\\S)\\s*:\\s*(\\d+)\\s*$"_s);
    QStringList errors;
    for (const QString &line : findings) {
        const QString text = line.trimmed();
        if (text.isEmpty() || text.startsWith(u"Summary of validation"_s, Qt::CaseInsensitive))
            continue;
        const QRegularExpressionMatch match = count.match(text);
        if (match.hasMatch()) {
            if (match.captured(1).endsWith(u"warnings"_s, Qt::CaseInsensitive) ||
                match.captured(2).toLongLong() == 0)
                continue;
            errors.append(u"Number of "_s + match.captured(1) + u": "_s + match.captured(2));
            continue;
        }
        errors.append(text);
    }
    return errors;
}

bool TDBData::Sweep(const QString &server, const QString &database, const QString &protocol,
                    const QString &password)
{
    return RunValidation(ValidationKind::Sweep, server, database, protocol, password, nullptr);
}

bool TDBData::RunValidation(ValidationKind kind, const QString &server, const QString &database,
                            const QString &protocol, const QString &password, bool *errorsFound,
                            QStringList *findings)
{
    struct Row
    {
        TValidateOptions options;
        int title;
        int delay;
        int failure;
    };
    const Row row = [kind]() -> Row {
        switch (kind) {
        case ValidationKind::Validate:
            return {TValidateOption::CheckDB | TValidateOption::ValidateDB, 42, 1, 39};
        case ValidationKind::Repair:
            return {TValidateOption::MendDB | TValidateOption::ValidateFull, 38, 1, 37};
        case ValidationKind::Sweep:
            break;
        }
        return {TValidateOption::SweepDB, 45, 1500, 43};
    }();
    const QString title = Msg(row.title);
    const QString failure = Msg(row.failure);

    TValidateDBThread worker;
    worker.SetOptions(row.options);
    if (!PrepareServiceWorker(worker, server, database, protocol, u"SYSDBA"_s, password, failure))
        return false;

    const int result = RunReported(worker, title, failure, row.delay);
    // Only a validation reports found errors; the caller set the flag.
    if (result == 2 && errorsFound && !m_quiet)
        *errorsFound = true;
    if (findings)
        *findings = worker.Findings();
    return result > 0;
}

bool TDBData::PrepareServiceWorker(TDBThread &worker, const QString &server,
                                   const QString &database, const QString &protocol,
                                   const QString &user, const QString &password,
                                   const QString &failure) const
{
    worker.DatabaseName = database;
    worker.UserName = user;
    worker.ServerName = server;
    worker.Protocol = protocol;
    return TakePasswords(failure, [&] { worker.SetPassword(password); });
}

int TDBData::RunReported(TDBThread &worker, const QString &title, const QString &failure,
                         int pauseDelay, TRunOutcome *deferred)
{
    const bool behindPause = pauseDelay > 0;
    TPrReportForm *report = SharedPrReportForm();
    report->SetAutoClose(false);
    report->SetSilent(behindPause);
    TPauseForm *pause = behindPause ? SharedPauseForm() : nullptr;
    if (!m_quiet) {
        startReport(report, title);
        if (pause)
            pause->ShowPause(title, pauseDelay);
    }
    const int linesBefore = report->LineCount();
    worker.Report = report;
    const QMetaObject::Connection forward =
        connect(&worker, &TDBThread::LinesReported, this, &TDBData::WorkerOutput);
    const QMetaObject::Connection started =
        connect(&worker, &TDBThread::ServiceStarted, this, &TDBData::WorkerStarted);

    // Cancel of work that the server cannot be told to stop, or that has
    // not stopped soon after it was told (its attachment cannot be told
    // from others' work, or the server is slow to act): say that it is
    // being finished there, and wait for the real end.
    const QString finishing = FinishingText(title);
    // Said once: the end of the program presses Cancel again every few
    // tens of milliseconds while the work unwinds.
    bool finishingSaid = false;
    const auto sayFinishing = [&] {
        if (!worker.Running() || finishingSaid)
            return;
        finishingSaid = true;
        if (pause)
            pause->SetMessage(finishing);
        else
            report->AddLine(finishing);
    };
    QTimer stopping;
    stopping.setSingleShot(true);
    stopping.setInterval(StopWaitMs);
    connect(&stopping, &QTimer::timeout, this, sayFinishing);
    const auto onCancel = [&] {
        if (worker.ServerStop() == TDBThread::TServerStop::None)
            sayFinishing();
        else if (!stopping.isActive())
            stopping.start();
    };
    const QMetaObject::Connection cancelled =
        pause ? connect(pause, &TPauseForm::cancelPressed, this, onCancel)
              : connect(report, &TPrReportForm::cancelPressed, this, onCancel);

    int result = 0;
    if (m_quiet) {
        // Neither window was started, so their flags may still hold a press
        // of an earlier run; only a press during this one counts.
        const QMetaObject::Connection fromReport =
            connect(report, &TPrReportForm::cancelPressed, &worker, &TDBThread::Terminate);
        const QMetaObject::Connection fromPause =
            pause ? connect(pause, &TPauseForm::cancelPressed, &worker, &TDBThread::Terminate)
                  : QMetaObject::Connection();
        result = worker.StartAndWait();
        disconnect(fromReport);
        disconnect(fromPause);
    } else if (pause) {
        result = RunWorker(worker, pause);
    } else {
        result = RunWorker(worker, report);
    }
    if (pause) {
        pause->HidePause();
        // The server said something: bring the silent report up.
        if (report->LineCount() != linesBefore)
            report->SetSilent(false);
    }
    disconnect(forward);
    disconnect(started);
    disconnect(cancelled);
    report->SetRunning(false);

    QString outcome;
    QString reason;
    if (result == -1 || result == -2) {
        LogFailure(failure, worker);
        outcome = failure;
        // A backup or restore box also says what the server said: the
        // administrator cannot act on the catalogue text alone.
        if (!behindPause)
            reason = worker.ErrorReason();
    } else if (result == 0) {
        outcome = FormatMsg(101, title);
    }
    if (deferred)
        *deferred = {outcome, reason};
    else
        ReportOutcome({outcome, reason});
    return result;
}

void TDBData::ReportOutcome(const TRunOutcome &outcome)
{
    if (outcome.text.isEmpty())
        return;
    SharedPrReportForm()->AddLine(outcome.text);
    QString reason = outcome.reason;
    if (!m_failureNote.isEmpty()) {
        SharedPrReportForm()->AddLine(m_failureNote);
        reason += (reason.isEmpty() ? QString() : u"\n"_s) + m_failureNote;
    }
    ShowBox(WithReason(outcome.text, reason), Platform::MbIconError);
}
