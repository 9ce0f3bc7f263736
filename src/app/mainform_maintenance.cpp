// Validation, repair and the two sweeps of the current database.
#include "mainform.h"

#include "backupfiles.h"
#include "operationframe.h"

#include "common/messages.h"
#include "config/dbinfo.h"
#include "config/logdata.h"
#include "db/databaseheader.h"
#include "db/copywatch.h"
#include "db/dbdata.h"
#include "db/dbthread.h"
#include "db/failurereason.h"
#include "db/prreportform.h"
#include "db/serverfolder.h"
#include "db/stagedrestore.h"
#include "dbclient/serverwatch.h"
#include "platform/messagebox.h"
#include "platform/signalwatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// What a validation or repair leaves while its database is shut down, and
// that state's mode in the header.
const QString ExclusiveLeftover = u"exclusive: database"_s;
constexpr int MultiUserMaintenance = 1;

// What the full sweep has done to its database, and how to put it back into
// the state it was in. Every step is read back from the database's header.
class TSweptDatabase
{
public:
    TSweptDatabase(const TDBInfo &info, const TDatabaseHeader &before)
        : m_server(info.Server)
        , m_database(info.Database)
        , m_protocol(info.Protocol)
        , m_password(info.GetPassword())
        , m_name(info.GetDatabaseName())
        , m_before(before)
    {
    }

    // Everyone off and only administrators in: the copy's own attachment,
    // the watch over it, and on Cancel the one that ends it (in single-user
    // maintenance the copy's would hold the one place, nothing could end it,
    // and the server finishes a copy whose service connection is dropped).
    void shutForTheCopy()
    {
        m_touched = true;
        m_set = MultiUserMaintenance;
        force(TShutdownState::Multi);
        tell(DatabaseStateName(MultiUserMaintenance));
    }

    // Nobody in at all. Returns the header read back.
    TDatabaseHeader shutForTheSwap()
    {
        m_touched = true;
        m_set = 3;
        const TDatabaseHeader shut = force(TShutdownState::Full);
        tell(DatabaseStateName(3));
        return shut;
    }

    // Back as it was before the sweep; empty, or what is left otherwise.
    // Only the state the sweep set is undone, and only on the database it
    // set it on: a state someone else chose since, or a database another
    // run put in its place, is left alone and named as read.
    QString putBack()
    {
        if (!m_touched)
            return QString();
        QString why;
        int mode = -1;
        try {
            // A server given up on as silent may answer again within the
            // bound: the database is put back then.
            TDBData::WhenAnswering(m_server, [&] {
                why.clear();
                mode = -1;
                const TDatabaseHeader now = read();
                mode = now.mode;
                if (!now.valid())
                    why = u"сервер не сообщил её состояние"_s;
                else if (m_before.created.isValid() &&
                         now.created.toSecsSinceEpoch() != m_before.created.toSecsSinceEpoch())
                    why = u"на её месте теперь другая база данных (создана %1)"_s.arg(
                        now.created.toString(u"dd.MM.yyyy hh:mm:ss"_s));
                else if (now.mode != m_before.mode && now.mode != m_set)
                    why = u"её состояние с тех пор изменил кто-то другой"_s;
                else if (now.mode != m_before.mode)
                    mode = force(ShutdownStateOfMode(m_before.mode)).mode;
            });
        } catch (const std::exception &error) {
            why = FailureReason(error);
            try {
                mode = read().mode;
            } catch (const std::exception &) {
                mode = -1;
            }
        }
        if (why.isEmpty()) {
            m_touched = false;
            tell(QString());
            return QString();
        }
        // What the program ended by force names is the state read now.
        tell(DatabaseStateName(mode));
        return u"База данных \"%1\" осталась %2, вернуть её в прежнее состояние не удалось: "
               "%3"_s.arg(m_name, DatabaseStateText(mode), why);
    }

    // The new database took the old one's place: nothing of the old one is
    // left to put back.
    void replaced()
    {
        m_touched = false;
        tell(QString());
    }

    // A database the sweep could not put back stays named among what is
    // left behind, in the state read last, until the sweep's frame has told
    // it (FullSweep lets it go then).
    ~TSweptDatabase()
    {
        if (!m_touched)
            SignalWatch::clearLeftover(LeftoverKey);
    }

    static inline const QString LeftoverKey = u"full sweep: database"_s;

private:

    TDatabaseHeader read() const
    {
        TDatabaseHeader header;
        RunOffThread([&] {
            header = TDatabaseHeader::read(m_server, m_protocol, m_password, m_database);
        });
        return header;
    }
    TDatabaseHeader force(TShutdownState state)
    {
        return TDBData::ForceDatabaseState(state, m_server, m_database, m_protocol, m_password);
    }
    // What the program ended by force leaves behind.
    void tell(const QString &state)
    {
        if (state.isEmpty())
            SignalWatch::clearLeftover(LeftoverKey);
        else
            SignalWatch::setLeftover(LeftoverKey,
                                     u"База данных \"%1\" осталась %2."_s.arg(m_name, state));
    }

    QString m_server;
    QString m_database;
    QString m_protocol;
    QString m_password;
    QString m_name;
    TDatabaseHeader m_before;
    bool m_touched = false;
    // The mode this sweep asked for last.
    int m_set = -1;
};

} // namespace

void TMainForm::Validate(QObject *)
{
    TDBInfo *info = CurrentDBInfo();
    if (!info)
        return;
    RunGuarded([this, info] {
        TOperationFrame frame(*this);
        bool problems = false;
        bool validated = false;
        if (!RunExclusive(info, [&] {
                validated = DBData->Validate(info->Server, info->Database, info->Protocol,
                                             info->Password, problems);
            }))
            return;
        frame.finish();
        SignalWatch::clearLeftover(ExclusiveLeftover);
        if (m_commandLineMode || !validated)
            return;
        if (!problems) {
            MessageBox(Msg(40), Platform::MbIconInformation);
            return;
        }
        // The repair runs a frame of its own inside this one, so the actions
        // stay off from the question to the end of the repair.
        if (MessageBox(Msg(60), Platform::MbYesNo | Platform::MbIconQuestion) == Platform::IdYes)
            Repair(nullptr);
    });
}

QString TMainForm::RepairLeftErrorsText(const QStringList &remaining)
{
    return u"Исправление ошибок в базе данных завершено, но база данных осталась "
           u"поврежденной. Проверка после исправления нашла:\n"_s +
           remaining.join(u'\n');
}

void TMainForm::Repair(QObject *)
{
    TDBInfo *info = CurrentDBInfo();
    if (!info)
        return;
    RunGuarded([this, info] {
        TOperationFrame frame(*this);
        bool repaired = false;
        bool checked = false;
        QStringList remaining;
        if (!RunExclusive(info, [&] {
                repaired =
                    DBData->Repair(info->Server, info->Database, info->Protocol, info->Password);
                // The server ends a repair without error also when it could
                // not mend everything: only a validation after it tells.
                if (repaired)
                    checked = DBData->ValidateRepaired(info->Server, info->Database,
                                                       info->Protocol, info->Password, remaining);
            }))
            return;
        frame.finish();
        SignalWatch::clearLeftover(ExclusiveLeftover);
        // A failed repair or validation has said so in its own box.
        if (!repaired || !checked)
            return;
        if (!remaining.isEmpty()) {
            const QString verdict = RepairLeftErrorsText(remaining);
            if (LogData)
                LogData->Add(QString(verdict).replace(u'\n', u' '));
            if (!m_commandLineMode)
                MessageBox(verdict, Platform::MbIconError);
            return;
        }
        if (!m_commandLineMode)
            MessageBox(Msg(36), Platform::MbIconInformation);
    });
}

bool TMainForm::RunExclusive(TDBInfo *info, const std::function<void()> &work)
{
    if (!ReleaseSQLWindow())
        return false;
    const QString password = info->GetPassword();
    // Another run at work on the database shows a passing state of its own:
    // the work waits until it has ended.
    TStagedRestore place(info->Server, info->Protocol, info->Database, password);
    TDatabaseRunLock runLock;
    QString busy;
    if (!place.claim(runLock, QString(), &busy)) {
        if (LogData)
            LogData->Add(Msg(28) + u' ' + busy);
        if (!m_commandLineMode)
            MessageBox(WithReason(Msg(28), busy), Platform::MbIconError);
        return false;
    }
    // What the database is in before the work, as its header says: someone
    // else's shutdown (another window's exclusive mode, gfix -shut) is not
    // this run's to undo. -1: not read; the window's own status decides.
    int before = -1;
    try {
        RunOffThread([&] {
            before = TDatabaseHeader::read(info->Server, info->Protocol, password, info->Database)
                         .mode;
        });
    } catch (const std::exception &) {
        before = -1;
    }
    if (!DBData->Shutdown(info->Server, info->Database, info->Protocol, password,
                          info->Dialect)) {
        CheckDBStatus(info);
        return false;
    }
    const bool wasShut = before > 0 || (before < 0 && GetDBStatus(info) == dbsExclusive);
    // A database that was shut down before stays as it was, any other goes
    // back on line, whatever the work did. Until it is back, a run given up
    // on (a server that stops answering, the program's forced end) leaves it
    // shut down, and says so; the caller's frame tells it, then lets it go.
    struct BackOnline
    {
        TMainForm &form;
        TDBInfo *info;
        bool wasShut;
        ~BackOnline()
        {
            if (wasShut) {
                form.SetDBStatus(info, dbsExclusive);
                SignalWatch::clearLeftover(ExclusiveLeftover);
                return;
            }
            try {
                bool online = DBData->BringOnline(info->Server, info->Database, info->Protocol,
                                                  info->GetPassword());
                // A server given up on as silent may answer again within the
                // bound: the database comes back on line then.
                if (!online && !ServerWatch::anySilence().isEmpty()) {
                    try {
                        const TDBInfo *described = info;
                        TDBData::WhenAnswering(described->Server, [described] {
                            TDBData::ForceDatabaseState(
                                TShutdownState::Online, described->Server, described->Database,
                                described->Protocol, described->GetPassword());
                        });
                        online = true;
                    } catch (const std::exception &error) {
                        if (LogData)
                            LogData->Add(Msg(29) + u' ' + FailureReason(error));
                    }
                }
                form.SetDBStatus(info, online ? dbsMultiUser : dbsExclusive);
                if (online)
                    SignalWatch::clearLeftover(ExclusiveLeftover);
            } catch (...) {
                form.SetDBStatus(info, dbsExclusive);
            }
        }
    } backOnline{*this, info, wasShut};
    if (!wasShut)
        SignalWatch::setLeftover(ExclusiveLeftover,
                                 u"База данных \"%1\" осталась %2."_s.arg(
                                     info->Database, DatabaseStateText(MultiUserMaintenance)));
    work();
    return true;
}

void TMainForm::FastSweep(QObject *)
{
    TDBInfo *info = CurrentDBInfo();
    if (!info)
        return;
    RunGuarded([this, info] {
        TOperationFrame frame(*this);
        if (!DBData->Sweep(info->Server, info->Database, info->Protocol, info->Password)) {
            CheckDBStatus(info);
            return;
        }
        frame.finish();
        if (!m_commandLineMode)
            MessageBox(Msg(44), Platform::MbIconInformation);
    });
}

void TMainForm::FullSweep(QObject *)
{
    // The restore at the end replaces the database under the SQL window's
    // attachment: its work is settled first, as before a restore.
    if (!ReleaseSQLWindow())
        return;
    RunGuarded([this] {
        const auto told = qScopeGuard([] { SignalWatch::clearLeftover(TSweptDatabase::LeftoverKey); });
        TOperationFrame frame(*this);
        TDBInfo *info = CurrentDBInfo();
        QString why;
        const bool swept = info ? SweepThroughCopy(info, &why) : (why = Msg(59), false);
        if (!swept && LogData)
            LogData->Add(Msg(43) + u' ' + QString(why).replace(u'\n', u' '));
        CheckDBStatus(info);
        frame.finish();
        if (m_commandLineMode)
            return;
        if (swept)
            MessageBox(Msg(44), Platform::MbIconInformation);
        else
            MessageBox(WithReason(Msg(43), why), Platform::MbIconError);
    });
}

bool TMainForm::SweepThroughCopy(TDBInfo *info, QString *why)
{
    // The drivers' failure boxes wait until the database has been put back;
    // their texts are the reason.
    QStringList held;
    DBData->HoldFailureBoxes(&held);
    const auto release = qScopeGuard([] { DBData->HoldFailureBoxes(nullptr); });
    const auto reason = [&held](const QString &step) {
        return held.isEmpty() ? step : step + u'\n' + held.constLast();
    };
    // From the first change on, a signal lets the sweep put back what it
    // changed before the program ends.
    const SignalWatch::TGraceHold hold;

    // Nothing is touched before the server has shown where the database
    // lives and what it is like.
    const QString password = info->GetPassword();
    TStagedRestore place(info->Server, info->Protocol, info->Database, password);
    // Another run at work on the database first: its passing state is
    // nobody's to keep.
    TDatabaseRunLock runLock;
    if (!place.claim(runLock, QString(), why))
        return false;
    const TDatabaseLook look = place.look();
    if (look.kind != TDatabaseLook::Kind::Database) {
        *why = u"Сервер не открывает базу данных \"%1\": %2"_s.arg(info->GetDatabaseName(),
                                                                  look.reason);
        return false;
    }
    QString noPlace;
    const QString file = place.realFile(look.file, &noPlace);
    if (file.isEmpty()) {
        *why = u"Базу данных \"%1\" нельзя восстановить: %2."_s.arg(info->GetDatabaseName(),
                                                                   noPlace);
        return false;
    }
    if (!place.claim(runLock, file, why))
        return false;
    TDatabaseHeader before;
    try {
        before = TDatabaseHeader::read(info->Server, info->Protocol, password, info->Database);
    } catch (const std::exception &error) {
        *why = FailureReason(error);
        return false;
    }
    if (before.mode == 3) {
        *why = u"База данных \"%1\" %2: резервную копию с неё снять нельзя."_s.arg(
            info->GetDatabaseName(), DatabaseStateText(3));
        return false;
    }
    // The copy lies beside the database when this machine sees that folder
    // and may remove files there: the server writes and reads it as fast as
    // it can. Elsewhere it streams through the service connection to a file
    // here and back, which the server passes on in small pieces.
    QString sight;
    const QString folder = BackupFiles::folderPart(file);
    const bool onServer =
        !folder.isEmpty() &&
        LookAtServerFolder(info->Server, password, folder, &sight) == TServerFolderSight::Seen &&
        QFileInfo(folder).isWritable();
    std::unique_ptr<TStagedBackup> serverCopy;
    QString copy;
    if (onServer) {
        serverCopy = std::make_unique<TStagedBackup>(file + u".sweep.fbk"_s, file);
        QString error;
        if (!serverCopy->prepare(&error)) {
            *why = u"Резервная копия базы данных не сделана.\n"_s + error;
            return false;
        }
        copy = serverCopy->writeName();
    } else {
        copy = BackupFiles::makeTemporaryFile();
        if (copy.isEmpty()) {
            *why = u"Резервная копия базы данных не сделана: не могу создать временный файл в "
                   "папке \"%1\"."_s.arg(QDir::tempPath());
            return false;
        }
        SignalWatch::addTransientFile(copy);
    }
    const auto removeCopy = qScopeGuard([&copy, &serverCopy] {
        if (serverCopy) {
            serverCopy->discard();
        } else {
            QFile::remove(copy);
            SignalWatch::removeTransientFile(copy);
        }
    });

    // Whatever anyone commits after the copy's snapshot began would vanish
    // with the old database: during the copy the database admits
    // administrators alone, then nobody until the swap, and it is swapped
    // only when every transaction since the copy began is the copy's own or
    // this program's watch of it.
    TSweptDatabase swept(*info, before);
    const auto failed = [&](const QString &text) {
        *why = text;
        const QString left = swept.putBack();
        if (!left.isEmpty())
            *why += u'\n' + left;
        return false;
    };
    try {
        swept.shutForTheCopy();
    } catch (const std::exception &error) {
        return failed(u"База данных не переводится в режим обслуживания.\n"_s +
                      FailureReason(error));
    }
    const bool here = DBData->CopiesHere();
    DBData->SetCopiesHere(!onServer);
    DBData->SetCopyOfShutDatabase(true);
    const auto copiesBack = qScopeGuard([here] {
        DBData->SetCopiesHere(here);
        DBData->SetCopyOfShutDatabase(false);
    });
    // A copy that the server finished although Cancel was pressed (or the
    // program is ending) ends the sweep all the same.
    bool cancelled = false;
    const QMetaObject::Connection cancel = connect(SharedPrReportForm(),
                                                   &TPrReportForm::cancelPressed, this,
                                                   [&cancelled] { cancelled = true; });
    // The watch opens the database first: the copy then begins in a database
    // the server has open, and every transaction after the watch's first
    // look is accounted for.
    TCopyWatch watch(info->Server, info->Protocol, password, info->Database);
    RunOffThread([&watch] { watch.waitForFirstLook(); });
    const bool copied = DBData->Backup(info->Server, info->Database, info->Protocol, u"SYSDBA"_s,
                                       info->Password, copy, info->BackupOptions);
    watch.stop();
    disconnect(cancel);
    if (!copied)
        return failed(reason(u"Резервная копия базы данных не сделана."_s));
    if (cancelled || TDBThread::StoppingAll())
        return failed(u"Резервная копия базы данных не сделана.\n"_s + FormatMsg(101, Msg(33)));
    qint64 copyNext = -1;
    try {
        const TDatabaseHeader shut = swept.shutForTheSwap();
        const qint64 foreign = watch.firstForeign(shut.nextTransaction);
        copyNext = shut.nextTransaction;
        if (foreign != -1)
            return failed(u"В базе данных \"%1\" работали после того, как с неё была снята копия "
                          "(номер следующей транзакции был %2, стал %3): замена потеряла бы эту "
                          "работу."_s.arg(info->GetDatabaseName())
                              .arg(foreign)
                              .arg(shut.nextTransaction));
    } catch (const std::exception &error) {
        return failed(u"База данных не переводится в режим полного завершения работы.\n"_s +
                      FailureReason(error));
    }
    TDBData::TCopyTerms terms;
    terms.nextTransaction = copyNext;
    terms.model = before;
    if (!DBData->Restore(info->Server, info->Database, info->Protocol, u"SYSDBA"_s,
                         info->Password, copy, info->RestoreOptions | TRestoreOption::Replace,
                         info->PageSize, &terms)) {
        if (!terms.oldDatabaseKept)
            swept.replaced();
        return failed(reason(u"База данных не восстановлена из резервной копии."_s));
    }
    swept.replaced();
    return true;
}
