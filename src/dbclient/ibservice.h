#pragma once

#include "iberror.h"
#include "ibparams.h"
#include "tcpreach.h"

#include <ibase.h>

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// How the client library reaches the server's service manager.
enum class TProtocol { TCP, NamedPipe, SPX, Local };

// A connection to the service manager of one server and one request at a
// time: attach, start a request, read its output, detach. The concrete
// services build the request; this class sends it and reads what comes back.
//
// One component belongs to one thread at a time (a worker builds its own).
// Every failure raises EIBError, or EIBInterBaseError with the server's text:
// at attach, at start and at any later output or state request.
class TIBCustomService : public QObject
{
    Q_OBJECT

public:
    explicit TIBCustomService(QObject *parent = nullptr);
    // Detaches when still attached; never throws.
    ~TIBCustomService() override;

    // Settings read at attach time; changing them while attached affects
    // only the next attach.
    const QString &ServerName() const { return m_serverName; }
    void SetServerName(const QString &name) { m_serverName = name; }
    TProtocol Protocol() const { return m_protocol; }
    void SetProtocol(TProtocol protocol) { m_protocol = protocol; }
    // Lines "name=value": user_name, password, sql_role_name, connect_timeout
    // (seconds). Names ignore letter case; another name fails the attach.
    QStringList &Params() { return m_params; }
    const QStringList &Params() const { return m_params; }
    void SetParams(const QStringList &params) { m_params = params; }
    // Seconds the attach waits for a server that does not answer, unless a
    // connect_timeout line gives it (IBParams::DefaultConnectTimeout unless
    // set; 0 leaves the library's own default of minutes).
    int ConnectTimeout() const { return m_connectTimeout; }
    void SetConnectTimeout(int seconds) { m_connectTimeout = qMax(0, seconds); }
    // The limit that holds: a connect_timeout line, else ConnectTimeout().
    // It bounds the TCP connect as well (see tcpreach.h).
    int EffectiveConnectTimeout() const;
    // Kept for the component's settings; the component never prompts.
    bool LoginPrompt() const { return m_loginPrompt; }
    void SetLoginPrompt(bool prompt) { m_loginPrompt = prompt; }
    // Longest wait of one output request for the server, in whole seconds
    // (0: wait for output or the end, however long). Bounds how long a
    // reader goes without a chance to cancel.
    int QueryTimeout() const { return m_queryTimeout; }
    void SetQueryTimeout(int seconds) { m_queryTimeout = qMax(0, seconds); }

    // The service manager's name for a server and protocol:
    // "host:service_mgr" (TCP), "host@service_mgr" (SPX),
    // "\\host\service_mgr" (named pipe), "service_mgr" (local, host ignored).
    static QString ServiceManagerName(const QString &server, TProtocol protocol);
    QString ServiceManagerName() const { return ServiceManagerName(m_serverName, m_protocol); }

    // A component for short requests (a header read, a state request) may
    // share its connection: a clean one goes back to a small set of idle
    // connections when it detaches, and the next attach of any shared
    // component to the same service manager with the same login takes it
    // instead of connecting anew, for as long as the server has answered a
    // moment ago. A connection that saw any failure is never shared, and one
    // that turns out lost is replaced by a new attach. Only service managers
    // reached over TCP share. Long requests (backup, restore, validation)
    // keep a connection of their own: Cancel finds their work by it.
    bool Shared() const { return m_shared; }
    void SetShared(bool shared) { m_shared = shared; }

    bool Active() const { return m_handle != 0; }
    // This machine's end of the connection to the service manager over TCP,
    // while attached; nothing for a local service manager, or when it could
    // not be told (see TcpReach::localEndOfConnection). The server shows the
    // same address and port for every database attachment that a request
    // of this connection makes.
    const std::optional<TcpReach::SocketEnd> &LocalEnd() const { return m_localEnd; }
    // true attaches, false detaches.
    void SetActive(bool active);
    // Attaches with Params; nothing happens when already attached. A remote
    // protocol with an empty server name is refused before the library is
    // called.
    void Attach();
    // Detaches, also in the middle of a request's output: the server goes on
    // with the request, its remaining output is dropped. Never throws.
    void Detach();

    // The request block that ServiceStart sends; throws EIBError when the
    // settings cannot make a valid request.
    virtual QByteArray StartRequest() const;
    // Sends StartRequest and prepares to read the new request's output.
    void ServiceStart();

    // Asks the server whether the started request still runs.
    bool IsServiceRunning();

    // The next whole line of output without its line break; waits for it.
    // Empty with Eof() true once the output is exhausted.
    QString GetNextLine();
    // The output that arrives within one request of the server: the next
    // whole line, ending with "\n", or nothing when none has been completed
    // within QueryTimeout seconds (the part of a line waits for the next
    // call). At the end of the output the rest is returned and Eof() becomes
    // true.
    QString GetNextChunk();
    // True once the output of the started request has been read to its end.
    bool Eof() const { return m_outputEnded && m_pending.isEmpty(); }

    // The lines of a chunk (a final line break adds no empty line).
    static QStringList SplitLines(const QString &chunk);

    // A request that writes data rather than text (a backup to "stdout")
    // streams it to this machine: GetNextChunk then writes the bytes that
    // arrive to `device` and hands out no text. A write that fails raises
    // EIBError. Not owned; null (the default) for text output.
    void SetOutputDevice(QIODevice *device) { m_outputDevice = device; }
    // A request that reads data (a restore from "stdin") gets it from
    // `device`: whenever the server asks for bytes, the next output request
    // carries them, and the end of the device ends the data. Not owned.
    void SetInputDevice(QIODevice *device) { m_inputDevice = device; }

protected:
    // Sends a request block and prepares to read its output.
    void StartRaw(const QByteArray &request);
    // Raises EIBError naming the operation when the component is not attached.
    void RequireActive(const QString &operation) const;
    // Reads and drops the output of the started request up to its end, so
    // that a failure of a short request raises here.
    void WaitForEnd();
    // One isc_service_query with the timeout; the reply stays in m_reply.
    // A failure ends the output and raises, except for the report codes
    // below: then the output ends with the error's text and the result is
    // false (no reply to read).
    // With an input device every query also asks whether the request wants
    // data, and carries what it wanted last.
    bool Query(const QByteArray &items);
    // First error codes by which a server hands over a report rather than a
    // failure (a validation's summary of the errors it found).
    void SetReportCodes(const QList<long> &codes) { m_reportCodes = codes; }
    const char *Reply() const { return m_reply.data(); }
    qsizetype ReplySize() const { return static_cast<qsizetype>(m_reply.size()); }

private:
    QByteArray AttachBlock() const;
    // Connects anew, with the reachability probe.
    void AttachNew(const QByteArray &spb, const QByteArray &name);
    // Takes an idle shared connection; false when none may be used.
    bool AttachShared(const QByteArray &spb);
    // Whether this connection may serve the next shared component.
    bool Reusable() const;
    // Raises the error of a failed call, or, for a report code, ends the
    // output, keeps the report's lines and returns true. False when the call
    // succeeded.
    bool TakeFailure(const ISC_STATUS *status);
    // Waits for the end of a request that reported, gathering the lines of
    // the report's later copies, and puts the whole report into the output.
    void FinishReport();
    // How long a request may take to end after its report.
    static constexpr int ReportEndMs = 5000;
    // Waits briefly until a failed request has ended on the server.
    void SettlePrevious();
    QString TakePending();
    // One request for the next line of output: true when a whole line has
    // been added to m_pending (with "\n"); false when the line is not
    // complete yet, none has come within the timeout, or the output ended.
    bool ReadLine();
    // One request for the next bytes of a data output, written to the
    // output device.
    void ReadData();
    // The send item that carries the bytes the server asked for last.
    QByteArray InputItem();

    QString m_serverName;
    TProtocol m_protocol = TProtocol::Local;
    QStringList m_params;
    std::optional<TcpReach::SocketEnd> m_localEnd;
    // The server as ServerWatch knows it; empty for a local service manager.
    QString m_serverKey;
    bool m_loginPrompt = true;
    int m_queryTimeout = 1;
    int m_connectTimeout = IBParams::DefaultConnectTimeout;

    bool m_shared = false;
    // The service manager's name and the login block of the attach.
    QByteArray m_attachedName;
    QByteArray m_attachedBlock;
    // The connection came from the idle ones and has carried no request yet.
    bool m_reusedUntried = false;
    // A call on this connection failed: it is not shared afterwards.
    bool m_spoiled = false;

    isc_svc_handle m_handle = 0;
    // Output bytes received but not yet handed out (a broken last line).
    QByteArray m_pending;
    bool m_outputEnded = false;
    bool m_lastFailed = false;
    // A failure whose answer also carried output: the output goes out first,
    // the failure is raised by the next request.
    std::optional<EIBInterBaseError> m_deferredFailure;
    std::vector<char> m_reply;
    QList<long> m_reportCodes;
    QStringList m_report;
    QIODevice *m_outputDevice = nullptr;
    QIODevice *m_inputDevice = nullptr;
    // Bytes the server asked for and has not had yet.
    quint32 m_inputRequested = 0;
};
