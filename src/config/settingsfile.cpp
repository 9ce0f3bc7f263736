/*
 * Writes the settings model as a libxml2 document and reads it back. SettingsDocument builds the
 * tree through DocumentBuilder, one Database element per record, then Accounts and ActiveDB.
 * documentBytes serialises the tree while the libxml per-thread output settings and error handler
 * are swapped in and later restored. SaveToXML passes the bytes to TSettingsStore. LoadFromXML
 * checks the file and hands its bytes to LoadFromXMLData, which parses them, fills the model
 * record by record with readDatabase, and on a conversion error reports through TSkippedPart what
 * stayed unread before rethrowing.
 */
#include "settingsfile.h"

#include "common/convert.h"
#include "common/textcodec.h"
#include "config/configdata.h"
#include "config/settingsstore.h"
#include "config/storabletext.h"

#include <QFile>
#include <QFileInfo>

#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include <array>
#include <limits>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Both writeDatabase and readDatabase walk bits 0 to OptionCount-1 through these tables, so an
// entry's position ties a stored element name to an option bit. Reordering the entries would read
// existing files into different options.
const std::array<const char *, OptionCount> backupOptionNames = {
    "IgnoreChecksums", "IgnoreLimbo",      "MetadataOnly",    "NoGarbageCollection",
    "OldMetadataDesc", "NonTransportable", "ConvertExtTables"};

const std::array<const char *, OptionCount> restoreOptionNames = {
    "DeactivateIndexes", "NoShadow",    "NoValidityCheck", "OneRelationAtATime",
    "Replace",           "CreateNewDB", "UseAllSpace"};

// libxml2 takes its strings as xmlChar, unsigned bytes in UTF-8, and the names passed here are
// plain ASCII literals.
const xmlChar *xml(const char *text)
{
    return reinterpret_cast<const xmlChar *>(text);
}

// Freeing the document frees every node attached to it, so the builder's nodes need no separate
// cleanup.
struct DocFree
{
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

const char *flagText(bool flag)
{
    return flag ? "True" : "False";
}

// Builds the document. Element names that come from data are checked here:
// an invalid one would make the file unreadable, so it fails the save.
class DocumentBuilder
{
public:
    // xmlNewDoc gives null only when allocation fails, which is reported like any other allocation
    // failure.
    DocumentBuilder()
        : m_doc(xmlNewDoc(xml("1.0")))
    {
        if (!m_doc)
            throw std::bad_alloc();
    }

    xmlDoc *doc() const { return m_doc.get(); }

    // After xmlDocSetRootElement, the document owns the node and frees it through DocPtr.
    xmlNode *root(const char *name)
    {
        xmlNode *node = xmlNewDocNode(m_doc.get(), nullptr, xml(name), nullptr);
        if (!node)
            throw std::bad_alloc();
        xmlDocSetRootElement(m_doc.get(), node);
        return node;
    }

    // An element with no content, used as the parent for the nested elements that follow.
    xmlNode *element(xmlNode *parent, const char *name) { return text(parent, name, QString()); }

    xmlNode *text(xmlNode *parent, const char *name, const QString &content)
    {
        // A file holding what XML cannot would not read back.
        if (!StorableText::isText(content))
            throw ESettingsFileError(
                u"Элемент %1 содержит символы, недопустимые в XML"_s.arg(QString::fromUtf8(name)));
        // The check on the Qt string comes first, so a refused value throws before anything is
        // added to the tree. xmlNewTextChild escapes markup characters such as & and <, so values
        // are written as text.
        const QByteArray utf8 = content.toUtf8();
        // Empty content gives an element without a text node: <Name/>.
        xmlNode *node = xmlNewTextChild(parent, nullptr, xml(name),
                                        utf8.isEmpty() ? nullptr : xml(utf8.constData()));
        if (!node)
            throw std::bad_alloc();
        return node;
    }

    xmlNode *flag(xmlNode *parent, const char *name, bool value)
    {
        return text(parent, name, QString::fromLatin1(flagText(value)));
    }

    xmlNode *number(xmlNode *parent, const char *name, int value)
    {
        return text(parent, name, QString::number(value));
    }

    // An element whose name is a table, generator or user name: only names
    // that the reader gives back as they are. A refused one fails the build,
    // or, with `leftOut`, is left out and named there as `entry`.
    void named(xmlNode *parent, const QString &name, const QString &content,
               QStringList *leftOut, const QString &entry)
    {
        // The name becomes an element name, so it is checked before the call to text(). With
        // leftOut, a refused name drops only this entry and the build goes on. text() can still
        // throw for its content even when leftOut is given.
        if (!StorableText::isName(name)) {
            if (!leftOut)
                throw ESettingsFileError(StorableText::nameRefusal(name));
            leftOut->append(entry);
            return;
        }
        text(parent, name.toUtf8().constData(), content);
    }

private:
    DocPtr m_doc;
};

QString tableEntry(const QString &name, const QString &description)
{
    return u"таблица \"%1\" описания \"%2\""_s.arg(name, description);
}

QString generatorEntry(const QString &name, const QString &description)
{
    return u"генератор \"%1\" описания \"%2\""_s.arg(name, description);
}

QString accountEntry(const QString &name)
{
    return u"учетная запись \"%1\""_s.arg(name);
}

// Every flag and option is written explicitly as True or False, so the file always holds the
// complete record, including the options that are off.
void writeDatabase(DocumentBuilder &b, xmlNode *databases, const TDBInfo &info,
                   QStringList *leftOut)
{
    xmlNode *db = b.element(databases, "Database");
    b.text(db, "Description", info.Description);
    b.text(db, "Protocol", info.Protocol);
    b.text(db, "Password", info.Password);
    b.text(db, "Database", info.GetDatabaseName());
    b.text(db, "CharSet", info.CharSet);
    b.text(db, "Script", info.Script);
    b.number(db, "Dialect", info.Dialect);
    b.number(db, "PageSize", info.PageSize);
    b.flag(db, "Default", info.Default);

    xmlNode *backup = b.element(db, "Backup");
    b.text(backup, "Dir", info.BackupDir);
    b.text(backup, "FileName", info.BackupFile);
    b.flag(backup, "AddDateTime", info.AddDateTime);
    b.flag(backup, "AddDayOfWeek", info.AddDayOfWeek);
    b.flag(backup, "Default", info.BackupDefault);
    // Bit 2, for example, is written as MetadataOnly, holding whether backupOptionAt(2) is set in
    // BackupOptions.
    for (int bit = 0; bit < OptionCount; ++bit)
        b.flag(backup, backupOptionNames[bit], info.BackupOptions.testFlag(backupOptionAt(bit)));

    xmlNode *restore = b.element(db, "Restore");
    b.flag(restore, "Default", info.RestoreDefault);
    b.flag(restore, "RestoreLast", info.RestoreLast);
    for (int bit = 0; bit < OptionCount; ++bit)
        b.flag(restore, restoreOptionNames[bit],
               info.RestoreOptions.testFlag(restoreOptionAt(bit)));

    xmlNode *tables = b.element(db, "Tables");
    // Each table name becomes an element of its own, with the description as its text.
    for (const auto &[name, description] : info.Tables)
        b.named(tables, name, description, leftOut, tableEntry(name, info.Description));
    xmlNode *generators = b.element(db, "Generators");
    for (const auto &[name, description] : info.Generators)
        b.named(generators, name, description, leftOut, generatorEntry(name, info.Description));
}

// libxml2 reports through a per-thread handler that prints to standard
// error by default; this collects the first message instead, for one call.
class XmlErrorCapture
{
public:
    // The current handler and context are saved before collect is installed and put back by the
    // destructor, so an object scoped to one call leaves the caller's handler as it was.
    XmlErrorCapture()
        : m_handler(xmlStructuredError)
        , m_context(xmlStructuredErrorContext)
    {
        xmlSetStructuredErrorFunc(this, &XmlErrorCapture::collect);
    }
    ~XmlErrorCapture() { xmlSetStructuredErrorFunc(m_context, m_handler); }
    XmlErrorCapture(const XmlErrorCapture &) = delete;
    XmlErrorCapture &operator=(const XmlErrorCapture &) = delete;

    const QString &error() const { return m_error; }

private:
    // Only the first message is kept; trimming drops the line break that ends libxml messages.
    static void collect(void *self, xmlErrorPtr error)
    {
        auto *capture = static_cast<XmlErrorCapture *>(self);
        if (error && error->message && capture->m_error.isEmpty())
            capture->m_error = QString::fromUtf8(error->message).trimmed();
    }

    xmlStructuredErrorFunc m_handler;
    void *m_context;
    QString m_error;
};

// The output settings are per-thread globals too: one TAB per level, empty
// elements as <Name/>. Set for one save, the caller's put back afterwards.
class OutputSettings
{
public:
    // The previous values are read before they are overwritten, so the destructor restores exactly
    // what the caller had.
    OutputSettings()
        : m_indentString(xmlTreeIndentString)
        , m_indentOutput(xmlIndentTreeOutput)
        , m_noEmptyTags(xmlSaveNoEmptyTags)
    {
        xmlTreeIndentString = "\t";
        xmlIndentTreeOutput = 1;
        xmlSaveNoEmptyTags = 0;
    }
    ~OutputSettings()
    {
        xmlTreeIndentString = m_indentString;
        xmlIndentTreeOutput = m_indentOutput;
        xmlSaveNoEmptyTags = m_noEmptyTags;
    }
    OutputSettings(const OutputSettings &) = delete;
    OutputSettings &operator=(const OutputSettings &) = delete;

private:
    const char *m_indentString;
    int m_indentOutput;
    int m_noEmptyTags;
};

// Serialises the document as the settings file holds it: windows-1251,
// one TAB per level.
QByteArray documentBytes(xmlDoc *doc)
{
    // Both guards are built before the dump and destroyed after it in reverse order, also when the
    // throw below is taken.
    OutputSettings settings;
    XmlErrorCapture guard;
    xmlChar *memory = nullptr;
    int size = 0;
    // The last argument turns on indentation. The buffer is allocated by libxml and must be
    // released with xmlFree on every path.
    xmlDocDumpFormatMemoryEnc(doc, &memory, &size, "windows-1251", 1);
    // A null or empty buffer counts as failure; the captured libxml message explains it, or a
    // generic text is used when nothing was captured.
    if (!memory || size <= 0) {
        if (memory)
            xmlFree(memory);
        QString why = guard.error();
        if (why.isEmpty())
            why = u"ошибка записи"_s;
        throw ESettingsFileError(u"Не могу записать файл настроек: %1"_s.arg(why));
    }
    QByteArray bytes(reinterpret_cast<const char *>(memory), size);
    xmlFree(memory);
    return bytes;
}

// Only element children count: the whitespace text between elements and any comments are skipped.
TNameMap readNameMap(const xmlNode *parent)
{
    TNameMap map;
    for (const xmlNode *child = parent->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE)
            map.emplace(SettingsXml::nodeName(child), SettingsXml::elementText(child));
    }
    return map;
}

// Backup, Restore, Tables and Generators are optional; a missing one leaves the TDBInfo defaults.
// Option bits are only ever set, never cleared. Conversion errors from the Read calls propagate to
// LoadFromXMLData.
TDBInfo readDatabase(const xmlNode *node)
{
    TDBInfo info;
    info.Description = TConfigData::ReadStringNode(node, "Description");
    info.Protocol = TConfigData::ReadStringNode(node, "Protocol");
    info.Password = TConfigData::ReadStringNode(node, "Password");
    info.SetDatabaseName(TConfigData::ReadStringNode(node, "Database"));
    info.CharSet = TConfigData::ReadStringNode(node, "CharSet");
    info.Script = TConfigData::ReadStringNode(node, "Script");
    info.Dialect = TConfigData::ReadIntNode(node, "Dialect");
    info.PageSize = TConfigData::ReadIntNode(node, "PageSize");
    info.Default = TConfigData::ReadBoolNode(node, "Default");

    if (const xmlNode *backup = SettingsXml::findChild(node, "Backup")) {
        info.BackupDir = TConfigData::ReadStringNode(backup, "Dir");
        info.BackupFile = TConfigData::ReadStringNode(backup, "FileName");
        info.AddDateTime = TConfigData::ReadBoolNode(backup, "AddDateTime");
        info.AddDayOfWeek = TConfigData::ReadBoolNode(backup, "AddDayOfWeek");
        info.BackupDefault = TConfigData::ReadBoolNode(backup, "Default");
        for (int bit = 0; bit < OptionCount; ++bit) {
            if (TConfigData::ReadBoolNode(backup, backupOptionNames[bit]))
                info.BackupOptions |= backupOptionAt(bit);
        }
    }
    if (const xmlNode *restore = SettingsXml::findChild(node, "Restore")) {
        info.RestoreLast = TConfigData::ReadBoolNode(restore, "RestoreLast");
        info.RestoreDefault = TConfigData::ReadBoolNode(restore, "Default");
        for (int bit = 0; bit < OptionCount; ++bit) {
            if (TConfigData::ReadBoolNode(restore, restoreOptionNames[bit]))
                info.RestoreOptions |= restoreOptionAt(bit);
        }
    }
    if (const xmlNode *tables = SettingsXml::findChild(node, "Tables"))
        info.Tables = readNameMap(tables);
    if (const xmlNode *generators = SettingsXml::findChild(node, "Generators"))
        info.Generators = readNameMap(generators);
    return info;
}

} // namespace

namespace SettingsXml {

// A null node gives null, so lookups can be chained without separate checks.
const xmlNode *findChild(const xmlNode *node, const char *name)
{
    if (!node)
        return nullptr;
    for (const xmlNode *child = node->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && xmlStrEqual(child->name, xml(name)))
            return child;
    }
    return nullptr;
}

// Text, CDATA and entity-reference contents are concatenated, and nested elements are ignored. "
// \n\t" gives an empty string, while " a " is returned with its blanks.
QString elementText(const xmlNode *element)
{
    QByteArray text;
    for (const xmlNode *child = element->children; child; child = child->next) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            if (child->content)
                text.append(reinterpret_cast<const char *>(child->content));
        } else if (child->type == XML_ENTITY_REF_NODE) {
            // xmlNodeGetContent returns a fresh copy, which is freed at once.
            if (xmlChar *content = xmlNodeGetContent(child)) {
                text.append(reinterpret_cast<const char *>(content));
                xmlFree(content);
            }
        }
    }
    // Blanks alone are layout, not a value.
    if (text.trimmed().isEmpty())
        return QString();
    return QString::fromUtf8(text);
}

QString nodeName(const xmlNode *node)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(node->name));
}

} // namespace SettingsXml

QByteArray SettingsDocument(const TSettingsModel &config, QStringList *leftOut)
{
    // libxml2 must be initialised before it builds or parses anything, and it tolerates repeated
    // calls.
    xmlInitParser();
    DocumentBuilder b;
    xmlNode *root = b.root("Settings");
    // The root carries Configured as an attribute; the reader compares it without regard to case.
    xmlNewProp(root, xml("Configured"), xml(flagText(config.Configured)));

    xmlNode *databases = b.element(root, "Databases");
    for (const TDBInfo &info : config.Databases)
        writeDatabase(b, databases, info, leftOut);

    // Each line is written with the password of the first line of its name,
    // the one the name lookup finds.
    xmlNode *accounts = b.element(root, "Accounts");
    for (qsizetype i = 0; i < config.Accounts.count(); ++i) {
        const QString name = config.Accounts.nameAt(i);
        b.named(accounts, name, config.Accounts.value(name), leftOut, accountEntry(name));
    }
    b.number(root, "ActiveDB", config.ActiveDB);
    return documentBytes(b.doc());
}

void SaveToXML(const TSettingsModel &config, const QString &fileName, QStringList *leftOut)
{
    // The whole document is built before the store is touched, so a refused value throws while the
    // file is still unchanged.
    const QByteArray bytes = SettingsDocument(config, leftOut);
    TSettingsStore store(fileName);
    store.resolve();
    store.lock();
    store.read();
    store.write(bytes);
}

// Applies the same isName test as DocumentBuilder::named and uses the same entry wording, so the
// list names exactly what a save with leftOut would drop for its name. Content is not checked
// here.
QStringList UnwritableNames(const TSettingsModel &config)
{
    QStringList names;
    for (const TDBInfo &info : config.Databases) {
        for (const auto &entry : info.Tables) {
            if (!StorableText::isName(entry.first))
                names.append(tableEntry(entry.first, info.Description));
        }
        for (const auto &entry : info.Generators) {
            if (!StorableText::isName(entry.first))
                names.append(generatorEntry(entry.first, info.Description));
        }
    }
    for (qsizetype i = 0; i < config.Accounts.count(); ++i) {
        if (!StorableText::isName(config.Accounts.nameAt(i)))
            names.append(accountEntry(config.Accounts.nameAt(i)));
    }
    return names;
}

SettingsLoad LoadFromXML(TSettingsModel &config, const QString &fileName, TSkippedPart *skipped)
{
    const QFileInfo info(fileName);
    // An existing empty file counts as no file; a directory or another non-file is Unreadable.
    if (!info.exists() || (info.isFile() && info.size() == 0))
        return SettingsLoad::NoFile;
    if (!info.isFile())
        return SettingsLoad::Unreadable;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return SettingsLoad::Unreadable;
    // readAll yields an empty array on a read error, which LoadFromXMLData reports as NoFile.
    return LoadFromXMLData(config, file.readAll(), skipped);
}

SettingsLoad LoadFromXMLData(TSettingsModel &config, const QByteArray &bytes, TSkippedPart *skipped)
{
    if (bytes.isEmpty())
        return SettingsLoad::NoFile;
    // xmlReadMemory takes its length as an int, so larger inputs cannot be passed to it.
    if (bytes.size() > std::numeric_limits<int>::max())
        return SettingsLoad::Unreadable;

    xmlInitParser();
    DocPtr doc;
    {
        XmlErrorCapture quiet;
        // NONET blocks network fetches, NOERROR and NOWARNING silence reports, and HUGE lifts the
        // parser's size limits. The capture swallows anything that is still reported within this
        // block.
        doc.reset(xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                                    XML_PARSE_HUGE));
    }
    if (!doc)
        return SettingsLoad::Unreadable;

    const xmlNode *root = xmlDocGetRootElement(doc.get());
    if (!root || !xmlStrEqual(root->name, xml("Settings")))
        return SettingsLoad::Unreadable;

    xmlChar *configured = xmlGetProp(root, xml("Configured"));
    // A missing attribute gives false; "true", "True" and "TRUE" all give true.
    config.Configured =
        configured &&
        QString::fromUtf8(reinterpret_cast<const char *>(configured)).toUpper() == u"TRUE"_s;
    xmlFree(configured);

    // What a value that does not convert leaves unread: the record it is in
    // and every one after it, the current database and the accounts.
    const xmlNode *databases = SettingsXml::findChild(root, "Databases");
    const xmlNode *accounts = SettingsXml::findChild(root, "Accounts");
    // The counts are taken from the file before any reading starts. firstRecord equal to records
    // means every record was read. Example: with 3 records and a failure in the second, the parts
    // say records 3, firstRecord 1 and that record's Description, while Databases holds 1 entry.
    TSkippedPart part;
    // xmlChildElementCount counts only element children, matching the loop below, which skips
    // everything else; it takes a non-const node.
    if (databases)
        part.records = int(xmlChildElementCount(const_cast<xmlNode *>(databases)));
    if (accounts)
        part.accounts = int(xmlChildElementCount(const_cast<xmlNode *>(accounts)));
    part.activeDB = SettingsXml::findChild(root, "ActiveDB") != nullptr;
    part.firstRecord = part.records;

    // Cleared before the try, so after a throw the model holds only the records read so far.
    // Accounts and ActiveDB keep their earlier values, because both are changed only after a
    // successful read.
    config.Databases.clear();
    try {
        if (databases) {
            config.Databases.reserve(std::size_t(part.records));
            int index = 0;
            for (const xmlNode *child = databases->children; child; child = child->next) {
                if (child->type != XML_ELEMENT_NODE)
                    continue;
                part.firstRecord = index;
                part.firstDescription = TConfigData::ReadStringNode(child, "Description");
                config.Databases.push_back(readDatabase(child));
                ++index;
            }
            // Reached only when every record was read, so the part no longer points at any record.
            part.firstRecord = part.records;
            part.firstDescription.clear();
        }

        // Without an ActiveDB element, the model keeps its current value.
        if (part.activeDB)
            config.ActiveDB = TConfigData::ReadIntNode(root, "ActiveDB");
    } catch (...) {
        // skipped is filled only on failure; the rethrow keeps the original exception type for the
        // caller.
        if (skipped)
            *skipped = part;
        throw;
    }

    config.Accounts.clear();
    if (accounts) {
        for (const xmlNode *child = accounts->children; child; child = child->next) {
            if (child->type == XML_ELEMENT_NODE)
                config.Accounts.addPair(SettingsXml::nodeName(child),
                                        SettingsXml::elementText(child));
        }
    }
    return SettingsLoad::Loaded;
}
