#pragma once

#include "platform/sharedfolder.h"

#include <QByteArray>
#include <QString>

// The settings file on disk, shared with the other programs that have it
// open (a second window, an unattended run) and kept in a folder that other
// users may write. Every step throws ESettingsFileError with the reason,
// naming the file as the user gave it, ESettingsFileRefused where the file
// or a link at its name may not be trusted.
//
// A save is one program at a time from the read of the file as it is to
// the rename: lock(), read(), write(), and the lock goes with the store or
// unlock(). Nobody waits for the lock longer than LockTimeoutMs while the
// file stays as it is: a holder that saves nothing meanwhile is given up on.
class TSettingsStore
{
public:
    static constexpr int LockTimeoutMs = 5000;

    explicit TSettingsStore(const QString &fileName);

    // The name as the user gave it, and the file it stands for.
    const QString &fileName() const { return m_fileName; }
    const QString &path() const { return m_path; }

    // Follows the links at the name, each only when the running user or
    // root owns it, once: a store given `resolved` (of an earlier
    // resolve()) goes on with that file whatever the links say later.
    void resolve();
    void resolveAs(const QString &resolved) { m_path = resolved; }

    // Throws ESettingsFileBusy when another program holds the lock longer
    // than LockTimeoutMs without replacing the file meanwhile.
    void lock();
    void unlock();

    // The file as it is now, never through a link planted at its name; a
    // missing file reads as empty. Refuses a file another user may have
    // chosen (SharedFolder::distrust).
    QByteArray read();
    bool exists() const { return m_read.exists; }

    // Puts `bytes` in place of the file read last, which must still be
    // there under its name; the new file keeps its owner, group and mode
    // (0600 for a new one). Takes with it what killed saves left.
    void write(const QByteArray &bytes);

    // Keeps `bytes` (the file as read) beside it under a free name, or under
    // the name of a copy that holds the same bytes already; returns that
    // name.
    QString keepCopy(const QByteArray &bytes);

private:
    [[noreturn]] void failWrite(const QString &why) const;
    [[noreturn]] void failRead(const QString &why) const;
    [[noreturn]] void refuse(const QString &why) const;

    QString m_fileName;
    QString m_path;
    SharedFolder::FileLock m_lock;
    SharedFolder::FileIdentity m_read;
};
