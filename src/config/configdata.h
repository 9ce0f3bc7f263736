#pragma once

#include "config/settingsfile.h"
#include "config/settingsmerge.h"
#include "config/settingsmodel.h"

#include <QList>
#include <QObject>
#include <QString>

#include <libxml/tree.h>

#include <optional>

// The program's configuration: the database descriptions, the predefined
// server accounts, the current database and three flags. Creating it reads
// the default settings file; destroying it writes the file back while
// SaveOnExit is set and this instance changed something.
//
// The file may have been changed meanwhile by another program on it (a
// second window, an unattended run). A save therefore writes only what this
// instance changed since it read the file (or last wrote it), description by
// description and account by account, onto the file as it is then; where
// both changed one entry, the window asks which to keep, and an unattended
// run keeps the file's and says so. One reached through links is written
// where the links end. One instance, reached through ConfigData.
class TConfigData : public QObject, public TSettingsModel
{
    Q_OBJECT

public:
    explicit TConfigData(QObject *parent = nullptr);
    ~TConfigData() override;

    // The settings file used when no name is given: the program file's path
    // with ".settings" appended, unless another one was chosen before. Empty
    // when the program's own path cannot be named (ProgramFile).
    static QString defaultFileName();
    // Chooses the default settings file for instances created afterwards
    // (tests, and a program that must not touch the file beside it). Empty
    // restores the file beside the program.
    static void setDefaultFileName(const QString &fileName);

    // Reads the settings file (the default one when `fileName` is empty).
    // A missing or unparsable file is passed over and the model stays as it
    // was; a value that does not convert is logged and reported (message 0)
    // and gives false, keeping what was read before it. Names that the file
    // could not be given back are told (unless Silent), with what to do.
    // What was read becomes the copy that later saves compare with.
    bool LoadSettings(const QString &fileName = QString());
    // The same for an unattended run that has checked the file itself:
    // reports nothing, and throws EConvertError as LoadFromXML does.
    SettingsLoad ReadSettings(const QString &fileName);
    // Writes the settings file (the default one when `fileName` is empty):
    // for the file that was read, what this instance changed since, merged
    // as said above, and nothing at all when it changed nothing; another
    // file gets the whole model. A file that cannot be read is kept as a
    // copy first, and the copy is named. A failure is logged and reported
    // (message 1) and gives false; the file on disk then stays as it was.
    bool SaveSettings(const QString &fileName = QString());
    // Whether this instance has changed anything since it read the file or
    // last wrote it.
    bool Changed() const;

    // Appends "name=stored password"; false, changing nothing, when either is
    // empty. A name already present gets a second line.
    bool SetAccount(const QString &name, const QString &password);
    // The plain password of the first account line of that name (letter case
    // ignored), or empty. Throws EConvertError for a malformed stored form.
    QString GetAccountPassword(const QString &name) const;

    // The server's administrator password has become `plain`: `current`
    // stores it, and so does every other description of the same server
    // (host and port, whatever its protocol text says) that logged in with
    // the old one. One that stored another password has reasons of its own
    // and keeps it.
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

    bool Silent = false; // no boxes: save failures go to standard output
    bool SaveOnExit = true;

    // The conflicts of the last save in which this instance's change was
    // not written (the file's was kept).
    const QList<TMergeConflict> &NotWritten() const { return m_notWritten; }

private:
    void reportFailure(int message, const QString &error, bool toStdout,
                       const QString &details = QString());
    void tell(const QString &text, unsigned icon);
    void tellUnwritableNames(const QString &file);
    void tellKept(const TMergeConflict &conflict, const QString &file);
    bool askKeepOurs(const TMergeConflict &conflict, const QString &file);
    bool askWaitLonger(const QString &why);

    // The file the model was read from (as named, and the file its links
    // led to then), and the model as it was read or last written: what a
    // save compares with.
    QString m_readFile;
    QString m_resolved;
    std::optional<TSettingsModel> m_read;
    QList<TMergeConflict> m_notWritten;
};

// The single configuration of the program, or null before it exists.
extern TConfigData *ConfigData;
