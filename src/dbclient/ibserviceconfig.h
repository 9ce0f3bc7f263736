#pragma once

#include "ibservice.h"

// How a shutdown treats the attachments and transactions that are open:
// Forced cuts them off after the wait, DenyTransaction and DenyAttachment
// refuse new ones and fail when old ones remain after the wait.
enum class TShutdownMode { Forced, DenyTransaction, DenyAttachment };

// Database properties: shutdown into the maintenance state and back.
class TIBConfigService : public TIBCustomService
{
    Q_OBJECT

public:
    explicit TIBConfigService(QObject *parent = nullptr);
    ~TIBConfigService() override;

    const QString &DatabaseName() const { return m_databaseName; }
    void SetDatabaseName(const QString &name) { m_databaseName = name; }

    // isc_action_svc_properties with the mode's item and the wait in seconds.
    // Forced with 0 cuts other attachments off at once; the database then
    // admits only SYSDBA and its owner. Returns when the server has done it,
    // so a refusal raises here.
    void ShutdownDatabase(TShutdownMode mode, int wait);
    // isc_action_svc_properties with isc_spb_prp_db_online. Returns when the
    // server has done it.
    void BringDatabaseOnline();

private:
    void RunProperties(unsigned char item, quint32 value);

    QString m_databaseName;
};
