#pragma once

#include <ibase.h>

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The first step of every connection to a server over TCP, bounded in time.
//
// The client library connects with a blocking connect(), which its own
// connect_timeout does not bound: a host that drops connection attempts (a
// firewall that drops, a machine that is off) holds it for the kernel's
// whole retry time, over two minutes. Opening a connection of our own to
// the same host and port first, with a time limit, tells such a host apart
// before the library is asked; what the library then connects to answers.
namespace TcpReach {

struct Endpoint
{
    QString host;
    // A port number or a service name; empty for the server's default.
    QString service;
    // "inet4://" or "inet6://" ask for one address family.
    int family = 0; // AF_UNSPEC, AF_INET or AF_INET6
};

// The host and port that a connection text reaches over TCP: "host:path",
// "host/port:path", "host/service:path", "[v6 address]/port:path",
// "inet://host:port/path" (and inet4://, inet6://). Nothing for a local
// path or alias, which the embedded engine opens without a network.
std::optional<Endpoint> endpointOf(const QString &connection);

// Waits up to `seconds` for a TCP connection to the endpoint of
// `connection`, trying its addresses in the order the client library tries
// them, and closes it again. Throws EIBInterBaseError (a network error, with
// noAnswerText) when an address neither answers nor refuses in time: the
// library would hang there. A refusal, an unknown host or a local
// connection text pass: the library reports those itself, at once. A
// server that has stopped answering during the run (ServerWatch) fails at
// once with that verdict, whatever `seconds` says.
void requireAnswer(const QString &connection, int seconds);

// "Сервер "host" не ответил за N с." for the host of `connection`.
QString noAnswerText(const QString &connection, int seconds);

// Throws the error of a failed attach to `connection` that took `elapsedMs`
// against a limit of `seconds`: the library's own error, unless the attach
// ran out of time, which the library calls a rejection although nobody
// rejected anything.
[[noreturn]] void throwAttachFailure(const ISC_STATUS *status, const QString &connection,
                                     int seconds, qint64 elapsedMs);

// One end of a TCP connection: the address in its numeric text form (an
// IPv4 address mapped into IPv6 as IPv4) and the port.
struct SocketEnd
{
    QString address;
    quint16 port = 0;

    bool operator==(const SocketEnd &) const = default;
};

// The numeric text form of an address as SocketEnd keeps it; empty for a
// text that is no IPv4 or IPv6 address.
QString normalAddress(const QString &address);

// The end of a connection as the server shows it in MON$REMOTE_ADDRESS
// ("address/port"); port 0 when the text holds none.
SocketEnd endOfRemoteAddress(const QString &remoteAddress);

// The local end of the TCP connection that `connect` opens in this process,
// told from this process's sockets before and after it. Nothing when no
// connection or more than one appeared meanwhile (another thread connected
// at the same moment), or where the system does not list a process's
// sockets.
std::optional<SocketEnd> localEndOfConnection(const std::function<void()> &connect);

// The local ends of every TCP connection this process holds now.
QList<SocketEnd> ownLocalEnds();

// Shuts this process's TCP connection whose local end is `end`, so that the
// library's next call on it fails at once instead of waiting for a server
// that may no longer answer. The descriptor stays open for its owner.
void shutOwnConnection(const SocketEnd &end);

} // namespace TcpReach
