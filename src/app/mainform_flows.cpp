// Creating the current database, taking it into exclusive mode and back, and
// creating the configured accounts on its server. Each operation runs in the
// window's operation frame; the drivers report their own failures.
#include "mainform.h"

#include "backupfiles.h"
#include "operationframe.h"

#include "common/messages.h"
#include "config/configdata.h"
#include "config/dbinfo.h"
#include "config/logdata.h"
#include "config/password.h"
#include "db/dbdata.h"
#include "db/dbthread.h"
#include "db/securitythread.h"
#include "db/serverfolder.h"
#include "dbclient/userinfo.h"
#include "platform/messagebox.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

void TMainForm::Create(QObject *)
{
    if (!ReleaseSQLWindow())
        return;
    RunGuarded([this] {
        TOperationFrame frame(*this);
        if (TDBInfo *info = CurrentDBInfo()) {
            CreateDB(info->Script);
            CheckDBStatus(info);
        }
    });
}

bool TMainForm::CreateDB(const QString &scriptFile)
{
    const TDBInfo *info = CurrentDBInfo();
    if (!info)
        return false;
    // The server expects the folder of a new database file to exist. An alias
    // or a bare file name has no folder to make, and this machine makes one
    // only where it is shown to be the server's.
    const QString folder = BackupFiles::folderPart(info->Database);
    if (!folder.isEmpty() && !QFileInfo(folder).isDir() &&
        LookAtServerFolder(info->Server, info->GetPassword(), folder) == TServerFolderSight::Seen)
        QDir().mkpath(folder);
    return DBData->CreateDatabase(info->GetDatabaseName(), info->Password, info->Dialect,
                                  info->PageSize, info->CharSet, scriptFile);
}

void TMainForm::Shutdown(QObject *)
{
    TDBInfo *info = CurrentDBInfo();
    if (!info || !ReleaseSQLWindow())
        return;
    RunGuarded([this, info] {
        TOperationFrame frame(*this);
        const bool done = DBData->Shutdown(info->Server, info->Database, info->Protocol,
                                           info->GetPassword(), info->Dialect);
        if (done)
            SetDBStatus(info, dbsExclusive);
        else
            CheckDBStatus(info);
        frame.finish();
        if (done && !m_commandLineMode)
            MessageBox(Msg(49), Platform::MbIconInformation);
    });
}

void TMainForm::BringOnLine(QObject *)
{
    TDBInfo *info = CurrentDBInfo();
    if (!info)
        return;
    RunGuarded([this, info] {
        TOperationFrame frame(*this);
        const bool done =
            DBData->BringOnline(info->Server, info->Database, info->Protocol, info->GetPassword());
        if (done)
            SetDBStatus(info, dbsMultiUser);
        else
            CheckDBStatus(info);
        frame.finish();
        if (done && !m_commandLineMode)
            MessageBox(Msg(30), Platform::MbIconInformation);
    });
}

// The server's administrator has just taken the configured password (its
// stored form): the current description, and those of the same server that
// logged in with the old one, go on connecting with it, and the settings file
// says so at once, unattended runs included, or every later run would be
// refused by the server.
bool TMainForm::KeepAdministratorPassword(const QString &stored)
{
    TDBInfo *info = CurrentDBInfo();
    if (!info)
        return true;
    try {
        ConfigData->PassOnAdministratorPassword(*info, UnscramblePassword(stored));
    } catch (const std::exception &e) {
        // The driver has decoded this very form; nothing is changed here.
        if (LogData)
            LogData->Add(ExceptionText(e));
        return false;
    }
    if (!ConfigData->SaveSettings(m_settingsFile))
        return false;
    // Another program changed the password of a description meanwhile, and
    // the file kept its one: that description can no longer log in, and a
    // run that keeps only standard error and the exit status must see it.
    QStringList lost;
    for (const TMergeConflict &conflict : ConfigData->NotWritten()) {
        if (conflict.kind == SettingsEntry::Description && conflict.fields.contains(u"Password"_s))
            lost.append(u"\"%1\""_s.arg(conflict.name));
    }
    if (lost.isEmpty())
        return true;
    if (LogData)
        LogData->Add(u"Новый пароль SYSDBA не записан в файл настроек для описаний %1: их пароль "
                     "тем временем изменила другая программа, и в файле остался ее пароль. "
                     "Проверьте пароль этих описаний."_s.arg(lost.join(u", "_s)));
    return false;
}

bool TMainForm::CreateAccounts(int &added, int &modified)
{
    TUserInfo user;
    const KeyedList accounts = ConfigData->Accounts; // a driver's event loop may change the list
    for (qsizetype i = 0; i < accounts.count(); ++i) {
        // A configured name is typed without quotes: it means the account
        // the server makes of it.
        user.UserName = TSecurityDBThread::UnquotedName(accounts.nameAt(i));
        const TDBInfo *info = CurrentDBInfo();
        if (!info)
            continue;
        // The stored forms go to the drivers as they are: they decode them
        // once, so a plain password that happens to start with "#" survives.
        const QString password = accounts.valueAt(i);
        if (DBData->FindUser(info->Server, info->Protocol, info->Password, &user)) {
            if (!DBData->ModifyUser(info->Server, info->Protocol, info->Password, &user, password))
                return false;
            ++modified;
            if (user.UserName == u"SYSDBA"_s && !KeepAdministratorPassword(password))
                return false;
        } else if (!DBData->AccountNotFound()) {
            // The server could not be asked: it will not take the account
            // either, and every further try would wait as long.
            return false;
        } else {
            user.FirstName.clear();
            user.MiddleName.clear();
            user.LastName.clear();
            user.GroupID = 0;
            user.UserID = 0;
            if (!DBData->AddUser(info->Server, info->Protocol, info->Password, &user, password))
                return false;
            ++added;
        }
    }

    return true;
}
