#pragma once

#include "common/dboptions.h"

#include <QString>

#include <map>


// Orders names by their windows-1251 bytes (no locale, letter case
// significant), the order table and generator lists have always had.
struct Cp1251Less
{
    bool operator()(const QString &a, const QString &b) const;
};

// Table or generator name -> the description shown for it.
using TNameMap = std::map<QString, QString, Cp1251Less>;

// One configured database: how to reach it, create it, back it up and restore
// it, and which tables and generators may be cleared or set. A plain value:
// copies share nothing.
struct TDBInfo
{
    QString Password; // always in the stored form, never plain
    QString Server;   // host part of the connection string; empty for none
    QString Protocol; // "TCP", "SPX" or "Named Pipe"
    QString Database; // path or alias after the host
    QString CharSet;
    QString Script;      // SQL script that creates the database
    QString Description; // unique display name, the key of lookups
    int PageSize = 0;
    int Dialect = 0;
    bool Default = true; // use the default general settings
    QString BackupDir;
    QString BackupFile;
    bool AddDateTime = false;
    bool AddDayOfWeek = false;
    bool RestoreLast = false; // restore from the newest dated backup
    TBackupOptions BackupOptions;
    TRestoreOptions RestoreOptions;
    bool BackupDefault = true;
    bool RestoreDefault = true;
    TNameMap Tables;
    TNameMap Generators;

    // "server:database", or the database alone when there is no server.
    QString GetDatabaseName() const;
    // Splits a connection string into Server and Database. A single colon is
    // the host separator unless the text holds a backslash (then it is a
    // drive letter); with several colons the first one separates. Empty text
    // changes nothing.
    void SetDatabaseName(const QString &name);

    // Stores `plain` in the stored form.
    void SetPassword(const QString &plain);
    // The plain password; throws EConvertError for a malformed stored form.
    QString GetPassword() const;

    bool operator==(const TDBInfo &other) const = default;
};
