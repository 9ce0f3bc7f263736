#include "serverwatch.h"

#include "ibservice.h"
#include "tcpreach.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace ServerWatch {

namespace {

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The port the client library takes when a connection text names none.
const QString defaultPort = u"3050"_s;

// How often the watching thread looks at the servers it watches.
constexpr int tickMs = 250;

struct Server
{
    // Empty while only prompt calls watch the server: nothing to log in with.
    QString serviceManager;
    QString user;
    QString password;
    int watches = 0;
    // Counts as the last answer when nothing newer came: the run began
    // with a server that answered its way in.
    qint64 since = 0;
    bool probing = false;
    // Told apart from a later watch of the same server, whose probe this
    // is not.
    quint64 generation = 0;
    QString verdict;
};

// Reached from every thread; never destroyed, since the watching thread
// and the probes may outlive everything else.
struct State
{
    std::mutex mutex;
    std::condition_variable wake;
    std::map<QString, Server> servers;
    std::map<QString, qint64> lastHeard;
    // Prompt calls by key: id -> start.
    std::map<QString, std::map<long long, qint64>> promptCalls;
    long long nextCallId = 1;
    quint64 nextGeneration = 1;
    bool threadRunning = false;
    std::function<void(const QString &, const QString &)> handler;
    int boundMs = SilenceBoundSeconds * 1000;
    int probeAfterMs = ProbeAfterSeconds * 1000;
};

State &state()
{
    static auto *instance = new State;
    return *instance;
}

std::atomic<int> runningProbes = 0;

QString verdictText(const QString &key, int boundMs)
{
    return u"Сервер перестал отвечать (\"%1\" не ответил ни на один запрос за %2 с)."_s.arg(
        key, QString::number((boundMs + 999) / 1000));
}

// The server's version asked over a connection of its own: whatever the
// server says, an error included, is an answer.
class TVersionProbe final : public TIBCustomService
{
public:
    void ask() { Query(QByteArray(1, static_cast<char>(isc_info_svc_server_version))); }
};

void probe(const QString &key, quint64 generation, const QString &serviceManager,
           const QString &user, const QString &password)
{
    try {
        TVersionProbe service;
        const qsizetype colon = serviceManager.lastIndexOf(u":service_mgr"_s);
        service.SetServerName(serviceManager.left(colon));
        service.SetProtocol(TProtocol::TCP);
        service.SetParams({u"user_name="_s + user, u"password="_s + password});
        service.Attach(); // heard once it is in
        service.ask();
        service.Detach();
    } catch (const std::exception &) {
        // A refusal of the server has been heard on the way; silence has not.
    }
    {
        State &s = state();
        const std::lock_guard lock(s.mutex);
        const auto found = s.servers.find(key);
        if (found != s.servers.end() && found->second.generation == generation)
            found->second.probing = false;
    }
    --runningProbes;
}

// The addresses (numeric text) and port that `key` names.
QPair<QSet<QString>, quint16> addressesOf(const QString &key)
{
    const qsizetype slash = key.lastIndexOf(u'/');
    const QString host = key.left(slash);
    const QString port = key.mid(slash + 1);
    QSet<QString> addresses;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    quint16 number = quint16(port.toUInt());
    if (::getaddrinfo(host.toUtf8().constData(), port.toUtf8().constData(), &hints, &found) == 0) {
        for (const addrinfo *address = found; address; address = address->ai_next) {
            char text[INET6_ADDRSTRLEN] = {};
            if (address->ai_family == AF_INET) {
                const auto *v4 = reinterpret_cast<const sockaddr_in *>(address->ai_addr);
                ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
                number = ntohs(v4->sin_port);
            } else if (address->ai_family == AF_INET6) {
                const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(address->ai_addr);
                ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
                number = ntohs(v6->sin6_port);
            } else {
                continue;
            }
            addresses.insert(TcpReach::normalAddress(QString::fromLatin1(text)));
        }
        ::freeaddrinfo(found);
    }
    return {addresses, number};
}

// Shuts every TCP connection of this process to the server of `key`: a
// call waiting on one comes back with an error at once. The descriptors
// stay open for their owners, who close them as they give up.
void shutConnections(const QString &key)
{
    const auto [addresses, port] = addressesOf(key);
    if (addresses.isEmpty() || port == 0)
        return;
    const QDir fds(u"/proc/self/fd"_s);
    for (const QString &name : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        bool number = false;
        const int fd = name.toInt(&number);
        if (!number)
            continue;
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
            continue;
        char text[INET6_ADDRSTRLEN] = {};
        quint16 peerPort = 0;
        if (peer.ss_family == AF_INET) {
            const auto *v4 = reinterpret_cast<const sockaddr_in *>(&peer);
            ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
            peerPort = ntohs(v4->sin_port);
        } else if (peer.ss_family == AF_INET6) {
            const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&peer);
            ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
            peerPort = ntohs(v6->sin6_port);
        } else {
            continue;
        }
        if (peerPort == port && addresses.contains(TcpReach::normalAddress(QString::fromLatin1(text))))
            ::shutdown(fd, SHUT_RDWR);
    }
}

void watch()
{
    State &s = state();
    std::unique_lock lock(s.mutex);
    for (;;) {
        if (s.servers.empty()) {
            s.threadRunning = false;
            return;
        }
        const qint64 now = nowMs();
        QStringList silenced;
        QStringList shut;
        for (auto &[key, server] : s.servers) {
            if (!server.verdict.isEmpty()) {
                // A connection begun as the verdict came is shut too.
                shut.append(key);
                continue;
            }
            qint64 last = server.since;
            if (const auto heard = s.lastHeard.find(key); heard != s.lastHeard.end())
                last = qMax(last, heard->second);
            qint64 oldestCall = now;
            if (const auto calls = s.promptCalls.find(key); calls != s.promptCalls.end()) {
                for (const auto &[id, start] : calls->second)
                    oldestCall = qMin(oldestCall, start);
            }
            if (now - last >= s.boundMs || now - oldestCall >= s.boundMs) {
                server.verdict = verdictText(key, s.boundMs);
                silenced.append(key);
                shut.append(key);
            } else if (now - last >= s.probeAfterMs && !server.probing &&
                       !server.serviceManager.isEmpty()) {
                server.probing = true;
                ++runningProbes;
                std::thread(probe, key, server.generation, server.serviceManager, server.user,
                            server.password)
                    .detach();
            }
        }
        if (!shut.isEmpty()) {
            QList<QPair<QString, QString>> told;
            for (const QString &key : std::as_const(silenced))
                told.append({key, s.servers.at(key).verdict});
            const auto handler = s.handler;
            lock.unlock();
            // The handler first: a run that ends at once (the command line)
            // ends before anything of it wakes up to a failure of its own.
            if (handler) {
                for (const auto &[key, text] : std::as_const(told))
                    handler(key, text);
            }
            for (const QString &key : std::as_const(shut))
                shutConnections(key);
            lock.lock();
        }
        s.wake.wait_for(lock, std::chrono::milliseconds(tickMs));
    }
}

// One more watch of the server of `key`. Under the mutex.
Server &watchServer(State &s, const QString &key)
{
    Server &server = s.servers[key];
    if (server.watches++ == 0) {
        server.since = nowMs();
        server.generation = s.nextGeneration++;
    }
    if (!s.threadRunning) {
        s.threadRunning = true;
        std::thread(watch).detach();
    }
    return server;
}

// One watch fewer. Under the mutex.
void unwatchServer(State &s, const QString &key)
{
    const auto found = s.servers.find(key);
    if (found != s.servers.end() && --found->second.watches <= 0)
        s.servers.erase(found);
    s.wake.notify_all();
}

} // namespace

QString serverKey(const QString &connection)
{
    const std::optional<TcpReach::Endpoint> endpoint = TcpReach::endpointOf(connection);
    if (!endpoint)
        return QString();
    QString host = endpoint->host.toLower();
    if (host.contains(u':'))
        host = u'[' + host + u']';
    const QString &service = endpoint->service;
    return host + u'/' +
           (service.isEmpty() || service == u"gds_db"_s ? defaultPort : service);
}

QString serviceManagerOf(const QString &connection)
{
    const std::optional<TcpReach::Endpoint> endpoint = TcpReach::endpointOf(connection);
    if (!endpoint)
        return QString();
    QString host = endpoint->host;
    if (host.contains(u':'))
        host = u'[' + host + u']';
    if (!endpoint->service.isEmpty())
        host += u'/' + endpoint->service;
    return host + u":service_mgr"_s;
}

void heard(const QString &key)
{
    if (key.isEmpty())
        return;
    State &s = state();
    const std::lock_guard lock(s.mutex);
    s.lastHeard[key] = nowMs();
}

bool heardWithin(const QString &key, int ms)
{
    if (key.isEmpty())
        return false;
    State &s = state();
    const std::lock_guard lock(s.mutex);
    // A verdict outweighs any answer heard before it.
    if (const auto server = s.servers.find(key);
        server != s.servers.end() && !server->second.verdict.isEmpty())
        return false;
    const auto last = s.lastHeard.find(key);
    return last != s.lastHeard.end() && nowMs() - last->second <= ms;
}

TPromptCall::TPromptCall(const QString &key)
    : m_key(key)
{
    if (m_key.isEmpty())
        return;
    State &s = state();
    const std::lock_guard lock(s.mutex);
    m_id = s.nextCallId++;
    s.promptCalls[m_key][m_id] = nowMs();
    // Such a request is watched wherever it is made, in a run or not.
    watchServer(s, m_key);
}

TPromptCall::~TPromptCall()
{
    if (m_key.isEmpty())
        return;
    State &s = state();
    const std::lock_guard lock(s.mutex);
    const auto calls = s.promptCalls.find(m_key);
    if (calls != s.promptCalls.end()) {
        calls->second.erase(m_id);
        if (calls->second.empty())
            s.promptCalls.erase(calls);
    }
    unwatchServer(s, m_key);
}

TWatch::TWatch(const QString &serviceManager, const QString &user, const QString &password)
    : m_key(serverKey(serviceManager))
{
    if (m_key.isEmpty())
        return;
    State &s = state();
    const std::lock_guard lock(s.mutex);
    Server &server = watchServer(s, m_key);
    if (server.serviceManager.isEmpty()) {
        server.serviceManager = serviceManager;
        server.user = user;
        server.password = password;
    }
}

TWatch::~TWatch()
{
    if (m_key.isEmpty())
        return;
    State &s = state();
    const std::lock_guard lock(s.mutex);
    unwatchServer(s, m_key);
}

QString silence(const QString &key)
{
    if (key.isEmpty())
        return QString();
    State &s = state();
    const std::lock_guard lock(s.mutex);
    const auto found = s.servers.find(key);
    return found == s.servers.end() ? QString() : found->second.verdict;
}

QString anySilence()
{
    State &s = state();
    const std::lock_guard lock(s.mutex);
    for (const auto &[key, server] : s.servers) {
        if (!server.verdict.isEmpty())
            return server.verdict;
    }
    return QString();
}

void forgive(const QString &key)
{
    if (key.isEmpty())
        return;
    State &s = state();
    const std::lock_guard lock(s.mutex);
    const auto found = s.servers.find(key);
    if (found == s.servers.end() || found->second.verdict.isEmpty())
        return;
    found->second.verdict.clear();
    found->second.since = nowMs();
    found->second.probing = false;
    found->second.generation = s.nextGeneration++;
    s.promptCalls.erase(key);
}

int boundMs()
{
    State &s = state();
    const std::lock_guard lock(s.mutex);
    return s.boundMs;
}

void setSilenceHandler(const std::function<void(const QString &, const QString &)> &handler)
{
    State &s = state();
    const std::lock_guard lock(s.mutex);
    s.handler = handler;
}

int probesRunning()
{
    return runningProbes.load();
}

void setBoundsForTests(int boundMs, int probeAfterMs)
{
    State &s = state();
    const std::lock_guard lock(s.mutex);
    s.boundMs = boundMs > 0 ? boundMs : SilenceBoundSeconds * 1000;
    s.probeAfterMs = probeAfterMs > 0 ? probeAfterMs : ProbeAfterSeconds * 1000;
}

} // namespace ServerWatch
