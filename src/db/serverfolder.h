#pragma once

#include <QString>

// Whether this machine sees a folder of the database server's own file
// system, proved rather than guessed from the host name: the server creates
// a tiny database with a random name in that folder, the program looks for
// the file here, and the server drops it again. A folder that the server
// does not have yet is answered by its nearest existing ancestor: when that
// is seen here, this machine may create the missing folders for the server.
//
// Nothing is created or looked up on this machine besides that one look. A
// server that refuses the tiny database (a restricted DatabaseAccess, a
// folder it may not write) leaves the folder "not seen": the caller then
// works through the server alone. The embedded engine (no server) runs in
// this process and sees what this machine sees.
//
// `server` is the host part of a description ("host", "host/port"; empty
// for the embedded engine), `folder` a path as the server sees it,
// `password` the plain SYSDBA password. On the interface thread the
// server's work runs off it, so windows stay live. `reason` gets why the
// folder is not seen, for the log.
enum class TServerFolderSight {
    Seen,
    NotSeen,
    // The server could not be reached or refused the login: whatever the
    // caller meant to do there would fail the same way (`reason` says why).
    NoAnswer,
};
TServerFolderSight LookAtServerFolder(const QString &server, const QString &password,
                                      const QString &folder, QString *reason = nullptr);
// Whether the answer is Seen.
bool SeesServerFolder(const QString &server, const QString &password, const QString &folder,
                      QString *reason = nullptr);
