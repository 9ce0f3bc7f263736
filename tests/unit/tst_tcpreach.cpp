// The bounded TCP connect that comes before every attach to a server: which
// host and port a connection text reaches, and how long an attempt may take
// against a listener that answers, refuses or drops.
#include "dbclient/iberror.h"
#include "dbclient/tcpreach.h"
#include "loopbackports.h"
#include "testserver.h"

#include <QElapsedTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

// Each slot is a Qt Test function. QTest runs a slot once per row that the _data slot of the same
// name adds, and QFETCH reads that row's columns.
class TestTcpReach : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs a connection text with whether endpointOf should find a TCP endpoint in it.
    // For remote rows it also gives the host, the service (a port number or name, empty when none
    // is written) and the family. Rows that are not remote leave the rest empty or 0, and
    // endpoints never reads those values.
    void endpoints_data()
    {
        QTest::addColumn<QString>("connection");
        QTest::addColumn<bool>("remote");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("service");
        QTest::addColumn<int>("family");

        // A bare host before ':' writes no port, so the service is expected to be empty. Every row
        // except the inet4 and inet6 URLs expects AF_UNSPEC.
        QTest::newRow("host") << u"db.example:/data/a.fdb"_s << true << u"db.example"_s
                              << QString() << int(AF_UNSPEC);
        QTest::newRow("host and port") << u"127.0.0.1/3051:/data/a.fdb"_s << true
                                       << u"127.0.0.1"_s << u"3051"_s << int(AF_UNSPEC);
        QTest::newRow("service name") << u"srv/gds_db:alias"_s << true << u"srv"_s << u"gds_db"_s
                                      << int(AF_UNSPEC);
        QTest::newRow("service manager") << u"srv/3055:service_mgr"_s << true << u"srv"_s
                                         << u"3055"_s << int(AF_UNSPEC);
        // The brackets keep the colons of an IPv6 address apart from the ':' that ends the host;
        // the expected host drops them.
        QTest::newRow("IPv6 in brackets") << u"[::1]:/data/a.fdb"_s << true << u"::1"_s
                                          << QString() << int(AF_UNSPEC);
        QTest::newRow("IPv6 and port") << u"[fe80::1]/3051:/d/a.fdb"_s << true << u"fe80::1"_s
                                       << u"3051"_s << int(AF_UNSPEC);
        // In the URL form the port follows ':' instead of '/', so the expected result is host srv
        // with service 3051.
        QTest::newRow("URL") << u"inet://srv:3051//data/a.fdb"_s << true << u"srv"_s << u"3051"_s
                             << int(AF_UNSPEC);
        // The scheme is expected to match in upper case as well.
        QTest::newRow("URL without port") << u"INET://srv/alias"_s << true << u"srv"_s
                                          << QString() << int(AF_UNSPEC);
        // The inet4 and inet6 schemes are expected to pin the family to AF_INET and AF_INET6.
        QTest::newRow("URL, IPv4 only") << u"inet4://srv/alias"_s << true << u"srv"_s
                                        << QString() << int(AF_INET);
        QTest::newRow("URL, IPv6 address") << u"inet6://[::1]:3050/alias"_s << true << u"::1"_s
                                           << u"3050"_s << int(AF_INET6);
        // A leading '/' is expected to make the text a local path even though a ':' comes later,
        // so no host is split off.
        QTest::newRow("path a ':' inside") << u"/data/x:y.fdb"_s << false << QString()
                                           << QString() << 0;
        QTest::newRow("local path") << u"/data/a.fdb"_s << false << QString() << QString() << 0;
        QTest::newRow("alias") << u"employee"_s << false << QString() << QString() << 0;
        QTest::newRow("embedded services") << u"service_mgr"_s << false << QString()
                                           << QString() << 0;
        // The text before ':' is empty, so there is no host and the text is expected not to be
        // remote.
        QTest::newRow("empty host") << u":/data/a.fdb"_s << false << QString() << QString() << 0;
    }

    void endpoints()
    {
        QFETCH(QString, connection);
        QFETCH(bool, remote);
        QFETCH(QString, host);
        QFETCH(QString, service);
        QFETCH(int, family);
        // For a text that is not remote, an empty optional is the whole expectation, and the field
        // comparisons below are skipped.
        const std::optional<TcpReach::Endpoint> endpoint = TcpReach::endpointOf(connection);
        QCOMPARE(endpoint.has_value(), remote);
        if (!endpoint)
            return;
        QCOMPARE(endpoint->host, host);
        QCOMPARE(endpoint->service, service);
        QCOMPARE(endpoint->family, family);
    }

    // A listener that answers passes at once; so does a port where nothing
    // listens (the client library reports the refusal itself); one that
    // drops the attempt fails after the limit, in Russian, as a network
    // error.
    void attempts_data()
    {
        QTest::addColumn<int>("kind"); // 0 answers, 1 refuses, 2 drops
        QTest::newRow("answers") << 0;
        QTest::newRow("refuses") << 1;
        QTest::newRow("drops") << 2;
    }

    void attempts()
    {
        QFETCH(int, kind);
        // Both listeners are built in every row and the ternary picks the port for this row's
        // kind. The unused listener only holds its port until the row ends.
        const LoopbackPorts::SilentPort answers;
        const LoopbackPorts::DroppingPort drops;
        const int port = kind == 0   ? answers.port()
                         : kind == 1 ? TestServer::closedPort()
                                     : drops.port();
        // A listener's port() and closedPort() both give 0 when no port could be had, and such a
        // row would test nothing.
        QVERIFY(port > 0);
        const QString connection = u"127.0.0.1/%1:/data/a.fdb"_s.arg(port);
        QElapsedTimer clock;
        clock.start();
        QString failure;
        long code = 0;
        try {
            // The limit is 2 seconds, which matches the '2 с' in the expected message and the 1900
            // ms lower bound. A thrown EIBInterBaseError counts as the failure; if nothing is
            // thrown, failure stays empty.
            TcpReach::requireAnswer(connection, 2);
        } catch (const EIBInterBaseError &error) {
            failure = error.message();
            code = error.ibErrorCode();
        }
        // The listener that answers and the refused port must both return within a second with no
        // error.
        if (kind != 2) {
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
            return;
        }
        // The message names the host text with its port, as written in the connection, and gives
        // the limit in seconds.
        QCOMPARE(failure, u"Сервер \"127.0.0.1/%1\" не ответил за 2 с."_s.arg(port));
        QCOMPARE(code, long(isc_network_error));
        // The 1900 ms floor allows for timer slack under the 2 s limit. The 4000 ms ceiling shows
        // the connect was cut off instead of being left to the kernel's own long retry.
        QVERIFY2(clock.elapsed() >= 1900 && clock.elapsed() < 4000,
                 qPrintable(QString::number(clock.elapsed())));
    }

    // The end of a connection this process makes is told when it alone
    // appears meanwhile, and not when another thread connects at the same
    // moment; this process's own connections are listed while they stand.
    void ownConnections()
    {
        const LoopbackPorts::SilentPort listener;
        QVERIFY(listener.port() > 0);
        // Opens a blocking IPv4 connection to the listener and returns its descriptor, or -1 when
        // connect fails. The kernel completes the connection from the listener's backlog without
        // any accept.
        const auto connectOne = [&listener] {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(quint16(listener.port()));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd >= 0 &&
                ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
                ::close(fd);
                return -1;
            }
            return fd;
        };
        int first = -1;
        // The lambda makes exactly one connection while localEndOfConnection watches, so its local
        // end should be reported and should come from loopback.
        const std::optional<TcpReach::SocketEnd> end =
            TcpReach::localEndOfConnection([&] { first = connectOne(); });
        QVERIFY(first >= 0);
        QVERIFY(end);
        QCOMPARE(end->address, u"127.0.0.1"_s);
        QVERIFY(TcpReach::ownLocalEnds().contains(*end));

        int second = -1;
        int third = -1;
        // Two connections inside one call make the new end ambiguous, so no result is expected.
        const std::optional<TcpReach::SocketEnd> unsure = TcpReach::localEndOfConnection([&] {
            second = connectOne();
            third = connectOne();
        });
        QVERIFY(second >= 0 && third >= 0);
        QVERIFY(!unsure);

        ::close(first);
        ::close(second);
        ::close(third);
        // All three descriptors are closed first, so the first connection should no longer be
        // listed among this process's own.
        QVERIFY(!TcpReach::ownLocalEnds().contains(*end));
    }
};

// Supplies main() with a QCoreApplication, which is enough because nothing here needs a GUI.
QTEST_GUILESS_MAIN(TestTcpReach)
#include "tst_tcpreach.moc"
