// Restore: a new database built from the copy beside the old one, then put
// in the old one's place once nobody can hold the old one any more.

#include "dbdata.h"

#include "backupthreads.h"
#include "prreportform.h"
#include "stagedrestore.h"

#include "common/messages.h"
#include "config/logdata.h"
#include "dbclient/iberror.h"
#include "dbclient/ibserviceconfig.h"
#include "platform/signalwatch.h"

#include <QScopeGuard>

using namespace Qt::Literals::StringLiterals;

namespace {

// What the forced end of the program names as left behind.
const QString ShutdownLeftover = u"restore: old database"_s;
const QString StagedLeftover = u"restore: staged database"_s;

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

// The state a database was in before this run took it into full shutdown.
TShutdownState stateBefore(int mode)
{
    switch (mode) {
    case 1:
        return TShutdownState::Multi;
    case 2:
        return TShutdownState::Single;
    default:
        return TShutdownState::Online;
    }
}

QString shutdownLeftText(const QString &database, bool full)
{
    return full ? u"База данных \"%1\" осталась в режиме завершения работы (full shutdown): "
                  "подключиться к ней не может никто."_s.arg(database)
                : u"База данных \"%1\" осталась в режиме завершения работы (shutdown): "
                  "подключиться к ней может только администратор."_s.arg(database);
}

bool sameSecond(const QDateTime &a, const QDateTime &b)
{
    return a.isValid() && b.isValid() && a.toSecsSinceEpoch() == b.toSecsSinceEpoch();
}

// Why a restored database that is in place does not count.
QString notServedText(const QString &database, const TDatabaseLook &look)
{
    if (look.kind != TDatabaseLook::Kind::Database)
        return u"сервер её не открывает: %1"_s.arg(look.reason);
    if (look.mode != 0)
        return u"она осталась в режиме завершения работы (shutdown)"_s;
    return u"сервер открывает под именем \"%1\" не её, а другую базу данных"_s.arg(database);
}

} // namespace

struct TDBData::TRestoreSwap
{
    QString server;
    QString database;
    QString protocol;
    QString password; // plain
    // This run took the old database into full shutdown; it goes back to
    // `before` when the restore does not replace it.
    bool shutHere = false;
    TShutdownState before = TShutdownState::Online;
};

bool TDBData::Restore(const QString &server, const QString &database, const QString &protocol,
                      const QString &user, const QString &password, const QString &backupFile,
                      const TRestoreOptions &options, int pageSize)
{
    // The restored database keeps the page size of its backup.
    Q_UNUSED(pageSize);
    const QString title = Msg(35);
    const QString failure = Msg(31);
    TRestoreSwap swap;
    swap.server = server;
    swap.database = database;
    swap.protocol = protocol;
    if (!TakePasswords(failure, [&] { swap.password = TDBThread::DecodePassword(password); }))
        return false;

    // Whatever can refuse the restore is asked before anyone is disconnected.
    TStagedRestore staged(server, protocol, database, swap.password);
    const TDatabaseLook before = staged.look();
    if (before.kind == TDatabaseLook::Kind::Refused) {
        ReportFailure(failure, u"Сервер не даёт открыть базу данных \"%1\": %2"_s.arg(
                                   database, before.reason));
        return false;
    }
    const bool exists = before.kind == TDatabaseLook::Kind::Database;
    if (exists && !options.testFlag(TRestoreOption::Replace)) {
        ReportFailure(failure, noReplaceText(database));
        return false;
    }
    const QString file = staged.realFile(before.file);
    if (file.isEmpty()) {
        // Anywhere else the new database would land where the server's
        // process happens to run, not beside the old one.
        ReportFailure(failure, u"Сервер не называет файл базы данных \"%1\", поэтому неизвестно, "
                               "где строить новую базу данных: %2"_s.arg(database, before.reason));
        return false;
    }
    staged.stageBeside(file);
    for (const QString &left : staged.removeLeftoversOfDeadRuns())
        logLine(u"%1: удалена промежуточная база данных \"%2\", оставленная прерванным "
                "восстановлением."_s.arg(title, left));
    swap.before = stateBefore(before.mode);

    // From here on the program may wait for the server's restore, which
    // cannot be stopped, and then puts things back before it ends.
    const SignalWatch::TGraceHold hold;
    SignalWatch::setLeftover(StagedLeftover,
                             u"Промежуточная база данных \"%1\" осталась на сервере."_s.arg(
                                 staged.path()));
    TRunOutcome outcome;
    QString earlyFailure;
    // Once the server has read the copy and begun the new database, the
    // users' work in the old one would only be replaced: they are sent off
    // (the administrator may still look in).
    const auto shutOldDown = [&](TDBThread &worker) {
        if (!exists || worker.Terminated() || swap.shutHere)
            return;
        const int shut = ShutDownInto(TShutdownState::Multi, server, database, protocol,
                                      swap.password, &earlyFailure);
        if (shut < 0) {
            worker.Terminate();
            return;
        }
        earlyFailure.clear();
        if (shut > 0) {
            swap.shutHere = true;
            SignalWatch::setLeftover(ShutdownLeftover, shutdownLeftText(database, false));
        }
    };
    const int result = RunRestore(
        server, staged.path(), protocol, user, password, backupFile,
        (options & ~TRestoreOptions(TRestoreOption::Replace)) | TRestoreOption::CreateNewDB, true,
        &outcome, shutOldDown);
    if (!earlyFailure.isEmpty())
        return GiveUpRestore(staged, swap, {failure, {}},
                             u"База данных \"%1\" не переводится в режим завершения работы: "
                             "%2"_s.arg(database, earlyFailure));
    if (result <= 0)
        return GiveUpRestore(staged, swap, outcome, QString());
    const TDatabaseLook built = staged.look(staged.path());
    if (!built.onLine())
        return GiveUpRestore(staged, swap, {failure, {}},
                             u"Восстановленная база данных \"%1\": %2"_s.arg(
                                 staged.path(), notServedText(staged.path(), built)));

    // Right before the swap nobody may hold the old database or take it
    // anew, whoever brought it on line meanwhile: the server must have
    // closed its file.
    const TDatabaseLook now = staged.look();
    if (now.kind == TDatabaseLook::Kind::Refused)
        return GiveUpRestore(staged, swap, {failure, {}},
                             u"Сервер не даёт открыть базу данных \"%1\": %2"_s.arg(database,
                                                                                   now.reason));
    if (now.kind == TDatabaseLook::Kind::Database) {
        QString reason;
        const int shut = ShutDownInto(TShutdownState::Full, server, database, protocol,
                                      swap.password, &reason);
        if (shut < 0)
            return GiveUpRestore(staged, swap, {failure, {}},
                                 u"База данных \"%1\" не переводится в режим полного завершения "
                                 "работы (full shutdown): %2"_s.arg(database, reason));
        if (shut > 0) {
            if (!swap.shutHere && now.mode >= 0)
                swap.before = stateBefore(now.mode);
            swap.shutHere = true;
            SignalWatch::setLeftover(ShutdownLeftover, shutdownLeftText(database, true));
        }
    }

    if (m_restoreRoad == RestoreRoad::Auto && staged.visibleHere()) {
        // The server's file is this machine's: the new file takes the old
        // one's place in one rename.
        QString reason;
        if (!staged.renameOverTarget(&reason))
            return GiveUpRestore(staged, swap, {failure, {}}, reason);
        // The old file is gone with its shutdown; from here on the outcome
        // is the new database's.
        SignalWatch::clearLeftover(StagedLeftover);
        SignalWatch::clearLeftover(ShutdownLeftover);
        logLine(u"%1: новая база данных \"%2\" переименована в \"%3\"."_s.arg(title, staged.path(),
                                                                              staged.file()));
        const TDatabaseLook after = staged.look();
        // Read from the header (the server may still turn an attachment
        // away for a moment after the swap), the time has whole seconds.
        if (!after.onLine() || !sameSecond(after.created, built.created)) {
            ReportFailure(failure, u"База данных \"%1\" заменена восстановленной из копии, но %2."_s
                                       .arg(database, notServedText(database, after)));
            return false;
        }
        return true;
    }

    // The server's files are out of reach: the copy has proved complete, so
    // a second restore from it replaces the old database.
    TRunOutcome secondOutcome;
    if (RunRestore(server, staged.file(), protocol, user, password, backupFile,
                   options | TRestoreOption::Replace, false, &secondOutcome) > 0) {
        QString error;
        if (!staged.discard(&error))
            logLine(error);
        SignalWatch::clearLeftover(StagedLeftover);
        SignalWatch::clearLeftover(ShutdownLeftover);
        logLine(u"%1: копия проверена восстановлением в \"%2\", база данных \"%3\" "
                "восстановлена из неё повторно."_s.arg(title, staged.path(), database));
        const TDatabaseLook after = staged.look();
        if (!after.onLine() || (exists && after.created == before.created)) {
            ReportFailure(failure, u"База данных \"%1\" восстановлена из копии повторно, но %2."_s
                                       .arg(database, notServedText(database, after)));
            return false;
        }
        return true;
    }
    // The old database is still there when the server could not begin the
    // second restore: it is kept as it was.
    const TDatabaseLook old = staged.look();
    if (exists && old.kind == TDatabaseLook::Kind::Database &&
        sameSecond(old.created, before.created))
        return GiveUpRestore(staged, swap,
                             secondOutcome.text.isEmpty() ? TRunOutcome{failure, {}} : secondOutcome,
                             QString());
    // It is gone: the complete restore is the only one left.
    staged.release();
    SignalWatch::clearLeftover(StagedLeftover);
    SignalWatch::clearLeftover(ShutdownLeftover);
    ReportFailure(failure, u"Базы данных \"%1\" больше нет, повторное восстановление не удалось; "
                           "полностью восстановленная база данных оставлена в \"%2\"."_s.arg(
                               database, staged.path()));
    return false;
}

bool TDBData::GiveUpRestore(TStagedRestore &staged, const TRestoreSwap &swap,
                            const TRunOutcome &outcome, const QString &reason)
{
    QString error;
    if (staged.discard(&error))
        SignalWatch::clearLeftover(StagedLeftover);
    else
        logLine(error);
    if (swap.shutHere) {
        if (BringOnline(swap.server, swap.database, swap.protocol, swap.password, swap.before))
            SignalWatch::clearLeftover(ShutdownLeftover);
        else
            logLine(Msg(29) + u" \""_s + swap.database + u'"');
    }
    if (!reason.isEmpty()) {
        logLine(Msg(31) + u' ' + reason);
        if (!m_quiet)
            SharedPrReportForm()->AddLine(reason);
    }
    ReportOutcome(outcome);
    return false;
}

int TDBData::RunRestore(const QString &server, const QString &database, const QString &protocol,
                        const QString &user, const QString &password, const QString &backupFile,
                        const TRestoreOptions &options, bool cancelDiscards, TRunOutcome *outcome,
                        const std::function<void(TDBThread &)> &onCreated)
{
    const QString failure = Msg(31);
    TRestoreDBThread worker;
    worker.DatabaseFiles = QStringList{database};
    if (m_copiesHere)
        worker.LocalFile = backupFile;
    else
        worker.BackupFiles = QStringList{backupFile};
    worker.RequireCompleteOutput = true;
    worker.SetOptions(options);
    if (!PrepareServiceWorker(worker, server, database, protocol, user, password, failure))
        return -1;
    // Calls still queued when the run is over go with this.
    const QObject guard;
    if (onCreated)
        connect(
            &worker, &TRestoreDBThread::DatabaseCreated, &guard,
            [&worker, &onCreated] { onCreated(worker); }, Qt::QueuedConnection);
    // Stopped by a signal, the program still waits for the server's end:
    // whoever sent it learns why the program does not end at once.
    connect(
        &worker, &TDBThread::TerminationRequested, &guard,
        [&worker, database] {
            if (worker.Running() && SignalWatch::received())
                SignalWatch::announce(
                    u"Восстановление базы данных нельзя прервать: программа закончит работу, "
                    "когда сервер завершит его, промежуточная база данных \"%1\" будет удалена, "
                    "а прежняя база данных вернётся в своё состояние."_s.arg(database));
        },
        Qt::QueuedConnection);
    int result = RunReported(worker, Msg(35), failure, 0, outcome);
    if (cancelDiscards && result > 0 && worker.Terminated()) {
        // The server finished what it could not be told to stop; the caller
        // drops it, so the restore ends as interrupted.
        result = 0;
        *outcome = {FormatMsg(101, Msg(35)), {}};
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

int TDBData::ShutDownInto(TShutdownState state, const QString &server, const QString &database,
                          const QString &protocol, const QString &password, QString *reason)
{
    try {
        ForceDatabaseState(state, server, database, protocol, password);
    } catch (const EIBInterBaseError &refusal) {
        // Refused because it is in that state or a stricter one already.
        if (refusal.ibErrorCode() == isc_bad_shutdown_mode)
            return 0;
        *reason = refusal.message();
        return -1;
    } catch (const std::exception &error) {
        *reason = ExceptionText(error);
        return -1;
    }
    return 1;
}

void TDBData::ForceDatabaseState(TShutdownState state, const QString &server,
                                 const QString &database, const QString &protocol,
                                 const QString &password)
{
    TIBConfigService service;
    service.SetServerName(server);
    service.SetProtocol(GetProtocol(protocol));
    service.SetParams({u"user_name=SYSDBA"_s, u"password="_s + password});
    service.SetConnectTimeout(ConnectTimeoutSeconds);
    service.SetDatabaseName(database);
    const auto detach = qScopeGuard([&service] { service.Detach(); });
    RunOffThread([&service, state] {
        service.Attach();
        if (state == TShutdownState::Online)
            service.BringDatabaseTo(TShutdownState::Online);
        else
            service.ShutdownDatabase(TShutdownMode::Forced, 0, state);
    });
}
