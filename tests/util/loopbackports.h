#pragma once

#include <vector>

// Loopback listeners that stand in for servers that do not answer. Each
// takes a free port of its own and lets it go with the object.
namespace LoopbackPorts {

// A port that takes connections (the kernel completes them) and never says
// a word: a host behind a firewall that swallows the replies.
class SilentPort
{
public:
    SilentPort();
    ~SilentPort();
    SilentPort(const SilentPort &) = delete;
    SilentPort &operator=(const SilentPort &) = delete;

    // 0 when no port could be had.
    int port() const { return m_port; }

private:
    int m_socket = -1;
    int m_port = 0;
};

// A port whose accept queue is full and never served: the kernel drops every
// further connection attempt without a word, as a firewall that drops or a
// host that is off. A client waits for the kernel to give up, over two
// minutes, unless it bounds the connect itself.
class DroppingPort
{
public:
    DroppingPort();
    ~DroppingPort();
    DroppingPort(const DroppingPort &) = delete;
    DroppingPort &operator=(const DroppingPort &) = delete;

    // 0 when no port could be had.
    int port() const { return m_port; }

private:
    int m_socket = -1;
    int m_port = 0;
    std::vector<int> m_clients;
};

} // namespace LoopbackPorts
