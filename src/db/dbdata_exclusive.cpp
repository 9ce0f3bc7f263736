// Exclusive mode: shutting a database down so that only the administrator
// may attach, and bringing it back on line, through the configuration
// service of the module.

#include "dbdata.h"

#include "dbthread.h"
#include "pauseform.h"

#include "common/messages.h"
#include "config/logdata.h"
#include "dbclient/ibdatabase.h"
#include "dbclient/iberror.h"
#include "dbclient/ibsql.h"
#include "dbclient/ibtransaction.h"
#include "platform/messagebox.h"

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int exclusiveModeDelay = 1500;

} // namespace

namespace {

// Whether the server's refusal says that no database could be opened at
// all: the file is missing, unreadable, or holds no database.
bool tellsOfUnopenableFile(const std::exception &failure)
{
    const auto *server = dynamic_cast<const EIBInterBaseError *>(&failure);
    if (!server)
        return false;
    switch (server->ibErrorCode()) {
    case isc_io_error:
    case isc_bad_db_format:
    case isc_wrong_ods:
    case isc_db_corrupt:
        return true;
    default:
        return false;
    }
}

} // namespace

bool TDBData::Shutdown(const QString &server, const QString &database, const QString &protocol,
                       const QString &password, int dialect, TShutdownState state,
                       bool *unopenable)
{
    if (unopenable)
        *unopenable = false;
    if (!AttachService(IBConfig, server, protocol, u"SYSDBA"_s, password))
        return false;
    TPauseForm *pause = SharedPauseForm();
    if (!m_quiet)
        pause->ShowPauseNoCancel(Msg(48), exclusiveModeDelay);

    QString error;
    bool noDatabase = false;
    bool alreadyThere = false;
    try {
        IBConfig->SetDatabaseName(database);
        RunOffThread([this, state] { IBConfig->ShutdownDatabase(TShutdownMode::Forced, 0, state); });
    } catch (const std::exception &failure) {
        error = ExceptionText(failure);
        noDatabase = tellsOfUnopenableFile(failure);
        // The server refuses to shut a database down into the state it is
        // in, or from a stricter one into a milder one.
        const auto *refusal = dynamic_cast<const EIBInterBaseError *>(&failure);
        alreadyThere = refusal && refusal->ibErrorCode() == isc_bad_shutdown_mode &&
                       state != TShutdownState::Multi;
    }
    IBConfig->SetActive(false);
    if (noDatabase && unopenable) {
        pause->HidePause();
        *unopenable = true;
        return false;
    }

    // A refused request may still leave the database shut down (it was
    // already): ask the database itself, as the administrator. Only the
    // maintenance state lets the administrator in to answer.
    bool shutDown = error.isEmpty() || alreadyThere;
    if (!shutDown && state == TShutdownState::Multi) {
        const QString path = server.isEmpty() ? database : server + u':' + database;
        shutDown = ProbeShutdown(path, password, dialect);
    }
    pause->HidePause();
    if (!shutDown) {
        if (LogData)
            LogData->Add(error);
        ShowBox(Msg(28), Platform::MbIconError);
    }
    return shutDown;
}

bool TDBData::ProbeShutdown(const QString &path, const QString &password, int dialect)
{
    bool shutDown = false;
    const int previousTimeout = IBDatabase->ConnectTimeout();
    try {
        if (IBTransaction->InTransaction())
            IBTransaction->Commit();
        IBDatabase->Close();
        IBDatabase->SetDatabaseName(path);
        IBDatabase->SetParams({u"user_name=SYSDBA"_s, u"password="_s + password});
        IBDatabase->SetSQLDialect(dialect);
        IBDatabase->SetConnectTimeout(ConnectTimeoutSeconds);
        IBDatabase->Open();
        TIBSQL query;
        query.SetDatabase(IBDatabase);
        query.SetTransaction(IBTransaction);
        // 0 on line; 1 multi-user, 2 single-user, 3 full shutdown.
        query.SetSQL(u"select mon$shutdown_mode from mon$database"_s);
        query.ExecQuery();
        shutDown = !query.Eof() && query.Fields(0).AsInteger() != 0;
        query.Close();
        if (IBTransaction->InTransaction())
            IBTransaction->Commit();
    } catch (const std::exception &) {
        // Unreachable or refused: the shutdown did not happen for us.
        shutDown = false;
    }
    IBDatabase->Close();
    IBDatabase->SetConnectTimeout(previousTimeout);
    return shutDown;
}

bool TDBData::BringOnline(const QString &server, const QString &database, const QString &protocol,
                          const QString &password, TShutdownState state)
{
    if (!AttachService(IBConfig, server, protocol, u"SYSDBA"_s, password))
        return false;
    TPauseForm *pause = SharedPauseForm();
    if (!m_quiet)
        pause->ShowPauseNoCancel(Msg(57), exclusiveModeDelay);
    QString error;
    try {
        IBConfig->SetDatabaseName(database);
        RunOffThread([this, state] { IBConfig->BringDatabaseTo(state); });
    } catch (const std::exception &failure) {
        error = ExceptionText(failure);
    }
    IBConfig->SetActive(false);
    pause->HidePause();
    if (!error.isEmpty()) {
        if (LogData)
            LogData->Add(error);
        ShowBox(Msg(29), Platform::MbIconError);
        return false;
    }
    return true;
}
