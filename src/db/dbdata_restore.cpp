// Restore: a new database built from the copy beside the old one, then put
// in the old one's place once nobody can hold the old one any more.

#include "dbdata.h"

#include "backupthreads.h"
#include "databaseheader.h"
#include "prreportform.h"
#include "stagedrestore.h"

#include "common/messages.h"
#include "config/logdata.h"
#include "dbclient/iberror.h"
#include "platform/runlock.h"
#include "platform/signalwatch.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

// What the forced end of the program names as left behind.
const QString ShutdownLeftover = u"restore: old database"_s;
const QString StagedLeftover = u"restore: staged database"_s;

void logLine(const QString &text)
{
    if (LogData)
        LogData->Add(QString(text).replace(u'\n', u' '));
}

QString noReplaceText(const QString &database)
{
    return u"База данных \"%1\" уже существует, а замена при восстановлении не разрешена."_s.arg(
        database);
}

QString leftText(const QString &database, int mode)
{
    return u"База данных \"%1\" осталась %2."_s.arg(database, DatabaseStateText(mode));
}

bool sameSecond(const QDateTime &a, const QDateTime &b)
{
    return a.isValid() && b.isValid() && a.toSecsSinceEpoch() == b.toSecsSinceEpoch();
}

// Whether two looks found the same database, told by when it was created:
// to the millisecond where both opened, else to the second.
bool sameDatabase(const TDatabaseLook &a, const TDatabaseLook &b)
{
    if (a.kind != TDatabaseLook::Kind::Database || b.kind != TDatabaseLook::Kind::Database)
        return false;
    if (a.createdExactly && b.createdExactly)
        return a.created.isValid() && a.created == b.created;
    return sameSecond(a.created, b.created);
}

// Why a restored database that is in place does not count.
QString notServedText(const QString &database, const TDatabaseLook &look)
{
    if (look.kind != TDatabaseLook::Kind::Database)
        return u"сервер её не открывает: %1"_s.arg(look.reason);
    if (look.mode != 0)
        return u"она осталась %1"_s.arg(DatabaseStateText(look.mode));
    return u"сервер открывает под именем \"%1\" не её, а другую базу данных"_s.arg(database);
}

} // namespace

struct TDBData::TRestoreSwap
{
    QString server;
    QString database;
    QString protocol;
    QString password; // plain
    // The state the old database was in before this run; -1 when unknown.
    int before = -1;
    // When the old database was created: only that database is put back.
    QDateTime created;
    // This run asked the server to change the old database's state: it goes
    // back to `before` when the restore does not replace it.
    bool touched = false;
    // The old database's next transaction when this run saw it in full
    // shutdown first; -1 before that.
    qint64 fullNext = -1;
};

bool TDBData::Restore(const QString &server, const QString &database, const QString &protocol,
                      const QString &user, const QString &password, const QString &backupFile,
                      const TRestoreOptions &options, int pageSize, TCopyTerms *terms)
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
    // First of all: another run at work on the database would show its own
    // passing state here, which is nobody's to keep.
    TStagedRestore staged(server, protocol, database, swap.password);
    TDatabaseRunLock runLock;
    QString busy;
    if (!staged.claim(runLock, QString(), &busy)) {
        ReportFailure(failure, busy);
        return false;
    }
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
    QString noPlace;
    const QString file = staged.realFile(before.file, &noPlace);
    if (file.isEmpty()) {
        ReportFailure(failure, u"Базу данных \"%1\" нельзя восстановить: %2."_s.arg(
                                   database, before.reason.isEmpty()
                                                 ? noPlace
                                                 : noPlace + u" ("_s + before.reason + u')'));
        return false;
    }
    if (!staged.claim(runLock, file, &busy)) {
        ReportFailure(failure, busy);
        return false;
    }
    staged.stageBeside(file);
    for (const QString &left : staged.removeLeftoversOfDeadRuns())
        logLine(u"%1: удалена промежуточная база данных \"%2\", оставленная прерванным "
                "восстановлением."_s.arg(title, left));
    swap.before = before.mode;
    swap.created = before.created;

    // From here on the program may wait for the server's restore, which
    // cannot be stopped, and then puts things back before it ends.
    const SignalWatch::TGraceHold hold;
    // Once the run has returned, its outcome has told what it left (in the
    // state read then): nothing of it is named again by a later run of this
    // process as left behind.
    const auto told = qScopeGuard([] {
        SignalWatch::clearLeftover(StagedLeftover);
        SignalWatch::clearLeftover(ShutdownLeftover);
    });
    SignalWatch::setLeftover(StagedLeftover,
                             u"Промежуточная база данных \"%1\" осталась на сервере."_s.arg(
                                 staged.path()));
    // Whatever anyone commits to the old database once the server has begun
    // the new one would be lost with it: nobody may attach any more, the
    // administrator included, before the server is asked to begin.
    if (exists) {
        swap.touched = true;
        try {
            swap.fullNext =
                ForceDatabaseState(TShutdownState::Full, server, database, protocol, swap.password)
                    .nextTransaction;
            SignalWatch::setLeftover(ShutdownLeftover, leftText(database, 3));
        } catch (const std::exception &error) {
            return GiveUpRestore(staged, swap, {failure, {}},
                                 u"База данных \"%1\" не переводится в режим полного завершения "
                                 "работы (full shutdown): %2"_s.arg(database, ExceptionText(error)));
        }
    }
    TRunOutcome outcome;
    TRestoreRun first;
    first.cancelDiscards = true;
    first.waitNotice =
        u"Восстановление базы данных нельзя прервать: программа закончит работу, когда сервер "
        "завершит его, промежуточная база данных \"%1\" будет удалена, а база данных \"%2\" "
        "вернётся в своё состояние."_s.arg(staged.path(), database);
    const int result = RunRestore(
        server, staged.path(), protocol, user, password, backupFile,
        (options & ~TRestoreOptions(TRestoreOption::Replace)) | TRestoreOption::CreateNewDB,
        &outcome, first);
    if (result <= 0)
        return GiveUpRestore(staged, swap, outcome, QString());
    const TDatabaseLook built = staged.look(staged.path());
    if (!built.onLine())
        return GiveUpRestore(staged, swap, {failure, {}},
                             u"Восстановленная база данных \"%1\": %2"_s.arg(
                                 staged.path(), notServedText(staged.path(), built)));
    // What the complete restore of this copy is like, for a database that
    // another restore of it leaves unfinished; the caller's own wishes on top.
    TDatabaseHeader model;
    try {
        model = terms && terms->model.valid()
                    ? ApplyDatabaseProperties(terms->model, server, staged.path(), protocol,
                                              swap.password)
                    : TDatabaseHeader::read(server, protocol, swap.password, staged.path());
    } catch (const std::exception &error) {
        return GiveUpRestore(staged, swap, {failure, {}},
                             u"Восстановленная база данных \"%1\": %2"_s.arg(
                                 staged.path(), ExceptionText(error)));
    }

    // Right before the swap nobody may hold the old database or take it
    // anew, whoever brought it on line meanwhile: the server must have
    // closed its file. And nobody may have worked in it since it was shut
    // down (or since the copy was taken): the swap would lose that work.
    const TDatabaseLook now = staged.look();
    TDatabaseHeader shut;
    if (now.kind == TDatabaseLook::Kind::Refused)
        return GiveUpRestore(staged, swap, {failure, {}},
                             u"Сервер не даёт открыть базу данных \"%1\": %2"_s.arg(database,
                                                                                   now.reason));
    if (now.kind == TDatabaseLook::Kind::Database) {
        if (!exists && swap.before < 0)
            swap.before = now.mode;
        swap.touched = swap.touched || now.mode != 3;
        try {
            shut = ForceDatabaseState(TShutdownState::Full, server, database, protocol,
                                      swap.password);
        } catch (const std::exception &error) {
            return GiveUpRestore(staged, swap, {failure, {}},
                                 u"База данных \"%1\" не переводится в режим полного завершения "
                                 "работы (full shutdown): %2"_s.arg(database, ExceptionText(error)));
        }
        SignalWatch::setLeftover(ShutdownLeftover, leftText(database, 3));
        const bool sinceCopy = terms && terms->nextTransaction >= 0;
        const qint64 expected = sinceCopy ? terms->nextTransaction : swap.fullNext;
        if (expected >= 0 && shut.nextTransaction != expected)
            return GiveUpRestore(
                staged, swap, {failure, {}},
                u"В базе данных \"%1\" начинались транзакции после того, как %2 (номер следующей "
                "транзакции был %3, стал %4): кто-то работал в ней, и замена потеряла бы эту "
                "работу. База данных не заменена."_s.arg(
                    database,
                    sinceCopy ? u"с неё была снята копия"_s
                              : u"она была переведена в режим полного завершения работы"_s)
                    .arg(expected)
                    .arg(shut.nextTransaction));
    }

    // Why the old database may not be replaced any more: someone brought it
    // back from the full shutdown above and may have worked in it. Empty
    // while it is still as it was then (or there was nothing to shut down).
    const auto movedSinceShut = [&]() -> QString {
        if (!shut.valid())
            return {};
        TDatabaseHeader still;
        try {
            RunOffThread([&] {
                still = TDatabaseHeader::read(server, protocol, swap.password, database);
            });
        } catch (const std::exception &error) {
            return ExceptionText(error);
        }
        if (still.mode == 3 && still.nextTransaction == shut.nextTransaction)
            return {};
        return u"База данных \"%1\" не заменена: перед самой заменой кто-то вернул её из "
               "режима полного завершения работы (теперь она %2, номер следующей транзакции "
               "был %3, стал %4), и замена потеряла бы его работу."_s
            .arg(database, DatabaseStateName(still.mode))
            .arg(shut.nextTransaction)
            .arg(still.nextTransaction);
    };

    // The database this run made is finished where the server left it
    // unfinished: on line, with the properties of the complete restore.
    const auto finish = [&](const QString &path) {
        ForceDatabaseState(TShutdownState::Online, server, path, protocol, swap.password);
        ApplyDatabaseProperties(model, server, path, protocol, swap.password);
    };

    if (m_restoreRoad == RestoreRoad::Auto && staged.visibleHere()) {
        // The server's file is this machine's: the new file takes the old
        // one's place in one rename. The server must have closed both files
        // first: one it still held under the new database's own name would
        // be served twice once it is reached under the old one's, and what
        // is written through either is lost to the other. A full shutdown
        // closes it; the new database comes on line again in its place.
        try {
            ForceDatabaseState(TShutdownState::Full, server, staged.path(), protocol,
                               swap.password);
        } catch (const std::exception &error) {
            return GiveUpRestore(staged, swap, {failure, {}},
                                 u"Восстановленная база данных \"%1\" не переводится в режим "
                                 "полного завершения работы перед заменой: %2"_s.arg(
                                     staged.path(), ExceptionText(error)));
        }
        // From the look above to the rename someone may bring the old
        // database back and work in it: the rename would unlink the file
        // that work went to. Held here, the file cannot be opened by the
        // server any more, and it is the one that was looked at.
        QString reason;
        bool held = false;
        RunOffThread([&] { held = staged.holdTarget(StateBoundMs, &reason); });
        if (!held)
            return GiveUpRestore(staged, swap, {failure, {}},
                                 u"База данных \"%1\" не заменена: %2"_s.arg(database, reason));
        if (const QString moved = movedSinceShut(); !moved.isEmpty()) {
            staged.releaseTarget();
            return GiveUpRestore(staged, swap, {failure, {}}, moved);
        }
        if (!staged.renameOverTarget(&reason))
            return GiveUpRestore(staged, swap, {failure, {}}, reason);
        // The old file is gone with its shutdown; from here on the outcome
        // is the new database's.
        if (terms)
            terms->oldDatabaseKept = false;
        SignalWatch::clearLeftover(StagedLeftover);
        SignalWatch::clearLeftover(ShutdownLeftover);
        logLine(u"%1: новая база данных \"%2\" переименована в \"%3\"."_s.arg(title, staged.path(),
                                                                              staged.file()));
        // Read from the header (the server may still turn an attachment
        // away for a moment after the swap), the time has whole seconds.
        const TDatabaseLook after = staged.look();
        if (after.kind != TDatabaseLook::Kind::Database || !sameSecond(after.created, built.created)) {
            ReportFailure(failure, u"База данных \"%1\" заменена восстановленной из копии, но %2."_s
                                       .arg(database, notServedText(database, after)));
            return false;
        }
        try {
            finish(database);
        } catch (const std::exception &error) {
            ReportFailure(failure, u"База данных \"%1\" заменена восстановленной из копии, но не "
                                   "завершена: %2"_s.arg(database, ExceptionText(error)));
            return false;
        }
        return true;
    }

    // Whether the old database is still at the target, told by when it was
    // created. Seen shut down, the old one tells that time only to the
    // second, which a database restored moments after it was created may
    // share: a database created, to the millisecond, no earlier than the
    // one this run built beside it is not the old one, which was there
    // before.
    const auto oldStill = [&](const TDatabaseLook &look) {
        return exists && sameDatabase(look, before) &&
               !(look.createdExactly && built.createdExactly && look.created >= built.created);
    };

    // The server's files are out of reach: the copy has proved complete, so
    // a second restore from it replaces the old database, which stays in
    // full shutdown until the server replaces it.
    TRunOutcome secondOutcome;
    bool secondComplete = false;
    TRestoreRun second;
    second.reachedEnd = &secondComplete;
    second.waitNotice =
        u"Восстановление базы данных нельзя прервать: программа закончит работу, когда сервер "
        "завершит повторное восстановление базы данных \"%1\" из копии; полностью "
        "восстановленная база данных \"%2\" останется до тех пор."_s.arg(database, staged.path());
    QString secondError;
    second.errorText = &secondError;
    // Every attempt to attach to the old database, refused as it is, opens
    // its file for a moment, and the server will not replace a file that is
    // open: the second restore is asked again for a while, as long as it
    // left the old database as it was.
    int secondResult = 0;
    TDatabaseLook after;
    QElapsedTimer trying;
    trying.start();
    for (;;) {
        // Nothing holds the old database's file on this road: whoever brought
        // it back since the look above would lose the work of this attempt.
        if (const QString moved = movedSinceShut(); !moved.isEmpty())
            return GiveUpRestore(staged, swap, {failure, {}}, moved);
        secondResult = RunRestore(server, staged.file(), protocol, user, password, backupFile,
                                  options | TRestoreOption::Replace, &secondOutcome, second);
        after = staged.look();
        if (secondResult > 0 || !oldStill(after) ||
            !secondError.contains(u"is in use"_s) || SignalWatch::received() ||
            TDBThread::StoppingAll() || trying.elapsed() >= StateBoundMs)
            break;
        logLine(u"%1: сервер не заменил базу данных \"%2\", её файл был открыт (%3); "
                "повторное восстановление начато снова."_s.arg(title, database,
                                                              secondError.simplified()));
        QEventLoop pause;
        QTimer::singleShot(100, &pause, &QEventLoop::quit);
        pause.exec();
    }
    const bool ours = after.kind == TDatabaseLook::Kind::Database && after.created.isValid() &&
                      built.created.isValid() &&
                      after.created.toSecsSinceEpoch() >= built.created.toSecsSinceEpoch() &&
                      !oldStill(after);
    if (ours && (secondResult > 0 || secondComplete)) {
        if (terms)
            terms->oldDatabaseKept = false;
        SignalWatch::clearLeftover(ShutdownLeftover);
        // Every row is there; only the server's last step may be missing
        // (refused while others tried to attach).
        try {
            finish(database);
        } catch (const std::exception &error) {
            QString kept;
            if (!staged.discard(&kept))
                logLine(kept);
            SignalWatch::clearLeftover(StagedLeftover);
            ReportFailure(failure, u"База данных \"%1\" восстановлена из копии повторно полностью, "
                                   "но не завершена: %2"_s.arg(database, ExceptionText(error)));
            return false;
        }
        QString error;
        if (!staged.discard(&error))
            logLine(error);
        SignalWatch::clearLeftover(StagedLeftover);
        logLine(u"%1: копия проверена восстановлением в \"%2\", база данных \"%3\" "
                "восстановлена из неё повторно%4."_s.arg(
                    title, staged.path(), database,
                    secondResult > 0 ? QString()
                                     : u"; последний шаг сервера (перевод на линию и "
                                       "принудительная запись) отклонён, программа выполнила его "
                                       "сама: "_s + secondOutcome.reason));
        return true;
    }
    // The old database is still there when the server could not begin the
    // second restore: it is kept as it was.
    if (oldStill(after)) {
        if (!secondOutcome.text.isEmpty())
            return GiveUpRestore(staged, swap, secondOutcome, QString());
        return GiveUpRestore(staged, swap, {failure, {}},
                             u"Сервер закончил повторное восстановление, но на месте базы данных "
                             "\"%1\" осталась прежняя база данных (создана %2): она не заменена."_s
                                 .arg(database, before.created.toString(u"dd.MM.yyyy hh:mm:ss"_s)));
    }
    if (terms)
        terms->oldDatabaseKept = false;
    QString why = secondOutcome.reason;
    if (why.isEmpty())
        why = secondOutcome.text;
    return KeepStagedRestore(staged, swap, why, ours);
}

bool TDBData::KeepStagedRestore(TStagedRestore &staged, const TRestoreSwap &swap,
                                const QString &reason, bool targetIsOurs)
{
    const QString &database = swap.database;
    // What the second restore left at the target is this run's and unfinished:
    // nobody may write to it. Dropped, or else kept from everyone. A
    // database there that this run cannot tell as its own is left alone.
    QString target;
    const TDatabaseLook left = staged.look();
    if (left.kind == TDatabaseLook::Kind::NoDatabase) {
        target = u"Базы данных \"%1\" сейчас нет."_s.arg(database);
    } else if (!targetIsOurs) {
        target = left.kind == TDatabaseLook::Kind::Database
                     ? leftText(database, left.mode)
                     : u"Что сейчас в \"%1\", неизвестно: %2"_s.arg(database, left.reason);
    } else {
        QString dropError;
        if (staged.dropDatabase(database, &dropError)) {
            target = u"Недовосстановленная база данных \"%1\" удалена."_s.arg(database);
        } else {
            try {
                ForceDatabaseState(TShutdownState::Full, swap.server, database, swap.protocol,
                                   swap.password);
                target = u"Недовосстановленная база данных \"%1\" не удаляется (%2) и оставлена "
                         "%3."_s.arg(database, dropError, DatabaseStateText(3));
            } catch (const std::exception &error) {
                target = u"Недовосстановленная база данных \"%1\" не удаляется (%2) и не "
                         "переводится в режим полного завершения работы (%3)."_s.arg(
                             database, dropError, ExceptionText(error));
            }
        }
    }
    const QString kept = staged.keep();
    SignalWatch::clearLeftover(StagedLeftover);
    SignalWatch::clearLeftover(ShutdownLeftover);
    const QString what = swap.before >= 0
                             ? u"прежняя база данных \"%1\" заменена"_s.arg(database)
                             : u"база данных \"%1\" восстанавливалась на пустое место"_s.arg(
                                   database);
    ReportFailure(Msg(31), u"Повторное восстановление не удалось, а %1: %2\n%3\nПолностью "
                           "восстановленная база данных оставлена в \"%4\": переименуйте её на "
                           "сервере в \"%5\"."_s.arg(what, reason.trimmed(), target, kept,
                                                    staged.file()));
    return false;
}

bool TDBData::GiveUpRestore(TStagedRestore &staged, const TRestoreSwap &swap, TRunOutcome outcome,
                            const QString &reason)
{
    QString error;
    if (staged.discard(&error))
        SignalWatch::clearLeftover(StagedLeftover);
    else
        logLine(error);
    QString left;
    if (swap.touched) {
        // Only the state this run set is undone, and only on the database it
        // set it on: whoever changed the state since, or put another
        // database in its place, is left alone. What is told is the state
        // read from the server at the end.
        int mode = -1;
        QString why;
        try {
            // A server given up on as silent may answer again within the
            // bound: the database is put back then.
            WhenAnswering(swap.server, [&] {
                why.clear();
                mode = -1;
                TDatabaseHeader now;
                RunOffThread([&] {
                    now = TDatabaseHeader::read(swap.server, swap.protocol, swap.password,
                                                swap.database);
                });
                mode = now.mode;
                if (!now.valid())
                    why = u"сервер не сообщил её состояние"_s;
                else if (swap.created.isValid() && !sameSecond(now.created, swap.created))
                    why = u"на её месте теперь другая база данных (создана %1)"_s.arg(
                        now.created.toString(u"dd.MM.yyyy hh:mm:ss"_s));
                else if (now.mode != swap.before && now.mode != 3)
                    why = u"её состояние с тех пор изменил кто-то другой"_s;
                else if (now.mode != swap.before)
                    mode = ForceDatabaseState(ShutdownStateOfMode(swap.before), swap.server,
                                              swap.database, swap.protocol, swap.password)
                               .mode;
            });
        } catch (const std::exception &failure) {
            why = ExceptionText(failure);
            try {
                RunOffThread([&] {
                    mode = TDatabaseHeader::read(swap.server, swap.protocol, swap.password,
                                                 swap.database)
                               .mode;
                });
            } catch (const std::exception &) {
                mode = -1;
            }
        }
        if (why.isEmpty()) {
            SignalWatch::clearLeftover(ShutdownLeftover);
        } else {
            if (mode != 3)
                SignalWatch::clearLeftover(ShutdownLeftover);
            left = leftText(swap.database, mode) + u' ' +
                   u"Вернуть её в прежнее состояние не удалось: "_s + why;
        }
    }
    QString said = reason;
    if (!left.isEmpty())
        said = said.isEmpty() ? left : said + u'\n' + left;
    if (!said.isEmpty()) {
        logLine(Msg(31) + u' ' + said);
        if (!m_quiet)
            SharedPrReportForm()->AddLine(said);
    }
    if (outcome.reason.isEmpty())
        outcome.reason = said;
    else if (!left.isEmpty())
        outcome.reason += u'\n' + left;
    ReportOutcome(outcome);
    return false;
}

int TDBData::RunRestore(const QString &server, const QString &database, const QString &protocol,
                        const QString &user, const QString &password, const QString &backupFile,
                        const TRestoreOptions &options, TRunOutcome *outcome,
                        const TRestoreRun &run)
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
    if (run.onCreated) {
        const auto &onCreated = run.onCreated;
        connect(
            &worker, &TRestoreDBThread::DatabaseCreated, &guard,
            [&worker, &onCreated] { onCreated(worker); }, Qt::QueuedConnection);
    }
    // Stopped by a signal, the program still waits for the server's end:
    // whoever sent it learns why the program does not end at once.
    const QString notice = run.waitNotice;
    connect(
        &worker, &TDBThread::TerminationRequested, &guard,
        [&worker, notice] {
            if (worker.Running() && SignalWatch::received() && !notice.isEmpty())
                SignalWatch::announce(notice);
        },
        Qt::QueuedConnection);
    int result = RunReported(worker, Msg(35), failure, 0, outcome);
    if (run.errorText)
        *run.errorText = worker.ErrorText();
    if (run.reachedEnd) {
        // After its closing line the server attaches to the new database
        // once more, for its last step (on line, forced writes); that is
        // the one attachment others can take its place from, and a refusal
        // as shut down says the restore had got that far.
        static const QRegularExpression lastStep(u"\\bdatabase \\S.* shutdown\\b"_s);
        *run.reachedEnd = worker.OutputComplete() ||
                          (result == -2 && lastStep.match(worker.ErrorText()).hasMatch());
    }
    if (run.cancelDiscards && result > 0 && worker.Terminated()) {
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
        outcome->reason = noSpace + u'\n' + outcome->reason;
    }
    return result;
}
