/*
 * Turns connection texts into host and port endpoints, and checks before an attach that a TCP
 * server answers a connection attempt within the caller's seconds. It also rewrites attach
 * failures that ran out of time into its own no-answer text. requireAnswer asks ServerWatch first:
 * a server under a verdict is refused at once, and one heard from within the last second is not
 * probed; otherwise each resolved address is tried in turn under one shared deadline. The rest
 * reads this process's descriptors from /proc/self/fd to find the local end of the connection a
 * callback makes, to list the local ends of its stream sockets, or to shut the socket with a given
 * local end. Addresses are compared in the form normalAddress gives them.
 */
#include "tcpreach.h"

#include "iberror.h"
#include "serverwatch.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPair>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <memory>

#include <arpa/inet.h>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace TcpReach {

namespace {

// The server's port when the connection text names none: the service the
// client library asks for, and its well-known number where the system does
// not list it.
const char *const defaultService = "gds_db";
// Used only when the system does not know the service name: getaddrinfo is retried with this
// number after EAI_SERVICE.
const char *const defaultPort = "3050";

// How recent an answer of a server spares the probe of its next connection.
constexpr int RecentAnswerMs = 1000;

// "host", "host/port" or "[address]/port", as it stands before the path.
std::optional<Endpoint> splitNode(QStringView node, int family)
{
    Endpoint endpoint;
    endpoint.family = family;
    // With brackets, the host is the text between them, and a '/' or ':' after the closing bracket
    // starts the port: "[::1]/3051" gives host "::1" and service "3051". Without brackets only '/'
    // separates them, so "srv/3051" gives "srv" and "3051", and "srv" alone gives an empty
    // service.
    if (node.startsWith(u'[')) {
        const qsizetype close = node.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        endpoint.host = node.mid(1, close - 1).toString();
        QStringView rest = node.mid(close + 1);
        if (rest.startsWith(u'/') || rest.startsWith(u':'))
            endpoint.service = rest.mid(1).toString();
    } else {
        const qsizetype slash = node.indexOf(u'/');
        endpoint.host = (slash < 0 ? node : node.left(slash)).toString();
        if (slash >= 0)
            endpoint.service = node.mid(slash + 1).toString();
    }
    // A node such as "/3051" has no host and is not a TCP endpoint.
    if (endpoint.host.isEmpty())
        return std::nullopt;
    return endpoint;
}

enum class Attempt { Connected, Refused, NoAnswer };

// One connection attempt that gives up at `deadline`.
Attempt connectBefore(const addrinfo &address, const QDeadlineTimer &deadline)
{
    // The socket is non-blocking so that connect returns EINPROGRESS and the wait can be bounded
    // by poll. It exists only as a probe and is closed on every path.
    const int socket = ::socket(address.ai_family,
                                address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                address.ai_protocol);
    if (socket < 0)
        return Attempt::Refused; // nothing to learn here: the library will say why
    const auto result = [socket](Attempt attempt) {
        ::close(socket);
        return attempt;
    };
    // An immediate success, as can happen on loopback, needs no wait.
    if (::connect(socket, address.ai_addr, address.ai_addrlen) == 0)
        return result(Attempt::Connected);
    // Any other error, such as a refusal or an unreachable network, counts as Refused, so the
    // caller moves on to the next address.
    if (errno != EINPROGRESS)
        return result(Attempt::Refused);
    for (;;) {
        pollfd wait{socket, POLLOUT, 0};
        const qint64 remaining = deadline.remainingTime();
        // poll takes an int, so the wait is cut into slices of at most 60 s. For example, with 90
        // s remaining it waits 60000 ms, then comes round again with 30000 ms.
        const int ready = ::poll(&wait, 1, int(qBound(qint64(0), remaining, qint64(60000))));
        // An interrupted poll is retried with the remaining time computed anew.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return result(Attempt::Refused);
        // A slice that ended with time still left, which happens only after the 60 s cap, goes
        // round again; otherwise the deadline has passed without an answer.
        if (ready == 0) {
            if (deadline.hasExpired())
                return result(Attempt::NoAnswer);
            continue;
        }
        // Writability alone does not mean connected: SO_ERROR tells a completed connection (0)
        // from a failed one.
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length);
        return result(error == 0 ? Attempt::Connected : Attempt::Refused);
    }
}

} // namespace

std::optional<Endpoint> endpointOf(const QString &connection)
{
    const QString text = connection.trimmed();
    // The prefixes are matched ignoring case, and each fixes the address family that the lookup in
    // requireAnswer is limited to.
    for (const auto &[prefix, family] : {std::pair{u"inet://"_s, int(AF_UNSPEC)},
                                         std::pair{u"inet4://"_s, int(AF_INET)},
                                         std::pair{u"inet6://"_s, int(AF_INET6)}}) {
        if (!text.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        // inet://host[:port]/path, the address in brackets for IPv6.
        QStringView rest = QStringView(text).mid(prefix.size());
        Endpoint endpoint;
        endpoint.family = family;
        if (rest.startsWith(u'[')) {
            const qsizetype close = rest.indexOf(u']');
            if (close < 0)
                return std::nullopt;
            endpoint.host = rest.mid(1, close - 1).toString();
            rest = rest.mid(close + 1);
        } else {
            const qsizetype end = rest.indexOf(QRegularExpression(u"[:/]"_s));
            endpoint.host = (end < 0 ? rest : rest.left(end)).toString();
            rest = end < 0 ? QStringView() : rest.mid(end);
        }
        if (rest.startsWith(u':')) {
            const qsizetype slash = rest.indexOf(u'/');
            endpoint.service = (slash < 0 ? rest.mid(1) : rest.mid(1, slash - 1)).toString();
        }
        if (endpoint.host.isEmpty())
            return std::nullopt;
        return endpoint;
    }
    // host[/port]:path, or [address][/port]:path
    qsizetype colon = -1;
    // In bracketed form the colon before the path is searched for after ']', so the colons inside
    // an IPv6 address are skipped.
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        colon = text.indexOf(u':', close);
    } else {
        colon = text.indexOf(u':');
    }
    // No colon means a local path or alias; a colon at position 0 leaves no node. For example,
    // "srv/3051:/db/x.fdb" gives the node "srv/3051".
    if (colon <= 0)
        return std::nullopt;
    return splitNode(QStringView(text).left(colon), AF_UNSPEC);
}

QString noAnswerText(const QString &connection, int seconds)
{
    const std::optional<Endpoint> endpoint = endpointOf(connection);
    // A text that is not a TCP endpoint is quoted whole in the message.
    QString host = endpoint ? endpoint->host : connection;
    if (endpoint && !endpoint->service.isEmpty())
        host += u'/' + endpoint->service;
    return u"Сервер \"%1\" не ответил за %2 с."_s.arg(host).arg(seconds);
}

void throwAttachFailure(const ISC_STATUS *status, const QString &connection, int seconds,
                        qint64 elapsedMs)
{
    EIBInterBaseError error = EIBInterBaseError::fromStatus(status);
    // The failure is treated as running out of time only when a limit was set, the attach took at
    // least the limit less half a second, the text is a TCP endpoint, and the library's error is
    // an unreachable one. With 10 s, 9600 ms elapsed gives the no-answer text, while 9000 ms
    // rethrows the library's error.
    const bool outOfTime = seconds > 0 && elapsedMs >= qint64(seconds) * 1000 - 500 &&
                           endpointOf(connection) && error.isUnreachable();
    if (outOfTime)
        throw EIBInterBaseError(noAnswerText(connection, seconds), error.sqlCode(),
                                isc_network_error);
    throw error;
}

void requireAnswer(const QString &connection, int seconds)
{
    // A server that has stopped answering during this run is not waited
    // for again while the run lasts.
    if (const QString silent = ServerWatch::silence(ServerWatch::serverKey(connection));
        !silent.isEmpty())
        throw EIBInterBaseError(silent, -902, isc_network_error);
    // Zero or negative seconds means no limit, so nothing is probed.
    if (seconds <= 0)
        return;
    const std::optional<Endpoint> endpoint = endpointOf(connection);
    if (!endpoint)
        return;
    // A server that answered this process a moment ago is no host that
    // drops connection attempts.
    if (ServerWatch::heardWithin(ServerWatch::serverKey(connection), RecentAnswerMs))
        return;
    // A single deadline covers every address tried, not each one separately.
    const QDeadlineTimer deadline(qint64(seconds) * 1000);

    addrinfo hints{};
    hints.ai_family = endpoint->family;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    const QByteArray host = endpoint->host.toUtf8();
    QByteArray service = endpoint->service.toUtf8();
    addrinfo *found = nullptr;
    // An empty service asks for the service the client library would use.
    int error = ::getaddrinfo(host.constData(),
                              service.isEmpty() ? defaultService : service.constData(), &hints,
                              &found);
    if (error == EAI_SERVICE && service.isEmpty())
        error = ::getaddrinfo(host.constData(), defaultPort, &hints, &found);
    if (error != 0)
        return; // the library reports an unknown host or service itself
    // The address list is freed on every way out, including the throw below.
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);

    // In the library's order: it takes the first address that connects,
    // goes on after one that refuses, and stays on one that does not answer
    // until the kernel gives up.
    for (const addrinfo *address = addresses.get(); address; address = address->ai_next) {
        switch (connectBefore(*address, deadline)) {
        case Attempt::Connected:
            return;
        // If every address refuses, the function returns without throwing, and the attach then
        // reports the refusal itself.
        case Attempt::Refused:
            break;
        case Attempt::NoAnswer:
            throw EIBInterBaseError(noAnswerText(connection, seconds), -902, isc_network_error);
        }
    }
}

QString normalAddress(const QString &address)
{
    const QByteArray text = address.trimmed().toLatin1();
    char buffer[INET6_ADDRSTRLEN] = {};
    in_addr v4{};
    if (::inet_pton(AF_INET, text.constData(), &v4) == 1)
        return QString::fromLatin1(::inet_ntop(AF_INET, &v4, buffer, sizeof buffer));
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.constData(), &v6) != 1)
        return QString();
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        // The IPv4 address is held in the last 4 of the 16 bytes.
        std::memcpy(&v4, v6.s6_addr + 12, sizeof v4);
        return QString::fromLatin1(::inet_ntop(AF_INET, &v4, buffer, sizeof buffer));
    }
    return QString::fromLatin1(::inet_ntop(AF_INET6, &v6, buffer, sizeof buffer));
}

SocketEnd endOfRemoteAddress(const QString &remoteAddress)
{
    // Reads "address/port", with optional brackets around the address. "[::1]/3050" gives "::1"
    // and 3050. Text without a '/' is read whole as the port and leaves the address empty.
    const qsizetype slash = remoteAddress.lastIndexOf(u'/');
    bool number = false;
    const uint port = remoteAddress.mid(slash + 1).toUInt(&number);
    QString address = slash > 0 ? remoteAddress.left(slash) : QString();
    if (address.startsWith(u'[') && address.endsWith(u']'))
        address = address.mid(1, address.size() - 2);
    // A port that is not a number or is above 65535 becomes 0.
    return SocketEnd{normalAddress(address),
                     number && port <= 0xFFFF ? quint16(port) : quint16(0)};
}

namespace {

// This process's sockets: descriptor and the kernel's inode, which a
// descriptor reused for a new socket does not keep.
QSet<QPair<int, QByteArray>> ownSockets()
{
    QSet<QPair<int, QByteArray>> sockets;
    const QDir fds(u"/proc/self/fd"_s);
    for (const QString &name : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        bool number = false;
        const int fd = name.toInt(&number);
        if (!number)
            continue;
        // readlink of a socket descriptor gives "socket:[inode]"; one byte of the buffer is kept
        // for the terminator.
        char target[64] = {};
        const QByteArray path = QFile::encodeName(fds.filePath(name));
        const ssize_t length = ::readlink(path.constData(), target, sizeof target - 1);
        // The inode is kept with the descriptor so that a descriptor closed and reused for another
        // socket between two snapshots counts as new.
        if (length > 0 && std::strncmp(target, "socket:", 7) == 0)
            sockets.insert({fd, QByteArray(target, int(length))});
    }
    return sockets;
}

std::optional<SocketEnd> endOf(const sockaddr_storage &address)
{
    char buffer[INET6_ADDRSTRLEN] = {};
    // The port comes back in host order and the address in normalAddress form; families other than
    // IPv4 and IPv6 give nothing.
    if (address.ss_family == AF_INET) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(&address);
        return SocketEnd{normalAddress(QString::fromLatin1(
                             ::inet_ntop(AF_INET, &v4->sin_addr, buffer, sizeof buffer))),
                         ntohs(v4->sin_port)};
    }
    if (address.ss_family == AF_INET6) {
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&address);
        return SocketEnd{normalAddress(QString::fromLatin1(
                             ::inet_ntop(AF_INET6, &v6->sin6_addr, buffer, sizeof buffer))),
                         ntohs(v6->sin6_port)};
    }
    return std::nullopt;
}

} // namespace

std::optional<SocketEnd> localEndOfConnection(const std::function<void()> &connect)
{
    // The snapshot is taken before the callback runs; any socket in the later snapshot that is not
    // in this one was opened meanwhile.
    const QSet<QPair<int, QByteArray>> before = ownSockets();
    connect();
    std::optional<SocketEnd> found;
    for (const auto &socket : ownSockets()) {
        if (before.contains(socket))
            continue;
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        int type = 0;
        socklen_t typeLength = sizeof type;
        // Only connected TCP streams to an IPv4 or IPv6 peer count; Unix sockets, datagram sockets
        // and unconnected sockets are skipped.
        if (::getsockopt(socket.first, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 ||
            type != SOCK_STREAM ||
            ::getpeername(socket.first, reinterpret_cast<sockaddr *>(&peer), &length) != 0 ||
            (peer.ss_family != AF_INET && peer.ss_family != AF_INET6))
            continue;
        sockaddr_storage local{};
        length = sizeof local;
        // A second qualifying new socket makes the answer nothing rather than a guess. No new
        // socket at all also gives nothing.
        if (found || ::getsockname(socket.first, reinterpret_cast<sockaddr *>(&local), &length) != 0)
            return std::nullopt; // two new connections: which one is whose is not certain
        found = endOf(local);
        if (!found)
            return std::nullopt;
    }
    return found;
}

QList<SocketEnd> ownLocalEnds()
{
    QList<SocketEnd> ends;
    // Unlike localEndOfConnection, there is no peer check here, so the local ends of listening or
    // unconnected stream sockets are listed too.
    for (const auto &socket : ownSockets()) {
        int type = 0;
        socklen_t typeLength = sizeof type;
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        if (::getsockopt(socket.first, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 ||
            type != SOCK_STREAM ||
            ::getsockname(socket.first, reinterpret_cast<sockaddr *>(&local), &length) != 0)
            continue;
        if (const std::optional<SocketEnd> end = endOf(local))
            ends.append(*end);
    }
    return ends;
}

void shutOwnConnection(const SocketEnd &end)
{
    // The first socket whose local end equals `end` is shut, not closed, so its descriptor stays
    // valid for its owner and a call waiting on it returns with an error.
    for (const auto &socket : ownSockets()) {
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        if (::getsockname(socket.first, reinterpret_cast<sockaddr *>(&local), &length) != 0)
            continue;
        if (const std::optional<SocketEnd> own = endOf(local); own && *own == end) {
            ::shutdown(socket.first, SHUT_RDWR);
            return;
        }
    }
}

} // namespace TcpReach
