#include "backuptarget.h"

#include "config/dbinfo.h"
#include "db/dbthread.h"
#include "db/failurereason.h"
#include "db/stagedrestore.h"
#include "dbclient/ibdatabase.h"
#include "dbclient/iberror.h"
#include "dbclient/ibparams.h"
#include "dbclient/ibsql.h"
#include "dbclient/ibtransaction.h"
#include "platform/sharedfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace BackupTarget {

namespace {

bool isLocalPath(const QString &path)
{
    return path.startsWith(u'/');
}

// The path with every link in it followed: the file's own real path when it
// exists, else its folder's real path and its name.
QString realPath(const QString &path)
{
    const QFileInfo info(path);
    const QString real = info.canonicalFilePath();
    if (!real.isEmpty())
        return real;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath())
                            : QDir(folder).filePath(info.fileName());
}

// Whether both paths name one file that exists on this machine.
bool sameFileHere(const QString &a, const QString &b)
{
    struct stat first {};
    struct stat second {};
    return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool sameFile(const QString &target, const QString &database)
{
    if (database.isEmpty())
        return false;
    if (!isLocalPath(target) || !isLocalPath(database))
        return target == database; // a path of another system, told as it is
    return QDir::cleanPath(target) == QDir::cleanPath(database) ||
           realPath(target) == realPath(database) || sameFileHere(target, database);
}

// Why the copy is not written through the links at `target`.
QString linkRefusalText(const QString &target, const SharedFolder::LinkRefusal &refusal)
{
    const QString link = QDir::cleanPath(refusal.link);
    switch (refusal.reason) {
    case SharedFolder::LinkRefusal::OtherOwner:
        return (refusal.link == target
                    ? u"Файл \"%1\" — символическая ссылка другого пользователя (uid %2)"_s
                          .arg(target)
                          .arg(refusal.owner)
                    : u"Файл \"%1\" ведет через символическую ссылку \"%2\" другого "
                      "пользователя (uid %3)"_s.arg(target, link)
                          .arg(refusal.owner)) +
               u": по чужой ссылке программа не пишет, иначе любой, кто может писать "
               "в эту папку, направил бы запись в любой файл."_s;
    case SharedFolder::LinkRefusal::UndecodableTarget:
        return u"Файл \"%1\" ведет через символическую ссылку \"%2\" к файлу, имя которого не "
               "в кодировке UTF-8."_s.arg(target, link);
    case SharedFolder::LinkRefusal::None:
    case SharedFolder::LinkRefusal::TooLong:
        break;
    }
    return u"Файл \"%1\" — символическая ссылка, которая ведет по кругу."_s.arg(target);
}

} // namespace

TResolved resolve(const QString &target, const QString &databaseFile)
{
    TResolved result;
    result.file = target;
    // Another user's link could lead the copy anywhere this user may write.
    SharedFolder::LinkRefusal refusal;
    if (isLocalPath(target) && !SharedFolder::followTrustedLinks(target, &result.file, &refusal)) {
        result.refusal = linkRefusalText(target, refusal) + u" Копию некуда записать."_s;
        return result;
    }
    if (result.file != target)
        result.file = QDir::cleanPath(result.file);
    if (sameFile(result.file, databaseFile) || sameFile(target, databaseFile))
        result.refusal = u"Файл \"%1\" — это файл самой базы данных (\"%2\"): копия заменила бы "
                         "базу данных. Укажите для резервной копии другой файл."_s
                             .arg(target, databaseFile);
    return result;
}

TResolved check(const TDBInfo &info, const QString &target)
{
    // A target that is no file here is no database either: where this
    // machine sees the target's folder, the database would be seen there
    // too, and where it does not, the server writes the target itself and
    // refuses its own database. Only the path given is compared then, and
    // the server is not asked.
    const QString path = isLocalPath(info.Database) ? info.Database : QString();
    const TResolved local = resolve(target, path);
    if (!local.refusal.isEmpty() || !QFileInfo(local.file).isFile())
        return local;
    QString password;
    try {
        password = info.GetPassword();
    } catch (const std::exception &) {
        // A stored password that does not decode: the backup itself says so.
        return local;
    }
    // The file the server names for the database, through a connection of
    // this check's own, off the interface thread.
    QString named;
    QString unreachable;
    bool shutDown = false;
    RunOffThread([&] {
        TIBDatabase database;
        TIBTransaction transaction;
        transaction.SetDefaultDatabase(&database);
        transaction.SetParams({u"read"_s, u"read_committed"_s, u"rec_version"_s, u"nowait"_s});
        database.SetDatabaseName(info.GetDatabaseName());
        database.SetParams({u"user_name=SYSDBA"_s, u"password="_s + password});
        database.SetConnectTimeout(IBParams::DefaultConnectTimeout);
        try {
            database.Open();
        } catch (const EIBInterBaseError &error) {
            // A server that cannot be reached or refuses the login would
            // only be asked again, and be waited for again, by the backup.
            if (error.isUnreachable() || error.ibErrorCode() == isc_login)
                unreachable = FailureReason(error);
            shutDown = error.hasErrorCode(isc_shutdown);
            return;
        } catch (const std::exception &) {
            return;
        }
        try {
            TIBSQL query;
            query.SetDatabase(&database);
            query.SetTransaction(&transaction);
            query.SetSQL(u"select mon$database_name from mon$database"_s);
            query.ExecQuery();
            if (!query.Eof())
                named = query.Fields(0).AsString().trimmed();
            query.Close();
            transaction.Commit();
        } catch (const std::exception &) {
            // Opened all the same: the path is what is left to compare.
        }
        database.Close();
    });
    if (!unreachable.isEmpty()) {
        TResolved result;
        result.file = target;
        result.refusal = unreachable;
        return result;
    }
    const TStagedRestore server(info.Server, info.Protocol, info.Database, password);
    // Shut down for the administrator too: its header page names the file.
    if (shutDown)
        named = server.look().file;
    return resolve(target, server.realFile(named));
}

QString databaseOnServer(const TDBInfo &info, const QString &target)
{
    QString password;
    try {
        password = info.GetPassword();
    } catch (const std::exception &) {
        // A stored password that does not decode: the backup itself says so.
        return QString();
    }
    TDatabaseLook there;
    TDatabaseLook own;
    RunOffThread([&] {
        const TStagedRestore server(info.Server, info.Protocol, info.Database, password);
        there = server.look(target);
        if (there.kind == TDatabaseLook::Kind::Database)
            own = server.look();
    });
    if (there.kind != TDatabaseLook::Kind::Database)
        return QString();
    // One file by two names is one database to the server: it names the
    // file it opened first, and the header tells the same moment of
    // creation.
    const bool same = own.kind == TDatabaseLook::Kind::Database &&
                      ((!there.file.isEmpty() && there.file == own.file) ||
                       (there.created.isValid() && there.created == own.created));
    if (same)
        return u"Файл \"%1\" на сервере — это файл самой базы данных (\"%2\"): копия заменила бы "
               "базу данных. Укажите для резервной копии другой файл."_s.arg(
                   target, info.GetDatabaseName());
    return u"Файл \"%1\" на сервере — это файл другой базы данных%2: копия заменила бы ее. "
           "Укажите для резервной копии другой файл."_s.arg(
               target, there.file.isEmpty() ? QString() : u" (\"%1\")"_s.arg(there.file));
}

bool missingOnServer(const TDBInfo &info, const QString &path)
{
    QString password;
    try {
        password = info.GetPassword();
    } catch (const std::exception &) {
        return false;
    }
    bool missing = false;
    RunOffThread([&] {
        TIBDatabase database;
        database.SetDatabaseName(TStagedRestore(info.Server, info.Protocol, info.Database, password)
                                     .connectionText(path));
        database.SetParams({u"user_name=SYSDBA"_s, u"password="_s + password});
        database.SetConnectTimeout(IBParams::DefaultConnectTimeout);
        try {
            database.Open();
            database.Close();
        } catch (const EIBInterBaseError &error) {
            missing = error.hasErrorCode(isc_io_error) &&
                      error.message().contains(u"No such file or directory"_s);
        } catch (const std::exception &) {
        }
    });
    return missing;
}

} // namespace BackupTarget
