#include "backupthreads.h"

#include "stagedrestore.h"

#include "dbclient/iberror.h"

#include <algorithm>

// The service components are created without a parent: they belong to the
// worker, which deletes them itself after its thread has ended.

TBackupDBThread::TBackupDBThread(QObject *parent)
    : TDBThread(parent)
    , m_service(new TIBBackupService)
{
    m_service->SetVerbose(true);
    m_service->SetLoginPrompt(false);
    SetServerStop(TServerStop::EndAttachment);
}

TBackupDBThread::~TBackupDBThread()
{
    StopAndWait();
    delete m_service;
}

void TBackupDBThread::SetOptions(const TBackupOptions &options)
{
    if (m_service)
        m_service->SetOptions(options);
}

void TBackupDBThread::Execute()
{
    RunServiceOperation(m_service, [this] {
        m_service->SetDatabaseName(DatabaseName);
        m_service->SetBackupFile(BackupFiles);
        StartService(m_service);
        ReadServiceOutput(m_service);
    });
}

TRestoreDBThread::TRestoreDBThread(QObject *parent)
    : TDBThread(parent)
    , m_service(new TIBRestoreService)
{
    m_service->SetVerbose(true);
    m_service->SetLoginPrompt(false);
    m_service->SetOptions(TRestoreOption::Replace | TRestoreOption::CreateNewDB);
    // The database a restore builds stays shut for every attachment until
    // the end: the server cannot be asked to stop it.
    SetServerStop(TServerStop::None);
}

TRestoreDBThread::~TRestoreDBThread()
{
    StopAndWait();
    delete m_service;
}

void TRestoreDBThread::SetOptions(const TRestoreOptions &options)
{
    if (m_service)
        m_service->SetOptions(options);
}

void TRestoreDBThread::Execute()
{
    RunServiceOperation(m_service, [this] {
        m_service->SetDatabaseName(DatabaseFiles);
        m_service->BackupFile().clear();
        m_service->SetBackupFile(BackupFiles);
        StartService(m_service);
        TRestoreOutputCheck check;
        bool created = false;
        ReadServiceOutput(m_service, [this, &check, &created](const QStringList &lines) {
            check.take(lines);
            if (!created && std::any_of(lines.begin(), lines.end(),
                                        &TRestoreOutputCheck::tellsOfCreatedDatabase)) {
                created = true;
                Q_EMIT DatabaseCreated();
            }
            return true;
        });
        if (RequireCompleteOutput && !check.complete())
            throw EIBError(check.problem());
    });
}
