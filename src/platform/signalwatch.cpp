#include "signalwatch.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <thread>

#include <pthread.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace SignalWatch {

namespace {

std::atomic<bool> isInstalled = false;
std::atomic<int> firstSignal = 0;

QMutex &mutex()
{
    static QMutex instance;
    return instance;
}

std::function<void(int)> &handlerSlot()
{
    static std::function<void(int)> slot;
    return slot;
}

std::function<void()> &forcedEndSlot()
{
    static std::function<void()> slot;
    return slot;
}

QStringList &transientFiles()
{
    static QStringList files;
    return files;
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

[[noreturn]] void forceEnd()
{
    std::function<void()> lastWords;
    QStringList files;
    {
        const QMutexLocker lock(&mutex());
        lastWords = forcedEndSlot();
        files = transientFiles();
    }
    if (lastWords) {
        try {
            lastWords();
        } catch (...) {
        }
    }
    for (const QString &file : files)
        QFile::remove(file);
    // No destructors and no exit handlers: the interface thread may be in
    // the middle of anything, the client library's among it.
    ::_exit(1);
}

void watch()
{
    const sigset_t set = watchedSignals();
    int signal = 0;
    while (signal <= 0)
        signal = sigwaitinfo(&set, nullptr);
    firstSignal.store(signal);

    std::function<void(int)> handler;
    {
        const QMutexLocker lock(&mutex());
        handler = handlerSlot();
    }
    QCoreApplication *app = QCoreApplication::instance();
    if (!handler || !app)
        forceEnd();
    QMetaObject::invokeMethod(
        app, [handler, signal] { handler(signal); }, Qt::QueuedConnection);

    // The ordinary end has its grace period; a second signal cuts it short.
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += GraceMilliseconds / 1000;
    deadline.tv_nsec += long(GraceMilliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        timespec left{deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
        if (left.tv_nsec < 0) {
            left.tv_sec -= 1;
            left.tv_nsec += 1000000000L;
        }
        if (left.tv_sec < 0)
            break;
        const int next = sigtimedwait(&set, nullptr, &left);
        if (next > 0 || errno != EINTR)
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

void setHandler(const std::function<void(int)> &handler)
{
    const QMutexLocker lock(&mutex());
    handlerSlot() = handler;
}

void setForcedEndHandler(const std::function<void()> &handler)
{
    const QMutexLocker lock(&mutex());
    forcedEndSlot() = handler;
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
        return u"signal %1"_s.arg(signal);
    }
}

void addTransientFile(const QString &path)
{
    const QMutexLocker lock(&mutex());
    transientFiles().append(path);
}

void removeTransientFile(const QString &path)
{
    const QMutexLocker lock(&mutex());
    transientFiles().removeOne(path);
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
