// The swap of a restore strands no one's work: the old database is put aside
// only when the server holds no attachment to it and can take none, whoever
// else is at work on it; a run stopped by a signal or Cancel puts things
// back before it ends; and what the run reports is what it did. Judged from
// a second connection and the server's files.
#include "mainformdb.h"
#include "restorerun.h"

#include "common/messages.h"
#include "config/configdata.h"
#include "db/databaseheader.h"
#include "db/prreportform.h"
#include "platform/stagedlock.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <memory>

#include <pthread.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace RestoreRun;

namespace {

constexpr int CopyRows = 20000;
// A copy whose restore takes several seconds: rows and an index.
constexpr int BigRows = 2000000;

const QString Interrupted = u"Операция \"%1\" прервана."_s.arg(Msg(106));

QString folder(const QString &prefix)
{
    const QString path = TestServer::freshPath(prefix, u"d"_s);
    QDir().mkpath(path);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                    QFileDevice::WriteOther | QFileDevice::ExeOther);
    return path;
}

// Whether a session's output tells that its statements were refused.
bool sessionFailed(const QString &output)
{
    return output.contains(u"Statement failed"_s) || output.contains(u"shutdown"_s) ||
           output.contains(u"CONNECT"_s);
}

// Notes the database's state at the moment each box is shown.
class StateAtBoxes final : public Platform::MessageBoxHandler
{
public:
    StateAtBoxes(const Server &server, const QString &database)
        : m_server(server)
        , m_database(database)
        , m_previous(Platform::setMessageBoxHandler(this))
    {
    }
    ~StateAtBoxes() override { Platform::setMessageBoxHandler(m_previous); }

    int show(const QString &text, const QString &, unsigned) override
    {
        seen.append(u"%1 | mode %2 | staged %3"_s.arg(text, m_server.shutdownMode(m_database))
                        .arg(stagedLeftovers(m_database).size()));
        return Platform::IdOk;
    }
    void beep() override {}

    QStringList seen;

private:
    Server m_server;
    QString m_database;
    Platform::MessageBoxHandler *m_previous;
};

} // namespace

class TestRestoreSwap : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    QString m_copy;    // CopyRows rows
    QString m_bigCopy; // BigRows rows and an index

    QString settingsFile() const { return m_home.filePath(u"velmo.settings"_s); }

    QString oldDatabase(const QString &prefix, int rows = 7)
    {
        const QString path = TestServer::freshPath(prefix);
        if (!Server::ours().create(path, rows))
            return QString();
        describe(path);
        return path;
    }
    void describe(const QString &database, bool replace = true)
    {
        TDBInfo info = description(Server::ours(), database);
        if (!replace)
            info.RestoreOptions = TRestoreOption::CreateNewDB;
        QVERIFY(DbOps::writeSettings(settingsFile(), {info}));
    }
    QString rows(const QString &database) const { return Server::ours().rows(database); }

private Q_SLOTS:
    void initTestCase()
    {
        VELMO_REQUIRE_SERVER();
        QVERIFY2(QFileInfo(binary()).isExecutable(), qPrintable(binary()));
        QVERIFY(m_home.isValid());
        TConfigData::setDefaultFileName(m_home.filePath(u"unused.settings"_s));
        QVERIFY(startServer(m_home.filePath(u"server"_s), Server::ours()));
        const Server &server = Server::ours();
        const QString source = TestServer::freshPath(u"swap-source"_s);
        QVERIFY(server.create(source, CopyRows));
        m_copy = TestServer::freshPath(u"swap-source"_s, u"fbk"_s);
        QCOMPARE(server.gbak({u"-b"_s, source, m_copy}), 0);
        const QString big = TestServer::freshPath(u"swap-big"_s);
        QVERIFY(server.create(big, BigRows));
        QCOMPARE(server.isql(big, u"create index mark_txt on mark (txt);\ncommit;\n"_s), 0);
        m_bigCopy = TestServer::freshPath(u"swap-big"_s, u"fbk"_s);
        QCOMPARE(server.gbak({u"-b"_s, big, m_bigCopy}), 0);
        QFile::remove(big);
    }

    void cleanup()
    {
        QVERIFY(serverRuns(Server::ours(), m_home.filePath(u"server"_s)));
    }

    void cleanupTestCase()
    {
        if (!Server::ours().password.isEmpty())
            runScript(u"fbserver.sh"_s, {u"stop"_s, m_home.filePath(u"server"_s)}, nullptr);
        TConfigData::setDefaultFileName(QString());
    }

    // An application working as SYSDBA commits row after row, with a new
    // attachment for each, from the first moment of the restore. From the
    // moment the server begins the new database (its staged file appears)
    // every commit the server confirms is in the restored database: the old
    // database admits nobody from before that moment to the swap, and the
    // new one keeps what comes after. The same holds from the run's first
    // refusal. (What it committed before the run took the database is the
    // restore's to replace.)
    void administratorCommittingDuringTheRestore()
    {
        const QString database = oldDatabase(u"swap-writer"_s);
        QVERIFY(!database.isEmpty());
        const Server &server = Server::ours();
        constexpr int first = 10 * BigRows;
        DbOps::Writer writer(server.host + u':' + database, u"SYSDBA"_s, server.password, first,
                             true);
        QTRY_VERIFY_WITH_TIMEOUT(writer.committed().size() > 5, 20000);
        QProcess velmo;
        startVelmo(velmo, {u"-CF:"_s + settingsFile(), u"-R:"_s + m_bigCopy});
        QTRY_VERIFY_WITH_TIMEOUT(!stagedLeftovers(database).isEmpty() ||
                                     velmo.state() == QProcess::NotRunning,
                                 60000);
        const int begun = writer.nextRow();
        const Run run = finish(velmo);
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        // The writer gets back in once the new database is on line.
        QTRY_VERIFY_WITH_TIMEOUT(!writer.committedAfterAFailure().isEmpty(), 30000);
        writer.stop();

        QVERIFY(writer.firstFailed() != 0);
        QList<int> sinceBegun;
        for (const int n : writer.committed()) {
            if (n >= begun)
                sinceBegun.append(n);
        }
        QCOMPARE(DbOps::missingRows(sinceBegun, server.value(database,
                                                             u"select n from mark where n >= %1"_s
                                                                 .arg(begun))),
                 QList<int>());
        QCOMPARE(DbOps::missingRows(writer.committedAfterAFailure(),
                                    server.value(database, u"select n from mark where n > %1"_s.arg(
                                                               writer.firstFailed()))),
                 QList<int>());
        QCOMPARE(server.value(database, u"select count(*) from mark where n < %1"_s.arg(BigRows)),
                 QString::number(BigRows));
        QCOMPARE(server.shutdownMode(database), u"0"_s);
        QCOMPARE(stagedLeftovers(database), QStringList());
    }

    // Two runs on one database started moments apart (a cron job beside an
    // administrator's run): never both go ahead. The database ends on line
    // for everybody with the copy's rows, judged from a second connection;
    // the run that did not go ahead says truly why: another run of the
    // program works on the database.
    void twoRunsOfOneDatabase_data()
    {
        QTest::addColumn<int>("apartMs");
        QTest::newRow("0.8 s apart") << 800;
        QTest::newRow("1.6 s apart") << 1600;
    }

    void twoRunsOfOneDatabase()
    {
        QFETCH(int, apartMs);
        const QString database = oldDatabase(u"swap-twice"_s);
        QVERIFY(!database.isEmpty());
        const QStringList arguments{u"-CF:"_s + settingsFile(), u"-R:"_s + m_bigCopy};
        QProcess first;
        QProcess second;
        startVelmo(first, arguments);
        QTest::qWait(apartMs);
        startVelmo(second, arguments);
        const Run runs[] = {finish(first), finish(second)};
        const QString what = runs[0].describe() + u"\n"_s + runs[1].describe();

        const Server &server = Server::ours();
        QCOMPARE(server.shutdownMode(database), u"0"_s);
        QCOMPARE(server.value(database, u"select count(*) from mark where n < %1"_s.arg(BigRows)),
                 QString::number(BigRows));
        QCOMPARE(server.isql(database, u"insert into mark values (-1, 'after');\ncommit;\n"_s), 0);
        QCOMPARE(stagedLeftovers(database), QStringList());
        QCOMPARE(keptRestores(database), QStringList());
        int succeeded = 0;
        for (const Run &run : runs) {
            if (run.exitCode == 0) {
                ++succeeded;
                continue;
            }
            QVERIFY2(run.exitCode == 1, qPrintable(what));
            QVERIFY2(run.err.contains(u"другой запуск программы"_s), qPrintable(what));
            QVERIFY2(!run.err.contains(u"работал"_s), qPrintable(what));
        }
        QVERIFY2(succeeded >= 1, qPrintable(what));
    }

    // Another administrator holds the database in single-user maintenance
    // and works in it as SYSDBA. The server takes a request for a full
    // shutdown and ignores it while that session holds the one place: the
    // run reads the state back, refuses with that reason, and the session's
    // work stays, as does the state it chose.
    void singleUserSessionOfAnotherAdministrator()
    {
        const QString database = oldDatabase(u"swap-single"_s);
        QVERIFY(!database.isEmpty());
        const Server &server = Server::ours();
        QCOMPARE(TestServer::runTool(u"gfix"_s, {u"-shut"_s, u"single"_s, u"-force"_s, u"0"_s,
                                                 u"-user"_s, u"SYSDBA"_s, u"-password"_s,
                                                 server.password, server.host + u':' + database}),
                 0);
        DbOps::HeldSession session;
        QVERIFY(session.start(server.host + u':' + database, server.password));
        session.send(u"insert into mark values (-1, 'before');\ncommit;\n"
                     "select 'HE' || 'LD' from rdb$database;"_s);
        QVERIFY(session.waitFor(u"HELD"_s, 20000));

        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-R:"_s + m_copy});
        session.send(u"insert into mark values (-2, 'after');"_s);
        const QString output = session.finish();

        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errorLines().size() == 1, qPrintable(run.describe()));
        QVERIFY2(run.errorLines().constFirst().startsWith(Msg(31)), qPrintable(run.describe()));
        QVERIFY2(run.err.contains(u"единственное место занято другим подключением"_s),
                 qPrintable(run.describe()));
        // The way back once that session has gone, with the database's name.
        QVERIFY2(run.err.contains(u"gfix -online -user SYSDBA -password <пароль> "_s +
                                  server.host + u':' + database),
                 qPrintable(run.describe()));
        QVERIFY2(!sessionFailed(output), qPrintable(output));
        QCOMPARE(server.value(database, u"select count(*) from mark where n < 0"_s), u"2"_s);
        QCOMPARE(rows(database), u"9"_s);
        QCOMPARE(server.shutdownMode(database), u"2"_s);
        QCOMPARE(stagedLeftovers(database), QStringList());
        QCOMPARE(TestServer::runTool(u"gfix"_s, {u"-online"_s, u"-user"_s, u"SYSDBA"_s,
                                                 u"-password"_s, server.password,
                                                 server.host + u':' + database}),
                 0);
    }

    // The moment between the last look at the old database and the rename
    // made long (a slow machine: the rename waits three seconds), and
    // another administrator uses it: brings the old database back into
    // single-user maintenance, works in it as SYSDBA, and leaves. The
    // rename would unlink the file that session committed to. Either that
    // administrator is refused, or the run fails and says so: never a
    // success with the session's commits gone.
    void administratorBringsTheDatabaseBackAtTheRename()
    {
        const QString strace = QStandardPaths::findExecutable(u"strace"_s);
        if (strace.isEmpty())
            QSKIP("strace is missing (scripts/install-deps.sh installs it)");
        if (TestServer::runTool(strace, {u"-o"_s, u"/dev/null"_s, u"true"_s}) != 0)
            QSKIP("strace may not trace here (ptrace is not allowed)");
        const QString database = oldDatabase(u"swap-late"_s);
        QVERIFY(!database.isEmpty());
        const Server &server = Server::ours();
        QProcess velmo;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s,
                                    u"ISC_USER"_s, u"ISC_PASSWORD"_s})
            env.remove(name);
        velmo.setProcessEnvironment(env);
        // The run renames nothing but the new database.
        const QString renames = u"rename,renameat,renameat2"_s;
        velmo.start(strace,
                    {u"-f"_s, u"-qq"_s, u"-o"_s, u"/dev/null"_s, u"-e"_s, u"trace="_s + renames,
                     u"-e"_s, u"inject="_s + renames + u":delay_enter=3000000"_s, binary(),
                     u"-CF:"_s + settingsFile(), u"-R:"_s + m_bigCopy});
        QVERIFY(velmo.waitForStarted(10000));
        // The new database beside the old one is shut down right before
        // the rename.
        const auto stagedShut = [&] {
            for (const QString &name : stagedLeftovers(database)) {
                if (name.endsWith(u".lock"_s))
                    continue;
                try {
                    if (TDatabaseHeader::read(server.host, u"TCP"_s, server.password,
                                              QFileInfo(database).absolutePath() + u'/' + name)
                            .mode == 3)
                        return true;
                } catch (const std::exception &) {
                }
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(stagedShut() || velmo.state() == QProcess::NotRunning, 120000);
        QString online;
        const bool inside =
            TestServer::runTool(u"gfix"_s,
                                {u"-online"_s, u"single"_s, u"-user"_s, u"SYSDBA"_s, u"-password"_s,
                                 server.password, server.host + u':' + database},
                                &online) == 0;
        QString output;
        if (inside) {
            DbOps::HeldSession session;
            QVERIFY(session.start(server.host + u':' + database, server.password));
            session.send(u"insert into mark values (-1, 'late');\ncommit;\n"
                         "insert into mark values (-2, 'late');\ncommit;\n"
                         "select 'DO' || 'NE' from rdb$database;"_s);
            QVERIFY(session.waitFor(u"DONE"_s, 20000));
            output = session.finish();
        }
        const Run run = finish(velmo);
        const QString what = u"%1\nadministrator: %2 %3"_s.arg(run.describe(), online, output);
        QVERIFY2(run.signal == 0 && run.exitCode >= 0, qPrintable(what));
        if (inside && !sessionFailed(output) && run.exitCode == 0)
            QCOMPARE(server.value(database, u"select count(*) from mark where n < 0"_s), u"2"_s);
        if (run.exitCode == 0)
            QCOMPARE(server.value(database, u"select count(*) from mark where n >= 0"_s),
                     QString::number(BigRows));
        else
            QVERIFY2(run.errorLines().value(0).startsWith(Msg(31)), qPrintable(what));
        QCOMPARE(stagedLeftovers(database), QStringList());
    }

    // An application with the embedded engine holds the file: the server
    // answers that another engine has it open. Nothing is swapped, and the
    // application's commits stay.
    void fileHeldByAnotherEngineIsRefused()
    {
        const QString database = oldDatabase(u"swap-embedded"_s);
        QVERIFY(!database.isEmpty());
        QTemporaryDir lock;
        QVERIFY(lock.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"FIREBIRD_LOCK"_s, lock.path());
        env.remove(u"FIREBIRD"_s);
        env.remove(u"ISC_USER"_s);
        env.remove(u"ISC_PASSWORD"_s);
        // The server lets go of the file a while after its last attachment
        // has gone; until then the embedded engine cannot open it.
        std::unique_ptr<DbOps::HeldSession> embedded;
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            embedded = std::make_unique<DbOps::HeldSession>();
            QVERIFY(embedded->start(database, QString(), env));
            embedded->send(u"select 'HE' || 'LD' from rdb$database;"_s);
            if (embedded->waitFor(u"HELD"_s, 10000))
                break;
            QVERIFY2(clock.elapsed() < 60000, qPrintable(embedded->finish()));
            embedded.reset();
            QTest::qWait(200);
        }
        embedded->send(u"insert into mark values (-1, 'embedded');\ncommit;"_s);
        // The server can no longer open it.
        QTRY_VERIFY_WITH_TIMEOUT(rows(database).isEmpty(), 30000);

        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-R:"_s + m_copy});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errorLines().size() == 1, qPrintable(run.describe()));
        QVERIFY2(run.errorLines().constFirst().startsWith(Msg(31)), qPrintable(run.err));
        QVERIFY2(run.err.contains(u"incompatible"_s), qPrintable(run.err));

        embedded->send(u"insert into mark values (-2, 'embedded');"_s);
        const QString output = embedded->finish();
        QVERIFY2(!output.contains(u"Statement failed"_s), qPrintable(output));
        QCOMPARE(rows(database), u"9"_s);
        QCOMPARE(Server::ours().shutdownMode(database), u"0"_s);
        QCOMPARE(stagedLeftovers(database), QStringList());
    }

    // A restore that is refused before it begins disconnects nobody: the
    // session attached before it works on. One the server refuses once it
    // has begun (a copy it cannot read) has closed the database to everyone
    // first, so that nothing committed meanwhile could be lost: it leaves
    // the database on line as it was, and a new session works in it.
    void refusalDisconnectsNobody_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::addColumn<bool>("readableCopy");
        QTest::newRow("replace not allowed") << false << true;
        QTest::newRow("a copy the server cannot read") << true << false;
    }

    void refusalDisconnectsNobody()
    {
        QFETCH(bool, replace);
        QFETCH(bool, readableCopy);
        const QString database = oldDatabase(u"swap-refusal"_s);
        QVERIFY(!database.isEmpty());
        describe(database, replace);
        QString copy = m_copy;
        if (!readableCopy) {
            // The first bytes of a copy, then nothing the server can read.
            copy = TestServer::freshPath(u"swap-refusal"_s, u"fbk"_s);
            writeBytes(copy, QByteArray("\x00\x02", 2) + QByteArray(4096, 'x'));
        }
        DbOps::HeldSession session;
        QVERIFY(session.start(Server::ours().host + u':' + database, Server::ours().password));
        QTRY_VERIFY_WITH_TIMEOUT(Server::ours().value(database,
                                                      u"select count(*) from mon$attachments "
                                                      "where mon$attachment_id <> "
                                                      "current_connection and mon$system_flag = 0"_s)
                                         .toInt() >= 1,
                                 20000);

        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-R:"_s + copy});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errorLines().value(0).startsWith(Msg(31)), qPrintable(run.describe()));

        session.send(u"insert into mark values (-1, 'still here');\ncommit;"_s);
        const QString output = session.finish();
        if (readableCopy) {
            QVERIFY2(!sessionFailed(output), qPrintable(output));
        } else {
            QCOMPARE(Server::ours().shutdownMode(database), u"0"_s);
            if (sessionFailed(output))
                QCOMPARE(Server::ours().isql(
                             database, u"insert into mark values (-1, 'still here');\ncommit;"_s),
                         0);
        }
        QCOMPARE(rows(database), u"8"_s);
        QCOMPARE(stagedLeftovers(database), QStringList());
    }

    // The description names a link to the database's file: the file is
    // replaced, the link stays a link to it.
    void databaseBehindALink()
    {
        const QString real = folder(u"swap-real"_s) + u"/real.fdb"_s;
        const QString link = folder(u"swap-link"_s) + u"/link.fdb"_s;
        QVERIFY(Server::ours().create(real, 7));
        QVERIFY(QFile::link(real, link));
        describe(link);

        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-R:"_s + m_copy});
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFileInfo(link).symLinkTarget(), real);
        QCOMPARE(rows(real), QString::number(CopyRows));
        QCOMPARE(Server::ours().shutdownMode(link), u"0"_s);
        QCOMPARE(stagedLeftovers(real), QStringList());
        QCOMPARE(stagedLeftovers(link), QStringList());
    }

    // The description names an alias of the server's: the new database is
    // built beside the file the server names, never where the server's
    // process runs; an alias of a database that is not there is refused.
    void databaseByAlias_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("alias of a database") << true << false;
        QTest::newRow("alias of a link to a database") << true << true;
        QTest::newRow("alias of no database") << false << false;
    }

    void databaseByAlias()
    {
        QFETCH(bool, exists);
        QFETCH(bool, throughLink);
        const QString real = folder(u"swap-alias"_s) + u"/real.fdb"_s;
        QString named = real;
        if (throughLink) {
            named = folder(u"swap-alias-link"_s) + u"/link.fdb"_s;
            QVERIFY(QFile::link(real, named));
        }
        if (exists)
            QVERIFY(Server::ours().create(real, 7));
        static int aliases = 0;
        const QString alias = u"swapalias%1"_s.arg(++aliases);
        {
            QFile conf(m_home.filePath(u"server/databases.conf"_s));
            QVERIFY(conf.open(QIODevice::Append));
            conf.write((u"\n%1 = %2\n"_s.arg(alias, named)).toUtf8());
            conf.close();
            // A change within the second of the last one would go unseen.
            QVERIFY(conf.open(QIODevice::Append));
            QVERIFY(conf.setFileTime(QDateTime::currentDateTime().addSecs(2 * aliases),
                                     QFileDevice::FileModificationTime));
        }
        // The server reads its list of aliases anew once it has changed.
        QTRY_VERIFY_WITH_TIMEOUT(
            !exists || [&alias] {
                QString output;
                Server::ours().isql(alias, u"select 1 from rdb$database;\n"_s, &output);
                return !output.contains(u"file \"%1\""_s.arg(alias));
            }(),
            20000);
        describe(alias);
        const QString serverFolder =
            QFileInfo(u"/proc/%1/cwd"_s.arg(Server::ours().pid)).canonicalFilePath();

        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-R:"_s + m_copy});
        if (exists) {
            QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
            QCOMPARE(rows(real), QString::number(CopyRows));
            QVERIFY2(logText().contains(u"переименована в \"%1\""_s.arg(real)),
                     qPrintable(logText().right(2000)));
        } else {
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.errorLines().size() == 1, qPrintable(run.describe()));
            QVERIFY2(run.err.contains(alias), qPrintable(run.err));
            QVERIFY(!QFileInfo::exists(real));
        }
        QCOMPARE(stagedLeftovers(real), QStringList());
        QVERIFY(!serverFolder.isEmpty());
        QCOMPARE(QDir(serverFolder).entryList({alias + u"*"_s}, QDir::Files), QStringList());
    }

    // A server that opens databases by their aliases only (DatabaseAccess =
    // None) names the database by its alias, not by a file: there is no
    // place beside it for the new database. The restore is refused with
    // that reason; nothing is built anywhere, the program's folder and the
    // server's included, and the database stays as it was.
    void serverThatNamesNoFiles()
    {
        const QString dir = m_home.filePath(u"aliases-only"_s);
        Server server;
        qputenv("FB_EXTRA_CONF", "DatabaseAccess = None");
        const bool started = startServer(dir, server);
        qunsetenv("FB_EXTRA_CONF");
        QVERIFY(started);
        const auto stop = qScopeGuard(
            [&dir] { runScript(u"fbserver.sh"_s, {u"stop"_s, dir}, nullptr); });
        const QString real = folder(u"swap-aliases-only"_s) + u"/real.fdb"_s;
        {
            QFile conf(dir + u"/databases.conf"_s);
            QVERIFY(conf.open(QIODevice::Append));
            conf.write((u"\nonlyalias = %1\n"_s.arg(real)).toUtf8());
            conf.close();
            QVERIFY(conf.open(QIODevice::Append));
            QVERIFY(conf.setFileTime(QDateTime::currentDateTime().addSecs(2),
                                     QFileDevice::FileModificationTime));
        }
        // Once the server has read the alias anew (the macro asks again
        // after success: only once may it create).
        bool created = false;
        QTRY_VERIFY_WITH_TIMEOUT(created || (created = server.create(u"onlyalias"_s, 7)), 20000);
        TDBInfo info = description(server, u"onlyalias"_s);
        QVERIFY(DbOps::writeSettings(settingsFile(), {info}));
        const QString serverFolder =
            QFileInfo(u"/proc/%1/cwd"_s.arg(server.pid)).canonicalFilePath();
        const QString programFolder = QFileInfo(binary()).absolutePath();

        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-R:"_s + m_copy});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errorLines().size() == 1, qPrintable(run.describe()));
        QVERIFY2(run.err.contains(u"DatabaseAccess"_s), qPrintable(run.err));
        QCOMPARE(server.rows(u"onlyalias"_s), u"7"_s);
        QCOMPARE(server.shutdownMode(u"onlyalias"_s), u"0"_s);
        QCOMPARE(stagedLeftovers(real), QStringList());
        QVERIFY(!serverFolder.isEmpty());
        QCOMPARE(QDir(serverFolder).entryList({u"onlyalias*"_s}, QDir::Files), QStringList());
        QCOMPARE(QDir(programFolder).entryList({u"onlyalias*"_s}, QDir::Files), QStringList());
    }

    // Where this machine does not see the server's file, a second restore
    // from the proven copy replaces the database. When that one fails, the
    // old database is kept if it is still there. Else nothing anyone could
    // write to is left at the target, and the complete staged database is
    // kept under a name that the next restore's clean-up leaves alone,
    // named in the log.
    void secondRestoreFails_data()
    {
        QTest::addColumn<bool>("junk");
        QTest::newRow("the server cannot read the copy: the old database stays") << true;
        QTest::newRow("the copy breaks off: the staged database stays") << false;
    }

    void secondRestoreFails()
    {
        QFETCH(bool, junk);
        const QString database = oldDatabase(u"swap-second"_s);
        QVERIFY(!database.isEmpty());
        // A database nobody may attach to tells its creation time to the
        // second only: the old one is older than that.
        QTest::qSleep(1100);
        const QString copy = TestServer::freshPath(u"swap-second"_s, u"fbk"_s);
        const QByteArray bytes = bytesOf(m_copy);
        writeBytes(copy, bytes);
        DbOps::TestLog log;
        TDBData data;
        data.SetQuiet(true);
        data.SetRestoreRoad(TDBData::RestoreRoad::SecondRestore);
        // Once the first restore has read the whole copy, the copy changes
        // under the second.
        bool changed = false;
        const qsizetype earlier = DbOps::reportLines().size();
        connect(&data, &TDBData::WorkerOutput, this, [&] {
            if (changed ||
                !DbOps::reportLines().mid(earlier).join(u'\n').contains(u"adjusting the ONLINE"_s))
                return;
            changed = true;
            QFile file(copy);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(junk ? QByteArray("\x00\x02", 2) + QByteArray(4096, 'x')
                                : bytes.left(bytes.size() / 2));
        });
        const Server &server = Server::ours();
        QVERIFY(!data.Restore(server.host, database, u"TCP"_s, u"SYSDBA"_s, server.password, copy,
                              TRestoreOption::Replace | TRestoreOption::CreateNewDB, 0));
        QVERIFY(changed);
        DbOps::closeReport();
        QCOMPARE(stagedLeftovers(database), QStringList());
        if (junk) {
            QCOMPARE(rows(database), u"7"_s);
            QCOMPARE(server.shutdownMode(database), u"0"_s);
            QCOMPARE(keptRestores(database), QStringList());
            return;
        }
        // Nothing at the target takes a commit, SYSDBA's included.
        QString output;
        QVERIFY(server.isql(database, u"insert into mark values (-1, 'half');\ncommit;\n"_s,
                            &output) != 0);
        const QStringList kept = keptRestores(database);
        QVERIFY2(kept.size() == 1, qPrintable(log.text()));
        const QString keptPath = QFileInfo(database).absolutePath() + u'/' + kept.constFirst();
        QCOMPARE(rows(keptPath), QString::number(CopyRows));
        QVERIFY2(log.text().contains(keptPath), qPrintable(log.text()));
        QVERIFY2(log.text().contains(u"удалена"_s), qPrintable(log.text()));

        // The next restore of the same target leaves the kept one alone.
        writeBytes(copy, bytes);
        data.SetRestoreRoad(TDBData::RestoreRoad::Auto);
        QVERIFY(data.Restore(server.host, database, u"TCP"_s, u"SYSDBA"_s, server.password, copy,
                             TRestoreOption::Replace | TRestoreOption::CreateNewDB, 0));
        QCOMPARE(rows(database), QString::number(CopyRows));
        QCOMPARE(keptRestores(database), kept);
    }

    // The window believes the database is exclusive already, but another
    // administrator has brought it back on line and a session works in it:
    // the restore still takes it from everyone before the swap.
    void cachedExclusiveStatusIsNotTrusted()
    {
        const QString database = oldDatabase(u"swap-cached"_s);
        QVERIFY(!database.isEmpty());
        const TDBInfo info = description(Server::ours(), database);
        MainFormDb::Window window(info);
        TDBInfo *current = window.form->CurrentDBInfo();
        QVERIFY(current);
        window.form->SetDBStatus(current, dbsExclusive);
        DbOps::HeldSession session;
        QVERIFY(session.start(Server::ours().host + u':' + database, Server::ours().password));
        QTRY_VERIFY_WITH_TIMEOUT(Server::ours().value(database,
                                                      u"select count(*) from mon$attachments "
                                                      "where mon$attachment_id <> "
                                                      "current_connection and mon$system_flag = 0"_s)
                                         .toInt() >= 1,
                                 20000);

        QVERIFY(window.form->RestoreDB(current, m_copy, false));
        session.send(u"insert into mark values (-1, 'after the swap');\ncommit;"_s);
        const QString output = session.finish();
        const bool kept = Server::ours().value(database, u"select count(*) from mark where n < 0"_s) ==
                          u"1"_s;
        QVERIFY2(kept || sessionFailed(output), qPrintable(output));
        QCOMPARE(rows(database), QString::number(CopyRows + (kept ? 1 : 0)));
        DbOps::closeReport();
    }

    // Cancel: the box that says so comes once the old database is back on
    // line and the staged one is gone.
    void cancelPutsBackBeforeTheBox()
    {
        const QString database = oldDatabase(u"swap-cancel"_s);
        QVERIFY(!database.isEmpty());
        const TDBInfo info = description(Server::ours(), database);
        MainFormDb::Window window(info);
        StateAtBoxes boxes(Server::ours(), database);
        QTimer press;
        connect(&press, &QTimer::timeout, this, [&] {
            if (!stagedLeftovers(database).isEmpty() && PrReportForm && PrReportForm->Running()) {
                PrReportForm->btnCancelClick();
                press.stop();
            }
        });
        press.start(20);

        QVERIFY(!window.form->RestoreDB(window.form->CurrentDBInfo(), m_bigCopy, false));
        QCOMPARE(boxes.seen,
                 QStringList{u"%1 | mode 0 | staged 0"_s.arg(FormatMsg(101, Msg(35)))});
        QCOMPARE(rows(database), u"7"_s);
        DbOps::closeReport();
    }

    // SIGTERM in the middle of a long restore: the run waits for the server
    // (saying so), drops the new database and puts the old one back on line
    // before it ends. A second signal ends it at once, naming what it
    // leaves; the next restore of the same target clears that up.
    void signalDuringALongRestore_data()
    {
        QTest::addColumn<int>("signals");
        QTest::newRow("one signal") << 1;
        QTest::newRow("a second signal while waiting") << 2;
    }

    void signalDuringALongRestore()
    {
        QFETCH(int, signals);
        const QString database = oldDatabase(u"swap-signal"_s);
        QVERIFY(!database.isEmpty());
        QProcess velmo;
        startVelmo(velmo, {u"-CF:"_s + settingsFile(), u"-R:"_s + m_bigCopy});
        const auto restoring = [&database] {
            const QStringList staged = stagedLeftovers(database);
            return !staged.isEmpty() &&
                   QFileInfo(QFileInfo(database).absolutePath() + u'/' + staged.constFirst())
                           .size() > 8 * 1024 * 1024;
        };
        QTRY_VERIFY_WITH_TIMEOUT(restoring(), 60000);
        ::kill(pid_t(velmo.processId()), SIGTERM);
        QString err;
        if (signals == 2) {
            QTRY_VERIFY_WITH_TIMEOUT(
                (err += QString::fromUtf8(velmo.readAllStandardError())).contains(u"нельзя"_s),
                10000);
            QElapsedTimer clock;
            clock.start();
            ::kill(pid_t(velmo.processId()), SIGTERM);
            QVERIFY(velmo.waitForFinished(3000));
            QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        }
        Run run;
        if (velmo.state() != QProcess::NotRunning)
            run = finish(velmo);
        else
            run = {velmo.exitStatus() == QProcess::NormalExit ? velmo.exitCode() : -1,
                   QString::fromUtf8(velmo.readAllStandardError())};
        run.err = err + run.err;
        QCOMPARE(run.exitCode, 1);
        const QStringList lines = run.errorLines();
        QVERIFY2(lines.size() >= 2, qPrintable(run.describe()));
        QVERIFY2(lines.constFirst().contains(u"нельзя"_s), qPrintable(run.describe()));
        if (signals == 1) {
            QCOMPARE(lines.size(), 2);
            QCOMPARE(lines.constLast(), Interrupted);
            QCOMPARE(rows(database), u"7"_s);
            QCOMPARE(Server::ours().shutdownMode(database), u"0"_s);
            QCOMPARE(stagedLeftovers(database), QStringList());
            QVERIFY(logText().contains(lines.constFirst()));
            return;
        }
        // What is left is named, on standard error and in the log; beside it
        // its lock file, which nobody holds any more, so the next run may
        // remove both.
        const QString staged = stagedLeftovers(database).value(0);
        QCOMPARE(stagedLeftovers(database),
                 QStringList({staged, TStagedLock::lockName(staged)}));
        QVERIFY2(run.err.contains(staged), qPrintable(run.describe()));
        QVERIFY2(run.err.contains(u"осталась в режиме полного завершения работы"_s),
                 qPrintable(run.describe()));
        QVERIFY(logText().contains(staged));

        const Run next = runVelmo({u"-CF:"_s + settingsFile(), u"-R:"_s + m_copy});
        QVERIFY2(next.exitCode == 0, qPrintable(next.describe()));
        QCOMPARE(rows(database), QString::number(CopyRows));
        QCOMPARE(Server::ours().shutdownMode(database), u"0"_s);
        QCOMPARE(stagedLeftovers(database), QStringList());
    }

    // A signal at any moment of a restore: the exit status and the line say
    // what the run did, and the database says the same. The first moments
    // fall in the program's start, before it has a handler for the signal;
    // the very first signal is already waiting when the program begins.
    void signalsAtManyMoments()
    {
        const QString database = oldDatabase(u"swap-moments"_s);
        QVERIFY(!database.isEmpty());
        const QString completed =
            u"Все операции выполнены; полученный сигнал ни одну из них не прервал."_s;
        const QString wholeRun = u"Работа программы прервана."_s;
        QList<int> delays{-1, 0, 5, 10, 20, 40, 70, 100};
        for (int delay = 150; delay <= 2400; delay += 150)
            delays.append(delay);
        int restored = 0;
        int interrupted = 0;
        for (const int delay : std::as_const(delays)) {
            QProcess velmo;
            if (delay < 0) {
                velmo.setChildProcessModifier([] {
                    // Blocked, the signal stays pending through exec.
                    sigset_t set;
                    sigemptyset(&set);
                    sigaddset(&set, SIGTERM);
                    pthread_sigmask(SIG_BLOCK, &set, nullptr);
                    ::kill(::getpid(), SIGTERM);
                });
            }
            startVelmo(velmo, {u"-CF:"_s + settingsFile(), u"-R:"_s + m_copy});
            QVERIFY(velmo.waitForStarted());
            if (delay >= 0) {
                QTest::qSleep(delay);
                ::kill(pid_t(velmo.processId()), SIGTERM);
            }
            const Run run = finish(velmo);
            const QString what = u"after %1 ms: "_s.arg(delay) + run.describe();
            const QStringList lines = run.errorLines();
            if (delay < 0) {
                QVERIFY2(run.exitCode == 1 && lines == QStringList{wholeRun}, qPrintable(what));
                QVERIFY2(logText().contains(wholeRun + u" (SIGTERM)"_s), qPrintable(what));
            }
            if (run.exitCode == -1) {
                // Killed before the program could take the signal: it had
                // done nothing.
                QVERIFY2(lines.isEmpty(), qPrintable(what));
                QVERIFY2(rows(database) == u"7"_s, qPrintable(what));
            } else if (run.exitCode == 0) {
                ++restored;
                QVERIFY2(lines.isEmpty() || lines == QStringList{completed}, qPrintable(what));
                QVERIFY2(rows(database) == QString::number(CopyRows), qPrintable(what));
                // Back to the old content for the next try.
                QCOMPARE(Server::ours().isql(database, u"delete from mark where n >= 7;\n"
                                                       "commit;\n"_s),
                         0);
            } else {
                ++interrupted;
                QVERIFY2(run.exitCode == 1, qPrintable(what));
                QVERIFY2(!lines.isEmpty() &&
                             (lines.constLast() == Interrupted || lines.constLast() == wholeRun),
                         qPrintable(what));
                QVERIFY2(rows(database) == u"7"_s, qPrintable(what));
            }
            QVERIFY2(Server::ours().shutdownMode(database) == u"0"_s, qPrintable(what));
            QVERIFY2(stagedLeftovers(database).isEmpty(), qPrintable(what));
        }
        qInfo("%d runs restored, %d interrupted", restored, interrupted);
        QVERIFY(interrupted > 0);
    }
};

QTEST_MAIN(TestRestoreSwap)
#include "tst_restoreswap.moc"
