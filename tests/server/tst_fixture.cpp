/*
 * Checks that the private server answers a service-manager request made with the fixture's user
 * and password, and refuses the same request with a wrong password; a tool's zero exit code counts
 * as success.
 */
#include "testserver.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;

// The fixture's server is up and answers service requests with its password.
class TestFixture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void serviceManagerAnswers()
    {
        VELMO_REQUIRE_SERVER();
        QString output;
        const int rc = TestServer::runTool(
            u"fbsvcmgr"_s,
            {TestServer::serviceName(), u"-user"_s, TestServer::info().user, u"-password"_s,
             TestServer::info().password, u"info_server_version"_s},
            &output);
        QCOMPARE(rc, 0);
        // The output goes into the failure message, so a refused or unexpected reply shows what
        // the server actually said.
        QVERIFY2(output.contains(u"3.0"_s), qPrintable(output));
    }

    void wrongPasswordIsRefused()
    {
        VELMO_REQUIRE_SERVER();
        QString output;
        const int rc = TestServer::runTool(
            u"fbsvcmgr"_s,
            {TestServer::serviceName(), u"-user"_s, TestServer::info().user, u"-password"_s,
             u"wrong"_s, u"info_server_version"_s},
            &output);
        // Only a non-zero exit code is required; the wording of the refusal is not checked.
        QVERIFY(rc != 0);
    }
};

// No widgets are involved, only external tools, so a core application is enough.
QTEST_GUILESS_MAIN(TestFixture)
#include "tst_fixture.moc"
