#pragma once

#include "ibsqlparser.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class TIBDatabase;
class TIBSQL;
class TIBTransaction;

// Runs a script (see TIBSQLParser for its syntax) on a connected database in
// one transaction.
//
// COMMIT and ROLLBACK [WORK] [RETAIN] end the script's transaction; the next
// statement starts it again. With AutoDDL (on by default, SET AUTODDL ON|OFF)
// every DDL statement runs in a transaction of its own that is committed at
// once, so that the statements after it see the new objects while the data
// changes stay in the script's transaction. SET SQL DIALECT n sets the dialect
// of the statements after it. SET AUTODDL and SET SQL DIALECT last for the
// run only. Nothing else is committed: what the script did last waits in the
// transaction for the caller.
//
// The whole script is parsed before its first statement runs: a parse error
// (an unclosed quote, a refused command) runs nothing. The first statement
// that the server refuses stops the script; the statements before it stay
// done, in the transaction. Either is an EIBScriptError with the server's (or
// the parser's) text, the line the failing statement starts on and its text;
// its isParseError tells the two apart.
class TIBScript : public QObject
{
    Q_OBJECT

public:
    explicit TIBScript(QObject *parent = nullptr);
    ~TIBScript() override;

    TIBDatabase *Database() const;
    void SetDatabase(TIBDatabase *database);
    // The database's DefaultTransaction when none is given.
    TIBTransaction *Transaction() const;
    void SetTransaction(TIBTransaction *transaction);

    QString Script() const { return m_script; }
    void SetScript(const QString &script) { m_script = script; }
    void SetScript(const QStringList &lines) { m_script = lines.join(u'\n'); }
    // Reads a script file: UTF-8 when its bytes are valid UTF-8, else
    // windows-1251. Throws EIBError when the file cannot be read.
    void LoadFromFile(const QString &path);

    QString Terminator() const { return m_terminator; }
    void SetTerminator(const QString &terminator) { m_terminator = terminator; }
    bool AutoDDL() const { return m_autoDDL; }
    void SetAutoDDL(bool on) { m_autoDDL = on; }
    // 0 (the default) takes the database's dialect.
    int SQLDialect() const { return m_sqlDialect; }
    void SetSQLDialect(int dialect) { m_sqlDialect = dialect; }

    // Checked before every statement: once it is set the script stops with an
    // EIBScriptError whose ibErrorCode is isc_cancelled. The flag must outlive
    // the runs; null (the default) never stops.
    void SetCancelFlag(const std::atomic<bool> *flag) { m_cancelFlag = flag; }

    // Runs the script. Throws EIBScriptError for a statement that fails or
    // does not parse, EIBError when there is no connected database or
    // transaction.
    void ExecuteScript();
    // Checks the syntax only; throws EIBScriptError at the first error.
    void ValidateScript();

    // Statements sent to the server by the last run.
    int StatementsExecuted() const { return m_executed; }

private:
    struct Run;

    TIBTransaction *resolveTransaction() const;
    void execute(Run &run, const TIBParsedStatement &statement);
    void executeImmediate(Run &run, const TIBParsedStatement &statement);
    void executePrepared(Run &run, const TIBParsedStatement &statement);
    void executeDDL(Run &run, const TIBParsedStatement &statement);

    QPointer<TIBDatabase> m_database;
    QPointer<TIBTransaction> m_transaction;
    QString m_script;
    QString m_terminator = QStringLiteral(";");
    bool m_autoDDL = true;
    int m_sqlDialect = 0;
    int m_executed = 0;
    const std::atomic<bool> *m_cancelFlag = nullptr;
    std::unique_ptr<TIBSQL> m_statement;
};
