#pragma once

#include <QString>

struct TDBInfo;

// Where a backup into a chosen file really writes, settled before anything
// is touched: a target that is a symbolic link of this user or root stands
// for the file it leads to (the new copy replaces that file, and the link
// stays a link), another user's link is refused, and a target that is the
// database itself, by whatever name, is refused.
namespace BackupTarget {

struct TResolved
{
    // The file the copy is written to: `target` with the links of its own
    // name followed to their end (where this machine sees them).
    QString file;
    // Why nothing may be written there, or why the backup cannot go on (the
    // server cannot be reached, or refuses the login); empty when it may.
    QString refusal;
};

// `target` (absolute) against the database's file `databaseFile` as far as
// it is known here (empty when not). The two are the same file when their
// real paths, with every link of the path followed, are equal, or when both
// name one file on this machine (device and inode).
TResolved resolve(const QString &target, const QString &databaseFile);

// The same for the database of `info`: its file is the one the server names
// for it (aliases and the server's links resolved), else its path when that
// is a path. The server is asked only for a target that exists here as a
// file (one that does not cannot be the database), as SYSDBA with a
// connection of its own, off the interface thread. A server that does not
// answer, or refuses the login, then refuses the backup with the reason,
// since the backup would only wait for it once more; on any other answer
// the path is what is left to compare, and the backup reports what it
// meets.
TResolved check(const TDBInfo &info, const QString &target);

// Before the server writes `target` in place, where this machine cannot
// look: whether the server opens a database there (the database of `info`
// by another name, a hard link of its file, or another database), which the
// copy would destroy. The reason to refuse the target, empty when the server
// opens no database there or cannot be asked. The server's work runs off
// the interface thread.
QString databaseOnServer(const TDBInfo &info, const QString &target);

// Whether the server has no file at `path` (asked as an attachment, which
// the server then refuses with the system's "No such file or directory"):
// a copy written there replaces nothing. False when anything is there or
// the server cannot tell.
bool missingOnServer(const TDBInfo &info, const QString &path);

} // namespace BackupTarget
