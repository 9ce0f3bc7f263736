/*
 * Orders table and generator names by their windows-1251 bytes, joins and splits the connection
 * string, and stores passwords through the scramble functions.
 */
#include "dbinfo.h"

#include "common/textcodec.h"
#include "config/password.h"

bool Cp1251Less::operator()(const QString &a, const QString &b) const
{
    const int c = TextCodec::compareCp1251(a, b);
    if (c != 0)
        return c < 0;
    // Characters outside the code page share one byte; keep such names apart.
    return a < b;
}

QString TDBInfo::GetDatabaseName() const
{
    if (Server.isEmpty())
        return Database;
    return Server + u':' + Database;
}

void TDBInfo::SetDatabaseName(const QString &name)
{
    if (name.isEmpty())
        return;
    Server.clear();
    Database.clear();

    // For example, "host:C:\db.fdb" has two colons and splits at the first, while "C:\db.fdb" has
    // one colon and a backslash, so all of it stays in Database.
    const qsizetype colons = name.count(u':');
    qsizetype split = -1;
    if (colons == 1) {
        if (!name.contains(u'\\'))
            split = name.indexOf(u':');
    } else if (colons > 1) {
        split = name.indexOf(u':');
    }

    if (split < 0) {
        Database = name;
    } else {
        Server = name.left(split);
        Database = name.mid(split + 1);
    }
}

void TDBInfo::SetPassword(const QString &plain)
{
    Password = ScramblePassword(plain);
}

QString TDBInfo::GetPassword() const
{
    return UnscramblePassword(Password);
}
