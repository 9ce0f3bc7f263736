#pragma once

#include "dbthread.h"

#include "dbclient/ibservicebackup.h"

// Writes a backup copy of DatabaseName into the files of BackupFiles (the
// driver gives one) through the server's service manager, with verbose
// output for the report window.
class TBackupDBThread : public TDBThread
{
    Q_OBJECT

public:
    explicit TBackupDBThread(QObject *parent = nullptr);
    ~TBackupDBThread() override;

    TIBBackupService *Service() const { return m_service; }
    QStringList BackupFiles;
    // When set, the copy comes to this machine through the service
    // connection (the server writes it to its "stdout") and goes into this
    // file here; BackupFiles play no part and there is no verbose output.
    QString LocalFile;
    // How long a backup is tried again while the database refuses its
    // attachment as shut down, in milliseconds (0: not at all). In single-
    // user shutdown the one attachment allowed is briefly taken by every
    // refused attempt of another user to attach.
    int ShutdownRetryMs = 0;

    void SetOptions(const TBackupOptions &options);

protected:
    void Execute() override;

private:
    TIBBackupService *m_service;
};

// Rebuilds the DatabaseFiles database from the BackupFiles backup through the
// server's service manager, with verbose output for the report window.
class TRestoreDBThread : public TDBThread
{
    Q_OBJECT

public:
    explicit TRestoreDBThread(QObject *parent = nullptr);
    ~TRestoreDBThread() override;

    TIBRestoreService *Service() const { return m_service; }
    QStringList BackupFiles;
    QStringList DatabaseFiles;
    // When set, the copy is this file of this machine, which goes to the
    // server through the service connection (its "stdin"); BackupFiles
    // play no part.
    QString LocalFile;
    // When set, a run whose output does not reach the restore's closing
    // lines, or tells of content the server stepped over, fails (-2) with
    // the reason, although the server reported no error.
    bool RequireCompleteOutput = false;

    void SetOptions(const TRestoreOptions &options);
    // Once the worker has ended: whether the output reached the restore's
    // closing lines with no word of skipped content, whatever the server
    // said of its last step.
    bool OutputComplete() const { return m_outputComplete.load(); }

Q_SIGNALS:
    // The server has read the copy's description and created the new
    // database from it; once, on the worker thread.
    void DatabaseCreated();

protected:
    void Execute() override;

private:
    TIBRestoreService *m_service;
    std::atomic<bool> m_outputComplete = false;
};
