/*
 * Changes a database's properties through the service manager, for the database named by
 * m_databaseName. Every change builds an isc_action_svc_properties request that names the database
 * and adds one item, then hands it to RunRequest. RunRequest checks that the service is active and
 * a name is set, starts the request and waits for the server to finish, so a refusal comes out of
 * the method that was called. DatabaseHeader works differently: it starts a statistics request and
 * collects the server's text output until its end.
 */
#include "ibserviceconfig.h"

#include "iberror.h"
#include "ibserviceblock.h"

using namespace Qt::Literals::StringLiterals;

TIBConfigService::TIBConfigService(QObject *parent)
    : TIBCustomService(parent)
{
}

TIBConfigService::~TIBConfigService() = default;

namespace {

// Gives the byte used by both isc_spb_prp_shutdown_mode and isc_spb_prp_online_mode. Full gets its
// value after the switch, and so does any value outside the four named ones.
unsigned char stateByte(TShutdownState state)
{
    switch (state) {
    case TShutdownState::Online:
        return isc_spb_prp_sm_normal;
    case TShutdownState::Multi:
        return isc_spb_prp_sm_multi;
    case TShutdownState::Single:
        return isc_spb_prp_sm_single;
    case TShutdownState::Full:
        break;
    }
    return isc_spb_prp_sm_full;
}

} // namespace

// For items whose value is a four-byte number.
void TIBConfigService::RunProperties(unsigned char item, quint32 value)
{
    TServiceRequestBlock request(isc_action_svc_properties);
    request.addString(isc_spb_dbname, m_databaseName);
    request.addInt(item, value);
    RunRequest(request.bytes());
}

// For items whose value is a single byte, such as the write mode and the access mode.
void TIBConfigService::RunByteProperty(unsigned char item, unsigned char value)
{
    TServiceRequestBlock request(isc_action_svc_properties);
    request.addString(isc_spb_dbname, m_databaseName);
    request.addByte(item, value);
    RunRequest(request.bytes());
}

void TIBConfigService::SetForcedWrites(bool forced)
{
    RunByteProperty(isc_spb_prp_write_mode, forced ? isc_spb_prp_wm_sync : isc_spb_prp_wm_async);
}

void TIBConfigService::SetReadOnly(bool readOnly)
{
    RunByteProperty(isc_spb_prp_access_mode,
                    readOnly ? isc_spb_prp_am_readonly : isc_spb_prp_am_readwrite);
}

void TIBConfigService::SetSweepInterval(quint32 transactions)
{
    RunProperties(isc_spb_prp_sweep_interval, transactions);
}

void TIBConfigService::SetPageBuffers(quint32 buffers)
{
    RunProperties(isc_spb_prp_page_buffers, buffers);
}

void TIBConfigService::SetReserveSpace(bool reserve)
{
    RunByteProperty(isc_spb_prp_reserve_space,
                    reserve ? isc_spb_prp_res : isc_spb_prp_res_use_full);
}

void TIBConfigService::RunRequest(const QByteArray &request)
{
    // Both checks come before anything is started, so an inactive service or a blank name throws
    // and nothing reaches the server.
    RequireActive(u"свойства базы данных"_s);
    if (m_databaseName.trimmed().isEmpty())
        throw EIBError(u"Не задано имя базы данных"_s);
    StartRaw(request);
    // Waiting here makes each property change synchronous, so the caller sees the server's answer
    // before it goes on.
    WaitForEnd();
}

QByteArray TIBConfigService::ShutdownRequest(TShutdownMode mode, int wait,
                                             TShutdownState state) const
{
    // A negative wait is clamped to 0 before the unsigned cast, so -5 becomes 0 seconds and not a
    // huge count.
    const auto seconds = static_cast<quint32>(qMax(0, wait));
    TServiceRequestBlock request(isc_action_svc_properties);
    request.addString(isc_spb_dbname, m_databaseName);
    // Multi and Online both use the single-item form with no state byte, so a shutdown asked for
    // with Online sends the same block as Multi.
    if (state == TShutdownState::Multi || state == TShutdownState::Online) {
        switch (mode) {
        case TShutdownMode::Forced:
            request.addInt(isc_spb_prp_shutdown_db, seconds);
            break;
        case TShutdownMode::DenyTransaction:
            request.addInt(isc_spb_prp_deny_new_transactions, seconds);
            break;
        case TShutdownMode::DenyAttachment:
            request.addInt(isc_spb_prp_deny_new_attachments, seconds);
            break;
        }
        return request.bytes();
    }
    // Single and Full send the state byte first and then the mode's item with the wait. For
    // example, Full with Forced and 10 gives the full shutdown mode followed by force_shutdown 10.
    request.addByte(isc_spb_prp_shutdown_mode, stateByte(state));
    switch (mode) {
    case TShutdownMode::Forced:
        request.addInt(isc_spb_prp_force_shutdown, seconds);
        break;
    case TShutdownMode::DenyTransaction:
        request.addInt(isc_spb_prp_transactions_shutdown, seconds);
        break;
    case TShutdownMode::DenyAttachment:
        request.addInt(isc_spb_prp_attachments_shutdown, seconds);
        break;
    }
    return request.bytes();
}

void TIBConfigService::ShutdownDatabase(TShutdownMode mode, int wait, TShutdownState state)
{
    RunRequest(ShutdownRequest(mode, wait, state));
}

void TIBConfigService::BringDatabaseOnline()
{
    // Sent as an isc_spb_options number that carries the online flag, through the four-byte path
    // of RunProperties.
    RunProperties(isc_spb_options, isc_spb_prp_db_online);
}

void TIBConfigService::BringDatabaseTo(TShutdownState state)
{
    // Online needs the options flag and not a state byte, so it goes through BringDatabaseOnline.
    if (state == TShutdownState::Online) {
        BringDatabaseOnline();
        return;
    }
    TServiceRequestBlock request(isc_action_svc_properties);
    request.addString(isc_spb_dbname, m_databaseName);
    request.addByte(isc_spb_prp_online_mode, stateByte(state));
    RunRequest(request.bytes());
}

QStringList TIBConfigService::DatabaseHeader()
{
    // These checks repeat those of RunRequest, because this request reads output lines instead of
    // only waiting for the end.
    RequireActive(u"статистика"_s);
    if (m_databaseName.trimmed().isEmpty())
        throw EIBError(u"Не задано имя базы данных"_s);
    TServiceRequestBlock request(isc_action_svc_db_stats);
    request.addString(isc_spb_dbname, m_databaseName);
    request.addInt(isc_spb_options, isc_spb_sts_hdr_pages);
    StartRaw(request.bytes());
    QStringList lines;
    // Lines that are empty or only whitespace are dropped; the other lines keep their own spacing.
    while (!Eof()) {
        const QString line = GetNextLine();
        if (!line.trimmed().isEmpty())
            lines.append(line);
    }
    return lines;
}
