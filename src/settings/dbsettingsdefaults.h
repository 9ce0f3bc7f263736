#pragma once

#include "config/dbinfo.h"
#include "db/dbdata.h"

#include <QString>
#include <QStringList>

// The choices and defaults of the database settings dialog, in one place.
namespace DBSettingsDefaults {

// The administrator password that "По умолчанию" puts in.
inline QString AdminPassword()
{
    return TDBData::PresetAdminPassword();
}
// What the host field shows for a local database; a local description is
// stored without a host.
inline QString LocalHost()
{
    return QStringLiteral("localhost");
}
inline QString AdminUser()
{
    return QStringLiteral("SYSDBA");
}

inline QStringList Protocols()
{
    return {QStringLiteral("Named Pipe"), QStringLiteral("SPX"), QStringLiteral("TCP")};
}

inline QStringList CodePages()
{
    return {QStringLiteral("ASCII"),     QStringLiteral("CYRL"),        QStringLiteral("DOS437"),
            QStringLiteral("DOS850"),    QStringLiteral("DOS852"),      QStringLiteral("DOS857"),
            QStringLiteral("DOS860"),    QStringLiteral("DOS861"),      QStringLiteral("DOS863"),
            QStringLiteral("DOS865"),    QStringLiteral("BIG_5"),       QStringLiteral("GB_2312"),
            QStringLiteral("ISO8859_1"), QStringLiteral("ISO8859_2"),   QStringLiteral("KSC_5601"),
            QStringLiteral("NEXT"),      QStringLiteral("NONE"),        QStringLiteral("OCTETS"),
            QStringLiteral("SJIS_0208"), QStringLiteral("UNICODE_FSS"), QStringLiteral("UTF8"),
            QStringLiteral("WIN1250"),   QStringLiteral("WIN1251"),     QStringLiteral("WIN1252"),
            QStringLiteral("WIN1253"),   QStringLiteral("WIN1254")};
}

inline QStringList Dialects()
{
    return {QStringLiteral("1"), QStringLiteral("3")};
}

inline QStringList PageSizes()
{
    return {QStringLiteral("1024"), QStringLiteral("2048"),  QStringLiteral("4096"),
            QStringLiteral("8192"), QStringLiteral("16384"), QStringLiteral("32768")};
}

// The items a new dialog and the default box select: TCP, WIN1251, 3, 4096.
inline constexpr int ProtocolIndex = 2;
inline constexpr int CodePageIndex = 22;
inline constexpr int DialectIndex = 1;
inline constexpr int PageSizeIndex = 2;

// What "Добавить" starts from: the defaults of a description, reaching its
// server over TCP. (A description read with no protocol keeps none.)
inline TDBInfo NewDescription()
{
    TDBInfo info;
    info.Protocol = Protocols().at(ProtocolIndex);
    return info;
}

// The dialect a connection test uses when the list shows no number.
inline constexpr int TestDialect = 3;

} // namespace DBSettingsDefaults
