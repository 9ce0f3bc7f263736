// Every run ends in bounded time: against servers that do not answer (a port
// that takes connections and never replies, a port with nothing behind it, a
// server that was stopped), and on a signal; and each run reports only its
// own failures. A second private server serves the cases that stop it.
#include "dbopsutil.h"
#include "loopbackports.h"
#include "testserver.h"

#include "app/mainform.h"
#include "common/messages.h"
#include "config/configdata.h"
#include "config/dbinfo.h"
#include "db/dbdata.h"
#include "db/pauseform.h"
#include "platform/messagebox.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include <csignal>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using LoopbackPorts::DroppingPort;
using LoopbackPorts::SilentPort;

namespace {

// Longest a run may take against a server that does not answer: the
// connection limit and a margin for a loaded machine.
constexpr int boundMs = 15000;

QString binary()
{
    return qEnvironmentVariable("VELMO_BINARY");
}

QString sourceDir()
{
    return qEnvironmentVariable("VELMO_SOURCE_DIR");
}

// The second private server, started in a folder of its own.
struct SecondServer
{
    QString dir;
    int port = 0;
    int pid = 0;
    QString password;
    QString dataDir;

    bool start(const QString &folder)
    {
        dir = folder;
        QProcess script;
        // Garbage stays until a sweep or a reader removes it: the server's
        // background collector would otherwise clean up what a test has
        // made for a sweep to do, and the sweep could end before it is held.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"FB_EXTRA_CONF"_s, u"GCPolicy = cooperative"_s);
        script.setProcessEnvironment(environment);
        script.start(sourceDir() + u"/scripts/fbserver.sh"_s, {u"start"_s, dir});
        if (!script.waitForFinished(120000) || script.exitCode() != 0) {
            qWarning("%s", script.readAllStandardError().constData());
            return false;
        }
        QFile env(dir + u"/server.env"_s);
        if (!env.open(QIODevice::ReadOnly))
            return false;
        for (const QString &line : QString::fromUtf8(env.readAll()).split(u'\n')) {
            const QString name = line.section(u'=', 0, 0);
            const QString value = line.section(u'=', 1);
            if (name == u"FB_PORT"_s)
                port = value.toInt();
            else if (name == u"FB_PASSWORD"_s)
                password = value;
            else if (name == u"FB_DATA"_s)
                dataDir = value;
            else if (name == u"FB_PID"_s)
                pid = value.toInt();
        }
        return port > 0;
    }

    void stop() const
    {
        QProcess script;
        script.start(sourceDir() + u"/scripts/fbserver.sh"_s, {u"stop"_s, dir});
        script.waitForFinished(60000);
    }

    QString host() const { return u"127.0.0.1/%1"_s.arg(port); }

    // One value that a query on `database` gives, from a connection of the
    // server's own tool; empty when it fails.
    QString value(const QString &database, const QString &select) const
    {
        QString output;
        const int code = TestServer::runTool(
            u"isql-fb"_s,
            {u"-q"_s, u"-user"_s, u"SYSDBA"_s, u"-password"_s, password,
             host() + u':' + database},
            &output, (u"set heading off;\n"_s + select + u";\n"_s).toUtf8());
        return code == 0 ? output.trimmed() : QString();
    }

    // Runs the server's backup tool through its service manager.
    QStringList gbakArguments(const QStringList &arguments) const
    {
        return QStringList{u"-se"_s, host() + u":service_mgr"_s, u"-user"_s, u"SYSDBA"_s,
                           u"-password"_s, password} +
               arguments;
    }

    int isql(const QString &sql) const
    {
        QString output;
        const int code = TestServer::runTool(
            u"isql-fb"_s, {u"-q"_s, u"-b"_s, u"-user"_s, u"SYSDBA"_s, u"-password"_s, password},
            &output, sql.toUtf8());
        if (code != 0)
            qWarning("%s", qPrintable(output));
        return code;
    }
};

TDBInfo description(const QString &host, const QString &database, const QString &password)
{
    return DbOps::description(u"Основная"_s, host, database, password);
}

bool writeSettings(const QString &fileName, const TDBInfo &info)
{
    return DbOps::writeSettings(fileName, {info}, {{u"CLERK"_s, u"clerk1"_s}});
}

using DbOps::bytesOf;

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Connections of this machine to a loopback port, in any state: one more
// appears when a program begins to connect there.
int connectionsTo(int port)
{
    QFile table(u"/proc/net/tcp"_s);
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    const QString remote = u":%1"_s.arg(port, 4, 16, QLatin1Char('0')).toUpper();
    int count = 0;
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && QString::fromLatin1(fields.at(2)).endsWith(remote))
            ++count;
    }
    return count;
}

using DbOps::filesIn;

// One unattended run started in the background, timed to its end.
struct BackgroundRun
{
    QString name;
    QString failure; // what its one line starts with; empty: it must succeed
    QString reason;  // what it ends with
    std::unique_ptr<QProcess> process;
    QElapsedTimer clock;
    qint64 elapsed = -1;

    void start(const QStringList &arguments)
    {
        process = std::make_unique<QProcess>();
        process->setProcessEnvironment(TestServer::headlessEnvironment());
        QObject::connect(process.get(), &QProcess::finished, process.get(),
                         [this] { elapsed = clock.elapsed(); });
        clock.start();
        process->start(binary(), arguments);
    }
    QStringList errorLines() const
    {
        return QString::fromUtf8(process->readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
    }
};

} // namespace

class TestBoundedRuns : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    SecondServer m_second;
    // On the second server: big enough that its backup is still being
    // written when the test interrupts it.
    QString m_big;
    int m_folders = 0;

    QString freshFolder()
    {
        const QString path = m_second.dataDir + u"/run-%1"_s.arg(m_folders++);
        QDir(path).removeRecursively();
        QDir().mkpath(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                        QFileDevice::WriteOther | QFileDevice::ExeOther);
        return path;
    }

    // A backup of the big database into `folder`/base.fbk, where an old
    // copy lies; returns once the server has begun the new copy beside it.
    std::unique_ptr<QProcess> startBigBackup(const QString &folder)
    {
        const QString settings = m_home.filePath(u"big.settings"_s);
        if (!writeSettings(settings, description(m_second.host(), m_big, m_second.password)) ||
            !writeBytes(folder + u"/base.fbk"_s, "the only copy we have"))
            return nullptr;
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(TestServer::headlessEnvironment());
        process->start(binary(), {u"-CF:"_s + settings, u"-B:"_s + folder + u"/base.fbk"_s});
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000) {
            for (const QString &name : filesIn(folder)) {
                if (name.startsWith(u"base.fbk.~velmo-"_s) &&
                    QFileInfo(folder + u'/' + name).size() > 0)
                    return process;
            }
            if (process->waitForFinished(20))
                break;
        }
        qWarning("the backup did not begin: %s", process->readAllStandardError().constData());
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        VELMO_REQUIRE_SERVER();
        QVERIFY2(QFileInfo(binary()).isExecutable(), qPrintable(binary()));
        QVERIFY(m_home.isValid());
        TConfigData::setDefaultFileName(m_home.filePath(u"unused.settings"_s));
        QVERIFY(m_second.start(m_home.filePath(u"second"_s)));
        m_big = m_second.dataDir + u"/big.fdb"_s;
        QCOMPARE(m_second.isql(u"create database '%1:%2' page_size 8192;\n"
                               "create table orders (id integer not null primary key, "
                               "note varchar(4000));\n"
                               "commit;\n"
                               "set term ^;\n"
                               "execute block as declare i integer = 0; begin\n"
                               "  while (i < 40000) do begin\n"
                               "    insert into orders values (:i, rpad(:i, 3000, "
                               "uuid_to_char(gen_uuid())));\n"
                               "    i = i + 1;\n"
                               "  end\n"
                               "end^\n"
                               "set term ;^\n"
                               "commit;\n"_s.arg(m_second.host(), m_big)),
                 0);
    }

    void cleanupTestCase()
    {
        if (!m_second.dir.isEmpty())
            m_second.stop();
        TConfigData::setDefaultFileName(QString());
    }

    // SIGTERM from a scheduler in the middle of a backup: the run gives up
    // at once, says so, and leaves the old copy as it was.
    void signalEndsABackup()
    {
        const QString folder = freshFolder();
        const std::unique_ptr<QProcess> run = startBigBackup(folder);
        QVERIFY(run);
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(run->processId()), SIGTERM);
        QVERIFY(run->waitForFinished(5000));
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(run->exitStatus(), QProcess::NormalExit);
        QCOMPARE(run->exitCode(), 1);
        const QStringList lines =
            QString::fromUtf8(run->readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines, QStringList{u"Операция \"%1\" прервана."_s.arg(Msg(105))});
        QCOMPARE(filesIn(folder), QStringList{u"base.fbk"_s});
        QCOMPARE(bytesOf(folder + u"/base.fbk"_s), QByteArray("the only copy we have"));
    }

    // Another administrator backs the same database up with the server's
    // own tool while our unattended backup runs. SIGTERM ends ours, and
    // only ours: theirs, begun after ours, completes and its copy restores.
    void signalEndsOnlyThisRunsBackup()
    {
        const QString folder = freshFolder();
        const std::unique_ptr<QProcess> run = startBigBackup(folder);
        QVERIFY(run);
        const QString theirs = freshFolder() + u"/theirs.fbk"_s;
        QProcess other;
        other.setProcessEnvironment(TestServer::headlessEnvironment());
        other.setProcessChannelMode(QProcess::MergedChannels);
        other.start(u"gbak"_s, m_second.gbakArguments({u"-b"_s, m_big, theirs}));
        QVERIFY(other.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(theirs).size() > 0, 60000);
        QVERIFY2(run->state() == QProcess::Running, run->readAllStandardError().constData());

        ::kill(pid_t(run->processId()), SIGTERM);
        QVERIFY(run->waitForFinished(boundMs));
        QCOMPARE(run->exitCode(), 1);
        QCOMPARE(bytesOf(folder + u"/base.fbk"_s), QByteArray("the only copy we have"));

        QVERIFY(other.waitForFinished(300000));
        QVERIFY2(other.exitStatus() == QProcess::NormalExit && other.exitCode() == 0,
                 other.readAll().constData());
        const QString restored = freshFolder() + u"/theirs.fdb"_s;
        QString output;
        QVERIFY2(TestServer::runTool(u"gbak"_s, m_second.gbakArguments({u"-c"_s, theirs, restored}),
                                     &output) == 0,
                 qPrintable(output));
        QCOMPARE(m_second.value(restored, u"select count(*) from orders"_s), u"40000"_s);
    }

    // A sweep that has not stopped two seconds after Cancel (here the server
    // is held still meanwhile, as a server too busy to act) says that the
    // server is finishing it, as a validation does; the real outcome follows,
    // the same as the server's own record of it: a sweep reported done has
    // moved the oldest interesting transaction on, one reported interrupted
    // has not.
    void sweepNotStoppedInTimeSaysSo()
    {
        // The server is held once it has accepted the sweep: the worker then
        // waits on it for the end of the request, and Cancel cannot stop
        // anything there. On a loaded machine the worker may have read that
        // end before the hold lands, and then ends before the note is due;
        // such a round proves nothing and is run again.
        const pid_t server = pid_t(m_second.pid);
        QVERIFY(server > 0);
        const QString oldest = u"select mon$oldest_transaction from mon$database"_s;
        for (int round = 1;; ++round) {
            // Garbage enough that the sweep is still at work, a second or
            // so, when the server is held at its start.
            QCOMPARE(m_second.isql(u"connect '%1:%2';\n"
                                   "update orders set note = 'swept away %3' where id < 15000;\n"
                                   "commit;\n"_s.arg(m_second.host(), m_big)
                                       .arg(round)),
                     0);
            const QString before = m_second.value(m_big, oldest);
            QVERIFY(!before.isEmpty());

            TDBData data;
            Platform::MessageBoxRecorder boxes;
            TPauseForm *pause = SharedPauseForm();
            bool held = false;
            const auto release = [&held, server] {
                if (std::exchange(held, false))
                    ::kill(server, SIGCONT);
            };
            const auto releaseAtEnd = qScopeGuard(release);
            QElapsedTimer sinceCancel;
            qint64 noteAfter = -1;
            connect(&data, &TDBData::WorkerStarted, pause, [&] {
                held = ::kill(server, SIGSTOP) == 0;
                // Started before the press: the note's delay runs from
                // within it.
                sinceCancel.start();
                pause->btnCancelClick();
            });
            QTimer watch;
            connect(&watch, &QTimer::timeout, this, [&] {
                if (!sinceCancel.isValid())
                    return;
                if (noteAfter < 0 && pause->Message() == TDBData::FinishingText(Msg(45)))
                    noteAfter = sinceCancel.elapsed();
                if (noteAfter >= 0 || sinceCancel.elapsed() > 8000)
                    release();
            });
            watch.start(20);
            const bool swept = data.Sweep(m_second.host(), m_big, u"TCP"_s, m_second.password);
            const qint64 endedAfter = sinceCancel.isValid() ? sinceCancel.elapsed() : -1;
            watch.stop();
            release();

            qInfo("round %d: the note came %lld ms after Cancel, the run ended after %lld ms; "
                  "the sweep %s",
                  round, noteAfter, endedAfter, swept ? "was finished" : "was stopped");
            if (noteAfter < 0 && endedAfter < TDBData::StopWaitMs && round < 8)
                continue;
            QVERIFY2(noteAfter >= 1500 && noteAfter < 5000, qPrintable(QString::number(noteAfter)));
            const QString after = m_second.value(m_big, oldest);
            QVERIFY(!after.isEmpty());
            QCOMPARE(swept, after.toLongLong() > before.toLongLong());
            if (swept) {
                QVERIFY(boxes.boxes().isEmpty());
            } else {
                QCOMPARE(boxes.boxes().size(), 1);
                QCOMPARE(boxes.boxes().constFirst().text, FormatMsg(101, Msg(45)));
            }
            break;
        }
    }

    // The server goes away while the backup runs: the run ends in time.
    // Either the server finished the copy before it went (a stopping server
    // may finish its service first), or the run failed and the old copy
    // stays; never half a copy. The server stays stopped for the cases below.
    void serverStoppedDuringABackup()
    {
        const QString folder = freshFolder();
        const std::unique_ptr<QProcess> run = startBigBackup(folder);
        QVERIFY(run);
        QElapsedTimer clock;
        clock.start();
        m_second.stop();
        QVERIFY(run->waitForFinished(boundMs));
        QVERIFY2(clock.elapsed() < boundMs, qPrintable(QString::number(clock.elapsed())));
        const QStringList lines =
            QString::fromUtf8(run->readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(filesIn(folder), QStringList{u"base.fbk"_s});
        if (run->exitCode() == 0) {
            QVERIFY2(lines.isEmpty(), qPrintable(lines.join(u'\n')));
            const QString check = TestServer::freshPath(u"stopped-check"_s);
            QString output;
            QVERIFY2(
                TestServer::runTool(u"gbak"_s,
                                    {u"-c"_s, u"-se"_s, TestServer::serviceName(), u"-user"_s,
                                     TestServer::info().user, u"-password"_s,
                                     TestServer::info().password, folder + u"/base.fbk"_s, check},
                                    &output) == 0,
                qPrintable(output));
            return;
        }
        QCOMPARE(run->exitCode(), 1);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.constFirst().startsWith(Msg(96)), qPrintable(lines.constFirst()));
        QCOMPARE(bytesOf(folder + u"/base.fbk"_s), QByteArray("the only copy we have"));
    }

    // Every switch that reaches a server, against every kind of server that
    // does not answer, all at once and beside a run that succeeds: each ends
    // in time with its own failure, and only its own, on standard error.
    void unattendedRunsEndInTime()
    {
        const SilentPort silent;
        QVERIFY(silent.port() > 0);
        const DroppingPort dropping;
        QVERIFY(dropping.port() > 0);
        m_second.stop(); // already, unless this case runs alone
        const QList<QPair<QString, QString>> peers{
            {u"silent"_s, u"127.0.0.1/%1"_s.arg(silent.port())},
            {u"drops"_s, u"127.0.0.1/%1"_s.arg(dropping.port())},
            {u"nothing listens"_s, u"127.0.0.1/%1"_s.arg(TestServer::closedPort())},
            {u"stopped server"_s, m_second.host()}};
        // A host that does not answer is told as such, not as a rejection.
        const auto reasonOf = [&](const QString &peer) {
            if (peer == u"silent"_s)
                return u"Сервер \"127.0.0.1/%1\" не ответил за 10 с."_s.arg(silent.port());
            if (peer == u"drops"_s)
                return u"Сервер \"127.0.0.1/%1\" не ответил за 10 с."_s.arg(dropping.port());
            return QString();
        };
        const QList<QPair<QString, QString>> switches{
            {u"-CA"_s, Msg(77)}, {u"-B"_s, Msg(96)}, {u"-R"_s, Msg(31)}};

        const QString folder = freshFolder();
        QVERIFY(writeBytes(folder + u"/base.fbk"_s, "a copy"));
        std::vector<std::unique_ptr<BackgroundRun>> runs;
        int n = 0;
        for (const auto &[peer, host] : peers) {
            TDBInfo info = description(host, m_big, m_second.password);
            info.BackupDir = folder;
            const QString settings = m_home.filePath(u"peer-%1.settings"_s.arg(n++));
            QVERIFY(writeSettings(settings, info));
            for (const auto &[name, failure] : switches) {
                auto run = std::make_unique<BackgroundRun>();
                run->name = peer + u' ' + name;
                run->failure = failure;
                // -R refuses the folder's file before it connects.
                run->reason = name == u"-R"_s ? QString() : reasonOf(peer);
                run->start({u"-CF:"_s + settings, name});
                runs.push_back(std::move(run));
            }
        }
        // One that works, on the fixture's server, at the same time.
        const QString good = TestServer::freshPath(u"good"_s);
        {
            QString log;
            QCOMPARE(TestServer::runTool(u"isql-fb"_s,
                                         {u"-q"_s, u"-b"_s, u"-user"_s, TestServer::info().user,
                                          u"-password"_s, TestServer::info().password},
                                         &log,
                                         u"create database '%1';\ncommit;\n"_s
                                             .arg(TestServer::connectionString(good))
                                             .toUtf8()),
                     0);
        }
        const QString goodFolder = TestServer::info().dataDir + u"/bounded-good"_s;
        QDir(goodFolder).removeRecursively();
        QVERIFY(QDir().mkpath(goodFolder));
        const QString goodSettings = m_home.filePath(u"good.settings"_s);
        QVERIFY(writeSettings(goodSettings, description(TestServer::serverText(), good,
                                                        TestServer::info().password)));
        auto success = std::make_unique<BackgroundRun>();
        success->name = u"working backup"_s;
        success->start({u"-CF:"_s + goodSettings, u"-B:"_s + goodFolder + u"/good.fbk"_s});
        runs.push_back(std::move(success));

        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(runs.begin(), runs.end(),
                                             [](const auto &run) { return run->elapsed >= 0; }),
                                 boundMs + 5000);
        for (const auto &run : runs) {
            const QStringList lines = run->errorLines();
            const QString what = run->name + u": "_s + lines.join(u" | "_s);
            QVERIFY2(run->elapsed < boundMs,
                     qPrintable(what + u" after %1 ms"_s.arg(run->elapsed)));
            if (run->failure.isEmpty()) {
                QVERIFY2(run->process->exitCode() == 0, qPrintable(what));
                QVERIFY2(lines.isEmpty(), qPrintable(what));
                continue;
            }
            QVERIFY2(run->process->exitCode() == 1, qPrintable(what));
            QVERIFY2(lines.size() == 1, qPrintable(what));
            QVERIFY2(lines.constFirst().startsWith(run->failure), qPrintable(what));
            QVERIFY2(lines.constFirst().endsWith(run->reason), qPrintable(what));
            QVERIFY2(!lines.constFirst().contains(u"rejected"_s), qPrintable(what));
        }
        QCOMPARE(filesIn(goodFolder), QStringList{u"good.fbk"_s});
        QCOMPARE(bytesOf(folder + u"/base.fbk"_s), QByteArray("a copy"));
    }

    // The window shows before it checks the database, the check gives up in
    // time, and so does the connection test.
    void windowEndsItsChecksInTime_data()
    {
        QTest::addColumn<int>("peer"); // 0 silent, 1 nothing listens, 2 stopped server, 3 drops
        QTest::newRow("silent") << 0;
        QTest::newRow("nothing listens") << 1;
        QTest::newRow("stopped server") << 2;
        QTest::newRow("drops") << 3;
    }

    void windowEndsItsChecksInTime()
    {
        QFETCH(int, peer);
        if (peer == 2)
            m_second.stop(); // already, unless this case runs alone
        const SilentPort silent;
        const DroppingPort dropping;
        const QString host = peer == 0   ? u"127.0.0.1/%1"_s.arg(silent.port())
                             : peer == 1 ? u"127.0.0.1/%1"_s.arg(TestServer::closedPort())
                             : peer == 2 ? m_second.host()
                                         : u"127.0.0.1/%1"_s.arg(dropping.port());
        const QString settings = m_home.filePath(u"window.settings"_s);
        QVERIFY(writeSettings(settings, description(host, m_big, m_second.password)));
        TConfigData::setDefaultFileName(settings);
        Platform::MessageBoxRecorder boxes;

        QElapsedTimer clock;
        clock.start();
        TMainForm form(QStringList{u"velmo"_s});
        form.FormCreate();
        QVERIFY(form.ShowMainForm());
        form.show();
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(form.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!form.CheckingStatus(), boundMs);
        QVERIFY2(clock.elapsed() < boundMs, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(form.StatusIndicatorText(), QString());

        clock.restart();
        form.actTestConnection->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.boxes().size(), 1, boundMs);
        QVERIFY2(clock.elapsed() < boundMs, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(boxes.boxes().constFirst().text, Msg(56));
        TConfigData::setDefaultFileName(m_home.filePath(u"unused.settings"_s));
    }

    // SIGTERM while the window's status check waits for a server that does
    // not answer: the window ends the ordinary way at once, exit status 0,
    // without waiting for the check (nor leaving it to the forced end).
    void signalDuringTheStatusCheck_data()
    {
        QTest::addColumn<bool>("drops"); // else the port takes the connection and stays silent
        QTest::newRow("silent") << false;
        QTest::newRow("drops") << true;
    }

    void signalDuringTheStatusCheck()
    {
        QFETCH(bool, drops);
        const SilentPort silent;
        const DroppingPort dropping;
        const int port = drops ? dropping.port() : silent.port();
        QVERIFY(port > 0);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString program = dir.filePath(u"velmo"_s);
        QVERIFY(QFile::copy(binary(), program));
        QVERIFY(QFile::setPermissions(program, QFile::permissions(binary())));
        QVERIFY(writeSettings(program + u".settings"_s,
                              description(u"127.0.0.1/%1"_s.arg(port), m_big, u"x"_s)));

        const int before = connectionsTo(port);
        QProcess window;
        QProcessEnvironment env = TestServer::headlessEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        window.setProcessEnvironment(env);
        window.start(program, {});
        QVERIFY(window.waitForStarted());
        // The check has opened its connection and waits for the answer.
        QTRY_VERIFY_WITH_TIMEOUT(connectionsTo(port) > before, 10000);
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(window.processId()), SIGTERM);
        QVERIFY(window.waitForFinished(boundMs));
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(window.exitStatus(), QProcess::NormalExit);
        QCOMPARE(window.exitCode(), 0);
    }

    // The window on an embedded database, whose engine takes SIGINT and
    // SIGTERM for itself once loaded, still ends on SIGTERM.
    void windowOnEmbeddedDatabaseEndsOnSignal()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The window reads the settings file beside the program: a copy of
        // the program of its own, so that nothing else sees that file.
        const QString program = dir.filePath(u"velmo"_s);
        QVERIFY(QFile::copy(binary(), program));
        QVERIFY(QFile::setPermissions(program, QFile::permissions(binary())));
        const QString database = dir.filePath(u"embedded.fdb"_s);
        QVERIFY(writeSettings(program + u".settings"_s,
                              description(QString(), database, m_second.password)));
        QVERIFY(QDir().mkpath(dir.filePath(u"lock"_s)));
        QProcessEnvironment env = TestServer::headlessEnvironment();
        env.insert(u"FIREBIRD_LOCK"_s, dir.filePath(u"lock"_s));
        env.remove(u"FIREBIRD"_s);

        QProcess create;
        create.setProcessEnvironment(env);
        create.start(program, {u"-CB:"_s + sourceDir() + u"/demo/demo.sql"_s});
        QVERIFY(create.waitForFinished(120000));
        QVERIFY2(create.exitCode() == 0, create.readAllStandardError().constData());

        QProcess window;
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        window.setProcessEnvironment(env);
        window.start(program, {});
        QVERIFY(window.waitForStarted());
        // Once the status check has loaded the embedded engine.
        const QString maps = u"/proc/%1/maps"_s.arg(window.processId());
        QTRY_VERIFY_WITH_TIMEOUT(bytesOf(maps).contains("Engine12"), 30000);
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(window.processId()), SIGTERM);
        QVERIFY(window.waitForFinished(5000));
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        // The ordinary end, not the forced one.
        QCOMPARE(window.exitStatus(), QProcess::NormalExit);
        QCOMPARE(window.exitCode(), 0);
    }
};

QTEST_MAIN(TestBoundedRuns)
#include "tst_boundedruns.moc"
