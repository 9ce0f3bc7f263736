/*
 * Tests `TDBInfo`, covering its defaults, the positions of the backup and restore option bits, and
 * the split of a connection string into `Server` and `Database` and its composition back. It also
 * covers deep copies of the name maps, the key order of `TNameMap` and the stored form of the
 * password. Every test builds its own objects, so none depends on another.
 */
#include "common/convert.h"
#include "config/dbinfo.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TestDBInfo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaults()
    {
        const TDBInfo info;
        QVERIFY(info.Default);
        QVERIFY(info.BackupDefault);
        QVERIFY(info.RestoreDefault);
        QVERIFY(!info.AddDateTime && !info.AddDayOfWeek && !info.RestoreLast);
        // A default record starts with empty backup and restore option sets.
        QCOMPARE(int(info.BackupOptions.toInt()), 0);
        QCOMPARE(int(info.RestoreOptions.toInt()), 0);
        QCOMPARE(info.PageSize, 0);
        QCOMPARE(info.Dialect, 0);
        QVERIFY(info.Password.isEmpty() && info.Description.isEmpty() && info.GetDatabaseName().isEmpty());
        QVERIFY(info.Tables.empty() && info.Generators.empty());
    }

    void optionBits()
    {
        // Checks only selected positions of the index-to-option mapping.
        QCOMPARE(int(backupOptionAt(0)), int(TBackupOption::IgnoreChecksums));
        QCOMPARE(int(backupOptionAt(3)), int(TBackupOption::NoGarbageCollection));
        QCOMPARE(int(backupOptionAt(6)), int(TBackupOption::ConvertExtTables));
        QCOMPARE(int(restoreOptionAt(0)), int(TRestoreOption::DeactivateIndexes));
        QCOMPARE(int(restoreOptionAt(4)), int(TRestoreOption::Replace));
        QCOMPARE(int(restoreOptionAt(6)), int(TRestoreOption::UseAllSpace));
    }

    void split_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("database");
        QTest::newRow("alias") << u"alias"_s << QString() << u"alias"_s;
        // The text up to the first colon becomes `Server`, unless the rows below show it being
        // read as part of a path.
        QTest::newRow("host and alias") << u"srv:alias"_s << u"srv"_s << u"alias"_s;
        QTest::newRow("host and unix path") << u"srv:/data/base.fdb"_s << u"srv"_s << u"/data/base.fdb"_s;
        QTest::newRow("host only") << u"srv:"_s << u"srv"_s << QString();
        QTest::newRow("windows path") << u"C:\\data\\base.gdb"_s << QString() << u"C:\\data\\base.gdb"_s;
        // The same text as the row above but with forward slashes: here `C` is taken as the host,
        // while with backslashes it stays part of the path.
        QTest::newRow("forward slashes") << u"C:/data/base.gdb"_s << u"C"_s << u"/data/base.gdb"_s;
        // A single colon followed by a backslash keeps the whole text as the database name.
        QTest::newRow("backslash, one colon") << u"srv:\\data\\base.gdb"_s << QString() << u"srv:\\data\\base.gdb"_s;
        QTest::newRow("host and windows path") << u"srv:C:\\data\\base.gdb"_s << u"srv"_s << u"C:\\data\\base.gdb"_s;
        QTest::newRow("host with port") << u"127.0.0.1/3050:/db/a.fdb"_s << u"127.0.0.1/3050"_s << u"/db/a.fdb"_s;
        QTest::newRow("unix path") << u"/var/db/a.fdb"_s << QString() << u"/var/db/a.fdb"_s;
    }

    void split()
    {
        QFETCH(QString, text);
        QFETCH(QString, server);
        QFETCH(QString, database);
        TDBInfo info;
        // Preset values show that both fields are overwritten, including with an empty value.
        info.Server = u"old"_s;
        info.Database = u"old"_s;
        info.SetDatabaseName(text);
        QCOMPARE(info.Server, server);
        QCOMPARE(info.Database, database);
        // Whatever the split, the connection string comes back unchanged.
        QCOMPARE(info.GetDatabaseName(), text);
    }

    void emptyTextChangesNothing()
    {
        TDBInfo info;
        info.Server = u"srv"_s;
        info.Database = u"alias"_s;
        // Unlike `srv:`, which sets an empty `Database`, empty text leaves both fields untouched.
        info.SetDatabaseName(QString());
        QCOMPARE(info.Server, u"srv"_s);
        QCOMPARE(info.Database, u"alias"_s);
    }

    void compose_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("name");
        QTest::newRow("no host") << QString() << u"C:\\data\\base.gdb"_s << u"C:\\data\\base.gdb"_s;
        QTest::newRow("host") << u"srv"_s << u"C:\\data\\base.gdb"_s << u"srv:C:\\data\\base.gdb"_s;
        QTest::newRow("host, no path") << u"srv"_s << QString() << u"srv:"_s;
    }

    void compose()
    {
        QFETCH(QString, server);
        QFETCH(QString, database);
        QFETCH(QString, name);
        TDBInfo info;
        info.Server = server;
        info.Database = database;
        QCOMPARE(info.GetDatabaseName(), name);
        TDBInfo back;
        // Splitting the composed name and composing it again must give back the same text.
        back.SetDatabaseName(info.GetDatabaseName());
        QCOMPARE(back.GetDatabaseName(), name);
    }

    void copyIsIndependent()
    {
        TDBInfo source;
        source.Description = u"Склад"_s;
        source.Tables[u"DOCS"_s] = u"Документы"_s;
        source.BackupOptions = TBackupOption::MetadataOnly | TBackupOption::IgnoreLimbo;
        // The copy must compare equal at first, and later changes to its maps must leave the
        // source's maps untouched.
        TDBInfo copy = source;
        QVERIFY(copy == source);
        copy.Tables[u"DOCS"_s] = u"changed"_s;
        copy.Tables[u"MORE"_s] = u"x"_s;
        copy.Generators[u"G"_s] = u"y"_s;
        QCOMPARE(source.Tables.size(), std::size_t(1));
        QCOMPARE(source.Tables.at(u"DOCS"_s), u"Документы"_s);
        QVERIFY(source.Generators.empty());
        TDBInfo assigned;
        // Assignment must behave like copy construction.
        assigned = source;
        QVERIFY(assigned == source);
    }

    // Keys run in windows-1251 byte order: upper case before lower case,
    // Latin before Cyrillic, "Ё" (0xA8) before "А" (0xC0).
    void mapsOrderByCp1251Bytes()
    {
        TNameMap map;
        for (const QString &key : {u"б"_s, u"А"_s, u"b"_s, u"Ё"_s, u"B"_s, u"_"_s, u"a"_s})
            map[key] = key;
        QStringList keys;
        // Iteration follows key order, so the collected keys show how the map sorts them.
        for (const auto &entry : map)
            keys.append(entry.first);
        // In byte order `B` (0x42) comes before `_` (0x5F), and `_` before `a` (0x61), so the
        // underscore sits between the cases.
        QCOMPARE(keys, (QStringList{u"B"_s, u"_"_s, u"a"_s, u"b"_s, u"Ё"_s, u"А"_s, u"б"_s}));
    }

    void password()
    {
        TDBInfo info;
        info.SetPassword(u"masterkey"_s);
        QVERIFY(info.Password.startsWith(u'#'));
        // The stored form is `#` plus other characters; for the 9 characters of `masterkey` its
        // length is 3 + 18 = 21.
        QCOMPARE(info.Password.size(), 3 + 2 * 9);
        QCOMPARE(info.GetPassword(), u"masterkey"_s);
        // A value without the `#` prefix is returned as it stands.
        info.Password = u"plain"_s;
        QCOMPARE(info.GetPassword(), u"plain"_s);
        // A malformed `#` form throws `EConvertError` instead of returning text.
        info.Password = u"#5AXY"_s;
        QVERIFY_THROWS_EXCEPTION(EConvertError, info.GetPassword());
        // An empty password is stored as an empty string, without a prefix.
        info.SetPassword(QString());
        QVERIFY(info.Password.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDBInfo)
#include "tst_dbinfo.moc"
