/*
 * Helpers for writing to paths where symbolic links or other users' files may stand, built on
 * POSIX calls with encoded file names. followTrustedLinks walks a chain of links by hand with
 * lstat and readlink. It refuses a link whose owner trustedOwner rejects and a chain longer than
 * MaxHops. openForAppend then opens the end it found with O_NOFOLLOW. TFileId, from idOf or
 * idOfOpen, records device and inode so that stillTheFile can check later that a path still names
 * the same regular file. createExclusive makes a file that must not exist yet, and copyOwnership
 * and takeOwnership give it another file's owner, group and mode.
 */
#include "ownedpath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace OwnedPath {

namespace {

// More links in a row than any real chain has: they go round in a circle.
constexpr int MaxHops = 40;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString ownerName(uid_t uid)
{
    return u"uid %1"_s.arg(uid);
}

} // namespace

bool trustedOwner(uid_t uid)
{
    // Accepts only root and the effective user of this process.
    return uid == 0 || uid == ::geteuid();
}

bool followTrustedLinks(const QString &path, QString *end, QString *error)
{
    QString current = path;
    for (int hops = 0;; ++hops) {
        struct stat info {};
        // A missing path or a non-link ends the walk; at hop zero the path is returned exactly as
        // given, without cleaning.
        if (::lstat(QFile::encodeName(current).constData(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            *end = hops == 0 ? path : QDir::cleanPath(current);
            return true;
        }
        // The hop limit is checked after the link test, so a chain of exactly MaxHops links still
        // resolves and only the next link fails.
        if (hops >= MaxHops) {
            if (error)
                *error = u"Файл \"%1\" — символическая ссылка, которая ведет по кругу."_s.arg(path);
            return false;
        }
        if (!trustedOwner(info.st_uid)) {
            if (error)
                *error =
                    (hops == 0
                         ? u"Файл \"%1\" — символическая ссылка другого пользователя (%2)"_s.arg(
                               path, ownerName(info.st_uid))
                         : u"Файл \"%1\" ведет через символическую ссылку \"%2\" другого "
                           "пользователя (%3)"_s.arg(path, current, ownerName(info.st_uid))) +
                    u": по чужой ссылке программа не пишет, иначе любой, кто может писать "
                    "в эту папку, направил бы запись в любой файл."_s;
            return false;
        }
        const QByteArray encoded = QFile::encodeName(current);
        char buffer[PATH_MAX];
        const ssize_t size = ::readlink(encoded.constData(), buffer, sizeof buffer);
        // A link that cannot be read, or whose target fills the whole buffer and may be cut, ends
        // the walk at the link itself.
        if (size <= 0 || size >= ssize_t(sizeof buffer)) {
            *end = QDir::cleanPath(current);
            return true;
        }
        QString next = QFile::decodeName(QByteArray(buffer, size));
        if (!next.startsWith(u'/'))
            next = QFileInfo(current).absolutePath() + u'/' + next;
        current = QDir::cleanPath(next);
    }
}

TFileId idOf(const struct stat &info)
{
    return {info.st_dev, info.st_ino, true};
}

TFileId idOfOpen(int fd)
{
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0)
        return {};
    return idOf(info);
}

bool stillTheFile(const QString &path, const TFileId &id)
{
    struct stat info {};
    // lstat is used so that a link now standing at the path does not match, even if it points to
    // the same file.
    return id.valid && ::lstat(QFile::encodeName(path).constData(), &info) == 0 &&
           S_ISREG(info.st_mode) && info.st_dev == id.device && info.st_ino == id.inode;
}

int createExclusive(const QString &path, mode_t mode, QString *error)
{
    // O_EXCL together with O_NOFOLLOW fails if anything, a link included, already exists at the
    // path.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        if (error)
            *error = u"Не могу создать файл \"%1\": %2"_s.arg(path, systemError(errno));
        return -1;
    }
    // Whatever the process's mask took away.
    ::fchmod(fd, mode);
    return fd;
}

bool takeOwnership(int fd, const struct stat &model)
{
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return false;
    bool owned = true;
    // fchown is called only when the owner or the group differs from the model.
    if (now.st_uid != model.st_uid || now.st_gid != model.st_gid) {
        if (::fchown(fd, model.st_uid, model.st_gid) != 0) {
            // The group alone, when this user may give it.
            owned = false;
            if (now.st_gid != model.st_gid)
                ::fchown(fd, uid_t(-1), model.st_gid);
        }
    }
    // If the owner could not be given, the set-user and set-group bits are dropped so the file
    // does not carry them for the wrong owner.
    mode_t mode = model.st_mode & 07777;
    if (!owned)
        mode &= ~mode_t(S_ISUID | S_ISGID);
    return ::fchmod(fd, mode) == 0;
}

bool copyOwnership(const QString &from, const QString &to)
{
    struct stat model {};
    if (::lstat(QFile::encodeName(from).constData(), &model) != 0 || !S_ISREG(model.st_mode))
        return false;
    // Read-only is enough here, since fchown and fchmod work on the descriptor itself.
    const int fd = ::open(QFile::encodeName(to).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool given = takeOwnership(fd, model);
    ::close(fd);
    return given;
}

int openForAppend(const QString &path, mode_t newMode, QString *error)
{
    QString end;
    if (!followTrustedLinks(path, &end, error))
        return -1;
    // Not followed now: a link put there since the look is refused.
    const int fd = ::open(QFile::encodeName(end).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, newMode);
    if (fd < 0 && error)
        *error = u"Не могу открыть файл \"%1\": %2"_s.arg(end, systemError(errno));
    return fd;
}

} // namespace OwnedPath
