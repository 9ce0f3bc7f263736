#pragma once

#include "platform/runlock.h"
#include "platform/stagedlock.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// What the verbose output of a restore tells about its end. The server's
// restore service may end without an error although the copy broke off (a
// copy cut short ends with no error status at all), or it may step over
// content it cannot read and go on; only its output tells. A complete
// restore ends with the line "gbak:adjusting the ONLINE and FORCED WRITES
// flags".
class TRestoreOutputCheck
{
public:
    // Takes the next lines of output, in order.
    void take(const QStringList &lines);

    bool reachedEnd() const { return m_reachedEnd; }
    // The first line that tells of content the server skipped or could not
    // read; empty when there was none.
    const QString &damage() const { return m_damage; }
    bool complete() const { return m_reachedEnd && m_damage.isEmpty(); }
    // Why the restore does not count, for the log; empty when complete.
    QString problem() const;

    // Whether a line says that the server has read the copy's description
    // and created the new database from it.
    static bool tellsOfCreatedDatabase(const QString &line);

private:
    bool m_reachedEnd = false;
    QString m_damage;
};

// What the server says of a database path, asked as SYSDBA.
struct TDatabaseLook
{
    enum class Kind {
        // A database is there, on line or shut down.
        Database,
        // No file, or a file that holds no database: nothing there to keep.
        NoDatabase,
        // The server will not open it for another reason (another engine
        // holds the file, no access) or cannot be asked: nothing may be put
        // in its place.
        Refused,
    };
    Kind kind = Kind::Refused;
    // As MON$SHUTDOWN_MODE: 0 on line, 1 multi-user maintenance, 2 single-
    // user, 3 full shutdown; -1 when not known.
    int mode = -1;
    // The database's file as the server names it, aliases resolved; empty
    // when the server cannot tell.
    QString file;
    // When the database was created (by a restore: when that restore began);
    // invalid when not known. To the millisecond when the database opened
    // (createdExactly), else to the second, as its header tells it.
    QDateTime created;
    bool createdExactly = false;
    // The server's answer when it did not open the database.
    QString reason;

    bool onLine() const { return kind == Kind::Database && mode == 0; }
};

// The new database that a restore builds beside the one it is to replace:
// in the folder of the target's real file (links and aliases resolved), under
// a name of its own derived from that file's ("<file>.restore-<16 hex
// digits>"), so that the old database stays as it is until a complete
// restore exists. Where this machine can write that folder, the run owns the
// staged database by the lock of "<staged>.lock" beside it (TStagedLock), so
// that a later run removes a staged database only once nobody holds its
// lock. The staged database is dropped when this goes away unless it was
// kept (keep()).
//
// Interface thread only. Uses connections of its own, never the data
// module's.
class TStagedRestore
{
public:
    // `database` is the target as the description gives it (a path as the
    // server sees it, or an alias), `password` the plain SYSDBA password.
    TStagedRestore(const QString &server, const QString &protocol, const QString &database,
                   const QString &password);
    ~TStagedRestore();
    TStagedRestore(const TStagedRestore &) = delete;
    TStagedRestore &operator=(const TStagedRestore &) = delete;

    // What the server says of `path` (the target when empty): a fresh
    // attachment of its own, or for a database nobody may attach to, its
    // header page.
    TDatabaseLook look(const QString &path = QString()) const;

    // The file the target's database lives in: the one the server names
    // (`named`), else the target itself when it is a path; a link seen here
    // is followed to its end. Empty, with the reason in `why`, when neither
    // tells: an alias of a database the server cannot open, or a server
    // that names the database by its alias and not by a file (its
    // DatabaseAccess rule hides the files); a new database has no place
    // beside it then.
    QString realFile(const QString &named, QString *why = nullptr) const;
    // Places the staged database beside `file` (see realFile).
    void stageBeside(const QString &file);

    // Removes the staged databases beside the file whose lock nobody holds
    // (their runs have ended, on whatever machine); never one of a run that
    // is alive, nor one without a lock file. Returns the files removed.
    QStringList removeLeftoversOfDeadRuns() const;

    // Claims the database for this run: takes `lock` for the target and,
    // when known, for its real file `file` (see TDatabaseRunLock), and
    // looks for a staged restore beside that file whose run is alive (on
    // this machine or another that shares the folder). False with the
    // reason when another run of the program is at work on the database;
    // nothing of it may be taken for the database's own state then.
    bool claim(TDatabaseRunLock &lock, const QString &file, QString *why) const;

    // The staged database's path as the server sees it.
    const QString &path() const { return m_path; }
    const QString &target() const { return m_target; }
    // The real file the staged database replaces.
    const QString &file() const { return m_file; }

    // Whether this machine sees the staged file where the server wrote it
    // and may rename files in its folder: then the swap is a rename here.
    bool visibleHere() const;

    // Keeps the server from opening the real file until the rename (or
    // releaseTarget()): the server holds a lock (flock) on every database
    // file it has open and will not open one whose lock another process
    // holds. Asked again for `boundMs` while the server still holds the
    // file (a refused attempt to attach opens it for a moment); false with
    // the reason when it keeps holding it: someone is at work in it. True
    // without holding anything where this machine may not open the file or
    // there is none: the server's answers read before stand alone then.
    bool holdTarget(int boundMs, QString *error);
    void releaseTarget();

    // Puts the staged file in place of the real file (one rename, which
    // replaces the old file in a single step), then lets the real file go.
    // False with the reason.
    bool renameOverTarget(QString *error);

    // Drops the staged database: the file is removed here when this machine
    // sees it, else the server drops it. Nothing happens when there is
    // none. False (with the reason) when a staged database stays behind.
    bool discard(QString *error = nullptr);
    // The staged database is kept, as the only complete restore left: it
    // loses its lock file, so that no clean-up removes it, and where this
    // machine sees it, it is renamed "<file>.kept-<yyyyMMdd-HHmmss>-<4 hex
    // digits>", which tells the administrator what it is; elsewhere it keeps
    // its name. Returns the name it is kept under.
    QString keep();

    // Drops the database at `path` through the server (an attachment as
    // SYSDBA that drops it). False with the reason when it stays.
    bool dropDatabase(const QString &path, QString *error = nullptr) const;

    // The connection text of `path` on the server.
    QString connectionText(const QString &path) const;

private:
    bool dropStaged(QString *error);
    TDatabaseLook lookAtHeader(const QString &path, const QString &reason) const;

    QString m_server;
    QString m_protocol;
    QString m_target;
    QString m_password;
    QString m_file;
    QString m_path;
    TStagedLock m_lock;
    // The real file's descriptor while holdTarget() holds it; -1 otherwise.
    int m_held = -1;
    bool m_done = true;
};
