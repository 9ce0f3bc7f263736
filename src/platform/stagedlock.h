#pragma once

#include <QString>

// Which run a staged file belongs to. A staged file is written under a name
// of its own beside the file it is to replace (a backup copy, a restored
// database) until it takes that file's place or is dropped. It belongs to
// the run that holds the lock (flock) of the small file "<staged>.lock"
// beside it, and only for as long as that run lives: the system lets the
// lock go with the process, however it ends. So a run in a container (its
// own process numbers, the same host name), or on another machine that
// shares the folder, is told from a dead one; host names and process
// numbers play no part.
//
// A clean-up removes a staged file only when its lock file is there and
// nobody holds its lock. A staged file without a lock file is never removed
// by a clean-up: its run could not make one here (the folder is not this
// machine's to write), or the run keeps the file on purpose and took its
// lock file away (release() while the staged file stays).
class TStagedLock
{
public:
    TStagedLock() = default;
    // release()
    ~TStagedLock();
    TStagedLock(const TStagedLock &) = delete;
    TStagedLock &operator=(const TStagedLock &) = delete;

    // The lock file of a staged file.
    static QString lockName(const QString &staged);
    // Whether `fileName` names a lock file; `staged` gets the staged file's
    // name.
    static bool isLockName(const QString &fileName, QString *staged = nullptr);

    // Makes the lock file of `staged` and holds its lock, before the staged
    // file is written. False with the reason when that cannot be done (the
    // folder cannot be written here, or a lock file of that name exists).
    bool acquire(const QString &staged, QString *error = nullptr);
    bool held() const { return m_fd >= 0; }
    // Removes the lock file and lets the lock go: the staged file has taken
    // the place of the old one, has been removed, or stays on purpose.
    void release();
    // Lets the lock go and leaves the lock file: the staged file could not
    // be removed, and the next clean-up is to take it.
    void abandon();

    // Removes `staged` and then its lock file when nobody holds the lock;
    // true when the staged file was there and is gone. A lock file that
    // nobody holds whose staged file is gone already is removed as well. A
    // staged file without a lock file stays.
    static bool removeIfAbandoned(const QString &staged);
    // Whether a live run holds the lock of `staged` (its lock file is there
    // and locked).
    static bool heldByARun(const QString &staged);

private:
    QString m_lockFile;
    int m_fd = -1;
};
