#include "configdata.h"

#include "common/convert.h"
#include "common/messages.h"
#include "common/systemerror.h"
#include "config/logdata.h"
#include "config/password.h"
#include "config/settingsfile.h"
#include "platform/messagebox.h"
#include "platform/programfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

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

// The server a description reaches: host (letter case ignored) and port
// (the default one when none is given). The protocol text is no part of it:
// every one of them reaches the same server here, and one description of it
// left with the old administrator password could no longer log in.
struct ServerAddress
{
    QString host;
    QString port;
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
    return address;
}

// A free name for the copy of a file that is about to be replaced.
QString copyName(const QString &fileName)
{
    QString copy = fileName + u".bak"_s;
    for (int n = 1; QFileInfo::exists(copy) || QFileInfo(copy).isSymLink(); ++n)
        copy = fileName + u".bak"_s + QString::number(n);
    return copy;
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
    const QString program = ProgramFile::path();
    // Never ".settings" in the current folder: no name at all instead.
    return program.isEmpty() ? QString() : program + u".settings"_s;
}

void TConfigData::setDefaultFileName(const QString &fileName)
{
    chosenDefaultFile() = fileName;
}

bool TConfigData::LoadSettings(const QString &fileName)
{
    const QString file = fileName.isEmpty() ? defaultFileName() : fileName;
    if (file.isEmpty()) {
        reportFailure(0, ProgramFile::refusal(), false);
        return false;
    }
    bool read = true;
    try {
        LoadFromXML(*this, file);
    } catch (const std::exception &e) {
        reportFailure(0, QString::fromUtf8(e.what()), false);
        read = false;
    }
    // Also what could not be read completely: it is not written over unless
    // this instance changes something, and then a copy of it is kept.
    m_readFile = fileKey(file);
    m_read = static_cast<const TSettingsModel &>(*this);
    tellUnwritableNames(file);
    return read;
}

SettingsLoad TConfigData::ReadSettings(const QString &fileName)
{
    const auto remember = qScopeGuard([this, &fileName] {
        m_readFile = fileKey(fileName);
        m_read = static_cast<const TSettingsModel &>(*this);
    });
    return LoadFromXML(*this, fileName);
}

bool TConfigData::Changed() const
{
    return !m_read || !SameSettings(*this, *m_read);
}

bool TConfigData::SaveSettings(const QString &fileName)
{
    const QString file = fileName.isEmpty() ? defaultFileName() : fileName;
    if (file.isEmpty()) {
        reportFailure(1, ProgramFile::refusal(), true);
        return false;
    }
    const bool readHere = m_read && fileKey(file) == m_readFile;
    // Nothing of this instance's to write: whatever the file holds now is
    // someone else's, or what this one read.
    if (readHere && !Changed())
        return true;
    try {
        TSettingsModel current;
        SettingsLoad state = SettingsLoad::Unreadable;
        try {
            state = LoadFromXML(current, file);
        } catch (const EConvertError &) {
            state = SettingsLoad::Unreadable;
        }
        const TSettingsModel &ours = *this;
        TSettingsModel merged;
        const TSettingsModel *written = &ours;
        if (readHere && state == SettingsLoad::Loaded) {
            merged = MergeSettings(*m_read, ours, current,
                                   [this, &file](SettingsEntry kind, const QString &name) {
                                       return keepOurs(kind, name, file);
                                   });
            if (SameSettings(merged, current)) {
                m_read = ours;
                return true;
            }
            written = &merged;
        }
        QString copy;
        if (state == SettingsLoad::Unreadable && QFileInfo(file).isFile())
            copy = keepUnreadCopy(file);
        QStringList leftOut;
        SaveToXML(*written, file, &leftOut);
        if (readHere)
            m_read = ours;
        if (!copy.isEmpty())
            tell(u"Файл настроек \"%1\" не удалось прочитать, и он заменен новым. "
                 "Прежний файл сохранен как \"%2\"."_s.arg(ProgramFile::displayName(file),
                                                           ProgramFile::displayName(copy)),
                 Platform::MbIconWarning);
        if (!leftOut.isEmpty())
            tell(u"В файл настроек \"%1\" не записано то, чье имя нельзя в нем сохранить:\n%2"_s
                     .arg(ProgramFile::displayName(file), leftOut.join(u'\n')),
                 Platform::MbIconWarning);
        return true;
    } catch (const std::exception &e) {
        reportFailure(1, QString::fromUtf8(e.what()), true);
        return false;
    }
}

bool TConfigData::keepOurs(SettingsEntry kind, const QString &name, const QString &file)
{
    const QString shownFile = ProgramFile::displayName(file);
    const bool description = kind == SettingsEntry::Description;
    const QString kept =
        description
            ? u"Описание базы данных \"%1\" изменено и этой программой, и другой в файле "
              "настроек \"%2\"; в файле оставлено описание другой программы, изменения этой "
              "не записаны."_s.arg(name, shownFile)
            : u"Учетная запись \"%1\" изменена и этой программой, и другой в файле настроек "
              "\"%2\"; в файле оставлена запись другой программы, изменения этой не записаны."_s
                  .arg(name, shownFile);
    if (Silent) {
        tell(kept, Platform::MbIconWarning);
        return false;
    }
    const QString question =
        (description ? u"Описание базы данных \"%1\" изменено и здесь, и в файле настроек "
                       "\"%2\": его тем временем изменила или удалила другая программа."_s
                     : u"Учетная запись \"%1\" изменена и здесь, и в файле настроек \"%2\": "
                       "ее тем временем изменила или удалила другая программа."_s)
            .arg(name, shownFile) +
        u"\n\nЗаписать в файл изменения этой программы?\n(\"Нет\" оставит в файле то, что "
        "записала другая программа.)"_s;
    const bool ours =
        Platform::messageBox(question, Platform::applicationTitle(),
                             Platform::MbYesNo | Platform::MbIconWarning) == Platform::IdYes;
    if (LogData)
        LogData->Add(ours ? (description ? u"Описание базы данных \"%1\" изменено и этой "
                                           "программой, и другой; записаны изменения этой."_s
                                         : u"Учетная запись \"%1\" изменена и этой программой, "
                                           "и другой; записаны изменения этой."_s)
                                .arg(name)
                          : kept);
    return ours;
}

void TConfigData::tellUnwritableNames(const QString &file)
{
    const QStringList names = UnwritableNames(*this);
    if (names.isEmpty())
        return;
    const QString text =
        u"В файле настроек \"%1\" есть имена, которые нельзя записать в него обратно "
        "(в кодировке файла, windows-1251, нет их знаков):\n%2\n\n"
        "При записи файла эти записи будут пропущены, остальное сохранится. Чтобы сохранить "
        "их, исправьте имена в самом файле, пока программа не запущена: допустимы буквы, "
        "цифры и знаки \"_\", \"-\", \".\". В программе такую таблицу или генератор можно "
        "удалить в настройках базы данных, а учетную запись - переименовать или удалить на "
        "странице \"Пользователи\" конфигурации."_s.arg(ProgramFile::displayName(file),
                                                        names.join(u'\n'));
    if (Silent) {
        if (LogData)
            LogData->Add(text);
        return;
    }
    tell(text, Platform::MbIconWarning);
}

void TConfigData::tell(const QString &text, unsigned icon)
{
    if (LogData)
        LogData->Add(text);
    if (!Silent) {
        Platform::messageBox(text, Platform::applicationTitle(), icon | Platform::MbOk);
    } else {
        std::fputs((text + u'\n').toUtf8().constData(), stdout);
        std::fflush(stdout);
    }
}

QString TConfigData::keepUnreadCopy(const QString &fileName)
{
    const QString copy = copyName(fileName);
    QFile source(fileName);
    if (!source.copy(copy))
        throw ESettingsFileError(u"Не могу сохранить копию непрочитанного файла \"%1\": %2"_s.arg(
            ProgramFile::displayName(fileName), FileErrorText(source)));
    return copy;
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
