#pragma once

#include <QString>

class TIBDatabase;
struct TDBInfo;

// Opens `database` on the database that `info` describes, the way the
// operations reach it: its connection string, SYSDBA with the plain
// `password`, its character set and its dialect. A timeout above 0 limits
// the wait for an unreachable host. Throws EIBError when refused.
//
// The settings dialogs use connections of their own, so that testing a
// description or reading its object names never touches the work pending on
// the program's other connections.
void OpenDescribedDatabase(TIBDatabase &database, const TDBInfo &info, const QString &password,
                           int timeoutSeconds = 0);
