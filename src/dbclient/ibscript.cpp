/*
 * Runs a script statement by statement against one database and one transaction. ExecuteScript
 * checks the setup, parses the whole text once through ValidateScript, then parses it again and
 * dispatches each statement. SET commands change a per-run Run record, COMMIT and ROLLBACK end the
 * transaction, and SQL goes either through isc_dsql_execute_immediate or through the reused TIBSQL
 * in m_statement. Under AutoDDL, DDL is sent in a transaction of its own. Errors from any step
 * leave as EIBScriptError carrying the statement's line and text.
 */
#include "ibscript.h"

#include "common/scriptfile.h"

#include "fbapi.h"
#include "ibcharset.h"
#include "ibdatabase.h"
#include "iberror.h"
#include "ibsql.h"
#include "ibtransaction.h"

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// The statements that need nothing back from the server: they are sent with
// isc_dsql_execute_immediate, one round trip each, instead of a prepare and
// an execute. Data scripts are mostly these, and they are what makes a script
// long. The client library splits such a text into tokens itself before it
// sends it, and knows no q-strings: a quote inside one ends its reading with
// "Missing close quote". Those go the way isql sends every statement.
bool runsImmediately(const TIBParsedStatement &statement)
{
    if (statement.hasQString)
        return false;
    const QString &text = statement.text;
    qsizetype end = 0;
    // Reads at most 8 leading letters. "insert into t" gives "insert", which matches. "INSERTS",
    // or a text that starts with a space or a comment, gives a word that matches no keyword and
    // goes the prepared way.
    while (end < text.size() && end < 8 && text[end].isLetter())
        ++end;
    const QStringView word = QStringView(text).left(end);
    for (const auto keyword : {u"INSERT", u"UPDATE", u"DELETE", u"MERGE"}) {
        if (word.compare(QStringView(keyword), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

// Settings for one ExecuteScript call. SET AUTODDL and SET SQL DIALECT change this copy only, so
// m_autoDDL and m_sqlDialect stay as they were for the next run.
struct TIBScript::Run
{
    TIBDatabase *database;
    TIBTransaction *transaction;
    bool autoDDL;
    int dialect;
};

TIBScript::TIBScript(QObject *parent)
    : QObject(parent)
{}

TIBScript::~TIBScript() = default;

TIBDatabase *TIBScript::Database() const
{
    return m_database;
}

TIBTransaction *TIBScript::Transaction() const
{
    return m_transaction;
}

void TIBScript::SetDatabase(TIBDatabase *database)
{
    m_database = database;
    // The kept TIBSQL is tied to the old database, so it is dropped here and rebuilt on the next
    // run.
    m_statement.reset();
}

void TIBScript::SetTransaction(TIBTransaction *transaction)
{
    m_transaction = transaction;
}

void TIBScript::LoadFromFile(const QString &path)
{
    QString error;
    const std::optional<QString> script = ReadScriptFile(path, &error);
    if (!script)
        throw EIBError(error);
    // A failed read throws before this line, so the previous script stays in place.
    m_script = *script;
}

TIBTransaction *TIBScript::resolveTransaction() const
{
    // An explicit transaction takes precedence over the database's default; with neither, the run
    // fails before any statement.
    if (m_transaction)
        return m_transaction;
    if (m_database && m_database->DefaultTransaction())
        return m_database->DefaultTransaction();
    throw EIBError(u"Сценарию не задана транзакция"_s);
}

void TIBScript::ValidateScript()
{
    TIBSQLParser parser;
    parser.SetTerminator(m_terminator);
    parser.SetScript(m_script);
    TIBParsedStatement statement;
    while (parser.NextStatement(statement)) {
        if (statement.kind == TIBParsedStatement::Kind::Error)
            throw EIBScriptError::parseFailure(statement.error, statement.line, statement.text);
    }
}

void TIBScript::ExecuteScript()
{
    // Reset first, so that after a failure it counts the statements that ran before it.
    m_executed = 0;
    if (!m_database)
        throw EIBError(u"Сценарию не задана база данных"_s);
    m_database->CheckConnected();
    TIBTransaction *transaction = resolveTransaction();
    // A transaction bound to another database is refused before anything runs.
    if (transaction->DefaultDatabase() != m_database)
        throw EIBError(u"Транзакция сценария относится к другой базе данных"_s);

    // A script that does not parse runs no statement at all, rather than
    // stopping halfway at an unclosed quote near its end.
    ValidateScript();

    // Example: m_sqlDialect 0 on a dialect 3 database gives run.dialect 3. A SET SQL DIALECT 1 in
    // the script then changes only run.dialect.
    Run run{m_database, transaction, m_autoDDL,
            m_sqlDialect > 0 ? m_sqlDialect : m_database->SQLDialect()};
    if (!m_statement)
        m_statement = std::make_unique<TIBSQL>();
    m_statement->SetDatabase(m_database);
    m_statement->SetTransaction(transaction);

    TIBSQLParser parser;
    parser.SetTerminator(m_terminator);
    parser.SetScript(m_script);
    TIBParsedStatement statement;
    using Kind = TIBParsedStatement::Kind;
    while (parser.NextStatement(statement)) {
        // Checked before every statement, including SET and COMMIT ones, so a cancel stops the
        // script at the next statement boundary and what already ran stays in the transaction.
        if (m_cancelFlag && m_cancelFlag->load())
            throw EIBScriptError(u"Выполнение сценария прервано"_s, statement.line, statement.text,
                                 0, isc_cancelled);
        try {
            switch (statement.kind) {
            case Kind::Error:
                throw EIBScriptError::parseFailure(statement.error, statement.line, statement.text);
            case Kind::SetTerm:
            case Kind::Ignored:
                break;
            case Kind::SetAutoDDL:
                run.autoDDL = statement.on;
                break;
            case Kind::SetDialect:
                run.dialect = statement.dialect;
                break;
            case Kind::Commit:
                // A COMMIT or ROLLBACK with no active transaction does nothing.
                if (transaction->InTransaction()) {
                    if (statement.retaining)
                        transaction->CommitRetaining();
                    else
                        transaction->Commit();
                }
                break;
            case Kind::Rollback:
                if (transaction->InTransaction()) {
                    if (statement.retaining)
                        transaction->RollbackRetaining();
                    else
                        transaction->Rollback();
                }
                break;
            case Kind::Sql:
                execute(run, statement);
                ++m_executed;
                break;
            }
        } catch (const EIBScriptError &) {
            throw;
        } catch (const EIBInterBaseError &error) {
            throw EIBScriptError(error.message(), statement.line, statement.text, error.sqlCode(),
                                 error.ibErrorCode());
        } catch (const EIBError &error) {
            throw EIBScriptError(error.message(), statement.line, statement.text, error.sqlCode());
        }
    }
    // Reached only when every statement succeeded; after a failure m_statement is left as it was
    // for the next run.
    m_statement->Close();
}

void TIBScript::execute(Run &run, const TIBParsedStatement &statement)
{
    if (runsImmediately(statement))
        executeImmediate(run, statement);
    else
        executePrepared(run, statement);
}

void TIBScript::executeImmediate(Run &run, const TIBParsedStatement &statement)
{
    // The immediate call takes a transaction handle, so the transaction is started here, for
    // example after a COMMIT in the script.
    run.transaction->EnsureStarted();
    const QByteArray text = run.database->Charset().encode(statement.text);
    ISC_STATUS_ARRAY status{};
    // A text of 64 KB or more is passed with length 0, which makes the client library read it up
    // to its terminating zero; QByteArray data carries that zero.
    fbApi().isc_dsql_execute_immediate(
        status, run.database->Handle(), run.transaction->Handle(),
        text.size() < 65536 ? static_cast<unsigned short>(text.size()) : 0, text.constData(),
        static_cast<unsigned short>(run.dialect), nullptr);
    checkStatus(status);
}

void TIBScript::executePrepared(Run &run, const TIBParsedStatement &statement)
{
    TIBSQL &sql = *m_statement;
    sql.SetSQLDialect(run.dialect);
    // The same TIBSQL is prepared anew for each statement that is not sent immediately.
    sql.SetSQL(statement.text);
    sql.Prepare();
    // The script's transaction is ended only through the parser's COMMIT and ROLLBACK handling, so
    // a statement that would start or end a transaction itself is refused after preparing.
    switch (sql.StatementType()) {
    case TIBSQL::StartTransaction:
    case TIBSQL::Commit:
    case TIBSQL::Rollback:
        throw EIBError(u"Транзакцию сценария завершают только COMMIT и ROLLBACK [WORK]"
                       " [RETAIN]; SET TRANSACTION недопустим"_s);
    default:
        break;
    }
    // DDL is recognised only after preparing, from the server's statement type. With AutoDDL off
    // it runs in the script's transaction like any other statement.
    if (sql.StatementType() == TIBSQL::DDL && run.autoDDL) {
        executeDDL(run, statement);
        return;
    }
    sql.ExecQuery();
    sql.Close();
}

void TIBScript::executeDDL(Run &run, const TIBParsedStatement &statement)
{
    // A transaction of its own, committed at once, as the console does: the
    // statements after it see the new objects, and what the script changed
    // in the data before it still waits for the caller.
    TIBTransaction ddl;
    ddl.SetDefaultAction(TIBTransaction::EndAction::Rollback);
    // The parameters are copied from the script's transaction, so the DDL runs with the same
    // options.
    ddl.SetParams(run.transaction->Params());
    ddl.SetDefaultDatabase(run.database);
    ddl.StartTransaction();
    if (statement.hasQString) {
        // Prepared: the immediate way reads q-strings wrong (runsImmediately).
        TIBSQL sql;
        sql.SetDatabase(run.database);
        sql.SetTransaction(&ddl);
        sql.SetSQLDialect(run.dialect);
        sql.SetSQL(statement.text);
        sql.ExecQuery();
        sql.Close();
    } else {
        // Otherwise the text is sent immediately, with the same 64 KB length rule as in
        // executeImmediate.
        const QByteArray text = run.database->Charset().encode(statement.text);
        ISC_STATUS_ARRAY status{};
        fbApi().isc_dsql_execute_immediate(
            status, run.database->Handle(), ddl.Handle(),
            text.size() < 65536 ? static_cast<unsigned short>(text.size()) : 0, text.constData(),
            static_cast<unsigned short>(run.dialect), nullptr);
        checkStatus(status);
    }
    // Reached only when the statement succeeded; a throw above skips this commit.
    ddl.Commit();
}
