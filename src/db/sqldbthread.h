#pragma once

#include "dbthread.h"

#include <ibase.h>

#include <functional>
#include <mutex>

class QTimer;
class TIBDatabase;
class TIBQuery;
class TIBTransaction;

// A connection, a transaction and a query of the worker's own, for running
// SQL away from the interface thread. Terminate stops the statement that
// runs, on the server: the worker then rolls back and ends with 0.
class TCustomSQLDBThread : public TDBThread
{
    Q_OBJECT

public:
    explicit TCustomSQLDBThread(QObject *parent = nullptr);
    // Commits a transaction still open and disconnects.
    ~TCustomSQLDBThread() override;

    // Asks the server to stop the statement that runs on the worker's
    // connection now; nothing happens while it connects or between
    // statements. Once termination is requested it is asked again every
    // CancelRepeatMs until the worker ends, so that a statement begun just
    // after the first request is stopped too. Interface thread.
    void CancelStatement();
    static constexpr int CancelRepeatMs = 200;

    // The statement to run; set before the start.
    QString GetSQL() const;
    void SetSQL(const QString &sql);

    TIBDatabase *Database() const { return m_database; }
    TIBTransaction *Transaction() const { return m_transaction; }

protected:
    // The worker's connection may be stopped from now on (true), or no more
    // (false, before it is closed). Worker thread.
    void SetCancellable(bool cancellable);

    TIBDatabase *m_database;
    TIBQuery *m_query;
    TIBTransaction *m_transaction;

private:
    std::mutex m_cancelMutex;
    isc_db_handle m_cancelHandle = 0;
    QTimer *m_cancelRepeat;
};

// Runs one statement on DatabaseName (a connection text) in a transaction of
// its own and commits it; on any error it rolls back and ends with -2, or
// with 0 when it was stopped by Terminate.
class TSQLDBThread : public TCustomSQLDBThread
{
    Q_OBJECT

public:
    using TCustomSQLDBThread::TCustomSQLDBThread;
    ~TSQLDBThread() override;

    // When set, makes the statement once connected, from the dialect the
    // connection runs in (the database's own when that is lower than
    // Dialect), in place of the one set before the start. Called on the
    // worker's thread: it may use only what it holds itself.
    std::function<QString(int dialect)> SQLForDialect;

    // When set (1 to 3), the dialect the statement is sent in once
    // connected, whatever the database's own: a client of dialect 3 reads a
    // double-quoted name as that exact name on a database of dialect 1 too,
    // where a bare name would be read in upper case.
    int StatementDialect = 0;

protected:
    void Execute() override;
};
