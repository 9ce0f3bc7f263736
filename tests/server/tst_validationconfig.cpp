/*
 * Tests the server's validation, repair and sweep requests and the shutdown and bring-online
 * requests against a running server. `initTestCase` creates the shared sample database
 * `m_database` and, if it is missing, the ordinary account that the later tests use on the server.
 * The helpers run `isql-fb` either as the ordinary user or through `runIsql`, and they count that
 * user's attachments as the administrator sees them. `SERVER_CALL` wraps calls that must succeed,
 * so that an `EIBError` becomes a test failure that carries the server's message.
 */
#include "servicetestutil.h"

#include "dbclient/iberror.h"

#include <QProcess>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace ServiceTest;

namespace {

const QString ordinaryUser = u"VELMO_PLAIN"_s;
const QString ordinaryPassword = u"plain-pw"_s;

// Runs one statement as the ordinary user; true when it connected and ran.
bool ordinaryUserConnects(const QString &database, QString *output)
{
    // Passes the credentials on the command line and feeds a single query on standard input, so
    // the tool's exit code and text report the login for this account alone.
    const int rc = TestServer::runTool(u"isql-fb"_s,
                                       {u"-q"_s, u"-b"_s, u"-user"_s, ordinaryUser, u"-password"_s,
                                        ordinaryPassword, TestServer::connectionString(database)},
                                       output, "select 'connected' from rdb$database;\n");
    // Requires both a zero exit code and the selected text, because a refused login can still
    // leave some text in `output`.
    return rc == 0 && output->contains(u"connected"_s);
}

// Uses the same probe query as `ordinaryUserConnects`, but goes through `runIsql`, so the two
// results can be compared against the same database.
bool adminConnects(const QString &database, QString *output)
{
    return TestServer::runIsql(database, u"select 'connected' from rdb$database;\n"_s, output) ==
               0 &&
           output->contains(u"connected"_s);
}

// How many attachments the ordinary user holds, as the administrator sees.
int ordinaryAttachments(const QString &database)
{
    QString output;
    // The result is ignored on purpose: a failed query leaves no `count=` text, and the function
    // then returns -1.
    TestServer::runIsql(database,
                        u"select 'count=' || count(*) from mon$attachments "
                        "where mon$user = '%1';\n"_s.arg(ordinaryUser),
                        &output);
    // Compiled only once for all calls; the number is captured from text such as `count=1`.
    static const QRegularExpression count(u"count=(\\d+)"_s);
    const auto match = count.match(output);
    // -1 means the count could not be read, and it never equals a real count, so the waiting check
    // at the caller simply keeps polling.
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

} // namespace

// A server call that should succeed: a refusal fails the test with the
// server's text instead of ending the whole program.
#define SERVER_CALL(expr)                                                                          \
    do {                                                                                           \
        try {                                                                                      \
            expr;                                                                                  \
        } catch (const EIBError &e) {                                                              \
            QFAIL(qPrintable(QStringLiteral(#expr ": ") + e.message()));                           \
        }                                                                                          \
    } while (false)

// Validation, repair and sweep requests, and the shutdown into the
// maintenance state and back.
class TestValidationConfig : public QObject
{
    Q_OBJECT

    QString m_database;

    // Attaches, sets the database and options, then starts the service; the server's text is read
    // only after the start. Server refusals propagate to the caller as exceptions.
    static QStringList validate(const QString &database, TValidateOptions options)
    {
        TIBValidationService service;
        attach(service);
        service.SetDatabaseName(database);
        service.SetOptions(options);
        service.ServiceStart();
        return readOutput(service).lines;
    }

private Q_SLOTS:
    void initTestCase()
    {
        VELMO_REQUIRE_SERVER();
        QString log;
        m_database = TestServer::freshPath(u"validate"_s);
        // Every later test expects this database to exist; if it cannot be created, the whole case
        // stops here.
        QVERIFY2(createDatabase(m_database, sampleSchema(2000), &log) == 0, qPrintable(log));

        TIBSecurityService security;
        SERVER_CALL(attach(security));
        // An empty user list after `DisplayUser` means the account is absent. The account is added
        // only then, so a rerun against the same server does not try to add it twice.
        SERVER_CALL(security.DisplayUser(ordinaryUser));
        if (security.UserInfoCount() == 0) {
            security.SetUserName(ordinaryUser);
            security.SetPassword(ordinaryPassword);
            SERVER_CALL(security.AddUser());
        }
    }

    void healthyDatabaseSendsNoText_data()
    {
        QTest::addColumn<int>("options");
        // The option values go in as raw integers through `TValidateOptions::fromInt`, one per
        // row.
        QTest::newRow("validate") << 0x42;
        QTest::newRow("repair") << 0x90;
        QTest::newRow("sweep") << 0x20;
    }

    void healthyDatabaseSendsNoText()
    {
        QFETCH(int, options);
        QStringList lines;
        SERVER_CALL(lines = validate(m_database,
                                     TValidateOptions::fromInt(static_cast<unsigned>(options))));
        // A sound database must produce no text at all; any lines that do appear are printed as
        // the failure message.
        QVERIFY2(lines.join(QString()).trimmed().isEmpty(), qPrintable(lines.join(u'\n')));
        QString output;
        // Checks that the request left the database open to new connections.
        QVERIFY2(adminConnects(m_database, &output), qPrintable(output));
    }

    void damagedDatabaseSendsText()
    {
        const QString damaged = TestServer::freshPath(u"damaged"_s);
        QString log;
        // The page size is given explicitly as 4096 so that the loop below steps through the file
        // in whole pages.
        QVERIFY2(createDatabase(damaged, sampleSchema(3000), &log, 4096) == 0, qPrintable(log));
        // Scribble over the middle of the file: data pages of T_MAIN.
        QFile file(damaged);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const qint64 size = file.size();
        // Overwrites four consecutive pages starting at half the file size. For a file of 819200
        // bytes, the 512 filler bytes are written at 409700, 413796, 417892 and 421988.
        for (qint64 offset = size / 2; offset < size / 2 + 4 * 4096; offset += 4096) {
            QVERIFY(file.seek(offset + 100));
            file.write(QByteArray(512, '\x5a'));
        }
        // Closing the file flushes the written bytes before the server reads the file.
        file.close();

        // The server ends such a validation with its summary as an error
        // status; the component hands that over as the validation's output.
        QStringList lines;
        SERVER_CALL(lines =
                        validate(damaged, TValidateOption::CheckDB | TValidateOption::ValidateDB));
        QVERIFY2(lines.join(u'\n').contains(u"Summary of validation errors"_s),
                 qPrintable(lines.join(u'\n')));
        QVERIFY2(lines.join(u'\n').contains(u"data page errors"_s), qPrintable(lines.join(u'\n')));
    }

    void missingDatabaseRaises()
    {
        // A path from `freshPath` that was never created must produce `EIBInterBaseError` from the
        // start or the read.
        QVERIFY_THROWS_EXCEPTION(EIBInterBaseError, validate(TestServer::freshPath(u"missing"_s),
                                                             TValidateOption::ValidateDB));
    }

    void shutdownAdmitsOnlyTheAdministrator()
    {
        QString output;
        // Proves that the account can connect before the shutdown, so the later refusal is caused
        // by the shutdown alone.
        QVERIFY2(ordinaryUserConnects(m_database, &output), qPrintable(output));

        // An attachment of the ordinary user stays open across the shutdown.
        QProcess session;
        // Removes `ISC_USER` and `ISC_PASSWORD` so the session logs in only with the credentials
        // on its command line.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(u"ISC_USER"_s);
        env.remove(u"ISC_PASSWORD"_s);
        session.setProcessEnvironment(env);
        session.setProcessChannelMode(QProcess::MergedChannels);
        session.start(u"isql-fb"_s, {u"-q"_s, u"-user"_s, ordinaryUser, u"-password"_s,
                                     ordinaryPassword, TestServer::connectionString(m_database)});
        QVERIFY(session.waitForStarted());
        session.write("select 'first' from rdb$database;\n");
        // Waits up to 10 s until exactly one attachment is seen. That confirms the session's
        // attachment is live before the shutdown and that the earlier probe has already detached.
        QTRY_VERIFY_WITH_TIMEOUT(ordinaryAttachments(m_database) == 1, 10000);

        TIBConfigService config;
        SERVER_CALL(attach(config));
        config.SetDatabaseName(m_database);
        // The call must return without an exception, and the service must no longer be running
        // afterwards.
        SERVER_CALL(config.ShutdownDatabase(TShutdownMode::Forced, 0));
        QVERIFY(!config.IsServiceRunning());

        // After the shutdown the ordinary account is refused with text that names the shutdown,
        // while the administrator is still admitted.
        QVERIFY2(!ordinaryUserConnects(m_database, &output), qPrintable(output));
        QVERIFY2(output.contains(u"shutdown"_s), qPrintable(output));
        QVERIFY2(adminConnects(m_database, &output), qPrintable(output));

        // The open attachment was cut off.
        session.write("select 'second' from rdb$database;\n");
        // Closing standard input ends the session's input, so `isql-fb` exits and
        // `waitForFinished` returns.
        session.closeWriteChannel();
        QVERIFY(session.waitForFinished(10000));
        const QString rest = QString::fromUtf8(session.readAll());
        // The query sent after the shutdown must fail on the cut-off attachment and must not print
        // its result.
        QVERIFY2(rest.contains(u"shutdown"_s) && !rest.contains(u"second"_s), qPrintable(rest));

        // Bringing the database back online must let the ordinary account in again; that is the
        // last check on `m_database`.
        SERVER_CALL(config.BringDatabaseOnline());
        QVERIFY(!config.IsServiceRunning());
        QVERIFY2(ordinaryUserConnects(m_database, &output), qPrintable(output));
    }

    void shutdownOfAMissingDatabaseRaises()
    {
        TIBConfigService config;
        // Left outside `SERVER_CALL`, so a failure to attach surfaces as an exception instead of a
        // recorded failure.
        attach(config);
        config.SetDatabaseName(TestServer::freshPath(u"missing"_s));
        QVERIFY_THROWS_EXCEPTION(EIBInterBaseError,
                                 config.ShutdownDatabase(TShutdownMode::Forced, 0));
        QVERIFY_THROWS_EXCEPTION(EIBInterBaseError, config.BringDatabaseOnline());
    }

    void repeatedShutdownAndOnline()
    {
        // What the server says to a second shutdown or a second bring-online
        // is its own affair; the database must end up on line either way.
        const QString database = TestServer::freshPath(u"twice"_s);
        QString output;
        // A fresh, empty database keeps this test independent of the state of `m_database`.
        QVERIFY2(createDatabase(database, QString(), &output) == 0, qPrintable(output));
        TIBConfigService config;
        SERVER_CALL(attach(config));
        config.SetDatabaseName(database);
        SERVER_CALL(config.ShutdownDatabase(TShutdownMode::Forced, 0));
        QString second;
        try {
            // Either outcome is accepted; the message, if any, is only logged.
            config.ShutdownDatabase(TShutdownMode::Forced, 0);
        } catch (const EIBInterBaseError &e) {
            second = e.message();
        }
        qInfo("second shutdown: %s", second.isEmpty() ? "accepted" : qPrintable(second));
        SERVER_CALL(config.BringDatabaseOnline());
        try {
            config.BringDatabaseOnline();
        } catch (const EIBInterBaseError &e) {
            qInfo("second bring-online: %s", qPrintable(e.message()));
        }
        // The ordinary account was created server-wide in `initTestCase`, so it can log in to this
        // fresh database as well.
        QVERIFY2(ordinaryUserConnects(database, &output), qPrintable(output));
    }
};

QTEST_GUILESS_MAIN(TestValidationConfig)
#include "tst_validationconfig.moc"
