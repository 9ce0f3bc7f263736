#include "servicetestutil.h"

#include "dbclient/iberror.h"

#include <QtTest>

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
