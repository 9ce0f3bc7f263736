/*
 * Loads the settings file into the model, writes it back, and reports what goes wrong by message
 * box, log or standard output. LoadSettings and ReadSettings each record the name read, the path
 * its links led to, and a snapshot of the model in m_read. Changed and SaveSettings compare
 * against that snapshot. SaveSettings loops: it locks the file, rereads it, merges this instance's
 * changes onto it, and writes. When a conflict needs an answer, it unlocks, asks, and starts over
 * with the answers remembered.
 */
#include "configdata.h"

#include "common/convert.h"
#include "common/messages.h"
#include "common/systemerror.h"
#include "config/logdata.h"
#include "config/password.h"
#include "config/settingsfile.h"
#include "config/settingsstore.h"
#include "platform/messagebox.h"
#include "platform/programfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

// Set only by the first instance constructed, and cleared only by that instance's destructor.
TConfigData *ConfigData = nullptr;

namespace {

// A function-local static is built on its first call, so setDefaultFileName works from any point,
// even before other statics exist.
QString &chosenDefaultFile()
{
    static QString fileName;
    return fileName;
}

// An absolute path without resolving links, so "a.settings" and "./a.settings" compare equal. A
// link's name and its target still differ.
QString fileKey(const QString &fileName)
{
    return QFileInfo(fileName).absoluteFilePath();
}

// The plain password of a description; empty when its stored form does not
// convert.
QString plainPassword(const TDBInfo &info)
{
    // A malformed stored form throws. The empty result never equals a real old password, because
    // PassOnAdministratorPassword skips an empty one.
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
    // Splits at the first slash. "Srv/3051" gives host "srv", port "3051"; "SRV" and "srv/gds_db"
    // both give "srv" and "3050", so they compare equal.
    const qsizetype slash = info.Server.indexOf(u'/');
    ServerAddress address;
    address.host = (slash < 0 ? info.Server : info.Server.left(slash)).trimmed().toLower();
    address.port = slash < 0 ? QString() : info.Server.mid(slash + 1).trimmed();
    if (address.port.isEmpty() || address.port == u"3050"_s || address.port == u"gds_db"_s)
        address.port = u"3050"_s;
    return address;
}

// What a load that stopped at a value that does not convert left unread.
QString skippedText(const TSkippedPart &part)
{
    QStringList parts;
    // Some descriptions were left unread. With 5 records and firstRecord 3, left is 2, and the
    // text says records №4 to №5 (2 of 5).
    if (part.firstRecord < part.records) {
        const int left = part.records - part.firstRecord;
        parts.append((left == 1
                          ? u"описание базы данных №%1 (\"%2\") из %3"_s
                          : u"описания баз данных с №%1 (\"%2\") по №%3 включительно (%4 из %3)"_s)
                         .arg(part.firstRecord + 1)
                         .arg(part.firstDescription)
                         .arg(part.records)
                         .arg(left));
    }
    if (part.activeDB)
        parts.append(u"выбор текущей базы данных"_s);
    if (part.accounts > 0)
        parts.append(u"все учетные записи (%1)"_s.arg(part.accounts));
    // An empty result tells LoadSettings that nothing was skipped, so no copy is kept and no
    // details are added.
    if (parts.isEmpty())
        return QString();
    return u"Не прочитаны: "_s + parts.join(u"; "_s) + u'.';
}

} // namespace

TConfigData::TConfigData(QObject *parent)
    : QObject(parent)
{
    // A later instance does not replace the global one.
    if (!ConfigData)
        ConfigData = this;
    // ConfigData is assigned before the load, so anything reached through it during the load finds
    // this instance.
    LoadSettings();
}

TConfigData::~TConfigData()
{
    // SaveSettings returns at once without writing when the file read here is unchanged, so an
    // untouched instance leaves the file alone.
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
    // An empty name means the default file.
    const QString file = fileName.isEmpty() ? defaultFileName() : fileName;
    if (file.isEmpty()) {
        // Returns before m_read is set, so Changed stays true and a later save writes the whole
        // model.
        reportFailure(0, ProgramFile::refusal(), false);
        return false;
    }
    // Stays true for a file that cannot be read or parsed: a missing file is not an error.
    bool read = true;
    TSettingsStore store(file);
    QByteArray bytes;
    TSkippedPart skipped;
    try {
        store.resolve();
        bytes = store.read();
        // On a conversion failure, `skipped` records what the load had not reached yet. What came
        // before it stays in the model.
        LoadFromXMLData(*this, bytes, &skipped);
    } catch (const ESettingsFileRefused &e) {
        // Another user's file or link: nothing of it is used, and no save
        // goes there.
        reportFailure(0, e.message(), false);
        read = false;
    } catch (const ESettingsFileError &) {
        // A file that cannot be read is passed over, as one that cannot be
        // parsed.
    } catch (const std::exception &e) {
        // Part of the file was read: say what was not, and keep the whole
        // file aside before anything could be written over it.
        QString details = skippedText(skipped);
        if (!details.isEmpty()) {
            try {
                // The copy is made from the bytes already read, before any save could write over
                // the file.
                const QString copy = store.keepCopy(bytes);
                details +=
                    u" Этого нет в программе, и при записи настроек файл будет заменен без "
                    "этого; весь файл сохранен как \"%1\"."_s.arg(ProgramFile::displayName(copy));
            } catch (const ESettingsFileError &copyError) {
                details += u" Этого нет в программе; копию файла сохранить не удалось: "_s +
                           copyError.message();
            }
        }
        // Reported as a load failure (message 0); the exception text is taken as UTF-8.
        reportFailure(0, QString::fromUtf8(e.what()), false, details);
        read = false;
    }
    // Also what could not be read completely: it is not written over unless
    // this instance changes something, and then a copy of it is kept.
    m_readFile = fileKey(file);
    m_resolved = store.path();
    // Slices out the model part of this object as the snapshot that saves compare with.
    m_read = static_cast<const TSettingsModel &>(*this);
    tellUnwritableNames(file);
    return read;
}

SettingsLoad TConfigData::ReadSettings(const QString &fileName)
{
    // Resolve and read errors propagate to the caller, and nothing is recorded then.
    TSettingsStore store(fileName);
    store.resolve();
    const QByteArray bytes = store.read();
    // The guard is made after the read succeeded. It records the snapshot on every exit after
    // that, including a throwing load, so the snapshot matches the partial model.
    const auto remember = qScopeGuard([this, &fileName, &store] {
        m_readFile = fileKey(fileName);
        m_resolved = store.path();
        m_read = static_cast<const TSettingsModel &>(*this);
    });
    TSkippedPart skipped;
    try {
        return LoadFromXMLData(*this, bytes, &skipped);
    } catch (const EConvertError &e) {
        const QString rest = skippedText(skipped);
        // When nothing was skipped, the original exception is rethrown unchanged.
        if (rest.isEmpty())
            throw;
        throw EConvertError(e.message() + u' ' + rest + u" Файл не изменен."_s);
    }
}

bool TConfigData::Changed() const
{
    // No snapshot means nothing is known of the file, so everything counts as changed.
    return !m_read || !SameSettings(*this, *m_read);
}

bool TConfigData::SaveSettings(const QString &fileName)
{
    const QString file = fileName.isEmpty() ? defaultFileName() : fileName;
    // Cleared first, so a failed save leaves no stale conflicts from an earlier one.
    m_notWritten.clear();
    if (file.isEmpty()) {
        reportFailure(1, ProgramFile::refusal(), true);
        return false;
    }
    // Only a save to the same absolute name merges; any other name gets the whole model.
    const bool readHere = m_read && fileKey(file) == m_readFile;
    // Nothing of this instance's to write: whatever the file holds now is
    // someone else's, or what this one read.
    if (readHere && !Changed())
        return true;
    try {
        TSettingsStore store(file);
        // The file that was read, whatever the links at its name say now.
        if (readHere)
            store.resolveAs(m_resolved);
        else
            store.resolve();
        const TSettingsModel &ours = *this;
        // Answers to the questions asked so far, by conflict.
        QHash<QString, bool> answers;
        // Repeats only after a busy lock the user chose to wait for, or after conflict questions.
        // Every other path returns or throws.
        for (;;) {
            // From the read of the file as it is now to the rename, no
            // other program writes it.
            try {
                store.lock();
            } catch (const ESettingsFileBusy &e) {
                // A window's user may wait longer rather than lose the
                // changes; nothing is held while the question is open.
                if (Silent || !askWaitLonger(e.message()))
                    throw;
                continue;
            }
            // Reread under the lock, so the merge sees what another program wrote since the
            // snapshot.
            const QByteArray bytes = store.read();
            TSettingsModel current;
            // A file whose values do not convert is treated like one that cannot be parsed.
            SettingsLoad state = SettingsLoad::Unreadable;
            try {
                state = LoadFromXMLData(current, bytes);
            } catch (const EConvertError &) {
                state = SettingsLoad::Unreadable;
            }
            QList<TMergeConflict> open;
            QList<TMergeConflict> lost;
            TSettingsModel merged;
            const TSettingsModel *written = &ours;
            // Merges only when the file read here parsed completely. Otherwise the whole model is
            // written over it.
            if (readHere && state == SettingsLoad::Loaded) {
                // The callback returns true to keep this instance's side. Unanswered conflicts
                // provisionally keep the file's side, and the result is thrown away when questions
                // are open.
                merged = MergeSettings(*m_read, ours, current, [&](const TMergeConflict &conflict) {
                    const auto answer = answers.constFind(conflict.key);
                    // A conflict answered in an earlier pass, found by its key, is not asked
                    // again.
                    if (answer != answers.constEnd()) {
                        if (!*answer)
                            lost.append(conflict);
                        return *answer;
                    }
                    // An unattended run keeps the file's.
                    if (Silent)
                        lost.append(conflict);
                    else
                        open.append(conflict);
                    return false;
                });
                // The file is reread after the answers because it may change while a question is
                // open. Conflicts with new keys are asked in the next pass.
                if (!open.isEmpty()) {
                    // Nobody waits for the lock while a question is open;
                    // the file is read and merged again after the answers.
                    store.unlock();
                    for (const TMergeConflict &conflict : std::as_const(open))
                        answers.insert(conflict.key, askKeepOurs(conflict, file));
                    continue;
                }
                written = &merged;
            }
            QString copy;
            // Only an existing file that could not be read is copied, and before it is written
            // over.
            if (state == SettingsLoad::Unreadable && store.exists())
                copy = store.keepCopy(bytes);
            QStringList leftOut;
            // Our whole model is always written. A merge that adds nothing to the file skips the
            // write.
            if (written != &merged || !SameSettings(merged, current))
                store.write(SettingsDocument(*written, &leftOut));
            store.unlock();

            // The snapshot becomes this instance's model, not the merged one. Changes that lost a
            // conflict then no longer count as changed and are not retried. A save to another file
            // keeps the old snapshot.
            if (readHere)
                m_read = ours;
            m_notWritten = lost;
            for (const TMergeConflict &conflict : std::as_const(lost))
                tellKept(conflict, file);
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
        }
    } catch (const std::exception &e) {
        // Message 1 is the save failure. Unlike a load failure, it also reaches standard output in
        // an unattended run.
        reportFailure(1, QString::fromUtf8(e.what()), true);
        return false;
    }
}

namespace {

// "Описание базы данных "X"" / "Учетная запись "X"", and what differs.
QString conflictSubject(const TMergeConflict &conflict)
{
    return conflict.kind == SettingsEntry::Description
               ? u"Описание базы данных \"%1\""_s.arg(conflict.name)
               : u"Учетная запись \"%1\""_s.arg(conflict.name);
}

QString conflictDetails(const TMergeConflict &conflict)
{
    const bool description = conflict.kind == SettingsEntry::Description;
    // A deletion on either side is reported before field differences. Field names appear only when
    // both sides still hold the entry.
    if (conflict.ourGone)
        return description ? u"Здесь оно удалено, а другая программа его изменила."_s
                           : u"Здесь она удалена, а другая программа ее изменила."_s;
    if (conflict.theirGone)
        return description ? u"Другая программа его удалила, а здесь оно изменено."_s
                           : u"Другая программа ее удалила, а здесь она изменена."_s;
    if (!conflict.fields.isEmpty())
        return u"Различаются: %1."_s.arg(SettingsFieldTitles(conflict.fields));
    return QString();
}

} // namespace

bool TConfigData::askWaitLonger(const QString &why)
{
    const QString question =
        why + u"\n\nПодождать еще, пока другая программа закончит запись?\n(\"Нет\" оставит "
              "файл как есть, и изменения этой программы не будут записаны.)"_s;
    return Platform::messageBox(question, Platform::applicationTitle(),
                                Platform::MbYesNo | Platform::MbIconWarning) == Platform::IdYes;
}

void TConfigData::tellKept(const TMergeConflict &conflict, const QString &file)
{
    QString text =
        (conflict.kind == SettingsEntry::Description
             ? u"%1 изменено и этой программой, и другой в файле настроек \"%2\"; в файле "
               "оставлено описание другой программы, изменения этой не записаны."_s
             : u"%1 изменена и этой программой, и другой в файле настроек \"%2\"; в файле "
               "оставлена запись другой программы, изменения этой не записаны."_s)
            .arg(conflictSubject(conflict), ProgramFile::displayName(file));
    const QString details = conflictDetails(conflict);
    if (!details.isEmpty())
        text += u' ' + details;
    // In a window, conflicts are lost only after the user answered "No", so they are just logged.
    // An unattended run also prints them.
    if (Silent) {
        tell(text, Platform::MbIconWarning);
    } else if (LogData) {
        LogData->Add(text);
    }
}

bool TConfigData::askKeepOurs(const TMergeConflict &conflict, const QString &file)
{
    const QString shownFile = ProgramFile::displayName(file);
    const bool description = conflict.kind == SettingsEntry::Description;
    // Which of the two the other program did, the details say.
    const QString did =
        conflict.ourGone || conflict.theirGone ? u"изменила или удалила"_s : u"изменила"_s;
    QString question =
        (description ? u"%1 изменено и здесь, и в файле настроек \"%2\": его тем временем "
                       "%3 другая программа."_s
                     : u"%1 изменена и здесь, и в файле настроек \"%2\": ее тем временем "
                       "%3 другая программа."_s)
            .arg(conflictSubject(conflict), shownFile, did);
    const QString details = conflictDetails(conflict);
    if (!details.isEmpty())
        question += u'\n' + details;
    // Fields are named only for a description. Then "No" keeps the file's values in just those
    // fields.
    question += description && !conflict.fields.isEmpty()
                    ? u"\n\nЗаписать в файл изменения этой программы в этих полях?\n(\"Нет\" "
                      "оставит в них то, что записала другая программа; остальные изменения "
                      "обеих программ сохранятся.)"_s
                    : u"\n\nЗаписать в файл изменения этой программы?\n(\"Нет\" оставит в "
                      "файле то, что записала другая программа.)"_s;
    const bool ours =
        Platform::messageBox(question, Platform::applicationTitle(),
                             Platform::MbYesNo | Platform::MbIconWarning) == Platform::IdYes;
    // Only a "Yes" is logged here; a "No" is logged by tellKept.
    if (ours && LogData)
        LogData->Add((description ? u"%1 изменено и этой программой, и другой; записаны "
                                    "изменения этой."_s
                                  : u"%1 изменена и этой программой, и другой; записаны "
                                    "изменения этой."_s)
                         .arg(conflictSubject(conflict)));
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
    // An unattended run logs the names but neither prints them nor shows a box.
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
    // A window run shows a box; an unattended run prints to standard output instead. The log gets
    // the text either way.
    if (!Silent) {
        Platform::messageBox(text, Platform::applicationTitle(), icon | Platform::MbOk);
    } else {
        std::fputs((text + u'\n').toUtf8().constData(), stdout);
        std::fflush(stdout);
    }
}

void TConfigData::reportFailure(int message, const QString &error, bool toStdout,
                                const QString &details)
{
    if (LogData) {
        LogData->Add(error);
        if (!details.isEmpty())
            LogData->Add(details);
    }
    QString text = Msg(message) + u"\n\""_s + error + u'"';
    if (!details.isEmpty())
        text += u"\n\n"_s + details;
    // An unattended load failure (toStdout false) is only logged.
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
    // Stores the scrambled form. A name already present gains a second line rather than replacing
    // the first.
    Accounts.addPair(name, ScramblePassword(password));
    return true;
}

QString TConfigData::GetAccountPassword(const QString &name) const
{
    return UnscramblePassword(Accounts.value(name));
}

void TConfigData::PassOnAdministratorPassword(TDBInfo &current, const QString &plain)
{
    // The old password is read before `current` changes; otherwise the loop would compare against
    // the new one.
    const QString old = plainPassword(current);
    const ServerAddress server = serverAddress(current);
    for (TDBInfo &info : Databases) {
        // `current` is set last, after the others are compared with its old password.
        if (&info == &current)
            continue;
        // Only descriptions on the same host and port that stored the same old password get the
        // new one. An empty old password changes nothing else. With current "srv/3050" and old
        // password "a", a description "SRV" storing "a" is updated, while "srv/3051" is not.
        if (serverAddress(info) == server && !old.isEmpty() && plainPassword(info) == old)
            info.SetPassword(plain);
    }
    current.SetPassword(plain);
}

TDBInfo *TConfigData::GetDBInfo(int index)
{
    // The negative check comes first, so the unsigned cast cannot wrap.
    if (index < 0 || std::size_t(index) >= Databases.size())
        return nullptr;
    return &Databases[std::size_t(index)];
}

const TDBInfo *TConfigData::GetDBInfo(int index) const
{
    // Reuses the non-const lookup, which changes nothing.
    return const_cast<TConfigData *>(this)->GetDBInfo(index);
}

TDBInfo *TConfigData::FindDBInfo(const QString &description)
{
    // Exact, case-sensitive match; the first one wins when descriptions repeat.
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
    // A missing or empty element gives 0 without a conversion attempt.
    if (text.isEmpty())
        return 0;
    try {
        return Convert::toInt(text);
    } catch (const EConvertError &e) {
        // Prefixes the element name, so the message says which value failed.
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
