#pragma once

#include "dbclient/ibdatabase.h"
#include "dbclient/ibsql.h"
#include "dbclient/ibtransaction.h"
#include "testserver.h"

#include <QStringList>

// Shared steps of the database component tests: fresh databases on the
// fixture's server and short queries through a connection of their own.
namespace IBTest {

inline QStringList loginParams(const QString &charset = QString())
{
    QStringList params{QStringLiteral("user_name=") + TestServer::info().user,
                       QStringLiteral("password=") + TestServer::info().password};
    if (!charset.isEmpty())
        params.append(QStringLiteral("lc_ctype=") + charset);
    return params;
}

// Creates a database (default character set `charset`) and returns its path.
inline QString createDatabase(const QString &prefix, const QString &charset = QStringLiteral("UTF8"),
                              int dialect = 3)
{
    const QString path = TestServer::freshPath(prefix);
    TIBDatabase database;
    database.SetDatabaseName(TestServer::connectionString(path));
    database.SetSQLDialect(dialect);
    database.Params() = {QStringLiteral("USER '%1'").arg(TestServer::info().user),
                         QStringLiteral("PASSWORD '%1'").arg(TestServer::info().password),
                         QStringLiteral("PAGE_SIZE 8192"),
                         QStringLiteral("DEFAULT CHARACTER SET ") + charset};
    database.CreateDatabase();
    database.Close();
    return path;
}

inline void connect(TIBDatabase &database, const QString &path,
                    const QString &charset = QStringLiteral("UTF8"))
{
    database.SetDatabaseName(TestServer::connectionString(path));
    database.Params() = loginParams(charset);
    database.Open();
}

// Runs statements in a transaction of their own on a new connection and
// commits.
inline void exec(const QString &path, const QStringList &statements,
                 const QString &charset = QStringLiteral("UTF8"))
{
    TIBDatabase database;
    connect(database, path, charset);
    TIBTransaction transaction;
    transaction.SetDefaultDatabase(&database);
    TIBSQL sql;
    sql.SetDatabase(&database);
    sql.SetTransaction(&transaction);
    for (const QString &statement : statements) {
        sql.SetSQL(statement);
        sql.ExecQuery();
    }
    transaction.Commit();
}

// Every row of a query on a new connection, columns joined by '|'.
inline QStringList rows(const QString &path, const QString &query,
                        const QString &charset = QStringLiteral("UTF8"))
{
    TIBDatabase database;
    connect(database, path, charset);
    TIBTransaction transaction;
    transaction.SetDefaultDatabase(&database);
    TIBSQL sql;
    sql.SetDatabase(&database);
    sql.SetSQL(query);
    QStringList result;
    for (sql.ExecQuery(); !sql.Eof(); sql.Next()) {
        QStringList values;
        for (int i = 0; i < sql.FieldCount(); ++i)
            values.append(sql.Fields(i).IsNull() ? QStringLiteral("<null>")
                                                 : sql.Fields(i).AsString());
        result.append(values.join(u'|'));
    }
    transaction.Commit();
    return result;
}

} // namespace IBTest
