#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

// The help texts of the operation pages: RTF files compiled into the program
// under ":/help/", each named after its resource name in lower case without
// the leading underscore ("_BACKUPDB" is ":/help/backupdb.rtf").
namespace HelpTexts {

// The eleven resource names, in the order the main window loads them.
QStringList names();

// ":/help/<name>.rtf" for a resource name such as "_BACKUPDB".
QString resourcePath(QStringView name);

// The RTF bytes of a help text, up to a zero byte if the file holds one;
// a null QByteArray when the program has no such text.
QByteArray load(QStringView name);

} // namespace HelpTexts

// Replaces the first occurrence of the placeholder `name` (e.g. "%sourcedb")
// in the RTF `text` by `value`, written as escapes so that backslashes, braces
// and letters reach the reader unchanged: every character of windows-1251 as
// \'hh, any other character as \uN with '?' for readers without Unicode.
// Without the placeholder the text stays as it is.
void ReplaceRTFParam(QByteArray &text, QStringView name, QStringView value);
