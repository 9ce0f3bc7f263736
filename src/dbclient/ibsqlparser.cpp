/*
 * Splits an isql-style script into statements and classifies each one, without sending anything to
 * a server. NextStatement scans from the saved position. It skips blanks and comments, counts
 * lines, and steps over quoted strings, quoted names and q-strings so that a terminator inside
 * them does not end a statement. It stops at the current terminator. classify then reads the
 * statement's leading words through readWords to spot the script commands the runner handles
 * itself and the ones it refuses. A SET TERM statement changes the terminator used for the
 * statements after it. SetScript, SetTerminator and Reset rewind to the start with the configured
 * terminator, and Parse uses the same scan to report every error.
 */
#include "ibsqlparser.h"

#include <array>

using namespace Qt::Literals::StringLiterals;

namespace {

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// isql's own settings that change only how isql shows things; a script run
// here has nothing to show, so they are accepted and skipped. SET NAMES
// belongs here too: the connection's character set is the one it was opened
// with.
constexpr auto displaySettings = std::to_array<const char *>({
    "NAMES",  "ECHO",      "LIST",         "STATS",       "COUNT",    "PLAN",
    "PLANONLY", "TIME",    "WARNINGS",     "WNG",         "BAIL",     "HEADING",
    "HEAD",   "BLOBDISPLAY", "BLOB",       "WIDTH",       "ROWCOUNT", "SQLDA_DISPLAY",
    "EXPLAIN", "PER_TABLE_STATS", "KEEP_TRAN_PARAMS", "MAXROWS", "EXEC_PATH_DISPLAY",
});

// The words at the start of a statement, upper-cased, skipping blanks and
// comments between them. `clean` tells whether the statement holds nothing
// but these words.
struct Words
{
    QStringList words;
    QList<qsizetype> ends; // position after each word
    bool clean = true;
};

qsizetype skipBlanksAndComments(const QString &text, qsizetype pos)
{
    const qsizetype n = text.size();
    while (pos < n) {
        const QChar c = text[pos];
        if (c.isSpace()) {
            ++pos;
        } else if (c == u'-' && pos + 1 < n && text[pos + 1] == u'-') {
            while (pos < n && text[pos] != u'\n')
                ++pos;
        } else if (c == u'/' && pos + 1 < n && text[pos + 1] == u'*') {
            const qsizetype close = text.indexOf(u"*/"_s, pos + 2);
            pos = close < 0 ? n : close + 2;
        } else {
            break;
        }
    }
    return pos;
}

// Stops at the first character that cannot start a word and marks the result unclean. For "SET
// TERM ^" it returns SET and TERM with clean false. Reaching the end of the text leaves clean
// true.
Words readWords(const QString &text, int maxWords)
{
    Words result;
    qsizetype pos = 0;
    const qsizetype n = text.size();
    while (result.words.size() < maxWords) {
        pos = skipBlanksAndComments(text, pos);
        if (pos >= n)
            return result;
        const qsizetype start = pos;
        while (pos < n && isWordChar(text[pos]))
            ++pos;
        if (pos == start) {
            result.clean = false;
            return result;
        }
        result.words.append(text.mid(start, pos - start).toUpper());
        result.ends.append(pos);
    }
    // After maxWords words, the statement is clean only if nothing but blanks and comments
    // follows.
    result.clean = skipBlanksAndComments(text, pos) >= n;
    return result;
}

} // namespace

TIBSQLParser::TIBSQLParser(QObject *parent)
    : QObject(parent)
    , m_terminator(u";"_s)
    , m_current(u";"_s)
{
}

TIBSQLParser::~TIBSQLParser() = default;

void TIBSQLParser::SetScript(const QString &script)
{
    m_script = script;
    Reset();
}

// An empty terminator falls back to ";", so m_current.front() in NextStatement always has a
// character to read.
void TIBSQLParser::SetTerminator(const QString &terminator)
{
    m_terminator = terminator.isEmpty() ? u";"_s : terminator;
    Reset();
}

// Drops any terminator set by SET TERM in the script, and restarts line counting at 1.
void TIBSQLParser::Reset()
{
    m_current = m_terminator;
    m_pos = 0;
    m_line = 1;
}

// Each outer pass scans one piece ending at the terminator. A piece holding only blanks and
// comments is skipped and the next one is scanned. The method returns true with a statement, which
// may be of kind Error, and false once the script is used up. Every error sets m_pos to the end,
// so the call after an error returns false.
bool TIBSQLParser::NextStatement(TIBParsedStatement &statement)
{
    const QString &s = m_script;
    const qsizetype n = s.size();
    // With a terminator that begins with a word character, words are stepped one character at a
    // time, so the terminator is tried at every position. Otherwise a whole word is skipped at
    // once and the terminator can never match inside it.
    const bool wordTerminator = isWordChar(m_current.front());

    while (m_pos < n) {
        qsizetype first = -1;
        int firstLine = 0;
        qsizetype end = -1;
        QString error;
        bool hasQString = false;

        while (m_pos < n) {
            const QChar c = s[m_pos];
            const QChar next = m_pos + 1 < n ? s[m_pos + 1] : QChar();
            if (c == u'\n') {
                ++m_line;
                ++m_pos;
                continue;
            }
            if (c.isSpace()) {
                ++m_pos;
                continue;
            }
            if (c == u'-' && next == u'-') {
                while (m_pos < n && s[m_pos] != u'\n')
                    ++m_pos;
                continue;
            }
            // A comment inside a statement stays in its text; only the line counter advances past
            // it.
            if (c == u'/' && next == u'*') {
                const int openLine = m_line;
                const qsizetype close = s.indexOf(u"*/"_s, m_pos + 2);
                if (close < 0) {
                    // When nothing precedes the unclosed comment, the comment itself becomes the
                    // statement's start, so the error still has text and a line.
                    if (first < 0) {
                        first = m_pos;
                        firstLine = m_line;
                    }
                    error = u"Не закрыт комментарий, начатый в строке %1"_s.arg(openLine);
                    m_pos = n;
                    break;
                }
                m_line += int(QStringView(s).mid(m_pos, close - m_pos).count(u'\n'));
                m_pos = close + 2;
                continue;
            }
            // This check comes after the comment checks and before any literal is entered, so a
            // terminator inside a comment or a literal never ends the statement.
            if (QStringView(s).mid(m_pos).startsWith(m_current)) {
                end = m_pos;
                m_pos += m_current.size();
                break;
            }
            // first is the first character of the statement that is neither blank nor comment, and
            // firstLine is the line that is reported for it.
            if (first < 0) {
                first = m_pos;
                firstLine = m_line;
            }
            // A q only opens a q-string when no word character precedes it, so a name ending in q
            // followed by a quote is read as a name and then a string.
            const bool qString = (c == u'q' || c == u'Q') && next == u'\''
                                 && (m_pos == 0 || !isWordChar(s[m_pos - 1]));
            // Single quotes enclose strings and double quotes enclose names. A doubled quote
            // character stands for itself, so 'it''s' is one literal. m_line advances for newlines
            // inside the literal.
            if (c == u'\'' || c == u'"') {
                const int openLine = m_line;
                qsizetype p = m_pos + 1;
                bool closed = false;
                while (p < n) {
                    if (s[p] == u'\n')
                        ++m_line;
                    if (s[p] == c) {
                        if (p + 1 < n && s[p + 1] == c) {
                            p += 2;
                            continue;
                        }
                        closed = true;
                        break;
                    }
                    ++p;
                }
                if (!closed) {
                    error = (c == u'\'' ? u"Не закрыта строка, начатая в строке %1"_s
                                        : u"Не закрыто имя в кавычках, начатое в строке %1"_s)
                                .arg(openLine);
                    m_pos = n;
                    break;
                }
                m_pos = p + 1;
            } else if (qString) {
                // q'<delimiter>...<closing delimiter>'
                const int openLine = m_line;
                qsizetype close = -1;
                if (m_pos + 2 < n) {
                    // Brackets close with their partner and any other delimiter closes with
                    // itself. For q'{a'b}' the search for "}'" starts after the {, and m_pos ends
                    // past the final quote.
                    const QChar open = s[m_pos + 2];
                    const QChar closing = open == u'(' ? u')'
                                          : open == u'[' ? u']'
                                          : open == u'{' ? u'}'
                                          : open == u'<' ? u'>'
                                                         : open;
                    close = s.indexOf(QString(closing) + u'\'', m_pos + 3);
                }
                if (close < 0) {
                    error = u"Не закрыта строка, начатая в строке %1"_s.arg(openLine);
                    m_pos = n;
                    break;
                }
                m_line += int(QStringView(s).mid(m_pos, close - m_pos).count(u'\n'));
                m_pos = close + 2;
                hasQString = true;
            } else if (!wordTerminator && isWordChar(c)) {
                while (m_pos < n && isWordChar(s[m_pos]))
                    ++m_pos;
            } else {
                ++m_pos;
            }
        }
        // Without a terminator the statement runs to the end of the script, so the last statement
        // needs no terminator.
        if (end < 0)
            end = n;

        if (!error.isEmpty()) {
            statement = TIBParsedStatement();
            statement.kind = TIBParsedStatement::Kind::Error;
            // An error statement's text runs from its start to the end of the script, because
            // scanning stopped there.
            statement.text = s.mid(first).trimmed();
            statement.line = firstLine;
            statement.error = error;
            return true;
        }
        if (first < 0)
            continue; // blanks and comments only

        statement = TIBParsedStatement();
        // The text excludes the terminator and has trailing blanks removed; leading blanks were
        // already skipped by first.
        QString text = s.mid(first, end - first);
        while (!text.isEmpty() && text.back().isSpace())
            text.chop(1);
        statement.text = text;
        statement.line = firstLine;
        statement.hasQString = hasQString;
        classify(statement);
        // The new terminator applies from the next call on, because wordTerminator was computed
        // for the old one. m_terminator is left unchanged, so Reset restores the configured
        // terminator.
        if (statement.kind == TIBParsedStatement::Kind::SetTerm)
            m_current = statement.argument;
        return true;
    }
    return false;
}

// A statement not recognized here keeps the kind of a fresh TIBParsedStatement and is meant for
// the server.
void TIBSQLParser::classify(TIBParsedStatement &statement) const
{
    using Kind = TIBParsedStatement::Kind;
    // Five words are enough: the longest form checked, SET SQL DIALECT n, has four, and a fifth
    // word shows extra text.
    const Words w = readWords(statement.text, 5);
    const QStringList &words = w.words;
    const auto word = [&words](int i) { return i < words.size() ? words[i] : QString(); };
    const auto refuse = [&statement](const QString &what) {
        statement.kind = Kind::Error;
        statement.error = u"%1 в сценарии недопустим: сценарий выполняется на той базе"
                          " данных, которой он дан"_s.arg(what);
    };

    const QString w0 = word(0);
    if (w0 == u"SET"_s) {
        const QString w1 = word(1);
        if (w1 == u"TERM"_s || w1 == u"TERMINATOR"_s) {
            // The terminator is all the text after TERM, trimmed. "SET TERM ^" gives "^", while
            // "SET TERM ^ ;" is refused for its inner space.
            const QString terminator = statement.text.mid(w.ends[1]).trimmed();
            if (terminator.isEmpty() || terminator.contains(u' ') || terminator.contains(u'\n')
                || terminator.contains(u'\t')) {
                statement.kind = Kind::Error;
                statement.error = u"SET TERM требует один новый разделитель без пробелов"_s;
                return;
            }
            statement.kind = Kind::SetTerm;
            statement.argument = terminator;
            return;
        }
        if (w1 == u"AUTODDL"_s || w1 == u"AUTO"_s) {
            const QString w2 = word(2);
            // The statement must be exactly three words and nothing more, as in "SET AUTODDL OFF".
            if (!w.clean || words.size() != 3 || (w2 != u"ON"_s && w2 != u"OFF"_s)) {
                statement.kind = Kind::Error;
                statement.error = u"SET AUTODDL принимает ON или OFF"_s;
                return;
            }
            statement.kind = Kind::SetAutoDDL;
            statement.on = w2 == u"ON"_s;
            return;
        }
        if (w1 == u"SQL"_s && word(2) == u"DIALECT"_s) {
            const QString w3 = word(3);
            if (!w.clean || words.size() != 4
                || (w3 != u"1"_s && w3 != u"2"_s && w3 != u"3"_s)) {
                statement.kind = Kind::Error;
                statement.error = u"SET SQL DIALECT принимает 1, 2 или 3"_s;
                return;
            }
            statement.kind = Kind::SetDialect;
            statement.dialect = w3.toInt();
            return;
        }
        // Only the second word is compared, and what follows it is not checked. Any other SET
        // statement goes to the server.
        for (const char *setting : displaySettings) {
            if (w1 == QLatin1StringView(setting)) {
                statement.kind = Kind::Ignored;
                return;
            }
        }
        return;
    }
    if (w0 == u"COMMIT"_s || w0 == u"ROLLBACK"_s) {
        // COMMIT [WORK] [RETAIN]; anything else (ROLLBACK TO SAVEPOINT x)
        // goes to the server.
        if (!w.clean)
            return;
        // i steps over an optional WORK and then an optional RETAIN; any word left over sends the
        // statement to the server. "ROLLBACK WORK RETAIN" becomes a retaining Rollback, while
        // "COMMIT RETAIN WORK" stops at i = 2 of 3 words and goes to the server.
        int i = 1;
        if (word(i) == u"WORK"_s)
            ++i;
        bool retaining = false;
        if (word(i) == u"RETAIN"_s) {
            retaining = true;
            ++i;
        }
        if (i != words.size())
            return;
        statement.kind = w0 == u"COMMIT"_s ? Kind::Commit : Kind::Rollback;
        statement.retaining = retaining;
        return;
    }
    if (w0 == u"CONNECT"_s) {
        refuse(u"CONNECT"_s);
    } else if (w0 == u"INPUT"_s) {
        refuse(u"INPUT"_s);
    } else if (w0 == u"CREATE"_s && (word(1) == u"DATABASE"_s || word(1) == u"SCHEMA"_s)) {
        refuse(u"CREATE DATABASE"_s);
    } else if (w0 == u"DROP"_s && word(1) == u"DATABASE"_s) {
        refuse(u"DROP DATABASE"_s);
    }
}

// Scans the whole script from the start without executing anything. It keeps going after errors
// and emits OnError with the message, text and line of each one. The final Reset leaves the parser
// at the top with the configured terminator for a following NextStatement loop.
bool TIBSQLParser::Parse()
{
    Reset();
    bool ok = true;
    TIBParsedStatement statement;
    while (NextStatement(statement)) {
        if (statement.kind == TIBParsedStatement::Kind::Error) {
            ok = false;
            Q_EMIT OnError(statement.error, statement.text, statement.line);
        }
    }
    Reset();
    return ok;
}
