/*
 * Creates a database and fills it from its script on the worker thread. Execute first issues the
 * create statement with its user, password, page size and character set clauses. Unless
 * termination was asked for meanwhile, it then runs the script in one transaction on a new
 * connection. A failed creation leaves -1 through Fail; a failed script rolls back, drops the new
 * database and leaves -2 with the reason. Every method shares the database and transaction objects
 * the worker owns, and each one sets the connection parameters it needs before opening.
 */
#include "createdbthread.h"

#include "scriptinput.h"
#include "sqlnames.h"

#include "dbclient/ibdatabase.h"
#include "dbclient/iberror.h"
#include "dbclient/ibscript.h"
#include "dbclient/ibtransaction.h"

#include <QDir>
#include <QFileInfo>

#include <memory>

using namespace Qt::Literals::StringLiterals;

TCreateDBThread::TCreateDBThread(QObject *parent)
    : TDBThread(parent)
    , m_database(new TIBDatabase)
    , m_transaction(new TIBTransaction)
{
    // The transaction runs against the worker's own database. With read committed, rec_version and
    // nowait, the script sees committed data and gets an error at once instead of waiting on a
    // lock.
    m_transaction->SetDefaultDatabase(m_database);
    m_transaction->SetParams(
        {u"read"_s, u"write"_s, u"read_committed"_s, u"rec_version"_s, u"nowait"_s});
}

TCreateDBThread::~TCreateDBThread()
{
    StopAndWait();
    CommitAndClose(m_database, m_transaction);
    delete m_transaction;
    delete m_database;
}

void TCreateDBThread::SetConnectionParams()
{
    // Drops any connection left by an earlier step, so that the next Open uses the parameters set
    // here.
    m_database->Close();
    m_database->SetDatabaseName(DatabaseName);
    m_database->SetParams(ConnectionParams());
    m_database->SetSQLDialect(Dialect);
}

bool TCreateDBThread::DatabaseExists()
{
    SetConnectionParams();
    try {
        m_database->Open();
    } catch (const EIBInterBaseError &error) {
        m_database->Close();
        // Every other server error counts as a database that is not there.
        if (error.isUnreachable())
            throw;
        return false;
    }
    m_database->Close();
    return true;
}

bool TCreateDBThread::Connect()
{
    SetConnectionParams();
    try {
        m_database->Open();
    } catch (const EIBInterBaseError &error) {
        // The reason is kept for the caller. Execute reads it back when RunScript throws EAbort
        // for a failed connection.
        SetErrorText(error.message());
        return false;
    }
    return true;
}

void TCreateDBThread::DropDatabase()
{
    try {
        if (Connect())
            m_database->DropDatabase();
    } catch (const std::exception &) {
        // Nothing to drop, or the server keeps it: the creation goes on and
        // reports what it runs into.
    }
    m_database->Close();
}

void TCreateDBThread::CreateEmptyDatabase()
{
    m_database->Close();
    m_database->SetDatabaseName(DatabaseName);
    // The statement's clauses. Password() is plain already: decoding it again
    // would mangle a password that itself begins with "#".
    QStringList clauses{u"USER "_s + SqlNames::stringLiteral(UserName),
                        u"PASSWORD "_s + SqlNames::stringLiteral(Password())};
    if (PageSize > 0)
        clauses.append(u"PAGE_SIZE "_s + QString::number(PageSize));
    if (!CharSet.isEmpty())
        clauses.append(u"DEFAULT CHARACTER SET "_s + CharSet);
    m_database->SetParams(clauses);
    m_database->SetSQLDialect(Dialect);
    m_database->CreateDatabase();
    m_database->Close();
}

void TCreateDBThread::RunScript()
{
    // Relative names inside the script are taken from the script's folder.
    const QString previous = QDir::currentPath();
    const std::unique_ptr<TIBScript> script(new TIBScript);
    script->SetDatabase(m_database);
    script->SetTransaction(m_transaction);
    try {
        // A folder that cannot be entered throws before anything runs, and the catch below still
        // restores the previous folder.
        if (!QDir::setCurrent(QFileInfo(ScriptFile).absolutePath()))
            throw EIBError(u"Не могу перейти в папку файла сценария \"%1\""_s.arg(ScriptFile));
        // The expanded text is what runs. hasInput tells whether other files were joined in, which
        // decides below whether an error's line has to be mapped back.
        const ScriptInput::TExpanded expanded =
            ScriptInput::ExpandPlaced(ScriptText, script->Terminator());
        script->SetScript(expanded.text);
        if (!Connect())
            throw EAbort();
        // A transaction left open by an earlier step is committed, so the script starts in a new
        // one.
        if (m_transaction->InTransaction())
            m_transaction->Commit();
        m_transaction->StartTransaction();
        try {
            script->ExecuteScript();
        } catch (const EIBScriptError &error) {
            if (!expanded.hasInput)
                throw;
            // The line of the file the administrator wrote it in, not of
            // the text the files were joined into.
            const ScriptInput::TExpanded::Place place = expanded.placeOf(error.lineNumber());
            // An empty file in the place means the line lies in the script's own text, so the
            // script file's name is reported.
            throw error.inFile(
                place.file.isEmpty() ? QFileInfo(ScriptFile).fileName() : place.file, place.line);
        }
        if (m_transaction->InTransaction())
            m_transaction->Commit();
    } catch (...) {
        // The current folder belongs to the whole process, so it is restored on every exit,
        // whether the script failed or not.
        QDir::setCurrent(previous);
        throw;
    }
    QDir::setCurrent(previous);
}

void TCreateDBThread::Execute()
{
    try {
        CreateEmptyDatabase();
    } catch (const std::exception &error) {
        Fail(-1, error);
        return;
    }
    // When termination is requested after the creation, the empty database stays and the script
    // never runs.
    if (Terminated()) {
        SetReturnValue(0);
        return;
    }
    try {
        RunScript();
    } catch (const std::exception &error) {
        // EAbort here is a failed connection, whose reason is kept already.
        const QString reason =
            dynamic_cast<const EAbort *>(&error) ? ErrorText() : ExceptionText(error);
        try {
            if (m_transaction->InTransaction())
                m_transaction->Rollback();
        } catch (const std::exception &) {
            // The drop below takes the transaction with it.
        }
        // Removes the half-built database. The reason is set after the drop because the drop's
        // Connect may overwrite ErrorText when it fails.
        DropDatabase();
        SetErrorText(reason);
        SetReturnValue(-2);
    }
}
