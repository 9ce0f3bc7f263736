#pragma once

#include <QByteArrayView>
#include <QString>

class QTextDocument;

// A small reader for the RTF of the help texts, so that the pages can show
// them in a QTextEdit (Qt reads no RTF itself).
//
// Shown: paragraphs (\par) with alignment, left, right and first-line indents
// and tab stops; \tab and \line; bold, italic, underline, font size and the
// colour table. Text bytes and \'hh escapes are windows-1251; \uN gives one
// UTF-16 unit and skips its replacement characters (\ucN, 1 by default).
// Skipped: the font table, style sheet, document information, pictures and
// every destination marked \*. Unknown control words are ignored.
//
// Malformed input never fails: reading stops at a zero byte or where the
// outermost group closes, groups left open end with the input, surplus
// closing braces and broken escapes are dropped.
namespace Rtf {

// Replaces the content of `document` with the text that `rtf` holds.
void read(QByteArrayView rtf, QTextDocument *document);

// The text alone, paragraphs separated by '\n'.
QString toPlainText(QByteArrayView rtf);

} // namespace Rtf
