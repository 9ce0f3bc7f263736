// The window's database status against the fixture's server: a database that
// answers, and one on a port where nothing listens.
#include "ibtestdb.h"
#include "testserver.h"

#include "app/indicatorpanel.h"
#include "app/mainform.h"
#include "common/messages.h"
#include "config/configdata.h"
#include "config/dbinfo.h"
#include "platform/messagebox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Builds one settings entry for the fixture server: TCP, dialect 3 and the fixture's password. The
// caller picks the server text and path, so the same entry can point at a live database or at a
// port with no listener.
TDBInfo description(const QString &server, const QString &path)
{
    TDBInfo info;
    info.Description = u"Тестовая база"_s;
    info.Server = server;
    info.Protocol = u"TCP"_s;
    info.Database = path;
    info.Dialect = 3;
    info.SetPassword(TestServer::info().password);
    return info;
}

QString hintOverIndicator(TMainForm &form)
{
    // grab() paints the indicator offscreen first, so the move below reaches a widget that is laid
    // out with its current state.
    form.StatusIndicator->grab(); // paints, as the screen would
    const QPointF at(5, form.StatusIndicator->height() / 2);
    // The move goes straight to the indicator at a point five pixels in and halfway down, with no
    // real cursor. The hint is then read from the status bar's tooltip, not the indicator's.
    QMouseEvent move(QEvent::MouseMove, at, form.StatusIndicator->mapToGlobal(at), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(form.StatusIndicator, &move);
    return form.StatusBar->toolTip();
}

} // namespace

class TestMainFormStatusServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each test points the default settings file into its own temporary directory, so the name is
    // cleared after every test.
    void cleanup() { TConfigData::setDefaultFileName(QString()); }

    // Start-up tests the current database; Ctrl+C tests it again and says
    // what it found.
    void status_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("image");
        QTest::addColumn<int>("hint");
        QTest::addColumn<int>("box");
        QTest::addColumn<unsigned>("flags");
        // The text column is empty for the closed port, and the other numbers are compared as
        // given. The hint number is checked both after start-up and after Ctrl+C.
        QTest::newRow("server answers") << true << u"excl_off"_s << 12 << 118 << 55 << 0x40u;
        QTest::newRow("nothing listens") << false << QString() << 15 << 119 << 56 << 0x30u;
    }

    void status()
    {
        VELMO_REQUIRE_SERVER();
        QFETCH(bool, reachable);
        QFETCH(QString, text);
        QFETCH(int, image);
        QFETCH(int, hint);
        QFETCH(int, box);
        QFETCH(unsigned, flags);

        TDBInfo info;
        if (reachable) {
            info = description(TestServer::serverText(), IBTest::createDatabase(u"status"_s));
        } else {
            // closedPort must give a positive port. freshPath names a database that is never
            // created, so start-up finds nothing answering.
            const int port = TestServer::closedPort();
            QVERIFY(port > 0);
            info = description(u"127.0.0.1/%1"_s.arg(port), TestServer::freshPath(u"none"_s));
        }
        QTemporaryDir dir;
        TConfigData::setDefaultFileName(dir.filePath(u"velmo.settings"_s));
        {
            // The settings object lives only in this block, so it is destroyed before the form is
            // built on the same default file name.
            TConfigData config;
            config.Configured = true;
            config.Databases = {info};
        }

        Platform::MessageBoxRecorder boxes;
        TMainForm form({u"velmo"_s});
        form.FormCreate();
        QVERIFY(form.ShowMainForm());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // QTRY polls until the start-up check ends, with its default timeout of 5 s.
        QTRY_VERIFY(!form.CheckingStatus());
        QCOMPARE(form.StatusIndicatorText(), text);
        QCOMPARE(hintOverIndicator(form), Msg(hint));
        QCOMPARE(form.IndicatorImage(), image);
        QVERIFY(boxes.boxes().isEmpty());

        // The window must be active for the Ctrl+C click to reach the form's shortcut.
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(&form, Qt::Key_C, Qt::ControlModifier);
        // The wait allows up to 15 s for exactly one box. The clock then checks that the test on
        // the closed port also ended within that time.
        QTRY_COMPARE_WITH_TIMEOUT(boxes.boxes().size(), 1, 15000);
        QVERIFY(clock.elapsed() < 15000); // the client library gives up in time
        QCOMPARE(boxes.boxes().at(0).text, Msg(box));
        QCOMPARE(boxes.boxes().at(0).flags, flags);
        QCOMPARE(boxes.boxes().at(0).caption, u"Торналин"_s);
        QCOMPARE(form.GetDBStatus(form.CurrentDBInfo()), reachable ? dbsMultiUser : dbsUnavailable);
        QCOMPARE(hintOverIndicator(form), Msg(hint));
    }

    // An exclusive database that still answers stays exclusive.
    void exclusiveStaysAfterASuccessfulTest()
    {
        VELMO_REQUIRE_SERVER();
        QTemporaryDir dir;
        TConfigData::setDefaultFileName(dir.filePath(u"velmo.settings"_s));
        {
            TConfigData config;
            config.Configured = true;
            config.Databases = {
                description(TestServer::serverText(), IBTest::createDatabase(u"exclusive"_s))};
        }
        Platform::MessageBoxRecorder boxes;
        TMainForm form({u"velmo"_s});
        form.FormCreate();
        // The database is marked exclusive before the test is triggered. A successful test must
        // give message 55 and still show excl_on.
        form.SetDBStatus(form.CurrentDBInfo(), dbsExclusive);
        form.actTestConnection->trigger();
        QTRY_COMPARE(boxes.boxes().size(), 1);
        QCOMPARE(form.StatusIndicatorText(), u"excl_on"_s);
        QCOMPARE(boxes.boxes().last().text, Msg(55));
    }
};

// The moc include is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestMainFormStatusServer)
#include "tst_mainformstatus.moc"
