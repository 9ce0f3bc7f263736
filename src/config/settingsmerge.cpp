#include "settingsmerge.h"

#include "common/textcodec.h"
#include "config/password.h"

#include <QHash>

#include <algorithm>
#include <exception>
#include <optional>

namespace {

// A password in any of its stored forms, as one comparable text; a stored
// form that does not decode compares as it stands.
QString comparablePassword(const QString &stored)
{
    try {
        return u'p' + UnscramblePassword(stored);
    } catch (const std::exception &) {
        return u's' + stored;
    }
}

std::optional<QString> currentDescription(const TSettingsModel &model)
{
    if (model.ActiveDB < 0 || std::size_t(model.ActiveDB) >= model.Databases.size())
        return std::nullopt;
    return model.Databases[std::size_t(model.ActiveDB)].Description;
}

bool sameCurrent(const TSettingsModel &a, const TSettingsModel &b)
{
    const auto currentA = currentDescription(a);
    const auto currentB = currentDescription(b);
    if (currentA || currentB)
        return currentA == currentB;
    return a.ActiveDB == b.ActiveDB;
}

bool cp1251Less(const TDBInfo *a, const TDBInfo *b)
{
    return TextCodec::compareCp1251(a->Description, b->Description) < 0;
}

std::vector<const TDBInfo *> sortedByDescription(const std::vector<TDBInfo> &databases)
{
    std::vector<const TDBInfo *> sorted;
    sorted.reserve(databases.size());
    for (const TDBInfo &info : databases)
        sorted.push_back(&info);
    std::stable_sort(sorted.begin(), sorted.end(), cp1251Less);
    return sorted;
}

bool sameDatabases(const std::vector<TDBInfo> &a, const std::vector<TDBInfo> &b)
{
    if (a.size() != b.size())
        return false;
    const auto sortedA = sortedByDescription(a);
    const auto sortedB = sortedByDescription(b);
    for (std::size_t i = 0; i < sortedA.size(); ++i) {
        if (!SameDescription(*sortedA[i], *sortedB[i]))
            return false;
    }
    return true;
}

bool sameAccounts(const KeyedList &a, const KeyedList &b)
{
    if (a.count() != b.count())
        return false;
    for (qsizetype i = 0; i < a.count(); ++i) {
        if (!SameAccount(a.nameAt(i), a.valueAt(i), b.nameAt(i), b.valueAt(i)))
            return false;
    }
    return true;
}

// The first description of each text, as the lookups find it.
QHash<QString, const TDBInfo *> byDescription(const std::vector<TDBInfo> &databases)
{
    QHash<QString, const TDBInfo *> map;
    for (const TDBInfo &info : databases) {
        if (!map.contains(info.Description))
            map.insert(info.Description, &info);
    }
    return map;
}

bool sameEntry(const TDBInfo *a, const TDBInfo *b)
{
    if (!a || !b)
        return a == b;
    return SameDescription(*a, *b);
}

bool isSorted(const std::vector<TDBInfo> &databases)
{
    for (std::size_t i = 1; i < databases.size(); ++i) {
        if (TextCodec::compareCp1251(databases[i - 1].Description, databases[i].Description) > 0)
            return false;
    }
    return true;
}

// Which side an entry comes from: the file's, unless only ours changed it,
// or both did and ours is to be kept.
template<typename Entry, typename Same>
const Entry *merged(const Entry *base, const Entry *ours, const Entry *theirs, Same same,
                    const std::function<bool()> &askKeepOurs)
{
    if (same(ours, base))
        return theirs;
    if (same(theirs, base) || same(ours, theirs))
        return ours;
    return askKeepOurs() ? ours : theirs;
}

std::vector<TDBInfo> mergeDatabases(const TSettingsModel &base, const TSettingsModel &ours,
                                    const TSettingsModel &theirs, const TMergeQuestion &keepOurs)
{
    if (sameDatabases(ours.Databases, base.Databases))
        return theirs.Databases;
    if (sameDatabases(theirs.Databases, base.Databases))
        return ours.Databases;

    const auto baseMap = byDescription(base.Databases);
    const auto ourMap = byDescription(ours.Databases);
    const auto theirMap = byDescription(theirs.Databases);
    QStringList keys;
    for (const TDBInfo &info : ours.Databases)
        keys.append(info.Description);
    for (const TDBInfo &info : theirs.Databases)
        keys.append(info.Description);
    for (const TDBInfo &info : base.Databases)
        keys.append(info.Description);
    keys.removeDuplicates();

    std::vector<TDBInfo> result;
    for (const QString &key : std::as_const(keys)) {
        const TDBInfo *chosen =
            merged(baseMap.value(key), ourMap.value(key), theirMap.value(key), sameEntry,
                   [&] { return keepOurs(SettingsEntry::Description, key); });
        if (chosen)
            result.push_back(*chosen);
    }
    if (isSorted(ours.Databases)) {
        std::stable_sort(result.begin(), result.end(), [](const TDBInfo &a, const TDBInfo &b) {
            return TextCodec::compareCp1251(a.Description, b.Description) < 0;
        });
    }
    return result;
}

struct AccountLine
{
    QString name;
    QString stored;
};

// The first line of each name, letter case ignored, as the lookups find it.
QHash<QString, AccountLine> byName(const KeyedList &accounts)
{
    QHash<QString, AccountLine> map;
    for (qsizetype i = 0; i < accounts.count(); ++i) {
        const QString key = accounts.nameAt(i).toLower();
        if (!map.contains(key))
            map.insert(key, {accounts.nameAt(i), accounts.valueAt(i)});
    }
    return map;
}

bool sameLine(const AccountLine *a, const AccountLine *b)
{
    if (!a || !b)
        return a == b;
    return SameAccount(a->name, a->stored, b->name, b->stored);
}

KeyedList mergeAccounts(const TSettingsModel &base, const TSettingsModel &ours,
                        const TSettingsModel &theirs, const TMergeQuestion &keepOurs)
{
    if (sameAccounts(ours.Accounts, base.Accounts))
        return theirs.Accounts;
    if (sameAccounts(theirs.Accounts, base.Accounts))
        return ours.Accounts;

    const auto baseMap = byName(base.Accounts);
    const auto ourMap = byName(ours.Accounts);
    const auto theirMap = byName(theirs.Accounts);
    QStringList keys;
    for (const KeyedList *list : {&ours.Accounts, &theirs.Accounts, &base.Accounts}) {
        for (qsizetype i = 0; i < list->count(); ++i)
            keys.append(list->nameAt(i).toLower());
    }
    keys.removeDuplicates();

    const auto find = [](const QHash<QString, AccountLine> &map, const QString &key) {
        const auto found = map.constFind(key);
        return found == map.constEnd() ? nullptr : &found.value();
    };
    KeyedList result;
    for (const QString &key : std::as_const(keys)) {
        const AccountLine *ourLine = find(ourMap, key);
        const AccountLine *theirLine = find(theirMap, key);
        const QString shown = ourLine ? ourLine->name : theirLine ? theirLine->name : key;
        const AccountLine *chosen =
            merged(find(baseMap, key), ourLine, theirLine, sameLine,
                   [&] { return keepOurs(SettingsEntry::Account, shown); });
        if (chosen)
            result.addPair(chosen->name, chosen->stored);
    }
    return result;
}

} // namespace

bool SameDescription(const TDBInfo &a, const TDBInfo &b)
{
    if (comparablePassword(a.Password) != comparablePassword(b.Password))
        return false;
    TDBInfo left = a;
    left.Password = b.Password;
    return left == b;
}

bool SameAccount(const QString &nameA, const QString &storedA, const QString &nameB,
                 const QString &storedB)
{
    return nameA == nameB && comparablePassword(storedA) == comparablePassword(storedB);
}

bool SameSettings(const TSettingsModel &a, const TSettingsModel &b)
{
    return a.Configured == b.Configured && sameCurrent(a, b) &&
           sameDatabases(a.Databases, b.Databases) && sameAccounts(a.Accounts, b.Accounts);
}

TSettingsModel MergeSettings(const TSettingsModel &base, const TSettingsModel &ours,
                             const TSettingsModel &theirs, const TMergeQuestion &keepOurs)
{
    TSettingsModel result;
    result.Configured = ours.Configured != base.Configured ? ours.Configured : theirs.Configured;
    result.Databases = mergeDatabases(base, ours, theirs, keepOurs);
    result.Accounts = mergeAccounts(base, ours, theirs, keepOurs);

    // The current database by its description, from whoever changed it.
    const TSettingsModel &side = sameCurrent(ours, base) ? theirs : ours;
    const auto wanted = currentDescription(side);
    if (!wanted) {
        result.ActiveDB = side.ActiveDB;
        return result;
    }
    result.ActiveDB = -1;
    for (std::size_t i = 0; i < result.Databases.size(); ++i) {
        if (result.Databases[i].Description == *wanted) {
            result.ActiveDB = int(i);
            break;
        }
    }
    return result;
}
