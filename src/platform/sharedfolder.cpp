#include "sharedfolder.h"

#include "common/systemerror.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace SharedFolder {

namespace {

QString octal(mode_t mode)
{
    return u"0"_s + QString::number(mode & 0777, 8).rightJustified(3, u'0');
}

QString folderOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

class Descriptor
{
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, std::size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

// A settings file or its copy is data: whatever set-id bits the file it
// stands in for carries are not passed on.
FileIdentity withoutSetIdBits(FileIdentity like)
{
    like.mode &= 0777;
    return like;
}

} // namespace

FileIdentity identityOf(const struct stat &st)
{
    FileIdentity id;
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.owner = st.st_uid;
    id.group = st.st_gid;
    id.mode = st.st_mode & 07777;
    return id;
}

FileIdentity identityOfOpen(int fd)
{
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return {};
    return identityOf(st);
}

FileIdentity identityAt(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode))
        return identityOf(st);
    return {};
}

bool stillStandsFor(const QString &path, const FileIdentity &expected)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return !expected.exists && errno == ENOENT;
    return expected.exists && S_ISREG(st.st_mode) && st.st_dev == expected.device &&
           st.st_ino == expected.inode;
}

bool trustedOwner(uid_t owner)
{
    return owner == ::geteuid() || owner == 0;
}

QString userName(uid_t uid)
{
    if (const struct passwd *pw = ::getpwuid(uid))
        return u"%1 (uid %2)"_s.arg(QString::fromLocal8Bit(pw->pw_name)).arg(uid);
    return u"uid %1"_s.arg(uid);
}

bool followTrustedLinks(const QString &path, QString *end, LinkRefusal *refusal)
{
    const auto refuse = [refusal](LinkRefusal::Reason reason, const QString &link, uid_t owner) {
        if (refusal)
            *refusal = {reason, link, owner};
        return false;
    };
    // As many links as the system itself follows in one path.
    constexpr int maxLinks = 40;
    QString current = path;
    for (int hop = 0; hop <= maxLinks; ++hop) {
        const QByteArray name = QFile::encodeName(current);
        struct stat st {};
        if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *end = current;
            return true;
        }
        if (!trustedOwner(st.st_uid))
            return refuse(LinkRefusal::OtherOwner, current, st.st_uid);
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t size =
            ::readlink(name.constData(), target.data(), std::size_t(target.size()));
        if (size <= 0 || size >= target.size()) {
            *end = current;
            return true;
        }
        target.truncate(qsizetype(size));
        // A name that does not decode would lead to another file than the
        // link's.
        const QString text = QFile::decodeName(target);
        if (QFile::encodeName(text) != target)
            return refuse(LinkRefusal::UndecodableTarget, current, st.st_uid);
        // A relative target is relative to the link's folder.
        current = QDir::isAbsolutePath(text) ? text : QFileInfo(current).path() + u'/' + text;
    }
    return refuse(LinkRefusal::TooLong, path, 0);
}

int createExclusive(const QString &path, mode_t mode, QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        const int reason = errno;
        if (error)
            *error = u"Не могу создать файл \"%1\": %2"_s.arg(path, SystemErrorText(reason));
        errno = reason;
        return -1;
    }
    // Whatever the process's mask took away.
    ::fchmod(fd, mode);
    return fd;
}

bool giveOwnerAndMode(int fd, const FileIdentity &like)
{
    if (!like.exists)
        return ::fchmod(fd, 0600) == 0;
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return false;
    // Another owner can be given only by root; where the system refuses, the
    // file stays the running user's, which loses nobody access to their own.
    bool owned = true;
    if (now.st_uid != like.owner || now.st_gid != like.group) {
        if (::fchown(fd, like.owner, like.group) != 0) {
            owned = false;
            if (now.st_gid != like.group)
                (void)::fchown(fd, uid_t(-1), like.group);
        }
    }
    // After the owner: a change of owner clears the set-id bits.
    mode_t mode = like.mode & 07777;
    if (!owned)
        mode &= ~mode_t(S_ISUID | S_ISGID);
    return ::fchmod(fd, mode) == 0;
}

bool copyOwnerAndMode(const QString &from, const QString &to)
{
    struct stat model {};
    if (::lstat(QFile::encodeName(from).constData(), &model) != 0 || !S_ISREG(model.st_mode))
        return false;
    const Descriptor fd(
        ::open(QFile::encodeName(to).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    return fd.get() >= 0 && giveOwnerAndMode(fd.get(), identityOf(model));
}

int openForAppend(const QString &path, mode_t newMode)
{
    QString end;
    if (!followTrustedLinks(path, &end))
        return -1;
    // Not followed now: a link put there since the look is refused.
    return ::open(QFile::encodeName(end).constData(),
                  O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, newMode);
}

QString distrust(const QString &path, const FileIdentity &id)
{
    if (!id.exists)
        return QString();
    if (id.mode & S_IWOTH)
        return u"файл \"%1\" может изменить любой пользователь (права %2); уберите право "
               "записи для остальных: chmod o-w"_s.arg(path, octal(id.mode));
    if (trustedOwner(id.owner))
        return QString();
    // A user's file in that user's own folder: they could put any file
    // there anyway, so the name is theirs to fill, and they fill it.
    struct stat folder {};
    if (::stat(QFile::encodeName(folderOf(path)).constData(), &folder) == 0 &&
        folder.st_uid == id.owner)
        return QString();
    return u"файл \"%1\" принадлежит другому пользователю, %2, а папку, в которой он лежит, "
           "могут изменять и другие; программа доверяет в такой папке только своим файлам (%3) "
           "и файлам root"_s.arg(path, userName(id.owner), userName(::geteuid()));
}

bool readFile(const QString &path, QByteArray *bytes, FileIdentity *id, QString *error)
{
    *id = FileIdentity();
    bytes->clear();
    const Descriptor fd(::open(QFile::encodeName(path).constData(),
                               O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        const int reason = errno;
        if (reason == ENOENT)
            return true;
        if (reason == ELOOP)
            *error = u"на месте файла \"%1\" теперь ссылка"_s.arg(path);
        else
            *error = u"\"%1\": %2"_s.arg(path, SystemErrorText(reason));
        return false;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        *error = u"\"%1\": %2"_s.arg(path, SystemErrorText(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = u"\"%1\" - не обычный файл"_s.arg(path);
        return false;
    }
    *id = identityOf(st);
    bytes->reserve(qsizetype(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            *error = u"\"%1\": %2"_s.arg(path, SystemErrorText(errno));
            return false;
        }
        if (got == 0)
            break;
        bytes->append(buffer, got);
    }
    return true;
}

bool writeNewFile(const QString &path, const QByteArray &bytes, const FileIdentity &like,
                  QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    const Descriptor fd(createExclusive(path, 0600));
    if (fd.get() < 0) {
        *error = u"\"%1\": %2"_s.arg(path, SystemErrorText(errno));
        return false;
    }
    giveOwnerAndMode(fd.get(), withoutSetIdBits(like));
    if (!writeAll(fd.get(), bytes) || ::fsync(fd.get()) != 0) {
        *error = u"\"%1\": %2"_s.arg(path, SystemErrorText(errno));
        ::unlink(name.constData());
        return false;
    }
    return true;
}

bool replaceFile(const QString &path, const QByteArray &bytes, const FileIdentity &expected,
                 const QString &tempTemplate, QString *error)
{
    QByteArray temp = QFile::encodeName(tempTemplate);
    // mkostemp makes the file with O_CREAT | O_EXCL: never an existing name,
    // never through a link, readable by nobody else yet.
    const Descriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        *error = SystemErrorText(errno);
        return false;
    }
    const auto fail = [&](const QString &why) {
        ::unlink(temp.constData());
        *error = why;
        return false;
    };
    struct stat made {};
    if (::fstat(fd.get(), &made) != 0)
        return fail(SystemErrorText(errno));
    giveOwnerAndMode(fd.get(), withoutSetIdBits(expected));
    if (!writeAll(fd.get(), bytes) || ::fsync(fd.get()) != 0)
        return fail(SystemErrorText(errno));

    const FileIdentity ours = identityOf(made);
    const QByteArray target = QFile::encodeName(path);
    if (!stillStandsFor(QFile::decodeName(temp), ours))
        return fail(
            u"новый файл \"%1\" подменил другой пользователь"_s.arg(QFile::decodeName(temp)));
    if (!stillStandsFor(path, expected))
        return fail(expected.exists
                        ? u"файл \"%1\" заменен другим файлом или ссылкой, пока программа "
                          "работала с ним"_s.arg(path)
                        : u"на месте \"%1\" появился файл или ссылка, пока программа "
                          "работала"_s.arg(path));
    if (::rename(temp.constData(), target.constData()) != 0)
        return fail(SystemErrorText(errno));
    // The rename itself lasts only once the folder is on the disk.
    const Descriptor folder(
        ::open(QFile::encodeName(folderOf(path)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0)
        ::fsync(folder.get());
    return true;
}

FileLock::~FileLock()
{
    release();
}

void FileLock::release()
{
    if (m_fd >= 0) {
        ::close(m_fd); // lets the lock go
        m_fd = -1;
    }
}

bool FileLock::acquire(const QString &lockFile, int timeoutMs, const FileIdentity &guarded,
                       QString *error, bool *busy)
{
    release();
    if (busy)
        *busy = false;
    const QByteArray name = QFile::encodeName(lockFile);
    const mode_t mode = guarded.exists ? (guarded.mode & 0666) | 0600 : 0600;
    // Never blocks in an open: another user may have put a named pipe at
    // the name, whose open would wait for a writer for ever.
    constexpr int flags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int fd = createExclusive(lockFile, mode);
    if (fd >= 0) {
        FileIdentity like = guarded;
        like.mode = mode;
        giveOwnerAndMode(fd, like);
    } else if (errno == EEXIST) {
        fd = ::open(name.constData(), O_RDWR | flags);
        // Taking the lock needs no right to write: a lock file of another
        // user of the same settings file may be one this user only reads.
        if (fd < 0 && errno == EACCES)
            fd = ::open(name.constData(), O_RDONLY | flags);
    }
    if (fd < 0) {
        const int reason = errno;
        if (reason == ELOOP)
            *error = u"на месте файла блокировки \"%1\" стоит ссылка"_s.arg(lockFile);
        else if (reason == ENOENT || reason == ENOTDIR)
            *error = SystemErrorText(reason); // the folder itself is missing
        else
            *error = u"файл блокировки \"%1\": %2"_s.arg(lockFile, SystemErrorText(reason));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = u"файл блокировки \"%1\" - не обычный файл"_s.arg(lockFile);
        return false;
    }
    // Another program's save lasts from a moment to a few seconds for a
    // file of megabytes; the wait grows from 5 to 100 ms between attempts,
    // and the thread sleeps meanwhile.
    QDeadlineTimer deadline(timeoutMs);
    int pauseMs = 5;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fd = fd;
            return true;
        }
        const int reason = errno;
        if (reason != EWOULDBLOCK && reason != EINTR) {
            ::close(fd);
            *error = u"файл блокировки \"%1\": %2"_s.arg(lockFile, SystemErrorText(reason));
            return false;
        }
        if (deadline.hasExpired())
            break;
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::min<qint64>(pauseMs, deadline.remainingTime() + 1)));
        pauseMs = std::min(pauseMs * 2, 100);
    }
    ::close(fd);
    if (busy)
        *busy = true;
    *error = u"файл занят другой программой дольше %1 с (ее блокировка \"%2\" не снята)"_s
                 .arg((timeoutMs + 999) / 1000)
                 .arg(lockFile);
    return false;
}

} // namespace SharedFolder
