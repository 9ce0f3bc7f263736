#include "servicetestutil.h"

#include "dbclient/iberror.h"
#include "dbclient/tcpreach.h"

#include <QtTest>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace ServiceTest;

// Attaching to the service manager: what succeeds and how failures read.
class TestServiceAttach : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { VELMO_REQUIRE_SERVER(); }

    void attachAndDetach()
    {
        TIBConfigService service;
        QVERIFY(!service.Active());
        service.SetServerName(TestServer::serverText());
        service.SetProtocol(TProtocol::TCP);
        service.Params().append(u"user_name="_s + TestServer::info().user);
        service.Params().append(u"password="_s + TestServer::info().password);
        service.SetActive(true);
        QVERIFY(service.Active());
        QVERIFY(!service.IsServiceRunning());
        service.SetActive(false);
        QVERIFY(!service.Active());
        // Detaching twice is harmless.
        service.Detach();
    }

    void failures_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("text");
        QTest::newRow("wrong password")
            << TestServer::serverText() << u"wrong-password"_s << u"password"_s;
        // Port 1 on the loopback: nothing listens there.
        QTest::newRow("no server listening") << u"127.0.0.1/1"_s << TestServer::info().password
                                             << u"Unable to complete network request"_s;
    }

    void failures()
    {
        QFETCH(QString, server);
        QFETCH(QString, password);
        QFETCH(QString, text);
        TIBBackupService service;
        service.SetServerName(server);
        service.SetProtocol(TProtocol::TCP);
        service.SetParams({u"user_name="_s + TestServer::info().user, u"password="_s + password});
        try {
            service.Attach();
            QFAIL("the attach succeeded");
        } catch (const EIBInterBaseError &e) {
            QVERIFY2(e.message().contains(text), qPrintable(e.message()));
            QVERIFY(e.ibErrorCode() != 0);
        }
        QVERIFY(!service.Active());
    }

    // Short requests of one run share one connection to the service
    // manager; one that saw a failure, or was cut meanwhile, is never used
    // again, and the requests still succeed over a new one.
    void sharedConnections()
    {
        const QString path = TestServer::freshPath(u"shared"_s);
        QCOMPARE(createDatabase(path, u"create table t (id integer);"_s), 0);
        const auto readHeader = [&path](bool shared, const QString &database = QString()) {
            TIBConfigService service;
            service.SetShared(shared);
            service.SetDatabaseName(database.isEmpty() ? path : database);
            attach(service);
            const QStringList header = service.DatabaseHeader();
            // The connection that carried the read.
            const std::optional<TcpReach::SocketEnd> end = service.LocalEnd();
            service.Detach();
            if (!end || !header.join(u'\n').contains(u"Next transaction"_s))
                throw EIBError(u"no header or no connection end"_s);
            return *end;
        };
        const TcpReach::SocketEnd first = readHeader(true);
        QCOMPARE(readHeader(true), first);
        QCOMPARE(readHeader(true), first);
        // A component that does not share connects anew and leaves the idle
        // connection alone.
        QVERIFY(readHeader(false) != first);
        QCOMPARE(readHeader(true), first);

        // A request that fails: its connection is not given to the next one.
        TcpReach::SocketEnd failed;
        {
            TIBConfigService service;
            service.SetShared(true);
            service.SetDatabaseName(TestServer::freshPath(u"missing"_s));
            attach(service);
            QCOMPARE(*service.LocalEnd(), first);
            QVERIFY_THROWS_EXCEPTION(EIBInterBaseError, service.DatabaseHeader());
            failed = *service.LocalEnd();
        }
        // Closed, not kept for later.
        QVERIFY(!TcpReach::ownLocalEnds().contains(failed));
        const TcpReach::SocketEnd afterFailure = readHeader(true);
        QCOMPARE(readHeader(true), afterFailure);

        if (::geteuid() != 0)
            QSKIP("cutting a connection (ss -K) needs the superuser");
        // The idle connection is cut as a network glitch would cut it.
        QProcess ss;
        ss.start(u"ss"_s, {u"-K"_s, u"-t"_s,
                           u"dport = :%1 and sport = :%2"_s.arg(TestServer::info().port).arg(
                               afterFailure.port)});
        QVERIFY(ss.waitForFinished(10000));
        QVERIFY2(ss.readAllStandardOutput().contains(QByteArray::number(afterFailure.port)),
                 "ss -K cut nothing");
        // (The new connection may get the cut one's port again.)
        const TcpReach::SocketEnd afterCut = readHeader(true);
        QCOMPARE(readHeader(true), afterCut);
    }

    void destructorDetaches()
    {
        // A component destroyed while attached leaves no error behind.
        auto *service = new TIBValidationService;
        attach(*service);
        QVERIFY(service->Active());
        delete service;
    }
};

QTEST_GUILESS_MAIN(TestServiceAttach)
#include "tst_serviceattach.moc"
