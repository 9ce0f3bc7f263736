#include "configdata.h"

#include "common/convert.h"
#include "common/messages.h"
#include "common/systemerror.h"
#include "config/logdata.h"
#include "config/password.h"
#include "config/settingsfile.h"
#include "platform/messagebox.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

TConfigData *ConfigData = nullptr;

namespace {

QString &chosenDefaultFile()
{
    static QString fileName;
    return fileName;
}

QString fileKey(const QString &fileName)
{
    return QFileInfo(fileName).absoluteFilePath();
}

// The plain password of a description; empty when its stored form does not
// convert.
QString plainPassword(const TDBInfo &info)
{
    try {
        return info.GetPassword();
    } catch (const std::exception &) {
        return QString();
    }
}

// The server a description reaches: host (letter case ignored), port (the
// default one when none is given) and protocol.
struct ServerAddress
{
    QString host;
    QString port;
    QString protocol;
    bool operator==(const ServerAddress &) const = default;
};

ServerAddress serverAddress(const TDBInfo &info)
{
    const qsizetype slash = info.Server.indexOf(u'/');
    ServerAddress address;
    address.host = (slash < 0 ? info.Server : info.Server.left(slash)).trimmed().toLower();
    address.port = slash < 0 ? QString() : info.Server.mid(slash + 1).trimmed();
    if (address.port.isEmpty() || address.port == u"3050"_s || address.port == u"gds_db"_s)
        address.port = u"3050"_s;
    address.protocol = info.Protocol;
    return address;
}

} // namespace

TConfigData::TConfigData(QObject *parent)
    : QObject(parent)
{
    if (!ConfigData)
        ConfigData = this;
    LoadSettings();
}

TConfigData::~TConfigData()
{
    if (SaveOnExit)
        SaveSettings();
    if (ConfigData == this)
        ConfigData = nullptr;
}

QString TConfigData::defaultFileName()
{
    if (!chosenDefaultFile().isEmpty())
        return chosenDefaultFile();
    return QCoreApplication::applicationFilePath() + u".settings"_s;
}

void TConfigData::setDefaultFileName(const QString &fileName)
{
    chosenDefaultFile() = fileName;
}

bool TConfigData::LoadSettings(const QString &fileName)
{
    const QString file = fileName.isEmpty() ? defaultFileName() : fileName;
    try {
        if (LoadFromXML(*this, file) == SettingsLoad::Unreadable)
            m_unreadFiles.insert(fileKey(file));
        return true;
    } catch (const std::exception &e) {
        // Some of the file was not taken in: it must not be overwritten unseen.
        m_unreadFiles.insert(fileKey(file));
        reportFailure(0, QString::fromUtf8(e.what()), false);
        return false;
    }
}

bool TConfigData::SaveSettings(const QString &fileName)
{
    const QString file = fileName.isEmpty() ? defaultFileName() : fileName;
    try {
        const QString key = fileKey(file);
        if (m_unreadFiles.contains(key))
            keepUnreadCopy(file);
        SaveToXML(*this, file);
        m_unreadFiles.remove(key);
        return true;
    } catch (const std::exception &e) {
        reportFailure(1, QString::fromUtf8(e.what()), true);
        return false;
    }
}

void TConfigData::keepUnreadCopy(const QString &fileName)
{
    if (!QFileInfo::exists(fileName))
        return;
    const QString copy = fileName + u".bak"_s;
    QFile::remove(copy);
    QFile source(fileName);
    if (!source.copy(copy))
        throw ESettingsFileError(
            u"Не могу сохранить копию непрочитанного файла \"%1\": %2"_s.arg(fileName, FileErrorText(source)));
}

void TConfigData::reportFailure(int message, const QString &error, bool toStdout)
{
    if (LogData)
        LogData->Add(error);
    const QString text = Msg(message) + u"\n\""_s + error + u'"';
    if (!Silent) {
        Platform::messageBox(text, Platform::applicationTitle(), Platform::MbIconError | Platform::MbOk);
    } else if (toStdout) {
        std::fputs((text + u'\n').toUtf8().constData(), stdout);
        std::fflush(stdout);
    }
}

bool TConfigData::SetAccount(const QString &name, const QString &password)
{
    if (name.isEmpty() || password.isEmpty())
        return false;
    Accounts.addPair(name, ScramblePassword(password));
    return true;
}

QString TConfigData::GetAccountPassword(const QString &name) const
{
    return UnscramblePassword(Accounts.value(name));
}

void TConfigData::PassOnAdministratorPassword(TDBInfo &current, const QString &plain)
{
    const QString old = plainPassword(current);
    const ServerAddress server = serverAddress(current);
    for (TDBInfo &info : Databases) {
        if (&info == &current)
            continue;
        if (serverAddress(info) == server && !old.isEmpty() && plainPassword(info) == old)
            info.SetPassword(plain);
    }
    current.SetPassword(plain);
}

TDBInfo *TConfigData::GetDBInfo(int index)
{
    if (index < 0 || std::size_t(index) >= Databases.size())
        return nullptr;
    return &Databases[std::size_t(index)];
}

const TDBInfo *TConfigData::GetDBInfo(int index) const
{
    return const_cast<TConfigData *>(this)->GetDBInfo(index);
}

TDBInfo *TConfigData::FindDBInfo(const QString &description)
{
    for (TDBInfo &info : Databases) {
        if (info.Description == description)
            return &info;
    }
    return nullptr;
}

int TConfigData::ReadIntNode(const xmlNode *node, const char *name)
{
    const xmlNode *child = SettingsXml::findChild(node, name);
    const QString text = child ? SettingsXml::elementText(child) : QString();
    if (text.isEmpty())
        return 0;
    try {
        return Convert::toInt(text);
    } catch (const EConvertError &e) {
        throw EConvertError(u"%1: %2"_s.arg(QString::fromUtf8(name), e.message()));
    }
}

bool TConfigData::ReadBoolNode(const xmlNode *node, const char *name)
{
    const xmlNode *child = SettingsXml::findChild(node, name);
    const QString text = child ? SettingsXml::elementText(child) : QString();
    if (text.isEmpty())
        return false;
    try {
        return Convert::toBool(text);
    } catch (const EConvertError &e) {
        throw EConvertError(u"%1: %2"_s.arg(QString::fromUtf8(name), e.message()));
    }
}

QString TConfigData::ReadStringNode(const xmlNode *node, const char *name)
{
    const xmlNode *child = SettingsXml::findChild(node, name);
    return child ? SettingsXml::elementText(child) : QString();
}
