#pragma once

#include "common/keyedlist.h"
#include "config/dbinfo.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <libxml/tree.h>

#include <vector>

// The program's configuration: the database descriptions, the predefined
// server accounts, the current database and three flags. Creating it reads
// the default settings file; destroying it writes the file back while
// SaveOnExit is set. One instance, reached through ConfigData.
class TConfigData : public QObject
{
    Q_OBJECT

public:
    explicit TConfigData(QObject *parent = nullptr);
    ~TConfigData() override;

    // The settings file used when no name is given: the program file's path
    // with ".settings" appended, unless another one was chosen before.
    static QString defaultFileName();
    // Chooses the default settings file for instances created afterwards
    // (tests, and a program that must not touch the file beside it). Empty
    // restores the file beside the program.
    static void setDefaultFileName(const QString &fileName);

    // Reads the settings file (the default one when `fileName` is empty).
    // A missing or unparsable file is passed over and the model stays as it
    // was; a value that does not convert is logged and reported (message 0)
    // and gives false, keeping what was read before it.
    bool LoadSettings(const QString &fileName = QString());
    // Writes the settings file (the default one when `fileName` is empty). A
    // failure is logged and reported (message 1) and gives false; the file on
    // disk then stays as it was.
    bool SaveSettings(const QString &fileName = QString());

    // Appends "name=stored password"; false, changing nothing, when either is
    // empty. A name already present gets a second line.
    bool SetAccount(const QString &name, const QString &password);
    // The plain password of the first account line of that name (letter case
    // ignored), or empty. Throws EConvertError for a malformed stored form.
    QString GetAccountPassword(const QString &name) const;

    // The server's administrator password has become `plain`: `current`
    // stores it, and so does every other description of the same server
    // (host, port and protocol) that logged in with the old one. One that
    // stored another password has reasons of its own and keeps it.
    void PassOnAdministratorPassword(TDBInfo &current, const QString &plain);

    // The record at `index`, or null outside the list. Valid until Databases
    // is rebuilt.
    TDBInfo *GetDBInfo(int index);
    const TDBInfo *GetDBInfo(int index) const;
    // The first record whose Description equals `description` exactly, or null.
    TDBInfo *FindDBInfo(const QString &description);

    // The value of the first child element `name` of `node`: 0, false or the
    // empty text when it is missing or empty. Throws EConvertError when the
    // text does not convert.
    static int ReadIntNode(const xmlNode *node, const char *name);
    static bool ReadBoolNode(const xmlNode *node, const char *name);
    static QString ReadStringNode(const xmlNode *node, const char *name);

    bool Configured = false;
    bool Silent = false; // no boxes: save failures go to standard output
    bool SaveOnExit = true;
    KeyedList Accounts; // user name=stored password
    int ActiveDB = 0;   // index into Databases, never checked against it here
    std::vector<TDBInfo> Databases;

private:
    void reportFailure(int message, const QString &error, bool toStdout);
    void keepUnreadCopy(const QString &fileName);

    // Files that exist but could not be read completely: the first save over
    // one keeps the old content beside it first.
    QSet<QString> m_unreadFiles;
};

// The single configuration of the program, or null before it exists.
extern TConfigData *ConfigData;
