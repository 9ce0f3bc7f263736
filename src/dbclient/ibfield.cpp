/*
 * Converts fetched row values into text and Qt types by reading the TIBColumn that describes them.
 * TIBColumn classifies a column as text, binary or blob and spells its SQL type name. TIBField's
 * As... methods, and render used by AsString, dispatch on sqlType and sqlScale. They use helpers
 * that turn the client library's day and tick counts into dates and times and print scaled
 * integers as exact decimal text. Numbers, text and booleans are parsed into one another where a
 * form exists, and EIBError is thrown where none does.
 */
#include "ibfield.h"

#include "ibcharset.h"
#include "iberror.h"

#include <ibase.h>

#include <charconv>
#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace {

// The client library counts days from 17 November 1858 (Julian day 2400001)
// and times in ten-thousandths of a second.
constexpr qint64 julianDayOfDayZero = 2400001;
constexpr qint64 ticksPerSecond = 10000;
// 86400 seconds of 10000 ticks each, 864000000 per day, as TIMESTAMP values combine them.
constexpr qint64 ticksPerDay = 86400 * ticksPerSecond;

QDate dateFromDays(qint64 days)
{
    // Day 0 maps to 17 November 1858, and day 1 to the 18th.
    return QDate::fromJulianDay(days + julianDayOfDayZero);
}

QString renderTime(qint64 ticks)
{
    // For ticks 372305000, seconds is 37230, giving "10:20:30", and fraction 5000 becomes "5000"
    // and then "5" once the trailing zeros are chopped, so the text is "10:20:30.5".
    const qint64 seconds = ticks / ticksPerSecond;
    qint64 fraction = ticks % ticksPerSecond;
    QString text = u"%1:%2:%3"_s.arg(seconds / 3600, 2, 10, QChar(u'0'))
                       .arg(seconds / 60 % 60, 2, 10, QChar(u'0'))
                       .arg(seconds % 60, 2, 10, QChar(u'0'));
    if (fraction != 0) {
        QString digits = u"%1"_s.arg(fraction, 4, 10, QChar(u'0'));
        while (digits.endsWith(u'0'))
            digits.chop(1);
        text += u'.' + digits;
    }
    return text;
}

QString renderDate(qint64 days)
{
    const QDate date = dateFromDays(days);
    return u"%1-%2-%3"_s.arg(date.year(), 4, 10, QChar(u'0'))
        .arg(date.month(), 2, 10, QChar(u'0'))
        .arg(date.day(), 2, 10, QChar(u'0'));
}

QTime timeFromTicks(qint64 ticks)
{
    // Dividing by 10 gives milliseconds, so the last tick digit is dropped.
    return QTime::fromMSecsSinceStartOfDay(int(ticks / 10));
}

// An integer with a negative scale as exact decimal text: 1234, -2 -> "12.34".
QString renderScaled(qint64 value, int scale)
{
    const bool negative = value < 0;
    // Unsigned arithmetic keeps the most negative value exact.
    const quint64 magnitude = negative ? quint64(0) - quint64(value) : quint64(value);
    QString digits = QString::number(magnitude);
    if (scale >= 0)
        return (negative ? u"-"_s : QString()) + digits + QString(scale, u'0');
    const int decimals = -scale;
    // Leading zeros ensure a digit before the point: 5 with scale -2 becomes "005" and then
    // "0.05".
    if (digits.size() <= decimals)
        digits = QString(decimals - digits.size() + 1, u'0') + digits;
    digits.insert(digits.size() - decimals, u'.');
    return negative ? u'-' + digits : digits;
}

template<typename T>
QString shortest(T value)
{
    char buffer[64];
    // to_chars without a format writes the shortest text that reads back to the same value, and 64
    // bytes hold any double.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

double scaledToDouble(qint64 value, int scale)
{
    // Through the decimal text, so that 12.34 is the double nearest 12.34.
    return renderScaled(value, scale).toDouble();
}

// A scaled integer rounded to a whole number, half away from zero, exactly.
qint64 roundScaled(qint64 value, int scale)
{
    if (scale >= 0) {
        for (int i = 0; i < scale; ++i)
            value *= 10;
        return value;
    }
    qint64 divisor = 1;
    // 10^18 is the largest power of ten a qint64 holds; a scale beyond that returns 0.
    for (int i = 0; i < -scale && i < 18; ++i)
        divisor *= 10;
    if (-scale > 18)
        return 0;
    qint64 quotient = value / divisor;
    const qint64 remainder = value % divisor;
    // With divisor 100, 1250 gives quotient 12 and remainder 50, which reaches 50 and rounds to
    // 13; -1250 gives remainder -50 and rounds to -13.
    if (remainder >= (divisor + 1) / 2)
        ++quotient;
    else if (-remainder >= (divisor + 1) / 2)
        --quotient;
    return quotient;
}

bool isIntegerType(short type)
{
    return type == SQL_SHORT || type == SQL_LONG || type == SQL_INT64;
}

// `target` names what was asked for, as the object of "преобразовать в".
EIBError conversionError(const TIBColumn &column, const QString &target)
{
    return EIBError(u"Не могу преобразовать значение %1 (%2) в %3"_s.arg(
        column.name, column.typeName(), target));
}

} // namespace

bool TIBColumn::isBlob() const
{
    return sqlType == SQL_BLOB;
}

bool TIBColumn::isText() const
{
    // A text blob is subtype 1; for CHAR and VARCHAR, only OCTETS makes the bytes binary.
    if (sqlType == SQL_BLOB)
        return sqlSubtype == 1;
    return (sqlType == SQL_TEXT || sqlType == SQL_VARYING) && charsetId != TIBCharset::Octets;
}

bool TIBColumn::isBinary() const
{
    if (sqlType == SQL_BLOB)
        return sqlSubtype != 1;
    return (sqlType == SQL_TEXT || sqlType == SQL_VARYING) && charsetId == TIBCharset::Octets;
}

QString TIBColumn::typeName() const
{
    const auto chars = [this]() {
        // The declared length in characters is the buffer's bytes divided by the character set's
        // bytes per character.
        return QString::number(sqlLength / TIBCharset::bytesPerCharacter(charsetId));
    };
    switch (sqlType) {
    case SQL_TEXT:
        return u"CHAR(%1)"_s.arg(chars());
    case SQL_VARYING:
        return u"VARCHAR(%1)"_s.arg(chars());
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        if (sqlScale != 0 || sqlSubtype != 0) {
            // The precision shown is the largest that the storage type holds, as the description
            // carries no declared precision; the scale prints positive, so INT64 with scale -2
            // reads "NUMERIC(18,2)".
            const int precision = sqlType == SQL_SHORT ? 4 : sqlType == SQL_LONG ? 9 : 18;
            return u"%1(%2,%3)"_s.arg(sqlSubtype == 2 ? u"DECIMAL"_s : u"NUMERIC"_s)
                .arg(precision)
                .arg(-sqlScale);
        }
        return sqlType == SQL_SHORT ? u"SMALLINT"_s
               : sqlType == SQL_LONG ? u"INTEGER"_s
                                     : u"BIGINT"_s;
    case SQL_FLOAT:
        return u"FLOAT"_s;
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return u"DOUBLE PRECISION"_s;
    case SQL_TIMESTAMP:
        return u"TIMESTAMP"_s;
    case SQL_TYPE_DATE:
        return u"DATE"_s;
    case SQL_TYPE_TIME:
        return u"TIME"_s;
    case SQL_BLOB:
        return sqlSubtype == 1 ? u"BLOB SUB_TYPE TEXT"_s
                               : u"BLOB SUB_TYPE %1"_s.arg(sqlSubtype);
    case SQL_BOOLEAN:
        return u"BOOLEAN"_s;
    case SQL_ARRAY:
        return u"ARRAY"_s;
    case SQL_NULL:
        return u"NULL"_s;
    default:
        return u"TYPE %1"_s.arg(sqlType);
    }
}

QString TIBField::render(const TIBColumn &column, const QVariant &value)
{
    if (!value.isValid())
        return QString();
    switch (column.sqlType) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        return column.sqlScale == 0 ? QString::number(value.toLongLong())
                                    : renderScaled(value.toLongLong(), column.sqlScale);
    case SQL_FLOAT:
        return shortest(value.toFloat());
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        // Dialect 1 keeps NUMERIC(15,2) and wider as a scaled double.
        if (column.sqlScale < 0)
            return QString::number(value.toDouble(), 'f', -column.sqlScale);
        return shortest(value.toDouble());
    case SQL_TYPE_DATE:
        return renderDate(value.toLongLong());
    case SQL_TYPE_TIME:
        return renderTime(value.toLongLong());
    case SQL_TIMESTAMP: {
        const qint64 combined = value.toLongLong();
        // Floor division: days before day zero are negative.
        qint64 days = combined / ticksPerDay;
        qint64 ticks = combined % ticksPerDay;
        if (ticks < 0) {
            ticks += ticksPerDay;
            --days;
        }
        return renderDate(days) + u' ' + renderTime(ticks);
    }
    case SQL_BOOLEAN:
        return value.toBool() ? u"TRUE"_s : u"FALSE"_s;
    default:
        break;
    }
    // Remaining types arrive here: byte arrays as hex and text through toString.
    if (value.typeId() == QMetaType::QByteArray)
        return QString::fromLatin1(value.toByteArray().toHex().toUpper());
    // A blob that has not been read shows only its type in parentheses.
    if (value.canConvert<TIBBlobId>())
        return u"(%1)"_s.arg(column.typeName()); // not read

    return value.toString();
}

QString TIBField::AsString() const
{
    return render(*m_column, *m_value);
}

qint64 TIBField::AsInt64() const
{
    if (IsNull())
        return 0;
    const TIBColumn &column = *m_column;
    if (isIntegerType(column.sqlType)) {
        if (column.sqlScale == 0)
            return m_value->toLongLong();
        // A scaled value is rounded rather than truncated, so 12.50 gives 13.
        return roundScaled(m_value->toLongLong(), column.sqlScale);
    }
    if (column.sqlType == SQL_FLOAT || column.sqlType == SQL_DOUBLE
        || column.sqlType == SQL_D_FLOAT)
        return qint64(std::llround(m_value->toDouble()));
    if (column.sqlType == SQL_BOOLEAN)
        return m_value->toBool() ? 1 : 0;
    if (column.isText()) {
        bool ok = false;
        // Trimming lets padded CHAR values such as "42  " parse.
        const qint64 number = m_value->toString().trimmed().toLongLong(&ok);
        if (ok)
            return number;
    }
    throw conversionError(column, u"целое число"_s);
}

int TIBField::AsInteger() const
{
    const qint64 number = AsInt64();
    // Values that fit qint64 but not int throw instead of wrapping.
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        throw conversionError(*m_column, u"32-битное целое число"_s);
    return int(number);
}

double TIBField::AsDouble() const
{
    if (IsNull())
        return 0.0;
    const TIBColumn &column = *m_column;
    if (isIntegerType(column.sqlType))
        return column.sqlScale == 0 ? double(m_value->toLongLong())
                                    : scaledToDouble(m_value->toLongLong(), column.sqlScale);
    if (column.sqlType == SQL_FLOAT)
        return double(m_value->toFloat());
    if (column.sqlType == SQL_DOUBLE || column.sqlType == SQL_D_FLOAT)
        return m_value->toDouble();
    if (column.isText()) {
        bool ok = false;
        const double number = m_value->toString().trimmed().toDouble(&ok);
        if (ok)
            return number;
    }
    throw conversionError(column, u"число"_s);
}

bool TIBField::AsBoolean() const
{
    if (IsNull())
        return false;
    if (m_column->sqlType == SQL_BOOLEAN)
        return m_value->toBool();
    if (m_column->isText()) {
        const QString text = m_value->toString().trimmed();
        if (text.compare(u"true"_s, Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(u"false"_s, Qt::CaseInsensitive) == 0)
            return false;
    }
    // Other numbers are true when non-zero; text that is neither word nor integer throws through
    // AsInt64.
    return AsInt64() != 0;
}

QDate TIBField::AsDate() const
{
    if (IsNull())
        return QDate();
    if (m_column->sqlType == SQL_TYPE_DATE)
        return dateFromDays(m_value->toLongLong());
    if (m_column->sqlType == SQL_TIMESTAMP)
        return AsDateTime().date();
    throw conversionError(*m_column, u"дату"_s);
}

QTime TIBField::AsTime() const
{
    if (IsNull())
        return QTime();
    if (m_column->sqlType == SQL_TYPE_TIME)
        return timeFromTicks(m_value->toLongLong());
    if (m_column->sqlType == SQL_TIMESTAMP)
        return AsDateTime().time();
    throw conversionError(*m_column, u"время"_s);
}

QDateTime TIBField::AsDateTime() const
{
    if (IsNull())
        return QDateTime();
    // A DATE becomes midnight of that day.
    if (m_column->sqlType == SQL_TYPE_DATE)
        return QDateTime(AsDate(), QTime(0, 0));
    if (m_column->sqlType != SQL_TIMESTAMP)
        throw conversionError(*m_column, u"дату и время"_s);
    const qint64 combined = m_value->toLongLong();
    qint64 days = combined / ticksPerDay;
    qint64 ticks = combined % ticksPerDay;
    if (ticks < 0) {
        ticks += ticksPerDay;
        --days;
    }
    return QDateTime(dateFromDays(days), timeFromTicks(ticks));
}

QByteArray TIBField::AsByteArray() const
{
    if (IsNull())
        return QByteArray();
    if (m_value->typeId() == QMetaType::QByteArray)
        return m_value->toByteArray();
    // Non-binary values give the UTF-8 form of their AsString text, so 42 gives the bytes "42".
    return AsString().toUtf8();
}

QVariant TIBField::AsVariant() const
{
    if (IsNull())
        return QVariant();
    switch (m_column->sqlType) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        // Scaled integers become doubles through their decimal text, so 1234 at scale -2 gives
        // 12.34.
        if (m_column->sqlScale != 0)
            return AsDouble();
        return m_value->toLongLong();
    case SQL_TYPE_DATE:
        return AsDate();
    case SQL_TYPE_TIME:
        return AsTime();
    case SQL_TIMESTAMP:
        return AsDateTime();
    default:
        // Other types come back as fetched, an unread blob id included.
        return *m_value;
    }
}
