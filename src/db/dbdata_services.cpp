// Backup, restore, validation, repair and sweep: service requests on a
// worker thread, with the server's output in the shared report window.

#include "dbdata.h"

#include "backupthreads.h"
#include "pauseform.h"
#include "prreportform.h"
#include "stagedrestore.h"
#include "validatethread.h"

#include "common/messages.h"
#include "config/logdata.h"
#include "platform/messagebox.h"

#include <QFileInfo>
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

QString noReplaceText(const QString &database)
{
    return u"База данных \"%1\" уже существует, а замена при восстановлении не разрешена."_s.arg(
        database);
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
    worker.BackupFiles = QStringList{backupFile};
    worker.SetOptions(options);
    if (!PrepareServiceWorker(worker, server, database, protocol, user, password, failure))
        return false;
    return RunReported(worker, title, failure, 0) > 0;
}

bool TDBData::Restore(const QString &server, const QString &database, const QString &protocol,
                      const QString &user, const QString &password, const QString &backupFile,
                      const TRestoreOptions &options, int pageSize)
{
    // The restored database keeps the page size of its backup.
    Q_UNUSED(pageSize);
    const QString title = Msg(35);
    const QString failure = Msg(31);
    QString plain;
    if (!TakePasswords(failure, [&] { plain = TDBThread::DecodePassword(password); }))
        return false;

    // The old database stays as it is until a complete restore of the copy
    // exists beside it; whatever fails before the swap drops only the new one.
    TStagedRestore staged(server, database, plain);
    const auto dropStaged = [&staged] {
        QString error;
        if (!staged.discard(&error))
            logLine(error);
    };
    const int result = RunRestore(
        server, staged.path(), protocol, user, password, backupFile,
        (options & ~TRestoreOptions(TRestoreOption::Replace)) | TRestoreOption::CreateNewDB, true);
    if (result <= 0) {
        dropStaged();
        return false;
    }
    QString reason;
    if (!OpensOnLine(staged, staged.path(), &reason)) {
        ReportFailure(failure, reason);
        dropStaged();
        return false;
    }

    if (m_restoreRoad == RestoreRoad::Auto && staged.visibleHere()) {
        // The server's file is this machine's: the new file takes the old
        // one's place in one rename, once the old database is shut down.
        if (!options.testFlag(TRestoreOption::Replace) && QFileInfo::exists(database)) {
            ReportFailure(failure, noReplaceText(database));
            dropStaged();
            return false;
        }
        if (!staged.renameOverTarget(&reason)) {
            ReportFailure(failure, reason);
            dropStaged();
            return false;
        }
        logLine(u"%1: новая база данных \"%2\" переименована в \"%3\"."_s.arg(title, staged.path(),
                                                                              database));
    } else {
        // The server's files are out of reach: the copy has proved complete,
        // so a second restore from it replaces the old database.
        if (!options.testFlag(TRestoreOption::Replace) && staged.shutdownMode(database) >= 0) {
            ReportFailure(failure, noReplaceText(database));
            dropStaged();
            return false;
        }
        if (RunRestore(server, database, protocol, user, password, backupFile, options) <= 0) {
            // The old database may be gone by now: the complete restore
            // stays where it is.
            staged.release();
            logLine(u"%1: полностью восстановленная база данных оставлена в \"%2\"."_s.arg(
                title, staged.path()));
            return false;
        }
        dropStaged();
        logLine(u"%1: копия проверена восстановлением в \"%2\", база данных \"%3\" "
                "восстановлена из неё повторно."_s.arg(title, staged.path(), database));
    }
    if (!OpensOnLine(staged, database, &reason)) {
        ReportFailure(failure, reason);
        return false;
    }
    return true;
}

int TDBData::RunRestore(const QString &server, const QString &database, const QString &protocol,
                        const QString &user, const QString &password, const QString &backupFile,
                        const TRestoreOptions &options, bool cancelDiscards)
{
    const QString failure = Msg(31);
    TRestoreDBThread worker;
    worker.DatabaseFiles = QStringList{database};
    worker.BackupFiles = QStringList{backupFile};
    worker.RequireCompleteOutput = true;
    worker.SetOptions(options);
    if (!PrepareServiceWorker(worker, server, database, protocol, user, password, failure))
        return -1;
    int result = RunReported(worker, Msg(35), failure, 0);
    if (cancelDiscards && result > 0 && worker.Terminated()) {
        // The server finished what it could not be told to stop; the caller
        // drops it, so the restore ends as interrupted.
        result = 0;
        const QString cancelled = FormatMsg(101, Msg(35));
        if (!m_quiet) {
            SharedPrReportForm()->AddLine(cancelled);
            ShowBox(cancelled, Platform::MbIconError);
        }
    }
    if (result == -2 && worker.ErrorText().contains(u"No space left on device"_s)) {
        const QString noSpace =
            options.testFlag(TRestoreOption::Replace)
                ? u"На диске сервера не хватает места для восстанавливаемой базы данных."_s
                : u"На диске сервера не хватает места для новой базы данных рядом со старой; "
                  "старая база данных не тронута."_s;
        logLine(noSpace);
        if (!m_quiet)
            SharedPrReportForm()->AddLine(noSpace);
    }
    return result;
}

bool TDBData::OpensOnLine(const TStagedRestore &staged, const QString &path, QString *reason)
{
    QString error;
    const int mode = staged.shutdownMode(path, &error);
    if (mode == 0)
        return true;
    if (mode < 0)
        *reason = u"Восстановленная база данных \"%1\" не открывается: %2"_s.arg(path, error);
    else
        *reason = u"Восстановленная база данных \"%1\" осталась в режиме завершения работы "
                  "(shutdown)."_s.arg(path);
    return false;
}

void TDBData::ReportFailure(const QString &failure, const QString &reason)
{
    logLine(failure + u' ' + reason);
    if (m_quiet)
        return;
    TPrReportForm *report = SharedPrReportForm();
    report->AddLine(reason);
    report->AddLine(failure);
    ShowBox(failure, Platform::MbIconError);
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

bool TDBData::Sweep(const QString &server, const QString &database, const QString &protocol,
                    const QString &password)
{
    return RunValidation(ValidationKind::Sweep, server, database, protocol, password, nullptr);
}

bool TDBData::RunValidation(ValidationKind kind, const QString &server, const QString &database,
                            const QString &protocol, const QString &password, bool *errorsFound)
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
                         int pauseDelay)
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
    const auto sayFinishing = [&] {
        if (!worker.Running())
            return;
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
    if (result == -1 || result == -2) {
        LogFailure(failure, worker);
        outcome = failure;
    } else if (result == 0) {
        outcome = FormatMsg(101, title);
    }
    if (!outcome.isEmpty() && !m_quiet) {
        report->AddLine(outcome);
        ShowBox(outcome, Platform::MbIconError);
    }
    return result;
}
