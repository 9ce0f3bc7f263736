/*
 * Runs the SQL script runner against a freshly created database on a live server and checks what
 * each script leaves behind. Every test builds a ScriptConnection, which connects, sets up a
 * read-write read_committed transaction and points the script at both; the text is then set
 * directly or loaded from a file, and ExecuteScript is called. The rows of runs pair a script with
 * how to end the transaction still open afterwards, the expected error (reason, line, statement)
 * and a check query. That query is read back through a separate connection via IBTest::rows once
 * the script's connection is gone. The other tests cover server error codes, running one script
 * twice, a missing connection, file encodings and missing files.
 */
#include "common/textcodec.h"
#include "dbclient/ibdatabase.h"
#include "dbclient/iberror.h"
#include "dbclient/ibscript.h"
#include "dbclient/ibtransaction.h"
#include "ibtestdb.h"
#include "testserver.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// The script's connection: the transaction kind of the program's scripts.
struct ScriptConnection
{
    // Declared first so it is built before, and destroyed after, the transaction and script that
    // point at it, since members are destroyed in reverse order.
    TIBDatabase database;
    TIBTransaction transaction;
    TIBScript script;

    // charset defaults to UTF8; the file test passes WIN1251 to match the database it creates.
    explicit ScriptConnection(const QString &path, const QString &charset = u"UTF8"_s)
    {
        IBTest::connect(database, path, charset);
        transaction.SetDefaultDatabase(&database);
        transaction.Params() = {u"read"_s, u"write"_s, u"read_committed"_s, u"rec_version"_s,
                                u"nowait"_s};
        script.SetDatabase(&database);
        script.SetTransaction(&transaction);
    }
};

} // namespace

class TestIBScript : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { VELMO_REQUIRE_SERVER(); }

    // errorLine and errorStatement matter only when errorContains is set; rows that succeed pass 0
    // and an empty string.
    void runs_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("commitAfter"); // else roll back what is left open
        QTest::addColumn<QString>("errorContains"); // empty: the script succeeds
        QTest::addColumn<int>("errorLine");
        QTest::addColumn<QString>("errorStatement");
        QTest::addColumn<QString>("check"); // a query run afterwards
        QTest::addColumn<QStringList>("expected");

        // Inside SET TERM ^ the semicolons of the procedure body do not end statements, so the
        // whole CREATE PROCEDURE goes as one; FILL 3 then inserts 1, 2 and 3.
        QTest::newRow("SET TERM with a procedure body")
            << u"CREATE TABLE T (I INTEGER);\n"
               "SET TERM ^ ;\n"
               "CREATE PROCEDURE FILL (N INTEGER) AS\n"
               "DECLARE I INTEGER = 0;\n"
               "BEGIN\n"
               "  WHILE (I < N) DO BEGIN I = I + 1; INSERT INTO T VALUES (:I); END\n"
               "END^\n"
               "SET TERM ; ^\n"
               "EXECUTE PROCEDURE FILL 3;"_s
            << true << QString() << 0 << QString() << u"SELECT I FROM T ORDER BY I"_s
            << QStringList{u"1"_s, u"2"_s, u"3"_s};
        // A doubled quote reads back as one, and the q-string keeps text that would otherwise look
        // like a comment and a terminator; the expected list is in ORDER BY S order, so '--;'
        // comes first.
        QTest::newRow("terminators in strings and comments")
            << u"CREATE TABLE T (S VARCHAR(20));\n"
               "-- a comment; with a terminator\n"
               "INSERT INTO T VALUES ('a;b'); /* and ; here */\n"
               "INSERT INTO T VALUES ('it''s; /* no */');\n"
               "INSERT INTO T VALUES (q'{--;}');"_s
            << true << QString() << 0 << QString() << u"SELECT S FROM T ORDER BY S"_s
            << QStringList{u"--;"_s, u"a;b"_s, u"it's; /* no */"_s};
        // The client library reads INSERT, UPDATE, DELETE and MERGE sent for
        // immediate execution itself, and knows no q-strings: a quote inside
        // one was taken for an open string.
        QTest::newRow("q-strings with quotes and terminators inside")
            << u"CREATE TABLE QS (ID INTEGER, S VARCHAR(20));\n"
               "INSERT INTO QS VALUES (1, q'{a;b'c}');\n"
               "insert into qs values (2, Q'(d'e)');\n"
               "INSERT INTO QS VALUES (3, q'[f'';]');\n"
               "INSERT INTO QS VALUES (4, q'<g'h>');\n"
               "INSERT INTO QS VALUES (5, q'!i'j!');\n"
               "UPDATE QS SET S = S || q'{'}' WHERE S = q'(d'e)';\n"
               "DELETE FROM QS WHERE S = q'<g'h>';\n"
               "MERGE INTO QS USING RDB$DATABASE ON ID = 6 WHEN NOT MATCHED THEN\n"
               "  INSERT VALUES (6, q'#k'l;#');\n"
               "ALTER TABLE QS ALTER S SET DEFAULT q'{m'n}';\n"
               "INSERT INTO QS (ID) VALUES (7);"_s
            << true << QString() << 0 << QString() << u"SELECT ID || S FROM QS ORDER BY ID"_s
            << QStringList{u"1a;b'c"_s, u"2d'e'"_s, u"3f'';"_s, u"5i'j"_s, u"6k'l;"_s,
                           u"7m'n"_s};
        // commitAfter is false: COMMIT WORK keeps row 1, and the rollback at the end drops row 2.
        QTest::newRow("COMMIT inside stays when the rest is rolled back")
            << u"CREATE TABLE T (I INTEGER);\nINSERT INTO T VALUES (1);\nCOMMIT WORK;\n"
               "INSERT INTO T VALUES (2);"_s
            << false << QString() << 0 << QString() << u"SELECT I FROM T"_s
            << QStringList{u"1"_s};
        // ROLLBACK drops the first insert while the table, already committed as DDL, stays; the
        // final commit keeps row 2.
        QTest::newRow("ROLLBACK inside")
            << u"CREATE TABLE T (I INTEGER);\nINSERT INTO T VALUES (1);\nROLLBACK;\n"
               "INSERT INTO T VALUES (2);"_s
            << true << QString() << 0 << QString() << u"SELECT I FROM T"_s
            << QStringList{u"2"_s};
        // The table exists because the DDL was committed by itself, but the insert is left in the
        // open transaction and rolled back, so the count is 0.
        QTest::newRow("DDL is committed at once by default")
            << u"CREATE TABLE T (I INTEGER);\nINSERT INTO T VALUES (1);"_s << false << QString()
            << 0 << QString() << u"SELECT COUNT(*) FROM T"_s << QStringList{u"0"_s};
        // Committing the second CREATE TABLE must not commit the insert into A that comes before
        // it; the final rollback drops both inserts, giving 0/0.
        QTest::newRow("DDL between inserts leaves the inserts to the caller")
            << u"CREATE TABLE A (I INTEGER);\nINSERT INTO A VALUES (1);\n"
               "CREATE TABLE B (I INTEGER);\nINSERT INTO B VALUES (2);"_s
            << false << QString() << 0 << QString()
            << u"SELECT (SELECT COUNT(*) FROM A) || '/' || (SELECT COUNT(*) FROM B)"
               " FROM RDB$DATABASE"_s
            << QStringList{u"0/0"_s};
        // KEEP is created before AUTODDL is turned off and stays; T is left in the transaction
        // that gets rolled back, so only one of the two names is found.
        QTest::newRow("SET AUTODDL OFF leaves DDL in the transaction")
            << u"CREATE TABLE KEEP (I INTEGER);\nSET AUTODDL OFF;\nCREATE TABLE T (I INTEGER);"_s
            << false << QString() << 0 << QString()
            << u"SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME IN ('T', 'KEEP')"_s
            << QStringList{u"1"_s};
        // In dialect 1 a double-quoted token is a string literal, not an identifier, so "dq" is
        // stored as text.
        QTest::newRow("SET SQL DIALECT for the statements after it")
            << u"CREATE TABLE T (S VARCHAR(10));\nSET SQL DIALECT 1;\nINSERT INTO T VALUES (\"dq\");"_s
            << true << QString() << 0 << QString() << u"SELECT S FROM T"_s
            << QStringList{u"dq"_s};
        // SET NAMES and SET LIST are passed over instead of failing, and the last insert runs
        // though no semicolon ends it.
        QTest::newRow("last statement without terminator, isql settings skipped")
            << u"SET NAMES WIN1251;\nSET LIST ON;\nCREATE TABLE T (I INTEGER);\n"
               "INSERT INTO T VALUES (5)"_s
            << true << QString() << 0 << QString() << u"SELECT I FROM T"_s << QStringList{u"5"_s};
        QTest::newRow("failing third statement stops the script")
            << u"CREATE TABLE T (I INTEGER);\n"
               "INSERT INTO T VALUES (1);\n"
               "\n"
               "INSERT INTO MISSING\n  VALUES (2);\n"
               "INSERT INTO T VALUES (3);"_s
            << true << u"MISSING"_s << 4 << u"INSERT INTO MISSING\n  VALUES (2)"_s
            << u"SELECT I FROM T"_s << QStringList{u"1"_s};
        QTest::newRow("failing DDL after a procedure")
            << u"SET TERM ^;\nCREATE PROCEDURE P AS\nBEGIN\nEND^\nSET TERM ;^\n"
               "CREATE TABLE P (I INTEGER);\nCREATE TABLE X (I INTEGER);"_s
            << true << u"unsuccessful metadata update"_s << 6 << u"CREATE TABLE P (I INTEGER)"_s
            << u"SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'X'"_s
            << QStringList{u"0"_s};
        // The SELECT is executed, not skipped, so its division by zero stops the script; T exists
        // but stays empty because the insert after it never runs.
        QTest::newRow("a SELECT runs and can fail")
            << u"CREATE TABLE T (I INTEGER);\nSELECT 1 / 0 FROM RDB$DATABASE;\n"
               "INSERT INTO T VALUES (1);"_s
            << true << u"divide by zero"_s << 2 << u"SELECT 1 / 0 FROM RDB$DATABASE"_s
            << u"SELECT COUNT(*) FROM T"_s << QStringList{u"0"_s};
        QTest::newRow("unclosed string runs nothing")
            << u"CREATE TABLE T (I INTEGER);\nINSERT INTO T VALUES (1);\n"
               "INSERT INTO T VALUES ('2);\n"_s
            << true << u"Не закрыта строка"_s << 3 << u"INSERT INTO T VALUES ('2);"_s
            << u"SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'T'"_s
            << QStringList{u"0"_s};
        // CONNECT is refused while the text is parsed, so T is not created either.
        QTest::newRow("CONNECT is refused")
            << u"CREATE TABLE T (I INTEGER);\nCONNECT 'other.fdb' USER 'SYSDBA';"_s << true
            << u"CONNECT"_s << 2 << u"CONNECT 'other.fdb' USER 'SYSDBA'"_s
            << u"SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'T'"_s
            << QStringList{u"0"_s};
        // SET TRANSACTION is refused too, but not as a parse error; the check only shows that the
        // connection still answers.
        QTest::newRow("SET TRANSACTION is refused")
            << u"SET TRANSACTION READ ONLY;"_s << true << u"SET TRANSACTION"_s << 1
            << u"SET TRANSACTION READ ONLY"_s << u"SELECT 1 FROM RDB$DATABASE"_s
            << QStringList{u"1"_s};
    }

    void runs()
    {
        QFETCH(QString, script);
        QFETCH(bool, commitAfter);
        QFETCH(QString, errorContains);
        QFETCH(int, errorLine);
        QFETCH(QString, errorStatement);
        QFETCH(QString, check);
        QFETCH(QStringList, expected);

        const QString path = IBTest::createDatabase(u"script"_s);
        {
            // Kept in its own block so the connection is closed before IBTest::rows reads the
            // database through a fresh one.
            ScriptConnection connection(path);
            connection.script.SetScript(script);
            try {
                connection.script.ExecuteScript();
                // Reached only when ExecuteScript returns, so a row that expects an error fails
                // here.
                QVERIFY2(errorContains.isEmpty(), "the script did not fail");
            } catch (const EIBScriptError &error) {
                // The message must contain both the reason and the failing statement, as the last
                // checks below require.
                QVERIFY2(!errorContains.isEmpty(), qPrintable(error.message()));
                QVERIFY2(error.reason().contains(errorContains), qPrintable(error.reason()));
                QCOMPARE(error.lineNumber(), errorLine);
                QCOMPARE(error.statement(), errorStatement);
                QVERIFY(error.message().contains(error.reason()));
                QVERIFY(error.message().contains(errorStatement));
                // Only a text that does not parse runs nothing at all.
                QCOMPARE(error.isParseError(),
                         errorContains == u"Не закрыта строка"_s || errorContains == u"CONNECT"_s);
            }
            // After a failure the transaction may already be closed, so it is ended only while
            // still active.
            if (connection.transaction.InTransaction()) {
                if (commitAfter)
                    connection.transaction.Commit();
                else
                    connection.transaction.Rollback();
            }
        }
        QCOMPARE(IBTest::rows(path, check), expected);
    }

    // A failure from the server is wrapped in EIBScriptError but keeps its codes: the unknown
    // table NOWHERE must give SQL code -204 and a non-zero server error code.
    void serverErrorsKeepTheirCodes()
    {
        const QString path = IBTest::createDatabase(u"script-codes"_s);
        ScriptConnection connection(path);
        connection.script.SetScript(u"SELECT * FROM NOWHERE;"_s);
        try {
            connection.script.ExecuteScript();
            QFAIL("ran");
        } catch (const EIBScriptError &error) {
            QCOMPARE(error.sqlCode(), -204);
            QVERIFY(error.ibErrorCode() != 0);
        }
    }

    // SetScript also takes a list of lines, and COMMIT is not counted, so three statements run.
    // The first run commits 1 and updates it to 2; the second inserts a new 1, commits, and
    // updates both, leaving 2 and 3 after the final commit.
    void statementsAreCountedAndTheScriptRunsTwice()
    {
        const QString path = IBTest::createDatabase(u"script-twice"_s);
        IBTest::exec(path, {u"CREATE TABLE T (I INTEGER)"_s});
        ScriptConnection connection(path);
        connection.script.SetScript(QStringList{u"INSERT INTO T VALUES (1);"_s, u"COMMIT;"_s,
                                                u"UPDATE T SET I = I + 1;"_s,
                                                u"DELETE FROM T WHERE I > 100;"_s});
        connection.script.ExecuteScript();
        QCOMPARE(connection.script.StatementsExecuted(), 3);
        connection.script.ExecuteScript();
        connection.transaction.Commit();
        QCOMPARE(IBTest::rows(path, u"SELECT I FROM T ORDER BY I"_s),
                 (QStringList{u"2"_s, u"3"_s}));
    }

    // ExecuteScript throws EIBError both with no database set and with a database object that was
    // never connected.
    void withoutConnectionOrTransaction()
    {
        TIBScript script;
        script.SetScript(u"SELECT 1 FROM RDB$DATABASE;"_s);
        QVERIFY_THROWS_EXCEPTION(EIBError, script.ExecuteScript());
        TIBDatabase database;
        script.SetDatabase(&database);
        QVERIFY_THROWS_EXCEPTION(EIBError, script.ExecuteScript());
    }

    // The same text in three encodings; LoadFromFile must read each one into the same row, with
    // the Cyrillic comment skipped and the semicolon inside the value left in place.
    void scriptFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QString text = u"CREATE TABLE T (S VARCHAR(20));\n-- комментарий\n"
                             "INSERT INTO T VALUES ('Ёлка; №5');\n"_s;
        QTest::newRow("windows-1251") << TextCodec::toCp1251(text);
        QTest::newRow("UTF-8") << text.toUtf8();
        QTest::newRow("UTF-8 with a byte order mark") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    }

    void scriptFiles()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(u"script.sql"_s);
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();

        // Database and connection both use WIN1251, so the text must pass through that charset on
        // the way in.
        const QString path = IBTest::createDatabase(u"script-file"_s, u"WIN1251"_s);
        {
            ScriptConnection connection(path, u"WIN1251"_s);
            connection.script.LoadFromFile(file);
            connection.script.ExecuteScript();
            connection.transaction.Commit();
        }
        QCOMPARE(IBTest::rows(path, u"SELECT S FROM T"_s), QStringList{u"Ёлка; №5"_s});
    }

    // The error for a missing file must name its path, and an empty path is refused with EIBError
    // as well.
    void missingScriptFile()
    {
        TIBScript script;
        try {
            script.LoadFromFile(u"/nonexistent/velmo.sql"_s);
            QFAIL("loaded");
        } catch (const EIBError &error) {
            QVERIFY2(error.message().contains(u"/nonexistent/velmo.sql"_s),
                     qPrintable(error.message()));
        }
        QVERIFY_THROWS_EXCEPTION(EIBError, script.LoadFromFile(QString()));
    }
};

QTEST_GUILESS_MAIN(TestIBScript)
#include "tst_ibscript.moc"
