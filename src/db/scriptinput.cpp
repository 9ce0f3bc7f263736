#include "scriptinput.h"

#include "common/scriptfile.h"
#include "dbclient/iberror.h"
#include "dbclient/ibsqlparser.h"

using namespace Qt::Literals::StringLiterals;

namespace ScriptInput {

namespace {

constexpr int MaxDepth = 16;

QString readScriptFile(const QString &path)
{
    QString error;
    const std::optional<QString> script = ReadScriptFile(path, &error);
    if (!script)
        throw EIBError(error);
    return *script;
}

bool hasInput(const QString &script, const QString &terminator)
{
    TIBSQLParser parser;
    parser.SetTerminator(terminator);
    parser.SetScript(script);
    TIBParsedStatement statement;
    while (parser.NextStatement(statement)) {
        if (statement.kind == TIBParsedStatement::Kind::Error &&
            !InputFileName(statement.text).isEmpty())
            return true;
    }
    return false;
}

// Appends the statements of `script` (the file `file`, empty for the script
// itself) to `out`, each closed by the terminator on a line of its own (a
// statement may end in a -- comment). A terminator that an included file
// sets holds to the end of that file; the including script goes on with its
// own.
void expandInto(TExpanded &out, int &lines, const QString &script, const QString &file,
                const QString &terminator, int depth)
{
    if (depth > MaxDepth)
        throw EIBError(u"Файлы INPUT вложены глубже %1 уровней"_s.arg(MaxDepth));
    TIBSQLParser parser;
    parser.SetTerminator(terminator);
    parser.SetScript(script);
    QString current = terminator;
    TIBParsedStatement statement;
    while (parser.NextStatement(statement)) {
        if (statement.kind == TIBParsedStatement::Kind::Error) {
            const QString input = InputFileName(statement.text);
            if (!input.isEmpty()) {
                expandInto(out, lines, readScriptFile(input), input, current, depth + 1);
                continue;
            }
        }
        out.note(lines + 1, file, statement.line);
        out.text += statement.text + u'\n' + current + u'\n';
        lines += int(statement.text.count(u'\n')) + 2;
        if (statement.kind == TIBParsedStatement::Kind::SetTerm)
            current = statement.argument;
    }
    if (current != terminator) {
        out.note(lines + 1, file, 0);
        out.text += u"SET TERM "_s + terminator + u'\n' + current + u'\n';
        lines += 2;
    }
}

} // namespace

QString InputFileName(const QString &statement)
{
    const QString text = statement.trimmed();
    if (text.size() < 6 || !text.startsWith(u"INPUT"_s, Qt::CaseInsensitive) ||
        !text.at(5).isSpace())
        return {};
    const QString rest = text.mid(6).trimmed();
    if (rest.isEmpty())
        return {};
    const QChar quote = rest.front();
    if (quote != u'\'' && quote != u'"')
        return rest;
    // A quoted name; a doubled quote stands for one.
    QString name;
    for (qsizetype i = 1; i < rest.size(); ++i) {
        if (rest.at(i) == quote) {
            if (i + 1 < rest.size() && rest.at(i + 1) == quote) {
                name += quote;
                ++i;
                continue;
            }
            return name;
        }
        name += rest.at(i);
    }
    return {};
}

QString Expand(const QString &script, const QString &terminator)
{
    return ExpandPlaced(script, terminator).text;
}

TExpanded ExpandPlaced(const QString &script, const QString &terminator)
{
    TExpanded out;
    if (!hasInput(script, terminator)) {
        out.text = script;
        return out;
    }
    out.hasInput = true;
    int lines = 0;
    expandInto(out, lines, script, QString(), terminator, 0);
    return out;
}

void TExpanded::note(int line, const QString &file, int from)
{
    m_starts.append({line, {file, from}});
}

TExpanded::Place TExpanded::placeOf(int line) const
{
    if (!hasInput)
        return {QString(), line};
    // The last statement that starts on or before the line; its text keeps
    // its line breaks.
    const Start *found = nullptr;
    for (const Start &start : m_starts) {
        if (start.line > line)
            break;
        found = &start;
    }
    if (!found || found->from.line <= 0)
        return found ? found->from : Place{};
    return {found->from.file, found->from.line + (line - found->line)};
}

} // namespace ScriptInput
