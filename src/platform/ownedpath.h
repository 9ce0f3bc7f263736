#pragma once

#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

// Writing files in folders that other local users may write too (a backup
// folder shared by a team, the folder of the log): the kernel's rule for
// sticky folders, applied everywhere. A symbolic link is followed only when
// the running user or root owns it; a file that is to be renamed over
// another is made by this program, exclusively and without following a
// link, and is proved to be the same file just before the rename; a file
// that replaces another takes its owner, group and mode.
namespace OwnedPath {

// Whether a link or file owned by `uid` may be trusted by this process: its
// own, or root's.
bool trustedOwner(uid_t uid);

// `path` with the links of its last name followed to their end, as long as
// each of them is trusted. False with the reason when a link belongs to
// another user, or the links go round in a circle. A path that is no link
// is its own end.
bool followTrustedLinks(const QString &path, QString *end, QString *error = nullptr);

// Which file a name stood for: device and inode.
struct TFileId
{
    dev_t device = 0;
    ino_t inode = 0;
    bool valid = false;
};

TFileId idOf(const struct stat &info);
// The file that the open descriptor `fd` is; invalid when it cannot tell.
TFileId idOfOpen(int fd);

// Whether `path` names, without following a link, the regular file `id`.
bool stillTheFile(const QString &path, const TFileId &id);

// Makes `path` as a new file of this process (O_CREAT | O_EXCL |
// O_NOFOLLOW), with `mode` whatever the process's mask. Returns the open
// descriptor, or -1 with the reason.
int createExclusive(const QString &path, mode_t mode, QString *error = nullptr);

// Gives the open file `fd` the owner, group and mode of `model`, as far as
// this process may: an owner it may not give is left, and the mode is
// then given without the set-id bits. False when nothing could be given.
bool takeOwnership(int fd, const struct stat &model);

// The same for the file `to`, after the file `from` (neither followed when
// it is a link). False when `from` is no regular file or `to` cannot be
// opened.
bool copyOwnership(const QString &from, const QString &to);

// Opens `path` to append to it: a trusted link is followed, another user's
// link refused, and a new file is made with `newMode` (e.g. 0600). Returns
// the descriptor, or -1 with the reason.
int openForAppend(const QString &path, mode_t newMode, QString *error = nullptr);

} // namespace OwnedPath
