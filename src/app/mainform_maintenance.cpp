// Validation, repair and the two sweeps of the current database.
#include "mainform.h"

#include "logcapture.h"
#include "operationframe.h"

#include "common/messages.h"
#include "config/dbinfo.h"
#include "config/logdata.h"
#include "db/dbdata.h"
#include "db/dbthread.h"
#include "db/failurereason.h"
#include "db/stagedrestore.h"
#include "dbclient/iberror.h"
#include "dbclient/ibserviceconfig.h"
#include "platform/messagebox.h"
#include "platform/signalwatch.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QScopeGuard>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

// Puts the database of `info` into `state` (Online: back on line) through a
// service connection of its own, forcing others off at once. In single-user
// shutdown every refused attempt of another user to attach takes the one
// place for a moment, and the server then refuses the request as "shut
// down": it is asked again for a few seconds.
bool putIntoState(const TDBInfo &info, TShutdownState state, QString *why)
{
    QElapsedTimer trying;
    trying.start();
    for (;;) {
        try {
            TDBData::ForceDatabaseState(state, info.Server, info.Database, info.Protocol,
                                        info.GetPassword());
            return true;
        } catch (const EIBInterBaseError &refusal) {
            // In that state, or a stricter one, already.
            if (refusal.ibErrorCode() == isc_bad_shutdown_mode && state != TShutdownState::Online)
                return true;
            if (!refusal.hasErrorCode(isc_shutdown) || trying.elapsed() > 10000) {
                *why = FailureReason(refusal);
                return false;
            }
        } catch (const std::exception &error) {
            *why = FailureReason(error);
            return false;
        }
        QEventLoop pause;
        QTimer::singleShot(100, &pause, &QEventLoop::quit);
        pause.exec();
    }
}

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

void TMainForm::Repair(QObject *)
{
    TDBInfo *info = CurrentDBInfo();
    if (!info)
        return;
    RunGuarded([this, info] {
        TOperationFrame frame(*this);
        bool repaired = false;
        if (!RunExclusive(info, [&] {
                repaired =
                    DBData->Repair(info->Server, info->Database, info->Protocol, info->Password);
            }))
            return;
        frame.finish();
        if (repaired && !m_commandLineMode)
            MessageBox(Msg(36), Platform::MbIconInformation);
    });
}

bool TMainForm::RunExclusive(TDBInfo *info, const std::function<void()> &work)
{
    if (!ReleaseSQLWindow())
        return false;
    if (!DBData->Shutdown(info->Server, info->Database, info->Protocol, info->GetPassword(),
                          info->Dialect)) {
        CheckDBStatus(info);
        return false;
    }
    // The shutdown left the cached status alone: a database that was
    // exclusive before stays so, any other goes back to multi-user mode,
    // whatever the work did.
    struct BackOnline
    {
        TMainForm &form;
        TDBInfo *info;
        ~BackOnline()
        {
            if (form.GetDBStatus(info) == dbsExclusive)
                return;
            try {
                if (!DBData->BringOnline(info->Server, info->Database, info->Protocol,
                                         info->GetPassword()))
                    form.SetDBStatus(info, dbsExclusive);
            } catch (...) {
                form.SetDBStatus(info, dbsExclusive);
            }
        }
    } backOnline{*this, info};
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
    // What the drivers logged on the way: the last failure they told of is
    // the reason.
    const TLogCapture capture(LogData);
    const auto reason = [&capture](const QString &step) {
        const QStringList lines = capture.lines();
        const QStringList failures{Msg(28), Msg(29), Msg(31), Msg(96), FormatMsg(101, Msg(33)),
                                   FormatMsg(101, Msg(35))};
        for (qsizetype i = lines.size() - 1; i >= 0; --i) {
            for (const QString &failure : failures) {
                if (lines.at(i).startsWith(failure))
                    return step + u'\n' + lines.at(i);
            }
        }
        return lines.isEmpty() ? step : step + u'\n' + lines.constLast();
    };

    // A commit made after the copy was taken would vanish with the old
    // database. Single-user shutdown lets in the backup's own attachment
    // and nobody else; once the copy is taken, full shutdown keeps
    // everybody out until the restore has put the new database in place.
    QString refusal;
    if (!putIntoState(*info, TShutdownState::Single, &refusal)) {
        *why = u"База данных не переводится в однопользовательский режим.\n"_s + refusal;
        return false;
    }
    // Told if the program is ended by force before it has put things back.
    const QString leftover = u"full sweep: database"_s;
    SignalWatch::setLeftover(leftover, u"База данных \"%1\" осталась в режиме завершения работы "
                                       "(shutdown)."_s.arg(info->GetDatabaseName()));
    const auto toldNothingLeft =
        qScopeGuard([&leftover] { SignalWatch::clearLeftover(leftover); });
    const auto backOnLine = [info] {
        // A database the restore did not replace goes back on line (from
        // full shutdown, which nobody holds); one it replaced is the new one
        // and is on line by itself.
        TStagedRestore staged(info->Server, info->Protocol, info->Database,
                              info->GetPassword());
        if (staged.look().mode <= 0)
            return;
        QString error;
        if (!putIntoState(*info, TShutdownState::Full, &error) ||
            !putIntoState(*info, TShutdownState::Online, &error)) {
            if (LogData)
                LogData->Add(Msg(29) + u" \""_s + info->GetDatabaseName() + u"\" "_s + error);
        }
    };

    const QString copy = BackupDB(info, QString(), true, true);
    if (copy.isEmpty()) {
        backOnLine();
        *why = reason(u"Резервная копия базы данных не сделана."_s);
        return false;
    }
    const auto removeCopy = qScopeGuard([&copy] {
        QFile::remove(copy);
        SignalWatch::removeTransientFile(copy);
    });
    if (!putIntoState(*info, TShutdownState::Full, &refusal)) {
        backOnLine();
        *why = u"База данных не переводится в режим полного завершения работы.\n"_s + refusal;
        return false;
    }
    if (!RestoreDB(info, copy, true, true)) {
        backOnLine();
        *why = reason(u"База данных не восстановлена из резервной копии."_s) +
               u"\nВременная копия удалена."_s;
        return false;
    }
    return true;
}
