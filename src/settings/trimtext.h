#pragma once

#include <QString>

// The text without its leading and trailing blanks and control characters
// (every character up to U+0020). Other white space, such as a no-break
// space, is part of the text.
QString TrimText(const QString &text);

class QLineEdit;

// Trims the field's text, writes the trimmed text back when it differs, and
// returns it.
QString TrimField(QLineEdit *edit);
