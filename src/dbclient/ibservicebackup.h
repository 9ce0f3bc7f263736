#pragma once

#include "ibservice.h"

#include "common/dboptions.h"

// The request option bits: backup bits as stored; restore bits shifted left by 8
// (isc_spb_res_*).
// The option words of the requests.
quint32 backupOptionWord(TBackupOptions options);
quint32 restoreOptionWord(TRestoreOptions options);

// Writes a backup of DatabaseName (its path as the server sees it) into the
// BackupFile files on the server side.
class TIBBackupService : public TIBCustomService
{
    Q_OBJECT

public:
    explicit TIBBackupService(QObject *parent = nullptr);
    ~TIBBackupService() override;

    const QString &DatabaseName() const { return m_databaseName; }
    void SetDatabaseName(const QString &name) { m_databaseName = name; }
    QStringList &BackupFile() { return m_backupFile; }
    const QStringList &BackupFile() const { return m_backupFile; }
    void SetBackupFile(const QStringList &files) { m_backupFile = files; }
    bool Verbose() const { return m_verbose; }
    void SetVerbose(bool verbose) { m_verbose = verbose; }
    TBackupOptions Options() const { return m_options; }
    void SetOptions(TBackupOptions options) { m_options = options; }
    // Blocking factor of a tape backup; 0 sends none.
    int BlockingFactor() const { return m_blockingFactor; }
    void SetBlockingFactor(int factor) { m_blockingFactor = factor; }

    // isc_action_svc_backup: the database, the option word, verbose when set,
    // one isc_spb_bkp_file per file. Throws EIBError without a database or a
    // file.
    QByteArray StartRequest() const override;

private:
    QString m_databaseName;
    QStringList m_backupFile;
    bool m_verbose = false;
    TBackupOptions m_options;
    int m_blockingFactor = 0;
};

// Rebuilds the DatabaseName files from the BackupFile files on the server side.
class TIBRestoreService : public TIBCustomService
{
    Q_OBJECT

public:
    explicit TIBRestoreService(QObject *parent = nullptr);
    ~TIBRestoreService() override;

    QStringList &DatabaseName() { return m_databaseName; }
    const QStringList &DatabaseName() const { return m_databaseName; }
    void SetDatabaseName(const QStringList &names) { m_databaseName = names; }
    QStringList &BackupFile() { return m_backupFile; }
    const QStringList &BackupFile() const { return m_backupFile; }
    void SetBackupFile(const QStringList &files) { m_backupFile = files; }
    bool Verbose() const { return m_verbose; }
    void SetVerbose(bool verbose) { m_verbose = verbose; }
    // [Replace, CreateNewDB] after construction.
    TRestoreOptions Options() const { return m_options; }
    void SetOptions(TRestoreOptions options) { m_options = options; }
    // Page size of the new database in bytes; 0 (the default) sends none, so
    // the backup's own page size is kept.
    int PageSize() const { return m_pageSize; }
    void SetPageSize(int bytes) { m_pageSize = bytes; }
    // Page buffers of the new database; 0 sends none.
    int PageBuffers() const { return m_pageBuffers; }
    void SetPageBuffers(int buffers) { m_pageBuffers = buffers; }

    // isc_action_svc_restore: the option word, verbose when set, the page size
    // and buffers when set, one isc_spb_bkp_file per backup file, one
    // isc_spb_dbname per database file. Throws EIBError without either.
    QByteArray StartRequest() const override;

private:
    QStringList m_databaseName;
    QStringList m_backupFile;
    bool m_verbose = false;
    TRestoreOptions m_options = TRestoreOption::Replace | TRestoreOption::CreateNewDB;
    int m_pageSize = 0;
    int m_pageBuffers = 0;
};
