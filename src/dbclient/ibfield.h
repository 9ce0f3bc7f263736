#pragma once

#include <ibase.h>

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QVariant>

// What the server describes of one output column.
struct TIBColumn
{
    QString name;         // the alias (the column's name in the result)
    QString fieldName;    // the underlying column, empty for an expression
    QString relationName; // the table, empty for an expression
    short sqlType = 0;    // SQL_TEXT, SQL_LONG, ... without the nullable bit
    short sqlSubtype = 0; // text: character set (low byte); integers: 1 NUMERIC, 2 DECIMAL; blobs: 1 text
    short sqlScale = 0;   // numbers: the negative scale; text blobs: the character set
    short sqlLength = 0;  // bytes in the buffer
    int charsetId = 0;    // the set the server sends the text in (text columns and text blobs)

    bool isText() const;   // CHAR, VARCHAR or text BLOB (not OCTETS)
    bool isBinary() const; // OCTETS strings and non-text BLOBs
    bool isBlob() const;
    // "INTEGER", "NUMERIC(18,2)", "VARCHAR(20)", "BLOB SUB_TYPE TEXT", ...
    QString typeName() const;
};

// One value of a row. The variant holds the value as it was fetched:
//   null             invalid QVariant
//   integer types    qlonglong, unscaled (NUMERIC(10,2) 12.34 holds 1234)
//   FLOAT, DOUBLE    float, double
//   text (and text blobs)   QString, CHAR cut back to its declared length
//   OCTETS, binary blobs    QByteArray
//   DATE             int, days of the client library's day count
//   TIME             uint, ten-thousandths of a second since midnight
//   TIMESTAMP        qlonglong, days * 864000000 + time
//   BOOLEAN          bool
// TIBField reads it with the column's description.
//
// A TIBField is a view: it stays valid until its statement fetches again or
// its data set changes its rows.
class TIBField
{
public:
    TIBField(const TIBColumn *column, const QVariant *value)
        : m_column(column)
        , m_value(value)
    {
    }

    const TIBColumn &Column() const { return *m_column; }
    QString Name() const { return m_column->name; }
    bool IsNull() const { return !m_value->isValid(); }

    // The value as a user reads it; empty for NULL (IsNull tells them apart).
    //   integers "42"; NUMERIC/DECIMAL with all digits of the scale "-12.50";
    //   FLOAT and DOUBLE PRECISION in the shortest form that reads back the
    //   same ("3.14", "1e+20"); text as stored (CHAR keeps its padding to the
    //   declared length); DATE "2024-01-31"; TIME "10:20:30" or "10:20:30.5"
    //   with the fraction the value has; TIMESTAMP "2024-01-31 10:20:30";
    //   BOOLEAN "TRUE"/"FALSE"; OCTETS and binary blobs as upper-case hex.
    QString AsString() const;
    // Numbers; text is parsed. Throw EIBError when the value has no such form.
    // NULL gives 0 (0.0, false).
    qint64 AsInt64() const;
    int AsInteger() const;
    double AsDouble() const;
    bool AsBoolean() const;
    // Invalid for NULL; throw EIBError for values of other types.
    QDate AsDate() const;
    QTime AsTime() const;
    QDateTime AsDateTime() const;
    // The raw bytes of binary values, the UTF-8 form of text.
    QByteArray AsByteArray() const;
    // qlonglong, double (scaled numbers), float, QString, QByteArray, QDate,
    // QTime, QDateTime, bool; invalid for NULL.
    QVariant AsVariant() const;

    const QVariant &RawValue() const { return *m_value; }

    static QString render(const TIBColumn &column, const QVariant &value);

private:
    const TIBColumn *m_column = nullptr;
    const QVariant *m_value = nullptr;
};

// A BLOB value not read yet: what a statement whose blobs are read on demand
// keeps in its rows (see TIBSQL::SetBlobsOnDemand).
struct TIBBlobId
{
    ISC_QUAD id{};
};
Q_DECLARE_METATYPE(TIBBlobId)
