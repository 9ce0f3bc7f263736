#include "ibservice.h"

#include "fbapi.h"
#include "iberror.h"
#include "ibserviceblock.h"
#include "serverwatch.h"
#include "tcpreach.h"

#include "common/systemerror.h"

#include <QElapsedTimer>
#include <QThread>

#include <chrono>
#include <mutex>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

// The largest reply the remote protocol can carry (its lengths are 16-bit):
// room for the longest list of accounts. The server sends back only the part
// it filled.
constexpr std::size_t ReplyBufferSize = 65000;

QString decode(const QByteArray &bytes)
{
    return QString::fromLocal8Bit(bytes);
}

// The output item of a reply, and whether the server said there is more:
// any of truncated (our buffer was full), timeout or not ready. Without one
// of them the output ended with this reply.
struct OutputPiece
{
    QByteArray data;
    bool more = false;
};

OutputPiece outputPiece(const char *reply, qsizetype size, unsigned char item)
{
    OutputPiece piece;
    const auto items = parseServiceReply(reply, size, {isc_info_svc_stdin}, {item});
    for (const TServiceReplyItem &it : items) {
        if (it.tag == item)
            piece.data += it.data;
        else if (it.tag == isc_info_truncated || it.tag == isc_info_svc_timeout
                 || it.tag == isc_info_data_not_ready)
            piece.more = true;
    }
    return piece;
}

// Whether a call's status is an answer of the server: success, or an error
// the server sent. A failure of the connection itself is none.
bool answered(const ISC_STATUS *status)
{
    return status[0] != 1 || status[1] == 0 || !IsConnectionFailureCode(status[1]);
}

// The bytes a reply says the request wants to read, 0 for none.
quint32 inputRequest(const char *reply, qsizetype size)
{
    const auto items = parseServiceReply(reply, size, {isc_info_svc_stdin, isc_info_svc_running},
                                         {isc_info_svc_line, isc_info_svc_to_eof});
    for (const TServiceReplyItem &it : items) {
        if (it.tag == isc_info_svc_stdin)
            return it.number;
    }
    return 0;
}

// Idle shared connections to service managers. One that has waited longer
// than this, or whose server has not answered for as long, is not trusted
// with a request: a server that stops answering holds a request on an open
// connection for ever, where a new attach gives up within its timeout.
constexpr qint64 SharedIdleMs = 2000;
// A few threads of one run read headers at the same moment at most.
constexpr std::size_t MaxIdleConnections = 4;

struct TIdleConnection
{
    QByteArray name;
    QByteArray spb;
    isc_svc_handle handle = 0;
    TcpReach::SocketEnd localEnd;
    QString serverKey;
    qint64 since = 0;
};

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::mutex idleMutex;

// Never destroyed: a worker may give a connection back while the program
// ends.
std::vector<TIdleConnection> &idleConnections()
{
    static auto *list = new std::vector<TIdleConnection>;
    return *list;
}

// Ends a connection without waiting for its server: with its socket shut
// first, the detach cannot hang on a server that has stopped answering.
void dropConnection(isc_svc_handle &handle, const std::optional<TcpReach::SocketEnd> &end)
{
    if (end)
        TcpReach::shutOwnConnection(*end);
    ISC_STATUS_ARRAY status = {};
    try {
        fbApi().isc_service_detach(status, &handle);
    } catch (...) {
        // The library was loaded when we attached; nothing to report here.
    }
    handle = 0;
}

std::optional<TIdleConnection> takeIdle(const QByteArray &name, const QByteArray &spb)
{
    std::vector<TIdleConnection> stale;
    std::optional<TIdleConnection> found;
    {
        const std::lock_guard lock(idleMutex);
        std::vector<TIdleConnection> &idle = idleConnections();
        const qint64 now = nowMs();
        for (auto it = idle.begin(); it != idle.end();) {
            if (now - it->since > SharedIdleMs) {
                stale.push_back(*it);
                it = idle.erase(it);
            } else if (!found && it->name == name && it->spb == spb) {
                found = *it;
                it = idle.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (TIdleConnection &connection : stale)
        dropConnection(connection.handle, connection.localEnd);
    return found;
}

void putIdle(const TIdleConnection &connection)
{
    std::vector<TIdleConnection> extra;
    {
        const std::lock_guard lock(idleMutex);
        std::vector<TIdleConnection> &idle = idleConnections();
        idle.push_back(connection);
        while (idle.size() > MaxIdleConnections) {
            extra.push_back(idle.front());
            idle.erase(idle.begin());
        }
    }
    for (TIdleConnection &connection : extra)
        dropConnection(connection.handle, connection.localEnd);
}

} // namespace

TIBCustomService::TIBCustomService(QObject *parent)
    : QObject(parent)
{
}

TIBCustomService::~TIBCustomService()
{
    Detach();
}

QString TIBCustomService::ServiceManagerName(const QString &server, TProtocol protocol)
{
    switch (protocol) {
    case TProtocol::TCP:
        return server + u":service_mgr"_s;
    case TProtocol::SPX:
        return server + u"@service_mgr"_s;
    case TProtocol::NamedPipe:
        return u"\\\\"_s + server + u"\\service_mgr"_s;
    case TProtocol::Local:
        break;
    }
    return u"service_mgr"_s;
}

void TIBCustomService::SetActive(bool active)
{
    if (active)
        Attach();
    else
        Detach();
}

QByteArray TIBCustomService::AttachBlock() const
{
    TServiceAttachBlock block;
    bool timeoutGiven = false;
    for (const QString &line : m_params) {
        const qsizetype eq = line.indexOf(u'=');
        const QString name = (eq < 0 ? line : line.left(eq)).trimmed().toLower();
        const QString value = eq < 0 ? QString() : line.mid(eq + 1);
        if (name.isEmpty())
            continue;
        if (name == "user_name"_L1) {
            block.addString(isc_spb_user_name, value);
        } else if (name == "password"_L1) {
            block.addString(isc_spb_password, value);
        } else if (name == "sql_role_name"_L1) {
            block.addString(isc_spb_sql_role_name, value);
        } else if (name == "connect_timeout"_L1) {
            bool ok = false;
            const uint seconds = value.trimmed().toUInt(&ok);
            if (!ok)
                throw EIBError(u"Неверное значение параметра службы: %1"_s.arg(line));
            block.addInt(isc_spb_connect_timeout, seconds);
            timeoutGiven = true;
        } else {
            throw EIBError(u"Неизвестный параметр службы: %1"_s.arg(line));
        }
    }
    if (m_connectTimeout > 0 && !timeoutGiven)
        block.addInt(isc_spb_connect_timeout, uint(m_connectTimeout));
    return block.bytes();
}

int TIBCustomService::EffectiveConnectTimeout() const
{
    for (const QString &line : m_params) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0 && line.left(eq).trimmed().toLower() == "connect_timeout"_L1)
            return line.mid(eq + 1).trimmed().toInt();
    }
    return m_connectTimeout;
}

void TIBCustomService::Attach()
{
    if (Active())
        return;
    if (m_protocol != TProtocol::Local && m_serverName.trimmed().isEmpty())
        throw EIBError(u"Чтобы обратиться к менеджеру служб по сети, нужно имя сервера"_s);

    const QByteArray spb = AttachBlock();
    const QByteArray name = ServiceManagerName().toLocal8Bit();
    if (name.size() > 0xFFFF)
        throw EIBError(u"Слишком длинное имя менеджера служб"_s);
    if (!(m_shared && AttachShared(spb)))
        AttachNew(spb, name);
    // The settings may change while attached; the connection stays what it was.
    m_attachedName = name;
    m_attachedBlock = spb;
}

bool TIBCustomService::AttachShared(const QByteArray &spb)
{
    if (!TcpReach::endpointOf(ServiceManagerName()))
        return false;
    std::optional<TIdleConnection> idle = takeIdle(ServiceManagerName().toLocal8Bit(), spb);
    if (!idle)
        return false;
    // A verdict of silence, or a server quiet for a while: a new attach
    // tells what the server does now.
    if (!ServerWatch::heardWithin(idle->serverKey, SharedIdleMs)) {
        dropConnection(idle->handle, idle->localEnd);
        return false;
    }
    m_handle = idle->handle;
    m_localEnd = idle->localEnd;
    m_serverKey = idle->serverKey;
    m_pending.clear();
    m_outputEnded = false;
    m_lastFailed = false;
    m_spoiled = false;
    m_reusedUntried = true;
    return true;
}

void TIBCustomService::AttachNew(const QByteArray &spb, const QByteArray &name)
{
    const int timeout = EffectiveConnectTimeout();
    TcpReach::requireAnswer(ServiceManagerName(), timeout);
    const FbApi &fb = fbApi();
    ISC_STATUS_ARRAY status = {};
    isc_svc_handle handle = 0;
    QElapsedTimer clock;
    clock.start();
    const auto attach = [&] {
        fb.isc_service_attach(status, static_cast<unsigned short>(name.size()),
                              name.constData(), &handle, static_cast<unsigned short>(spb.size()),
                              spb.constData());
    };
    m_localEnd.reset();
    if (TcpReach::endpointOf(ServiceManagerName()))
        m_localEnd = TcpReach::localEndOfConnection(attach);
    else
        attach();
    m_serverKey = ServerWatch::serverKey(ServiceManagerName());
    if (answered(status))
        ServerWatch::heard(m_serverKey);
    if (status[0] == 1 && status[1] != 0) {
        m_localEnd.reset();
        TcpReach::throwAttachFailure(status, ServiceManagerName(), timeout, clock.elapsed());
    }
    m_handle = handle;
    m_pending.clear();
    m_outputEnded = false;
    m_lastFailed = false;
    m_spoiled = false;
    m_reusedUntried = false;
}

bool TIBCustomService::Reusable() const
{
    return m_shared && !m_spoiled && m_localEnd && m_outputEnded && m_pending.isEmpty()
           && !m_lastFailed && !m_deferredFailure && m_report.isEmpty() && !m_inputDevice
           && !m_outputDevice && !m_attachedName.isEmpty();
}

void TIBCustomService::Detach()
{
    if (!Active())
        return;
    if (Reusable()) {
        putIdle({m_attachedName, m_attachedBlock, m_handle, *m_localEnd, m_serverKey, nowMs()});
    } else {
        ISC_STATUS_ARRAY status = {};
        try {
            fbApi().isc_service_detach(status, &m_handle);
        } catch (...) {
            // The library was loaded when we attached; nothing to report here.
        }
    }
    // A failed detach (a dead connection) leaves nothing we could still use.
    m_handle = 0;
    m_reusedUntried = false;
    m_spoiled = false;
    m_localEnd.reset();
    m_pending.clear();
    m_outputEnded = true;
    m_lastFailed = false;
    m_deferredFailure.reset();
}

void TIBCustomService::RequireActive(const QString &operation) const
{
    if (!Active())
        throw EIBError(u"Нет подключения к менеджеру служб (%1)"_s.arg(operation));
}

QByteArray TIBCustomService::StartRequest() const
{
    throw EIBError(u"Этой службе нечего запускать"_s);
}

void TIBCustomService::ServiceStart()
{
    RequireActive(u"запуск"_s);
    StartRaw(StartRequest());
}

void TIBCustomService::StartRaw(const QByteArray &request)
{
    RequireActive(u"запуск"_s);
    if (request.size() > 0xFFFF)
        throw EIBError(u"Слишком длинный запрос к службе"_s);
    if (m_lastFailed)
        SettlePrevious();
    for (int attempt = 0;; ++attempt) {
        ISC_STATUS_ARRAY status = {};
        m_pending.clear();
        m_outputEnded = false;
        m_inputRequested = 0;
        m_deferredFailure.reset();
        {
            // A shared connection carries short requests only, which a
            // running server takes at once.
            std::optional<ServerWatch::TPromptCall> prompt;
            if (m_shared)
                prompt.emplace(m_serverKey);
            fbApi().isc_service_start(status, &m_handle, nullptr,
                                      static_cast<unsigned short>(request.size()),
                                      request.constData());
        }
        if (answered(status))
            ServerWatch::heard(m_serverKey);
        if (std::exchange(m_reusedUntried, false) && !answered(status)) {
            // The idle connection was lost meanwhile (a cut, a restarted
            // server): a new one takes its place, as if none had waited.
            dropConnection(m_handle, m_localEnd);
            m_localEnd.reset();
            AttachNew(m_attachedBlock, m_attachedName);
            attempt = -1;
            continue;
        }
        if (attempt == 0 && status[0] == 1 && status[1] == isc_svc_in_use) {
            SettlePrevious();
            continue;
        }
        if (TakeFailure(status))
            FinishReport();
        return;
    }
}

void TIBCustomService::SettlePrevious()
{
    // A request that failed can still be winding down on the server, which
    // then calls the attachment busy. Each state request answers at once and
    // the end is a matter of milliseconds; the bound only guards against a
    // request that goes on for long (its output left unread).
    m_lastFailed = false;
    const char item = isc_info_svc_running;
    char reply[16] = {};
    for (int i = 0; i < 1000; ++i) {
        ISC_STATUS_ARRAY status = {};
        fbApi().isc_service_query(status, &m_handle, nullptr, 0, nullptr, 1, &item,
                                  sizeof reply, reply);
        if (status[0] == 1 && status[1] != 0) {
            m_spoiled = true;
            continue; // the failure is reported once more
        }
        if (static_cast<unsigned char>(reply[0]) == isc_info_svc_running
            && serviceInt32(reply + 1) == 0)
            return;
    }
}

bool TIBCustomService::TakeFailure(const ISC_STATUS *status)
{
    if (status[0] != 1 || status[1] == 0)
        return false;
    m_spoiled = true;
    m_outputEnded = true;
    m_lastFailed = true;
    EIBInterBaseError error = EIBInterBaseError::fromStatus(status);
    if (!m_reportCodes.contains(error.ibErrorCode()))
        throw error;
    // Each answer adds the lines of the report not seen in an earlier one.
    const QStringList lines = error.message().split(u'\n');
    for (const QString &line : lines) {
        if (!line.isEmpty() && !m_report.contains(line))
            m_report.append(line);
    }
    return true;
}

void TIBCustomService::FinishReport()
{
    // The server writes its report line by line while the request is
    // ending, and hands out what it holds when asked: an answer may bring the
    // summary alone, and the counts come in later answers. The request ends
    // soon after its report.
    const char item = isc_info_svc_running;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ReportEndMs) {
        ISC_STATUS_ARRAY status = {};
        char reply[16] = {};
        fbApi().isc_service_query(status, &m_handle, nullptr, 0, nullptr, 1, &item,
                                  sizeof reply, reply);
        if (TakeFailure(status))
            continue;
        if (static_cast<unsigned char>(reply[0]) == isc_info_svc_running
            && serviceInt32(reply + 1) == 0)
            break;
        QThread::msleep(2);
    }
    if (!m_pending.isEmpty() && !m_pending.endsWith('\n'))
        m_pending += '\n';
    m_pending += m_report.join(u'\n').toLocal8Bit() + '\n';
    m_report.clear();
    m_lastFailed = false;
}

bool TIBCustomService::Query(const QByteArray &items)
{
    RequireActive(u"запрос сведений"_s);
    QByteArray send;
    if (m_queryTimeout > 0) {
        // The value is a clumplet: tag, two-byte length, four-byte number.
        send.append(static_cast<char>(isc_info_svc_timeout));
        send.append(static_cast<char>(4));
        send.append(static_cast<char>(0));
        for (int shift = 0; shift < 32; shift += 8)
            send.append(static_cast<char>((quint32(m_queryTimeout) >> shift) & 0xFF));
    }
    // A request that reads data must be asked about it in every query (the
    // server refuses any other), and gets what it asked for in the next.
    QByteArray asked = items;
    if (m_inputDevice) {
        if (!asked.contains(static_cast<char>(isc_info_svc_stdin)))
            asked.append(static_cast<char>(isc_info_svc_stdin));
        if (m_inputRequested > 0)
            send += InputItem();
    }
    if (send.size() > 0xFFFF)
        throw EIBError(u"Слишком длинный запрос сведений у службы"_s);
    if (m_deferredFailure) {
        const EIBInterBaseError failure = *m_deferredFailure;
        m_deferredFailure.reset();
        m_outputEnded = true;
        m_lastFailed = true;
        throw failure;
    }
    if (m_reply.size() != ReplyBufferSize)
        m_reply.assign(ReplyBufferSize, 0);
    // An answer that fills nothing is told from one that does.
    m_reply[0] = static_cast<char>(isc_info_end);
    ISC_STATUS_ARRAY status = {};
    {
        // With a timeout the server answers within it, however busy it is.
        std::optional<ServerWatch::TPromptCall> prompt;
        if (m_queryTimeout > 0)
            prompt.emplace(m_serverKey);
        fbApi().isc_service_query(status, &m_handle, nullptr,
                                  static_cast<unsigned short>(send.size()), send.constData(),
                                  static_cast<unsigned short>(asked.size()), asked.constData(),
                                  static_cast<unsigned short>(m_reply.size()), m_reply.data());
    }
    if (answered(status))
        ServerWatch::heard(m_serverKey);
    // A request that fails may hand over its last lines in the same answer
    // (a restore's closing line before its last step is refused): the lines
    // go out first, and the next request raises the failure.
    if (status[0] == 1 && status[1] != 0 && asked.contains(static_cast<char>(isc_info_svc_line))) {
        const EIBInterBaseError failure = EIBInterBaseError::fromStatus(status);
        bool lines = false;
        try {
            lines = !outputPiece(Reply(), ReplySize(), isc_info_svc_line).data.isEmpty();
        } catch (const std::exception &) {
            lines = false;
        }
        if (lines && !m_reportCodes.contains(failure.ibErrorCode())) {
            m_spoiled = true;
            m_deferredFailure = failure;
            return true;
        }
    }
    if (!TakeFailure(status)) {
        if (m_inputDevice)
            m_inputRequested = inputRequest(Reply(), ReplySize());
        return true;
    }
    FinishReport();
    return false;
}

bool TIBCustomService::IsServiceRunning()
{
    if (!Query(QByteArray(1, static_cast<char>(isc_info_svc_running))))
        return false; // the request ended with a report
    const auto items = parseServiceReply(Reply(), ReplySize(), {isc_info_svc_running}, {});
    for (const TServiceReplyItem &item : items) {
        if (item.tag == isc_info_svc_running)
            return item.number != 0;
    }
    throw EIBError(u"Менеджер служб не сообщил, выполняется ли запрос"_s);
}

QString TIBCustomService::TakePending()
{
    const QString text = decode(m_pending);
    m_pending.clear();
    return text;
}

QByteArray TIBCustomService::InputItem()
{
    // A whole send block holds at most 64 KB; the server asks again for
    // what it did not get.
    constexpr quint32 MaxPiece = 32768;
    const quint32 wanted = qMin(m_inputRequested, MaxPiece);
    m_inputRequested = 0;
    const QByteArray data = m_inputDevice->read(wanted);
    if (data.isEmpty() && !m_inputDevice->atEnd())
        throw EIBError(u"Не могу прочитать копию: %1"_s.arg(DeviceErrorText(*m_inputDevice)));
    // An empty piece tells the server that the data has ended.
    QByteArray item(1, static_cast<char>(isc_info_svc_line));
    item.append(static_cast<char>(data.size() & 0xFF));
    item.append(static_cast<char>((data.size() >> 8) & 0xFF));
    return item + data;
}

bool TIBCustomService::ReadLine()
{
    if (!Query(QByteArray(1, static_cast<char>(isc_info_svc_line))))
        return false; // the output ended with a report
    const OutputPiece piece = outputPiece(Reply(), ReplySize(), isc_info_svc_line);
    m_pending += piece.data;
    // A server that waits for data cannot go on to a line before it has it.
    if (piece.more || (m_inputRequested > 0 && piece.data.isEmpty()))
        return false; // a line still being written, or none yet
    if (piece.data.isEmpty()) {
        m_outputEnded = true;
        return false;
    }
    // A whole line: the server hands it over with its break turned into a
    // blank.
    if (m_pending.endsWith(' '))
        m_pending.chop(1);
    m_pending += '\n';
    return true;
}

QString TIBCustomService::GetNextLine()
{
    for (;;) {
        const qsizetype lineEnd = m_pending.indexOf('\n');
        if (lineEnd >= 0) {
            QByteArray line = m_pending.left(lineEnd);
            m_pending.remove(0, lineEnd + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            return decode(line);
        }
        if (m_outputEnded)
            return TakePending();
        ReadLine();
    }
}

void TIBCustomService::ReadData()
{
    if (!Query(QByteArray(1, static_cast<char>(isc_info_svc_to_eof))))
        return; // the output ended with a report
    const OutputPiece piece = outputPiece(Reply(), ReplySize(), isc_info_svc_to_eof);
    // A file that fills up takes part of a piece and refuses the rest: only
    // the refusal carries the reason.
    for (qsizetype done = 0; done < piece.data.size();) {
        const qint64 written =
            m_outputDevice->write(piece.data.constData() + done, piece.data.size() - done);
        if (written <= 0)
            throw EIBError(u"Не могу записать копию: %1"_s.arg(DeviceErrorText(*m_outputDevice)));
        done += written;
    }
    if (piece.data.isEmpty() && !piece.more)
        m_outputEnded = true;
}

QString TIBCustomService::GetNextChunk()
{
    if (m_outputDevice) {
        // Data for this machine, no text: a reader's loop sees an empty
        // chunk and asks again, with its chance to cancel in between.
        if (!m_outputEnded)
            ReadData();
        m_pending.clear();
        return {};
    }
    if (m_outputEnded)
        return TakePending();
    // One line per request, the way the server's own tool reads it. A request
    // for the output "to the end of the buffer" stays in the server until the
    // buffer is full or its time is up; a verbose backup read that way ran
    // slower than the tool's in some of our measurements, never faster.
    if (ReadLine() || m_outputEnded)
        return TakePending();
    // Nothing whole yet: an unfinished line waits for the next call.
    return {};
}

void TIBCustomService::WaitForEnd()
{
    while (!Eof())
        GetNextChunk();
}

QStringList TIBCustomService::SplitLines(const QString &chunk)
{
    QStringList lines = chunk.split(u'\n');
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    for (QString &line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    return lines;
}
