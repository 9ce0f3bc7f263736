/*
 * Performs a three-way merge of two edited copies of the settings (`ours`, `theirs`) against the
 * copy they started from (`base`). MergeSettings merges the Configured flag, then the database
 * descriptions keyed by Description, then the accounts keyed by lowercased name, and finally
 * points ActiveDB at the current description. Each list is first compared whole, and is merged
 * entry by entry only when both sides changed it. A description changed on both sides is merged
 * further element by element through the `fields` table, whose same/text/take functions do the
 * comparing, the conflict texts and the copying. A conflict that remains goes to the caller's
 * TMergeQuestion, with a key built from each side's texts.
 */
#include "settingsmerge.h"

#include "common/textcodec.h"
#include "config/password.h"

#include <QHash>

#include <algorithm>
#include <exception>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// A password in any of its stored forms, as one comparable text; a stored
// form that does not decode compares as it stands.
QString comparablePassword(const QString &stored)
{
    // A stored form that UnscramblePassword accepts becomes 'p' plus its plain text, and one it
    // throws on becomes 's' plus the stored text. The two prefixes keep a decoded plain text from
    // equalling an undecodable stored text that reads the same.
    try {
        return u'p' + UnscramblePassword(stored);
    } catch (const std::exception &) {
        return u's' + stored;
    }
}

// The fieldText overloads turn each member type of TDBInfo into the comparable text that the
// VELMO_FIELD text function returns.
QString fieldText(const QString &text)
{
    return text;
}

QString fieldText(int value)
{
    return QString::number(value);
}

QString fieldText(bool value)
{
    return value ? u"1"_s : u"0"_s;
}

// A set of flags compares by its integer value, so two sets with the same bits give the same text.
template<typename Flag>
QString fieldText(QFlags<Flag> flags)
{
    return QString::number(flags.toInt());
}

// Separator character 0 follows each name and separator character 1 follows each description, so
// the boundary between one pair and the next stays in the text.
QString fieldText(const TNameMap &map)
{
    QString text;
    for (const auto &[name, description] : map)
        text += name + QChar(0) + description + QChar(1);
    return text;
}

// One element of a description: what it holds as one comparable text, and
// how it is taken over from another record.
struct Field
{
    const char *name; // the element of the settings file
    // The title is what SettingsFieldTitle shows the user for this element.
    const char16_t *title;
    // `same` decides whether this element differs between two records, `text` gives its part of a
    // conflict key, and `take` copies only this element from `from` into `to`.
    bool (*same)(const TDBInfo &, const TDBInfo &);
    QString (*text)(const TDBInfo &);
    void (*take)(TDBInfo &to, const TDBInfo &from);
};

// Builds a Field whose three functions use ==, fieldText and plain assignment on a single TDBInfo
// member.
#define VELMO_FIELD(element, title, member)                                                        \
    Field                                                                                          \
    {                                                                                              \
        element, title, [](const TDBInfo &a, const TDBInfo &b) { return a.member == b.member; },   \
            [](const TDBInfo &info) { return fieldText(info.member); },                            \
            [](TDBInfo &to, const TDBInfo &from) { to.member = from.member; }                      \
    }

// The order of this table fixes the order of conflict.fields and of the parts in wholeText and
// fieldsText. Password is written out by hand so that two stored forms of one plain text are not a
// change, while `take` still copies the stored form unchanged.
const Field fields[] = {
    VELMO_FIELD("Protocol", u"протокол", Protocol),
    Field{"Password", u"пароль",
          [](const TDBInfo &a, const TDBInfo &b) {
              return comparablePassword(a.Password) == comparablePassword(b.Password);
          },
          [](const TDBInfo &info) { return comparablePassword(info.Password); },
          [](TDBInfo &to, const TDBInfo &from) { to.Password = from.Password; }},
    VELMO_FIELD("Server", u"сервер", Server),
    VELMO_FIELD("Database", u"путь к базе данных", Database),
    VELMO_FIELD("CharSet", u"набор символов", CharSet),
    VELMO_FIELD("Script", u"сценарий создания", Script),
    VELMO_FIELD("Dialect", u"диалект", Dialect),
    VELMO_FIELD("PageSize", u"размер страницы", PageSize),
    VELMO_FIELD("Default", u"общие настройки", Default),
    VELMO_FIELD("Backup/Dir", u"папка резервных копий", BackupDir),
    VELMO_FIELD("Backup/FileName", u"имя файла резервной копии", BackupFile),
    VELMO_FIELD("Backup/AddDateTime", u"дата и время в имени копии", AddDateTime),
    VELMO_FIELD("Backup/AddDayOfWeek", u"день недели в имени копии", AddDayOfWeek),
    VELMO_FIELD("Backup/Default", u"общие настройки резервирования", BackupDefault),
    VELMO_FIELD("Backup/Options", u"параметры резервирования", BackupOptions),
    VELMO_FIELD("Restore/Default", u"общие настройки восстановления", RestoreDefault),
    VELMO_FIELD("Restore/RestoreLast", u"восстановление из последней копии", RestoreLast),
    VELMO_FIELD("Restore/Options", u"параметры восстановления", RestoreOptions),
    VELMO_FIELD("Tables", u"таблицы", Tables),
    VELMO_FIELD("Generators", u"генераторы", Generators),
};

#undef VELMO_FIELD

// The elements in which `a` and `b` differ.
QStringList differingFields(const TDBInfo &a, const TDBInfo &b)
{
    // Used only where both sides hold a description that base lacks, to name the elements in which
    // the two additions differ.
    QStringList names;
    for (const Field &field : fields) {
        if (!field.same(a, b))
            names.append(QString::fromLatin1(field.name));
    }
    return names;
}

// All a record holds, as one text (a deleted one as none).
QString wholeText(const TDBInfo *info)
{
    // A missing record gives "-" and a present one starts with "+", so the absent case never
    // equals the text of any present record.
    if (!info)
        return u"-"_s;
    QString text = u"+"_s;
    for (const Field &field : fields)
        text += field.text(*info) + QChar(2);
    return text;
}

// What a record holds in `names`, as one text (a deleted one as none).
QString fieldsText(const TDBInfo *info, const QStringList &names)
{
    if (!info)
        return u"-"_s;
    QString text = u"+"_s;
    for (const Field &field : fields) {
        // Only the listed element names are included, in table order rather than the order of
        // `names`.
        if (names.contains(QString::fromLatin1(field.name)))
            text += field.text(*info) + QChar(2);
    }
    return text;
}

std::optional<QString> currentDescription(const TSettingsModel &model)
{
    // A negative or out-of-range ActiveDB has no current description.
    if (model.ActiveDB < 0 || std::size_t(model.ActiveDB) >= model.Databases.size())
        return std::nullopt;
    return model.Databases[std::size_t(model.ActiveDB)].Description;
}

// When either side has a valid current entry, the two are compared by description. For example,
// ActiveDB 1 and ActiveDB 0 that both point at "X" count as the same after a reorder. Only when
// neither index is valid are the raw indices compared.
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
    // The result holds pointers into `databases`, so they are valid only while that vector is
    // unchanged.
    std::vector<const TDBInfo *> sorted;
    sorted.reserve(databases.size());
    for (const TDBInfo &info : databases)
        sorted.push_back(&info);
    // The sort is stable, so records with equal descriptions keep their original relative order
    // for the pairwise comparison.
    std::stable_sort(sorted.begin(), sorted.end(), cp1251Less);
    return sorted;
}

// The comparison ignores order: both lists are sorted by description and then compared pair by
// pair. Different sizes differ at once.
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
    // Accounts compare in order, so the same lines in a new order count as a change.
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
        // Only the first record of a duplicated description is kept, so later duplicates take no
        // part in a list-level merge.
        if (!map.contains(info.Description))
            map.insert(info.Description, &info);
    }
    return map;
}

// Null stands for an absent entry: two absent entries are the same, and an absent entry never
// equals a present one.
bool sameEntry(const TDBInfo *a, const TDBInfo *b)
{
    if (!a || !b)
        return a == b;
    return SameDescription(*a, *b);
}

bool isSorted(const std::vector<TDBInfo> &databases)
{
    // The list must be non-decreasing under the windows-1251 comparison; an empty or single-entry
    // list is sorted.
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
    // If ours left the entry as it was in base, theirs wins, including a deletion (null). If only
    // ours changed it, or both changed it alike, ours wins. Only a conflicting change asks the
    // caller.
    if (same(ours, base))
        return theirs;
    if (same(theirs, base) || same(ours, theirs))
        return ours;
    return askKeepOurs() ? ours : theirs;
}

QString conflictKey(const TMergeConflict &conflict, const QString &ourSide,
                    const QString &theirSide)
{
    // Separator character 3 joins the kind, name, conflicting fields and each side's text. The
    // same conflict met again therefore yields the same key.
    return QString::number(int(conflict.kind)) + QChar(3) + conflict.name + QChar(3) +
           conflict.fields.join(u',') + QChar(3) + ourSide + QChar(3) + theirSide;
}

// One description as both sides left it, element by element; null where
// it is to be gone.
std::optional<TDBInfo> mergeDescription(const QString &key, const TDBInfo *base,
                                        const TDBInfo *ours, const TDBInfo *theirs,
                                        const TMergeQuestion &keepOurs)
{
    // Copies a present record, or gives nullopt so that the caller drops the entry.
    const auto value = [](const TDBInfo *info) {
        return info ? std::optional<TDBInfo>(*info) : std::nullopt;
    };
    // These are the same three-way steps as `merged`, applied first to the whole description.
    if (sameEntry(ours, base))
        return value(theirs);
    if (sameEntry(theirs, base) || sameEntry(ours, theirs))
        return value(ours);

    TMergeConflict conflict;
    conflict.kind = SettingsEntry::Description;
    conflict.name = key;
    // When all three exist, the result starts from theirs and takes each element that only ours
    // changed. For example, if ours changed Password and theirs changed Script, the result has
    // ours' Password and theirs' Script, with no question asked.
    if (base && ours && theirs) {
        TDBInfo result = *theirs;
        for (const Field &field : fields) {
            if (field.same(*ours, *base))
                continue;
            // An element changed alike on both sides is taken from ours, which gives the same
            // value.
            if (field.same(*theirs, *base) || field.same(*theirs, *ours))
                field.take(result, *ours);
            else
                conflict.fields.append(QString::fromLatin1(field.name));
        }
        if (conflict.fields.isEmpty())
            return result;
        // The key carries only the conflicting elements' texts, so unrelated changes elsewhere do
        // not make a fresh conflict.
        conflict.key = conflictKey(conflict, fieldsText(ours, conflict.fields),
                                   fieldsText(theirs, conflict.fields));
        // Keeping ours copies only the conflicting elements; the elements already merged stay as
        // they are.
        if (keepOurs(conflict)) {
            for (const Field &field : fields) {
                if (conflict.fields.contains(QString::fromLatin1(field.name)))
                    field.take(result, *ours);
            }
        }
        return result;
    }
    // Deleted on one side and changed on the other, or added by both.
    conflict.ourGone = !ours;
    conflict.theirGone = !theirs;
    if (ours && theirs)
        conflict.fields = differingFields(*ours, *theirs);
    conflict.key = conflictKey(conflict, wholeText(ours), wholeText(theirs));
    return keepOurs(conflict) ? value(ours) : value(theirs);
}

std::vector<TDBInfo> mergeDatabases(const TSettingsModel &base, const TSettingsModel &ours,
                                    const TSettingsModel &theirs, const TMergeQuestion &keepOurs)
{
    // When one side left the list as it was, the other side's list is returned as is, order
    // included.
    if (sameDatabases(ours.Databases, base.Databases))
        return theirs.Databases;
    if (sameDatabases(theirs.Databases, base.Databases))
        return ours.Databases;

    const auto baseMap = byDescription(base.Databases);
    const auto ourMap = byDescription(ours.Databases);
    const auto theirMap = byDescription(theirs.Databases);
    // Keys come in the order of ours, then those only theirs has, then those only base has.
    // Base-only keys were deleted by both sides and come back from mergeDescription as nullopt.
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
        // QHash::value gives nullptr for a missing key, which mergeDescription reads as an absent
        // entry.
        if (auto chosen = mergeDescription(key, baseMap.value(key), ourMap.value(key),
                                           theirMap.value(key), keepOurs))
            result.push_back(std::move(*chosen));
    }
    // The result is re-sorted only when ours was sorted; the stable sort keeps equal descriptions
    // in merge order.
    if (isSorted(ours.Databases)) {
        std::stable_sort(result.begin(), result.end(), [](const TDBInfo &a, const TDBInfo &b) {
            return TextCodec::compareCp1251(a.Description, b.Description) < 0;
        });
    }
    return result;
}

// An account as written: its name with its original letter case, and the stored password.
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
        // Lookup is by lowercased name, and the first line of each name is the one kept.
        const QString key = accounts.nameAt(i).toLower();
        if (!map.contains(key))
            map.insert(key, {accounts.nameAt(i), accounts.valueAt(i)});
    }
    return map;
}

// SameAccount compares names exactly, so a change of letter case alone counts as a change.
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

    // The pointer refers into a map that is const and outlives the loop, so it stays valid.
    const auto find = [](const QHash<QString, AccountLine> &map, const QString &key) {
        const auto found = map.constFind(key);
        return found == map.constEnd() ? nullptr : &found.value();
    };
    KeyedList result;
    for (const QString &key : std::as_const(keys)) {
        const AccountLine *ourLine = find(ourMap, key);
        const AccountLine *theirLine = find(theirMap, key);
        // The conflict shows ours' spelling of the name, else theirs', else the lowercased key.
        const QString shown = ourLine ? ourLine->name : theirLine ? theirLine->name : key;
        // The question is asked only for a conflicting change. conflict.fields stays empty for
        // accounts.
        const AccountLine *chosen = merged(find(baseMap, key), ourLine, theirLine, sameLine, [&] {
            TMergeConflict conflict;
            conflict.kind = SettingsEntry::Account;
            conflict.name = shown;
            conflict.ourGone = !ourLine;
            conflict.theirGone = !theirLine;
            const auto side = [](const AccountLine *line) {
                return line ? u'+' + line->name + QChar(2) + comparablePassword(line->stored)
                            : u"-"_s;
            };
            conflict.key = conflictKey(conflict, side(ourLine), side(theirLine));
            return keepOurs(conflict);
        });
        // A null choice means the account was deleted, so it is left out.
        if (chosen)
            result.addPair(chosen->name, chosen->stored);
    }
    return result;
}

} // namespace

// An element name that is not in the table is returned unchanged as its own title.
QString SettingsFieldTitle(const QString &field)
{
    for (const Field &known : fields) {
        if (field == QLatin1StringView(known.name))
            return QString::fromUtf16(known.title);
    }
    return field;
}

QString SettingsFieldTitles(const QStringList &names)
{
    QStringList titles;
    for (const QString &name : names)
        titles.append(SettingsFieldTitle(name));
    return titles.join(u", "_s);
}

bool SameDescription(const TDBInfo &a, const TDBInfo &b)
{
    // Passwords are compared by comparablePassword first. Then b's stored password is copied into
    // a copy of a, so that operator== judges only the other members.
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
    // Configured comes from ours only if ours changed it; otherwise it comes from theirs.
    result.Configured = ours.Configured != base.Configured ? ours.Configured : theirs.Configured;
    result.Databases = mergeDatabases(base, ours, theirs, keepOurs);
    result.Accounts = mergeAccounts(base, ours, theirs, keepOurs);

    // The current database by its description, from whoever changed it.
    const TSettingsModel &side = sameCurrent(ours, base) ? theirs : ours;
    const auto wanted = currentDescription(side);
    // When that side has no valid current entry, its raw index is copied.
    if (!wanted) {
        result.ActiveDB = side.ActiveDB;
        return result;
    }
    // ActiveDB becomes -1 when the wanted description did not survive the merge; otherwise it is
    // the first entry with that description.
    result.ActiveDB = -1;
    for (std::size_t i = 0; i < result.Databases.size(); ++i) {
        if (result.Databases[i].Description == *wanted) {
            result.ActiveDB = int(i);
            break;
        }
    }
    return result;
}
