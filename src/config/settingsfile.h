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

enum class SettingsLoad {
    Loaded,     // the document was read into the model
    NoFile,     // nothing there (or an empty file): the model is unchanged
    Unreadable, // a file that is not a settings document: the model is unchanged
};

// Writes the whole model as an XML document in windows-1251 with one TAB of
// indentation per level. The document goes to a temporary file in the same
// folder first and replaces `fileName` only when it was written completely;
// a link, or a chain of links, is followed to the file it ends at.
// Throws ESettingsFileError: text that XML cannot hold, a file that cannot
// be written, and a table, generator or account name that the file cannot
// give back, unless `leftOut` is given: such an entry is then left out and
// named there ("таблица "X" описания "Y"").
void SaveToXML(const TSettingsModel &config, const QString &fileName,
               QStringList *leftOut = nullptr);

// Reads the document into the model. A missing, unreadable or malformed file,
// or one without the root Settings, changes nothing. Throws EConvertError when
// a value does not convert; what was read before stays in the model.
SettingsLoad LoadFromXML(TSettingsModel &config, const QString &fileName);

// The table, generator and account names of the model that the file cannot
// hold (a name read from a file in another encoding, say), each named as
// SaveToXML names what it leaves out.
QStringList UnwritableNames(const TSettingsModel &config);

// The file that a chain of links starting at `fileName` ends at (itself when
// it is no link; the end need not exist). Throws ESettingsFileError for a
// chain that loops or is too long.
QString LinkedFile(const QString &fileName);

namespace SettingsXml {

// The first child element of `node` named `name`, or null.
const xmlNode *findChild(const xmlNode *node, const char *name);
// The text of an element; empty when it holds only blanks.
QString elementText(const xmlNode *element);
QString nodeName(const xmlNode *node);

} // namespace SettingsXml
