#pragma once

#include "config/settingsmodel.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <libxml/tree.h>

#include <exception>

// A settings file that could not be written.
class ESettingsFileError : public std::exception
{
public:
    explicit ESettingsFileError(const QString &message) : m_message(message), m_utf8(message.toUtf8()) {}

    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A settings file that the program may not trust or reach through the
// links at its name (another user's file or link): refused, not passed over.
class ESettingsFileRefused : public ESettingsFileError
{
public:
    using ESettingsFileError::ESettingsFileError;
};

// Another program holds the settings file's lock longer than a save waits.
class ESettingsFileBusy : public ESettingsFileError
{
public:
    using ESettingsFileError::ESettingsFileError;
};

enum class SettingsLoad {
    Loaded,     // the document was read into the model
    NoFile,     // nothing there (or an empty file): the model is unchanged
    Unreadable, // a file that is not a settings document: the model is unchanged
};

// The whole model as the XML document of the settings file: windows-1251,
// one TAB of indentation per level. Throws ESettingsFileError for text that
// XML cannot hold and a table, generator or account name that the file
// cannot give back, unless `leftOut` is given: such an entry is then left
// out and named there ("таблица "X" описания "Y"").
QByteArray SettingsDocument(const TSettingsModel &config, QStringList *leftOut = nullptr);

// Writes the whole model to `fileName` as TSettingsStore writes (under its
// lock, through trusted links only, replacing the file only when it was
// written completely). Throws ESettingsFileError.
void SaveToXML(const TSettingsModel &config, const QString &fileName,
               QStringList *leftOut = nullptr);

// What a value that does not convert left unread.
struct TSkippedPart
{
    int records = 0;          // Database elements in the file
    int firstRecord = 0;      // index of the first one not read (== records: all were read)
    QString firstDescription; // its Description, as the file holds it
    int accounts = 0;         // account elements, none of which was read
    bool activeDB = false;    // the file names a current database, which was not read
};

// Reads the document into the model. A missing, unreadable or malformed file,
// or one without the root Settings, changes nothing. Throws EConvertError when
// a value does not convert; what was read before stays in the model, and
// `skipped` says what was not.
SettingsLoad LoadFromXML(TSettingsModel &config, const QString &fileName,
                         TSkippedPart *skipped = nullptr);
// The same for the bytes of a file already read.
SettingsLoad LoadFromXMLData(TSettingsModel &config, const QByteArray &bytes,
                             TSkippedPart *skipped = nullptr);

// The table, generator and account names of the model that the file cannot
// hold (a name read from a file in another encoding, say), each named as
// SaveToXML names what it leaves out.
QStringList UnwritableNames(const TSettingsModel &config);

namespace SettingsXml {

// The first child element of `node` named `name`, or null.
const xmlNode *findChild(const xmlNode *node, const char *name);
// The text of an element; empty when it holds only blanks.
QString elementText(const xmlNode *element);
QString nodeName(const xmlNode *node);

} // namespace SettingsXml
