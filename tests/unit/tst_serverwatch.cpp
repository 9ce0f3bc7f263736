// The watch over a server a run waits for: which server a connection text
// names, and the verdict on one that stops answering, against a loopback
// port that takes connections and never says a word. The bounds are
// shortened; the real server's answers are tried in the server tests.
#include "dbclient/iberror.h"
#include "dbclient/serverwatch.h"
#include "dbclient/tcpreach.h"
#include "loopbackports.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int boundMs = 1500;
constexpr int probeAfterMs = 300;

// A connection of this process to the port, as a connection of the client
// library's would be: returns its descriptor.
int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Records what the handler is told.
struct Told
{
    std::atomic<int> count = 0;
    QString server;
    QString text;
};

} // namespace

class TestServerWatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { ServerWatch::setBoundsForTests(boundMs, probeAfterMs); }

    void cleanup()
    {
        ServerWatch::setSilenceHandler({});
        ServerWatch::setBoundsForTests(0, 0);
    }

    void names_data()
    {
        QTest::addColumn<QString>("connection");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("serviceManager");

        QTest::newRow("host and port") << u"127.0.0.1/3051:/data/a.fdb"_s << u"127.0.0.1/3051"_s
                                       << u"127.0.0.1/3051:service_mgr"_s;
        QTest::newRow("host alone: the default port")
            << u"DB.example:/data/a.fdb"_s << u"db.example/3050"_s << u"DB.example:service_mgr"_s;
        QTest::newRow("the default port by its service name")
            << u"srv/gds_db:alias"_s << u"srv/3050"_s << u"srv/gds_db:service_mgr"_s;
        QTest::newRow("service manager") << u"srv/3055:service_mgr"_s << u"srv/3055"_s
                                         << u"srv/3055:service_mgr"_s;
        QTest::newRow("IPv6") << u"[::1]/3051:/d/a.fdb"_s << u"[::1]/3051"_s
                              << u"[::1]/3051:service_mgr"_s;
        QTest::newRow("local path") << u"/data/a.fdb"_s << QString() << QString();
        QTest::newRow("embedded services") << u"service_mgr"_s << QString() << QString();
    }

    void names()
    {
        QFETCH(QString, connection);
        QFETCH(QString, key);
        QFETCH(QString, serviceManager);
        QCOMPARE(ServerWatch::serverKey(connection), key);
        QCOMPARE(ServerWatch::serviceManagerOf(connection), serviceManager);
    }

    // Nothing answers: within the bound the verdict holds, a connection that
    // waits for an answer comes back at once, a new one fails with the
    // verdict's text without a try, and the handler is told once. Once the
    // run is over the server is tried again.
    void silenceEndsTheWait()
    {
        const LoopbackPorts::SilentPort silent;
        QVERIFY(silent.port() > 0);
        const QString server = u"127.0.0.1/%1"_s.arg(silent.port());
        Told told;
        ServerWatch::setSilenceHandler([&told](const QString &key, const QString &text) {
            told.server = key;
            told.text = text;
            ++told.count;
        });
        const int fd = connectTo(silent.port());
        QVERIFY(fd >= 0);
        {
            const ServerWatch::TWatch watch(server + u":service_mgr"_s, u"SYSDBA"_s, u"x"_s);
            QElapsedTimer clock;
            clock.start();
            char byte = 0;
            // Blocks until the verdict shuts the connection.
            const ssize_t got = ::recv(fd, &byte, 1, 0);
            const qint64 waited = clock.elapsed();
            QCOMPARE(got, ssize_t(0));
            QVERIFY2(waited >= boundMs - 300 && waited < boundMs + 2000,
                     qPrintable(QString::number(waited)));
            QTRY_COMPARE(told.count.load(), 1);
            QCOMPARE(told.server, server);
            const QString verdict =
                u"Сервер перестал отвечать (\"%1\" не ответил ни на один запрос за 2 с)."_s.arg(
                    server);
            QCOMPARE(told.text, verdict);
            QCOMPARE(ServerWatch::silence(server), verdict);

            clock.restart();
            QVERIFY_THROWS_EXCEPTION(EIBInterBaseError,
                                     TcpReach::requireAnswer(server + u":/data/a.fdb"_s, 10));
            QVERIFY(clock.elapsed() < 100);
            QTest::qWait(500);
            QCOMPARE(told.count.load(), 1);
        }
        ::close(fd);
        QCOMPARE(ServerWatch::silence(server), QString());
        TcpReach::requireAnswer(server + u":/data/a.fdb"_s, 10);
    }

    // Answers keep the run waiting however long it takes; one request that
    // is always answered within seconds and has had no answer for the bound
    // is the verdict all the same (a connection that died on the way while
    // the server answers others).
    void answersKeepTheRunGoing()
    {
        const QString server = u"127.0.0.1/1"_s;
        const ServerWatch::TWatch watch(server + u":service_mgr"_s, u"SYSDBA"_s, u"x"_s);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 2 * boundMs) {
            ServerWatch::heard(server);
            QTest::qWait(100);
        }
        QCOMPARE(ServerWatch::silence(server), QString());

        const ServerWatch::TPromptCall stuck(server);
        clock.restart();
        while (ServerWatch::silence(server).isEmpty() && clock.elapsed() < 3 * boundMs) {
            ServerWatch::heard(server);
            QTest::qWait(100);
        }
        QVERIFY(!ServerWatch::silence(server).isEmpty());
        QVERIFY2(clock.elapsed() >= boundMs - 300, qPrintable(QString::number(clock.elapsed())));
    }

    // Such a request is watched also where no run watches its server (an
    // account list read on the interface thread), until it comes back.
    void promptCallAloneIsWatched()
    {
        const QString server = u"127.0.0.1/2"_s;
        Told told;
        ServerWatch::setSilenceHandler([&told](const QString &key, const QString &) {
            told.server = key;
            ++told.count;
        });
        {
            const ServerWatch::TPromptCall stuck(server);
            QTRY_COMPARE_WITH_TIMEOUT(told.count.load(), 1, 3 * boundMs);
            QCOMPARE(told.server, server);
            QVERIFY(!ServerWatch::silence(server).isEmpty());
        }
        QCOMPARE(ServerWatch::silence(server), QString());
    }
};

QTEST_GUILESS_MAIN(TestServerWatch)
#include "tst_serverwatch.moc"
