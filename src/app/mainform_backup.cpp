// Backing up and restoring: the two operations of the pages, and the two
// workers that the pages, the command line and the full sweep share.
#include "mainform.h"

#include "backupfiles.h"
#include "backuptarget.h"
#include "operationframe.h"

#include "common/messages.h"
#include "config/dbinfo.h"
#include "config/logdata.h"
#include "db/dbdata.h"
#include "db/dbthread.h"
#include "db/failurereason.h"
#include "db/prreportform.h"
#include "db/serverfolder.h"
#include "db/stagedrestore.h"
#include "platform/messagebox.h"
#include "platform/sharedfolder.h"
#include "platform/signalwatch.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <optional>

#include <cstdio>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace {

void logLine(const QString &text)
{
    if (LogData)
        LogData->Add(text);
}

// What is said of the newer copies of other owners that the choice of the
// newest copy passed over, one line each.
QStringList passedOverLines(const QStringList &copies)
{
    QStringList lines;
    for (const QString &copy : copies) {
        // The link's owner when it is the stranger, else the file's.
        const QByteArray name = QFile::encodeName(copy);
        struct stat info {};
        if (::lstat(name.constData(), &info) == 0 && S_ISLNK(info.st_mode) &&
            SharedFolder::trustedOwner(info.st_uid))
            ::stat(name.constData(), &info);
        lines.append(u"%1: копия \"%2\" новее, но её владелец — другой пользователь (uid %3), "
                     "а не этот пользователь, root или сервер: она пропущена."_s.arg(Msg(35), copy)
                         .arg(info.st_uid));
    }
    return lines;
}

// The database's file as this machine may find it: its path, or for an
// alias the file the server names. Its owner is the account the server
// writes and reads copies as. Empty when it cannot be told.
QString serverFileOf(const TDBInfo &info)
{
    if (QFileInfo(info.Database).isAbsolute())
        return info.Database;
    QString password;
    try {
        password = info.GetPassword();
    } catch (const std::exception &) {
        return QString();
    }
    QString file;
    RunOffThread([&] {
        file = TStagedRestore(info.Server, info.Protocol, info.Database, password).look().file;
    });
    return QFileInfo(file).isAbsolute() ? file : QString();
}

// Whether a line of a backup's verbose output tells that the server has
// begun on the target: every line after "readied database", which comes
// before the file is opened, but the closing and error lines.
bool BackupOutputOpensTheTarget(const QString &line)
{
    return line.startsWith(u"gbak:"_s) && !line.startsWith(u"gbak: "_s) &&
           !line.startsWith(u"gbak:readied database"_s);
}

} // namespace

void TMainForm::Backup(QObject *)
{
    RunGuarded([this] {
        TOperationFrame frame(*this);
        TDBInfo *info = CurrentDBInfo();
        const QString written = BackupDB(info, QString(), false, false);
        CheckDBStatus(info);
        frame.finish();
        if (!written.isEmpty() && !m_commandLineMode)
            MessageBox(Msg(32), Platform::MbIconInformation);
    });
}

void TMainForm::Restore(QObject *)
{
    if (!ReleaseSQLWindow())
        return;
    RunGuarded([this] {
        TOperationFrame frame(*this);
        TDBInfo *info = CurrentDBInfo();
        const bool restored = RestoreDB(info, QString(), false);
        CheckDBStatus(info);
        frame.finish();
        if (restored && !m_commandLineMode)
            MessageBox(Msg(34), Platform::MbIconInformation);
    });
}

QString TMainForm::BackupDB(TDBInfo *info, const QString &fileName, bool toTemporary, bool quiet)
{
    if (!info)
        return QString();
    QString target;
    if (toTemporary) {
        // A copy that lives only until it has been restored: on this
        // machine, which alone can be sure to see and remove it. The server
        // sends it through the service connection.
        target = BackupFiles::makeTemporaryFile();
        if (target.isEmpty()) {
            logLine(Msg(96) + u" Не могу создать временный файл в папке \""_s + QDir::tempPath() +
                    u'"');
            return QString();
        }
        SignalWatch::addTransientFile(target);
        const bool here = DBData->CopiesHere();
        DBData->SetCopiesHere(true);
        QCoreApplication::processEvents();
        const bool written =
            DBData->Backup(info->Server, info->Database, info->Protocol, u"SYSDBA"_s,
                           info->Password, target, info->BackupOptions);
        DBData->SetCopiesHere(here);
        if (written)
            return target;
        QFile::remove(target);
        SignalWatch::removeTransientFile(target);
        return QString();
    }
    target = BackupFiles::absolutePath(fileName.isEmpty() ? MakeBackupFileName(info) : fileName);
    // The file and its folder are the server's: this machine names, checks
    // and replaces them only where it is shown to see them. The look at the
    // folder goes side by side with the check of the target, each on a
    // connection of its own.
    std::optional<TServerFolderLook> early;
    try {
        early.emplace(info->Server, info->GetPassword(), BackupFiles::folderPart(target));
    } catch (const std::exception &) {
        // A stored password that does not decode: the check says so.
    }
    // The file the copy really replaces, settled before the road is chosen:
    // never the database itself, and through a link the file the link leads
    // to.
    const BackupTarget::TResolved resolved = BackupTarget::check(*info, target);
    if (!resolved.refusal.isEmpty()) {
        logLine(Msg(96) + u' ' + resolved.refusal);
        if (!DBData->Quiet())
            MessageBox(WithReason(Msg(96), resolved.refusal), Platform::MbIconError);
        return QString();
    }
    target = resolved.file;
    QString reason;
    const QString folder = BackupFiles::folderPart(target);
    const TServerFolderSight sight =
        early && early->folder() == folder
            ? early->result(&reason)
            : LookAtServerFolder(info->Server, info->GetPassword(), folder, &reason);
    if (sight == TServerFolderSight::NoAnswer) {
        logLine(Msg(96) + u' ' + reason);
        if (!DBData->Quiet())
            MessageBox(WithReason(Msg(96), reason), Platform::MbIconError);
        return QString();
    }
    if (sight == TServerFolderSight::Seen) {
        // Missing here, it is missing on the server too, which makes no
        // folders.
        if (!BackupFiles::makeFolderOf(target)) {
            const QString error = u"Не могу создать папку \"%1\"."_s.arg(folder);
            logLine(Msg(96) + u' ' + error);
            if (!DBData->Quiet())
                MessageBox(WithReason(Msg(96), error), Platform::MbIconError);
            return QString();
        }
        if (BackupFiles::writableFolder(folder))
            return BackupStaged(info, target, quiet);
        // The server may write where this user may not: it writes the copy
        // itself, as where the folder is not seen.
        reason = u"Папка \"%1\" видна на этом компьютере, но записывать в неё может только "
                 "сервер."_s.arg(folder);
    }
    // Only the server can write: an old copy of that name is written over in
    // place, a dated one too (a second run within the minute has the same
    // name). Nothing is at risk where this machine sees, or the server says,
    // that no such file exists.
    const bool atRisk = sight == TServerFolderSight::Seen
                            ? QFileInfo::exists(target)
                            : !BackupTarget::missingOnServer(*info, target);
    if (atRisk && !quiet) {
        const QString datedTarget = FreeDatedName(info, target, sight);
        switch (MessageBox(InPlaceQuestion(reason, target, datedTarget),
                           Platform::MbYesNoCancel | Platform::MbIconWarning)) {
        case Platform::IdYes:
            break;
        case Platform::IdNo:
            return BackupOnServerOnly(info, datedTarget, reason, false);
        default:
            return QString();
        }
    }
    return BackupOnServerOnly(info, target, reason, atRisk);
}

QString TMainForm::FreeDatedName(const TDBInfo *info, const QString &taken,
                                 TServerFolderSight sight)
{
    // The date and time first; where a copy has that name too (a run
    // earlier in the same minute), a number is added, "base 13-12-26
    // 15-07 (2).fbk", until the name is one that no file has.
    TDBInfo dated = *info;
    dated.AddDateTime = true;
    const QString stamped = BackupFiles::absolutePath(MakeBackupFileName(&dated));
    const auto free = [&](const QString &name) {
        if (name == taken)
            return false;
        return sight == TServerFolderSight::Seen ? !QFileInfo::exists(name)
                                                 : BackupTarget::missingOnServer(*info, name);
    };
    if (free(stamped))
        return stamped;
    const QString start = stamped.left(stamped.size() - BackupFiles::extension(stamped).size());
    const QString ext = BackupFiles::extension(stamped);
    for (int n = 2; n < 100; ++n) {
        const QString name = u"%1 (%2)%3"_s.arg(start).arg(n).arg(ext);
        if (free(name))
            return name;
    }
    return stamped;
}

QString TMainForm::InPlaceQuestion(const QString &why, const QString &target,
                                   const QString &datedTarget)
{
    return u"%1\nПоэтому сервер запишет копию прямо в файл \"%2\", на место прежней копии с этим "
           "именем, если она есть: если резервирование не удастся, прежней копии не станет.\n\n"
           "Да — записать копию в этот файл.\n"
           "Нет — записать копию под именем с датой и временем: \"%3\".\n"
           "Отмена — не выполнять резервное копирование."_s.arg(why, target, datedTarget);
}

QString TMainForm::BackupStaged(TDBInfo *info, const QString &target, bool quiet)
{
    if (QFileInfo::exists(target) && !quiet &&
        MessageBox(FormatMsg(97, target) + u'\n' + Msg(100),
                   Platform::MbYesNo | Platform::MbIconQuestion) != Platform::IdYes)
        return QString();
    // An existing copy is replaced only once the new one is complete, and
    // the server starts only when the staged copy can be made and put in
    // place.
    // The database's file, where it is seen here, tells the account the
    // server writes the staged copy as.
    TStagedBackup staged(target, serverFileOf(*info));
    QString error;
    if (!staged.prepare(&error)) {
        logLine(Msg(96) + u' ' + error);
        if (!DBData->Quiet())
            MessageBox(WithReason(Msg(96), error), Platform::MbIconError);
        return QString();
    }
    QCoreApplication::processEvents();
    if (!DBData->Backup(info->Server, info->Database, info->Protocol, u"SYSDBA"_s, info->Password,
                        staged.writeName(), info->BackupOptions))
        return QString(); // the staged file goes with `staged`
    if (!staged.commit(&error)) {
        logLine(Msg(96) + u' ' + error);
        if (!DBData->Quiet())
            MessageBox(WithReason(Msg(96), error), Platform::MbIconError);
        return QString();
    }
    TellCompletedBackup(target);
    return target;
}

QString TMainForm::BackupOnServerOnly(TDBInfo *info, const QString &target, const QString &why,
                                      bool atRisk)
{
    // Nothing here can hold a staged copy that this machine could rename or
    // remove afterwards: the server writes the target itself, over whatever
    // the name holds there, which this machine cannot see: never a database.
    const QString database = BackupTarget::databaseOnServer(*info, target);
    if (!database.isEmpty()) {
        logLine(Msg(96) + u' ' + database);
        if (!DBData->Quiet())
            MessageBox(WithReason(Msg(96), database), Platform::MbIconError);
        return QString();
    }
    QCoreApplication::processEvents();
    const QString road = QString(why).replace(u'\n', u' ');
    const QString lost = u"Копию \"%1\" писал сам сервер прямо на место прежней копии с этим "
                         "именем: прежней копии, если она была, может больше не быть."_s.arg(target);
    const QString leftover = u"backup: previous copy"_s;
    // The previous copy is at risk only once the server has opened the
    // target, which its output tells (the first line after "readied
    // database" is "creating file"): a server that refused before (the
    // database shut down, a wrong password) has written nothing, and
    // nothing is said to be lost.
    bool begun = false;
    const auto watchOutput = [&](int count) {
        if (begun || !atRisk)
            return;
        // The chunk just reported is the end of the report.
        const QStringList lines = SharedPrReportForm()->reportLines();
        for (const QString &line : lines.mid(std::max<qsizetype>(0, lines.size() - count - 1))) {
            if (BackupOutputOpensTheTarget(line)) {
                begun = true;
                DBData->SetFailureNote(lost);
                SignalWatch::setLeftover(leftover, lost);
                return;
            }
        }
    };
    const QMetaObject::Connection output =
        connect(DBData, &TDBData::WorkerOutput, this, watchOutput);
    const bool written = DBData->Backup(info->Server, info->Database, info->Protocol,
                                        u"SYSDBA"_s, info->Password, target, info->BackupOptions);
    disconnect(output);
    DBData->SetFailureNote(QString());
    SignalWatch::clearLeftover(leftover);
    if (!written) {
        // The server removes a copy it could not finish.
        if (atRisk && !begun)
            logLine(u"%1: %2 Сервер отказал до того, как начал писать копию \"%3\": прежняя "
                    "копия с этим именем, если она есть, не тронута."_s.arg(Msg(33), road, target));
        else if (!atRisk)
            logLine(u"%1: %2 Копию \"%3\" писал сам сервер."_s.arg(Msg(33), road, target));
        else if (SignalWatch::received())
            SignalWatch::announce(u"%1: %2 %3"_s.arg(Msg(33), road, lost));
        else
            logLine(u"%1: %2 %3"_s.arg(Msg(33), road, lost));
        return QString();
    }
    logLine(u"%1: %2 Копию \"%3\" записал сам сервер; прежняя копия с этим именем, если она "
            "была, заменена."_s.arg(Msg(33), road, target));
    TellCompletedBackup(target);
    return target;
}

void TMainForm::TellCompletedBackup(const QString &target)
{
    // A signal that came while the server wrote stops nothing that has
    // happened: the copy is in place, and the log says so.
    if (SignalWatch::received())
        logLine(u"%1 Копия \"%2\" (сигнал %3 пришёл, когда сервер уже заканчивал)."_s.arg(
            Msg(32), target, SignalWatch::signalName(SignalWatch::received())));
}

bool TMainForm::RestoreDB(TDBInfo *info, const QString &fileName, bool quiet)
{
    if (!info)
        return false;
    const auto failed = [this](const QString &reason) {
        logLine(Msg(31) + u' ' + reason);
        if (!DBData->Quiet())
            MessageBox(WithReason(Msg(31), reason), Platform::MbIconError);
        return false;
    };
    // Only a folder shown to be the server's is looked into here: a folder
    // of the same name on this machine may hold other copies. One answer
    // per folder and run.
    QString lookedAt;
    QString lookedReason;
    TServerFolderSight lookedSight = TServerFolderSight::NotSeen;
    const auto look = [&](const QString &folder, QString *reason) {
        if (lookedAt.isNull() || folder != lookedAt) {
            lookedAt = folder;
            lookedReason.clear();
            lookedSight =
                LookAtServerFolder(info->Server, info->GetPassword(), folder, &lookedReason);
        }
        *reason = lookedReason;
        return lookedSight;
    };
    // A path on the server may be typed that does not exist here.
    OpenDialog.FileMustExist = false;
    QString reason;
    QString file = fileName;
    if (file.isEmpty()) {
        const QString folder = BackupFiles::folderPart(
            BackupFiles::absolutePath(BackupFiles::unlistedLast(*info)));
        const TServerFolderSight sight = look(folder, &reason);
        if (sight == TServerFolderSight::NoAnswer)
            return failed(reason);
        const bool seen = sight == TServerFolderSight::Seen;
        if (quiet) {
            // Nobody is there to pick a file: the newest copy it is, when
            // this machine can tell which one that is. The copy the settings
            // name needs no look into the folder.
            if (!seen && info->RestoreLast)
                return failed(u"Самую новую копию выбрать нельзя. %1 Укажите копию явно: "
                              "-R:<путь к копии на сервере>."_s.arg(reason));
            QStringList passedOver;
            file = seen ? BackupFiles::findLast(*info, QDate::currentDate(), QLocale(),
                                                &passedOver,
                                                info->RestoreLast ? serverFileOf(*info)
                                                                  : QString())
                        : BackupFiles::unlistedLast(*info);
            for (const QString &line : passedOverLines(passedOver)) {
                logLine(line);
                if (m_commandLineMode) {
                    std::fputs((line + u'\n').toUtf8().constData(), stderr);
                    std::fflush(stderr);
                }
            }
        } else {
            if (seen) {
                OpenDialog.Title = OpenDialogTitle;
                OpenDialog.LookInLabel.clear();
                OpenDialog.FileNameLabel.clear();
                QStringList passedOver;
                OpenDialog.FileName = BackupFiles::findLast(
                    *info, QDate::currentDate(), QLocale(), &passedOver,
                    info->RestoreLast ? serverFileOf(*info) : QString());
                if (!passedOver.isEmpty()) {
                    const QStringList lines = passedOverLines(passedOver);
                    for (const QString &line : lines)
                        logLine(line);
                    MessageBox(lines.join(u'\n'), Platform::MbIconWarning);
                }
                OpenDialog.InitialDir = info->BackupDir;
            } else {
                // The dialog can only list this computer's files, and a
                // folder of the same name here is not the server's: it says
                // so, and starts on an empty name for a path on the server.
                OpenDialog.Title = OpenDialogTitleHere;
                OpenDialog.LookInLabel = u"Файлы этого компьютера:"_s;
                OpenDialog.FileNameLabel = u"Путь к копии на сервере:"_s;
                OpenDialog.FileName.clear();
                OpenDialog.InitialDir = QDir::homePath();
                logLine(u"%1: %2"_s.arg(Msg(35), reason));
            }
            OpenDialog.Filter = BackupFiles::restoreFilter(*info);
            if (!OpenDialog.Execute(this))
                return false;
            file = OpenDialog.FileName;
        }
    }
    file = BackupFiles::absolutePath(file);

    // The database is not touched before a copy has been chosen that this
    // machine sees, or that lies where only the server can judge it. A copy
    // that is here needs no look: wherever its folder is, the server gets
    // the same path.
    for (;;) {
        if (QFileInfo(file).isFile() && BackupFiles::isBackupCopy(file))
            break;
        const TServerFolderSight sight = look(BackupFiles::folderPart(file), &reason);
        if (sight == TServerFolderSight::NoAnswer)
            return failed(reason);
        if (sight != TServerFolderSight::Seen) {
            logLine(u"%1: %2 Копию \"%3\" проверяет сам сервер."_s.arg(Msg(35), reason, file));
            break;
        }
        if (QFileInfo::exists(file)) {
            const QString refusal = FormatMsg(90, file);
            logLine(Msg(31) + u' ' + QString(refusal).replace(u'\n', u' '));
            if (!DBData->Quiet())
                MessageBox(refusal, Platform::MbIconError);
            return false;
        }
        if (quiet) {
            logLine(Msg(31) + u' ' + FormatMsg(98, file));
            return false;
        }
        if (MessageBox(FormatMsg(98, file) + u'\n' + Msg(99),
                       Platform::MbYesNo | Platform::MbIconWarning) != Platform::IdYes)
            return false;
        OpenDialog.Filter = BackupFiles::restoreFilter(*info);
        if (!OpenDialog.Execute(this))
            return false;
        file = BackupFiles::absolutePath(OpenDialog.FileName);
    }

    // The driver disconnects the users and puts the old database back as it
    // was when the restore does not replace it.
    const bool restored =
        DBData->Restore(info->Server, info->Database, info->Protocol, u"SYSDBA"_s, info->Password,
                        file, info->RestoreOptions, info->PageSize);
    CheckDBStatus(info);
    return restored;
}

QString TMainForm::MakeBackupFileName(const TDBInfo *info) const
{
    return info ? BackupFiles::makeName(*info, QDateTime::currentDateTime()) : QString();
}

QString TMainForm::FindLastBackup(const TDBInfo *info) const
{
    return info ? BackupFiles::findLast(*info) : QString();
}

QDateTime TMainForm::GetBackupFileDate(const QString &fileName)
{
    return BackupFiles::fileDate(fileName);
}
