#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// One piece of a script, as the parser found it.
struct TIBParsedStatement
{
    enum class Kind {
        Sql,        // text for the server
        SetTerm,    // SET TERM: `argument` is the new terminator
        SetAutoDDL, // SET AUTODDL ON|OFF: `on`
        SetDialect, // SET SQL DIALECT n: `dialect`
        Commit,     // COMMIT [WORK] [RETAIN]: `retaining`
        Rollback,   // ROLLBACK [WORK] [RETAIN]: `retaining`
        Ignored,    // isql's display settings (SET NAMES, SET ECHO, SET LIST, ...)
        Error,      // `error` says why; refused commands and unclosed quotes
    };

    Kind kind = Kind::Sql;
    QString text;     // from its first word to its terminator, without either's blanks
    int line = 0;     // 1-based line of the first word
    QString argument; // SetTerm
    bool on = false;  // SetAutoDDL
    int dialect = 0;  // SetDialect
    bool retaining = false;
    QString error;
    bool hasQString = false; // the text holds a q'...' string
};

// Splits a script into statements the way isql does.
//
// A statement ends with the current terminator (";" at the start); SET TERM
// changes it. A terminator inside '...' (with '' inside), "...", q'{...}',
// /* ... */ or a -- comment does not count. Pieces that hold only blanks and
// comments are skipped; the last statement needs no terminator. An unclosed
// quote or comment is an error. CONNECT, CREATE DATABASE (or SCHEMA), DROP
// DATABASE and INPUT are refused: the script runs on the connection it is
// given, and nothing else.
class TIBSQLParser : public QObject
{
    Q_OBJECT

public:
    explicit TIBSQLParser(QObject *parent = nullptr);
    ~TIBSQLParser() override;

    QString Script() const { return m_script; }
    void SetScript(const QString &script);
    void SetScript(const QStringList &lines) { SetScript(lines.join(u'\n')); }

    // The terminator at the start of the script.
    QString Terminator() const { return m_terminator; }
    void SetTerminator(const QString &terminator);

    // Back to the start of the script and to Terminator.
    void Reset();
    // The next piece; false at the end of the script. SET TERM takes effect
    // at once for the pieces after it.
    bool NextStatement(TIBParsedStatement &statement);
    QString CurrentTerminator() const { return m_current; }

    // Parses the whole script from the start, raising OnError for every
    // error; true when there was none.
    bool Parse();

Q_SIGNALS:
    void OnError(const QString &error, const QString &sql, int lineNumber);

private:
    void classify(TIBParsedStatement &statement) const;

    QString m_script;
    QString m_terminator;
    QString m_current;
    qsizetype m_pos = 0;
    int m_line = 1;
};
