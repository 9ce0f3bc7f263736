#include "backupthreads.h"

#include "stagedrestore.h"

#include "common/systemerror.h"
#include "dbclient/iberror.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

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
        QFile file(LocalFile);
        if (LocalFile.isEmpty()) {
            m_service->SetBackupFile(BackupFiles);
        } else {
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
                throw EIBError(
                    u"Не могу записать файл \"%1\": %2"_s.arg(LocalFile, FileErrorText(file)));
            // The output channel carries the copy itself: no verbose text.
            m_service->SetBackupFile({u"stdout"_s});
            m_service->SetVerbose(false);
            m_service->SetOutputDevice(&file);
        }
        const auto detach = qScopeGuard([this] { m_service->SetOutputDevice(nullptr); });
        QElapsedTimer trying;
        trying.start();
        for (;;) {
            bool told = false;
            try {
                StartService(m_service);
                ReadServiceOutput(m_service, [&told](const QStringList &) {
                    told = true;
                    return true;
                });
                break;
            } catch (const EIBInterBaseError &refusal) {
                const bool beforeItBegan =
                    refusal.hasErrorCode(isc_shutdown) && !told && file.size() == 0;
                // A copy of this machine's own that was cancelled is
                // cancelled, whatever the server said meanwhile. So is one
                // refused before it began once Cancel was pressed: nothing
                // was copied, and the refusal may be the stop's own doing,
                // whose attachment takes the one place of a database shut
                // down for a single attachment before the copy's does.
                if (Terminated() && (beforeItBegan || !LocalFile.isEmpty()))
                    throw EAbort();
                // Only a request refused before it began is asked again.
                if (!beforeItBegan || trying.elapsed() >= ShutdownRetryMs)
                    throw;
            }
            // The server ends the service connection of a request that
            // failed: a fresh one for the next try.
            m_service->SetActive(false);
            QThread::msleep(100);
            if (!AttachService(m_service))
                throw EIBError(ErrorText());
        }
        if (!LocalFile.isEmpty() && (!file.flush() || file.error() != QFileDevice::NoError))
            throw EIBError(u"Не могу записать файл \"%1\": %2"_s.arg(LocalFile, FileErrorText(file)));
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
        QFile file(LocalFile);
        if (LocalFile.isEmpty()) {
            m_service->SetBackupFile(BackupFiles);
        } else {
            if (!file.open(QIODevice::ReadOnly))
                throw EIBError(u"Не могу прочитать файл \"%1\": %2"_s.arg(LocalFile, FileErrorText(file)));
            m_service->SetBackupFile({u"stdin"_s});
            m_service->SetInputDevice(&file);
        }
        const auto detach = qScopeGuard([this] { m_service->SetInputDevice(nullptr); });
        StartService(m_service);
        TRestoreOutputCheck check;
        bool created = false;
        ReadServiceOutput(m_service, [this, &check, &created](const QStringList &lines) {
            check.take(lines);
            m_outputComplete = check.complete();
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
