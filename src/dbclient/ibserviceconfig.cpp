#include "ibserviceconfig.h"

#include "iberror.h"
#include "ibserviceblock.h"

using namespace Qt::Literals::StringLiterals;

TIBConfigService::TIBConfigService(QObject *parent)
    : TIBCustomService(parent)
{
}

TIBConfigService::~TIBConfigService() = default;

void TIBConfigService::RunProperties(unsigned char item, quint32 value)
{
    RequireActive("properties");
    if (m_databaseName.trimmed().isEmpty())
        throw EIBError(u"No database name given"_s);
    TServiceRequestBlock request(isc_action_svc_properties);
    request.addString(isc_spb_dbname, m_databaseName);
    request.addInt(item, value);
    StartRaw(request.bytes());
    WaitForEnd();
}

void TIBConfigService::ShutdownDatabase(TShutdownMode mode, int wait)
{
    unsigned char item = isc_spb_prp_shutdown_db;
    switch (mode) {
    case TShutdownMode::Forced:
        item = isc_spb_prp_shutdown_db;
        break;
    case TShutdownMode::DenyTransaction:
        item = isc_spb_prp_deny_new_transactions;
        break;
    case TShutdownMode::DenyAttachment:
        item = isc_spb_prp_deny_new_attachments;
        break;
    }
    RunProperties(item, static_cast<quint32>(qMax(0, wait)));
}

void TIBConfigService::BringDatabaseOnline()
{
    RunProperties(isc_spb_options, isc_spb_prp_db_online);
}
