/*
 * Sets up and drives the program's database module. The constructor creates the connection,
 * transaction, services, statement, data set and parser as children of the module, wires the
 * statement and data set to the module's own connection and transaction, and sets fixed defaults;
 * the first instance becomes the global DBData. Each connection helper closes or deactivates its
 * component before reconfiguring it, so it can be called repeatedly on the same objects. Failures
 * reach the user through ShowBox, which may hold error texts for a caller, stay silent, or show a
 * box. The shared report and wait windows are created on first use and live as long as the
 * application.
 */
#include "dbdata.h"

#include "dbthread.h"
#include "failurereason.h"
#include "pauseform.h"
#include "prreportform.h"

#include "common/convert.h"
#include "common/messages.h"
#include "config/logdata.h"
#include "dbclient/ibdatabase.h"
#include "dbclient/ibdataset.h"
#include "dbclient/iberror.h"
#include "dbclient/ibscript.h"
#include "dbclient/ibsql.h"
#include "dbclient/ibsqlparser.h"
#include "dbclient/ibtransaction.h"
#include "dbclient/serverwatch.h"
#include "platform/messagebox.h"

#include <QCoreApplication>

using namespace Qt::Literals::StringLiterals;

TDBData *DBData = nullptr;
TPrReportForm *PrReportForm = nullptr;
TPauseForm *PauseForm = nullptr;

namespace {

// The shared windows belong to the application: they go when it quits, and
// the global forgets a window whenever it goes.
template<typename Form>
Form *createShared(Form *&global, const QString &name)
{
    // Later calls get the existing window; a new one is made only after the previous one has gone.
    if (global)
        return global;
    global = new Form;
    global->setObjectName(name);
    QCoreApplication *app = QCoreApplication::instance();
    // Both lambdas capture a reference to a namespace-scope pointer, which outlives them. Because
    // the pointer is cleared whenever the window is destroyed, the delete at quit acts on null for
    // a window that has already gone.
    QObject::connect(global, &QObject::destroyed, app, [&global] { global = nullptr; });
    // If a window is created again after being destroyed, a second quit handler is added. The
    // first handler deletes the current window, which clears the pointer, and the second then
    // deletes null.
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [&global] { delete global; });
    return global;
}

// Lines written before the log exists are dropped.
void logLine(const QString &text)
{
    if (LogData)
        LogData->Add(text);
}

// The transaction of the module's connection: read committed, no waiting.
const QStringList mainTransactionParams{u"read"_s, u"write"_s, u"read_committed"_s,
                                        u"rec_version"_s, u"nowait"_s};

} // namespace

TPrReportForm *SharedPrReportForm()
{
    return createShared(PrReportForm, u"PrReportForm"_s);
}

TPauseForm *SharedPauseForm()
{
    return createShared(PauseForm, u"PauseForm"_s);
}

TDBData::TDBData(QObject *parent)
    : QObject(parent)
    , IBDatabase(new TIBDatabase(this))
    , IBTransaction(new TIBTransaction(this))
    , IBSecurity(new TIBSecurityService(this))
    , IBBackup(new TIBBackupService(this))
    , IBRestore(new TIBRestoreService(this))
    , IBValidation(new TIBValidationService(this))
    , IBConfig(new TIBConfigService(this))
    , IBSQL(new TIBSQL(this))
    , IBDataSet(new TIBDataSet(this))
    , IBSQLParser(new TIBSQLParser(this))
{
    // The first module becomes the program's, as the log does.
    if (!DBData)
        DBData = this;
    setObjectName(u"DBData"_s);
    IBDatabase->setObjectName(u"IBDatabase"_s);
    IBTransaction->setObjectName(u"IBTransaction"_s);
    IBSecurity->setObjectName(u"IBSecurity"_s);
    IBBackup->setObjectName(u"IBBackup"_s);
    IBRestore->setObjectName(u"IBRestore"_s);
    IBValidation->setObjectName(u"IBValidation"_s);
    IBConfig->setObjectName(u"IBConfig"_s);
    IBSQL->setObjectName(u"IBSQL"_s);
    IBDataSet->setObjectName(u"IBDataSet"_s);
    IBSQLParser->setObjectName(u"IBSQLParser"_s);

    // The statement and data set below use this same transaction. Everything the interface thread
    // runs therefore shares one read committed, nowait transaction, where a lock conflict fails at
    // once instead of waiting.
    IBTransaction->SetDefaultDatabase(IBDatabase);
    IBTransaction->SetParams(mainTransactionParams);

    IBSecurity->SetProtocol(TProtocol::TCP);
    IBSecurity->SetLoginPrompt(false);
    IBSecurity->SetSecurityAction(TSecurityAction::ActionAddUser);
    IBSecurity->SetUserID(0);
    IBSecurity->SetGroupID(0);

    // The backup component logs in as SYSDBA with the preset password from construction onwards.
    IBBackup->SetParams(
        {u"user_name=SYSDBA"_s, u"password="_s + PresetAdminPassword()});
    IBBackup->SetLoginPrompt(false);
    IBBackup->SetVerbose(true);
    IBBackup->SetBlockingFactor(0);
    IBBackup->SetOptions({});

    IBRestore->SetLoginPrompt(false);
    IBRestore->SetVerbose(true);
    IBRestore->SetPageBuffers(0);
    IBRestore->SetOptions(TRestoreOption::Replace | TRestoreOption::CreateNewDB);

    IBValidation->SetLoginPrompt(false);
    IBValidation->SetOptions({});
    IBValidation->SetGlobalAction(TGlobalAction::CommitGlobal);

    IBConfig->SetLoginPrompt(false);

    IBSQL->SetDatabase(IBDatabase);
    IBSQL->SetTransaction(IBTransaction);
    IBDataSet->SetDatabase(IBDatabase);
    IBDataSet->SetTransaction(IBTransaction);
    // Scripts run through the parser are split into statements at each ';'.
    IBSQLParser->SetTerminator(u";"_s);
}

TDBData::~TDBData()
{
    if (DBData == this)
        DBData = nullptr;
}

TProtocol TDBData::GetProtocol(const QString &protocol)
{
    return ProtocolFromText(protocol);
}

int TDBData::ShowBox(const QString &text, unsigned flags) const
{
    // The mask keeps only the icon bits of the flags. With 0x10 (failure), 0x10 & 0xF0 equals the
    // error icon, so the text is held and the call returns IdOk, quiet mode or not. With 0x24
    // (question), the result is 0x20, so the call goes on to the checks below.
    if (m_heldBoxes && (flags & 0xF0u) == Platform::MbIconError) {
        m_heldBoxes->append(text);
        return Platform::IdOk;
    }
    // While a server that stopped answering is being given up on, what the
    // drivers could not do is told once, by the run that waited for it.
    if (m_quiet || !ServerWatch::anySilence().isEmpty())
        return Platform::IdNo;
    return Platform::messageBox(text, Platform::applicationTitle(), flags);
}

void TDBData::LogFailure(const QString &message, const TDBThread &worker) const
{
    // With no worker reason, only the message is logged, with no trailing space.
    const QString reason = worker.ErrorText();
    logLine(reason.isEmpty() ? message : message + u' ' + reason);
}

bool TDBData::TakePasswords(const QString &failure, const std::function<void()> &set) const
{
    // Only a conversion error is turned into false; any other exception from `set` propagates to
    // the caller.
    try {
        set();
    } catch (const EConvertError &error) {
        logLine(failure + u' ' + error.message());
        ShowBox(WithReason(failure, u"Пароль в файле настроек поврежден: "_s + error.message()),
                Platform::MbIconError);
        return false;
    }
    return true;
}

bool TDBData::Connect(const QString &databaseName, const QString &user, const QString &password,
                      int dialect, const QString &charSet)
{
    try {
        // Any open transaction is committed before the connection is closed, so the interface
        // thread's pending work is kept.
        if (IBTransaction->InTransaction())
            IBTransaction->Commit();
        IBDatabase->Close();
        IBDatabase->SetDatabaseName(databaseName);
        // The parameters are rebuilt from scratch, so a character set from an earlier call does
        // not carry over.
        QStringList params{u"user_name="_s + user, u"password="_s + password};
        // No character set: the server's NONE, rather than a parameter without value.
        if (!charSet.isEmpty())
            params.append(u"lc_ctype="_s + charSet);
        IBDatabase->SetParams(params);
        IBDatabase->SetSQLDialect(dialect);
        IBDatabase->Open();
    } catch (const EIBError &error) {
        logLine(error.message());
        // The connection is closed after a refusal, so the next call starts from a closed
        // connection.
        IBDatabase->Close();
        ShowBox(WithReason(Msg(20), FailureReason(error)), Platform::MbIconError);
        return false;
    }
    return true;
}

void TDBData::Login(const QString &databaseName, const QString &user, const QString &password,
                    int dialect)
{
    // Unlike Connect, nothing here is caught. A failed commit also reaches the caller as an
    // exception.
    if (IBTransaction->InTransaction())
        IBTransaction->Commit();
    IBDatabase->Close();
    IBDatabase->SetDatabaseName(databaseName);
    IBDatabase->SetParams({u"user_name="_s + user, u"password="_s + password});
    IBDatabase->SetSQLDialect(dialect);
    try {
        IBDatabase->Open();
    } catch (...) {
        IBDatabase->Close();
        throw;
    }
    IBDatabase->Close();
}

bool TDBData::TestConnection(const QString &databaseName, const QString &user,
                             const QString &password, int dialect)
{
    // The module's own timeout is changed only for this test and restored afterwards.
    const int previousTimeout = IBDatabase->ConnectTimeout();
    IBDatabase->SetConnectTimeout(ConnectTimeoutSeconds);
    bool connected = false;
    try {
        Login(databaseName, user, password, dialect);
        connected = true;
    } catch (const EIBError &error) {
        logLine(error.message());
    }
    IBDatabase->SetConnectTimeout(previousTimeout);
    return connected;
}

bool TDBData::ProbeConnection(const QString &databaseName, const QString &user,
                              const QString &password, int dialect, QString *reason)
{
    // A server that stops answering between the attach and the detach is
    // given up (its connection shut) within the bound.
    const ServerWatch::TWatch watch(ServerWatch::serviceManagerOf(databaseName), user, password);
    // This is a local connection that shares nothing with IBDatabase, which is why the method can
    // be static and run on another thread.
    TIBDatabase database;
    try {
        database.SetDatabaseName(databaseName);
        database.SetParams({u"user_name="_s + user, u"password="_s + password});
        database.SetSQLDialect(dialect);
        database.SetConnectTimeout(ConnectTimeoutSeconds);
        database.Open();
        database.Close();
        return true;
    } catch (const EIBError &error) {
        if (reason)
            *reason = error.message();
    }
    // The failure path also closes, in case the open got partway.
    database.Close();
    return false;
}

bool TDBData::AttachService(TIBCustomService *service, const QString &server,
                            const QString &protocol, const QString &user, const QString &password)
{
    if (!service)
        return false;
    try {
        // The service is deactivated first, so the new server, login and protocol take effect on a
        // fresh attachment.
        service->SetActive(false);
        service->SetServerName(server);
        service->SetParams({u"user_name="_s + user, u"password="_s + password});
        service->SetProtocol(GetProtocol(protocol));
        service->SetActive(true);
    } catch (const std::exception &error) {
        logLine(ExceptionText(error));
        ShowBox(WithReason(Msg(91), FailureReason(error)), Platform::MbIconError);
        return false;
    }
    return true;
}

TIBScript *TDBData::CreateScript(TIBDatabase *database, TIBTransaction *transaction,
                                 const QStringList *lines)
{
    // The script is created without a parent, so nothing else deletes it: it belongs to the
    // caller.
    auto *script = new TIBScript;
    script->SetDatabase(database);
    script->SetTransaction(transaction);
    if (lines)
        script->SetScript(*lines);
    return script;
}
