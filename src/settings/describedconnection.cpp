/*
 * Opens a database connection from a settings description. It closes whatever the object had open,
 * then sets the connection string, a SYSDBA login with the given password, an optional character
 * set and the dialect before opening.
 */
#include "describedconnection.h"

#include "config/dbinfo.h"
#include "dbclient/ibdatabase.h"

using namespace Qt::Literals::StringLiterals;

void OpenDescribedDatabase(TIBDatabase &database, const TDBInfo &info, const QString &password,
                           int timeoutSeconds)
{
    database.Close();
    database.SetDatabaseName(info.GetDatabaseName());
    QStringList params{u"user_name=SYSDBA"_s, u"password="_s + password};
    // No character set: the server's NONE, rather than a parameter without value.
    if (!info.CharSet.isEmpty())
        params.append(u"lc_ctype="_s + info.CharSet);
    database.SetParams(params);
    database.SetSQLDialect(info.Dialect);
    // A timeout of 0 or below leaves the connection's own timeout as it is.
    if (timeoutSeconds > 0)
        database.SetConnectTimeout(timeoutSeconds);
    database.Open();
}
