/*
 * Runs TSQLDBThread and TBackupDBThread workers on their own, outside any form, and checks what
 * they hand back. The checks cover StartAndWait's result code, ErrorText, Running and the service
 * state. In these tests the codes are 1 for a committed statement, -2 for a failed SQL statement
 * or login, -1 for a service that could not attach, and 0 for a cancelled run. initTestCase builds
 * a small database for SQL and one with 150 wide tables, so that its backup runs long enough to be
 * caught mid-way. The helpers fill the workers' public fields before each start.
 */
#include "dbopsutil.h"

#include "config/password.h"
#include "db/backupthreads.h"
#include "db/sqldbthread.h"

#include <QElapsedTimer>
#include <QtTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

// The workers on their own: result codes and their end.
class TestDBThreads : public QObject
{
    Q_OBJECT

private:
    // Holds table t with two rows; sqlStatementIsCommitted changes its contents, and the failure
    // rows do not.
    QString path;
    QString manyTables;

    std::unique_ptr<TSQLDBThread> sqlWorker(const QString &sql,
                                            const QString &password = DbOps::adminPassword())
    {
        auto worker = std::make_unique<TSQLDBThread>();
        worker->DatabaseName = TestServer::connectionString(path);
        worker->UserName = u"SYSDBA"_s;
        // Tests pass both plain and scrambled passwords through here.
        worker->SetPassword(password);
        worker->Dialect = 3;
        worker->CharSet = u"UTF8"_s;
        worker->SetSQL(sql);
        return worker;
    }

    void fillBackupWorker(TBackupDBThread &worker, const QString &database, const QString &password)
    {
        worker.DatabaseName = database;
        worker.UserName = u"SYSDBA"_s;
        worker.SetPassword(password);
        worker.ServerName = DbOps::server();
        worker.Protocol = u"TCP"_s;
        // A fresh backup file for each worker keeps runs from colliding or leaving a file that a
        // later check could mistake.
        worker.BackupFiles = {TestServer::freshPath(u"th-backup"_s, u"fbk"_s)};
    }

private Q_SLOTS:
    void initTestCase()
    {
        VELMO_REQUIRE_SERVER();
        path = DbOps::makeDatabase(u"th-sql"_s, u"create table t (id integer);\n"
                                                "insert into t values (1);\n"
                                                "insert into t values (2);\n"_s);
        QString sql;
        for (int i = 0; i < 150; ++i)
            sql += u"create table table_with_a_long_name_%1 (id integer not null primary key,"
                   " a varchar(20), b varchar(20), c integer, d date);\n"_s.arg(i);
        manyTables = DbOps::makeDatabase(u"th-many"_s, sql, 8192);
    }

    void sqlStatementIsCommitted()
    {
        auto worker = sqlWorker(u"delete from t"_s);
        // 1 means the statement ran and was committed.
        QCOMPARE(worker->StartAndWait(), 1);
        QVERIFY(!worker->Running());
        // Another worker, another connection: the rows are gone for it.
        auto check = sqlWorker(u"insert into t select 9 from rdb$database"
                               " where not exists (select * from t)"_s);
        QCOMPARE(check->StartAndWait(), 1);
        // The check worker is destroyed before the separate query reads the table.
        check.reset();
        QCOMPARE(DbOps::queryValue(path, u"select cast(list(id) as varchar(50)) from t"_s), u"9"_s);
    }

    void sqlFailures_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("password");
        QTest::newRow("missing table") << u"delete from no_such_table"_s << DbOps::adminPassword();
        QTest::newRow("wrong password") << u"delete from t"_s << u"wrong"_s;
        // The scrambled form of a wrong password fails the same way as the plain one, with -2.
        QTest::newRow("stored form of a wrong password")
            << u"delete from t"_s << ScramblePassword(u"wrong"_s);
    }

    void sqlFailures()
    {
        QFETCH(QString, sql);
        QFETCH(QString, password);
        auto worker = sqlWorker(sql, password);
        QCOMPARE(worker->StartAndWait(), -2);
        QVERIFY(!worker->ErrorText().isEmpty());
        QVERIFY(!worker->Running());
    }

    void serviceWorkerWithoutAttachment()
    {
        TBackupDBThread worker;
        fillBackupWorker(worker, path, u"wrong"_s);
        // -1 with an error text when the service cannot attach, and the service is left inactive.
        QCOMPARE(worker.StartAndWait(), -1);
        QVERIFY(!worker.ErrorText().isEmpty());
        QVERIFY(!worker.Service()->Active());
    }

    void workerIsNeverLeftBehind()
    {
        // The worker blocks in its first hand-over, because this thread does
        // not serve events; deleting it must still end it, not deadlock.
        auto worker = std::make_unique<TBackupDBThread>();
        fillBackupWorker(*worker, manyTables, DbOps::adminPassword());
        // With a report attached, the worker would post lines to the form. They never arrive,
        // because this thread serves no events, so the line count must stay unchanged.
        worker->Report = SharedPrReportForm();
        const int linesBefore = PrReportForm->LineCount();
        worker->Start();
        // 1.5 seconds lets the worker reach its blocked hand-over; Running confirms it has not
        // finished.
        QThread::msleep(1500);
        QVERIFY(worker->Running());
        QElapsedTimer clock;
        clock.start();
        worker.reset();
        // Destroying the worker must take under 5 seconds, so it cannot have waited for the whole
        // backup.
        QVERIFY(clock.elapsed() < 5000);
        QCOMPARE(PrReportForm->LineCount(), linesBefore);
    }

    void cancelBeforeTheStartSendsNothing()
    {
        const QString file = TestServer::freshPath(u"early-cancel"_s, u"fbk"_s);
        TBackupDBThread worker;
        fillBackupWorker(worker, manyTables, DbOps::adminPassword());
        worker.BackupFiles = {file};
        worker.Report = SharedPrReportForm();
        // Terminate before Start ends the run with 0, with no service attached, no error, nothing
        // stopped on the server and no file written.
        worker.Terminate();
        QCOMPARE(worker.StartAndWait(), 0);
        QVERIFY(!worker.Service()->Active());
        QVERIFY(worker.ErrorText().isEmpty());
        QVERIFY(!worker.StoppedOnServer());
        QVERIFY(!QFileInfo::exists(file));
    }

    // A database shut down for one attachment whose place is taken when the
    // backup asks: the server refuses the request. Cancel pressed while the
    // request is on its way (here: the moment the server has accepted it)
    // makes that refusal the end of a cancelled run, not a failure, however
    // long the worker would otherwise ask again.
    void cancelOfARequestRefusedAsShutDown()
    {
        const QString database =
            DbOps::makeDatabase(u"th-single"_s, u"create table t (id integer);\n"_s);
        const QString connection = TestServer::connectionString(database);
        const QStringList login{u"-user"_s, u"SYSDBA"_s, u"-password"_s, DbOps::adminPassword()};
        // gfix puts the database in single-user shutdown, with -force 0 making it take effect at
        // once.
        QCOMPARE(TestServer::runTool(u"gfix"_s,
                                     QStringList{u"-shut"_s, u"single"_s, u"-force"_s, u"0"_s} +
                                         login + QStringList{connection}),
                 0);
        DbOps::HeldSession place;
        QVERIFY(place.start(connection, DbOps::adminPassword()));
        // The concatenation makes "inside" appear only in the query result and not in the echoed
        // command, so waitFor matches the answer alone.
        place.send(u"select 'in' || 'side' from rdb$database;"_s);
        QVERIFY(place.waitFor(u"inside"_s, 20000));

        const QString file = TestServer::freshPath(u"refused-cancel"_s, u"fbk"_s);
        TBackupDBThread worker;
        fillBackupWorker(worker, database, DbOps::adminPassword());
        worker.BackupFiles = {file};
        // Without the cancel, the worker could keep retrying the refused request for up to 10
        // seconds.
        worker.ShutdownRetryMs = 10000;
        // DirectConnection makes Terminate run in the worker's thread the moment ServiceStarted is
        // emitted, without needing this thread's event loop.
        connect(
            &worker, &TDBThread::ServiceStarted, &worker, [&worker] { worker.Terminate(); },
            Qt::DirectConnection);
        // The refusal that follows the cancel counts as a cancelled run (0), not a failure, and no
        // backup file is written.
        QCOMPARE(worker.StartAndWait(), 0);
        QVERIFY(!QFileInfo::exists(file));

        // The stop ended nobody else's attachment: the place is still held.
        place.send(u"select 'still' || 'there' from rdb$database;"_s);
        QVERIFY(place.waitFor(u"stillthere"_s, 20000));
        place.finish();
        // gfix -online restores the database; the empty count shows it is usable again and nothing
        // was written to t.
        QCOMPARE(TestServer::runTool(u"gfix"_s,
                                     QStringList{u"-online"_s} + login + QStringList{connection}),
                 0);
        QCOMPARE(DbOps::queryValue(database, u"select count(*) from t"_s), u"0"_s);
    }
};

QTEST_MAIN(TestDBThreads)
#include "tst_dbthreads.moc"
