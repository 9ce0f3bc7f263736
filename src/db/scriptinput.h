#pragma once

#include <QList>
#include <QString>

// Creation scripts may be split into several files joined with isql's
// INPUT 'file' command. The script component runs one text on one
// connection, so the pieces are put together before it sees them.
namespace ScriptInput {

// The script with every INPUT statement replaced by the text of the file it
// names (read as UTF-8 when valid, else windows-1251); a relative name is
// taken from the current directory, as isql does. A terminator that an
// included file sets with SET TERM holds to the end of that file. Included
// files may include others, up to a nesting depth that stops cycles. A script without
// INPUT comes back unchanged. Throws EIBError for a file that cannot be read
// or for nesting that is too deep.
QString Expand(const QString &script, const QString &terminator = QStringLiteral(";"));

// Expand's text, with the file and line each of its lines comes from.
class TExpanded
{
public:
    QString text;
    // Whether any INPUT was expanded; without one the text is the script.
    bool hasInput = false;

    // Where line `line` (1-based) of the text was written: the file named by
    // the INPUT that brought it (empty for the script itself), and that
    // file's line.
    struct Place
    {
        QString file;
        int line = 0;
    };
    Place placeOf(int line) const;

    // The statement that starts on line `line` of the text came from line
    // `from` of `file`.
    void note(int line, const QString &file, int from);

private:
    struct Start
    {
        int line;
        Place from;
    };
    QList<Start> m_starts; // in the order of the text
};
TExpanded ExpandPlaced(const QString &script, const QString &terminator = QStringLiteral(";"));

// The file named by an INPUT statement ("INPUT 'a.sql'", "input "b.sql"",
// "INPUT c.sql"); empty when `statement` is not one.
QString InputFileName(const QString &statement);

} // namespace ScriptInput
