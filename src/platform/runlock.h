#pragma once

#include <QString>
#include <QStringList>

// Which run of the program is at work on a database: a run that changes a
// database's state for its work (a restore, the full sweep, a validation)
// holds the lock (flock) of a small file named after the database in the
// machine's shared temporary folder, for as long as it works. A second run
// that finds the lock held refuses at its start, before it looks at the
// database: what it would find is the first run's temporary state, not one
// to put back. The system lets the lock go with the process, however it
// ends, so a killed run holds nothing.
//
// The lock files stay where they are (removing one would let two runs hold
// locks on two files of one name). Every user's runs meet on the same file:
// a file made by another user is only opened for reading and locked, never
// written or followed through a link.
//
// One process may take the same database's lock again (the full sweep's
// restore inside the sweep): it is counted and let go with the last holder.
// Interface thread only.
class TDatabaseRunLock
{
public:
    TDatabaseRunLock() = default;
    // release()
    ~TDatabaseRunLock();
    TDatabaseRunLock(const TDatabaseRunLock &) = delete;
    TDatabaseRunLock &operator=(const TDatabaseRunLock &) = delete;

    // The lock file of `key` (the database as "server|path").
    static QString fileOf(const QString &key);

    // Takes the lock of `key` as well. False when another process holds it
    // (`busy` is then set); a lock that cannot be taken for another reason
    // (the file is another user's link) is given up without refusing, and
    // the reason goes to `error`.
    bool acquire(const QString &key, bool *busy, QString *error = nullptr);
    // Lets go of every lock this holds.
    void release();

private:
    QStringList m_files;
};
