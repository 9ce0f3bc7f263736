/*
 * Checks TDBData's Shutdown and BringOnline calls against a live server, and who can attach in
 * between. initTestCase creates one ordinary account that the later tests log in with, so it must
 * run first. Each test then makes its own database, drives the module through Shutdown,
 * BringOnline and TestConnection, and checks three things: the boxes the MessageBoxRecorder
 * caught, the log, and that the IBConfig service and the IBDatabase connection are left inactive.
 * Quiet mode is expected to suppress boxes but not log lines.
 */
#include "dbopsutil.h"

#include "common/messages.h"
#include "dbclient/ibdatabase.h"
#include "platform/messagebox.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using Platform::MessageBoxRecorder;

// Shutting a database down into exclusive mode and bringing it back.
class TestDBExclusive : public QObject
{
    Q_OBJECT

private:
    // Created on the server in initTestCase and used on databases made later, so the account does
    // not belong to any single database file.
    const QString ordinaryUser = u"VELMO_EXCL_USER"_s;
    const QString ordinaryPassword = u"plain1"_s;

    // Reports only whether the attachment succeeded, so tests use it both to prove a refusal and
    // to prove an admission.
    bool connects(TDBData &data, const QString &path, const QString &user, const QString &password)
    {
        return data.TestConnection(TestServer::connectionString(path), user, password, 3);
    }

    // Leaves the state at Shutdown's default; the password parameter lets a test pass a wrong one.
    bool shutdown(TDBData &data, const QString &path,
                  const QString &password = DbOps::adminPassword())
    {
        return data.Shutdown(DbOps::server(), path, u"TCP"_s, password, 3);
    }

    bool bringOnline(TDBData &data, const QString &path)
    {
        return data.BringOnline(DbOps::server(), path, u"TCP"_s, DbOps::adminPassword());
    }

private Q_SLOTS:
    void initTestCase()
    {
        VELMO_REQUIRE_SERVER();
        const QString path = DbOps::makeDatabase(u"ex-users"_s);
        QString log;
        // isql's exit code 0 counts as success; its output goes to log and is not inspected.
        QCOMPARE(TestServer::runIsql(path,
                                     u"create or alter user %1 password '%2';\ncommit;\n"_s.arg(
                                         ordinaryUser, ordinaryPassword),
                                     &log),
                 0);
    }

    void ordinaryUserRefusedThenAdmitted_data()
    {
        // Both rows expect the same outcome, and neither may raise a box, because every step
        // succeeds.
        QTest::addColumn<bool>("quiet");
        QTest::newRow("window") << false;
        QTest::newRow("quiet") << true;
    }

    void ordinaryUserRefusedThenAdmitted()
    {
        QFETCH(bool, quiet);
        const QString path = DbOps::makeDatabase(u"ex-main"_s);
        TDBData data;
        data.SetQuiet(quiet);
        MessageBoxRecorder boxes;
        QVERIFY(connects(data, path, ordinaryUser, ordinaryPassword));

        QVERIFY(shutdown(data, path));
        // After the default shutdown the ordinary user is refused, while SYSDBA on the next line
        // is still let in.
        QVERIFY(!connects(data, path, ordinaryUser, ordinaryPassword));
        QVERIFY(connects(data, path, u"SYSDBA"_s, DbOps::adminPassword()));

        QVERIFY(bringOnline(data, path));
        QVERIFY(connects(data, path, ordinaryUser, ordinaryPassword));
        QVERIFY(boxes.boxes().isEmpty());
        // Even after successful calls the module must have closed its service connection.
        QVERIFY(!data.IBConfig->Active());
    }

    void alreadyShutDownIsTrue()
    {
        const QString path = DbOps::makeDatabase(u"ex-twice"_s);
        TDBData data;
        MessageBoxRecorder boxes;
        QVERIFY(shutdown(data, path));
        // Shutting down a database that is already shut down reports true rather than a failure.
        QVERIFY(shutdown(data, path));
        QVERIFY(boxes.boxes().isEmpty());
        // The probe of the second call left the module's connection closed.
        QVERIFY(!data.IBDatabase->Connected());
        // Returns the database to on line, so it is not left shut down.
        QVERIFY(bringOnline(data, path));
    }

    // Each state cuts off the administrator's own session and admits whom it
    // names; asking for it again is no failure, and the database comes back
    // on line, or to a milder state.
    void statesAdmitWhomTheyName_data()
    {
        QTest::addColumn<int>("stateNumber");
        QTest::addColumn<QString>("mode"); // as the administrator's isql sees it
        QTest::addColumn<bool>("adminAdmitted");
        QTest::newRow("multi-user maintenance") << int(TShutdownState::Multi) << u"1"_s << true;
        QTest::newRow("single-user") << int(TShutdownState::Single) << u"2"_s << true;
        // In full shutdown not even the administrator attaches, so the mode query yields an empty
        // value and SYSDBA's TestConnection is expected to fail.
        QTest::newRow("full") << int(TShutdownState::Full) << QString() << false;
    }

    void statesAdmitWhomTheyName()
    {
        QFETCH(int, stateNumber);
        QFETCH(QString, mode);
        QFETCH(bool, adminAdmitted);
        const auto state = TShutdownState(stateNumber);
        const QString path = DbOps::makeDatabase(u"ex-state"_s, u"create table t (n integer);"_s);
        TDBData data;
        data.SetQuiet(true);
        DbOps::HeldSession session;
        QVERIFY(session.start(TestServer::connectionString(path), DbOps::adminPassword()));
        // The held session must be counted as attached before the shutdown, or its loss could not
        // be shown; this polls for up to 20 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(DbOps::otherAttachments(path), 1, 20000);

        QVERIFY(data.Shutdown(DbOps::server(), path, u"TCP"_s, DbOps::adminPassword(), 3, state));
        QVERIFY(!connects(data, path, ordinaryUser, ordinaryPassword));
        QCOMPARE(DbOps::queryValue(path, u"select mon$shutdown_mode from mon$database"_s), mode);
        QCOMPARE(connects(data, path, u"SYSDBA"_s, DbOps::adminPassword()), adminAdmitted);
        // Asking for the same state again succeeds.
        QVERIFY(data.Shutdown(DbOps::server(), path, u"TCP"_s, DbOps::adminPassword(), 3, state));

        // The session that was attached before lost its attachment.
        session.send(u"insert into t values (1);"_s);
        const QString output = session.finish();
        // The insert runs on the cut-off attachment and fails with a shutdown error; the final
        // count of 0 confirms it wrote nothing.
        QVERIFY2(output.contains(u"shutdown"_s), qPrintable(output));

        // From full shutdown the test first steps down to multi-user maintenance (mode 1), which
        // shows BringOnline can move to a milder state. The call after this block brings the
        // database fully on line.
        if (state == TShutdownState::Full) {
            QVERIFY(data.BringOnline(DbOps::server(), path, u"TCP"_s, DbOps::adminPassword(),
                                     TShutdownState::Multi));
            QCOMPARE(DbOps::queryValue(path, u"select mon$shutdown_mode from mon$database"_s),
                     u"1"_s);
        }
        QVERIFY(bringOnline(data, path));
        QVERIFY(connects(data, path, ordinaryUser, ordinaryPassword));
        QCOMPARE(DbOps::queryValue(path, u"select count(*) from t"_s), u"0"_s);
    }

    void wrongPasswordFailsAtAttach()
    {
        const QString path = DbOps::makeDatabase(u"ex-wrongpw"_s);
        TDBData data;
        MessageBoxRecorder boxes;
        // A wrong administrator password makes the shutdown fail when attaching, and the database
        // stays on line, as the last line checks.
        QVERIFY(!shutdown(data, path, u"wrong"_s));
        QCOMPARE(boxes.boxes().size(), 1);
        // The box holds catalogue message 91, with the server's refusal of the login on the next
        // line.
        QVERIFY(boxes.boxes().at(0).text.startsWith(
            Msg(91) + u"\nСервер не принял имя пользователя или пароль.\n"_s));
        QCOMPARE(boxes.boxes().at(0).flags, 0x10u);
        QVERIFY(connects(data, path, ordinaryUser, ordinaryPassword));
    }

    void failures_data()
    {
        QTest::addColumn<bool>("shutdown");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<int>("message");
        // Message 28 is expected for a failed shutdown and 29 for a failed bring-online, whether
        // or not quiet mode is on.
        QTest::newRow("shutdown, window") << true << false << 28;
        QTest::newRow("shutdown, quiet") << true << true << 28;
        QTest::newRow("bring on line, window") << false << false << 29;
        QTest::newRow("bring on line, quiet") << false << true << 29;
    }

    void failures()
    {
        QFETCH(bool, shutdown);
        QFETCH(bool, quiet);
        QFETCH(int, message);
        DbOps::TestLog log;
        TDBData data;
        data.SetQuiet(quiet);
        MessageBoxRecorder boxes;
        // freshPath names a database that was never created, so both operations must fail.
        const QString missing = TestServer::freshPath(u"ex-missing"_s);
        // The local bool shadows the member function, hence this->shutdown.
        QVERIFY(!(shutdown ? this->shutdown(data, missing) : bringOnline(data, missing)));
        if (quiet) {
            QVERIFY(boxes.boxes().isEmpty());
        } else {
            QCOMPARE(boxes.boxes().size(), 1);
            // Here the box text equals the catalogue message exactly, with no server reason
            // appended.
            QCOMPARE(boxes.boxes().at(0).text, Msg(message));
            QCOMPARE(boxes.boxes().at(0).flags, 0x10u);
        }
        // The server's refusal is logged, in quiet mode too.
        QVERIFY(!log.text().trimmed().isEmpty());
        // A failed call must still leave both the service and the connection closed.
        QVERIFY(!data.IBConfig->Active());
        QVERIFY(!data.IBDatabase->Connected());
    }
};

QTEST_MAIN(TestDBExclusive)
#include "tst_dbexclusive.moc"
