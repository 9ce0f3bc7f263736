/*
 * Covers TDBData's own attach paths against a live server. Connect leaves the connection open and
 * commits a pending transaction when it is called again. Login is a probe that leaves nothing open
 * and throws EIBError when the server refuses. TestConnection reports failures only to the log and
 * is bounded by ConnectTimeoutSeconds. AttachService is exercised on the IBConfig service
 * component. The database is made once in initTestCase, and each test builds a fresh TDBData.
 */
#include "dbopsutil.h"

#include "common/messages.h"
#include "dbclient/ibdatabase.h"
#include "dbclient/iberror.h"
#include "dbclient/ibsql.h"
#include "dbclient/ibtransaction.h"
#include "platform/messagebox.h"

#include <QElapsedTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using Platform::MessageBoxRecorder;

// The data module's own connection and service attach.
class TestDBConnect : public QObject
{
    Q_OBJECT

private:
    QString path;

    // Turns the shared path into the form Connect, Login and TestConnection expect.
    QString connection() const { return TestServer::connectionString(path); }

private Q_SLOTS:
    void initTestCase()
    {
        VELMO_REQUIRE_SERVER();
        path = DbOps::makeDatabase(u"cn-main"_s, u"create table t (id integer);"_s);
    }

    void connectLeavesConnectionOpen()
    {
        TDBData data;
        MessageBoxRecorder boxes;
        QVERIFY(data.Connect(connection(), u"SYSDBA"_s, DbOps::adminPassword(), 3, u"UTF8"_s));
        QVERIFY(data.IBDatabase->Connected());
        // Exactly three parameters, in this order, with the password sent in plain text.
        QCOMPARE(data.IBDatabase->Params(),
                 QStringList({u"user_name=SYSDBA"_s, u"password="_s + DbOps::adminPassword(),
                              u"lc_ctype=UTF8"_s}));
        QVERIFY(boxes.boxes().isEmpty());
    }

    void connectCommitsOpenTransaction()
    {
        TDBData data;
        QVERIFY(data.Connect(connection(), u"SYSDBA"_s, DbOps::adminPassword(), 3, u"UTF8"_s));
        // The insert opens a transaction that stays open until something ends it.
        data.IBSQL->SetSQL(u"insert into t values (7)"_s);
        data.IBSQL->ExecQuery();
        QVERIFY(data.IBTransaction->InTransaction());
        QVERIFY(data.Connect(connection(), u"SYSDBA"_s, DbOps::adminPassword(), 3, u"UTF8"_s));
        QVERIFY(!data.IBTransaction->InTransaction());
        // The row is visible through a separate query, so the second Connect committed the pending
        // transaction instead of rolling it back.
        QCOMPARE(DbOps::queryValue(path, u"select count(*) from t where id = 7"_s), u"1"_s);
    }

    void connectFailure_data()
    {
        QTest::addColumn<bool>("quiet");
        QTest::newRow("window") << false;
        QTest::newRow("quiet") << true;
    }

    void connectFailure()
    {
        QFETCH(bool, quiet);
        DbOps::TestLog log;
        TDBData data;
        data.SetQuiet(quiet);
        MessageBoxRecorder boxes;
        QVERIFY(!data.Connect(connection(), u"SYSDBA"_s, u"wrong"_s, 3, u"UTF8"_s));
        QVERIFY(!data.IBDatabase->Connected());
        if (quiet) {
            QVERIFY(boxes.boxes().isEmpty());
        } else {
            QCOMPARE(boxes.boxes().size(), 1);
            // The catalogue text comes first, then a sentence about the refused login, then the
            // server's own reply.
            QVERIFY(boxes.boxes().at(0).text.startsWith(
                Msg(20) + u"\nСервер не принял имя пользователя или пароль.\nОтвет сервера: "_s));
            QCOMPARE(boxes.boxes().at(0).flags, 0x10u);
            QCOMPARE(boxes.boxes().at(0).caption, Platform::applicationTitle());
        }
        // The log gets the failure in both modes.
        QVERIFY(!log.text().trimmed().isEmpty());
    }

    void loginIsAProbe()
    {
        TDBData data;
        // Login succeeds but does not stay connected.
        data.Login(connection(), u"SYSDBA"_s, DbOps::adminPassword(), 3);
        QVERIFY(!data.IBDatabase->Connected());
        // A refused login throws EIBError instead of returning a result.
        QVERIFY_THROWS_EXCEPTION(EIBError, data.Login(connection(), u"SYSDBA"_s, u"wrong"_s, 3));
        QVERIFY(!data.IBDatabase->Connected());
        // A Login closes a connection that Connect left open.
        QVERIFY(data.Connect(connection(), u"SYSDBA"_s, DbOps::adminPassword(), 3, u"UTF8"_s));
        data.Login(connection(), u"SYSDBA"_s, DbOps::adminPassword(), 3);
        QVERIFY(!data.IBDatabase->Connected());
    }

    void testConnection()
    {
        DbOps::TestLog log;
        TDBData data;
        MessageBoxRecorder boxes;
        QVERIFY(data.TestConnection(connection(), u"SYSDBA"_s, DbOps::adminPassword(), 3));
        // A successful probe writes nothing to the log.
        QVERIFY(log.text().isEmpty());
        QVERIFY(!data.TestConnection(connection(), u"SYSDBA"_s, u"wrong"_s, 3));
        QVERIFY(!data.TestConnection(TestServer::connectionString(u"/no/such.fdb"_s), u"SYSDBA"_s,
                                     DbOps::adminPassword(), 3));
        QVERIFY(boxes.boxes().isEmpty());
        // Each of the two failures adds one newline-ended log line and no box, even with quiet
        // mode off.
        QCOMPARE(log.text().count(u'\n'), 2);
        QVERIFY(!data.IBDatabase->Connected());
    }

    void testConnectionGivesUpOnSilentHost()
    {
        // A port that takes the connection but never answers, like a host
        // behind a firewall that swallows packets: without a time limit the
        // probe would hang there.
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(listener >= 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&address), length) == 0);
        // With the socket listening, the system completes the connection, but nothing ever reads
        // from or writes to it.
        QVERIFY(::listen(listener, 4) == 0);
        QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0);
        const QString silent = u"127.0.0.1/%1:/db.fdb"_s.arg(ntohs(address.sin_port));

        TDBData data;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!data.TestConnection(silent, u"SYSDBA"_s, u"x"_s, 3));
        const qint64 elapsed = clock.elapsed();
        ::close(listener);
        // Allows 5 seconds beyond the connect timeout for the attempt and its cleanup.
        QVERIFY2(elapsed < (TDBData::ConnectTimeoutSeconds + 5) * 1000,
                 qPrintable(QString::number(elapsed)));
        // The limit stays: every later attach has it too.
        QCOMPARE(data.IBDatabase->ConnectTimeout(), TDBData::ConnectTimeoutSeconds);
    }

    void attachService_data()
    {
        QTest::addColumn<bool>("quiet");
        QTest::newRow("window") << false;
        QTest::newRow("quiet") << true;
    }

    void attachService()
    {
        QFETCH(bool, quiet);
        DbOps::TestLog log;
        TDBData data;
        data.SetQuiet(quiet);
        MessageBoxRecorder boxes;
        QVERIFY(data.AttachService(data.IBConfig, DbOps::server(), u"TCP"_s, u"SYSDBA"_s,
                                   DbOps::adminPassword()));
        QVERIFY(data.IBConfig->Active());
        QCOMPARE(data.IBConfig->Protocol(), TProtocol::TCP);
        // Deactivates the service, so the failing attempt below starts from an inactive component.
        data.IBConfig->SetActive(false);

        QVERIFY(
            !data.AttachService(data.IBConfig, DbOps::server(), u"TCP"_s, u"SYSDBA"_s, u"wrong"_s));
        QVERIFY(!data.IBConfig->Active());
        if (quiet) {
            QVERIFY(boxes.boxes().isEmpty());
        } else {
            QCOMPARE(boxes.boxes().size(), 1);
            // The same layout as Connect's failure, with Msg(91) as the catalogue text.
            QVERIFY(boxes.boxes().at(0).text.startsWith(
                Msg(91) + u"\nСервер не принял имя пользователя или пароль.\nОтвет сервера: "_s));
            QCOMPARE(boxes.boxes().at(0).flags, 0x10u);
        }
        // One log line for the one failure, in both modes.
        QCOMPARE(log.text().count(u'\n'), 1);
    }
};

QTEST_MAIN(TestDBConnect)
#include "tst_dbconnect.moc"
