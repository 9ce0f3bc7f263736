/*
 * Runs TDBData's Backup and Restore against a live server and checks three outputs: the report
 * window's lines, the message boxes captured by MessageBoxRecorder and the text captured by
 * DbOps::TestLog. initTestCase builds three databases once, and later tests share them. The two
 * private helpers fix the server, protocol, user and options, so each test varies only the
 * database, file and password. Tests with a _data table fetch a quiet flag and pass it through
 * SetQuiet before the operation runs. cleanup calls DbOps::closeReport after each test, so a later
 * test's report can begin with its own banner, as reportShowsServerOutputLineForLine expects.
 */
#include "dbopsutil.h"

#include "common/messages.h"
#include "config/password.h"
#include "platform/messagebox.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QtTest>

#include <utility>

using namespace Qt::Literals::StringLiterals;
using Platform::MessageBoxRecorder;

// Backup and restore through the data module: the server's output in the
// report window, the failure and cancel messages, quiet mode.
class TestDBBackup : public QObject
{
    Q_OBJECT

private:
    QString source;     // a small database with a known table
    QString manyTables; // verbose output of several chunks
    // Filled with 600000 rows in initTestCase, so a cancel test can press Cancel while the server
    // is still working.
    QString large;      // a backup that lasts a few seconds

    // Backs up over TCP as SYSDBA with default TBackupOptions and returns TDBData::Backup's
    // result. The password defaults to the admin password; tests pass a wrong, scrambled or
    // malformed one to steer the outcome.
    bool backup(TDBData &data, const QString &database, const QString &file,
                const QString &password = DbOps::adminPassword())
    {
        return data.Backup(DbOps::server(), database, u"TCP"_s, u"SYSDBA"_s, password, file,
                           TBackupOptions());
    }

    // Restores with Replace and CreateNewDB unless told otherwise. backupAndRestore shows that the
    // restored copy does not take the 16384 passed here.
    bool restore(TDBData &data, const QString &database, const QString &file,
                 TRestoreOptions options = TRestoreOption::Replace | TRestoreOption::CreateNewDB)
    {
        return data.Restore(DbOps::server(), database, u"TCP"_s, u"SYSDBA"_s,
                            DbOps::adminPassword(), file, options, 16384);
    }

private Q_SLOTS:
    void initTestCase()
    {
        VELMO_REQUIRE_SERVER();
        // The two rows hold Cyrillic text, so the round trip in backupAndRestore also checks that
        // the text and the id order survive.
        source =
            DbOps::makeDatabase(u"bk-source"_s, u"create table t (id integer, s varchar(20));\n"
                                                "insert into t values (1, 'один');\n"
                                                "insert into t values (2, 'два');\n"_s);
        QString sql;
        // 150 wide tables make the verbose backup print more than 300 nonblank lines, which
        // reportShowsServerOutputLineForLine requires.
        for (int i = 0; i < 150; ++i)
            sql += u"create table table_with_a_long_name_%1 (id integer not null primary key,"
                   " a varchar(20), b varchar(20), c integer, d date);\n"_s.arg(i);
        manyTables = DbOps::makeDatabase(u"bk-many"_s, sql, 8192);
        // The execute block inserts 600000 rows padded to 150 characters, so a backup of it lasts
        // seconds. The set term lines switch the terminator so the block's inner semicolons do not
        // end the statement early.
        large = DbOps::makeDatabase(
            u"bk-large"_s,
            u"create table t (id integer not null primary key, s varchar(200));\n"
            "set term ^;\n"
            "execute block as declare i int = 0; begin\n"
            "  while (i < 600000) do begin\n"
            "    insert into t values (:i, rpad(:i, 150, 'abc')); i = i + 1;\n"
            "  end\n"
            "end^\n"
            "set term ;^\n"_s,
            8192);
        QVERIFY(DbOps::databaseAnswers(source));
        QVERIFY(DbOps::databaseAnswers(manyTables));
        // The exact count confirms that the block ran to the end before the cancel tests rely on
        // the database's size.
        QCOMPARE(DbOps::queryValue(large, u"select count(*) from t"_s), u"600000"_s);
    }

    void cleanup() { DbOps::closeReport(); }

    void backupAndRestore_data()
    {
        QTest::addColumn<bool>("quiet");
        QTest::newRow("window") << false;
        QTest::newRow("quiet") << true;
    }

    void backupAndRestore()
    {
        QFETCH(bool, quiet);
        TDBData data;
        data.SetQuiet(quiet);
        MessageBoxRecorder boxes;
        const QString file = TestServer::freshPath(u"bk-ok"_s, u"fbk"_s);
        // Each run in the report is marked by Msg(33) framed this way. Counting the banners before
        // the backup tells how many runs this call added, even if the report already held some.
        const QString banner = u"/***   "_s + Msg(33) + u"   ***/"_s;
        const qsizetype bannersBefore = DbOps::reportLines().count(banner);

        QVERIFY(backup(data, source, file));
        QVERIFY(QFileInfo(file).size() > 0);
        QVERIFY(PrReportForm);
        // Window mode shows the run with its banner; quiet mode never starts
        // it, though the output still reaches the hidden log.
        QCOMPARE(PrReportForm->isVisible(), !quiet);
        const QStringList lines = DbOps::reportLines();
        // Window mode adds exactly one banner, and quiet mode adds none.
        QCOMPARE(lines.count(banner), bannersBefore + (quiet ? 0 : 1));
        // Either phrase, ignoring case, shows that the server's verbose output reached the report.
        QVERIFY(lines.join(u'\n').contains(u"closing file"_s, Qt::CaseInsensitive) ||
                lines.join(u'\n').contains(u"committing"_s, Qt::CaseInsensitive));
        // Backup returns only after the run is over, so the form no longer reports running.
        QVERIFY(!PrReportForm->Running());

        const QString copy = TestServer::freshPath(u"bk-restored"_s);
        QVERIFY(restore(data, copy, file));
        // list() joins the rows in id order, so both the text and the order of the backed-up rows
        // must survive the restore.
        QCOMPARE(
            DbOps::queryValue(
                copy,
                u"select cast(list(s, ',') as varchar(100)) from (select s from t order by id)"_s),
            u"один,два"_s);
        // The copy keeps the page size of its backup, not the one passed.
        QCOMPARE(DbOps::queryValue(copy, u"select mon$page_size from mon$database"_s), u"4096"_s);
        // A successful run raises no box in either mode.
        QVERIFY(boxes.boxes().isEmpty());
    }

    void reportShowsServerOutputLineForLine()
    {
        // The report holds the very lines that the server's own tool prints
        // for the same backup: none lost, doubled, split or joined where the
        // reading gathers them into chunks.
        TDBData data;
        MessageBoxRecorder boxes;
        const QString file = TestServer::freshPath(u"bk-lines"_s, u"fbk"_s);
        QVERIFY(backup(data, manyTables, file));
        const QString banner = u"/***   "_s + Msg(33) + u"   ***/"_s;
        const QStringList report = DbOps::reportLines();
        // The banner takes the first line, so the comparison below skips it with mid(1).
        QCOMPARE(report.value(0), banner);

        // Removing the first backup frees the same file name for gbak, so its output can match the
        // report line for line.
        QVERIFY(QFile::remove(file));
        QString printed;
        // -b backs up, -v prints each step and -se goes through the service manager. The exit code
        // must be 0, and printed receives the tool's text.
        QCOMPARE(TestServer::runTool(u"gbak"_s,
                                     {u"-b"_s, u"-v"_s, u"-se"_s, TestServer::serviceName(),
                                      u"-user"_s, u"SYSDBA"_s, u"-password"_s,
                                      DbOps::adminPassword(), manyTables, file},
                                     &printed),
                 0);
        // The tool prints the blank that stands for each line break.
        const auto lines = [](const QStringList &from) {
            QStringList result;
            for (QString line : from) {
                while (line.endsWith(u' '))
                    line.chop(1);
                if (!line.isEmpty())
                    result.append(line);
            }
            return result;
        };
        const QStringList expected = lines(printed.split(u'\n'));
        // Ensures the comparison covers a long output rather than a near-empty one. The message
        // prints the count if it fails.
        QVERIFY2(expected.size() > 300, qPrintable(QString::number(expected.size())));
        QCOMPARE(lines(report.mid(1)), expected);
    }

    void storedPasswordReachesServerPlain()
    {
        TDBData data;
        MessageBoxRecorder boxes;
        const QString file = TestServer::freshPath(u"bk-stored"_s, u"fbk"_s);
        // Passes the password in ScramblePassword's form. The backup can succeed only if the data
        // module turns it back into the plain admin password before the server sees it.
        QVERIFY(backup(data, source, file, ScramblePassword(DbOps::adminPassword())));
        QVERIFY(boxes.boxes().isEmpty());
    }

    void backupFailure_data()
    {
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("password");
        // Never created, so a backup of it fails on the server side even with the right password.
        const QString missing = TestServer::freshPath(u"bk-missing"_s);
        QTest::newRow("no attachment, window") << false << QString() << u"wrong"_s;
        QTest::newRow("no attachment, quiet") << true << QString() << u"wrong"_s;
        QTest::newRow("missing database, window") << false << missing << QString();
        QTest::newRow("missing database, quiet") << true << missing << QString();
    }

    void backupFailure()
    {
        QFETCH(bool, quiet);
        QFETCH(QString, database);
        QFETCH(QString, password);
        // An empty column stands for the working value, so each row breaks exactly one thing: a
        // wrong password against source, or the right password against the missing path.
        if (database.isEmpty())
            database = source;
        if (password.isEmpty())
            password = DbOps::adminPassword();
        DbOps::TestLog log;
        TDBData data;
        data.SetQuiet(quiet);
        MessageBoxRecorder boxes;
        const QString file = TestServer::freshPath(u"bk-failed"_s, u"fbk"_s);

        QVERIFY(!backup(data, database, file, password));
        if (quiet) {
            QVERIFY(boxes.boxes().isEmpty());
            QVERIFY(!PrReportForm->isVisible());
        } else {
            // In window mode the report ends with the failure's catalogue text.
            QCOMPARE(DbOps::reportLines().constLast(), Msg(96));
        }
        // The reason reaches the log in both modes, after the catalogue text,
        // and the box says it too.
        const QString logged = log.text();
        // A space after Msg(96) shows that the server's reason is appended to the catalogue text
        // in the same entry.
        QVERIFY2(logged.contains(Msg(96) + u' '), qPrintable(logged));
        // The margin of 20 characters shows that the log holds more than the catalogue text alone.
        QVERIFY(logged.trimmed().size() > Msg(96).size() + 20);
        if (!quiet) {
            QCOMPARE(boxes.boxes().size(), 1);
            const QString text = boxes.boxes().at(0).text;
            QVERIFY2(text.startsWith(Msg(96) + u'\n'), qPrintable(text));
            // A sentence of ours, then what the server said, as logged.
            QVERIFY2(text.contains(u"\nОтвет сервера: "_s), qPrintable(text));
            // Takes the rest of the line after the first "Ответ сервера: ". For example,
            // "M\nS\nОтвет сервера: X\nY" gives "X", which must also appear in the log.
            const QString server = text.section(u"Ответ сервера: "_s, 1).section(u'\n', 0, 0);
            QVERIFY2(server.size() > 10 && logged.contains(server), qPrintable(text));
            // The same flags as every other failure box in these files.
            QCOMPARE(boxes.boxes().at(0).flags, 0x10u);
            QCOMPARE(boxes.boxes().at(0).caption, Platform::applicationTitle());
        }
    }

    void restoreFailure_data()
    {
        QTest::addColumn<bool>("quiet");
        QTest::newRow("window") << false;
        QTest::newRow("quiet") << true;
    }

    void restoreFailure()
    {
        QFETCH(bool, quiet);
        DbOps::TestLog log;
        TDBData data;
        data.SetQuiet(quiet);
        MessageBoxRecorder boxes;
        const QString target = TestServer::freshPath(u"bk-nothing"_s);
        // The backup file is a fresh path that was never written, so the server cannot open it.
        // The target must not be created.
        QVERIFY(!restore(data, target, TestServer::freshPath(u"bk-absent"_s, u"fbk"_s)));
        QVERIFY(!QFileInfo::exists(target));
        if (quiet) {
            QVERIFY(boxes.boxes().isEmpty());
        } else {
            QCOMPARE(boxes.boxes().size(), 1);
            // The catalogue text, then the server's reason: the copy it
            // cannot open.
            const QString text = boxes.boxes().at(0).text;
            // The catalogue text comes first, then the server's reason, which names the missing
            // backup file.
            QVERIFY2(text.startsWith(Msg(31) + u'\n') && text.contains(u"bk-absent"_s),
                     qPrintable(text));
            QCOMPARE(boxes.boxes().at(0).flags, 0x10u);
            QCOMPARE(DbOps::reportLines().constLast(), Msg(31));
        }
        // The log gets the failure in both modes.
        QVERIFY(log.text().contains(Msg(31)));
    }

    void cancelStopsTheServer()
    {
        DbOps::TestLog log;
        TDBData data;
        MessageBoxRecorder boxes;
        // Pressed at the first output. The output then waits a moment to be
        // read, as behind a busy window: the server, whose backup waits for
        // its reader, cannot finish first however fast it is, so the test
        // shows the stop and not a race with it.
        bool pressed = false;
        // Started when Cancel is pressed, so the elapsed time printed below includes the 3000 ms
        // sleep.
        QElapsedTimer held;
        connect(&data, &TDBData::WorkerOutput, this, [&pressed, &held] {
            // std::exchange sets pressed and returns the old value. Only the first output presses
            // Cancel and sleeps; later emissions return at once.
            if (std::exchange(pressed, true))
                return;
            // Calls the shared report form's Cancel handler, as a click on the button would.
            SharedPrReportForm()->btnCancelClick();
            held.start();
            QThread::msleep(3000);
        });
        const QString file = TestServer::freshPath(u"bk-cancel"_s, u"fbk"_s);
        QVERIFY(!backup(data, large, file));
        QVERIFY(pressed);
        // Reported rather than asserted, because the time depends on the server.
        qInfo("the backup ended %lld ms after Cancel", held.elapsed());

        // Fills the backup's operation name, Msg(33), into message 101. The literal below pins the
        // resulting text.
        const QString cancelled = FormatMsg(101, Msg(33));
        QCOMPARE(cancelled, u"Операция \"Резервирование базы данных\" прервана пользователем."_s);
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().at(0).text, cancelled);
        QCOMPARE(boxes.boxes().at(0).flags, 0x10u);
        QCOMPARE(DbOps::reportLines().constLast(), cancelled);
        QVERIFY(!PrReportForm->Running());
        // The cancel request is cleared once the stop is handled.
        QVERIFY(!PrReportForm->CancelRequested());
        // The log, which keeps what happened after the box is gone, too.
        QVERIFY2(log.text().contains(cancelled), qPrintable(log.text()));

        // The server has stopped writing, not merely the program reading.
        QVERIFY(!QFileInfo::exists(file));
        // Counts user attachments to the large database other than this query's own. Zero means
        // the server's backup attachment is gone.
        QCOMPARE(DbOps::queryValue(large, u"select count(*) from mon$attachments where"
                                          " mon$system_flag = 0 and mon$attachment_id <>"
                                          " current_connection"_s),
                 u"0"_s);
        // Waits and checks again, so a server still writing in the background would leave a file
        // behind.
        QTest::qWait(3000);
        QVERIFY(!QFileInfo::exists(file));
    }

    void cancelledRestoreKeepsTheOldDatabase()
    {
        // Builds the backup with gbak directly, so the restore below has a large file to read, and
        // nothing here touches the report.
        const QString copy = TestServer::freshPath(u"bk-large"_s, u"fbk"_s);
        QCOMPARE(TestServer::runTool(u"gbak"_s, {u"-se"_s, TestServer::serviceName(), u"-user"_s,
                                                 TestServer::info().user, u"-password"_s,
                                                 DbOps::adminPassword(), u"-b"_s, large, copy}),
                 0);
        // The one 'old' row is what must survive the cancelled restore.
        const QString target =
            DbOps::makeDatabase(u"bk-kept"_s, u"create table t (id integer, s varchar(20));\n"
                                              "insert into t values (1, 'old');\n"_s);
        TDBData data;
        MessageBoxRecorder boxes;
        // Cancel fires as soon as the worker starts, before the restore can replace the target.
        connect(&data, &TDBData::WorkerStarted, SharedPrReportForm(),
                &TPrReportForm::btnCancelClick);
        QVERIFY(!restore(data, target, copy));
        QCOMPARE(boxes.boxes().size(), 1);
        // The same cancel message as for the backup, with Msg(35) in place of Msg(33).
        QCOMPARE(boxes.boxes().at(0).text, FormatMsg(101, Msg(35)));
        QCOMPARE(DbOps::queryValue(target, u"select count(*) from t"_s), u"1"_s);
        // The old database must report shutdown mode 0 after the aborted restore.
        QCOMPARE(DbOps::queryValue(target, u"select mon$shutdown_mode from mon$database"_s),
                 u"0"_s);
    }

    void secondBackupContinuesOpenReport()
    {
        TDBData data;
        MessageBoxRecorder boxes;
        const QString banner = u"/***   "_s + Msg(33) + u"   ***/"_s;
        QVERIFY(backup(data, source, TestServer::freshPath(u"bk-first"_s, u"fbk"_s)));
        const QStringList first = DbOps::reportLines();
        // The first run in window mode leaves the report visible, so the second run finds it open.
        QVERIFY(PrReportForm->isVisible());

        QVERIFY(backup(data, source, TestServer::freshPath(u"bk-second"_s, u"fbk"_s)));
        const QStringList both = DbOps::reportLines();
        // The first report stays intact as a prefix. A single empty line follows it, and then the
        // second run's banner.
        QCOMPARE(both.mid(0, first.size()), first);
        QCOMPARE(both.value(first.size()), QString());
        QCOMPARE(both.value(first.size() + 1), banner);
        QCOMPARE(both.count(banner), 2);

        // Once the user has closed it, the next report starts afresh.
        PrReportForm->close();
        QVERIFY(backup(data, source, TestServer::freshPath(u"bk-third"_s, u"fbk"_s)));
        QCOMPARE(DbOps::reportLines().count(banner), 1);
        QCOMPARE(DbOps::reportLines().constFirst(), banner);
        QVERIFY(boxes.boxes().isEmpty());
    }

    void malformedStoredPasswordFails()
    {
        DbOps::TestLog log;
        TDBData data;
        MessageBoxRecorder boxes;
        // A leading '#' marks the stored form, and the rest must be hexadecimal. "zz" is not, so
        // the backup fails with Msg(96) and the reason shown below, in one box.
        QVERIFY(!backup(data, source, TestServer::freshPath(u"bk-badpw"_s, u"fbk"_s), u"#zz"_s));
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().at(0).text,
                 Msg(96) + u"\nПароль в файле настроек поврежден: \"zz\" не является "
                           "шестнадцатеричным числом"_s);
        QVERIFY(log.text().contains(Msg(96)));
    }
};

QTEST_MAIN(TestDBBackup)
#include "tst_dbbackup.moc"
