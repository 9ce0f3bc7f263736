/*
 * Runs database backups and restores through the service components against the fixture's server,
 * and checks the rows, page size, options and text output that come back. The two static helpers
 * each build a fresh component, attach it, set it up, call ServiceStart and then drain its output
 * with readOutput. Any EIBInterBaseError from starting or reading reaches the test, which is how
 * the failure cases see the server's message. initTestCase builds one small and one large database
 * and writes one backup of the large one, and later cases restore or compare against those.
 */
#include "servicetestutil.h"

#include "dbclient/iberror.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace ServiceTest;

// Backup and restore through the service components against the fixture's
// server, with the output read as a worker reads it.
class TestBackupRestore : public QObject
{
    Q_OBJECT

    QString m_small;   // a few hundred rows
    QString m_large;   // enough rows that a restore takes a few seconds
    // Backup of m_large, written once in initTestCase. The slow restore cases start from it, and
    // the streamed copy is compared with its size.
    QString m_largeBackup;

    // Output is read to the end even when the caller passes no pointer, so the request is finished
    // before the component goes out of scope. A server error thrown while reading leaves *output
    // untouched.
    static void backup(const QString &database, const QString &file, bool verbose,
                       TBackupOptions options = {}, Output *output = nullptr)
    {
        TIBBackupService service;
        attach(service);
        service.SetDatabaseName(database);
        service.SetBackupFile({file});
        service.SetVerbose(verbose);
        service.SetOptions(options);
        service.ServiceStart();
        const Output out = readOutput(service);
        if (output)
            *output = out;
    }

    // The default options both create the database and replace one already at that path. The tests
    // expect a pageSize of 0 to keep the page size stored in the backup, as pageSizeOnlyWhenSet
    // checks.
    static void restore(const QString &file, const QString &database, bool verbose,
                        TRestoreOptions options = TRestoreOption::Replace
                                                  | TRestoreOption::CreateNewDB,
                        int pageSize = 0, Output *output = nullptr)
    {
        TIBRestoreService service;
        attach(service);
        service.SetBackupFile({file});
        service.SetDatabaseName({database});
        service.SetVerbose(verbose);
        service.SetOptions(options);
        service.SetPageSize(pageSize);
        service.ServiceStart();
        const Output out = readOutput(service);
        if (output)
            *output = out;
    }

    // Gives -1 when isql exits nonzero or prints no 4- or 5-digit number. Otherwise it gives the
    // first such number, so output ending in "8192" gives 8192.
    static int pageSize(const QString &database)
    {
        QString output;
        if (TestServer::runIsql(database, u"select mon$page_size from mon$database;\n"_s, &output))
            return -1;
        static const QRegularExpression number(u"\\b(\\d{4,5})\\b"_s);
        const auto match = number.match(output);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }

    // A path the server cannot create a file in: procfs refuses everyone,
    // root included; an ordinary user is refused a read-only folder.
    static QString unwritableBackupPath()
    {
        // Permission bits do not stop root, so a root run uses a procfs path instead.
        if (geteuid() == 0)
            return u"/proc/velmo-no-such-folder/backup.fbk"_s;
        // The folder's owner keeps read and search rights but loses write, so the server cannot
        // create backup.fbk inside it.
        const QString folder = TestServer::freshPath(u"readonly"_s, u"dir"_s);
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther
                                          | QFile::ExeOther);
        return folder + u"/backup.fbk"_s;
    }

private Q_SLOTS:
    // The large database of 400000 rows is backed up once here, which keeps the streaming and
    // chunk tests from each paying for their own backup.
    void initTestCase()
    {
        VELMO_REQUIRE_SERVER();
        QString log;
        m_small = TestServer::freshPath(u"small"_s);
        QVERIFY2(createDatabase(m_small, sampleSchema(300), &log) == 0, qPrintable(log));
        m_large = TestServer::freshPath(u"large"_s);
        QVERIFY2(createDatabase(m_large, sampleSchema(400000), &log) == 0, qPrintable(log));
        m_largeBackup = TestServer::freshPath(u"large"_s, u"fbk"_s);
        backup(m_large, m_largeBackup, false);
        // A zero-sized file would mean the server wrote no backup, and every later test that
        // restores m_largeBackup would be meaningless.
        QVERIFY(QFileInfo(m_largeBackup).size() > 0);
    }

    void backupThenRestoreKeepsRows_data()
    {
        QTest::addColumn<bool>("verbose");
        QTest::newRow("verbose") << true;
        QTest::newRow("quiet") << false;
    }

    // Each row runs a full backup and a restore into fresh paths, so neither row depends on files
    // left by the other.
    void backupThenRestoreKeepsRows()
    {
        QFETCH(bool, verbose);
        const QString file = TestServer::freshPath(u"copy"_s, u"fbk"_s);
        const QString copy = TestServer::freshPath(u"copy"_s);
        Output backupOut;
        Output restoreOut;
        backup(m_small, file, verbose, {}, &backupOut);
        restore(file, copy, verbose, TRestoreOption::Replace | TRestoreOption::CreateNewDB, 0,
                &restoreOut);

        QString log;
        const QString original = sampleRows(m_small, &log);
        QVERIFY2(!original.isEmpty(), qPrintable(log));
        // The copy is compared against this text, so the check first makes sure the small sample
        // really holds its last row.
        QVERIFY2(original.contains(u"имя 299"_s), qPrintable(original));
        QCOMPARE(sampleRows(copy, &log), original);

        // A quiet request must produce no lines at all, while a verbose one must name both tables
        // and start with the gbak prefix.
        if (verbose) {
            QVERIFY(backupOut.lines.size() > 20);
            QVERIFY(backupOut.lines.filter(u"T_MAIN"_s).size() > 0);
            QVERIFY(restoreOut.lines.filter(u"T_SIDE"_s).size() > 0);
            QVERIFY2(backupOut.lines.first().startsWith(u"gbak:"_s),
                     qPrintable(backupOut.lines.first()));
        } else {
            QCOMPARE(backupOut.lines, QStringList());
            QCOMPARE(restoreOut.lines, QStringList());
        }
    }

    // Restoring the large backup takes seconds, long enough for output to arrive in several chunks
    // before the server finishes.
    void verboseOutputArrivesWhileRunning()
    {
        const QString copy = TestServer::freshPath(u"chunks"_s);
        TIBRestoreService service;
        attach(service);
        service.SetBackupFile({m_largeBackup});
        service.SetDatabaseName({copy});
        service.SetVerbose(true);
        QElapsedTimer timer;
        timer.start();
        service.ServiceStart();

        // The first line comes long before the end.
        const QString first = service.GetNextLine();
        // The first line is read while the service still runs, which proves output is handed over
        // before the request ends.
        QVERIFY2(first.startsWith(u"gbak:"_s), qPrintable(first));
        QVERIFY(service.IsServiceRunning());

        const Output out = readOutput(service);
        const qint64 elapsed = timer.elapsed();
        // At least two chunks, one of them before the end, show that the text was not gathered
        // only at completion. The message reports the counts and the elapsed milliseconds.
        QVERIFY2(out.chunks >= 2 && out.chunksWhileRunning >= 1,
                 qPrintable(u"%1 chunks, %2 while running, %3 ms"_s.arg(out.chunks)
                                .arg(out.chunksWhileRunning)
                                .arg(elapsed)));
        QVERIFY(!service.IsServiceRunning());
        QVERIFY(service.Eof());
        QVERIFY(out.lines.filter(u"T_MAIN"_s).size() > 0);
        // No line is split between two chunks.
        for (const QString &line : out.lines)
            QVERIFY2(line.isEmpty() || line.startsWith(u"gbak:"_s), qPrintable(line));
        // Once Eof is reached, a further chunk request returns an empty string rather than
        // failing.
        QCOMPARE(service.GetNextChunk(), QString());
    }

    // The same verbose backup is read once as chunks and once line by line, and both readings must
    // give the same list.
    void linesAndChunksGiveTheSameText()
    {
        const QString file = TestServer::freshPath(u"lines"_s, u"fbk"_s);
        Output chunked;
        backup(m_small, file, true, {}, &chunked);

        TIBBackupService service;
        attach(service);
        service.SetDatabaseName(m_small);
        service.SetBackupFile({file});
        service.SetVerbose(true);
        service.ServiceStart();
        QStringList lines;
        while (!service.Eof()) {
            const QString line = service.GetNextLine();
            // The last GetNextLine call can return an empty string as Eof turns true. That read is
            // dropped, and empty lines read before the end are kept.
            if (!service.Eof() || !line.isEmpty())
                lines.append(line);
        }
        QVERIFY(!service.IsServiceRunning());
        QCOMPARE(lines, chunked.lines);
    }

    // A metadata-only backup restores the table with no rows, so isql's count output ends in " 0".
    void optionsReachTheServer()
    {
        const QString file = TestServer::freshPath(u"meta"_s, u"fbk"_s);
        const QString copy = TestServer::freshPath(u"meta"_s);
        backup(m_small, file, false, TBackupOption::MetadataOnly);
        restore(file, copy, false);
        QString output;
        QCOMPARE(TestServer::runIsql(copy, u"select count(*) from t_main;\n"_s, &output), 0);
        QVERIFY2(output.simplified().endsWith(u" 0"_s), qPrintable(output));
    }

    // The small database is created with 8192-byte pages. A restore with page size 0 keeps 8192,
    // while 16384 changes it.
    void pageSizeOnlyWhenSet()
    {
        const QString file = TestServer::freshPath(u"pages"_s, u"fbk"_s);
        backup(m_small, file, false);
        QCOMPARE(pageSize(m_small), 8192);

        const QString kept = TestServer::freshPath(u"pages"_s);
        restore(file, kept, false);
        QCOMPARE(pageSize(kept), 8192);

        const QString changed = TestServer::freshPath(u"pages"_s);
        // Replace is left out here because the target path is fresh.
        restore(file, changed, false, TRestoreOption::CreateNewDB, 16384);
        QCOMPARE(pageSize(changed), 16384);
    }

    // Without Replace, the restore onto an existing database must throw an error mentioning
    // "exists". The marker table must then still answer a query, which shows the target was not
    // touched.
    void restoreWithoutReplaceKeepsAnExistingDatabase()
    {
        const QString file = TestServer::freshPath(u"noreplace"_s, u"fbk"_s);
        backup(m_small, file, false);
        const QString target = TestServer::freshPath(u"noreplace"_s);
        QString log;
        QVERIFY2(createDatabase(target, u"create table marker (x integer);"_s, &log) == 0,
                 qPrintable(log));
        try {
            restore(file, target, true, TRestoreOption::CreateNewDB);
            QFAIL("a restore over an existing database without Replace succeeded");
        } catch (const EIBInterBaseError &e) {
            QVERIFY2(e.message().contains(u"exists"_s), qPrintable(e.message()));
        }
        QCOMPARE(TestServer::runIsql(target, u"select count(*) from marker;\n"_s), 0);
    }

    // The copy travels through the service connection to this machine
    // ("stdout") and back ("stdin"), verbose or not, the large one included:
    // the server writes no file of its own for it.
    void streamsThroughTheConnection_data()
    {
        QTest::addColumn<bool>("large");
        QTest::addColumn<bool>("verbose");
        QTest::newRow("small, verbose restore") << false << true;
        QTest::newRow("small, quiet restore") << false << false;
        QTest::newRow("large, verbose restore") << true << true;
    }

    void streamsThroughTheConnection()
    {
        QFETCH(bool, large);
        QFETCH(bool, verbose);
        const QString source = large ? m_large : m_small;
        QTemporaryDir here;
        QFile copy(here.filePath(u"copy.fbk"_s));
        QVERIFY(copy.open(QIODevice::WriteOnly));
        {
            TIBBackupService service;
            attach(service);
            service.SetDatabaseName(source);
            // "stdout" makes the server send the backup bytes over the service connection into the
            // output device instead of writing a file.
            service.SetBackupFile({u"stdout"_s});
            service.SetOutputDevice(&copy);
            service.ServiceStart();
            // Nothing was asked for verbosely, so no text lines may arrive, since the streamed
            // bytes must not appear as output lines.
            QCOMPARE(readOutput(service).lines, QStringList());
        }
        copy.close();
        QVERIFY(copy.size() > 1000);
        if (large) // the same bytes as the server's own copy in a file
            QCOMPARE(copy.size(), QFileInfo(m_largeBackup).size());

        const QString restored = TestServer::freshPath(u"streamed"_s);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        TIBRestoreService service;
        attach(service);
        service.SetBackupFile({u"stdin"_s});
        service.SetDatabaseName({restored});
        service.SetVerbose(verbose);
        service.SetInputDevice(&copy);
        service.ServiceStart();
        const Output out = readOutput(service);
        // The restore must have consumed the whole streamed file.
        QVERIFY(copy.atEnd());
        if (verbose)
            QVERIFY2(out.lines.filter(u"adjusting the ONLINE and FORCED WRITES flags"_s).size() == 1,
                     qPrintable(out.lines.join(u'\n')));
        else
            QCOMPARE(out.lines, QStringList());
        QString log;
        const QString original = sampleRows(source, &log);
        QVERIFY2(!original.isEmpty(), qPrintable(log));
        QCOMPARE(sampleRows(restored, &log), original);
    }

    // 100000 'z' bytes are not a backup. ServiceStart still returns, and the error must surface
    // while the output is being read.
    void streamThatIsNoCopyFails()
    {
        QBuffer junk;
        junk.setData(QByteArray(100000, 'z'));
        QVERIFY(junk.open(QIODevice::ReadOnly));
        TIBRestoreService service;
        attach(service);
        service.SetBackupFile({u"stdin"_s});
        service.SetDatabaseName({TestServer::freshPath(u"junk"_s)});
        service.SetInputDevice(&junk);
        service.ServiceStart();
        QVERIFY_THROWS_EXCEPTION(EIBInterBaseError, readOutput(service));
    }

    void failures_data()
    {
        QTest::addColumn<bool>("isBackup");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("text");
        QTest::newRow("restore from a missing backup file")
            << false << TestServer::freshPath(u"never"_s)
            << TestServer::freshPath(u"missing"_s, u"fbk"_s) << u"cannot open backup file"_s;
        // An empty database stands for m_small, which failures() fills in. The unwritable folder
        // is created when the row data is built.
        QTest::newRow("backup into an unwritable folder")
            << true << QString() << unwritableBackupPath() << u"cannot open backup file"_s;
        QTest::newRow("backup of a missing database")
            << true << TestServer::freshPath(u"missing"_s)
            << TestServer::freshPath(u"never"_s, u"fbk"_s) << u"No such file"_s;
    }

    // Every row must throw, and the server's message must contain the row's text. A request that
    // returns normally fails through QFAIL.
    void failures()
    {
        QFETCH(bool, isBackup);
        QFETCH(QString, database);
        QFETCH(QString, file);
        QFETCH(QString, text);
        if (database.isEmpty())
            database = m_small;
        try {
            if (isBackup)
                backup(database, file, true);
            else
                restore(file, database, true);
            QFAIL("the request succeeded");
        } catch (const EIBInterBaseError &e) {
            QVERIFY2(e.message().contains(text), qPrintable(e.message()));
        }
    }

    // ServiceStart accepts the request, and the error about the unwritable path only arrives from
    // readOutput.
    void errorDuringOutputEndsTheRequest()
    {
        // The server accepts the request and fails it while we read output.
        TIBBackupService service;
        attach(service);
        service.SetDatabaseName(m_small);
        service.SetBackupFile({unwritableBackupPath()});
        service.SetVerbose(true);
        service.ServiceStart();
        try {
            readOutput(service);
            QFAIL("the output loop ended without the server's error");
        } catch (const EIBInterBaseError &e) {
            QVERIFY2(e.message().contains(u"cannot open backup file"_s), qPrintable(e.message()));
        }
        // After the error the component has reached Eof but is still attached, so Detach is what
        // makes it inactive.
        QVERIFY(service.Eof());
        QVERIFY(service.Active());
        service.Detach();
        QVERIFY(!service.Active());
    }

    // Reads until the first non-empty chunk, so the large backup is under way when it is detached.
    void detachBetweenChunks()
    {
        const QString file = TestServer::freshPath(u"cancel"_s, u"fbk"_s);
        TIBBackupService service;
        attach(service);
        service.SetDatabaseName(m_large);
        service.SetBackupFile({file});
        service.SetVerbose(true);
        service.ServiceStart();
        QString chunk;
        while (chunk.isEmpty() && !service.Eof())
            chunk = service.GetNextChunk();
        QVERIFY(!chunk.isEmpty());
        QElapsedTimer timer;
        timer.start();
        service.Detach();
        QVERIFY(!service.Active());
        // Detaching mid-request must return within 2000 ms rather than waiting for the large
        // backup to finish.
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));

        // The component is ready for the next request.
        attach(service);
        service.SetDatabaseName(m_small);
        service.SetBackupFile({TestServer::freshPath(u"after"_s, u"fbk"_s)});
        service.SetVerbose(false);
        service.ServiceStart();
        const Output out = readOutput(service);
        QCOMPARE(out.lines, QStringList());
        QVERIFY(service.Eof());
    }
};

// The tests need no windowing system, so the GUI-less main is used.
QTEST_GUILESS_MAIN(TestBackupRestore)
#include "tst_backuprestore.moc"
