#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

enum class TShutdownState;

// A database's header page as the server's statistics service reports it.
// The server reads it from the file, so it answers for a database in any
// state, full shutdown included, and it is what the program reads back after
// asking the server to change a state or a property: the server may accept a
// request and not carry it out.
struct TDatabaseHeader
{
    // The database's file as the server names it; empty when not reported.
    QString file;
    // When the database was created (by a restore: when that restore began),
    // to the second; invalid when not reported.
    QDateTime created;
    // As MON$SHUTDOWN_MODE: 0 on line, 1 multi-user maintenance, 2 single-
    // user maintenance, 3 full shutdown; -1 when the header was not read.
    int mode = -1;
    bool forcedWrites = false;
    bool readOnly = false;
    // "no reserve": data pages keep no space for new record versions.
    bool noReserve = false;
    // The number the next transaction will get, and the oldest one still
    // active (equal to it when none is); -1 when not reported.
    qint64 nextTransaction = -1;
    qint64 oldestActive = -1;
    int sweepInterval = -1;
    int pageBuffers = -1;

    bool valid() const { return mode >= 0; }

    // The header from the lines of the statistics service (isc_spb_sts_hdr_pages).
    static TDatabaseHeader parse(const QStringList &lines);
    // Reads the header of `database` (a path as the server sees it, or an
    // alias) through the service manager of `server` ("host", "host/port";
    // empty for the embedded engine) as SYSDBA with the plain `password`.
    // Throws what the server or the client library refused. Blocks.
    static TDatabaseHeader read(const QString &server, const QString &protocol,
                                const QString &password, const QString &database);

    // Where the properties that a restore carries over from its copy differ
    // from `model`'s, their names, in Russian; empty when none do.
    QStringList propertiesDifferingFrom(const TDatabaseHeader &model) const;
};

// The state of `mode` (as TDatabaseHeader::mode) in words, with who may
// attach: "на линии", "в режиме полного завершения работы (full shutdown):
// подключиться к ней не может никто"…
QString DatabaseStateText(int mode);
// The same without who may attach: "в однопользовательском режиме
// (single-user maintenance)"…
QString DatabaseStateName(int mode);

// What an administrator is told of a database left in single-user
// maintenance whose one place another attachment holds: who holds it, and
// the exact way back on line once it has gone (gfix -online with the
// database's connection text on `server`).
QString SingleUserWayBack(const QString &server, const QString &database);

// The state to ask the server for to bring a database back into `mode` (as
// TDatabaseHeader::mode).
TShutdownState ShutdownStateOfMode(int mode);
