/*
 * Tests the backup-file helpers. It checks how a copy's name is built from a database's naming
 * settings and a moment, and how a date is read back from a name. It checks how the newest copy
 * and the last copy in a folder are picked, and how restore filters and absolute paths come out.
 * It also checks how a staged copy is prepared beside its target, then committed or discarded,
 * which paths a backup may write through links and hard links, and how an old copy's owner and
 * mode pass to the new one. The helpers at the top build naming records and read and write small
 * files. Each test makes its own temporary folder, so no state passes between tests. Several tests
 * use POSIX calls and the flock command-line tool.
 */
#include "app/backupfiles.h"
#include "app/backuptarget.h"
#include "config/dbinfo.h"
#include "platform/filedialog_gui.h"
#include "platform/stagedlock.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Sets only the naming fields. Left at their defaults, the three flags are off, so naming(dir,
// file) alone describes a plain, unstamped copy name.
TDBInfo naming(const QString &dir, const QString &file, bool dateTime = false,
               bool dayOfWeek = false, bool restoreLast = false)
{
    TDBInfo info;
    info.BackupDir = dir;
    info.BackupFile = file;
    info.AddDateTime = dateTime;
    info.AddDayOfWeek = dayOfWeek;
    info.RestoreLast = restoreLast;
    return info;
}

// The stamps in names carry no seconds, so the expected moments have none either. fileDate results
// are compared against these, so a stamp must read as this same UTC instant.
QDateTime at(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC);
}

// Creates or truncates the file. A failed open fails the test, but QVERIFY2 returns only from this
// helper, so the calling test keeps running.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(bytes);
}

// A file that cannot be opened yields a marker text that no test writes. A comparison then fails
// visibly instead of matching an empty file.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

} // namespace

// QtTest runs each private slot on its own. A slot ending in _data supplies rows that the slot of
// the same name fetches by column name.
class TestBackupFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every row is run with QLocale::c() in makeName, so any day name is the English short form.
    void makeName_data()
    {
        QTest::addColumn<TDBInfo>("info");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("name");

        // 5 December 2026 is a Saturday.
        const QDateTime now(QDate(2026, 12, 5), QTime(14, 7, 59));
        // For example, 5 December 2026 14:07:59 gives the stamp "05-12-26 14-07": day, month and
        // two-digit year, then hour and minute, with seconds dropped. It goes after a blank,
        // before the extension.
        QTest::newRow("date and time")
            << naming(u"/bk"_s, u"base.fbk"_s, true) << now << u"/bk/base 05-12-26 14-07.fbk"_s;
        // A trailing slash or backslash on the folder is not doubled when the folder and the file
        // name are joined.
        QTest::newRow("folder with trailing /")
            << naming(u"/bk/"_s, u"base.fbk"_s, true) << now << u"/bk/base 05-12-26 14-07.fbk"_s;
        QTest::newRow("folder with trailing \\") << naming(u"D:\\Copies\\"_s, u"base.fbk"_s, true)
                                                 << now << u"D:\\Copies\\base 05-12-26 14-07.fbk"_s;
        // With both flags on, only the date-and-time stamp is added and no day name appears.
        QTest::newRow("both flags: date and time win")
            << naming(u"/bk"_s, u"base.fbk"_s, true, true) << now
            << u"/bk/base 05-12-26 14-07.fbk"_s;
        QTest::newRow("day of week")
            << naming(u"/bk"_s, u"base.fbk"_s, false, true) << now << u"/bk/base Sat.fbk"_s;
        QTest::newRow("neither") << naming(u"/bk"_s, u"base.fbk"_s) << now << u"/bk/base.fbk"_s;
        // Without an extension, the stamp ends the name.
        QTest::newRow("no extension")
            << naming(u"/bk"_s, u"base"_s, true) << now << u"/bk/base 05-12-26 14-07"_s;
        // An empty folder gives a bare file name with no leading separator.
        QTest::newRow("no folder, no flags")
            << naming(QString(), u"base.fbk"_s) << now << u"base.fbk"_s;
        QTest::newRow("no folder, date")
            << naming(QString(), u"base.fbk"_s, true) << now << u"base 05-12-26 14-07.fbk"_s;
        QTest::newRow("blanks in the base name") << naming(u"/bk"_s, u"my base.fbk"_s, true) << now
                                                 << u"/bk/my base 05-12-26 14-07.fbk"_s;
        // Only the last dot starts the extension, so "db.v2" keeps its inner dot and the stamp
        // goes before ".fbk".
        QTest::newRow("dots in the base name")
            << naming(u"/bk"_s, u"db.v2.fbk"_s, true) << now << u"/bk/db.v2 05-12-26 14-07.fbk"_s;
        // Hours run from 0 to 23 and every field is padded to two digits. For example, 2 January
        // 2030 23:05 gives "02-01-30 23-05".
        QTest::newRow("24-hour clock, two-digit fields")
            << naming(u"/bk"_s, u"b.fbk"_s, true) << QDateTime(QDate(2030, 1, 2), QTime(23, 5))
            << u"/bk/b 02-01-30 23-05.fbk"_s;
        QTest::newRow("midnight") << naming(u"/bk"_s, u"b.fbk"_s, true)
                                  << QDateTime(QDate(2031, 7, 9), QTime(0, 0))
                                  << u"/bk/b 09-07-31 00-00.fbk"_s;
        QTest::newRow("Cyrillic folder and name") << naming(u"/копии"_s, u"база.fbk"_s, true) << now
                                                  << u"/копии/база 05-12-26 14-07.fbk"_s;
    }

    // The locale is passed in rather than taken from the machine, so the expected names do not
    // depend on where the test runs.
    void makeName()
    {
        QFETCH(TDBInfo, info);
        QFETCH(QDateTime, now);
        QFETCH(QString, name);
        QCOMPARE(BackupFiles::makeName(info, now, QLocale::c()), name);
    }

    // The day part follows the given locale's "ddd" form. The check at the end ensures the
    // expected text is not simply empty.
    void dayNameFollowsTheLocale()
    {
        const TDBInfo info = naming(u"/bk"_s, u"base.fbk"_s, false, true);
        const QDateTime saturday(QDate(2026, 12, 5), QTime(9, 0));
        const QLocale russian(QLocale::Russian, QLocale::Russia);
        QCOMPARE(BackupFiles::makeName(info, saturday, russian),
                 u"/bk/base "_s + russian.toString(saturday.date(), u"ddd"_s) + u".fbk"_s);
        QVERIFY(!russian.toString(saturday.date(), u"ddd"_s).isEmpty());
    }

    // An invalid QDateTime in the date column means fileDate must find no date in that name.
    void fileDate_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QDateTime>("date");

        // An empty base means the stamp is read without checking the text before it.
        const QString none;
        QTest::newRow("dated copy")
            << u"/bk/base 05-12-26 14-07.fbk"_s << none << at(2026, 12, 5, 14, 7);
        // Two-digit years map into 2000 to 2099, so "00" is 2000 and "99" is 2099, never 1999.
        QTest::newRow("two-digit year 00 is 2000")
            << u"base 05-12-00 10-00.fbk"_s << none << at(2000, 12, 5, 10, 0);
        QTest::newRow("year 99 is 2099")
            << u"base 01-01-99 00-00.fbk"_s << none << at(2099, 1, 1, 0, 0);
        // 29-02-28 reads because 2028 is a leap year. The rows below show that impossible calendar
        // dates and out-of-range fields give an invalid result rather than rolling over into the
        // next month or day.
        QTest::newRow("leap day") << u"base 29-02-28 23-59.fbk"_s << none
                                  << at(2028, 2, 29, 23, 59);
        QTest::newRow("31 February") << u"base 31-02-26 10-00.fbk"_s << none << QDateTime();
        QTest::newRow("29 February of a common year")
            << u"base 29-02-27 10-00.fbk"_s << none << QDateTime();
        QTest::newRow("month 13") << u"base 05-13-26 10-00.fbk"_s << none << QDateTime();
        QTest::newRow("day 0") << u"base 00-12-26 10-00.fbk"_s << none << QDateTime();
        QTest::newRow("hour 24") << u"base 05-12-26 24-00.fbk"_s << none << QDateTime();
        QTest::newRow("minute 60") << u"base 05-12-26 10-60.fbk"_s << none << QDateTime();
        // Names with no stamp, with letters or one-digit fields in it, or empty names give no
        // date.
        QTest::newRow("one word") << u"base.fbk"_s << none << QDateTime();
        QTest::newRow("letters") << u"base ab-12-26 10-00.fbk"_s << none << QDateTime();
        QTest::newRow("one-digit field") << u"base 5-12-26 10-00.fbk"_s << none << QDateTime();
        QTest::newRow("empty") << QString() << none << QDateTime();
        // A base with blanks in it is matched whole. With no base given, the stamp is still found
        // from the end of the name despite the blank inside "my base".
        QTest::newRow("blanks in the base name")
            << u"/bk/my base 05-12-26 14-07.fbk"_s << u"my base"_s << at(2026, 12, 5, 14, 7);
        QTest::newRow("blanks, read from the end")
            << u"/bk/my base 05-12-26 14-07.fbk"_s << none << at(2026, 12, 5, 14, 7);
        // A given base that differs from the name's base rejects the name, even though the stamp
        // itself is valid.
        QTest::newRow("another base name")
            << u"/bk/other 05-12-26 14-07.fbk"_s << u"base"_s << QDateTime();
        QTest::newRow("no extension")
            << u"/bk/base 05-12-26 14-07"_s << u"base"_s << at(2026, 12, 5, 14, 7);
        // The dot in the folder "bk.d" is not taken as the start of an extension, so the stamp at
        // the very end still reads.
        QTest::newRow("dotted folder, no extension")
            << u"/bk.d/base 05-12-26 14-07"_s << none << at(2026, 12, 5, 14, 7);
    }

    // Validity must agree in every row. Moments are compared only when a date is expected.
    void fileDate()
    {
        QFETCH(QString, name);
        QFETCH(QString, base);
        QFETCH(QDateTime, date);
        const QDateTime got = BackupFiles::fileDate(name, base);
        QCOMPARE(got.isValid(), date.isValid());
        if (date.isValid())
            QCOMPARE(got, date);
    }

    // isDatedName checks whether a name has the form of a dated copy for the given base and
    // extension.
    void datedNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("dated");
        QTest::newRow("dated") << u"base 05-12-26 14-07.fbk"_s << true;
        // A stamp with letters in its two-character fields still counts as dated: the layout of
        // the fields and separators is checked, not their values.
        QTest::newRow("unreadable stamp of the right shape")
            << u"base xx-yy-zz hh-mm.fbk"_s << true;
        QTest::newRow("plain copy") << u"base.fbk"_s << false;
        QTest::newRow("day-of-week copy") << u"base Sat.fbk"_s << false;
        QTest::newRow("another extension") << u"base 05-12-26 14-07.gbk"_s << false;
        // The base must match exactly ("base2" does not), and an extra seconds field or dots and
        // colons as separators break the form.
        QTest::newRow("longer base") << u"base2 05-12-26 14-07.fbk"_s << false;
        QTest::newRow("seconds added") << u"base 05-12-26 14-07-00.fbk"_s << false;
        QTest::newRow("wrong separators") << u"base 05.12.26 14:07.fbk"_s << false;
    }

    void datedNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, dated);
        QCOMPARE(BackupFiles::isDatedName(name, u"base"_s, u".fbk"_s), dated);
    }

    // newestName ranks copies by the date read from their names, not by their order in the list.
    void newest_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("newest");

        const QString dec1 = u"base 01-12-26 09-00.fbk"_s;
        const QString nov5 = u"base 05-11-26 23-59.fbk"_s;
        QTest::newRow("later date, earlier in the listing") << QStringList{dec1, nov5} << dec1;
        QTest::newRow("later date, later in the listing") << QStringList{nov5, dec1} << dec1;
        // When the dates agree, the minute field decides: 09:01 beats 09:00.
        QTest::newRow("minutes decide")
            << QStringList{u"base 01-12-26 09-01.fbk"_s, dec1} << u"base 01-12-26 09-01.fbk"_s;
        // Under the century rule, "99" (2099) counts as later than "00" (2000).
        QTest::newRow("century: 2099 after 2000")
            << QStringList{u"base 01-01-99 00-00.fbk"_s, u"base 31-12-00 23-59.fbk"_s}
            << u"base 01-01-99 00-00.fbk"_s;
        // A name whose stamp cannot be read ranks below every readable one, whether it is listed
        // first or last.
        QTest::newRow("unreadable ranks below readable, first")
            << QStringList{u"base 31-02-26 10-00.fbk"_s, u"base 01-01-20 00-00.fbk"_s}
            << u"base 01-01-20 00-00.fbk"_s;
        QTest::newRow("unreadable ranks below readable, last")
            << QStringList{u"base 01-01-20 00-00.fbk"_s, u"base zz-zz-zz zz-zz.fbk"_s}
            << u"base 01-01-20 00-00.fbk"_s;
        // When no stamp reads, the greater name by string comparison wins whatever the order. For
        // example, "base 99-…" beats "base 31-…" because '9' comes after '3'.
        QTest::newRow("only unreadable: greater name, listed first")
            << QStringList{u"base 99-99-99 99-99.fbk"_s, u"base 31-02-26 10-00.fbk"_s}
            << u"base 99-99-99 99-99.fbk"_s;
        QTest::newRow("only unreadable: greater name, listed last")
            << QStringList{u"base 31-02-26 10-00.fbk"_s, u"base 99-99-99 99-99.fbk"_s}
            << u"base 99-99-99 99-99.fbk"_s;
        // An empty list gives an empty name.
        QTest::newRow("none") << QStringList{} << QString();
    }

    void newest()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, newest);
        QCOMPARE(BackupFiles::newestName(names, u"base"_s), newest);
    }

    // The folder mixes readable and unreadable dated copies, a copy with another extension, a
    // plain copy and another base's copy. findLast must choose only among this base's ".fbk"
    // copies.
    void findLastInAFolder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.path();
        for (const QString &name : {u"base 05-11-26 23-59.fbk"_s, u"base 01-12-26 09-00.fbk"_s,
                                    u"base 31-02-26 10-00.fbk"_s, u"base 02-12-26 09-00.gbk"_s,
                                    u"base.fbk"_s, u"other 03-12-26 09-00.fbk"_s})
            writeFile(path + u'/' + name, "x");
        // A folder named like a newer copy is no copy.
        QVERIFY(QDir(path).mkdir(u"base 09-12-26 09-00.fbk"_s));

        // This date is a Saturday, which matches "Sat" in the C locale.
        const QDate today(2026, 12, 5);
        // With restore-last on, the newest readable dated copy wins: 1 December over 5 November.
        // The 31 February copy does not read, and the folder named like a 9 December copy is
        // passed over.
        QCOMPARE(BackupFiles::findLast(naming(path, u"base.fbk"_s, false, false, true), today,
                                       QLocale::c()),
                 path + u"/base 01-12-26 09-00.fbk"_s);
        // With restore-last on, the flags for naming new copies do not change which copy is
        // restored, and a trailing slash on the folder is not doubled.
        QCOMPARE(BackupFiles::findLast(naming(path + u'/', u"base.fbk"_s, true, true, true), today,
                                       QLocale::c()),
                 path + u"/base 01-12-26 09-00.fbk"_s);
        // When no copy of the base exists, findLast falls back to the plain name in the folder.
        QCOMPARE(BackupFiles::findLast(naming(path, u"none.fbk"_s, false, false, true), today,
                                       QLocale::c()),
                 path + u"/none.fbk"_s);
        // With restore-last off and both flags on, the result is today's day-of-week name rather
        // than a date-and-time name.
        QCOMPARE(
            BackupFiles::findLast(naming(path, u"base.fbk"_s, true, true), today, QLocale::c()),
            path + u"/base Sat.fbk"_s);
        // With only date and time on and restore-last off, the plain name comes back without any
        // stamp.
        QCOMPARE(BackupFiles::findLast(naming(path, u"base.fbk"_s, true), today, QLocale::c()),
                 path + u"/base.fbk"_s);
    }

    // The copies' modification times are set some days back: Wed 2 days, Mon 3 days, Fri 9 days.
    // "Xyz" is not a day name, "Tue.gbk" has another extension and "other Thu" has another base,
    // so none of these competes.
    void findLastFallsBackToTheDayCopies()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.path();
        // The times are relative to the real present, so the order by modification time holds
        // whenever the test runs. The date passed to findLast does not decide here.
        const QDateTime now = QDateTime::currentDateTime();
        const QList<QPair<QString, int>> files{{u"base Mon.fbk"_s, 3}, {u"base Wed.fbk"_s, 2},
                                               {u"base Fri.fbk"_s, 9}, {u"base Xyz.fbk"_s, 1},
                                               {u"base Tue.gbk"_s, 1}, {u"other Thu.fbk"_s, 1},
                                               {u"base.fbk"_s, 0}};
        // Each file is written first and then reopened, because setFileTime works only on an open
        // file.
        for (const auto &[name, daysAgo] : files) {
            writeFile(path + u'/' + name, "x");
            QFile file(path + u'/' + name);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(now.addDays(-daysAgo), QFileDevice::FileModificationTime));
        }
        // Only day-of-week naming and restore-last are on, so findLast falls back to the day
        // copies.
        const TDBInfo info = naming(path, u"base.fbk"_s, false, true, true);
        // Written last, not named after the latest weekday.
        QCOMPARE(BackupFiles::findLast(info, QDate(2026, 12, 5), QLocale::c()),
                 path + u"/base Wed.fbk"_s);
        // A dated copy still wins over every day copy.
        writeFile(path + u"/base 01-01-20 09-00.fbk"_s, "x");
        // Any dated copy beats the day copies, even one dated 2020, long before their modification
        // times.
        QCOMPARE(BackupFiles::findLast(info, QDate(2026, 12, 5), QLocale::c()),
                 path + u"/base 01-01-20 09-00.fbk"_s);
    }

    // Every "~/" in the expected path is replaced with the canonical temporary folder before the
    // comparison.
    void absolutePaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected"); // "~/" stands for the current folder
        QTest::newRow("relative file") << u"copies/base.fbk"_s << u"~/copies/base.fbk"_s;
        // "." and ".." are resolved, so "./a/../base.fbk" becomes the file directly in the current
        // folder.
        QTest::newRow("dots") << u"./a/../base.fbk"_s << u"~/base.fbk"_s;
        QTest::newRow("bare name") << u"base.fbk"_s << u"~/base.fbk"_s;
        QTest::newRow("absolute") << u"/srv/copies/base.fbk"_s << u"/srv/copies/base.fbk"_s;
        // Drive and network-share paths come back unchanged, so they are taken as absolute
        // whatever the host system.
        QTest::newRow("drive") << u"D:\\arch\\base.fbk"_s << u"D:\\arch\\base.fbk"_s;
        QTest::newRow("network share")
            << u"\\\\host\\arch\\base.fbk"_s << u"\\\\host\\arch\\base.fbk"_s;
        // An empty path stays empty rather than becoming the current folder.
        QTest::newRow("empty") << QString() << QString();
    }

    void absolutePaths()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        const QString result = BackupFiles::absolutePath(path);
        // The current folder is restored before the comparison. A failing QCOMPARE returns from
        // the slot and would otherwise leave the process inside a folder about to be removed.
        QDir::setCurrent(previous);
        // The expectation uses the canonical path, so the result must have any links in the
        // temporary folder's own path resolved.
        QCOMPARE(result,
                 QString(expected).replace(u"~/"_s, QDir(dir.path()).canonicalPath() + u'/'));
    }

    // Calls findLast with its defaults for date and locale. The blank inside "my base" must not
    // split the base, so the 5 December copy beats the 4 December one.
    void findLastWithBlanksInTheBaseName()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        writeFile(dir.path() + u"/my base 05-12-26 14-07.fbk"_s, "x");
        writeFile(dir.path() + u"/my base 04-12-26 14-07.fbk"_s, "x");
        QCOMPARE(BackupFiles::findLast(naming(dir.path(), u"my base.fbk"_s, false, false, true)),
                 dir.path() + u"/my base 05-12-26 14-07.fbk"_s);
    }

    // Built filters use the form label|patterns|label|patterns, with ';' between patterns.
    // qtNameFilters turns each pair into "label (patterns)", with blanks between the patterns and
    // "*.*" changed to "*".
    void restoreFilter_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("qtFilters");

        // When the file has an extension, a first pair limited to that extension comes before the
        // general pair and the all-files pair.
        QTest::newRow("with extension")
            << u"base.fbk"_s
            << u"Мои файлы резервных копий (*.fbk)|*.fbk|Файлы резервных копий|*.fbk;*.gbk;*.ibk|Все файлы|*.*"_s
            << QStringList{u"Мои файлы резервных копий (*.fbk)"_s,
                           u"Файлы резервных копий (*.fbk *.gbk *.ibk)"_s, u"Все файлы (*)"_s};
        // Without an extension, only the general backup pair and the all-files pair remain.
        QTest::newRow("without extension")
            << u"base"_s << u"Файлы резервных копий|*.fbk;*.gbk;*.ibk|Все файлы|*.*"_s
            << QStringList{u"Файлы резервных копий (*.fbk *.gbk *.ibk)"_s, u"Все файлы (*)"_s};
    }

    void restoreFilter()
    {
        QFETCH(QString, file);
        QFETCH(QString, filter);
        QFETCH(QStringList, qtFilters);
        // Both rows share the folder "/bk", so only the file name varies between them.
        const QString built = BackupFiles::restoreFilter(naming(u"/bk"_s, file));
        QCOMPARE(built, filter);
        QCOMPARE(Platform::qtNameFilters(built), qtFilters);
    }

    // A staged backup writes under another name beside the target. The target name appears only at
    // commit.
    void stagedOntoNothingAppearsOnlyOnCommit()
    {
        QTemporaryDir dir;
        const QString target = dir.path() + u"/copy.fbk"_s;
        {
            // The write name is fixed when the object is made, before prepare.
            TStagedBackup staged(target);
            QVERIFY(staged.writeName() != target);
            QVERIFY(staged.prepare());
            writeFile(staged.writeName(), "new");
            // A run killed now leaves no partial copy under the target's name.
            QVERIFY(!QFile::exists(target));
            // commit puts the staged file in the target's place.
            QVERIFY(staged.commit());
        }
        // The inner scope has ended, so the staged object's destructor has already run before this
        // check.
        QCOMPARE(readFile(target), QByteArray("new"));

        // A failed backup onto nothing leaves nothing behind.
        {
            // discard leaves neither the staged file nor a lock file: only copy.fbk is listed.
            TStagedBackup staged(dir.path() + u"/failed.fbk"_s);
            QVERIFY(staged.prepare());
            writeFile(staged.writeName(), "partial");
            staged.discard();
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"copy.fbk"_s});
    }

    // A staged copy belongs to the run that holds the lock of its lock file.
    // Only copies whose lock nobody holds are removed: one whose run goes on
    // (here another process, which could as well live in a container or on
    // another machine) stays, and so does one without a lock file.
    void prepareRemovesOnlyStagedCopiesNobodyOwns()
    {
        QTemporaryDir dir;
        const QString target = dir.path() + u"/copy.fbk"_s;
        writeFile(target, "old");
        // A staged name is the target's name, ".~velmo-" and sixteen hexadecimal digits. Its lock
        // file's name comes from TStagedLock::lockName.
        const auto staged = [](const char *digits) {
            return u"copy.fbk.~velmo-"_s + QLatin1String(digits);
        };
        // A staged copy whose lock file nobody holds. Neither it nor its lock file is in the
        // expected list, so prepare must remove both.
        const QString ended = staged("0123456789abcdef");
        writeFile(dir.filePath(ended), "partial");
        writeFile(dir.filePath(TStagedLock::lockName(ended)), "");
        // A lock file with no staged copy beside it and no holder is also not expected after
        // prepare.
        const QString loneLock = TStagedLock::lockName(staged("1111111111111111"));
        writeFile(dir.filePath(loneLock), "");
        const QString running = staged("2222222222222222");
        writeFile(dir.filePath(running), "being written");
        // flock holds an exclusive lock on this copy's lock file in a separate process for 60
        // seconds, standing for a run that is still writing.
        QProcess owner;
        owner.start(u"flock"_s, {u"--exclusive"_s, dir.filePath(TStagedLock::lockName(running)),
                                 u"sleep"_s, u"60"_s});
        QVERIFY(owner.waitForStarted(10000));
        // The guard kills the flock process however the slot ends, so no child process outlives
        // the test.
        const auto end = qScopeGuard([&owner] {
            owner.kill();
            owner.waitForFinished(10000);
        });
        // flock creates the lock file only after the process has started, so the test waits for
        // it.
        QTRY_VERIFY(QFile::exists(dir.filePath(TStagedLock::lockName(running))));
        // These names must all survive prepare: the running copy and its held lock, a staged copy
        // without a lock file, names not of the staged form, another target's staged pair, and a
        // plain ".tmp" file.
        const QStringList others{
            running,
            TStagedLock::lockName(running),
            staged("3333333333333333"),                   // no lock file: kept on purpose
            u"copy.fbk.~velmo-desk-4242-0badf00d"_s,       // not a staged name
            u"other.fbk.~velmo-4444444444444444"_s,        // another target's
            u"other.fbk.~velmo-4444444444444444.lock"_s,
            u"copy.fbk.tmp"_s};
        // The running copy and its lock already exist; only the other names are created.
        for (const QString &name : others) {
            if (!QFile::exists(dir.filePath(name)))
                writeFile(dir.filePath(name), "x");
        }

        // The new run's own write name must itself have the staged form for this target.
        TStagedBackup next(target);
        QVERIFY(TStagedBackup::isStagedName(QFileInfo(next.writeName()).fileName(),
                                            u"copy.fbk"_s));
        QString error;
        QVERIFY2(next.prepare(&error), qPrintable(error));
        // This run's own lock is held while it writes.
        const QString ownLock = TStagedLock::lockName(next.writeName());
        // flock with --nonblock exits with 1 when the lock is already taken. This shows that
        // prepare holds the run's own lock.
        QCOMPARE(QProcess::execute(u"flock"_s, {u"--nonblock"_s, ownLock, u"true"_s}), 1);
        QStringList expected = others;
        expected.append(u"copy.fbk"_s);
        // prepare creates the run's lock file and an empty staged file before anything is written
        // into it.
        expected.append(QFileInfo(ownLock).fileName());
        // The staged file is made before the server writes into it.
        expected.append(QFileInfo(next.writeName()).fileName());
        expected.sort();
        // Sorted by name, so the listing compares directly with the sorted expectation.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
        // The running copy's contents stay untouched.
        QCOMPARE(readFile(dir.filePath(running)), QByteArray("being written"));

        writeFile(next.writeName(), "new");
        QVERIFY(next.commit());
        // Once committed, the run's lock file is gone.
        QVERIFY(!QFile::exists(ownLock));
        QCOMPARE(readFile(target), QByteArray("new"));
    }

    // Anyone who may write the folder may put a named pipe at a staged copy's
    // lock name: the clean-up before a backup passes it by, neither waiting
    // for a writer to the pipe nor removing the staged copy beside it.
    void prepareIsNotHeldUpByAPipeAtALockName()
    {
        QTemporaryDir dir;
        const QString target = dir.path() + u"/copy.fbk"_s;
        const QString staged = dir.filePath(u"copy.fbk.~velmo-5555555555555555"_s);
        writeFile(staged, "partial");
        const QByteArray pipe = QFile::encodeName(TStagedLock::lockName(staged));
        // Opening a named pipe for reading blocks until a writer opens it, unless the open is
        // non-blocking.
        QCOMPARE(::mkfifo(pipe.constData(), 0666), 0);

        TStagedBackup next(target);
        // prepare runs on another thread, so a blocked open shows up as a timeout rather than a
        // hung test.
        auto prepared = std::async(std::launch::async, [&next] { return next.prepare(); });
        // A writer is opened only when the ten seconds run out. With a reader already waiting, a
        // non-blocking write open succeeds and releases the reader, so the thread can finish
        // before the test fails.
        if (prepared.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // A writer lets the waiting clean-up go on, so that the test ends.
            const int writer = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK);
            prepared.wait();
            if (writer >= 0)
                ::close(writer);
            QFAIL("the backup waited for a writer to the pipe");
        }
        // prepare succeeds, keeps the staged copy beside the pipe, and leaves the pipe in place as
        // a pipe: lstat does not follow it.
        QVERIFY(prepared.get());
        QCOMPARE(readFile(staged), QByteArray("partial"));
        struct stat st {};
        QCOMPARE(::lstat(pipe.constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
        // discard removes this run's own files before the temporary folder goes.
        next.discard();
    }

    void prepareFailsWhereNothingCanBeCreated()
    {
        QTemporaryDir dir;
        // A file where the folder should be: nothing can be created in it.
        writeFile(dir.filePath(u"plain"_s), "a file");
        // The target's folder is a regular file, so prepare can create nothing there.
        TStagedBackup staged(dir.filePath(u"plain/copy.fbk"_s));
        QString error;
        QVERIFY(!staged.prepare(&error));
        // The error names the path that blocked creation.
        QVERIFY2(error.contains(dir.filePath(u"plain"_s)), qPrintable(error));
        // A failed prepare leaves no file behind beside the plain file.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"plain"_s});
    }

    void stagedReplacesOnlyOnCommit()
    {
        QTemporaryDir dir;
        const QString target = dir.path() + u"/copy.fbk"_s;
        writeFile(target, "old");

        {
            TStagedBackup staged(target);
            QVERIFY(staged.writeName() != target);
            // The staged file lies in the same folder as the target, so putting it in the target's
            // place is a rename within one file system.
            QCOMPARE(BackupFiles::folderPart(staged.writeName()), dir.path());
            // Nothing exists at the write name before prepare.
            QVERIFY(!QFile::exists(staged.writeName()));
            QVERIFY(staged.prepare());
            writeFile(staged.writeName(), "new");
            // Until commit, the old copy keeps its contents.
            QCOMPARE(readFile(target), QByteArray("old"));
            QVERIFY(staged.commit());
        }
        QCOMPARE(readFile(target), QByteArray("new"));
        // After commit, neither the staged file nor the lock file remains.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"copy.fbk"_s});

        // The write name is kept so it can be checked once the object is destroyed.
        QString staging;
        {
            TStagedBackup staged(target);
            staging = staged.writeName();
            QVERIFY(staged.prepare());
            writeFile(staging, "broken");
            // Going away without commit counts as a failure.
        }
        // Destroying the object without a commit discards the staged file and leaves the committed
        // copy as it was.
        QCOMPARE(readFile(target), QByteArray("new"));
        QVERIFY(!QFile::exists(staging));
    }

    void failedReplaceKeepsTheOld()
    {
        QTemporaryDir dir;
        // A folder in the target's place cannot be replaced by a file.
        const QString target = dir.path() + u"/copy.fbk"_s;
        // A non-empty folder stands where the target should go, so the rename at commit fails.
        QVERIFY(QDir(dir.path()).mkpath(u"copy.fbk/inner"_s));
        TStagedBackup staged(target);
        QVERIFY(staged.prepare());
        writeFile(staged.writeName(), "new");
        QString error;
        // The failed commit names the target in its error, removes the staged file and leaves the
        // folder with its content.
        QVERIFY(!staged.commit(&error));
        QVERIFY(error.contains(target));
        QVERIFY(!QFile::exists(staged.writeName()));
        QVERIFY(QFileInfo(target + u"/inner"_s).isDir());
    }

    // Any name the server writes, up to the file system's limit, can be
    // staged: the staged name and its lock file's stay within the limit.
    void stagedNamesOfLongTargets_data()
    {
        // Lengths are in bytes: 223 + 4 = 227 and 251 + 4 = 255. 125 two-byte letters + 4 = 254,
        // so the staged name must be shortened to keep it and its lock name within 255 bytes.
        QTest::addColumn<QString>("name");
        QTest::newRow("227 bytes") << QString(223, u'a') + u".fbk"_s;
        QTest::newRow("255 bytes") << QString(251, u'b') + u".fbk"_s;
        // Two bytes a letter: the cut falls between letters.
        QTest::newRow("254 bytes, Cyrillic") << QString(125, u'ж') + u".fbk"_s;
    }

    void stagedNamesOfLongTargets()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString target = dir.filePath(name);
        writeFile(target, "old");
        TStagedBackup staged(target);
        const QString stagedName = QFileInfo(staged.writeName()).fileName();
        // Measured after encodeName, because the 255 limit counts bytes, not characters.
        QVERIFY(QFile::encodeName(TStagedLock::lockName(stagedName)).size() <= 255);
        // A shortened name is still recognised as staged for its own target and not for another
        // one.
        QVERIFY(TStagedBackup::isStagedName(stagedName, name));
        QVERIFY(!TStagedBackup::isStagedName(stagedName, u"other.fbk"_s));
        QString error;
        QVERIFY2(staged.prepare(&error), qPrintable(error));
        writeFile(staged.writeName(), "new");
        QVERIFY2(staged.commit(&error), qPrintable(error));
        QCOMPARE(readFile(target), QByteArray("new"));
        // After commit, only the target remains, with no staged or lock file.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    }

    // The staged file is this run's own from before the server writes until
    // the rename: one swapped for another user's link or file meanwhile is
    // neither put in the target's place nor written through, and the old
    // copy stays.
    void stagedFileSwappedIsRefused_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("a link") << true;
        QTest::newRow("a file") << false;
    }

    void stagedFileSwappedIsRefused()
    {
        QFETCH(bool, link);
        QTemporaryDir dir;
        const QString target = dir.filePath(u"copy.fbk"_s);
        const QString victim = dir.filePath(u"victim"_s);
        writeFile(target, "old");
        writeFile(victim, "precious");
        TStagedBackup staged(target);
        QVERIFY(staged.prepare());
        // Made exclusively and without following a link, before the server
        // writes: nothing of anybody else's is there to be written through.
        QVERIFY(QFileInfo(staged.writeName()).isFile());
        QVERIFY(!QFileInfo(staged.writeName()).isSymLink());
        QCOMPARE(QFileInfo(staged.writeName()).size(), 0);
        // The staged file is replaced by a link to another file, or by a file with other contents.
        QVERIFY(QFile::remove(staged.writeName()));
        if (link)
            QVERIFY(QFile::link(victim, staged.writeName()));
        else
            writeFile(staged.writeName(), "planted");
        QString error;
        // commit refuses, with the word "подменён" in its error. The old copy and the link's
        // destination keep their contents, and the target does not become a link.
        QVERIFY(!staged.commit(&error));
        QVERIFY2(error.contains(u"подменён"_s), qPrintable(error));
        QCOMPARE(readFile(target), QByteArray("old"));
        QCOMPARE(readFile(victim), QByteArray("precious"));
        QVERIFY(!QFileInfo(target).isSymLink());
        // Another's file is not this run's to remove.
        QCOMPARE(QFileInfo(staged.writeName()).isSymLink(), link);
    }

    // A new copy takes the old copy's owner, group and mode, as the server's
    // own overwrite of the old copy would; the staged file is nobody else's
    // to read while the server writes it.
    void newCopyTakesTheOldCopysOwnership_data()
    {
        // An owner of 0 means the test's own user. 65534 is used as another user's id and group,
        // which only root can set.
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("owner");
        QTest::newRow("0600") << 0600 << 0;
        QTest::newRow("0640") << 0640 << 0;
        QTest::newRow("0400") << 0400 << 0;
        QTest::newRow("0660 of another user") << 0660 << 65534;
        QTest::newRow("0644 of another user") << 0644 << 65534;
    }

    void newCopyTakesTheOldCopysOwnership()
    {
        QFETCH(int, mode);
        QFETCH(int, owner);
        if (owner != 0 && ::geteuid() != 0)
            QSKIP("another user's copy needs root to make");
        QTemporaryDir dir;
        const QString target = dir.filePath(u"copy.fbk"_s);
        writeFile(target, "old");
        const QByteArray path = QFile::encodeName(target);
        // For the test's own user, this chown keeps the effective user and group, so every row
        // runs the same steps.
        QCOMPARE(::chown(path.constData(), uid_t(owner == 0 ? ::geteuid() : owner),
                         gid_t(owner == 0 ? ::getegid() : owner)),
                 0);
        QCOMPARE(::chmod(path.constData(), mode_t(mode)), 0);
        struct stat before {};
        // The old copy's identity, owner and group are recorded before the backup replaces it.
        QCOMPARE(::stat(path.constData(), &before), 0);

        TStagedBackup staged(target, target);
        QVERIFY(staged.prepare());
        struct stat writing {};
        QCOMPARE(::stat(QFile::encodeName(staged.writeName()).constData(), &writing), 0);
        // While being written, the staged file has no group or other permission bits, whatever the
        // old copy's mode.
        QCOMPARE(writing.st_mode & 0077, mode_t(0));
        writeFile(staged.writeName(), "new");
        QVERIFY(staged.commit());
        struct stat after {};
        QCOMPARE(::stat(path.constData(), &after), 0);
        QCOMPARE(readFile(target), QByteArray("new"));
        // A new inode shows the old copy was replaced, not written over. Its permission bits,
        // owner and group still equal the old copy's.
        QVERIFY(after.st_ino != before.st_ino);
        QCOMPARE(after.st_mode & 07777, mode_t(mode));
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_gid, before.st_gid);
    }

    void backupCopies_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("copy");
        // The first bytes of a copy the server wrote.
        QTest::newRow("server's copy") << QByteArray::fromHex("0002040a00000004040100") << true;
        QTest::newRow("text") << QByteArray("xx") << false;
        QTest::newRow("one byte") << QByteArray::fromHex("00") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("another header") << QByteArray::fromHex("0102040a") << false;
    }

    void backupCopies()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, copy);
        QTemporaryDir dir;
        writeFile(dir.path() + u"/copy.fbk"_s, bytes);
        QCOMPARE(BackupFiles::isBackupCopy(dir.path() + u"/copy.fbk"_s), copy);
        // A folder is never taken for a copy.
        QVERIFY(!BackupFiles::isBackupCopy(dir.path()));
    }

    void folders_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::newRow("nested") << u"/a/b/c.fbk"_s << u"/a/b"_s;
        // folderPart gives "/" for a file in the root and an empty string for a bare name. In
        // other cases the result has no trailing separator.
        QTest::newRow("root") << u"/c.fbk"_s << u"/"_s;
        QTest::newRow("bare name") << u"c.fbk"_s << QString();
        QTest::newRow("relative") << u"x/c.fbk"_s << u"x"_s;
    }

    void folders()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QCOMPARE(BackupFiles::folderPart(path), folder);
    }

    void makeFolderCreatesEveryLevel()
    {
        QTemporaryDir dir;
        const QString target = dir.path() + u"/one/two/three/copy.fbk"_s;
        // makeFolderOf creates every missing level but not the file itself.
        QVERIFY(BackupFiles::makeFolderOf(target));
        QVERIFY(QFileInfo(dir.path() + u"/one/two/three"_s).isDir());
        QVERIFY(!QFile::exists(target));
        // A bare name has no folder to make, and the call still succeeds.
        QVERIFY(BackupFiles::makeFolderOf(u"bare.fbk"_s));
    }

    void temporaryFileIsNewAndEmpty()
    {
        // Each call gives a new file; the test removes both itself.
        const QString first = BackupFiles::makeTemporaryFile();
        const QString second = BackupFiles::makeTemporaryFile();
        QVERIFY(!first.isEmpty());
        QVERIFY(first != second);
        // The file sits directly in the system temporary folder, not in a subfolder.
        QCOMPARE(QFileInfo(first).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
        QCOMPARE(QFileInfo(first).size(), 0);
        QFile::remove(first);
        QFile::remove(second);
    }

    // Where a backup into a chosen file writes, and when that file is the
    // database: by its path, through links of the file or of its folder,
    // or as another name of the same file.
    void backupTargets_data()
    {
        // Targets are relative to the temporary folder. An empty written column means the target
        // is refused, and the refusal must then contain the text in the last column.
        QTest::addColumn<QString>("target");  // in a folder with base.fdb, other.fbk and links
        QTest::addColumn<QString>("written"); // empty: refused
        QTest::addColumn<QString>("refusal");
        QTest::newRow("another file") << u"other.fbk"_s << u"other.fbk"_s << QString();
        QTest::newRow("a new file") << u"new.fbk"_s << u"new.fbk"_s << QString();
        // Links are followed, even through a chain, to the file they end at. Both latest.fbk and
        // newest.fbk lead to other.fbk, which is the file written.
        QTest::newRow("a link to another file") << u"latest.fbk"_s << u"other.fbk"_s << QString();
        QTest::newRow("a link to a link") << u"newest.fbk"_s << u"other.fbk"_s << QString();
        // The database is refused by its own name, through a link, through a linked folder, or as
        // a hard link. A hard link shares no path with the database, so it is recognised as the
        // same file rather than by its name.
        QTest::newRow("the database") << u"base.fdb"_s << QString() << u"самой базы данных"_s;
        QTest::newRow("a link to the database")
            << u"base-link.fdb"_s << QString() << u"самой базы данных"_s;
        QTest::newRow("the database through a linked folder")
            << u"linked/base.fdb"_s << QString() << u"самой базы данных"_s;
        QTest::newRow("a hard link of the database")
            << u"hard.fdb"_s << QString() << u"самой базы данных"_s;
        // Two links that point at each other are refused instead of being followed without end.
        QTest::newRow("links in a circle") << u"circle-a"_s << QString() << u"по кругу"_s;
        // Another user's link could lead the copy anywhere the program may
        // write; the kernel follows none in a sticky folder either.
        QTest::newRow("another user's link")
            << u"foreign.fbk"_s << QString() << u"другого пользователя"_s;
        QTest::newRow("an own link to another user's link")
            << u"via-foreign.fbk"_s << QString() << u"другого пользователя"_s;
        // Such a name read as text would name another file than the link's.
        QTest::newRow("a link to a name that is not UTF-8")
            << u"latin1.fbk"_s << QString() << u"UTF-8"_s;
    }

    void backupTargets()
    {
        QFETCH(QString, target);
        QFETCH(QString, written);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        // Gives a path inside the temporary folder.
        const auto in = [&dir](const QString &name) { return dir.filePath(name); };
        writeFile(in(u"base.fdb"_s), "the database");
        writeFile(in(u"other.fbk"_s), "a copy");
        QVERIFY(QFile::link(in(u"other.fbk"_s), in(u"latest.fbk"_s)));
        QVERIFY(QFile::link(in(u"latest.fbk"_s), in(u"newest.fbk"_s)));
        QVERIFY(QFile::link(in(u"base.fdb"_s), in(u"base-link.fdb"_s)));
        // linked points at the temporary folder itself, so linked/base.fdb reaches the database
        // through a folder link.
        QVERIFY(QFile::link(dir.path(), in(u"linked"_s)));
        // ::link makes a hard link, which QFile has no call for.
        QCOMPARE(::link(QFile::encodeName(in(u"base.fdb"_s)).constData(),
                        QFile::encodeName(in(u"hard.fdb"_s)).constData()),
                 0);
        // circle-a at first points at a name that does not exist yet; the next line closes the
        // circle.
        QVERIFY(QFile::link(in(u"circle-b"_s), in(u"circle-a"_s)));
        QVERIFY(QFile::link(in(u"circle-a"_s), in(u"circle-b"_s)));
        // foreign.fbk points at the database, yet its expected refusal is about the other user.
        // The owner's refusal therefore comes before the database's.
        QVERIFY(QFile::link(in(u"base.fdb"_s), in(u"foreign.fbk"_s)));
        QVERIFY(QFile::link(in(u"foreign.fbk"_s), in(u"via-foreign.fbk"_s)));
        // ::symlink takes the bytes as given, so the link's target holds a byte sequence that is
        // not valid UTF-8.
        QCOMPARE(::symlink("copie-\xe9.fbk", QFile::encodeName(in(u"latin1.fbk"_s)).constData()), 0);
        // lchown changes the link itself, not the database it points to. Setting another owner
        // needs root, so the row is skipped otherwise.
        if (target.contains(u"foreign"_s)) {
            if (::geteuid() != 0)
                QSKIP("another user's link needs root to plant");
            QCOMPARE(::lchown(QFile::encodeName(in(u"foreign.fbk"_s)).constData(), 65534, 65534),
                     0);
        }

        // resolve takes the chosen path and the database path. It returns either the file that
        // would be written or a refusal text.
        const BackupTarget::TResolved resolved =
            BackupTarget::resolve(in(target), in(u"base.fdb"_s));
        if (refusal.isEmpty()) {
            QVERIFY2(resolved.refusal.isEmpty(), qPrintable(resolved.refusal));
            QCOMPARE(resolved.file, in(written));
        } else {
            QVERIFY2(resolved.refusal.contains(refusal), qPrintable(resolved.refusal));
            // Every refusal names the target path as it was given.
            QVERIFY(resolved.refusal.contains(in(target)));
        }
        // No row changes the database's contents.
        QCOMPARE(readFile(in(u"base.fdb"_s)), QByteArray("the database"));
    }
};

// Runs the tests with a core application object only, with no GUI application.
QTEST_GUILESS_MAIN(TestBackupFiles)
#include "tst_backupfiles.moc"
