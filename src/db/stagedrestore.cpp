/*
 * Restores a database into a staged file beside the one it replaces and swaps it in only once the
 * restore is complete. TRestoreOutputCheck reads the restore's output for its closing line and its
 * first damage message. TStagedRestore asks the server about the target, reading the header page
 * when the database is shut down. It finds the real file, names a random staged path beside it and
 * locks that path, claims run locks and clears staged files of dead runs. It then holds the real
 * file with flock and renames the staged file over it, or discards or keeps the staged database;
 * m_done tells the destructor whether a discard is still owed.
 */
#include "stagedrestore.h"

#include "databaseheader.h"
#include "dbthread.h"

#include "dbclient/ibdatabase.h"
#include "dbclient/iberror.h"
#include "dbclient/ibsql.h"
#include "dbclient/ibtransaction.h"
#include "platform/sharedfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/types.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Seconds to wait for a server that does not answer.
constexpr int ConnectTimeout = 10;

// Any single match counts. The phrases are matched in any case, but "ERROR:" only in upper case.
bool tellsOfDamage(const QString &line)
{
    return line.contains(u"do not recognize"_s, Qt::CaseInsensitive) ||
           line.contains(u"invalid decompression length"_s, Qt::CaseInsensitive) ||
           line.contains(u"could not be restored"_s, Qt::CaseInsensitive) ||
           line.contains(u"ERROR:"_s);
}

QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    // Only '/' counts as a separator: "/db/x.fdb" gives "/db", while "/x.fdb" (slash at 0) and
    // "x.fdb" (no slash, -1) both give "/".
    return slash <= 0 ? u"/"_s : path.left(slash);
}

// Whether the server's refusal says that there is no database to keep: no
// file at all, a file shorter than a database's first page, or one that
// holds no database. An error of another kind (the file is in use by
// another engine, no access) says that a database may well be there.
bool tellsOfNoDatabase(const EIBInterBaseError &error)
{
    // A wrong format, a wrong on-disk structure or corruption all mean there is nothing usable to
    // keep.
    if (error.hasErrorCode(isc_bad_db_format) || error.hasErrorCode(isc_wrong_ods) ||
        error.hasErrorCode(isc_db_corrupt))
        return true;
    // Only an input/output error that is not "already opened" can still mean a missing or
    // truncated file; anything else means Refused.
    if (!error.hasErrorCode(isc_io_error) || error.hasErrorCode(isc_already_opened))
        return false;
    // The input/output error alone says little: the system's reason tells.
    return (error.hasErrorCode(isc_io_open_err) &&
            error.message().contains(u"No such file or directory"_s)) ||
           error.message().contains(u"File size is less than expected"_s);
}

bool isAbsolutePath(const QString &path)
{
    // Accepts "/..." paths, "\\\\..." share paths and drive paths such as "C:\..." or "c:/...".
    static const QRegularExpression drive(u"^[A-Za-z]:[\\\\/]"_s);
    return path.startsWith(u'/') || path.startsWith(u"\\\\"_s) || drive.match(path).hasMatch();
}

} // namespace

void TRestoreOutputCheck::take(const QStringList &lines)
{
    for (const QString &line : lines) {
        // The end marker is honoured even after damage was seen. Only the first damage line is
        // kept, because later ones are skipped once m_damage is set.
        if (line.contains(u"adjusting the ONLINE and FORCED WRITES flags"_s))
            m_reachedEnd = true;
        else if (m_damage.isEmpty() && tellsOfDamage(line))
            m_damage = line.trimmed();
    }
}

QString TRestoreOutputCheck::problem() const
{
    // Damage outranks a missing end, so a damaged restore that did finish is still reported as
    // damaged.
    if (!m_damage.isEmpty())
        return u"Резервная копия повреждена: сервер сообщил \"%1\"."_s.arg(m_damage);
    if (!m_reachedEnd)
        return u"Резервная копия обрывается раньше конца: сервер не завершил восстановление."_s;
    return QString();
}


bool TRestoreOutputCheck::tellsOfCreatedDatabase(const QString &line)
{
    return line.contains(u"gbak:created database"_s);
}

TStagedRestore::TStagedRestore(const QString &server, const QString &protocol,
                               const QString &database, const QString &password)
    : m_server(server)
    , m_protocol(protocol)
    , m_target(database)
    , m_password(password)
{
}

TStagedRestore::~TStagedRestore()
{
    // The descriptor is closed even when no discard follows. m_done starts true, so an object that
    // never staged anything discards nothing.
    releaseTarget();
    if (!m_done)
        discard();
}

TDatabaseLook TStagedRestore::look(const QString &path) const
{
    const QString where = path.isEmpty() ? m_target : path;
    TIBDatabase database;
    TIBTransaction transaction;
    transaction.SetDefaultDatabase(&database);
    // A read-only, read-committed, no-wait transaction, so the look never waits on another
    // attachment's locks.
    transaction.SetParams({u"read"_s, u"read_committed"_s, u"rec_version"_s, u"nowait"_s});
    database.SetDatabaseName(connectionText(where));
    database.SetParams({u"user_name=SYSDBA"_s, u"password="_s + m_password});
    database.SetConnectTimeout(ConnectTimeout);
    TDatabaseLook result;
    try {
        database.Open();
    } catch (const EIBInterBaseError &failure) {
        // A shut-down database refuses the attachment, but its header page can still be read.
        if (failure.hasErrorCode(isc_shutdown))
            return lookAtHeader(where, failure.message());
        result.kind = tellsOfNoDatabase(failure) ? TDatabaseLook::Kind::NoDatabase
                                                 : TDatabaseLook::Kind::Refused;
        result.reason = failure.message();
        return result;
    } catch (const std::exception &failure) {
        result.reason = ExceptionText(failure);
        return result;
    }
    try {
        TIBSQL query;
        query.SetDatabase(&database);
        query.SetTransaction(&transaction);
        query.SetSQL(u"select mon$shutdown_mode, mon$database_name, mon$creation_date "
                     "from mon$database"_s);
        query.ExecQuery();
        result.kind = TDatabaseLook::Kind::Database;
        // With no row, mode stays -1, the file name stays empty and created stays invalid.
        if (!query.Eof()) {
            result.mode = query.Fields(0).AsInteger();
            result.file = query.Fields(1).AsString().trimmed();
            result.created = query.Fields(2).AsDateTime();
            result.createdExactly = result.created.isValid();
        }
        query.Close();
        transaction.Commit();
    } catch (const std::exception &failure) {
        // It opened: a database is there, whatever the question met.
        result.kind = TDatabaseLook::Kind::Database;
        result.reason = ExceptionText(failure);
    }
    // Reached on both paths, so the attachment is closed even when the query failed.
    database.Close();
    return result;
}

TDatabaseLook TStagedRestore::lookAtHeader(const QString &path, const QString &reason) const
{
    // Shut down for the administrator too: the header page still tells.
    TDatabaseLook result;
    // Set before the header read, so a failing read still reports a database, with mode -1 and no
    // file.
    result.kind = TDatabaseLook::Kind::Database;
    result.reason = reason;
    TDatabaseHeader header;
    try {
        header = TDatabaseHeader::read(m_server, m_protocol, m_password, path);
    } catch (const std::exception &) {
        return result;
    }
    result.file = header.file;
    result.created = header.created;
    result.mode = header.mode;
    return result;
}

QString TStagedRestore::realFile(const QString &named, QString *why) const
{
    // A non-empty name the server gives that is not an absolute path cannot place the staged file,
    // so the result is empty.
    if (!named.isEmpty() && !isAbsolutePath(named)) {
        // Anywhere but beside the real file the new database would land
        // where the server's process happens to run.
        if (why)
            *why = u"сервер называет базу данных \"%1\" именем \"%2\", а не путём к её файлу "
                   "(так бывает, когда сервер открывает базы данных только по псевдонимам, "
                   "DatabaseAccess = None): новую базу данных рядом с ней построить негде"_s
                       .arg(m_target, named);
        return QString();
    }
    QString file = named;
    // The target is used only when the server named nothing. An alias target with no named file
    // leaves nothing to go on.
    if (file.isEmpty() && isAbsolutePath(m_target))
        file = m_target;
    if (file.isEmpty()) {
        if (why)
            *why = u"сервер не называет файл базы данных \"%1\", поэтому неизвестно, где строить "
                   "новую базу данных"_s.arg(m_target);
        return QString();
    }
    // The server follows a link in a path it is given, not one an alias
    // leads to, nor one to a file that is not there yet. Where this
    // machine sees the link, it names its end.
    QFileInfo info(file);
    // Follows a chain of up to 32 links. For example, "/db/a.fdb" linking to "/mnt/b.fdb", a
    // regular file, yields "/mnt/b.fdb".
    for (int hops = 0; hops < 32 && info.isSymLink(); ++hops)
        info.setFile(info.symLinkTarget());
    // A chain still unresolved after 32 hops, such as a loop, returns the name as given,
    // unresolved.
    return info.isSymLink() ? file : info.absoluteFilePath();
}

void TStagedRestore::stageBeside(const QString &file)
{
    m_file = file;
    // Appended to the whole path, the suffix keeps the file's folder
    // whichever separator the server's system uses.
    m_path = file + u".restore-%1"_s.arg(QRandomGenerator::global()->generate64(), 16, 16,
                                         QLatin1Char('0'));
    // The destructor now discards the staged database unless a rename, discard or keep sets m_done
    // again.
    m_done = false;
    // Owned by this run for as long as it lives, where this machine may
    // write the folder; elsewhere no clean-up of this machine finds it.
    const QFileInfo folder(folderOf(m_path));
    // The lock is taken only when the folder is absolute, is a directory and is writable from this
    // machine.
    if (folder.isAbsolute() && folder.isDir() && folder.isWritable())
        m_lock.acquire(m_path);
}

QStringList TStagedRestore::removeLeftoversOfDeadRuns() const
{
    const QFileInfo file(m_file);
    const QDir folder = file.absoluteDir();
    if (!file.isAbsolute() || !folder.exists())
        return {};
    // The part after the file's own name must be exactly ".restore-" followed by 16 hex digits.
    // Other files that the glob also matches, such as "x.fdb.restore-old", are skipped.
    static const QRegularExpression staged(u"^\\.restore-[0-9a-f]{16}$"_s);
    QStringList removed;
    const QString prefix = file.fileName();
    const QStringList names = folder.entryList({prefix + u".restore-*"_s},
                                               QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        QString stagedName;
        // Only names that TStagedLock::isLockName accepts are considered, and it gives back the
        // staged file's name from the lock's name.
        if (!TStagedLock::isLockName(name, &stagedName) ||
            !staged.match(stagedName.mid(prefix.size())).hasMatch())
            continue;
        const QString path = folder.filePath(stagedName);
        // This run's own staged path is never removed here.
        if (path != m_path && TStagedLock::removeIfAbandoned(path))
            removed.append(path);
    }
    return removed;
}

bool TStagedRestore::claim(TDatabaseRunLock &lock, const QString &file, QString *why) const
{
    // Keys join the lowercased server with the path, so " Host " and "/db/x.fdb" give
    // "host|/db/x.fdb". The real file gets a second key only when it differs from the target.
    const QString server = m_server.trimmed().toLower() + u'|';
    QStringList keys{server + m_target.trimmed()};
    if (!file.isEmpty() && file != m_target.trimmed())
        keys.append(server + file);
    const auto busyText = [this](const QString &what) {
        return u"С базой данных \"%1\" сейчас работает другой запуск программы (%2): пока он "
               "не закончит, ничего не начинается, и база данных не тронута."_s.arg(m_target,
                                                                                    what);
    };
    for (const QString &key : keys) {
        bool busy = false;
        QString error;
        // The first key that cannot be taken ends the claim, with a message that names the marker
        // file for that key.
        if (!lock.acquire(key, &busy, &error)) {
            *why = busyText(u"восстановление, полная чистка, проверка или исправление; его "
                            "отметка — файл \"%1\""_s.arg(TDatabaseRunLock::fileOf(key)));
            return false;
        }
    }
    const QFileInfo real(file);
    // Without an absolute file in an existing folder seen from here, the run locks alone decide.
    if (file.isEmpty() || !real.isAbsolute() || !real.absoluteDir().exists())
        return true;
    static const QRegularExpression staged(u"^\\.restore-[0-9a-f]{16}$"_s);
    const QString prefix = real.fileName();
    const QStringList names = real.absoluteDir().entryList(
        {prefix + u".restore-*"_s}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        QString stagedName;
        if (!TStagedLock::isLockName(name, &stagedName) ||
            !staged.match(stagedName.mid(prefix.size())).hasMatch())
            continue;
        const QString path = real.absoluteDir().filePath(stagedName);
        // A live staged restore beside the same file, even one from another machine, means the
        // database is in use.
        if (path != m_path && TStagedLock::heldByARun(path)) {
            *why = busyText(u"восстановление в промежуточную базу данных \"%1\""_s.arg(path));
            return false;
        }
    }
    return true;
}

bool TStagedRestore::visibleHere() const
{
    // The name is new and random: seeing it here means seeing the server's
    // own folder, not a namesake.
    const QFileInfo staged(m_path);
    // Requires the staged file to exist here and its folder to be writable, since the swap renames
    // within that folder.
    return staged.isAbsolute() && staged.isFile() && QFileInfo(folderOf(m_path)).isWritable();
}

bool TStagedRestore::holdTarget(int boundMs, QString *error)
{
    releaseTarget();
    const QByteArray file = QFile::encodeName(m_file);
    // flock needs only a descriptor, so a write-only open is tried when read access is denied.
    int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fd = ::open(file.constData(), O_WRONLY | O_CLOEXEC);
    // A file this machine cannot open, or one that is not there, is not held, and the method still
    // succeeds.
    if (fd < 0)
        return true;
    QElapsedTimer trying;
    trying.start();
    // A non-blocking exclusive lock, retried every 20 ms until boundMs passes; a bound of 500
    // allows about 25 attempts. An interrupted call retries at once.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int reason = errno;
        if (reason == EINTR)
            continue;
        // Any error other than "would block" fails at once, without waiting for the bound.
        if (reason != EWOULDBLOCK || trying.elapsed() >= boundMs) {
            ::close(fd);
            if (error)
                *error = reason == EWOULDBLOCK
                             ? u"Сервер держит файл \"%1\" открытым: в базе данных кто-то "
                               "работает."_s.arg(m_file)
                             : u"Не могу закрыть серверу доступ к файлу \"%1\": %2"_s.arg(
                                   m_file, QString::fromLocal8Bit(std::strerror(reason)));
            return false;
        }
        ::usleep(20000);
    }
    // The descriptor stays open, because closing it would drop the lock.
    m_held = fd;
    return true;
}

void TStagedRestore::releaseTarget()
{
    if (m_held >= 0)
        ::close(m_held);
    m_held = -1;
}

bool TStagedRestore::renameOverTarget(QString *error)
{
    // The new database takes the old file's owner, group and mode, as a
    // restore over it in place would keep them.
    SharedFolder::copyOwnerAndMode(m_file, m_path);
    const bool renamed = std::rename(QFile::encodeName(m_path).constData(),
                                     QFile::encodeName(m_file).constData()) == 0;
    // errno is saved before releaseTarget, whose close may overwrite it.
    const int reason = errno;
    // The old file, unlinked now, goes with its descriptor.
    releaseTarget();
    if (renamed) {
        m_done = true;
        // The lock is released only after a successful rename. On failure m_done stays false, so
        // the destructor still discards the staged file.
        m_lock.release();
        return true;
    }
    if (error)
        *error = u"Не могу переименовать \"%1\" в \"%2\": %3"_s.arg(
            m_path, m_file, QString::fromLocal8Bit(std::strerror(reason)));
    return false;
}

bool TStagedRestore::discard(QString *error)
{
    releaseTarget();
    // Set first, so that the destructor does not discard a second time.
    m_done = true;
    if (m_path.isEmpty())
        return true;
    QString reason;
    const bool gone = dropStaged(&reason);
    if (gone) {
        m_lock.release();
    } else {
        // Left behind with its lock file: the next run's clean-up takes it.
        m_lock.abandon();
        if (error)
            *error = reason;
    }
    return gone;
}

bool TStagedRestore::dropStaged(QString *error)
{
    // Tries removing the file directly from this machine first, and falls back to a drop through
    // the server when the file is not visible or cannot be removed.
    if (QFileInfo(m_path).isAbsolute() && QFileInfo::exists(m_path)) {
        if (QFile::remove(m_path))
            return true;
    }
    QString reason;
    if (dropDatabase(m_path, &reason))
        return true;
    if (error)
        *error = u"Не могу удалить промежуточную базу данных \"%1\": %2"_s.arg(m_path, reason);
    return false;
}

QString TStagedRestore::keep()
{
    m_done = true;
    m_lock.release();
    // When the file is not seen here, it keeps its staged name on the server.
    if (!visibleHere())
        return m_path;
    const QString kept =
        m_file + u".kept-%1-%2"_s
                     .arg(QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss"_s))
                     .arg(QRandomGenerator::global()->bounded(0x10000), 4, 16, QLatin1Char('0'));
    // If the rename fails, the staged name is returned, and m_path is left unchanged.
    if (std::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(kept).constData()) !=
        0)
        return m_path;
    m_path = kept;
    return kept;
}

bool TStagedRestore::dropDatabase(const QString &path, QString *error) const
{
    TIBDatabase database;
    database.SetDatabaseName(connectionText(path));
    database.SetParams({u"user_name=SYSDBA"_s, u"password="_s + m_password});
    database.SetConnectTimeout(ConnectTimeout);
    try {
        database.Open();
    } catch (const EIBInterBaseError &failure) {
        // Nothing the server would open under that name: none was made, or
        // the server has removed it.
        if (tellsOfNoDatabase(failure))
            return true;
        if (error)
            *error = failure.message();
        return false;
    } catch (const std::exception &failure) {
        if (error)
            *error = ExceptionText(failure);
        return false;
    }
    try {
        database.DropDatabase();
    } catch (const std::exception &failure) {
        // On a failed drop the attachment is closed before the reason is reported.
        database.Close();
        if (error)
            *error = ExceptionText(failure);
        return false;
    }
    return true;
}

QString TStagedRestore::connectionText(const QString &path) const
{
    // With no server the path is used bare; otherwise "host" and "/db/x.fdb" give
    // "host:/db/x.fdb".
    return m_server.isEmpty() ? path : m_server + u':' + path;
}
