#include "sqldbthread.h"

#include "dbclient/fbapi.h"
#include "dbclient/ibdatabase.h"
#include "dbclient/iberror.h"
#include "dbclient/ibquery.h"
#include "dbclient/ibtransaction.h"

#include <QScopeGuard>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

TCustomSQLDBThread::TCustomSQLDBThread(QObject *parent)
    : TDBThread(parent)
    , m_database(new TIBDatabase)
    , m_query(new TIBQuery)
    , m_transaction(new TIBTransaction)
    , m_cancelRepeat(new QTimer(this))
{
    m_query->SetDatabase(m_database);
    m_transaction->SetDefaultDatabase(m_database);
    // The server's default kind of transaction, with a bound on lock waits:
    // a DELETE must not wait for ever on rows that someone else changed.
    m_transaction->SetParams(WritingTransactionParams());
    m_query->SetTransaction(m_transaction);
    m_cancelRepeat->setInterval(CancelRepeatMs);
    connect(m_cancelRepeat, &QTimer::timeout, this, [this] {
        if (Running())
            CancelStatement();
        else
            m_cancelRepeat->stop();
    });
    connect(this, &TDBThread::TerminationRequested, this, [this] {
        CancelStatement();
        m_cancelRepeat->start();
    });
}

void TCustomSQLDBThread::CancelStatement()
{
    const std::lock_guard lock(m_cancelMutex);
    if (m_cancelHandle == 0)
        return;
    // The call returns at once: the server stops the statement at its next
    // check, and the worker's own call then fails as cancelled.
    isc_db_handle handle = m_cancelHandle;
    ISC_STATUS_ARRAY status{};
    try {
        fbApi().fb_cancel_operation(status, &handle, fb_cancel_raise);
    } catch (const std::exception &) {
        // No client library: there is no connection to stop either.
    }
}

void TCustomSQLDBThread::SetCancellable(bool cancellable)
{
    const std::lock_guard lock(m_cancelMutex);
    m_cancelHandle = cancellable ? *m_database->Handle() : 0;
}

TCustomSQLDBThread::~TCustomSQLDBThread()
{
    CancelStatement();
    StopAndWait();
    CommitAndClose(m_database, m_transaction);
    delete m_query;
    delete m_transaction;
    delete m_database;
}

QString TCustomSQLDBThread::GetSQL() const
{
    return m_query->SQL();
}

void TCustomSQLDBThread::SetSQL(const QString &sql)
{
    m_query->SetSQL(sql);
}

TSQLDBThread::~TSQLDBThread()
{
    CancelStatement();
    StopAndWait();
}

void TSQLDBThread::Execute()
{
    const auto notCancellable = qScopeGuard([this] { SetCancellable(false); });
    const auto rollBack = [this] {
        try {
            if (m_transaction->InTransaction())
                m_transaction->Rollback();
        } catch (const std::exception &) {
            // The connection is gone; the server ends the transaction itself.
        }
    };
    try {
        m_database->SetDatabaseName(DatabaseName);
        m_database->SetParams(ConnectionParams());
        m_database->SetSQLDialect(Dialect);
        m_database->Open();
        // Cancellable before termination is looked at: a request that
        // comes in between finds the connection.
        SetCancellable(true);
        if (Terminated())
            throw EAbort();
        if (StatementDialect > 0)
            m_database->SetSQLDialect(StatementDialect);
        if (SQLForDialect)
            m_query->SetSQL(SQLForDialect(m_database->SQLDialect()));
        if (m_transaction->InTransaction())
            m_transaction->Commit();
        m_transaction->StartTransaction();
        try {
            m_query->Prepare();
            m_query->ExecSQL();
            if (m_transaction->InTransaction())
                m_transaction->Commit();
        } catch (...) {
            m_query->Close();
            throw;
        }
        m_query->Close();
    } catch (const EAbort &) {
        rollBack();
        SetReturnValue(0);
    } catch (const std::exception &error) {
        rollBack();
        const auto *server = dynamic_cast<const EIBInterBaseError *>(&error);
        if (Terminated() && server && server->hasErrorCode(isc_cancelled))
            SetReturnValue(0);
        else
            Fail(-2, error);
    }
}
