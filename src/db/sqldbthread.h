#pragma once

#include "dbthread.h"

#include <functional>

class TIBDatabase;
class TIBQuery;
class TIBTransaction;

// A connection, a transaction and a query of the worker's own, for running
// SQL away from the interface thread.
class TCustomSQLDBThread : public TDBThread
{
    Q_OBJECT

public:
    explicit TCustomSQLDBThread(QObject *parent = nullptr);
    // Commits a transaction still open and disconnects.
    ~TCustomSQLDBThread() override;

    // The statement to run; set before the start.
    QString GetSQL() const;
    void SetSQL(const QString &sql);

    TIBDatabase *Database() const { return m_database; }
    TIBTransaction *Transaction() const { return m_transaction; }

protected:
    TIBDatabase *m_database;
    TIBQuery *m_query;
    TIBTransaction *m_transaction;
};

// Runs one statement on DatabaseName (a connection text) in a transaction of
// its own and commits it; on any error it rolls back and ends with -2.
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

protected:
    void Execute() override;
};
