// A restore never loses the database it replaces: whatever goes wrong with
// the copy, the disk or the server, the old database is still there with all
// its rows. The built program is run as an administrator runs it; results
// are checked with the server's own tools.
#include "restorerun.h"

#include "common/messages.h"
#include "config/configdata.h"
#include "config/dbinfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

using namespace RestoreRun;

// Row count of the shared source database and so of m_copy. Restored row counts are compared
// against it, and the full-disk case sizes its small disk from a database of this many rows.
constexpr int CopyRows = 20000;

// QVERIFY returns only from this helper, so a failed write marks the current test as failed but
// the caller carries on to its own checks.
void writeSettings(const QString &fileName, const TDBInfo &info)
{
    QVERIFY(DbOps::writeSettings(fileName, {info}));
}

} // namespace

// Each case builds its own old database, points the settings file at it and runs a restore through
// the built program, or once through TDBData directly. It then checks row count, shutdown mode,
// validation and staged leftovers with the server's tools; cleanup then confirms the shared server
// still runs.
class TestRestoreRoad : public QObject
{
    Q_OBJECT

private:
    // Holds the settings file and the shared server's folder for the whole test case.
    QTemporaryDir m_home;
    QString m_copy; // a complete copy of CopyRows rows

    // Every run gets this file through -CF:, and each case rewrites it to describe its own
    // database before running.
    QString settingsFile() const { return m_home.filePath(u"velmo.settings"_s); }

    // An old database of `rows` rows, described in the settings file.
    QString oldDatabase(const QString &prefix, int rows)
    {
        const QString path = TestServer::freshPath(prefix);
        // Returns an empty string when the server cannot create the database, and callers check
        // for that with QVERIFY.
        if (!Server::ours().create(path, rows))
            return QString();
        // The settings are written only after the database exists, as a list holding this one
        // description.
        writeSettings(settingsFile(), description(Server::ours(), path));
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        VELMO_REQUIRE_SERVER();
        // The binary path is printed when it is not executable, so a missing build fails here and
        // not in every case.
        QVERIFY2(QFileInfo(binary()).isExecutable(), qPrintable(binary()));
        QVERIFY(m_home.isValid());
        // Keeps TConfigData's default file name inside the temporary home.
        TConfigData::setDefaultFileName(m_home.filePath(u"unused.settings"_s));
        QVERIFY(startServer(m_home.filePath(u"server"_s), Server::ours()));
        // Builds the shared copy once: a database of CopyRows rows is backed up with gbak -b, and
        // every case restores m_copy or damaged bytes of it.
        const QString source = TestServer::freshPath(u"road-source"_s);
        QVERIFY(Server::ours().create(source, CopyRows));
        m_copy = TestServer::freshPath(u"road-source"_s, u"fbk"_s);
        QCOMPARE(Server::ours().gbak({u"-b"_s, source, m_copy}), 0);
    }

    void cleanup()
    {
        // Runs after each test function and each data row, so a case that leaves the shared server
        // stopped fails here.
        QVERIFY(serverRuns(Server::ours(), m_home.filePath(u"server"_s)));
    }

    void cleanupTestCase()
    {
        // An empty password is taken to mean the server never started, so there is nothing to
        // stop.
        if (!Server::ours().password.isEmpty())
            runScript(u"fbserver.sh"_s, {u"stop"_s, m_home.filePath(u"server"_s)}, nullptr);
    }

    void badCopiesLeaveTheDatabaseAsItWas_data()
    {
        // "cut N" keeps the first N percent of the copy, "random" overwrites 65536 bytes from the
        // middle, and anything else replaces the whole file with a line of text.
        QTest::addColumn<QString>("damage");
        QTest::newRow("cut at 1 %") << u"cut 1"_s;
        QTest::newRow("cut at 50 %") << u"cut 50"_s;
        QTest::newRow("cut at 99 %") << u"cut 99"_s;
        QTest::newRow("random bytes in the middle") << u"random"_s;
        QTest::newRow("not a copy at all") << u"junk"_s;
    }

    void badCopiesLeaveTheDatabaseAsItWas()
    {
        QFETCH(QString, damage);
        const QString database = oldDatabase(u"road-bad"_s, 7);
        QVERIFY(!database.isEmpty());

        QByteArray bytes = bytesOf(m_copy);
        const qsizetype middle = bytes.size() / 2;
        if (damage.startsWith(u"cut"_s)) {
            // mid(4) takes the number after "cut ": for "cut 50" and a 1,000,000-byte copy, size *
            // 50 / 100 keeps 500,000 bytes.
            bytes.truncate(bytes.size() * damage.mid(4).toInt() / 100);
        } else if (damage == u"random"_s) {
            // A fixed seed writes the same bytes on every run, so a failing row can be reproduced.
            QRandomGenerator random(20261212);
            for (qsizetype i = middle; i < middle + 65536; ++i)
                bytes[i] = char(random.bounded(256));
        } else {
            bytes = "This file is a list of things to do, not a backup copy.\n";
        }
        const QString bad = TestServer::freshPath(u"road-bad"_s, u"fbk"_s);
        writeBytes(bad, bytes);

        // -CF: names the settings file and -R: the copy to restore; the program runs as its own
        // process.
        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-R:"_s + bad});
        // A refused copy must end with exit code 1 and exactly one error line, starting with the
        // text of Msg(31).
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errorLines().size() == 1, qPrintable(run.describe()));
        QVERIFY2(run.errorLines().constFirst().startsWith(Msg(31)), qPrintable(run.err));

        const Server server = Server::ours();
        // The old database must be untouched: still 7 rows, shutdown mode 0, passing validation,
        // and no staged files left beside it.
        QCOMPARE(server.rows(database), u"7"_s);
        QCOMPARE(server.shutdownMode(database), u"0"_s);
        QString validation;
        QVERIFY2(server.validates(database, &validation), qPrintable(validation));
        QCOMPARE(stagedLeftovers(database), QStringList());
    }

    // A block of zeros over the table data is damage the server's restore
    // does not always see: depending on where the block falls it stops with
    // an error, or it skips the zeroed records without a word (the copy
    // carries no checksum). Either way the run ends with one whole database
    // on line: the old one when the restore failed, the restored one when the
    // server called the restore complete, and nothing staged left behind.
    void zeroedBlockEndsWithOneWholeDatabase_data()
    {
        QTest::addColumn<int>("shift");
        // Eight rows, shift 0, 5, … 35, each moving the zeroed block a few bytes further across
        // the records.
        for (int shift = 0; shift < 36; shift += 5)
            QTest::addRow("zeros %d bytes past the middle", shift) << shift;
    }

    void zeroedBlockEndsWithOneWholeDatabase()
    {
        QFETCH(int, shift);
        const QString database = oldDatabase(u"road-zeros"_s, 7);
        QVERIFY(!database.isEmpty());
        QByteArray bytes = bytesOf(m_copy);
        // Zeros replace 4096 bytes in place, so the file keeps its size: in a 2,000,000-byte copy
        // with shift 10, bytes 1,000,010 to 1,004,105 become zero.
        bytes.replace(bytes.size() / 2 + shift, 4096, QByteArray(4096, '\0'));
        const QString bad = TestServer::freshPath(u"road-zeros"_s, u"fbk"_s);
        writeBytes(bad, bytes);

        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-R:"_s + bad});
        // The outcome differs by shift, so the log shows which branch this row checked.
        qInfo("%s", run.exitCode == 0 ? "the server restored the copy"
                                      : "the server refused the copy");
        const Server server = Server::ours();
        if (run.exitCode == 0) {
            QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
            const int rows = server.rows(database).toInt();
            // A restored database must hold more than the old 7 rows, yet fewer than CopyRows is
            // allowed because zeroed records may be skipped.
            QVERIFY2(rows > 7 && rows <= CopyRows, qPrintable(QString::number(rows)));
        } else {
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.errorLines().size() == 1, qPrintable(run.describe()));
            QVERIFY2(run.errorLines().constFirst().startsWith(Msg(31)), qPrintable(run.err));
            QCOMPARE(server.rows(database), u"7"_s);
        }
        // These checks hold in both branches: one whole database online and nothing staged.
        QCOMPARE(server.shutdownMode(database), u"0"_s);
        QString validation;
        QVERIFY2(server.validates(database, &validation), qPrintable(validation));
        QCOMPARE(stagedLeftovers(database), QStringList());
    }

    void missingOrUnreadableDatabaseIsRestoredInPlace_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        // "no file" writes nothing, so the path is absent when the program runs; the other two
        // rows leave a file the server cannot open as a database.
        QTest::newRow("no file") << QByteArray() << false;
        QTest::newRow("empty file") << QByteArray() << true;
        QTest::newRow("no database in it") << QByteArray(65536, 'z') << true;
    }

    void missingOrUnreadableDatabaseIsRestoredInPlace()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        const QString database = TestServer::freshPath(u"road-lost"_s);
        if (exists)
            writeBytes(database, content);
        writeSettings(settingsFile(), description(Server::ours(), database));

        // With nothing worth keeping at the path, the restore of the full copy must succeed and
        // put the database there.
        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-R:"_s + m_copy});
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        const Server server = Server::ours();
        QCOMPARE(server.rows(database), QString::number(CopyRows));
        QCOMPARE(server.shutdownMode(database), u"0"_s);
        QCOMPARE(stagedLeftovers(database), QStringList());
        // The log tells which way the new database took.
        QVERIFY(logText().contains(u"переименована в \"%1\""_s.arg(database)));
    }

    void secondRestoreWhereTheFileIsOutOfReach_data()
    {
        // true restores m_copy itself, false a copy holding only its first three quarters.
        QTest::addColumn<bool>("complete");
        QTest::newRow("complete copy") << true;
        QTest::newRow("copy cut short") << false;
    }

    void secondRestoreWhereTheFileIsOutOfReach()
    {
        QFETCH(bool, complete);
        const QString database = oldDatabase(u"road-remote"_s, 7);
        QVERIFY(!database.isEmpty());
        QString copy = m_copy;
        if (!complete) {
            copy = TestServer::freshPath(u"road-remote"_s, u"fbk"_s);
            // For a 1,000,000-byte copy, left(size * 3 / 4) keeps 750,000 bytes.
            writeBytes(copy, bytesOf(m_copy).left(bytesOf(m_copy).size() * 3 / 4));
        }
        // Collects the log of the in-process Restore call below, read back through log.text().
        DbOps::TestLog log;
        TDBData data;
        data.SetQuiet(true);
        // This case calls TDBData::Restore inside the test process and forces the SecondRestore
        // road, without running the binary.
        data.SetRestoreRoad(TDBData::RestoreRoad::SecondRestore);
        const Server server = Server::ours();
        const bool restored =
            data.Restore(server.host, database, u"TCP"_s, u"SYSDBA"_s, server.password, copy,
                         TRestoreOption::Replace | TRestoreOption::CreateNewDB, 0);
        // Restore reports success only for the complete copy; the cut copy must leave the old 7
        // rows in place.
        QCOMPARE(restored, complete);
        QCOMPARE(server.rows(database), complete ? QString::number(CopyRows) : u"7"_s);
        QCOMPARE(server.shutdownMode(database), u"0"_s);
        QCOMPARE(stagedLeftovers(database), QStringList());
        // The repeat-restore log line appears exactly when the restore completed; on failure the
        // log carries Msg(31) instead.
        QCOMPARE(log.text().contains(u"восстановлена из неё повторно"_s), complete);
        if (!complete)
            QVERIFY2(log.text().contains(Msg(31)), qPrintable(log.text()));
    }

    void fullDiskLeavesTheDatabaseAsItWas()
    {
        // The old database fills most of a small disk: the new one cannot
        // be built beside it.
        const QString mountPoint = TestServer::freshPath(u"road-disk"_s, u"d"_s);
        QVERIFY(QDir().mkpath(mountPoint));
        const QString probe = TestServer::freshPath(u"road-size"_s);
        QVERIFY(Server::ours().create(probe, CopyRows));
        // A throwaway database of CopyRows rows gives the file size the small disk is built
        // around.
        const qint64 databaseBytes = QFileInfo(probe).size();
        // Whole megabytes, one and a half times that size plus one: a 40 MiB database gives 40 * 3
        // / 2 + 1 = 61 MiB, room for the old database but not for a second one beside it.
        const qint64 diskMegabytes = databaseBytes * 3 / 2 / (1024 * 1024) + 1;
        QString output;
        // Mounting tmpfs needs rights the test may lack; then the case is skipped, with the tool's
        // output, and not failed.
        if (TestServer::runTool(u"mount"_s,
                                {u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size=%1m"_s.arg(diskMegabytes),
                                 u"tmpfs"_s, mountPoint},
                                &output) != 0)
            QSKIP(
                qPrintable(u"mounting a small disk is not permitted here: "_s + output.trimmed()));
        // Unmounts on every way out of the function, failed checks included; -l detaches the mount
        // even while files on it are still open.
        const auto unmount = qScopeGuard([&mountPoint] {
            TestServer::runTool(u"umount"_s, {u"-l"_s, mountPoint});
        });
        // Opens the fresh mount to all users, so a server running under another account can create
        // the database there.
        QVERIFY(
            QFile::setPermissions(mountPoint, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                  QFileDevice::WriteOther | QFileDevice::ExeOther));
        const QString database = mountPoint + u"/old.fdb"_s;
        QVERIFY(Server::ours().create(database, CopyRows));
        // Deleting three rows makes the old database differ from the copy: CopyRows - 3 rows
        // afterwards shows it was kept and not replaced.
        QCOMPARE(Server::ours().isql(database, u"delete from mark where n < 3;\ncommit;\n"_s),
                 0);
        writeSettings(settingsFile(), description(Server::ours(), database));

        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-R:"_s + m_copy});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errorLines().size() == 1, qPrintable(run.describe()));
        QVERIFY2(run.errorLines().constFirst().startsWith(Msg(31)), qPrintable(run.err));
        // Besides the Msg(31) line, the error output must carry the out-of-space text.
        QVERIFY2(run.err.contains(u"не хватает места"_s), qPrintable(run.err));
        const Server server = Server::ours();
        QCOMPARE(server.rows(database), QString::number(CopyRows - 3));
        QCOMPARE(server.shutdownMode(database), u"0"_s);
        QCOMPARE(stagedLeftovers(database), QStringList());
    }

    void relativePathsAreTakenFromTheProgramsFolder()
    {
        const QString folder = TestServer::freshPath(u"road-relative"_s, u"d"_s);
        QVERIFY(QDir().mkpath(folder));
        const QString database = oldDatabase(u"road-relative"_s, 7);
        QVERIFY(!database.isEmpty());
        // Each run gets folder as its working directory; the check on folder/copies/relative.fbk
        // below shows where the relative path was resolved.
        const auto runIn = [&folder](const QStringList &arguments) {
            QProcess process;
            process.setWorkingDirectory(folder);
            startVelmo(process, arguments);
            return finish(process);
        };

        Run run = runIn({u"-CF:"_s + settingsFile(), u"-B:copies/relative.fbk"_s});
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        QVERIFY(QFileInfo(folder + u"/copies/relative.fbk"_s).size() > 0);

        // Emptying the table after the backup means the 7 rows seen afterwards can only come from
        // restoring the relative copy.
        QCOMPARE(Server::ours().isql(database, u"delete from mark;\ncommit;\n"_s), 0);
        run = runIn({u"-CF:"_s + settingsFile(), u"-R:copies/relative.fbk"_s});
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        QCOMPARE(Server::ours().rows(database), u"7"_s);
    }

    void serverStoppedDuringTheRestore()
    {
        // A server of this test's own, which it may stop; the database lives
        // outside the server's folder, which a new start empties.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString serverDir = dir.filePath(u"server"_s);
        const QString dataDir = dir.filePath(u"data"_s);
        QVERIFY(QDir().mkpath(dataDir));
        // The outer folder is readable and enterable by others and the data folder writable by
        // all, so the server's account can reach and write the database.
        QVERIFY(QFile::setPermissions(
            dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                            QFileDevice::ExeOther | QFileDevice::ReadOther));
        QVERIFY(QFile::setPermissions(
            dataDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                         QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));
        const auto start = [&serverDir](Server &server) { return startServer(serverDir, server); };
        // Stops this server on every way out of the function, failed checks included.
        const auto stop = qScopeGuard([&serverDir] {
            runScript(u"fbserver.sh"_s, {u"stop"_s, serverDir}, nullptr);
        });

        Server server;
        QVERIFY(start(server));
        const QString database = dataDir + u"/old.fdb"_s;
        const QString copy = dataDir + u"/big.fbk"_s;
        // 300000 rows make a restore long enough to be caught while writing. The copy is taken
        // first; the deletion then leaves 1000 rows, so each outcome has its own count.
        QVERIFY(server.create(database, 300000));
        QCOMPARE(server.gbak({u"-b"_s, database, copy}), 0);
        QCOMPARE(server.isql(database, u"delete from mark where n >= 1000;\ncommit;\n"_s), 0);
        writeSettings(settingsFile(), description(server, database));

        QProcess velmo;
        startVelmo(velmo, {u"-CF:"_s + settingsFile(), u"-R:"_s + copy});
        // The server has started writing the new database: stop it.
        const auto writing = [&] {
            const QStringList staged = stagedLeftovers(database);
            return !staged.isEmpty() &&
                   QFileInfo(dataDir + u'/' + staged.constFirst()).size() > 4 * 1024 * 1024;
        };
        // Waits up to 180 s. If the program ended before writing was seen, the next check fails
        // and prints its output.
        QTRY_VERIFY_WITH_TIMEOUT(writing() || velmo.state() == QProcess::NotRunning, 180000);
        QVERIFY2(velmo.state() != QProcess::NotRunning, qPrintable(finish(velmo).describe()));
        // The server is stopped while the program still runs; finish then collects its exit code
        // and output.
        QVERIFY(runScript(u"fbserver.sh"_s, {u"stop"_s, serverDir}, nullptr));
        const Run run = finish(velmo);

        // A stopping server may still finish the request it is running. Either
        // the restore failed and the old database holds all its rows, or it
        // completed and the database holds every row of the copy: never a part.
        QVERIFY(start(server));
        if (run.exitCode == 0) {
            QCOMPARE(server.rows(database), u"300000"_s);
        } else {
            QVERIFY2(run.exitCode == 1, qPrintable(run.describe()));
            // value(0) yields an empty string when there is no error line, so the check fails with
            // the output printed.
            QVERIFY2(run.errorLines().value(0).startsWith(Msg(31)), qPrintable(run.describe()));
            QCOMPARE(server.rows(database), u"1000"_s);
        }
        QString validation;
        QVERIFY2(server.validates(database, &validation), qPrintable(validation));
        QCOMPARE(stagedLeftovers(database), QStringList());
    }
};

// The class is declared in this .cpp with Q_OBJECT, so the moc output is included here after
// QTEST_MAIN.
QTEST_MAIN(TestRestoreRoad)
#include "tst_restoreroad.moc"
