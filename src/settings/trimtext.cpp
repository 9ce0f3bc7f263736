/*
 * Strips characters at or below U+0020 from both ends by moving two indices inward; TrimField
 * rewrites the field only when trimming changed its text.
 */
#include "trimtext.h"

#include <QLineEdit>

QString TrimText(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first).unicode() <= 0x20)
        ++first;
    while (last > first && text.at(last - 1).unicode() <= 0x20)
        --last;
    return text.mid(first, last - first);
}

QString TrimField(QLineEdit *edit)
{
    const QString trimmed = TrimText(edit->text());
    if (trimmed != edit->text())
        edit->setText(trimmed);
    return trimmed;
}
