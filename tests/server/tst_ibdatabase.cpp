/*
 * Exercises the database client classes against a running server. Each test makes its own database
 * file through the IBTest and TestServer helpers and drives TIBDatabase, TIBTransaction, TIBSQL,
 * TIBQuery or TIBDataSet through one scenario. Results are checked on the component itself or by
 * reading the file back with IBTest::rows on a separate connection. Components are linked by
 * pointers: a transaction names its default database, which then reports it as its default
 * transaction, and statements run inside the database or transaction they were given. Two loopback
 * socket helpers supply ports for the network failure and timeout cases.
 */
#include "dbclient/ibcharset.h"
#include "dbclient/ibdataset.h"
#include "dbclient/ibdatabase.h"
#include "dbclient/iberror.h"
#include "dbclient/ibquery.h"
#include "dbclient/ibsql.h"
#include "dbclient/ibtransaction.h"
#include "ibtestdb.h"
#include "testserver.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// A loopback socket that listens but never answers; `port` is where.
class SilentListener
{
public:
    // Binds a zeroed address with only the family and loopback host set, so the port is 0 and the
    // system picks a free ephemeral port; getsockname then reads that port back into `port`.
    SilentListener()
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        // The socket listens but never calls accept, so a client's connect completes in the kernel
        // backlog and then waits for a reply that never comes.
        listen(m_fd, 4);
        socklen_t length = sizeof address;
        getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length);
        port = ntohs(address.sin_port);
    }
    // Closing the socket releases the port; closedPort relies on this.
    ~SilentListener() { close(m_fd); }
    int port = 0;

private:
    // Stays -1 until the constructor's socket call replaces it.
    int m_fd = -1;
};

// A loopback port that nothing listens on.
int closedPort()
{
    // The listener is destroyed on return, so the port it held is closed by the time the caller
    // uses it, and a connect there is refused.
    SilentListener listener;
    return listener.port;
}

} // namespace

class TestIBDatabase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this once, before the first test function.
    void initTestCase() { VELMO_REQUIRE_SERVER(); }

    void createAttachDrop()
    {
        const QString path = TestServer::freshPath(u"create"_s);
        TIBDatabase database;
        database.SetDatabaseName(TestServer::connectionString(path));
        // These entries are written as SQL clauses (USER, PASSWORD, PAGE_SIZE, DEFAULT CHARACTER
        // SET), unlike the key=value entries later tests pass to Open.
        database.Params() = {u"USER '%1'"_s.arg(TestServer::info().user),
                             u"PASSWORD '%1'"_s.arg(TestServer::info().password),
                             u"PAGE_SIZE 16384"_s, u"DEFAULT CHARACTER SET WIN1251"_s};
        // On success CreateDatabase leaves the component attached to the new file, which the next
        // check confirms.
        database.CreateDatabase();
        QVERIFY(database.Connected());
        QVERIFY(QFileInfo::exists(path));
        database.Close();
        QVERIFY(!database.Connected());

        // The clauses reached the server.
        QCOMPARE(IBTest::rows(path, u"SELECT MON$PAGE_SIZE, MON$SQL_DIALECT FROM MON$DATABASE"_s),
                 QStringList{u"16384|3"_s});
        // The monitoring query also reports dialect 3, although no dialect entry was given.
        QCOMPARE(IBTest::rows(path, u"SELECT TRIM(RDB$CHARACTER_SET_NAME) FROM RDB$DATABASE"_s),
                 QStringList{u"WIN1251"_s});

        // The file is attached again because DropDatabase acts on an open connection; afterwards
        // both the connection and the file are gone.
        IBTest::connect(database, path);
        QVERIFY(database.Connected());
        database.DropDatabase();
        QVERIFY(!database.Connected());
        QVERIFY(!QFileInfo::exists(path));
    }

    void emptyCharacterSetMeansNone()
    {
        // The settings may hold no character set; the connection line is
        // then "lc_ctype=" with nothing after it.
        const QString path = IBTest::createDatabase(u"nocharset"_s);
        TIBDatabase database;
        // With WIN1251 requested, the connection reports character set id 52.
        IBTest::connect(database, path, u"WIN1251"_s);
        QCOMPARE(database.CharsetId(), 52);
        database.Close();
        // Assigning replaces the whole list, so the only character set entry left is the empty
        // lc_ctype added next.
        database.Params() = IBTest::loginParams();
        database.Params().append(u"lc_ctype="_s);
        database.Open();
        QCOMPARE(database.CharsetId(), TIBCharset::None);
    }

    void createOverAnExistingFileFails()
    {
        const QString path = IBTest::createDatabase(u"exists"_s);
        TIBDatabase database;
        database.SetDatabaseName(TestServer::connectionString(path));
        database.Params() = {u"USER '%1'"_s.arg(TestServer::info().user),
                             u"PASSWORD '%1'"_s.arg(TestServer::info().password)};
        // The path passed to CreateDatabase already holds a database, so the server refuses it;
        // the error names the file and carries a nonzero code, and the component stays
        // disconnected.
        try {
            database.CreateDatabase();
            QFAIL("created over an existing database");
        } catch (const EIBInterBaseError &error) {
            QVERIFY2(error.message().contains(path), qPrintable(error.message()));
            QVERIFY(error.ibErrorCode() != 0);
        }
        QVERIFY(!database.Connected());
    }

    void failuresCarryTheServersText_data()
    {
        QTest::addColumn<QString>("databaseName");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expected");

        const QString existing = IBTest::createDatabase(u"failures"_s);
        // Each row feeds databaseName, password and a fragment the server's message must contain.
        QTest::newRow("wrong password")
            << TestServer::connectionString(existing) << u"wrong"_s
            << u"Your user name and password are not defined"_s;
        // closedPort yields a loopback port nobody listens on, so the connection is refused; the
        // name uses the host/port:path form.
        QTest::newRow("no server on the port")
            << u"127.0.0.1/%1:%2"_s.arg(closedPort()).arg(existing) << TestServer::info().password
            << u"Unable to complete network request to host \"127.0.0.1\""_s;
        // The expected fragment is only the file name, so the check doesn't depend on how the
        // server prints the directory.
        QTest::newRow("no such database")
            << TestServer::connectionString(TestServer::info().dataDir + u"/missing.fdb"_s)
            << TestServer::info().password << u"missing.fdb"_s;
    }

    void failuresCarryTheServersText()
    {
        QFETCH(QString, databaseName);
        QFETCH(QString, password);
        QFETCH(QString, expected);
        TIBDatabase database;
        database.SetDatabaseName(databaseName);
        // The same login entries in key=value form; only the password varies between rows.
        database.Params() = {u"user_name=SYSDBA"_s, u"password="_s + password};
        try {
            database.Open();
            QFAIL("connected");
        } catch (const EIBInterBaseError &error) {
            QVERIFY2(error.message().contains(expected), qPrintable(error.message()));
            QVERIFY(error.ibErrorCode() != 0);
        }
        QVERIFY(!database.Connected());
    }

    // Connecting to a closed port yields a status with several lines, and the error's message
    // keeps them joined by newlines.
    void networkFailureKeepsEveryLineOfTheStatus()
    {
        TIBDatabase database;
        database.SetDatabaseName(u"127.0.0.1/%1:/nowhere.fdb"_s.arg(closedPort()));
        database.Params() = IBTest::loginParams();
        try {
            database.Open();
            QFAIL("connected");
        } catch (const EIBInterBaseError &error) {
            // "Unable to complete network request ...", "Failed to establish a
            // connection.", and the system's reason.
            QVERIFY2(error.message().count(u'\n') >= 1, qPrintable(error.message()));
            QVERIFY2(error.message().contains(u"Failed to establish a connection"_s),
                     qPrintable(error.message()));
        }
    }

    // The listener accepts the TCP connection but never answers, so only the connect timeout ends
    // Open; the 5000 ms bound leaves a wide margin over the timeout of 1.
    void connectTimeoutGivesUp()
    {
        SilentListener listener;
        TIBDatabase database;
        database.SetDatabaseName(u"127.0.0.1/%1:/nowhere.fdb"_s.arg(listener.port));
        database.Params() = IBTest::loginParams();
        database.SetConnectTimeout(1);
        QElapsedTimer timer;
        timer.start();
        QVERIFY_THROWS_EXCEPTION(EIBInterBaseError, database.Open());
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!database.Connected());
    }

    // The misspelled key is rejected by the client while it builds the parameters, and the message
    // quotes the offending entry.
    void unknownParameterIsRefusedBeforeConnecting()
    {
        TIBDatabase database;
        database.SetDatabaseName(TestServer::connectionString(u"/whatever.fdb"_s));
        database.Params() = {u"user_name=SYSDBA"_s, u"pasword=x"_s};
        try {
            database.Open();
            QFAIL("connected");
        } catch (const EIBInterBaseError &) {
            QFAIL("the server was asked");
        } catch (const EIBError &error) {
            QVERIFY2(error.message().contains(u"pasword=x"_s), qPrintable(error.message()));
        }
    }

    void commitAndRollback()
    {
        const QString path = IBTest::createDatabase(u"transactions"_s);
        IBTest::exec(path, {u"CREATE TABLE T (I INTEGER)"_s});

        TIBDatabase database;
        IBTest::connect(database, path);
        TIBTransaction transaction;
        // Naming the database here is enough to make this the database's default transaction, as
        // the next comparison checks.
        transaction.SetDefaultDatabase(&database);
        transaction.Params() = {u"write"_s, u"read_committed"_s, u"rec_version"_s, u"nowait"_s};
        QCOMPARE(database.DefaultTransaction(), &transaction);
        TIBSQL sql;
        sql.SetDatabase(&database);

        QVERIFY(!transaction.InTransaction());
        transaction.StartTransaction();
        // Starting a transaction that is already active throws instead of nesting.
        QVERIFY_THROWS_EXCEPTION(EIBError, transaction.StartTransaction());
        sql.SetSQL(u"INSERT INTO T VALUES (1)"_s);
        sql.ExecQuery();
        transaction.Commit();
        QVERIFY(!transaction.InTransaction());

        // Statements start an inactive transaction themselves.
        sql.SetSQL(u"INSERT INTO T VALUES (2)"_s);
        // The transaction is inactive at this point; ExecQuery starts it through the database's
        // default transaction.
        sql.ExecQuery();
        QVERIFY(transaction.InTransaction());
        // Rolling back discards row 2.
        transaction.Rollback();

        transaction.StartTransaction();
        sql.SetSQL(u"INSERT INTO T VALUES (3)"_s);
        sql.ExecQuery();
        // CommitRetaining keeps row 3 and leaves the transaction open; RollbackRetaining then
        // discards row 4 and also keeps it open.
        transaction.CommitRetaining();
        QVERIFY(transaction.InTransaction());
        sql.SetSQL(u"INSERT INTO T VALUES (4)"_s);
        sql.ExecQuery();
        transaction.RollbackRetaining();
        QVERIFY(transaction.InTransaction());
        transaction.Commit();

        // Of the four inserts only 1 and 3 survive: 2 and 4 were rolled back.
        QCOMPARE(IBTest::rows(path, u"SELECT I FROM T ORDER BY I"_s),
                 (QStringList{u"1"_s, u"3"_s}));
        // Once the transaction has ended, both Commit and Rollback throw.
        QVERIFY_THROWS_EXCEPTION(EIBError, transaction.Commit());
        QVERIFY_THROWS_EXCEPTION(EIBError, transaction.Rollback());
    }

    void transactionParamsReachTheServer()
    {
        const QString path = IBTest::createDatabase(u"tpb"_s);
        IBTest::exec(path, {u"CREATE TABLE T (I INTEGER)"_s});
        TIBDatabase database;
        IBTest::connect(database, path);
        TIBTransaction transaction;
        transaction.SetDefaultDatabase(&database);
        // The read entry makes the transaction read-only, so the INSERT is refused with a
        // read-only message.
        transaction.Params() = {u"read"_s, u"read_committed"_s, u"rec_version"_s, u"nowait"_s};
        TIBSQL sql;
        sql.SetDatabase(&database);
        sql.SetSQL(u"INSERT INTO T VALUES (1)"_s);
        try {
            sql.ExecQuery();
            QFAIL("wrote in a read-only transaction");
        } catch (const EIBInterBaseError &error) {
            QVERIFY2(error.message().contains(u"read-only"_s), qPrintable(error.message()));
        }
        transaction.Rollback();

        // The isolation the server gave: 2 read committed with record versions,
        // 1 snapshot (the server's default for an empty block).
        sql.SetSQL(u"SELECT MON$ISOLATION_MODE FROM MON$TRANSACTIONS"
                   " WHERE MON$TRANSACTION_ID = CURRENT_TRANSACTION"_s);
        sql.ExecQuery();
        QCOMPARE(sql.Fields(0).AsInteger(), 2);
        transaction.Commit();
        transaction.Params().clear();
        // With Params cleared the next ExecQuery starts a transaction from an empty parameter
        // block, and the server reports isolation 1.
        sql.ExecQuery();
        QCOMPARE(sql.Fields(0).AsInteger(), 1);
        transaction.Commit();

        transaction.Params() = {u"read"_s, u"dirty_read"_s};
        // Asking for read with dirty_read is refused, and the failed start leaves no active
        // transaction.
        QVERIFY_THROWS_EXCEPTION(EIBError, transaction.StartTransaction());
        QVERIFY(!transaction.InTransaction());
    }

    void closingEndsTransactionsByTheirDefaultAction_data()
    {
        // Each row runs the test once, ending the open transaction by commit or by rollback.
        QTest::addColumn<bool>("commit");
        QTest::newRow("commit") << true;
        QTest::newRow("rollback") << false;
    }

    void closingEndsTransactionsByTheirDefaultAction()
    {
        QFETCH(bool, commit);
        const QString path = IBTest::createDatabase(u"close"_s);
        IBTest::exec(path, {u"CREATE TABLE T (I INTEGER)"_s});
        TIBDatabase database;
        IBTest::connect(database, path);
        TIBTransaction transaction;
        transaction.SetDefaultDatabase(&database);
        // The default action decides what Close does to a transaction that is still open.
        transaction.SetDefaultAction(commit ? TIBTransaction::EndAction::Commit
                                            : TIBTransaction::EndAction::Rollback);
        TIBSQL sql;
        sql.SetDatabase(&database);
        sql.SetSQL(u"INSERT INTO T VALUES (7)"_s);
        sql.ExecQuery();
        // Closing the connection ends the open transaction by its default action and unprepares
        // the statement, so the inserted 7 survives only in the commit row.
        database.Close();
        QVERIFY(!transaction.InTransaction());
        QVERIFY(!sql.Prepared());
        QCOMPARE(IBTest::rows(path, u"SELECT COUNT(*) FROM T"_s),
                 QStringList{commit ? u"1"_s : u"0"_s});

        // The statement comes back to life with the connection.
        IBTest::connect(database, path);
        // After reconnecting, ExecQuery prepares the same text again and starts a fresh
        // transaction, which Commit then ends.
        sql.ExecQuery();
        transaction.Commit();
    }

    void tableAndGeneratorLists()
    {
        const QString path = IBTest::createDatabase(u"lists"_s);
        IBTest::exec(path, {u"CREATE TABLE ZETA (I INTEGER)"_s, u"CREATE TABLE ALPHA (I INTEGER)"_s,
                            u"CREATE TABLE \"lower case\" (I INTEGER)"_s,
                            u"CREATE GLOBAL TEMPORARY TABLE TEMP_T (I INTEGER)"_s,
                            u"CREATE VIEW V_ALPHA AS SELECT I FROM ALPHA"_s,
                            u"CREATE SEQUENCE G_TWO"_s, u"CREATE SEQUENCE G_ONE"_s,
                            u"CREATE TABLE WITH_IDENTITY (I INTEGER GENERATED BY DEFAULT AS IDENTITY)"_s});
        TIBDatabase database;
        IBTest::connect(database, path);
        // Names come back sorted by plain string order: views are left out, the temporary table is
        // kept, and the quoted "lower case" keeps its case and sorts last because lowercase
        // letters come after uppercase.
        QCOMPARE(database.GetTableNames(),
                 (QStringList{u"ALPHA"_s, u"TEMP_T"_s, u"WITH_IDENTITY"_s, u"ZETA"_s,
                              u"lower case"_s}));
        // Passing true adds system tables such as RDB$RELATIONS; the view is still excluded.
        const QStringList withSystem = database.GetTableNames(true);
        QVERIFY(withSystem.contains(u"RDB$RELATIONS"_s));
        QVERIFY(withSystem.contains(u"ALPHA"_s));
        QVERIFY(!withSystem.contains(u"V_ALPHA"_s));

        // The identity column's generator is the system's (flag 6), not ours;
        // no name keeps its padding.
        QCOMPARE(database.GetGeneratorNames(), (QStringList{u"G_ONE"_s, u"G_TWO"_s}));
        // Listing tables and generators leaves the database with no default transaction.
        QVERIFY(!database.DefaultTransaction());

        // A database with no user objects yields empty lists, not an error.
        TIBDatabase empty;
        IBTest::connect(empty, IBTest::createDatabase(u"nolists"_s));
        QCOMPARE(empty.GetTableNames(), QStringList());
        QCOMPARE(empty.GetGeneratorNames(), QStringList());
    }

    void statementsFetchAndReport()
    {
        const QString path = IBTest::createDatabase(u"statements"_s);
        IBTest::exec(path, {u"CREATE TABLE T (ID INTEGER, NAME VARCHAR(10))"_s,
                            u"CREATE PROCEDURE DOUBLED (X INTEGER) RETURNS (Y INTEGER) AS "
                            "BEGIN Y = X * 2; END"_s});
        TIBDatabase database;
        IBTest::connect(database, path);
        TIBTransaction transaction;
        transaction.SetDefaultDatabase(&database);
        TIBSQL sql;
        // No database is set on the statement; it reaches one through the transaction's default
        // database.
        sql.SetTransaction(&transaction); // the database comes from the transaction

        sql.SetSQL(u"INSERT INTO T VALUES (1, 'one') RETURNING ID * 10 AS TEN"_s);
        sql.ExecQuery();
        // The server files INSERT ... RETURNING with the procedures: one row back.
        QCOMPARE(sql.StatementType(), TIBSQL::ExecProcedure);
        // The unquoted alias TEN is stored in uppercase, so looking up "ten" finds it: ID 1 times
        // 10 gives 10.
        QCOMPARE(sql.FieldByName(u"ten"_s).AsInteger(), 10);
        sql.SetSQL(u"INSERT INTO T SELECT 2, CAST('two' AS VARCHAR(10)) FROM RDB$DATABASE"
                   " UNION ALL SELECT 3, 'three' FROM RDB$DATABASE"_s);
        sql.ExecQuery();
        // The UNION ALL source yields two rows, so two are inserted; the UPDATE below matches ID 2
        // and ID 3, again 2.
        QCOMPARE(sql.RowsAffected(), 2);
        sql.SetSQL(u"UPDATE T SET NAME = UPPER(NAME) WHERE ID > 1"_s);
        sql.ExecQuery();
        QCOMPARE(sql.RowsAffected(), 2);

        sql.SetSQL(u"EXECUTE PROCEDURE DOUBLED 21"_s);
        sql.ExecQuery();
        QCOMPARE(sql.StatementType(), TIBSQL::ExecProcedure);
        // DOUBLED returns its input times two: 21 gives 42.
        QCOMPARE(sql.Fields(0).AsInteger(), 42);

        sql.SetSQL(u"SELECT ID, NAME AS \"Name\" FROM T ORDER BY ID"_s);
        QStringList seen;
        // ExecQuery opens the cursor on the first row; Eof becomes true once Next moves past the
        // last.
        for (sql.ExecQuery(); !sql.Eof(); sql.Next())
            seen.append(sql.FieldByName(u"ID"_s).AsString() + u'='
                        + sql.FieldByName(u"Name"_s).AsString());
        QCOMPARE(seen, (QStringList{u"1=one"_s, u"2=TWO"_s, u"3=THREE"_s}));
        QCOMPARE(sql.RecordCount(), 3);
        // The quoted alias keeps its case as the column's name, while fieldName and relationName
        // report the underlying NAME column of T.
        QCOMPARE(sql.Column(1).name, u"Name"_s);
        QCOMPARE(sql.Column(1).fieldName, u"NAME"_s);
        QCOMPARE(sql.Column(1).relationName, u"T"_s);
        // Looking up a name that no column has throws.
        QVERIFY_THROWS_EXCEPTION(EIBError, sql.FieldByName(u"missing"_s));

        // A new text on the same statement re-prepares the same handle.
        sql.SetSQL(u"SELECT COUNT(*) FROM T"_s);
        sql.ExecQuery();
        QCOMPARE(sql.Fields(0).AsInt64(), 3);

        sql.SetSQL(u"SELECT * FROM MISSING_TABLE"_s);
        try {
            sql.Prepare();
            QFAIL("prepared");
        } catch (const EIBInterBaseError &error) {
            QVERIFY2(error.message().contains(u"MISSING_TABLE"_s), qPrintable(error.message()));
            // The error carries the server's SQL code as well as its text; -204 is the code
            // asserted for the unknown table.
            QCOMPARE(error.sqlCode(), -204);
        }

        sql.SetSQL(u"SET TRANSACTION"_s);
        // SET TRANSACTION is refused with an EIBError, and the transaction the earlier statements
        // started stays active.
        QVERIFY_THROWS_EXCEPTION(EIBError, sql.ExecQuery());
        QVERIFY(transaction.InTransaction());
        transaction.Commit();
    }

    void queryRunsStatements()
    {
        const QString path = IBTest::createDatabase(u"query"_s);
        IBTest::exec(path, {u"CREATE TABLE T (I INTEGER)"_s});
        IBTest::exec(path, {u"INSERT INTO T SELECT 1 FROM RDB$DATABASE"_s,
                            u"INSERT INTO T SELECT 2 FROM RDB$DATABASE"_s});
        TIBDatabase database;
        IBTest::connect(database, path);
        TIBTransaction transaction;
        transaction.SetDefaultDatabase(&database);
        TIBQuery query;
        query.SetDatabase(&database);
        query.SetSQL(u"DELETE FROM T"_s);
        // Prepare can be called on its own before ExecSQL; Prepared reports its effect.
        query.Prepare();
        QVERIFY(query.Prepared());
        query.ExecSQL();
        QCOMPARE(query.RowsAffected(), 2);
        // DELETE returns no rows, so the query is not left active after ExecSQL.
        QVERIFY(!query.Active());
        transaction.Commit();
        QCOMPARE(IBTest::rows(path, u"SELECT COUNT(*) FROM T"_s), QStringList{u"0"_s});

        query.SetSQL(u"SELECT * FROM NOWHERE"_s);
        QVERIFY_THROWS_EXCEPTION(EIBInterBaseError, query.ExecSQL());
    }

    void dataSetFetchesOnDemand()
    {
        const QString path = IBTest::createDatabase(u"dataset"_s);
        TIBDatabase database;
        IBTest::connect(database, path);
        TIBTransaction transaction;
        transaction.SetDefaultDatabase(&database);
        TIBDataSet dataSet;
        dataSet.SetDatabase(&database);
        dataSet.SetTransaction(&transaction);
        // The recursive query yields 250 rows, N from 1 to 250, with TWICE equal to 2 * N.
        dataSet.SetSelectSQL(u"WITH RECURSIVE R (N) AS (SELECT 1 FROM RDB$DATABASE UNION ALL "
                             "SELECT N + 1 FROM R WHERE N < 250) SELECT N, N * 2 AS TWICE FROM R"_s);
        QSignalSpy active(&dataSet, &TIBDataSet::ActiveChanged);
        QSignalSpy fetched(&dataSet, &TIBDataSet::RowsFetched);

        // Open fetches only the first row; the rest wait until asked for.
        dataSet.Open();
        QVERIFY(dataSet.Active());
        QCOMPARE(active.count(), 1);
        QCOMPARE(dataSet.FieldCount(), 2);
        QCOMPARE(dataSet.FieldName(1), u"TWICE"_s);
        QCOMPARE(dataSet.RecordCount(), 1);
        QVERIFY(dataSet.CanFetchMore());
        // FetchMore returns how many rows it fetched: 1 plus 100 gives 101, and the RowsFetched
        // signal carries 1 and 100 for this batch.
        QCOMPARE(dataSet.FetchMore(100), 100);
        QCOMPARE(dataSet.RecordCount(), 101);
        QCOMPARE(fetched.last(), (QList<QVariant>{1, 100}));
        // Row 100 counted from 0 holds N = 101, so column 1 shows 202.
        QCOMPARE(dataSet.DisplayText(100, 1), u"202"_s);

        // Walking past the fetched rows fetches the rest.
        int count = 0;
        qint64 sum = 0;
        for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
            ++count;
            sum += dataSet.FieldByName(u"n"_s).AsInt64();
        }
        QCOMPARE(count, 250);
        // The walk visits N from 1 to 250, whose sum is 250 * 251 / 2 = 31375.
        QCOMPARE(sum, 250 * 251 / 2);
        QVERIFY(!dataSet.CanFetchMore());
        // With every row fetched, CanFetchMore is false and FetchMore returns 0.
        QCOMPARE(dataSet.FetchMore(10), 0);

        // Retaining keeps it, the end of the transaction closes it.
        transaction.CommitRetaining();
        QVERIFY(dataSet.Active());
        transaction.Commit();
        QVERIFY(!dataSet.Active());
        // ActiveChanged fired twice, once on Open and once on Commit, the last time with false;
        // the fetched rows are dropped too.
        QCOMPARE(active.count(), 2);
        QCOMPARE(active.last().first().toBool(), false);
        QCOMPARE(dataSet.RecordCount(), 0);

        // An open cursor is closed too, and the data set can be opened again.
        dataSet.Open();
        QVERIFY(dataSet.CanFetchMore());
        transaction.Rollback();
        QVERIFY(!dataSet.Active());
        // Open works again after the rollback, and FetchAll reads all 250 rows.
        dataSet.Open();
        dataSet.FetchAll();
        QCOMPARE(dataSet.RecordCount(), 250);
        // Closing the database also deactivates the data set.
        database.Close();
        QVERIFY(!dataSet.Active());
    }

    void dataSetRunsStatementsWithoutRows()
    {
        const QString path = IBTest::createDatabase(u"dataset-dml"_s);
        IBTest::exec(path, {u"CREATE TABLE T (I INTEGER)"_s});
        TIBDatabase database;
        IBTest::connect(database, path);
        TIBTransaction transaction;
        transaction.SetDefaultDatabase(&database);
        TIBDataSet dataSet;
        dataSet.SetDatabase(&database);
        // SetSelectSQL also takes a statement without a result; Open runs it in the database's
        // default transaction but leaves the data set inactive.
        dataSet.SetSelectSQL(u"INSERT INTO T VALUES (5)"_s);
        dataSet.Open();
        QVERIFY(!dataSet.Active());
        transaction.Commit();
        QCOMPARE(IBTest::rows(path, u"SELECT I FROM T"_s), QStringList{u"5"_s});

        dataSet.SetSelectSQL(u"SELECT I FROM T WHERE I < 0"_s);
        // A query matching no rows still opens: Active, zero records and Eof at once, and asking
        // for a field throws.
        dataSet.Open();
        QVERIFY(dataSet.Active());
        QCOMPARE(dataSet.RecordCount(), 0);
        QVERIFY(dataSet.Eof());
        QVERIFY_THROWS_EXCEPTION(EIBError, dataSet.Fields(0));
    }

    void lowerDialectDatabase()
    {
        const QString path = IBTest::createDatabase(u"dialect1"_s, u"NONE"_s, 1);
        TIBDatabase database;
        // Before connecting the component reports dialect 3; attaching takes the database's own
        // dialect 1.
        QCOMPARE(database.SQLDialect(), 3);
        IBTest::connect(database, path);
        QCOMPARE(database.SQLDialect(), 1);
        TIBTransaction transaction;
        transaction.SetDefaultDatabase(&database);
        TIBSQL sql;
        sql.SetDatabase(&database);
        // Dialect 1 reads double quotes as a string.
        sql.SetSQL(u"SELECT \"text\" FROM RDB$DATABASE"_s);
        sql.ExecQuery();
        QCOMPARE(sql.Fields(0).AsString(), u"text"_s);
    }

    void workerThreadsUseTheirOwnComponents()
    {
        const QString path = IBTest::createDatabase(u"threads"_s);
        IBTest::exec(path, {u"CREATE TABLE T (WORKER INTEGER, I INTEGER)"_s});
        QList<QThread *> threads;
        QStringList errors;
        QMutex errorsMutex;
        for (int worker = 0; worker < 4; ++worker) {
            // Each thread builds its own connection, transaction and statement; only the errors
            // list is shared, which is why every append holds the mutex.
            threads.append(QThread::create([path, worker, &errors, &errorsMutex]() {
                try {
                    TIBDatabase database;
                    IBTest::connect(database, path);
                    TIBTransaction transaction;
                    transaction.SetDefaultDatabase(&database);
                    TIBSQL sql;
                    sql.SetDatabase(&database);
                    for (int i = 0; i < 50; ++i) {
                        sql.SetSQL(u"INSERT INTO T VALUES (%1, %2)"_s.arg(worker).arg(i));
                        sql.ExecQuery();
                    }
                    transaction.Commit();
                } catch (const EIBError &error) {
                    const QMutexLocker lock(&errorsMutex);
                    errors.append(error.message());
                }
            }));
            threads.last()->start();
        }
        for (QThread *thread : std::as_const(threads)) {
            // Each thread is waited for up to 60000 ms before it is deleted, so no thread object
            // is destroyed while running.
            QVERIFY(thread->wait(60000));
            delete thread;
        }
        QCOMPARE(errors, QStringList());
        // Four workers inserting 50 rows each give 4 distinct worker values and 200 rows.
        QCOMPARE(IBTest::rows(path, u"SELECT COUNT(DISTINCT WORKER), COUNT(*) FROM T"_s),
                 QStringList{u"4|200"_s});
    }
};

// Runs the suite with a core application, so no GUI is needed.
QTEST_GUILESS_MAIN(TestIBDatabase)
#include "tst_ibdatabase.moc"
