#pragma once

#include "ibparams.h"

#include <ibase.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <map>
#include <memory>

class TIBCharset;
class TIBSQL;
class TIBTransaction;

// One connection (attachment) to a database through the client library.
//
// DatabaseName is the connection text: "host:path", "host/port:path", an
// alias, or a bare path for the embedded server. Params are "name=value"
// lines turned into the parameter block (see ibparams.h): user_name,
// password, lc_ctype, sql_role_name, ... The connection's character set is
// lc_ctype (NONE when absent); statements encode their text with it and
// decode every column with the set the server reports for it.
//
// Used by one thread at a time; a worker builds its own.
class TIBDatabase : public QObject
{
    Q_OBJECT

public:
    explicit TIBDatabase(QObject *parent = nullptr);
    ~TIBDatabase() override;

    QString DatabaseName() const { return m_databaseName; }
    void SetDatabaseName(const QString &name);

    QStringList &Params() { return m_params; }
    const QStringList &Params() const { return m_params; }
    void SetParams(const QStringList &params) { m_params = params; }

    // The dialect of the statements (3 by default). After connecting it is
    // lowered to the database's own dialect when that is smaller.
    int SQLDialect() const { return m_sqlDialect; }
    void SetSQLDialect(int dialect);
    // The connected database's own dialect (0 when not known). A client may
    // speak a newer dialect than its database: SetSQLDialect after connecting
    // raises it again, for statements that need it.
    int DatabaseSQLDialect() const { return m_databaseDialect; }

    // Seconds the client library waits for an unreachable server when
    // connecting (IBParams::DefaultConnectTimeout unless set); 0 keeps the
    // library's own default of minutes.
    int ConnectTimeout() const { return m_connectTimeout; }
    void SetConnectTimeout(int seconds) { m_connectTimeout = seconds; }
    // The limit that holds: a connect_timeout line, else ConnectTimeout().
    // It bounds the TCP connect as well (see tcpreach.h).
    int EffectiveConnectTimeout() const;

    bool Connected() const { return m_handle != 0; }
    void SetConnected(bool connected);
    // Attaches; nothing happens when already connected. Throws EIBError
    // (EIBInterBaseError with the server's text for a refused connection).
    void Open();
    // Ends the transactions still active on the connection with their
    // DefaultAction, closes the statements and detaches. Never throws: a
    // connection that the server has already lost is closed all the same.
    void Close();

    // Creates the database named DatabaseName and leaves it connected: the
    // statement "CREATE DATABASE '<name>' " followed by every Params line
    // (each ended by a line break) is executed at once, in SQLDialect. Here
    // Params are the clauses of the statement ("USER 'SYSDBA'",
    // "PAGE_SIZE 4096", "DEFAULT CHARACTER SET WIN1251"), not connection
    // parameters. The connection's character set is NONE.
    void CreateDatabase();
    // Creates the database named DatabaseName the way Open attaches: Params
    // are the connection parameters (user_name, password, connect_timeout,
    // and for the new file page_size and force_write), and the connection
    // stays open. Throws as Open does.
    void Create();
    // Drops the connected database; the connection is closed afterwards.
    void DropDatabase();

    // The user tables (no views, no system tables unless asked), in name
    // order, trailing blanks removed. Read in a transaction of its own.
    QStringList GetTableNames(bool systemTables = false);
    // The user generators (sequences), in name order, trailing blanks removed.
    QStringList GetGeneratorNames();
    // The query behind GetGeneratorNames. On Firebird 3 user generators have
    // RDB$SYSTEM_FLAG 0, not NULL.
    static QString GeneratorNamesSQL();

    // The transaction that statements use when they are given none.
    TIBTransaction *DefaultTransaction() const;
    void SetDefaultTransaction(TIBTransaction *transaction);

    // The connection's character set id and its converter (valid while
    // connected); Charset(id) gives the converter of any set.
    int CharsetId() const { return m_charsetId; }
    const TIBCharset &Charset() const { return Charset(m_charsetId); }
    const TIBCharset &Charset(int id) const;

    isc_db_handle *Handle() { return &m_handle; }

    // Throws EIBError when not connected.
    void CheckConnected() const;

private:
    friend class TIBTransaction;
    friend class TIBSQL;

    void transactionStarted(TIBTransaction *transaction);
    void transactionEnded(TIBTransaction *transaction);
    void statementAllocated(TIBSQL *statement);
    void statementFreed(TIBSQL *statement);
    void afterAttach(int charsetId);
    void releaseAll();

    QString m_databaseName;
    QStringList m_params;
    int m_sqlDialect = 3;
    int m_databaseDialect = 0;
    int m_connectTimeout = IBParams::DefaultConnectTimeout;
    int m_charsetId = 0;
    isc_db_handle m_handle = 0;
    QPointer<TIBTransaction> m_defaultTransaction;
    QList<TIBTransaction *> m_activeTransactions;
    QList<TIBSQL *> m_statements;
    mutable std::map<int, std::unique_ptr<TIBCharset>> m_charsets;
};
