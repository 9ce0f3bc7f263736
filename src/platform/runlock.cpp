#include "runlock.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Every user's runs must meet in one folder: the per-user temporary folder
// (TMPDIR) would keep a cron job of root's apart from a user's window.
const QString LockFolder = u"/tmp"_s;

struct THeld
{
    int fd = -1;
    int count = 0;
};

// The locks this process holds, by file: a second open of the same file
// would not share the first one's lock.
QHash<QString, THeld> &held()
{
    static QHash<QString, THeld> locks;
    return locks;
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Opens the lock file for locking only; -1 with errno otherwise. A new file
// is this user's and readable by all, so that any user's run can lock it;
// an existing one is opened for reading, whoever owns it, never through a
// link, and only when it is a plain file (a planted pipe would block).
int openLockFile(const QByteArray &path)
{
    constexpr int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int fd = ::open(path.constData(), flags | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
        ::fchmod(fd, 0644);
        return fd;
    }
    if (errno != EEXIST)
        return -1;
    fd = ::open(path.constData(), flags);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

} // namespace

TDatabaseRunLock::~TDatabaseRunLock()
{
    release();
}

QString TDatabaseRunLock::fileOf(const QString &key)
{
    const QByteArray hash =
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return LockFolder + u"/velmo-run-"_s + QString::fromLatin1(hash) + u".lock"_s;
}

bool TDatabaseRunLock::acquire(const QString &key, bool *busy, QString *error)
{
    *busy = false;
    const QString file = fileOf(key);
    if (m_files.contains(file))
        return true;
    auto &locks = held();
    if (const auto it = locks.find(file); it != locks.end()) {
        ++it->count;
        m_files.append(file);
        return true;
    }
    const QByteArray path = QFile::encodeName(file);
    const int fd = openLockFile(path);
    if (fd < 0) {
        if (error)
            *error = u"Не могу открыть файл \"%1\": %2"_s.arg(file, errorText(errno));
        return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int reason = errno;
        ::close(fd);
        if (reason == EWOULDBLOCK) {
            *busy = true;
            return false;
        }
        if (error)
            *error = u"Не могу заблокировать файл \"%1\": %2"_s.arg(file, errorText(reason));
        return true;
    }
    locks.insert(file, {fd, 1});
    m_files.append(file);
    return true;
}

void TDatabaseRunLock::release()
{
    auto &locks = held();
    for (const QString &file : std::as_const(m_files)) {
        const auto it = locks.find(file);
        if (it == locks.end())
            continue;
        if (--it->count == 0) {
            ::close(it->fd);
            locks.erase(it);
        }
    }
    m_files.clear();
}
