#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

// Files in folders that other local users may write (a team's settings or
// backup folder, the log's folder, a sticky world-writable one). Another
// user may plant a link or a file of their own at any name there, at any
// moment, so:
// - a link is followed only when the running user or root owns it (the
//   kernel's own rule for sticky folders, applied everywhere);
// - a file is trusted only when it is the running user's, root's or its
//   folder owner's, and users outside its group may not write it;
// - every file that will be renamed is made here, exclusively and without
//   following links, and the name it replaces is proven (lstat: same device
//   and inode) to be still the file that was read just before the rename;
// - a replacing file gets the owner, group and mode of the file it replaces.
// Every failure comes back with its reason in Russian.
namespace SharedFolder {

// Which file a name stood for when it was looked at.
struct FileIdentity
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0; // permission bits only

    bool sameFile(const FileIdentity &other) const
    {
        return exists == other.exists &&
               (!exists || (device == other.device && inode == other.inode));
    }
};

FileIdentity identityOf(const struct stat &st);
// The file that the open descriptor `fd` is; exists false when it cannot tell.
FileIdentity identityOfOpen(int fd);
// The regular file at `path`, a link there not followed; exists false for
// anything else.
FileIdentity identityAt(const QString &path);

// Whether `path` names, without following a link, the regular file
// `expected`, or, where `expected` does not exist, nothing at all.
bool stillStandsFor(const QString &path, const FileIdentity &expected);

// Whether a link or file that `owner` owns may be trusted by this process:
// its own, or root's.
bool trustedOwner(uid_t owner);

// A user as messages name them: the account's name and its number.
QString userName(uid_t uid);

// Why a chain of links was not followed to its end.
struct LinkRefusal
{
    enum Reason { None, OtherOwner, TooLong, UndecodableTarget };
    Reason reason = None;
    QString link; // the link refused: the path itself or one it leads through
    uid_t owner = 0;
};

// The end of the chain of links at `path` (itself when it is no link; the
// end need not exist). False with `refusal` where a link belongs to another
// user, the chain goes round in a circle or is too long, or a target's name
// is not in the file-name encoding. A relative target is read beside its
// link, as the system reads it.
bool followTrustedLinks(const QString &path, QString *end, LinkRefusal *refusal = nullptr);

// Makes `path` as a new file of this process (O_CREAT | O_EXCL |
// O_NOFOLLOW), open to read and write, with `mode` whatever the process's
// mask. Returns the open descriptor, or -1 with the reason (errno is kept
// for the caller).
int createExclusive(const QString &path, mode_t mode, QString *error = nullptr);

// Gives the open file `fd` the owner, group and mode of `like`, as far as
// this process may: an owner it may not give is left (the group alone is
// given where it may be), and the mode is then given without the set-id
// bits. A `like` that does not exist gives 0600. False when no mode could
// be given.
bool giveOwnerAndMode(int fd, const FileIdentity &like);

// The same for the file `to`, after the file `from` (neither followed when
// it is a link). False when `from` is no regular file or `to` cannot be
// opened.
bool copyOwnerAndMode(const QString &from, const QString &to);

// Why the file `path` (whose identity is `id`) may not be trusted with what
// the program reads from it and writes into it; empty when it may.
QString distrust(const QString &path, const FileIdentity &id);

// Reads the file at `path`, never through a link at that name; `id` tells
// which file was read (exists false, and true returned, for none). False
// with `error` for a link, something that is no regular file, or a failed
// read.
bool readFile(const QString &path, QByteArray *bytes, FileIdentity *id, QString *error);

// Writes `bytes` into a new file `path` made here exclusively (never an
// existing file or a link), with the owner, group and permission bits of
// `like` when that exists, else 0600.
bool writeNewFile(const QString &path, const QByteArray &bytes, const FileIdentity &like,
                  QString *error);

// Puts `bytes` in place of `path`: a new file made exclusively beside it as
// `tempTemplate` (ending in "XXXXXX"), given `expected`'s owner, group and
// permission bits (0600 when `expected` does not exist), synced, and renamed
// over `path` only when both names still stand for what they did: the new
// file for itself, `path` for `expected`. The new file is removed on every
// failure.
bool replaceFile(const QString &path, const QByteArray &bytes, const FileIdentity &expected,
                 const QString &tempTemplate, QString *error);

// Opens `path` to append to it: a trusted link is followed, another user's
// link refused, and a new file is made with `newMode` (e.g. 0600). Returns
// the descriptor, or -1.
int openForAppend(const QString &path, mode_t newMode);

// An exclusive lock (flock) of a small lock file beside the file it guards,
// held while it lives. The lock file is made without following a link, with
// the owner, group and read/write bits of the guarded file, so that every
// user who may use that file may take the lock; it stays when the lock goes.
class FileLock
{
public:
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Waits up to `timeoutMs` for the lock of `lockFile`. False with `error`
    // when it cannot be made or another program holds it that long (then
    // `busy` is set).
    bool acquire(const QString &lockFile, int timeoutMs, const FileIdentity &guarded,
                 QString *error, bool *busy = nullptr);
    void release();
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace SharedFolder
