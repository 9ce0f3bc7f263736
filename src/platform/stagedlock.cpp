#include "stagedlock.h"

#include "sharedfolder.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString LockSuffix = u".lock"_s;

// How often a lock file that a clean-up holds for a moment is waited for.
constexpr int Attempts = 50;
constexpr useconds_t AttemptPauseUs = 5000;

// Whether the open file is the regular file the path names now: a clean-up
// may have removed the path between the open and the lock.
bool stillNamed(int fd, const QString &path)
{
    const SharedFolder::FileIdentity opened = SharedFolder::identityOfOpen(fd);
    return opened.exists && SharedFolder::stillStandsFor(path, opened);
}

} // namespace

TStagedLock::~TStagedLock()
{
    release();
}

QString TStagedLock::lockName(const QString &staged)
{
    return staged + LockSuffix;
}

bool TStagedLock::isLockName(const QString &fileName, QString *staged)
{
    if (fileName.size() <= LockSuffix.size() || !fileName.endsWith(LockSuffix))
        return false;
    if (staged)
        *staged = fileName.chopped(LockSuffix.size());
    return true;
}

bool TStagedLock::acquire(const QString &staged, QString *error)
{
    release();
    const QString lockFile = lockName(staged);
    const QByteArray path = QFile::encodeName(lockFile);
    int reason = 0;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            reason = errno;
            // A clean-up that holds a lock file it is removing lets it go at
            // once; any other reason stays.
            if (reason != EEXIST)
                break;
            ::usleep(AttemptPauseUs);
            continue;
        }
        // Between the creation and the lock a clean-up may have taken the
        // new file for an abandoned one: then it is no longer ours.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(fd, lockFile)) {
            m_fd = fd;
            m_lockFile = lockFile;
            return true;
        }
        reason = errno ? errno : EEXIST;
        ::close(fd);
        ::usleep(AttemptPauseUs);
    }
    if (error)
        *error = u"Не могу создать файл \"%1\": %2"_s.arg(
            lockFile, QString::fromLocal8Bit(std::strerror(reason)));
    return false;
}

void TStagedLock::release()
{
    if (m_fd < 0)
        return;
    // Removed while still held: no clean-up can take it for abandoned in
    // between.
    ::unlink(QFile::encodeName(m_lockFile).constData());
    ::close(m_fd);
    m_fd = -1;
    m_lockFile.clear();
}

void TStagedLock::abandon()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
    m_lockFile.clear();
}

bool TStagedLock::removeIfAbandoned(const QString &staged)
{
    const QString lockFile = lockName(staged);
    const QByteArray lockPath = QFile::encodeName(lockFile);
    // Without waiting: anyone who may write the folder may have put a named
    // pipe at that name, whose open would wait for a writer.
    const int fd = ::open(lockPath.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    // A shared lock is enough to know that no run holds its exclusive one,
    // and a read is all another user's lock file allows.
    bool removed = false;
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0 && stillNamed(fd, lockFile)) {
        const QByteArray stagedPath = QFile::encodeName(staged);
        // The staged file first: were this interrupted, the lock file left
        // alone would still be taken for abandoned.
        const bool gone = ::unlink(stagedPath.constData()) == 0;
        if (gone || errno == ENOENT) {
            ::unlink(lockPath.constData());
            removed = gone;
        }
    }
    ::close(fd);
    return removed;
}

bool TStagedLock::heldByARun(const QString &staged)
{
    const QByteArray lockPath = QFile::encodeName(lockName(staged));
    const int fd = ::open(lockPath.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool busy = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return busy;
}
