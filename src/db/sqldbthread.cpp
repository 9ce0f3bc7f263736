#include "sqldbthread.h"

#include "dbclient/ibdatabase.h"
#include "dbclient/iberror.h"
#include "dbclient/ibquery.h"
#include "dbclient/ibtransaction.h"

using namespace Qt::Literals::StringLiterals;

TCustomSQLDBThread::TCustomSQLDBThread(QObject *parent)
    : TDBThread(parent)
    , m_database(new TIBDatabase)
    , m_query(new TIBQuery)
    , m_transaction(new TIBTransaction)
{
    m_query->SetDatabase(m_database);
    m_transaction->SetDefaultDatabase(m_database);
    // The server's default kind of transaction, with a bound on lock waits:
    // a DELETE must not wait for ever on rows that someone else changed.
    m_transaction->SetParams(WritingTransactionParams());
    m_query->SetTransaction(m_transaction);
}

TCustomSQLDBThread::~TCustomSQLDBThread()
{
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
    StopAndWait();
}

void TSQLDBThread::Execute()
{
    try {
        m_database->SetDatabaseName(DatabaseName);
        m_database->SetParams(ConnectionParams());
        m_database->SetSQLDialect(Dialect);
        m_database->Open();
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
    } catch (const std::exception &error) {
        try {
            if (m_transaction->InTransaction())
                m_transaction->Rollback();
        } catch (const std::exception &) {
            // The connection is gone; the server ends the transaction itself.
        }
        Fail(-2, error);
    }
}
