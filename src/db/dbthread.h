#pragma once

#include "dbclient/ibservice.h"

#include <QEventLoop>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

class TIBDatabase;
class TIBTransaction;
class TPrReportForm;

// The silent abort: a worker throws it to stop without an error, when its
// termination was requested or when a step found nothing worth reporting.
class EAbort : public std::exception
{
public:
    const char *what() const noexcept override { return "Операция прервана"; }
};

// "TCP", "NamedPipe" (or "Named Pipe", as the settings dialog writes it) and
// "SPX" name their protocols, compared exactly; anything else is local.
TProtocol ProtocolFromText(const QString &protocol);

// The text of a caught exception, for the log.
QString ExceptionText(const std::exception &error);

// One long database operation on a thread of its own, so that the interface
// stays live while the server works.
//
// The driver fills the fields, calls Start (or StartAndWait) and reads
// ReturnValue once the worker has ended; it owns and deletes the worker. The
// worker uses only components it created itself. Its output reaches the report
// window through a call run on the interface thread while the worker waits
// (Synchronize), one call per chunk of server output. Termination is
// cooperative: Terminate only raises a flag that the worker looks at between
// chunks.
//
// Result codes: 1 success, 2 the validation received output, 0 cancelled,
// -1 no attachment (creation: the database could not be created), -2 any
// other error, -3 account not found. ErrorText keeps the reason of -1 and -2.
//
// Cancelling a service request (Terminate) stops the server's work where the
// server allows it, and the worker still reads the request to its end, so
// that nothing goes on on the server once the worker has ended. The result is
// 0 when the request was stopped that way (or never started); a request the
// server finished all the same keeps its real outcome.
class TDBThread : public QThread
{
    Q_OBJECT

public:
    // How a started service request can be stopped on the server.
    enum class TServerStop {
        // Not at all: the server finishes it (validation, repair, restore).
        None,
        // By ending the attachment the request holds to DatabaseName, as the
        // administrator over a connection of the worker's own (backup, sweep),
        // where that attachment can be told from every other with certainty;
        // else the server finishes it.
        EndAttachment,
    };

    explicit TDBThread(QObject *parent = nullptr);
    // Stops and waits for a worker that still runs (StopAndWait).
    ~TDBThread() override;

    // Service workers: the database path as the server sees it; creation and
    // SQL workers: the connection text ("server:path" or the path alone).
    QString DatabaseName;
    QString UserName;
    QString ScriptFile;
    int Dialect = 1;
    int PageSize = 0;
    QString CharSet;
    QString ServerName;
    QString Protocol;
    // The last chunk of server output, one line per entry.
    QStringList Output;
    // Receives the output; null for none. Not owned.
    TPrReportForm *Report = nullptr;

    const QString &Password() const { return m_password; }
    // Takes a password in the stored text form (plain text passes unchanged).
    // Throws EConvertError for a stored form whose pairs do not convert.
    void SetPassword(const QString &password);
    static QString DecodePassword(const QString &password);

    bool Running() const { return m_running.load(); }
    int ReturnValue() const { return m_returnValue.load(); }
    // Why the worker ended with -1 or -2 (the exception's text); empty otherwise.
    QString ErrorText() const;
    // The same reason as a box shows it: in Russian, with the server's own
    // text below (see FailureReason).
    QString ErrorReason() const;

    // Marks the worker running and lets it go.
    void Start(QThread::Priority priority = QThread::InheritPriority);
    // Starts the worker and waits on the event queue until it has ended; the
    // interface stays live and the thread idle meanwhile. When `cancelFlag`
    // is given and set, termination is requested. Returns ReturnValue.
    int StartAndWait(const std::atomic<bool> *cancelFlag = nullptr,
                     QThread::Priority priority = QThread::InheritPriority);

    bool Terminated() const { return m_terminated.load(); }

    TServerStop ServerStop() const { return m_serverStop; }
    void SetServerStop(TServerStop stop) { m_serverStop = stop; }
    // Whether a cancelled request has been told to stop on the server.
    bool StoppedOnServer() const { return m_stoppedOnServer.load(); }

    // The program is ending: every worker that runs is asked to stop, and
    // one started from now on stops before its work. Any thread.
    static void StopAll();
    static bool StoppingAll();
    // Every worker that runs now is asked to stop; later ones run as ever
    // (the user's end, which the SQL window's question may still call
    // off). Any thread.
    static void TerminateRunning();

    // The service manager of the server the worker talks to over TCP
    // (ServerWatch watches it while the worker runs); empty for a local one.
    QString WatchedServiceManager() const;

    // Attaches the worker's own service component with the worker's server,
    // protocol and login. False when it cannot (the reason in ErrorText).
    bool AttachService(TIBCustomService *service);

    // Interface thread: hands Output to the report window. Never throws.
    void ReportLines();

public Q_SLOTS:
    // Requests the end of the run; the worker stops at its next check.
    void Terminate();

Q_SIGNALS:
    // Emitted on the interface thread after each chunk of output has been
    // handed to the report window.
    void LinesReported(int count);
    // Emitted on the worker thread once the server has accepted the request.
    void ServiceStarted();
    // Emitted where Terminate is called, the first time it is.
    void TerminationRequested();

protected:
    // Asks a worker that still runs to stop and waits for its end, so that a
    // worker is never left behind; never deadlocks on a pending hand-over.
    // Every worker class calls it first in its destructor, before its own
    // members go away under a thread that might still use them.
    void StopAndWait();

    // The work itself, on the worker thread.
    virtual void Execute() = 0;

    void SetReturnValue(int value) { m_returnValue.store(value); }
    void SetErrorText(const QString &text);
    // Keeps the text and the reason of `error`.
    void KeepError(const std::exception &error);
    // Records the result and the reason of a failed step.
    void Fail(int code, const std::exception &error);

    // Runs `function` on the interface thread and waits for it; gives up
    // without running it when the worker is being torn down.
    void Synchronize(const std::function<void()> &function);
    // Runs the calls that Synchronize hands to the interface thread.
    bool event(QEvent *event) override;

    // The frame of the service workers: attach (-1 when that fails), the
    // operation, the service made inactive in every case; EAbort gives 0,
    // any other exception -2.
    void RunServiceOperation(TIBCustomService *service, const std::function<void()> &operation);

    // Starts the request of `service`, unless termination has been requested
    // already (EAbort then: nothing reaches the server). The stop on the
    // server is armed before the request is sent, so that a Cancel during a
    // start that returns only with the request's end (a sweep) stops it.
    // ReadServiceOutput must follow a start that returns.
    void StartService(TIBCustomService *service);

    // Reads the output of a started request to its end and hands it over in
    // chunks of whole lines: the lines that came within HandOverInterval of
    // the last hand-over, or up to a pause of the output. Once termination is
    // requested the request is stopped on the server as ServerStop says, and
    // the reading goes on until the server reports the end. `onChunk`
    // (optional) sees each chunk first and may veto the hand-over by
    // returning false.
    void ReadServiceOutput(TIBCustomService *service,
                           const std::function<bool(const QStringList &)> &onChunk = {});
    // Milliseconds within which lines of output are gathered into one chunk;
    // the report window lays out its new lines no more often than this.
    static constexpr int HandOverInterval = 100;

    // The login lines of a database connection: user and password, and the
    // character set when one is given.
    QStringList ConnectionParams() const;

    // The transaction of a worker that writes: the server's default kind,
    // except that a lock held by another transaction (the SQL window's
    // pending changes, another program's) is waited for LockTimeoutSeconds
    // at most; then the statement fails with the server's lock conflict.
    static QStringList WritingTransactionParams();
    static constexpr int LockTimeoutSeconds = 10;

    // The end of a worker's own connection: commits a transaction still
    // open and disconnects.
    static void CommitAndClose(TIBDatabase *database, TIBTransaction *transaction);

private:
    void run() final;

    enum class TStopAttempt {
        Ended,     // the request's attachment has been ended
        NotYet,    // it has none yet, or the database did not answer
        Uncertain, // it cannot be told from others' work: never ended
    };
    // Ends the attachment that the started request holds to DatabaseName.
    TStopAttempt EndServiceAttachment();
    // Starts stopping a cancelled request on the server, once.
    void LaunchServerStop();
    // The request's output has been read to its end: the stop is over.
    void EndRequest();

    QString m_password;
    std::atomic<bool> m_running = false;
    std::atomic<int> m_returnValue = 1;
    std::atomic<bool> m_terminated = false;
    TServerStop m_serverStop = TServerStop::None;
    std::atomic<bool> m_stoppedOnServer = false;
    std::atomic<bool> m_requestRunning = false;
    // This machine's end of the running request's service connection; set
    // before m_requestRunning, read by the stopper after it.
    std::optional<TcpReach::SocketEnd> m_serviceEnd;
    std::mutex m_stopperMutex;
    std::thread m_stopper;
    // Set by the destructor: hand-overs are dropped from then on.
    std::atomic<bool> m_tearingDown = false;
    QString m_errorText;
    QString m_errorReason;
};

// Runs `function` on a short-lived thread and waits for it on the event
// queue, so that the interface stays live (timers, the wait window) during a
// blocking call of the client library on the interface thread's components,
// which nothing else touches meanwhile. An exception of `function` is thrown
// again here. `flags` choose what the wait processes: without user input, a
// click waits for the call's end instead of starting something beside it.
void RunOffThread(const std::function<void()> &function,
                  QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);

// Runs a worker whose cancel source is a window with a cancelPressed() signal
// and a cancelFlag() (the report or the wait window); null for none.
template<typename CancelSource>
int RunWorker(TDBThread &worker, CancelSource *cancelSource)
{
    if (!cancelSource)
        return worker.StartAndWait();
    const QMetaObject::Connection connection = QObject::connect(
        cancelSource, &CancelSource::cancelPressed, &worker, &TDBThread::Terminate);
    const int result = worker.StartAndWait(&cancelSource->cancelFlag());
    QObject::disconnect(connection);
    return result;
}
