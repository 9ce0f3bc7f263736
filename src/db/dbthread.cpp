#include "dbthread.h"

#include "failurereason.h"
#include "prreportform.h"

#include "common/convert.h"
#include "common/racecheck.h"
#include "config/password.h"
#include "dbclient/ibdatabase.h"
#include "dbclient/iberror.h"
#include "dbclient/ibsql.h"
#include "dbclient/ibtransaction.h"
#include "dbclient/serverwatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutex>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QSet>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

using namespace Qt::Literals::StringLiterals;

namespace {

// Guards the error text, the one non-atomic field both threads may touch
// while the worker is alive.
QMutex errorTextMutex;

std::atomic<bool> stoppingAll = false;

// A call handed to the interface thread, and the worker's wait for its end.
struct THandOver
{
    std::mutex mutex;
    std::condition_variable over;
    bool done = false;
};

// Carries the call through the interface thread's queue. Qt deletes it there,
// run or dropped unrun (StopAndWait), and either way the worker goes on. The
// worker holds the lock while it posts and until it waits: the call begins
// after that, and the worker's wait ends after the call, in the order race
// checkers see too (a connection's blocking mode orders them by Qt's own
// locks, which they do not see). The event itself reaches the interface
// thread through Qt's queue: it is handed over as a whole.
class THandOverEvent final : public QEvent
{
public:
    THandOverEvent(const std::function<void()> &function, THandOver &handOver)
        : QEvent(kind())
        , m_function(function)
        , m_handOver(handOver)
    {}
    ~THandOverEvent() override
    {
        RaceCheck::TakeOver(this);
        // Under the lock: once the worker sees it done, its state is gone.
        const std::lock_guard lock(m_handOver.mutex);
        m_handOver.done = true;
        m_handOver.over.notify_all();
    }
    THandOverEvent(const THandOverEvent &) = delete;
    THandOverEvent &operator=(const THandOverEvent &) = delete;

    static QEvent::Type kind()
    {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }

    void run()
    {
        { const std::lock_guard lock(m_handOver.mutex); }
        m_function();
    }

private:
    const std::function<void()> &m_function;
    THandOver &m_handOver;
};

QMutex &runningMutex()
{
    static QMutex mutex;
    return mutex;
}

// Every worker from its Start until it is destroyed.
QSet<TDBThread *> &runningWorkers()
{
    static QSet<TDBThread *> workers;
    return workers;
}


} // namespace

TProtocol ProtocolFromText(const QString &protocol)
{
    if (protocol == u"TCP"_s)
        return TProtocol::TCP;
    if (protocol == u"NamedPipe"_s || protocol == u"Named Pipe"_s)
        return TProtocol::NamedPipe;
    if (protocol == u"SPX"_s)
        return TProtocol::SPX;
    return TProtocol::Local;
}

QString ExceptionText(const std::exception &error)
{
    if (const auto *ib = dynamic_cast<const EIBError *>(&error))
        return ib->message();
    if (const auto *convert = dynamic_cast<const EConvertError *>(&error))
        return convert->message();
    return QString::fromUtf8(error.what());
}

void RunOffThread(const std::function<void()> &function, QEventLoop::ProcessEventsFlags flags)
{
    std::exception_ptr failure;
    const std::unique_ptr<QThread> thread(QThread::create([&function, &failure] {
        try {
            function();
        } catch (...) {
            failure = std::current_exception();
        }
        RaceCheck::HandOver(&failure);
    }));
    QEventLoop loop;
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    thread->start();
    if (!thread->isFinished())
        loop.exec(flags);
    thread->wait();
    RaceCheck::TakeOver(&failure);
    if (failure)
        std::rethrow_exception(failure);
}

TDBThread::TDBThread(QObject *parent)
    : QThread(parent)
{
    // Whoever waits for the thread's end takes over all it did, also what Qt
    // does with this object on the thread once the work is over.
    connect(
        this, &QThread::finished, this, [this] { RaceCheck::HandOver(this); },
        Qt::DirectConnection);
}

TDBThread::~TDBThread()
{
    StopAndWait();
    const QMutexLocker lock(&runningMutex());
    runningWorkers().remove(this);
}

void TDBThread::StopAndWait()
{
    // A hand-over that is still queued for the interface thread would never
    // be served while this thread blocks in wait(): drop it, which releases
    // the waiting worker, and let the worker see the termination request.
    m_tearingDown = true;
    m_terminated = true;
    while (!wait(20)) {
        QCoreApplication::removePostedEvents(this, THandOverEvent::kind());
        QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    }
    RaceCheck::TakeOver(this);
}

void TDBThread::SetPassword(const QString &password)
{
    m_password = DecodePassword(password);
}

QString TDBThread::DecodePassword(const QString &password)
{
    return UnscramblePassword(password);
}

QString TDBThread::ErrorText() const
{
    const QMutexLocker lock(&errorTextMutex);
    return m_errorText;
}

void TDBThread::SetErrorText(const QString &text)
{
    const QMutexLocker lock(&errorTextMutex);
    m_errorText = text;
    m_errorReason = text;
}

QString TDBThread::ErrorReason() const
{
    const QMutexLocker lock(&errorTextMutex);
    return m_errorReason;
}

void TDBThread::KeepError(const std::exception &error)
{
    // Once the server has stopped answering, whatever failed failed for
    // that: its connection was shut, or it was not tried.
    const QString silent = ServerWatch::silence(ServerWatch::serverKey(WatchedServiceManager()));
    const QString reason = silent.isEmpty() ? FailureReason(error) : silent;
    const QMutexLocker lock(&errorTextMutex);
    m_errorText = silent.isEmpty() ? ExceptionText(error) : silent;
    m_errorReason = reason;
}

QString TDBThread::WatchedServiceManager() const
{
    // A service worker names its server; the others connect to a database
    // by its connection text.
    if (!ServerName.isEmpty())
        return ProtocolFromText(Protocol) == TProtocol::TCP
                   ? TIBCustomService::ServiceManagerName(ServerName, TProtocol::TCP)
                   : QString();
    return ServerWatch::serviceManagerOf(DatabaseName);
}

void TDBThread::Fail(int code, const std::exception &error)
{
    KeepError(error);
    SetReturnValue(code);
}

void TDBThread::StopAll()
{
    stoppingAll = true;
    TerminateRunning();
}

void TDBThread::TerminateRunning()
{
    const QMutexLocker lock(&runningMutex());
    for (TDBThread *worker : std::as_const(runningWorkers()))
        worker->Terminate();
}

bool TDBThread::StoppingAll()
{
    return stoppingAll.load();
}

void TDBThread::Start(QThread::Priority priority)
{
    m_running = true;
    {
        const QMutexLocker lock(&runningMutex());
        runningWorkers().insert(this);
    }
    if (stoppingAll)
        Terminate();
    start(priority);
}

int TDBThread::StartAndWait(const std::atomic<bool> *cancelFlag, QThread::Priority priority)
{
    // However the worker waits for its server, it does not wait for one
    // that has stopped answering.
    const ServerWatch::TWatch watch(WatchedServiceManager(), UserName, m_password);
    QEventLoop loop;
    // Queued: the signal comes from the worker thread and must wake the loop
    // on this one. Connected before the start so that no end is missed.
    connect(this, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    Start(priority);
    if (cancelFlag && cancelFlag->load())
        Terminate();
    // A worker that ended before this point has already queued the wake-up,
    // which the loop object takes with it; one that ends later wakes exec().
    if (!isFinished())
        loop.exec();
    wait();
    RaceCheck::TakeOver(this);
    return ReturnValue();
}

void TDBThread::Terminate()
{
    const bool first = !m_terminated.exchange(true);
    LaunchServerStop();
    if (first && !m_tearingDown)
        Q_EMIT TerminationRequested();
}

void TDBThread::LaunchServerStop()
{
    const std::lock_guard<std::mutex> lock(m_stopperMutex);
    if (!m_requestRunning || m_serverStop != TServerStop::EndAttachment || m_stopper.joinable())
        return;
    // On a thread of its own: the worker may sit in a request for output for
    // up to the service's query timeout, and Cancel must act at once.
    m_stopper = std::thread([this] {
        while (m_requestRunning && !m_stoppedOnServer) {
            switch (EndServiceAttachment()) {
            case TStopAttempt::Ended:
                m_stoppedOnServer = true;
                break;
            case TStopAttempt::NotYet:
                // The request may not have attached yet: try again shortly.
                QThread::msleep(200);
                break;
            case TStopAttempt::Uncertain:
                // The server finishes it; the outcome is what it did.
                return;
            }
        }
    });
}

void TDBThread::EndRequest()
{
    m_requestRunning = false;
    const std::lock_guard<std::mutex> lock(m_stopperMutex);
    if (m_stopper.joinable())
        m_stopper.join();
}

void TDBThread::run()
{
    SetReturnValue(1);
    SetErrorText(QString());
    try {
        Execute();
    } catch (const EAbort &) {
        SetReturnValue(0);
    } catch (const std::exception &error) {
        Fail(-2, error);
    } catch (...) {
        SetErrorText(u"Неизвестная ошибка"_s);
        SetReturnValue(-2);
    }
    m_running = false;
}

void TDBThread::Synchronize(const std::function<void()> &function)
{
    if (QThread::currentThread() == thread()) {
        function();
        return;
    }
    if (m_tearingDown)
        return;
    THandOver handOver;
    std::unique_lock lock(handOver.mutex);
    auto *call = new THandOverEvent(function, handOver);
    RaceCheck::HandOver(call);
    QCoreApplication::postEvent(this, call);
    handOver.over.wait(lock, [&handOver] { return handOver.done; });
}

bool TDBThread::event(QEvent *event)
{
    RaceCheck::TakeOver(event);
    if (event->type() != THandOverEvent::kind())
        return QThread::event(event);
    static_cast<THandOverEvent *>(event)->run();
    return true;
}

bool TDBThread::AttachService(TIBCustomService *service)
{
    if (!service)
        return false;
    try {
        service->SetActive(false);
        service->SetServerName(ServerName);
        service->SetParams({u"user_name="_s + UserName, u"password="_s + m_password});
        service->SetLoginPrompt(false);
        service->SetProtocol(ProtocolFromText(Protocol));
        service->SetActive(true);
        return true;
    } catch (const std::exception &error) {
        KeepError(error);
        return false;
    }
}

void TDBThread::ReportLines()
{
    if (!Report || m_tearingDown)
        return;
    try {
        Report->AddLines(Output);
        Q_EMIT LinesReported(int(Output.size()));
    } catch (...) {
        // The report window is a spectator: its trouble must not stop the work.
    }
}

void TDBThread::RunServiceOperation(TIBCustomService *service,
                                    const std::function<void()> &operation)
{
    if (!AttachService(service)) {
        SetReturnValue(-1);
        return;
    }
    try {
        operation();
    } catch (const EAbort &) {
        service->SetActive(false);
        SetReturnValue(0);
        return;
    } catch (const std::exception &error) {
        service->SetActive(false);
        // The error of a request stopped on the server is the stop itself.
        if (m_stoppedOnServer)
            SetReturnValue(0);
        else
            Fail(-2, error);
        return;
    }
    service->SetActive(false);
}

void TDBThread::StartService(TIBCustomService *service)
{
    if (Terminated())
        throw EAbort();
    // The stop is armed before the request goes: some requests (a sweep)
    // do their whole work before the start returns. The connection's end
    // is known since the attach, and the request's attachment carries it.
    m_serviceEnd = service->LocalEnd();
    m_requestRunning = true;
    // A Cancel pressed meanwhile.
    if (Terminated())
        LaunchServerStop();
    try {
        service->ServiceStart();
    } catch (...) {
        EndRequest();
        throw;
    }
    Q_EMIT ServiceStarted();
}

void TDBThread::ReadServiceOutput(TIBCustomService *service,
                                  const std::function<bool(const QStringList &)> &onChunk)
{
    // However the reading ends, the stop of a cancelled request is over
    // before the outcome is judged.
    const auto ended = qScopeGuard([this] { EndRequest(); });
    // The service gives its output line by line. Lines that come close
    // together go over in one hand-over: each hand-over waits for the
    // interface thread, the next line is not asked for meanwhile, and the
    // server's request waits for its reader once its small output buffer is
    // full.
    QStringList gathered;
    QElapsedTimer sinceHandOver;
    sinceHandOver.start();
    while (!service->Eof()) {
        // A worker being torn down leaves at once; the server is on its own.
        if (m_tearingDown)
            throw EAbort();
        // The output is read even without a report window: a request whose
        // output nobody reads would keep the worker polling until it ends.
        QString chunk;
        try {
            chunk = service->GetNextChunk();
        } catch (...) {
            // The lines that came before the error still tell how far the
            // request got: to the caller, and to the report.
            if (!gathered.isEmpty() && (!onChunk || onChunk(gathered)) && Report &&
                !m_tearingDown) {
                Output = std::move(gathered);
                Synchronize([this] { ReportLines(); });
            }
            throw;
        }
        gathered += TIBCustomService::SplitLines(chunk);
        if (gathered.isEmpty())
            continue;
        // Handed over at once when the output pauses (a request came back
        // without a line), at its end, or when the last hand-over is long
        // enough ago.
        if (!chunk.isEmpty() && !service->Eof() && sinceHandOver.elapsed() < HandOverInterval)
            continue;
        Output = std::move(gathered);
        gathered.clear();
        sinceHandOver.restart();
        if (onChunk && !onChunk(Output))
            continue;
        if (Report)
            Synchronize([this] { ReportLines(); });
    }
}

TDBThread::TStopAttempt TDBThread::EndServiceAttachment()
{
    // The request's attachment is the one the server made for it: the
    // server gives it the address and port of the connection to its service
    // manager, which only this worker holds. Anything less certain (another
    // administrator's backup begun a moment later looks the same in every
    // other column) is left alone.
    const std::optional<TcpReach::SocketEnd> serviceEnd = m_serviceEnd;
    if (ProtocolFromText(Protocol) != TProtocol::TCP || ServerName.isEmpty())
        return TStopAttempt::Uncertain;
    TIBDatabase database;
    TIBTransaction transaction;
    transaction.SetDefaultDatabase(&database);
    try {
        database.SetDatabaseName(ServerName + u':' + DatabaseName);
        database.SetParams({u"user_name="_s + UserName, u"password="_s + m_password});
        database.SetSQLDialect(3);
        database.SetConnectTimeout(10);
        database.Open();
        TIBSQL statement;
        statement.SetDatabase(&database);
        statement.SetTransaction(&transaction);
        statement.SetSQL(u"select mon$attachment_id, mon$remote_address,"
                         " iif(mon$attachment_id = current_connection, 1, 0)"
                         " from mon$attachments where mon$system_flag = 0"
                         " and (mon$attachment_id = current_connection"
                         " or mon$remote_pid is null)"_s);
        // Where the service connection's end is not known (another thread
        // of this program connected at the same moment), the request's is
        // the one service attachment on a connection this process holds.
        const QList<TcpReach::SocketEnd> ownEnds = TcpReach::ownLocalEnds();
        const auto isOurs = [&serviceEnd, &ownEnds](const TcpReach::SocketEnd &end) {
            return serviceEnd ? end == *serviceEnd : ownEnds.contains(end);
        };
        bool seenAsWeAre = false;
        QList<qint64> ours;
        for (statement.ExecQuery(); !statement.Eof(); statement.Next()) {
            const TcpReach::SocketEnd end =
                TcpReach::endOfRemoteAddress(statement.Fields(1).AsString());
            if (statement.Fields(2).AsInteger() == 1)
                // The server sees this machine under the address it uses
                // itself, so no translation on the way changes the port.
                seenAsWeAre = !end.address.isEmpty() && ownEnds.contains(end);
            else if (isOurs(end))
                ours.append(statement.Fields(0).AsInt64());
        }
        statement.Close();
        TStopAttempt attempt = TStopAttempt::NotYet;
        if (!seenAsWeAre || ours.size() > 1) {
            attempt = TStopAttempt::Uncertain;
        } else if (ours.size() == 1) {
            statement.SetSQL(u"delete from mon$attachments where mon$attachment_id = %1"_s.arg(
                ours.constFirst()));
            statement.ExecQuery();
            if (statement.RowsAffected() > 0)
                attempt = TStopAttempt::Ended;
        }
        statement.FreeHandle();
        transaction.Commit();
        database.Close();
        return attempt;
    } catch (const std::exception &) {
        // The database cannot be reached: the request ends on its own.
        database.Close();
        return TStopAttempt::NotYet;
    }
}

QStringList TDBThread::ConnectionParams() const
{
    QStringList params{u"user_name="_s + UserName, u"password="_s + Password()};
    if (!CharSet.isEmpty())
        params.append(u"lc_ctype="_s + CharSet);
    return params;
}

QStringList TDBThread::WritingTransactionParams()
{
    return {u"write"_s, u"concurrency"_s, u"wait"_s,
            u"lock_timeout=%1"_s.arg(LockTimeoutSeconds)};
}

void TDBThread::CommitAndClose(TIBDatabase *database, TIBTransaction *transaction)
{
    try {
        if (transaction->InTransaction())
            transaction->Commit();
    } catch (const std::exception &) {
        // Closing below ends it with its default action all the same.
    }
    database->Close();
}
