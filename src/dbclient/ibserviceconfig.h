#pragma once

#include "ibservice.h"

// How a shutdown treats the attachments and transactions that are open:
// Forced cuts them off after the wait, DenyTransaction and DenyAttachment
// refuse new ones and fail when old ones remain after the wait.
enum class TShutdownMode { Forced, DenyTransaction, DenyAttachment };

// Who may attach to a database once it is shut down: SYSDBA and the owner
// (Multi, the maintenance state), one attachment of theirs (Single), or
// nobody at all (Full: the server also closes the file). Online is the
// ordinary state.
enum class TShutdownState { Online, Multi, Single, Full };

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
    // Forced with 0 cuts other attachments off at once. Multi is the classic
    // request (isc_spb_prp_shutdown_db and its kin); Single and Full name
    // the state (isc_spb_prp_shutdown_mode) beside the mode's item. Returns
    // when the server has done it, so a refusal raises here; a database
    // already in that state or a stricter one is refused with
    // isc_bad_shutdown_mode.
    void ShutdownDatabase(TShutdownMode mode, int wait,
                          TShutdownState state = TShutdownState::Multi);
    // isc_action_svc_properties with isc_spb_prp_db_online. Returns when the
    // server has done it.
    void BringDatabaseOnline();
    // Back to a milder state than the database is in (isc_spb_prp_online_mode):
    // Online, or Multi or Single from a stricter one.
    void BringDatabaseTo(TShutdownState state);

    // Database properties (isc_action_svc_properties), each one request that
    // returns when the server has done it: forced writes (isc_spb_prp_write_mode
    // sync or async), read only or read-write (isc_spb_prp_access_mode; the
    // server wants no other attachment), the sweep interval, the page
    // buffers (0: the server's default) and the space reserved on data pages
    // for new record versions (isc_spb_prp_reserve_space).
    void SetForcedWrites(bool forced);
    void SetReadOnly(bool readOnly);
    void SetSweepInterval(quint32 transactions);
    void SetPageBuffers(quint32 buffers);
    void SetReserveSpace(bool reserve);

    // The lines of the database's header page as the server's statistics
    // report them (isc_action_svc_db_stats with isc_spb_sts_hdr_pages): its
    // file name, creation date and attributes, the shutdown state among
    // them. Read from the file, so it answers for a database that nobody
    // may attach to.
    QStringList DatabaseHeader();

    // The request block that ShutdownDatabase sends.
    QByteArray ShutdownRequest(TShutdownMode mode, int wait, TShutdownState state) const;

private:
    void RunProperties(unsigned char item, quint32 value);
    void RunByteProperty(unsigned char item, unsigned char value);
    void RunRequest(const QByteArray &request);

    QString m_databaseName;
};
