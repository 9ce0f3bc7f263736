// Backing up and restoring: the two operations of the pages, and the two
// workers that the pages, the command line and the full sweep share.
#include "mainform.h"

#include "backupfiles.h"
#include "operationframe.h"

#include "common/messages.h"
#include "config/dbinfo.h"
#include "config/logdata.h"
#include "db/dbdata.h"
#include "platform/messagebox.h"
#include "platform/signalwatch.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace {

void logLine(const QString &text)
{
    if (LogData)
        LogData->Add(text);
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
        target = BackupFiles::makeTemporaryFile();
        if (target.isEmpty()) {
            logLine(Msg(96) + u" Не могу создать временный файл в папке \""_s + QDir::tempPath() +
                    u'"');
            return QString();
        }
        // Only the name was wanted; the empty file holds nothing to keep.
        QFile::remove(target);
    } else {
        target =
            BackupFiles::absolutePath(fileName.isEmpty() ? MakeBackupFileName(info) : fileName);
        BackupFiles::makeFolderOf(target);
        if (QFileInfo::exists(target) && !quiet &&
            MessageBox(FormatMsg(97, target) + u'\n' + Msg(100),
                       Platform::MbYesNo | Platform::MbIconQuestion) != Platform::IdYes)
            return QString();
    }

    // An existing copy is replaced only once the new one is complete, and
    // the server starts only when the staged copy can be made and put in
    // place.
    TStagedBackup staged(target);
    QString error;
    if (!staged.prepare(&error)) {
        logLine(Msg(96) + u' ' + error);
        if (!DBData->Quiet())
            MessageBox(Msg(96) + u'\n' + error, Platform::MbIconError);
        return QString();
    }
    QCoreApplication::processEvents();
    if (!DBData->Backup(info->Server, info->Database, info->Protocol, u"SYSDBA"_s, info->Password,
                        staged.writeName(), info->BackupOptions))
        return QString(); // the staged file goes with `staged`
    // The program was told to stop while the server wrote: the old copy is
    // what the one who stopped it expects to find.
    if (SignalWatch::received())
        return QString();
    if (!staged.commit(&error)) {
        logLine(Msg(96) + u' ' + error);
        if (!DBData->Quiet())
            MessageBox(Msg(96), Platform::MbIconError);
        return QString();
    }
    return target;
}

bool TMainForm::RestoreDB(TDBInfo *info, const QString &fileName, bool quiet)
{
    if (!info)
        return false;
    QString file = fileName;
    if (file.isEmpty()) {
        if (quiet) {
            // Nobody is there to pick a file: the newest copy it is.
            file = FindLastBackup(info);
        } else {
            OpenDialog.FileName = FindLastBackup(info);
            OpenDialog.InitialDir = info->BackupDir;
            OpenDialog.Filter = BackupFiles::restoreFilter(*info);
            if (!OpenDialog.Execute(this))
                return false;
            file = OpenDialog.FileName;
        }
    }
    file = BackupFiles::absolutePath(file);
    // The database is not touched before a copy that exists has been chosen.
    while (!QFileInfo::exists(file)) {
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

    if (!BackupFiles::isBackupCopy(file)) {
        const QString reason = FormatMsg(90, file);
        logLine(Msg(31) + u' ' + QString(reason).replace(u'\n', u' '));
        if (!DBData->Quiet())
            MessageBox(reason, Platform::MbIconError);
        return false;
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
