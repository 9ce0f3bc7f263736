/*
 * Implements KeyedList's lookups and edits directly on the stored "name=value" lines. Each method
 * splits a line at its first "=" on every call and nothing is cached, so a name never contains "="
 * while a value may.
 */
#include "keyedlist.h"

QString KeyedList::nameAt(qsizetype i) const
{
    const QString &line = m_lines.at(i);
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? QString() : line.left(eq);
}

QString KeyedList::valueAt(qsizetype i) const
{
    const QString &line = m_lines.at(i);
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? QString() : line.mid(eq + 1);
}

void KeyedList::setValueAt(qsizetype i, const QString &value)
{
    QString &line = m_lines[i];
    const qsizetype eq = line.indexOf(u'=');
    // A line without "=" gains one and keeps an empty name: "abc" given the value "1" becomes
    // "=1".
    line = (eq < 0 ? QString() : line.left(eq)) + u'=' + value;
}

qsizetype KeyedList::indexOfName(const QString &name) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const QString &line = m_lines.at(i);
        const qsizetype eq = line.indexOf(u'=');
        // Lines without "=" are skipped, so a bare line "abc" never matches the name "abc"; an
        // empty name matches the first line that starts with "=".
        if (eq >= 0 && QStringView(line).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

qsizetype KeyedList::indexOfExactName(const QString &name) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const QString &line = m_lines.at(i);
        const qsizetype eq = line.indexOf(u'=');
        if (eq >= 0 && QStringView(line).left(eq) == name)
            return i;
    }
    return -1;
}

// Whole lines are compared, so "A=1" matches "a=1" but not "a=2".
qsizetype KeyedList::indexOf(const QString &line) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        if (m_lines.at(i).compare(line, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString KeyedList::value(const QString &name) const
{
    const qsizetype i = indexOfName(name);
    return i < 0 ? QString() : valueAt(i);
}

void KeyedList::setValue(const QString &name, const QString &value)
{
    const qsizetype i = indexOfName(name);
    // An empty value removes only the first matching line; a later line with the same name stays
    // and is what value() finds next.
    if (value.isEmpty()) {
        if (i >= 0)
            m_lines.removeAt(i);
        return;
    }
    if (i < 0)
        addPair(name, value);
    else
        setValueAt(i, value);
}

qsizetype KeyedList::add(const QString &line)
{
    m_lines.append(line);
    return m_lines.size() - 1;
}

qsizetype KeyedList::addPair(const QString &name, const QString &value)
{
    return add(name + u'=' + value);
}

QStringList KeyedList::names() const
{
    QStringList result;
    result.reserve(m_lines.size());
    // A line without "=" adds an empty name, so the result matches lines() index for index.
    for (qsizetype i = 0; i < m_lines.size(); ++i)
        result.append(nameAt(i));
    return result;
}
