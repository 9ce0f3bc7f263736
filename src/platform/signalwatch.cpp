#include "signalwatch.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QList>
#include <QPair>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace SignalWatch {

namespace {

std::atomic<bool> isInstalled = false;
std::atomic<int> firstSignal = 0;
std::atomic<int> holds = 0;
// Whether the first signal has reached the program's handler: the grace
// counts from then.
std::atomic<bool> handedOver = false;

// Everything below is reached from the interface thread and from the
// waiting thread; std::mutex, so that race checkers see the ordering too.
// Neither is ever destroyed: the waiting thread lives until the process
// ends, and may have to end it while the exit handlers run.
std::mutex &mutex()
{
    static auto *instance = new std::mutex;
    return *instance;
}

struct State
{
    std::function<void(int)> handler;
    // A handler was set once: when there is none now, the program is past
    // its ordinary end.
    bool handlerWasSet = false;
    // The first signal came before any handler was set, and waits for one.
    bool signalWaiting = false;
    std::function<void(const QString &)> logWriter;
    QString forcedEndLine;
    int forcedEndStatus = 1;
    bool endTold = false;
    QList<QPair<QString, QString>> leftovers;
    QStringList transientFiles;
    // The forced end has begun writing: the program must not go on to
    // take Qt down under it.
    bool forcing = false;
    // The program is going down (close()): Qt may be gone any moment.
    bool closed = false;
};

State &state()
{
    static auto *instance = new State;
    return *instance;
}

sigset_t watchedSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

void writeError(const QString &line)
{
    std::fputs((line + u'\n').toUtf8().constData(), stderr);
    std::fflush(stderr);
}

void writeLog(const std::function<void(const QString &)> &writer, const QString &line)
{
    if (!writer)
        return;
    try {
        writer(line);
    } catch (...) {
    }
}

// Ends the process at once: `line` (the forced end's own when null), what
// is left behind, the transient files removed, `status` (the forced end's
// when negative). The log gets the signal's name after the forced end's
// line.
[[noreturn]] void endProcess(const QString *given, int givenStatus)
{
    std::function<void(const QString &)> writer;
    QString line;
    int status = 1;
    QStringList leftovers;
    QStringList files;
    {
        const std::lock_guard lock(mutex());
        State &now = state();
        // The run has said what it did, and what the forced end would need
        // to write (the log's stamp, its file) may be gone already.
        if (now.closed)
            ::_exit(now.forcedEndStatus);
        now.forcing = true;
        writer = now.logWriter;
        const QString &end = given ? *given : now.forcedEndLine;
        if (!now.endTold && !end.isEmpty())
            line = end;
        now.endTold = true;
        status = givenStatus >= 0 ? givenStatus : now.forcedEndStatus;
        for (const auto &leftover : std::as_const(now.leftovers))
            leftovers.append(leftover.second);
        files = now.transientFiles;
    }
    try {
        const QString signal =
            given ? QString() : u" ("_s + signalName(firstSignal.load()) + u')';
        if (!line.isEmpty()) {
            writeError(line);
            writeLog(writer, line + signal);
        }
        for (const QString &leftover : std::as_const(leftovers)) {
            writeError(leftover);
            writeLog(writer, leftover);
        }
        for (const QString &file : std::as_const(files))
            QFile::remove(file);
    } catch (...) {
    }
    // No destructors and no exit handlers: the interface thread may be in
    // the middle of anything, the client library's among it.
    ::_exit(status);
}

[[noreturn]] void forceEnd()
{
    endProcess(nullptr, -1);
}

// Queues the handler's call on the interface thread. Under the mutex.
bool handOver(int signal)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!state().handler || !app)
        return false;
    // The call takes the handler there, under the mutex: the queued call
    // holds nothing that the two threads would share.
    QMetaObject::invokeMethod(
        app,
        [signal] {
            std::function<void(int)> handler;
            {
                const std::lock_guard lock(mutex());
                handler = state().handler;
            }
            if (handler)
                handler(signal);
        },
        Qt::QueuedConnection);
    state().signalWaiting = false;
    handedOver.store(true);
    return true;
}

void watch()
{
    const sigset_t set = watchedSignals();
    int signal = 0;
    while (signal <= 0)
        signal = sigwaitinfo(&set, nullptr);
    firstSignal.store(signal);

    bool pastTheEnd = false;
    {
        const std::lock_guard lock(mutex());
        // A signal that comes while the program is still starting waits for
        // its handler (setHandler hands it over): the run then ends the
        // ordinary way and says so. Past the program's end it ends the
        // process at once.
        if (!handOver(signal)) {
            pastTheEnd = state().handlerWasSet;
            state().signalWaiting = !pastTheEnd;
        }
    }
    if (pastTheEnd)
        forceEnd();

    // The ordinary end has its grace period from the moment the handler has
    // the signal, which a hold keeps from running out; a second signal cuts
    // it short. A start-up that never sets a handler gets the same time.
    constexpr long step = 100 * 1000000L;
    constexpr long grace = long(GraceMilliseconds) * 1000000L;
    long left = grace;
    bool counting = handedOver.load();
    for (;;) {
        const timespec wait{0, step};
        const int next = sigtimedwait(&set, nullptr, &wait);
        if (next > 0)
            break;
        if (next < 0 && errno != EAGAIN && errno != EINTR)
            break;
        if (!counting && handedOver.load()) {
            counting = true;
            left = grace;
        }
        if (holds.load() > 0) {
            left = grace;
            continue;
        }
        if (next < 0 && errno == EAGAIN)
            left -= step;
        if (left <= 0)
            break;
    }
    forceEnd();
}

} // namespace

void install()
{
    if (isInstalled.exchange(true))
        return;
    const sigset_t set = watchedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Lives as long as the process; never joined.
    std::thread(watch).detach();
}

bool installed()
{
    return isInstalled.load();
}

void close(int exitStatus)
{
    {
        const std::lock_guard lock(mutex());
        if (!state().forcing) {
            state().closed = true;
            state().endTold = true;
            state().forcedEndStatus = exitStatus;
            return;
        }
    }
    // The forced end is writing its lines and ends the process in a moment.
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

void setHandler(const std::function<void(int)> &handler)
{
    const std::lock_guard lock(mutex());
    state().handler = handler;
    if (!handler)
        return;
    state().handlerWasSet = true;
    if (state().signalWaiting)
        handOver(firstSignal.load());
}

void setLogWriter(const std::function<void(const QString &)> &writer)
{
    const std::lock_guard lock(mutex());
    state().logWriter = writer;
}

void announce(const QString &line)
{
    std::function<void(const QString &)> writer;
    {
        const std::lock_guard lock(mutex());
        writer = state().logWriter;
    }
    writeError(line);
    writeLog(writer, line);
}

void setForcedEnd(const QString &line, int exitStatus)
{
    const std::lock_guard lock(mutex());
    state().forcedEndLine = line;
    state().forcedEndStatus = exitStatus;
}

bool tellEnd(const QString &line, const QString &logSuffix)
{
    std::function<void(const QString &)> writer;
    {
        const std::lock_guard lock(mutex());
        if (state().endTold)
            return false;
        state().endTold = true;
        writer = state().logWriter;
    }
    writeError(line);
    writeLog(writer, line + logSuffix);
    return true;
}

bool endTold()
{
    const std::lock_guard lock(mutex());
    return state().endTold;
}

void endNow(const QString &line, int exitStatus)
{
    endProcess(&line, exitStatus);
}

QStringList leftovers()
{
    const std::lock_guard lock(mutex());
    QStringList texts;
    for (const auto &leftover : std::as_const(state().leftovers))
        texts.append(leftover.second);
    return texts;
}

void setLeftover(const QString &key, const QString &text)
{
    const std::lock_guard lock(mutex());
    for (auto &leftover : state().leftovers) {
        if (leftover.first == key) {
            leftover.second = text;
            return;
        }
    }
    state().leftovers.append({key, text});
}

void clearLeftover(const QString &key)
{
    const std::lock_guard lock(mutex());
    state().leftovers.removeIf([&key](const auto &leftover) { return leftover.first == key; });
}

TGraceHold::TGraceHold()
{
    holds.fetch_add(1);
}

TGraceHold::~TGraceHold()
{
    holds.fetch_sub(1);
}

int received()
{
    return firstSignal.load();
}

QString signalName(int signal)
{
    switch (signal) {
    case SIGTERM:
        return u"SIGTERM"_s;
    case SIGINT:
        return u"SIGINT"_s;
    case SIGHUP:
        return u"SIGHUP"_s;
    default:
        return u"сигнал %1"_s.arg(signal);
    }
}

void addTransientFile(const QString &path)
{
    const std::lock_guard lock(mutex());
    state().transientFiles.append(path);
}

void removeTransientFile(const QString &path)
{
    const std::lock_guard lock(mutex());
    state().transientFiles.removeOne(path);
}

void withSignalsUnblocked(const std::function<void()> &function)
{
    if (!installed()) {
        function();
        return;
    }
    const sigset_t set = watchedSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    try {
        function();
    } catch (...) {
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        throw;
    }
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

} // namespace SignalWatch
