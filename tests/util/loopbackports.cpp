#include "loopbackports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace LoopbackPorts {

namespace {

// A listening socket on a free loopback port; -1 when none could be had.
int listenOnLoopback(int backlog, sockaddr_in *address, int *port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    *address = sockaddr_in{};
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(*address);
    if (socket < 0 || ::bind(socket, reinterpret_cast<sockaddr *>(address), length) != 0 ||
        ::listen(socket, backlog) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr *>(address), &length) != 0) {
        if (socket >= 0)
            ::close(socket);
        return -1;
    }
    *port = ntohs(address->sin_port);
    return socket;
}

} // namespace

SilentPort::SilentPort()
{
    sockaddr_in address{};
    m_socket = listenOnLoopback(64, &address, &m_port);
}

SilentPort::~SilentPort()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

DroppingPort::DroppingPort()
{
    sockaddr_in address{};
    m_socket = listenOnLoopback(0, &address, &m_port);
    if (m_socket < 0)
        return;
    // The queue of a listener with backlog 0 holds one connection; the
    // others' attempts are what the kernel drops from then on.
    for (int i = 0; i < 8; ++i) {
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (client < 0)
            break;
        m_clients.push_back(client);
        ::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof(address));
    }
}

DroppingPort::~DroppingPort()
{
    for (const int client : m_clients)
        ::close(client);
    if (m_socket >= 0)
        ::close(m_socket);
}

} // namespace LoopbackPorts
