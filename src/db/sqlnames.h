#pragma once

#include <QString>

// Table and generator names come from the settings file and from the
// database, never from the program's own text; whatever they hold, they must
// reach the server as one name, never as SQL. These build the statements that
// carry them.
namespace SqlNames {

using namespace Qt::Literals::StringLiterals;

// Whether `name` is a regular identifier: a letter, then letters, digits,
// "_" and "$" (ASCII only, as the server reads them unquoted).
inline bool isRegularIdentifier(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
        const bool other = (c >= u'0' && c <= u'9') || c == u'_' || c == u'$';
        if (!letter && (i == 0 || !other))
            return false;
    }
    return true;
}

// `name` as it may stand in a statement of the given SQL dialect. Dialect 3
// encloses it in double quotes, doubling a quote inside it, so that letter
// case, blanks and any other character are kept and nothing can end the name
// early; an upper-case name means the same with or without the quotes. In
// dialects 1 and 2 double quotes enclose a string, not a name, and a bare
// name is read in upper case: only a regular identifier in upper case goes
// bare there. Anything else (lower-case letters included, which would name
// the upper-case object) goes as a quoted string, which the server refuses
// as a name instead of acting on another object.
inline QString quoteIdentifier(const QString &name, int dialect)
{
    if (dialect < 3 && isRegularIdentifier(name) && name == name.toUpper())
        return name;
    QString quoted = name;
    quoted.replace(u'"', u"\"\""_s);
    return u'"' + quoted + u'"';
}

// `text` as a string literal: enclosed in single quotes, a quote inside it
// doubled.
inline QString stringLiteral(const QString &text)
{
    QString quoted = text;
    quoted.replace(u'\'', u"''"_s);
    return u'\'' + quoted + u'\'';
}

// Deletes every row of a table.
inline QString deleteAllRows(const QString &table, int dialect)
{
    return u"DELETE FROM "_s + quoteIdentifier(table, dialect) + u';';
}

// Whether `value` is a whole decimal number that a generator can hold (an
// optional minus sign and digits, within 64 bits): the only text that may
// follow TO in SET GENERATOR.
inline bool isGeneratorValue(const QString &value)
{
    bool ok = false;
    value.toLongLong(&ok, 10);
    if (!ok || value.isEmpty())
        return false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (!(c >= u'0' && c <= u'9') && !(i == 0 && c == u'-' && value.size() > 1))
            return false;
    }
    return true;
}

// Gives a generator a new value; `value` must pass isGeneratorValue.
inline QString setGenerator(const QString &generator, const QString &value, int dialect)
{
    return u"SET GENERATOR "_s + quoteIdentifier(generator, dialect) + u" TO "_s + value + u';';
}

// The same for a database of dialect 1 reached by a client of dialect 3.
// There the server refuses SET GENERATOR, and any statement of metadata that
// names a delimited identifier ("not allowed by the current database SQL
// dialect 1"), but takes ALTER SEQUENCE with a bare name; on Firebird 3 the
// current value becomes `value`, as with SET GENERATOR. A name that cannot
// stand bare (no regular identifier in upper case) goes quoted, for the
// server to refuse rather than to set another generator.
inline QString restartGenerator(const QString &generator, const QString &value)
{
    const bool bare = isRegularIdentifier(generator) && generator == generator.toUpper();
    return u"ALTER SEQUENCE "_s + (bare ? generator : quoteIdentifier(generator, 3)) +
           u" RESTART WITH "_s + value + u';';
}

// The current value of a generator, without changing it.
inline QString generatorValue(const QString &generator, int dialect)
{
    return u"SELECT GEN_ID("_s + quoteIdentifier(generator, dialect) + u",0)\nFROM RDB$DATABASE"_s;
}

// The user generators of a database, names padded with blanks. Firebird 3
// marks user generators with 0 and older servers left the flag NULL, so both
// count as user generators.
inline QString userGenerators()
{
    return u"SELECT RDB$GENERATOR_NAME\n"
           u"FROM RDB$GENERATORS WHERE (COALESCE(RDB$SYSTEM_FLAG, 0) = 0)"_s;
}

} // namespace SqlNames
