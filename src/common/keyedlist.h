#pragma once

#include <QString>
#include <QStringList>

// An ordered list of "name=value" lines, the shape the program keeps its
// accounts, tables and generators in. Lines keep their order and may repeat
// a name; a lookup by name ignores letter case and finds the first line with
// that name. A line without "=" has an empty name and is never found by name.
class KeyedList
{
public:
    KeyedList() = default;
    explicit KeyedList(const QStringList &lines) : m_lines(lines) {}

    qsizetype count() const { return m_lines.size(); }
    bool isEmpty() const { return m_lines.isEmpty(); }

    // The whole line at index i.
    const QString &at(qsizetype i) const { return m_lines.at(i); }
    void setAt(qsizetype i, const QString &line) { m_lines[i] = line; }

    // The part before the first "=" (empty for a line without one), and the
    // part after it.
    QString nameAt(qsizetype i) const;
    QString valueAt(qsizetype i) const;
    // Replaces the part after the first "=" of line i, keeping its name.
    void setValueAt(qsizetype i, const QString &value);

    // Index of the first line whose name equals `name` ignoring letter case, or -1.
    qsizetype indexOfName(const QString &name) const;
    // Index of the first line whose name is `name` exactly, letter case
    // included, or -1: for names of database objects, where G_CASE and
    // "g_case" are two objects.
    qsizetype indexOfExactName(const QString &name) const;
    // Index of the first line equal to `line` ignoring letter case, or -1.
    qsizetype indexOf(const QString &line) const;
    bool containsName(const QString &name) const { return indexOfName(name) >= 0; }

    // The value of the first line named `name`; empty when there is none.
    QString value(const QString &name) const;
    // Sets the value of the first line named `name`, appending a line when
    // there is none. An empty value removes that line, as the name=value
    // lists of the program have always behaved.
    void setValue(const QString &name, const QString &value);

    // Appends a line and returns its index.
    qsizetype add(const QString &line);
    // Appends "name=value" and returns its index.
    qsizetype addPair(const QString &name, const QString &value);
    void insert(qsizetype i, const QString &line) { m_lines.insert(i, line); }
    void removeAt(qsizetype i) { m_lines.removeAt(i); }
    void clear() { m_lines.clear(); }

    const QStringList &lines() const { return m_lines; }
    QStringList names() const;

    QStringList::const_iterator begin() const { return m_lines.cbegin(); }
    QStringList::const_iterator end() const { return m_lines.cend(); }

    friend bool operator==(const KeyedList &a, const KeyedList &b) { return a.m_lines == b.m_lines; }
    friend bool operator!=(const KeyedList &a, const KeyedList &b) { return !(a == b); }

private:
    QStringList m_lines;
};
