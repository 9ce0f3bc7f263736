#pragma once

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

private:
    bool m_reachedEnd = false;
    QString m_damage;
};

// The new database that a restore builds beside the one it is to replace:
// same folder, a name of its own derived from the target's
// ("<target>.restore-<8 hex digits>"), so that the old database stays as
// it is until a complete restore exists. The staged database is dropped
// when this goes away unless it was taken over (release()).
//
// Interface thread only. Uses a connection of its own, never the data
// module's.
class TStagedRestore
{
public:
    // `database` is the target's path as the server sees it, `password` the
    // plain SYSDBA password.
    TStagedRestore(const QString &server, const QString &database, const QString &password);
    ~TStagedRestore();
    TStagedRestore(const TStagedRestore &) = delete;
    TStagedRestore &operator=(const TStagedRestore &) = delete;

    // The staged database's path as the server sees it.
    const QString &path() const { return m_path; }
    const QString &target() const { return m_target; }

    // Whether this machine sees the staged file where the server wrote it
    // and may rename files in its folder: then the swap is a rename here.
    bool visibleHere() const;

    // Puts the staged file in place of the target (one rename, which
    // replaces the old file in a single step). False with the reason.
    bool renameOverTarget(QString *error);

    // Drops the staged database: the file is removed here when this machine
    // sees it, else the server drops it. Nothing happens when there is
    // none. False (with the reason) when a staged database stays behind.
    bool discard(QString *error = nullptr);
    // The staged database is kept, e.g. as the only complete restore left.
    void release() { m_done = true; }

    // The shutdown mode of the database at `path` as the server reports it
    // to SYSDBA (0 on line, 1 multi-user, 2 single-user, 3 full shutdown),
    // or -1 when it does not open (the reason in *error).
    int shutdownMode(const QString &path, QString *error = nullptr) const;

private:
    QString connectionText(const QString &path) const;

    QString m_server;
    QString m_target;
    QString m_password;
    QString m_path;
    bool m_done = false;
};
