/*
 * Describes the rows of the database property list. Each row has a caption and, except for group
 * headings, a function that renders one field of a TDBInfo as text. The table is built on the
 * first call and then returned by reference. The configuration dialog walks it in order twice:
 * once to create the rows and once to fill their values by caption.
 */
#include "dbproperties.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Flags are shown as the Russian words for yes and no.
QString yesNo(bool value)
{
    return value ? u"ДА"_s : u"НЕТ"_s;
}

// A null value function marks a heading, which gets a bold row and is skipped when values are
// filled.
TDBPropertyRow group(const QString &caption)
{
    return {caption, nullptr};
}

// inverted flips the answer shown. Example: with NoGarbageCollection clear, testFlag gives false,
// and false != true is true, so "Сборка мусора" shows ДА.
TDBPropertyRow backupRow(const QString &caption, TBackupOption option, bool inverted = false)
{
    return {caption, [option, inverted](const TDBInfo &info) {
                return yesNo(info.BackupOptions.testFlag(option) != inverted);
            }};
}

// Restore flags are shown as stored, with no inversion.
TDBPropertyRow restoreRow(const QString &caption, TRestoreOption option)
{
    return {caption,
            [option](const TDBInfo &info) { return yesNo(info.RestoreOptions.testFlag(option)); }};
}

} // namespace

// A function-local static, initialised once on the first call; every later call returns the same
// list, so references to it stay valid for the rest of the program.
const QList<TDBPropertyRow> &DBPropertyRows()
{
    // Two backup options are shown the way the settings dialog asks them:
    // garbage collection and the transportable format are on when their
    // "no" bits are clear.
    static const QList<TDBPropertyRow> rows{
        group(u"Общие параметры"_s),
        {u"Сервер"_s, [](const TDBInfo &info) { return info.Server; }},
        {u"Протокол"_s, [](const TDBInfo &info) { return info.Protocol; }},
        {u"База данных"_s, [](const TDBInfo &info) { return info.Database; }},
        {u"SQL сценарий"_s, [](const TDBInfo &info) { return info.Script; }},
        {u"Кодировка"_s, [](const TDBInfo &info) { return info.CharSet; }},
        {u"SQL диалект"_s, [](const TDBInfo &info) { return QString::number(info.Dialect); }},
        {u"Размер страницы"_s, [](const TDBInfo &info) { return QString::number(info.PageSize); }},
        group(u"Резервирование"_s),
        {u"Каталог резервных копий"_s, [](const TDBInfo &info) { return info.BackupDir; }},
        {u"Файл резервных копий"_s, [](const TDBInfo &info) { return info.BackupFile; }},
        {u"Добавлять дату/время"_s, [](const TDBInfo &info) { return yesNo(info.AddDateTime); }},
        {u"Добавлять день недели"_s, [](const TDBInfo &info) { return yesNo(info.AddDayOfWeek); }},
        backupRow(u"Игн.контрольные суммы"_s, TBackupOption::IgnoreChecksums),
        backupRow(u"Игн.транзакции limbo"_s, TBackupOption::IgnoreLimbo),
        backupRow(u"Сохр.только метаданные"_s, TBackupOption::MetadataOnly),
        backupRow(u"Сборка мусора"_s, TBackupOption::NoGarbageCollection, true),
        backupRow(u"Метаданные в старом стиле"_s, TBackupOption::OldMetadataDesc),
        backupRow(u"Транспортабельный формат"_s, TBackupOption::NonTransportable, true),
        group(u"Восстановление"_s),
        {u"Восст.актуальную копию"_s, [](const TDBInfo &info) { return yesNo(info.RestoreLast); }},
        restoreRow(u"Деактивировать индексы"_s, TRestoreOption::DeactivateIndexes),
        restoreRow(u"Не созд.теневые копии"_s, TRestoreOption::NoShadow),
        restoreRow(u"Не восст.ограничения"_s, TRestoreOption::NoValidityCheck),
        restoreRow(u"Восст.одну таблицу за раз"_s, TRestoreOption::OneRelationAtATime),
        restoreRow(u"Создать новый файл БД"_s, TRestoreOption::CreateNewDB),
        restoreRow(u"Переписать существ.файл БД"_s, TRestoreOption::Replace),
        restoreRow(u"100%-ое заполнение страниц"_s, TRestoreOption::UseAllSpace),
    };
    return rows;
}
