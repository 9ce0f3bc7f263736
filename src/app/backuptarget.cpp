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
#include "platform/ownedpath.h"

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

} // namespace

TResolved resolve(const QString &target, const QString &databaseFile)
{
    TResolved result;
    result.file = target;
    // Another user's link could lead the copy anywhere this user may write.
    QString why;
    if (isLocalPath(target) && !OwnedPath::followTrustedLinks(target, &result.file, &why)) {
        result.refusal = why + u" Копию некуда записать."_s;
        return result;
    }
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
