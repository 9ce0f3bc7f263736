// The unattended run as a user starts it: the built program with switches, a
// settings file in a temporary folder, no display; results checked with the
// server's own tools.
#include "dbopsutil.h"
#include "openboxes.h"
#include "testserver.h"

#include "app/backupfiles.h"
#include "app/commandlinedata.h"
#include "common/messages.h"
#include "config/configdata.h"
#include "config/dbinfo.h"
#include "config/settingsfile.h"
#include "platform/messagebox.h"
#include "platform/stagedlock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;

    // Standard error carries nothing but one line per failed switch.
    QStringList errorLines() const { return err.split(u'\n', Qt::SkipEmptyParts); }
};

QString binary()
{
    return qEnvironmentVariable("VELMO_BINARY");
}

// Runs the program as a scheduler would. With `withoutOverride` the
// program runs without the administrator's right to ignore file
// permissions, as an ordinary account would.
// `wrapper` is a command that runs the program (its first word is started,
// the program's path and arguments follow its words).
// Starts the program as a scheduler would, without waiting for it.
void startVelmo(QProcess &process, const QStringList &arguments)
{
    process.setProcessEnvironment(TestServer::headlessEnvironment());
    process.start(binary(), arguments);
}

// How a started run ended.
Run finished(QProcess &process)
{
    Run run;
    if (!process.waitForStarted(10000) || !process.waitForFinished(300000))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

Run runVelmo(const QStringList &arguments, bool withoutOverride = false,
             const QStringList &wrapper = {})
{
    QProcess process;
    process.setProcessEnvironment(TestServer::headlessEnvironment());
    QStringList command = wrapper;
    if (withoutOverride && ::geteuid() == 0)
        command += QStringList{u"setpriv"_s, u"--bounding-set=-dac_override,-dac_read_search"_s,
                               u"--"_s};
    command += binary();
    command += arguments;
    process.start(command.takeFirst(), command);
    Run run;
    if (!process.waitForStarted(10000) || !process.waitForFinished(300000))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The program's log: its path with ".except" appended.
QString logText()
{
    QFile file(binary() + u".except"_s);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString describe(const Run &run)
{
    return u"exit %1\nstdout: %2\nstderr: %3"_s.arg(run.exitCode).arg(run.out, run.err);
}

TDBInfo description(const QString &text, const QString &database)
{
    return DbOps::description(text, TestServer::serverText(), database,
                              TestServer::info().password);
}

// Writes a settings file as the program itself would.
void writeSettings(const QString &fileName, const std::vector<TDBInfo> &databases,
                   const QList<QPair<QString, QString>> &accounts = {}, int activeDB = 0)
{
    QVERIFY(DbOps::writeSettings(fileName, databases, accounts, activeDB));
}

using DbOps::rows;
using DbOps::shutdownMode;
using DbOps::gbak;
using DbOps::restoredRows;
using DbOps::bytesOf;

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

using DbOps::filesIn;

// Whether the server has begun writing the staged copy of `folder`/base.fbk:
// the copy itself has bytes (its lock file, made before the server is asked,
// proves nothing about the server).
bool stagedCopyBegun(const QString &folder)
{
    for (const QString &name : filesIn(folder)) {
        if (name.startsWith(u"base.fbk.~velmo-"_s) && !name.endsWith(u".lock"_s) &&
            QFileInfo(folder + u'/' + name).size() > 0)
            return true;
    }
    return false;
}

// Whether process `pid` has a connection to `port` on this machine: a run
// that has one has read its settings file and is talking to the server.
bool connectedTo(qint64 pid, const QString &port)
{
    QProcess ss;
    ss.start(u"ss"_s, {u"-Htnp"_s, u"state"_s, u"established"_s, u"dport"_s, u"= :"_s + port});
    if (!ss.waitForFinished(10000))
        return false;
    return QString::fromUtf8(ss.readAllStandardOutput()).contains(u"pid=%1,"_s.arg(pid));
}

// Holds a server still (SIGSTOP) while it lives: what the server is asked
// meanwhile waits for it, as on a server too busy to answer.
class HeldServer
{
public:
    explicit HeldServer(qint64 pid)
        : m_pid(pid_t(pid))
        , m_held(pid > 0 && ::kill(m_pid, SIGSTOP) == 0)
    {}
    ~HeldServer() { release(); }
    HeldServer(const HeldServer &) = delete;
    HeldServer &operator=(const HeldServer &) = delete;

    bool held() const { return m_held; }
    void release()
    {
        if (std::exchange(m_held, false))
            ::kill(m_pid, SIGCONT);
    }

private:
    pid_t m_pid;
    bool m_held;
};

// A description whose table list makes the settings file a few megabytes:
// a save of it takes a good part of a second, so saves started together
// overlap.
TDBInfo padding(const QString &database, int tables = 60000)
{
    TDBInfo info = DbOps::description(u"Запас"_s, TestServer::serverText(), database,
                                      TestServer::info().password);
    for (int i = 0; i < tables; ++i)
        info.Tables.emplace(u"T_%1"_s.arg(i, 6, 10, QChar(u'0')),
                            u"таблица номер %1 склада"_s.arg(i));
    return info;
}

} // namespace

// A private server of a test's own, for what would disturb the shared one
// (its administrator's password); stopped when the test ends.
struct OwnServer
{
    QString dir;
    QString server;   // "127.0.0.1/<port>"
    QString password; // the administrator's password, initial or as a test changed it
    qint64 pid = 0;

    explicit OwnServer(const QString &folder)
        : dir(folder)
    {
        QProcess start;
        start.start(script(), {u"start"_s, dir});
        if (!start.waitForFinished(60000) || start.exitCode() != 0)
            return;
        for (const QString &line : QString::fromUtf8(start.readAllStandardOutput()).split(u'\n')) {
            if (line.startsWith(u"FB_PORT="_s))
                server = u"127.0.0.1/"_s + line.mid(8);
            else if (line.startsWith(u"FB_PASSWORD="_s))
                password = line.mid(12);
            else if (line.startsWith(u"FB_PID="_s))
                pid = line.mid(7).toLongLong();
        }
    }
    ~OwnServer() { QProcess::execute(script(), {u"stop"_s, dir}); }
    OwnServer(const OwnServer &) = delete;
    OwnServer &operator=(const OwnServer &) = delete;

    bool started() const { return !server.isEmpty() && !password.isEmpty(); }
    static QString script()
    {
        return qEnvironmentVariable("VELMO_SOURCE_DIR") + u"/scripts/fbserver.sh"_s;
    }
};

class TestCommandLine : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    // A database with three MARK rows, shared by the tests that only read it.
    QString m_source;
    int m_folders = 0;
    // Two servers whose administrator's password the settings tests change,
    // each with one database; started on first use.
    std::unique_ptr<OwnServer> m_own[3];
    QString m_ownDatabase[3];
    int m_passwords = 0;

    OwnServer *ownServer(int i)
    {
        if (!m_own[i]) {
            m_own[i] = std::make_unique<OwnServer>(m_home.path() + u"/own-%1"_s.arg(i));
            if (!m_own[i]->started())
                return nullptr;
            m_ownDatabase[i] = m_own[i]->dir + u"/data/own.fdb"_s;
            QString output;
            if (TestServer::runTool(
                    u"isql-fb"_s,
                    {u"-q"_s, u"-b"_s, u"-user"_s, u"SYSDBA"_s, u"-password"_s, m_own[i]->password},
                    &output,
                    u"create database '%1:%2';\n"_s.arg(m_own[i]->server, m_ownDatabase[i])
                        .toUtf8()) != 0) {
                qWarning("%s", qPrintable(output));
                m_ownDatabase[i].clear();
            }
        }
        return m_own[i]->started() && !m_ownDatabase[i].isEmpty() ? m_own[i].get() : nullptr;
    }

    // A description of the database on own server `i`, with its password.
    TDBInfo ownDescription(const QString &text, int i)
    {
        TDBInfo info = description(text, m_ownDatabase[i]);
        info.Server = m_own[i]->server;
        info.SetPassword(m_own[i]->password);
        return info;
    }

    bool ownLoginWorks(int i, const QString &password)
    {
        QString log;
        return TestServer::runTool(u"isql-fb"_s,
                                   {u"-q"_s, u"-b"_s, u"-user"_s, u"SYSDBA"_s, u"-password"_s,
                                    password, m_own[i]->server + u':' + m_ownDatabase[i]},
                                   &log, "select current_user from rdb$database;\n") == 0;
    }

    // The next run backs the database of `description` up: it logs in with
    // the password the file holds for it.
    Run backupOf(const QString &file, const QString &description)
    {
        return runVelmo(
            {u"-CF:"_s + file, u"-DB:"_s + description, u"-B:"_s + freshFolder() + u"/next.fbk"_s});
    }

    QString newPassword()
    {
        return u"Nw%1x%2"_s.arg(QCoreApplication::applicationPid() % 1000).arg(++m_passwords);
    }

    static TSettingsModel reread(const QString &file)
    {
        TSettingsModel model;
        LoadFromXML(model, file);
        return model;
    }

    static const TDBInfo *findIn(const TSettingsModel &model, const QString &description)
    {
        for (const TDBInfo &info : model.Databases) {
            if (info.Description == description)
                return &info;
        }
        return nullptr;
    }

    // A new folder the server may write in.
    QString freshFolder()
    {
        const QString path =
            TestServer::info().dataDir +
            u"/cl-%1-%2"_s.arg(QCoreApplication::applicationPid()).arg(m_folders++);
        QDir(path).removeRecursively();
        return path;
    }

    // A database of one MARK row and 300 empty tables: a backup of it talks
    // a lot (hundreds of verbose lines) and takes a moment.
    QString manyTables(const QString &prefix)
    {
        const QString database = TestServer::freshPath(prefix);
        const int rc = DbOps::createDatabaseAt(database, DbOps::manyTablesSql());
        return rc == 0 ? database : QString();
    }

    QString settingsFile(const QString &name = u"velmo.settings"_s)
    {
        return m_home.path() + u'/' + name;
    }

    // A new alias of the fixture's server for `database`; empty when the
    // server did not take it.
    QString addAlias(const QString &database)
    {
        static int count = 0;
        const QString alias =
            u"cl%1alias%2"_s.arg(QCoreApplication::applicationPid()).arg(++count);
        QFile conf(TestServer::info().dir + u"/databases.conf"_s);
        if (!conf.open(QIODevice::Append))
            return QString();
        conf.write((u"\n%1 = %2\n"_s.arg(alias, database)).toUtf8());
        conf.close();
        // The server reads the list anew when its time has changed; a change
        // within the second of the last one would go unseen.
        if (!conf.open(QIODevice::Append) ||
            !conf.setFileTime(QDateTime::currentDateTime().addSecs(2 * count),
                              QFileDevice::FileModificationTime))
            return QString();
        conf.close();
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            if (DbOps::queryValue(alias, u"select 1 from rdb$database"_s) == u"1"_s)
                return alias;
            QThread::msleep(200);
        }
        return QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        VELMO_REQUIRE_SERVER();
        QVERIFY2(QFileInfo(binary()).isExecutable(), qPrintable(binary()));
        QVERIFY(m_home.isValid());
        // Our own settings writer must not read or write the file beside us.
        TConfigData::setDefaultFileName(m_home.path() + u"/unused.settings"_s);
        m_source = TestServer::freshPath(u"source"_s);
        QCOMPARE(DbOps::createDatabaseAt(m_source, u"create table mark (n integer, txt varchar(30));\n"
                                          "commit;\n"
                                          "insert into mark values (1, 'один');\n"
                                          "insert into mark values (2, 'два');\n"
                                          "insert into mark values (3, 'три');"_s),
                 0);
        QCOMPARE(rows(m_source), u"3"_s);
    }

    void helpGoesToStandardOutput()
    {
        const Run run = runVelmo({u"-H"_s});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, CommandLineHelpText(QFileInfo(binary()).fileName()) + u'\n');
        QVERIFY2(run.errorLines().isEmpty(), qPrintable(run.err));
    }

    // A typing error must not pass for a healthy run: it is named, and no
    // switch runs, not even the known ones beside it.
    void unknownSwitchRunsNothing_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("alone") << QStringList{u"-X"_s}
                               << QStringList{u"Неизвестный ключ командной строки: -X"_s};
        QTest::newRow("typo beside a backup")
            << QStringList{u"-backup"_s, u"-H"_s}
            << QStringList{u"Неизвестный ключ командной строки: -BACKUP"_s};
        QTest::newRow("two unknown") << QStringList{u"-X:1"_s, u"-Y"_s}
                                     << QStringList{u"Неизвестный ключ командной строки: -X"_s,
                                                    u"Неизвестный ключ командной строки: -Y"_s};
    }

    void unknownSwitchRunsNothing()
    {
        QFETCH(QStringList, extra);
        QFETCH(QStringList, lines);
        const QString folder = freshFolder();
        QVERIFY(QDir().mkpath(folder));
        writeSettings(settingsFile(), {description(u"Основная"_s, m_source)});

        const Run run = runVelmo(
            QStringList{u"-CF:"_s + settingsFile(), u"-b:"_s + folder + u"/x.fbk"_s} + extra);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.out.isEmpty(), qPrintable(run.out));
        QCOMPARE(run.errorLines(), lines);
        QVERIFY(filesIn(folder).isEmpty());
        for (const QString &line : lines)
            QVERIFY(logText().contains(line));
    }

    void backupNames_data()
    {
        QTest::addColumn<QString>("dirSuffix"); // appended to a fresh folder
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("dateTime");
        QTest::addColumn<bool>("dayOfWeek");

        QTest::newRow("date and time") << QString() << u"base.fbk"_s << true << false;
        QTest::newRow("day of week") << QString() << u"base.fbk"_s << false << true;
        QTest::newRow("both") << QString() << u"base.fbk"_s << true << true;
        QTest::newRow("neither") << QString() << u"base.fbk"_s << false << false;
        QTest::newRow("no extension") << QString() << u"base"_s << true << false;
        QTest::newRow("trailing separator") << u"/"_s << u"base.fbk"_s << true << false;
        QTest::newRow("missing nested folder") << u"/a/b/c"_s << u"копия.fbk"_s << true << false;
    }

    void backupNames()
    {
        QFETCH(QString, dirSuffix);
        QFETCH(QString, file);
        QFETCH(bool, dateTime);
        QFETCH(bool, dayOfWeek);

        const QString folder = freshFolder();
        TDBInfo info = description(u"Основная"_s, m_source);
        info.BackupDir = folder + dirSuffix;
        info.BackupFile = file;
        info.AddDateTime = dateTime;
        info.AddDayOfWeek = dayOfWeek;
        writeSettings(settingsFile(), {info});

        const QString before = BackupFiles::makeName(info, QDateTime::currentDateTime());
        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-B"_s});
        const QString after = BackupFiles::makeName(info, QDateTime::currentDateTime());
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));

        const QString written =
            QDir(folder + dirSuffix).filePath(filesIn(folder + dirSuffix).value(0));
        QCOMPARE(filesIn(folder + dirSuffix).size(), 1);
        QVERIFY2(QDir::cleanPath(written) == QDir::cleanPath(before) ||
                     QDir::cleanPath(written) == QDir::cleanPath(after),
                 qPrintable(written + u" / "_s + before));
        QCOMPARE(restoredRows(written), u"3"_s);
    }

    void backupOntoAnExistingFileReplacesIt()
    {
        const QString folder = freshFolder();
        QVERIFY(QDir().mkpath(folder));
        const QString target = folder + u"/db-1 copy.fbk"_s;
        writeBytes(target, "an old copy");
        writeSettings(settingsFile(), {description(u"Основная"_s, m_source)});

        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-B:"_s + target});
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
        QCOMPARE(filesIn(folder), QStringList{u"db-1 copy.fbk"_s});
        QCOMPARE(restoredRows(target), u"3"_s);
    }

    void failedBackupKeepsTheOldCopy()
    {
        const QString folder = freshFolder();
        QVERIFY(QDir().mkpath(folder));
        const QString target = folder + u"/base.fbk"_s;
        writeBytes(target, "the only copy we have");
        TDBInfo info = description(u"Основная"_s, m_source);
        info.Server = u"127.0.0.1/1"_s; // nothing listens there: the server is down
        writeSettings(settingsFile(), {info});

        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-B:"_s + target});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(bytesOf(target), QByteArray("the only copy we have"));
        QCOMPARE(filesIn(folder), QStringList{u"base.fbk"_s});
        QVERIFY2(run.errorLines().size() == 1, qPrintable(describe(run)));
        QVERIFY2(run.errorLines().constFirst().startsWith(Msg(96)), qPrintable(run.err));
        QVERIFY(logText().contains(run.errorLines().constFirst()));
    }

    void backupRemovesWhatAKilledRunLeft()
    {
        const QString folder = freshFolder();
        QVERIFY(QDir().mkpath(folder));
        const QString target = folder + u"/base.fbk"_s;
        // The staged copy of a run that was killed while the server wrote
        // it: its lock file is there, and nobody holds the lock any more.
        const QString staged = target + u".~velmo-0123456789abcdef"_s;
        writeBytes(staged, "half a copy");
        writeBytes(TStagedLock::lockName(staged), "");
        writeSettings(settingsFile(), {description(u"Основная"_s, m_source)});

        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-B:"_s + target});
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
        QCOMPARE(filesIn(folder), QStringList{u"base.fbk"_s});
        QCOMPARE(restoredRows(target), u"3"_s);
    }

    // A second backup of the same target starts while the first is still
    // being written: it leaves the first's staged copy alone, and both end
    // well with a whole copy in place. The first run is held (stopped)
    // while the server writes for it; the server cannot finish without it,
    // since nobody reads the verbose output of its many tables. Where it
    // can, the second run lives in a process-number space of its own, as in
    // a container: the first run's process is none it could ask about.
    void twoBackupsOfOneTarget()
    {
        const QString database = manyTables(u"two-runs"_s);
        QVERIFY(!database.isEmpty());
        const QString folder = freshFolder();
        QVERIFY(QDir().mkpath(folder));
        const QString target = folder + u"/base.fbk"_s;
        writeSettings(settingsFile(), {description(u"Основная"_s, database)});

        QProcess first;
        first.setProcessEnvironment(TestServer::headlessEnvironment());
        first.start(binary(), {u"-CF:"_s + settingsFile(), u"-B:"_s + target});
        QVERIFY(first.waitForStarted(10000));
        const auto resume = qScopeGuard([&first] { ::kill(pid_t(first.processId()), SIGCONT); });
        QTRY_VERIFY_WITH_TIMEOUT(stagedCopyBegun(folder), 60000);
        QCOMPARE(::kill(pid_t(first.processId()), SIGSTOP), 0);
        const QStringList firstStaged = filesIn(folder);

        const QStringList arguments{u"-CF:"_s + settingsFile(), u"-B:"_s + target};
        const QStringList ownProcessNumbers{u"unshare"_s, u"--pid"_s, u"--fork"_s};
        const bool apart = QProcess::execute(u"unshare"_s, ownProcessNumbers.mid(1) + QStringList{
                                                                u"true"_s}) == 0;
        const Run second = runVelmo(arguments, false, apart ? ownProcessNumbers : QStringList());
        QVERIFY2(second.exitCode == 0, qPrintable(describe(second)));
        // The first run's copy in the making is still there.
        for (const QString &name : firstStaged)
            QVERIFY2(filesIn(folder).contains(name), qPrintable(filesIn(folder).join(u' ')));

        QCOMPARE(::kill(pid_t(first.processId()), SIGCONT), 0);
        QVERIFY(first.waitForFinished(120000));
        QVERIFY2(first.exitCode() == 0, first.readAllStandardError().constData());
        QCOMPARE(filesIn(folder), QStringList{u"base.fbk"_s});
        QCOMPARE(restoredRows(target), u"1"_s);
    }

    // A signal that cannot stop the server's backup (an administrator holds
    // the database in single-user shutdown, where the backup's attachment is
    // the only one, so nothing can reach it) changes nothing: the copy the
    // server completed is put in place, the log says it completed, and the
    // run ends well.
    void backupCompletedDespiteASignalIsInstalled()
    {
        const QString database = manyTables(u"signal-done"_s);
        QVERIFY(!database.isEmpty());
        const QStringList service{TestServer::serviceName(), u"-user"_s, TestServer::info().user,
                                  u"-password"_s, TestServer::info().password,
                                  u"action_properties"_s, u"dbname"_s, database};
        QString output;
        QVERIFY2(TestServer::runTool(u"fbsvcmgr"_s,
                                     service + QStringList{u"prp_shutdown_mode"_s,
                                                           u"prp_sm_single"_s,
                                                           u"prp_force_shutdown"_s, u"0"_s},
                                     &output) == 0,
                 qPrintable(output));
        const QString folder = freshFolder();
        QVERIFY(QDir().mkpath(folder));
        const QString target = folder + u"/base.fbk"_s;
        writeBytes(target, "the old copy");
        writeSettings(settingsFile(), {description(u"Основная"_s, database)});

        QProcess run;
        run.setProcessEnvironment(TestServer::headlessEnvironment());
        run.start(binary(), {u"-CF:"_s + settingsFile(), u"-B:"_s + target});
        QVERIFY(run.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(stagedCopyBegun(folder), 60000);
        QCOMPARE(::kill(pid_t(run.processId()), SIGTERM), 0);
        QVERIFY(run.waitForFinished(60000));
        const QString err = QString::fromUtf8(run.readAllStandardError());
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, qPrintable(err));
        QVERIFY2(logText().contains(u"%1 Копия \"%2\""_s.arg(Msg(32), target)), qPrintable(err));
        TestServer::runTool(u"fbsvcmgr"_s,
                            service + QStringList{u"prp_online_mode"_s, u"prp_sm_normal"_s});
        QCOMPARE(filesIn(folder), QStringList{u"base.fbk"_s});
        QCOMPARE(restoredRows(target), u"1"_s);
    }

    void backupIntoAFolderOnlyTheServerMayWrite()
    {
        const QString folder = freshFolder();
        QVERIFY(QDir().mkpath(folder));
        const QString target = folder + u"/base.fbk"_s;
        writeBytes(target, "the only copy we have");
        writeSettings(settingsFile(), {description(u"Основная"_s, m_source)});
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner |
                                                  QFile::ReadGroup | QFile::ExeGroup |
                                                  QFile::ReadOther | QFile::ExeOther));
        const auto writable = qScopeGuard([&] {
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadGroup | QFile::WriteGroup |
                                              QFile::ExeGroup | QFile::ReadOther |
                                              QFile::WriteOther | QFile::ExeOther);
        });

        // The server may write where the program may not: it writes the copy
        // itself, over the old one, and the folder holds nothing else.
        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-B:"_s + target}, true);
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
        QCOMPARE(filesIn(folder), QStringList{u"base.fbk"_s});
        QCOMPARE(restoredRows(target), u"3"_s);
        QVERIFY2(logText().contains(u"Копию \"%1\" записал сам сервер"_s.arg(target)),
                 qPrintable(logText()));
    }

    // "Back up base.fdb" typed as -B:base.fdb: by whatever name the database
    // is described and the copy named, the copy never replaces it.
    void backupOntoTheDatabaseIsRefused_data()
    {
        QTest::addColumn<QString>("described"); // link, alias or the file
        QTest::addColumn<QString>("named");     // link or the file
        QTest::newRow("its own path") << u"file"_s << u"file"_s;
        QTest::newRow("described through a link, named by its file") << u"link"_s << u"file"_s;
        QTest::newRow("named through a link") << u"file"_s << u"link"_s;
        QTest::newRow("described by an alias, named by its file") << u"alias"_s << u"file"_s;
    }

    void backupOntoTheDatabaseIsRefused()
    {
        QFETCH(QString, described);
        QFETCH(QString, named);
        const QString folder = freshFolder();
        QVERIFY(QDir().mkpath(folder));
        const QString database = folder + u"/base.fdb"_s;
        QCOMPARE(DbOps::createDatabaseAt(database, u"create table mark (n integer);\n"
                                                   "insert into mark values (1);"_s),
                 0);
        const QString link = freshFolder();
        QVERIFY(QDir().mkpath(link));
        QVERIFY(QFile::link(database, link + u"/base.fdb"_s));
        QString path = database;
        if (described == u"link"_s)
            path = link + u"/base.fdb"_s;
        else if (described == u"alias"_s)
            path = addAlias(database);
        QVERIFY(!path.isEmpty());
        writeSettings(settingsFile(), {description(u"Основная"_s, path)});
        const QString target = named == u"link"_s ? link + u"/base.fdb"_s : database;
        const QStringList before = filesIn(folder);

        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-B:"_s + target});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errorLines().size() == 1, qPrintable(describe(run)));
        QVERIFY2(run.errorLines().constFirst().startsWith(Msg(96)), qPrintable(run.err));
        QVERIFY2(run.err.contains(u"самой базы данных"_s), qPrintable(run.err));
        QVERIFY(logText().contains(run.errorLines().constFirst()));
        QCOMPARE(rows(database), u"1"_s);
        QString output;
        QCOMPARE(TestServer::runTool(u"gfix"_s, {u"-v"_s, u"-full"_s, u"-n"_s, u"-user"_s,
                                                 u"SYSDBA"_s, u"-password"_s,
                                                 TestServer::info().password,
                                                 TestServer::connectionString(database)},
                                     &output),
                 0);
        QVERIFY2(output.trimmed().isEmpty(), qPrintable(output));
        QCOMPARE(filesIn(folder), before);
        QVERIFY(QFileInfo(link + u"/base.fdb"_s).isSymLink());
    }

    // A copy named by a link replaces the file the link leads to, also one
    // not written yet; the link stays as it was.
    void backupThroughALinkWritesItsEnd_data()
    {
        QTest::addColumn<bool>("endExists");
        QTest::newRow("an older copy at the end") << true;
        QTest::newRow("nothing at the end yet") << false;
    }

    void backupThroughALinkWritesItsEnd()
    {
        QFETCH(bool, endExists);
        const QString copies = freshFolder();
        const QString nas = freshFolder();
        QVERIFY(QDir().mkpath(copies));
        QVERIFY(QDir().mkpath(nas));
        const QString end = nas + u"/latest_real.fbk"_s;
        if (endExists)
            writeBytes(end, "yesterday's copy");
        const QString link = copies + u"/latest.fbk"_s;
        QVERIFY(QFile::link(end, link));
        writeSettings(settingsFile(), {description(u"Основная"_s, m_source)});

        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-B:"_s + link});
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFileInfo(link).symLinkTarget(), end);
        QCOMPARE(filesIn(copies), QStringList{u"latest.fbk"_s});
        QCOMPARE(filesIn(nas), QStringList{u"latest_real.fbk"_s});
        QCOMPARE(restoredRows(end), u"3"_s);
    }

    // A link at the target that another user planted, in a folder that user
    // may write, would lead root's copy into any file: it is refused with the
    // reason, and the file at its end stays as it was.
    void backupThroughAnotherUsersLinkIsRefused_data()
    {
        QTest::addColumn<int>("folderMode");
        QTest::newRow("sticky folder anybody may write") << 01777;
        QTest::newRow("folder the group may write") << 0775;
    }

    void backupThroughAnotherUsersLinkIsRefused()
    {
        QFETCH(int, folderMode);
        if (::geteuid() != 0)
            QSKIP("another user's link needs root to plant");
        const QString shared = freshFolder();
        const QString secret = freshFolder();
        QVERIFY(QDir().mkpath(shared));
        QVERIFY(QDir().mkpath(secret));
        QCOMPARE(::chmod(QFile::encodeName(shared).constData(), mode_t(folderMode)), 0);
        QCOMPARE(::chmod(QFile::encodeName(secret).constData(), 0700), 0);
        const QString end = secret + u"/keys"_s;
        writeBytes(end, "root's own file");
        const QString link = shared + u"/base.fbk"_s;
        QVERIFY(QFile::link(end, link));
        QCOMPARE(::lchown(QFile::encodeName(link).constData(), 65534, 65534), 0);
        writeSettings(settingsFile(), {description(u"Основная"_s, m_source)});

        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-B:"_s + link});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errorLines().size() == 1, qPrintable(describe(run)));
        QVERIFY2(run.errorLines().constFirst().startsWith(Msg(96)), qPrintable(run.err));
        QVERIFY2(run.err.contains(u"другого пользователя"_s), qPrintable(run.err));
        QVERIFY(logText().contains(run.errorLines().constFirst()));
        QCOMPARE(bytesOf(end), QByteArray("root's own file"));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(filesIn(shared), QStringList{u"base.fbk"_s});
        QCOMPARE(filesIn(secret), QStringList{u"keys"_s});
    }

    // Another user who may write the backup folder (sticky, as shared
    // folders are) watches for the lock file, which names the staged copy,
    // and plants a link there pointing at a file of a folder that user
    // cannot write. The staged copy is the run's own from before the lock
    // shows: the link is never written through, and a whole copy, old or
    // new, stays under the target's name.
    void linkPlantedAtTheStagedNameIsNotFollowed()
    {
        if (::geteuid() != 0)
            QSKIP("another user's process needs root to start");
        if (QProcess::execute(u"setpriv"_s, {u"--reuid=65534"_s, u"--regid=65534"_s,
                                             u"--clear-groups"_s, u"true"_s}) != 0)
            QSKIP("setpriv cannot start a process of another user here");
        QTemporaryDir sharedDir(QDir::tempPath() + u"/velmo-shared-XXXXXX"_s);
        QVERIFY(sharedDir.isValid());
        const QString shared = sharedDir.path();
        QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        const QString secret = freshFolder();
        QVERIFY(QDir().mkpath(secret));
        QCOMPARE(::chmod(QFile::encodeName(secret).constData(), 0700), 0);
        const QString end = secret + u"/keys"_s;
        writeBytes(end, "root's own file");
        const QString target = shared + u"/base.fbk"_s;
        QCOMPARE(gbak({u"-b"_s, m_source, target}), 0);
        const QByteArray oldCopy = bytesOf(target);
        writeSettings(settingsFile(), {description(u"Основная"_s, m_source)});

        // Plants its link at every staged name whose lock it sees, again and
        // again while the lock is there; says how often it got one in.
        const QString planted = shared + u"/planted"_s;
        const QString script = u"D=\"$1\"; E=\"$2\"; n=0; i=0\n"
                               "while [ $i -lt 200000 ]; do\n"
                               "  i=$((i+1))\n"
                               "  for l in \"$D\"/*.lock; do\n"
                               "    [ -e \"$l\" ] || continue\n"
                               "    ln -s \"$E\" \"${l%.lock}\" 2>/dev/null && n=$((n+1))\n"
                               "  done\n"
                               "  [ -e \"$D/done\" ] && break\n"
                               "done\n"
                               "echo $n > \"$D/planted\"\n"_s;
        QProcess other;
        other.start(u"setpriv"_s, {u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s,
                                   u"sh"_s, u"-c"_s, script, u"sh"_s, shared, end});
        QVERIFY(other.waitForStarted(10000));
        const auto stop = qScopeGuard([&] {
            writeBytes(shared + u"/done"_s, "");
            other.waitForFinished(30000);
        });

        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-B:"_s + target});
        writeBytes(shared + u"/done"_s, "");
        QVERIFY(other.waitForFinished(30000));
        QCOMPARE(bytesOf(end), QByteArray("root's own file"));
        QVERIFY(!QFileInfo(target).isSymLink());
        if (run.exitCode == 0)
            QCOMPARE(restoredRows(target), u"3"_s);
        else
            QCOMPARE(bytesOf(target), oldCopy);
        qInfo("links planted: %s", bytesOf(planted).trimmed().constData());
    }

    // A new copy takes the old copy's owner, group and mode, as gbak's own
    // overwrite keeps them: a copy kept from other users stays so.
    void backupKeepsTheOldCopysModeAndOwner_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("owner");
        QTest::newRow("0600") << 0600 << 0;
        QTest::newRow("0640 of another user") << 0640 << 65534;
        QTest::newRow("0400") << 0400 << 0;
    }

    void backupKeepsTheOldCopysModeAndOwner()
    {
        QFETCH(int, mode);
        QFETCH(int, owner);
        if (owner != 0 && ::geteuid() != 0)
            QSKIP("another user's copy needs root to make");
        const QString folder = freshFolder();
        QVERIFY(QDir().mkpath(folder));
        const QString target = folder + u"/base.fbk"_s;
        writeBytes(target, "the old copy");
        const QByteArray path = QFile::encodeName(target);
        if (owner != 0)
            QCOMPARE(::chown(path.constData(), uid_t(owner), gid_t(owner)), 0);
        QCOMPARE(::chmod(path.constData(), mode_t(mode)), 0);
        struct stat before {};
        QCOMPARE(::stat(path.constData(), &before), 0);
        writeSettings(settingsFile(), {description(u"Основная"_s, m_source)});

        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-B:"_s + target});
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
        struct stat after {};
        QCOMPARE(::stat(path.constData(), &after), 0);
        QVERIFY(after.st_ino != before.st_ino);
        QCOMPARE(after.st_mode & 07777, mode_t(mode));
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_gid, before.st_gid);
        QCOMPARE(restoredRows(target), u"3"_s);
    }

    // Copied into a folder whose name is not UTF-8 (KOI8-R bytes, as an old
    // archive unpacks), the program still reaches the server: the client
    // library would name the process by that path and refuse every attach,
    // of the database (the check of an existing target) and of the service
    // manager (the backup) alike.
    void programInAFolderNotInUtf8ReachesTheServer()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // "Программа" in KOI8-R.
        const QByteArray folder =
            QFile::encodeName(home.path()) + "/\xf0\xd2\xcf\xc7\xd2\xc1\xcd\xcd\xc1";
        QCOMPARE(::mkdir(folder.constData(), 0700), 0);
        // The temporary folder cannot remove a name it cannot decode.
        const auto cleanUp = qScopeGuard([&folder] {
            for (const char *name : {"/velmo", "/velmo.except"})
                ::unlink((folder + name).constData());
            ::rmdir(folder.constData());
        });
        QFile from(binary());
        QVERIFY(from.open(QIODevice::ReadOnly));
        const QByteArray program = from.readAll();
        const int fd = ::open((folder + "/velmo").constData(), O_WRONLY | O_CREAT | O_EXCL, 0755);
        QVERIFY(fd >= 0);
        const bool written =
            ::write(fd, program.constData(), std::size_t(program.size())) == program.size();
        QVERIFY(::close(fd) == 0 && written);

        const QString copies = freshFolder();
        QVERIFY(QDir().mkpath(copies));
        const QString target = copies + u"/base.fbk"_s;
        writeBytes(target, "yesterday's copy");
        writeSettings(settingsFile(), {description(u"Основная"_s, m_source)});
        QString octal;
        for (const char byte : folder)
            octal += u'\\' + QString::number(uint(quint8(byte)), 8).rightJustified(3, u'0');
        // The shell starts the copy; the path of the built program it is
        // handed is dropped.
        const QStringList copy{u"sh"_s, u"-c"_s,
                               u"shift; exec \"$(printf '%1')/velmo\" \"$@\""_s.arg(octal),
                               u"sh"_s};

        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-B:"_s + target}, false, copy);
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
        QCOMPARE(restoredRows(target), u"3"_s);
    }

    // -B -R in one run stands for "back up, then restore what was just
    // backed up": with the backup failed, the restore would bring back an
    // older copy and lose what was committed since. It is skipped, and said.
    void restoreIsSkippedAfterAFailedBackup_data()
    {
        QTest::addColumn<bool>("fullFolder");
        QTest::newRow("the backup folder is full") << true;
        QTest::newRow("the backup is refused") << false;
    }

    void restoreIsSkippedAfterAFailedBackup()
    {
        QFETCH(bool, fullFolder);
        const QString folder = freshFolder();
        QVERIFY(QDir().mkpath(folder));
        if (fullFolder) {
            if (::geteuid() != 0)
                QSKIP("a small file system of its own needs root");
            QCOMPARE(TestServer::runTool(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s,
                                                      u"size=2m,mode=0777"_s, u"tmpfs"_s,
                                                      folder}),
                     0);
        }
        const auto unmount = qScopeGuard([&] {
            if (fullFolder)
                TestServer::runTool(u"umount"_s, {u"-l"_s, folder});
        });
        const QString database = TestServer::freshPath(u"skipped"_s);
        QCOMPARE(DbOps::createDatabaseAt(database, u"create table mark (n integer, txt varchar(200));\n"
                                                   "insert into mark values (1, 'old');"_s),
                 0);
        const QString copy = folder + u"/base.fbk"_s;
        QCOMPARE(gbak({u"-b"_s, database, copy}), 0);
        const QByteArray oldCopy = bytesOf(copy);
        // Committed after the copy: more than the folder has room for (it
        // has room for the server's probe of the folder), in text that the
        // backup cannot pack.
        QCOMPARE(TestServer::runIsql(database, u"set term ^;\n"
                                               "execute block as declare i integer = 0; begin\n"
                                               "  while (i < 20000) do begin\n"
                                               "    insert into mark values (:i, uuid_to_char(gen_uuid()) || uuid_to_char(gen_uuid()) ||\n"
                                               "      uuid_to_char(gen_uuid()) || uuid_to_char(gen_uuid()));\n"
                                               "    i = i + 1;\n"
                                               "  end\n"
                                               "end^\n"
                                               "commit^\n"_s),
                 0);
        writeSettings(settingsFile(), {description(u"Основная"_s, database)});

        const Run run = runVelmo({u"-CF:"_s + settingsFile(),
                                  u"-B:"_s + (fullFolder ? copy : database), u"-R:"_s + copy});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errorLines().size() == 2, qPrintable(describe(run)));
        QVERIFY2(run.errorLines().at(0).startsWith(Msg(96)), qPrintable(run.err));
        QVERIFY2(run.errorLines().at(1).startsWith(Msg(35) + u" не выполнялось"_s),
                 qPrintable(run.err));
        QVERIFY(logText().contains(run.errorLines().at(1)));
        QCOMPARE(rows(database), u"20001"_s);
        QCOMPARE(shutdownMode(database), u"0"_s);
        QCOMPARE(bytesOf(copy), oldCopy);
        QCOMPARE(filesIn(folder), QStringList{u"base.fbk"_s});
    }

    void databaseSwitchChoosesTheDescription()
    {
        const QString second = TestServer::freshPath(u"second"_s);
        QCOMPARE(DbOps::createDatabaseAt(second, u"create table mark (n integer);\ncommit;\n"
                                        "insert into mark values (1);"_s),
                 0);
        writeSettings(settingsFile(), {description(u"Основная"_s, m_source),
                                       description(u"Вторая - архив"_s, second)});
        const QString folder = freshFolder();
        QVERIFY(QDir().mkpath(folder));

        Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-DB:Вторая - архив"_s,
                            u"-B:"_s + folder + u"/second.fbk"_s});
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
        QCOMPARE(restoredRows(folder + u"/second.fbk"_s), u"1"_s);

        run = runVelmo({u"-CF:"_s + settingsFile(), u"-B:"_s + folder + u"/first.fbk"_s});
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
        QCOMPARE(restoredRows(folder + u"/first.fbk"_s), u"3"_s);

        run = runVelmo(
            {u"-CF:"_s + settingsFile(), u"-DB:Третья"_s, u"-B:"_s + folder + u"/third.fbk"_s});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(!QFile::exists(folder + u"/third.fbk"_s));
        QVERIFY2(run.errorLines().size() == 1, qPrintable(describe(run)));
        QVERIFY2(run.errorLines().constFirst().contains(u"Третья"_s), qPrintable(run.err));
    }

    void databaseSwitchAppliesToCreation()
    {
        const QString first = TestServer::freshPath(u"first"_s);
        const QString second = TestServer::freshPath(u"second"_s);
        const QString script = m_home.path() + u"/one.sql"_s;
        writeBytes(script, "create table mark (n integer);\ninsert into mark values (7);\n");
        writeSettings(settingsFile(),
                      {description(u"Первая"_s, first), description(u"Вторая"_s, second)});

        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-DB:Вторая"_s, u"-CB:"_s + script});
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
        QCOMPARE(rows(second), u"1"_s);
        QVERIFY(!QFile::exists(first));
    }

    void settingsSwitchErrorsStopEverything_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::newRow("missing file") << QByteArray();
        QTest::newRow("not well-formed")
            << QByteArray("<?xml version=\"1.0\"?><Settings><Databases>");
        QTest::newRow("no settings document") << QByteArray("<?xml version=\"1.0\"?><Other/>");
    }

    void settingsSwitchErrorsStopEverything()
    {
        QFETCH(QByteArray, content);
        const QString bad = settingsFile(u"bad.settings"_s);
        QFile::remove(bad);
        if (!content.isEmpty())
            writeBytes(bad, content);
        const QString folder = freshFolder();
        QVERIFY(QDir().mkpath(folder));

        const Run run = runVelmo({u"-CF:"_s + bad, u"-B:"_s + folder + u"/x.fbk"_s, u"-H"_s});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(filesIn(folder).isEmpty());
        QVERIFY2(run.out.isEmpty(), qPrintable(run.out));
        QVERIFY2(run.errorLines().size() == 1, qPrintable(describe(run)));
        QVERIFY2(run.errorLines().constFirst().contains(bad), qPrintable(run.err));
    }

    void createFromTheDemoScript()
    {
        const QString database = TestServer::freshPath(u"demo"_s);
        writeSettings(settingsFile(), {description(u"Демо"_s, database)});
        const QString script = qEnvironmentVariable("VELMO_SOURCE_DIR") + u"/demo/demo.sql"_s;

        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-CB:"_s + script});
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
        QCOMPARE(rows(database, u"EMPLOYEES"_s), u"4"_s);
        QCOMPARE(DbOps::queryValue(database, u"select full_name from employees where id = 2"_s),
                 u"Сидоров Алексей Иванович"_s);
        QCOMPARE(DbOps::queryValue(database, u"select gen_id(gen_employee_id, 0) from rdb$database"_s),
                 u"4"_s);
        QCOMPARE(DbOps::queryValue(database, u"select count(*) from rdb$procedures "
                                      "where rdb$procedure_name = 'HIRE_EMPLOYEE'"_s),
                 u"1"_s);
    }

    // q-strings hold quotes and terminators of their own, in data and in
    // definitions alike.
    void createFromAScriptWithQStrings()
    {
        const QString database = TestServer::freshPath(u"qstrings"_s);
        const QString script = m_home.path() + u"/qstrings.sql"_s;
        writeBytes(script, "create table qs (id integer, s varchar(20) default q'{x'y;}');\n"
                           "insert into qs values (1, q'{a;b'c}');\n"
                           "insert into qs values (2, q'(d'e)');\n"
                           "insert into qs values (3, q'[f;']');\n"
                           "insert into qs values (4, q'<g'h>');\n"
                           "insert into qs (id) values (5);\n"
                           "update qs set s = s || q'!'!' where id = 2;\n"
                           "delete from qs where s = q'<g'h>';\n"
                           "merge into qs using rdb$database on id = 6\n"
                           "  when not matched then insert values (6, q'#i'j#');\n");
        writeSettings(settingsFile(), {description(u"Основная"_s, database)});

        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-CB:"_s + script});
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
        QCOMPARE(DbOps::queryValue(database, u"select cast(list(id || s, '|') as varchar(200))"
                                             " from (select id, s from qs order by id)"_s),
                 u"1a;b'c|2d'e'|3f;'|5x'y;|6i'j"_s);
    }

    void createWithAFailingScriptLeavesNoDatabase()
    {
        const QString database = TestServer::freshPath(u"failing"_s);
        const QString script = m_home.path() + u"/failing.sql"_s;
        writeBytes(script, "create table mark (n integer);\n"
                           "insert into no_such_table values (1);\n");
        writeSettings(settingsFile(), {description(u"Основная"_s, database)});

        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-CB:"_s + script});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(!QFile::exists(database));
        QVERIFY2(run.errorLines().size() == 1, qPrintable(describe(run)));
        QVERIFY2(run.errorLines().constFirst().startsWith(Msg(22)), qPrintable(run.err));
    }

    void createWithAMissingScriptKeepsTheDatabase()
    {
        const QString database = TestServer::freshPath(u"kept"_s);
        QCOMPARE(DbOps::createDatabaseAt(database, u"create table mark (n integer);\ncommit;\n"
                                          "insert into mark values (1);"_s),
                 0);
        writeSettings(settingsFile(), {description(u"Основная"_s, database)});

        const Run run =
            runVelmo({u"-CF:"_s + settingsFile(), u"-CB:"_s + m_home.path() + u"/missing.sql"_s});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(rows(database), u"1"_s);
        QVERIFY2(run.errorLines().size() == 1, qPrintable(describe(run)));
    }

    // The creation's own reasons for a script it cannot run, in Russian on
    // standard error and in the log, after the catalogue's message.
    void scriptFailuresAreSaidInRussian_data()
    {
        // "-": none named; "home": the home folder; an absolute path as it is
        QTest::addColumn<QString>("script");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("none named") << u"-"_s << QByteArray() << u"Не задан файл сценария"_s;
        QTest::newRow("missing file")
            << u"missing.sql"_s << QByteArray()
            << u"Не могу прочитать файл сценария \"%1/missing.sql\": нет такого файла или каталога"_s;
        QTest::newRow("a folder") << u"home"_s << QByteArray()
                                  << u"Не могу прочитать файл сценария \"%1\": это каталог"_s;
        QTest::newRow("INPUT of a missing file")
            << u"input.sql"_s << QByteArray("create table t (i integer);\nINPUT 'gone.sql';\n")
            << u"Не могу прочитать файл сценария \"gone.sql\": нет такого файла или каталога"_s;
        QTest::newRow("INPUT of itself")
            << u"self.sql"_s << QByteArray("INPUT 'self.sql';\n")
            << u"Файлы INPUT вложены глубже 16 уровней"_s;
        // Read without bound, it would fill the memory.
        QTest::newRow("a device") << u"/dev/zero"_s << QByteArray()
                                  << u"Файл сценария \"/dev/zero\" не читается: это устройство"_s;
        // UTF-8 literals beside one windows-1251 word: either reading would
        // store some text as other letters.
        QTest::newRow("two encodings")
            << u"mixed.sql"_s
            << QByteArray("create table t (s varchar(20));\n"
                          "-- \xEF\xF0\xE8\xE2\xE5\xF2\n"
                          "insert into t values ('\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82');\n")
            << u"Файл сценария \"%1/mixed.sql\" записан в разных кодировках: в нем есть текст в "
               "UTF-8, а в строке 2 стоит байт"_s;
        QTest::newRow("INPUT of a file in two encodings")
            << u"outer.sql"_s << QByteArray("create table t (s varchar(20));\nINPUT 'mixed.sql';\n")
            << u"Файл сценария \"mixed.sql\" записан в разных кодировках"_s;
    }

    void scriptFailuresAreSaidInRussian()
    {
        QFETCH(QString, script);
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        const QString database = TestServer::freshPath(u"said"_s);
        writeSettings(settingsFile(), {description(u"Основная"_s, database)});
        if (script == u"-"_s)
            script.clear();
        else if (script == u"home"_s)
            script = m_home.path();
        else if (!script.startsWith(u'/'))
            script = m_home.path() + u'/' + script;
        if (!content.isEmpty())
            writeBytes(script, content);
        if (script.endsWith(u"/outer.sql"_s))
            writeBytes(m_home.path() + u"/mixed.sql"_s,
                       "-- \xEF\xF0\xE8\xE2\xE5\xF2\n"
                       "insert into t values ('\xD0\x9F\xD1\x80\xD0\xB8');\n");
        if (reason.contains(u"%1"_s))
            reason = reason.arg(m_home.path());

        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-CB:"_s + script});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(!QFile::exists(database));
        QVERIFY2(run.errorLines().size() == 1, qPrintable(describe(run)));
        QVERIFY2(run.errorLines().constFirst().startsWith(Msg(22)), qPrintable(run.err));
        QVERIFY2(run.errorLines().constFirst().contains(reason), qPrintable(run.err));
        QVERIFY2(logText().contains(reason), qPrintable(logText()));
    }

    // A failing statement is told on standard error and in the log, but its
    // password is not; a log the run makes is its owner's alone. The program
    // runs by a name of its own (a hard link in a fresh folder), so that its
    // log is new.
    void failingCreateUserKeepsItsPasswordOutOfTheLog()
    {
        const QString home = freshFolder();
        QVERIFY(QDir().mkpath(home));
        const QString program = home + u"/velmo"_s;
        QCOMPARE(
            ::link(QFile::encodeName(binary()).constData(), QFile::encodeName(program).constData()),
            0);
        const QString log = program + u".except"_s;
        const QString database = TestServer::freshPath(u"masked"_s);
        writeSettings(settingsFile(), {description(u"Основная"_s, database)});
        const QString script = home + u"/users.sql"_s;
        writeBytes(script, "create table t (n integer);\n"
                           "create user velmo_masked password 'Tajna-It''s-42' using plugin "
                           "No_Such_Plugin;\n");
        const QStringList byLink{u"sh"_s, u"-c"_s, u"shift; exec \"$0\" \"$@\""_s, program};

        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-CB:"_s + script}, false, byLink);
        QCOMPARE(run.exitCode, 1);
        QVERIFY(!QFile::exists(database));
        QVERIFY2(run.errorLines().size() == 1, qPrintable(describe(run)));
        QVERIFY2(run.err.contains(u"password '***'"_s), qPrintable(run.err));
        QVERIFY2(!run.err.contains(u"Tajna"_s), qPrintable(run.err));
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY2(text.contains(u"password '***'"_s), qPrintable(text));
        QVERIFY2(!text.contains(u"Tajna"_s), qPrintable(text));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(log).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0600));
    }

    void createWithAHashAdministratorPassword()
    {
        // A server of its own: its administrator's password begins with "#",
        // which the stored form must not decode a second time.
        OwnServer own(m_home.path() + u"/hash-server"_s);
        QVERIFY(own.started());
        const QString serverDir = own.dir;
        const QString server = own.server;
        const QString initial = own.password;
        const QString hashPassword = u"#4142"_s;
        const QString database = serverDir + u"/data/hash.fdb"_s;
        const auto isql = [&](const QString &password, const QByteArray &sql, QString *output) {
            return TestServer::runTool(u"isql-fb"_s,
                                       {u"-q"_s, u"-b"_s, u"-user"_s, u"SYSDBA"_s, u"-password"_s,
                                        password, server + u':' + database},
                                       output, sql);
        };
        QString output;
        QCOMPARE(TestServer::runTool(
                     u"isql-fb"_s,
                     {u"-q"_s, u"-b"_s, u"-user"_s, u"SYSDBA"_s, u"-password"_s, initial}, &output,
                     (u"create database '%1:%2';\ncreate table old_data (n integer);\n"
                      "alter user SYSDBA password '%3';\ncommit;\n"_s)
                         .arg(server, database, hashPassword)
                         .toUtf8()),
                 0);

        TDBInfo info = description(u"Основная"_s, database);
        info.Server = server;
        info.SetPassword(hashPassword);
        writeSettings(settingsFile(), {info});
        const QString sql = m_home.path() + u"/hash.sql"_s;
        writeBytes(sql, "create table mark (n integer);\ncommit;\ninsert into mark values (7);\n");

        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-CB:"_s + sql});
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
        output.clear();
        QCOMPARE(isql(hashPassword, "set heading off;\nselect n from mark;\n", &output), 0);
        QCOMPARE(output.trimmed(), u"7"_s);
    }

    void accountsAreAddedOrChanged()
    {
        const QString existing = u"VELMO_OLD_%1"_s.arg(QCoreApplication::applicationPid());
        const QString missing = u"VELMO_NEW_%1"_s.arg(QCoreApplication::applicationPid());
        QCOMPARE(TestServer::runIsql(m_source, u"create user %1 password 'old1' firstname 'Иван' "
                                               "lastname 'Петров';\ncommit;\n"_s.arg(existing)),
                 0);
        writeSettings(settingsFile(), {description(u"Основная"_s, m_source)},
                      {{existing, u"new1"_s}, {missing, u"new2"_s}});

        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-CA"_s});
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));

        const auto loginWorks = [this](const QString &user, const QString &password) {
            QString output;
            return TestServer::runTool(u"isql-fb"_s,
                                       {u"-q"_s, u"-b"_s, u"-user"_s, user, u"-password"_s,
                                        password, TestServer::connectionString(m_source)},
                                       &output, "select current_user from rdb$database;\n") == 0;
        };
        QVERIFY(loginWorks(existing, u"new1"_s));
        QVERIFY(!loginWorks(existing, u"old1"_s));
        QVERIFY(loginWorks(missing, u"new2"_s));
        QCOMPARE(DbOps::queryValue(m_source, u"select sec$first_name || ' ' || sec$last_name from "
                                      "sec$users where sec$user_name = '%1'"_s.arg(existing)),
                 u"Иван Петров"_s);
    }

    // SYSDBA among the configured accounts: the server takes the new
    // password, and so does every description of that server that logged in
    // with the old one (whatever its protocol text), in the settings file at
    // once. The accounts after it in the list are made with the new
    // password, and the next run connects. Two windows were open on the file
    // meanwhile, one idle, one that changed another description: their ends
    // keep the new password, and the other change too.
    void administratorPasswordFollowsToTheSettings()
    {
        OwnServer own(m_home.path() + u"/admin-server"_s);
        QVERIFY(own.started());
        const QString database = own.dir + u"/data/admin.fdb"_s;
        QString output;
        QVERIFY2(TestServer::runTool(u"isql-fb"_s,
                                     {u"-q"_s, u"-b"_s, u"-user"_s, u"SYSDBA"_s, u"-password"_s,
                                      own.password},
                                     &output,
                                     u"create database '%1:%2';\n"_s.arg(own.server, database)
                                         .toUtf8()) == 0,
                 qPrintable(output));
        const QString account = u"VELMO_AFTER_%1"_s.arg(QCoreApplication::applicationPid());

        TDBInfo main = description(u"Основная"_s, database);
        main.Server = own.server;
        main.SetPassword(own.password);
        TDBInfo sameServer = main;
        sameServer.Description = u"Та же"_s;
        TDBInfo otherServer = description(u"Другая"_s, m_source); // the shared server
        const QString otherPassword = otherServer.GetPassword();
        TDBInfo noProtocol = main;
        noProtocol.Description = u"Без протокола"_s;
        noProtocol.Protocol.clear();
        TDBInfo spx = main;
        spx.Description = u"SPX"_s;
        spx.Protocol = u"SPX"_s;
        writeSettings(settingsFile(), {main, sameServer, otherServer, noProtocol, spx},
                      {{u"SYSDBA"_s, u"Nov1Pass"_s}, {account, u"acc1"_s}});

        TConfigData::setDefaultFileName(settingsFile());
        auto idleWindow = std::make_unique<TConfigData>();
        auto busyWindow = std::make_unique<TConfigData>();
        busyWindow->FindDBInfo(u"Другая"_s)->BackupDir = u"/elsewhere"_s;

        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-DB:Основная"_s, u"-CA"_s});
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
        {
            Platform::MessageBoxRecorder boxes;
            idleWindow.reset();
            busyWindow.reset();
            QVERIFY(boxes.boxes().isEmpty());
        }
        TConfigData::setDefaultFileName(m_home.path() + u"/unused.settings"_s);

        const auto loginWorks = [&](const QString &user, const QString &password) {
            QString log;
            return TestServer::runTool(u"isql-fb"_s,
                                       {u"-q"_s, u"-b"_s, u"-user"_s, user, u"-password"_s,
                                        password, own.server + u':' + database},
                                       &log, "select current_user from rdb$database;\n") == 0;
        };
        QVERIFY(loginWorks(u"SYSDBA"_s, u"Nov1Pass"_s));
        QVERIFY(loginWorks(account, u"acc1"_s));

        {
            TConfigData saved;
            saved.SaveOnExit = false;
            QVERIFY(saved.LoadSettings(settingsFile()));
            QCOMPARE(saved.Databases.size(), std::size_t(5));
            for (const QString &text : {u"Основная"_s, u"Та же"_s, u"Без протокола"_s, u"SPX"_s})
                QCOMPARE(saved.FindDBInfo(text)->GetPassword(), u"Nov1Pass"_s);
            QCOMPARE(saved.FindDBInfo(u"Другая"_s)->GetPassword(), otherPassword);
            QCOMPARE(saved.FindDBInfo(u"Другая"_s)->BackupDir, u"/elsewhere"_s);
            QCOMPARE(saved.Accounts.count(), 2);
        }

        const Run again = runVelmo({u"-CF:"_s + settingsFile(), u"-DB:Та же"_s, u"-CA"_s});
        QVERIFY2(again.exitCode == 0, qPrintable(describe(again)));
    }

    void accountRunsAtOnceKeepEveryPassword_data()
    {
        QTest::addColumn<int>("runs");
        QTest::addColumn<int>("tables"); // of the padding description
        QTest::newRow("two runs, 3 MB") << 2 << 60000;
        // Each save lasts seconds: the last run waits for two of them,
        // longer than the bound of one wait in all.
        QTest::newRow("three runs, 11 MB") << 3 << 200000;
    }

    // -CA runs started at the same moment on one file of megabytes, each
    // for a server of its own: every new password is in the file after, and
    // the next run logs in with each.
    void accountRunsAtOnceKeepEveryPassword()
    {
        QFETCH(int, runs);
        QFETCH(int, tables);
        const QStringList names = {u"Первый"_s, u"Второй"_s, u"Третий"_s};
        std::vector<TDBInfo> databases;
        for (int i = 0; i < runs; ++i) {
            QVERIFY(ownServer(i));
            databases.push_back(ownDescription(names.at(i), i));
        }
        databases.push_back(padding(m_source, tables));
        const QString file = settingsFile(u"runs-%1.settings"_s.arg(runs));
        const QString password = newPassword();
        writeSettings(file, databases, {{u"SYSDBA"_s, password}});
        QVERIFY(QFileInfo(file).size() > qint64(tables) * 45);

        std::vector<std::unique_ptr<QProcess>> processes;
        for (int i = 0; i < runs; ++i) {
            processes.push_back(std::make_unique<QProcess>());
            startVelmo(*processes.back(), {u"-CF:"_s + file, u"-DB:"_s + names.at(i), u"-CA"_s});
        }
        std::vector<Run> ended;
        for (int i = 0; i < runs; ++i) {
            ended.push_back(finished(*processes.at(std::size_t(i))));
            // What the server took, for the tests after this one.
            if (ownLoginWorks(i, password))
                m_own[i]->password = password;
        }
        for (const Run &run : ended)
            QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));

        const TSettingsModel saved = reread(file);
        for (int i = 0; i < runs; ++i)
            QCOMPARE(findIn(saved, names.at(i))->GetPassword(), password);
        QCOMPARE(findIn(saved, u"Запас"_s)->Tables.size(), std::size_t(tables));
        for (int i = 0; i < runs; ++i) {
            const Run next = backupOf(file, names.at(i));
            QVERIFY2(next.exitCode == 0, qPrintable(describe(next)));
        }
    }

    // A window that changed the script of the very description -CA gives a
    // new password ends while -CA writes the file: both changes are kept,
    // and the next run logs in.
    void windowEndingWhileAccountsRun()
    {
        OwnServer *own = ownServer(0);
        QVERIFY(own);
        const QString file = settingsFile(u"window-ends.settings"_s);
        const QString password = newPassword();
        writeSettings(file, {ownDescription(u"Основная"_s, 0), padding(m_source)},
                      {{u"SYSDBA"_s, password}});
        TConfigData::setDefaultFileName(file);
        const auto unused = qScopeGuard(
            [this] { TConfigData::setDefaultFileName(m_home.path() + u"/unused.settings"_s); });
        auto window = std::make_unique<TConfigData>();
        window->FindDBInfo(u"Основная"_s)->Script = u"/scripts/window.sql"_s;

        QProcess accounts;
        startVelmo(accounts, {u"-CF:"_s + file, u"-DB:Основная"_s, u"-CA"_s});
        QVERIFY(accounts.waitForStarted(10000));
        // The window ends the moment -CA begins to write its new file.
        const QString saving = u"window-ends.settings.velmo-save-%1-"_s.arg(accounts.processId());
        QDeadlineTimer deadline(60000);
        bool seen = false;
        while (!seen && !deadline.hasExpired() && accounts.state() != QProcess::NotRunning) {
            for (const QString &name : filesIn(m_home.path()))
                seen = seen || name.startsWith(saving);
            if (!seen)
                QThread::usleep(500);
        }
        {
            Platform::MessageBoxRecorder boxes;
            window.reset();
            QVERIFY(boxes.boxes().isEmpty());
        }
        const Run run = finished(accounts);
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
        own->password = password;
        qInfo("the window ended %s -CA wrote", seen ? "while" : "after");

        const TSettingsModel saved = reread(file);
        QCOMPARE(findIn(saved, u"Основная"_s)->GetPassword(), password);
        QCOMPARE(findIn(saved, u"Основная"_s)->Script, u"/scripts/window.sql"_s);
        const Run next = backupOf(file, u"Основная"_s);
        QVERIFY2(next.exitCode == 0, qPrintable(describe(next)));
    }

    // -CA runs while a window's conflict question is open (about the backup
    // folder another window changed too): -CA is not kept waiting, and after
    // «Да» the file holds the window's folder and -CA's password.
    void accountsRunWhileAWindowsQuestionIsOpen()
    {
        OwnServer *own = ownServer(0);
        QVERIFY(own);
        const QString file = settingsFile(u"question.settings"_s);
        const QString password = newPassword();
        writeSettings(file, {ownDescription(u"Основная"_s, 0), description(u"Другая"_s, m_source)},
                      {{u"SYSDBA"_s, password}});
        TConfigData::setDefaultFileName(file);
        const auto unused = qScopeGuard(
            [this] { TConfigData::setDefaultFileName(m_home.path() + u"/unused.settings"_s); });
        auto window = std::make_unique<TConfigData>();
        window->SaveOnExit = false;
        window->FindDBInfo(u"Основная"_s)->BackupDir = u"/window"_s;
        {
            TConfigData other;
            other.FindDBInfo(u"Основная"_s)->BackupDir = u"/other"_s;
        }

        Run accounts;
        OpenBoxes boxes([&](const QString &) {
            if (accounts.exitCode == -1)
                accounts = runVelmo({u"-CF:"_s + file, u"-DB:Основная"_s, u"-CA"_s});
            return int(Platform::IdYes);
        });
        QVERIFY(window->SaveSettings());
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY2(accounts.exitCode == 0, qPrintable(describe(accounts)));
        own->password = password;

        const TSettingsModel saved = reread(file);
        QCOMPARE(findIn(saved, u"Основная"_s)->BackupDir, u"/window"_s);
        QCOMPARE(findIn(saved, u"Основная"_s)->GetPassword(), password);
        const Run next = backupOf(file, u"Основная"_s);
        QVERIFY2(next.exitCode == 0, qPrintable(describe(next)));
    }

    // Another program gives the description a password of its own while
    // -CA waits for the server: the file keeps that one, and -CA says on
    // standard error that its password is not in the file, and fails.
    void accountsRunWhosePasswordIsNotKeptFails()
    {
        OwnServer *own = ownServer(0);
        QVERIFY(own);
        const QString file = settingsFile(u"not-kept.settings"_s);
        const QString password = newPassword();
        writeSettings(file, {ownDescription(u"Основная"_s, 0)}, {{u"SYSDBA"_s, password}});

        QProcess accounts;
        {
            HeldServer hold(own->pid);
            QVERIFY(hold.held());
            startVelmo(accounts, {u"-CF:"_s + file, u"-DB:Основная"_s, u"-CA"_s});
            QVERIFY(accounts.waitForStarted(10000));
            QTRY_VERIFY_WITH_TIMEOUT(
                connectedTo(accounts.processId(), own->server.section(u'/', 1)), 30000);
            TConfigData::setDefaultFileName(file);
            {
                TConfigData other;
                other.FindDBInfo(u"Основная"_s)->SetPassword(u"set-by-hand"_s);
            }
            TConfigData::setDefaultFileName(m_home.path() + u"/unused.settings"_s);
        }
        const Run run = finished(accounts);
        own->password = password; // the server took it all the same
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(u"\"Основная\""_s) && run.err.contains(u"не записан"_s),
                 qPrintable(describe(run)));
        QCOMPARE(findIn(reread(file), u"Основная"_s)->GetPassword(), u"set-by-hand"_s);
        QVERIFY(ownLoginWorks(0, password));
    }

    void settingsSwappedForALink_data()
    {
        QTest::addColumn<uint>("endMode");
        QTest::newRow("a file only root may read") << 0600u;
        QTest::newRow("a file anybody may read") << 0644u;
    }

    // Another user who may write the settings folder puts a link to a file
    // of root's at the settings file's name while root's -CA waits for the
    // server: nothing is written through it, the link's end keeps its bytes
    // and mode, no copy of the settings is left for others to read, and the
    // run says why it failed.
    void settingsSwappedForALink()
    {
        QFETCH(uint, endMode);
        if (::geteuid() != 0)
            QSKIP("the other user's link is made by root");
        OwnServer *own = ownServer(0);
        QVERIFY(own);
        const QString folder = m_home.path() + u"/shared-%1"_s.arg(++m_folders);
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
        const QString file = folder + u"/velmo.settings"_s;
        const QString end = m_home.path() + u"/roots-%1.txt"_s.arg(m_folders);
        writeBytes(end, "root's own file");
        QCOMPARE(::chmod(QFile::encodeName(end).constData(), endMode), 0);
        const QString password = newPassword();
        writeSettings(file, {ownDescription(u"Основная"_s, 0)}, {{u"SYSDBA"_s, password}});

        QProcess accounts;
        {
            HeldServer hold(own->pid);
            QVERIFY(hold.held());
            startVelmo(accounts, {u"-CF:"_s + file, u"-DB:Основная"_s, u"-CA"_s});
            QVERIFY(accounts.waitForStarted(10000));
            QTRY_VERIFY_WITH_TIMEOUT(
                connectedTo(accounts.processId(), own->server.section(u'/', 1)), 30000);
            QVERIFY(QFile::remove(file));
            QVERIFY(QFile::link(end, file));
            QCOMPARE(::lchown(QFile::encodeName(file).constData(), 65534, 65534), 0);
        }
        const Run run = finished(accounts);
        own->password = password;
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(file), qPrintable(describe(run)));
        QCOMPARE(bytesOf(end), QByteArray("root's own file"));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(end).constData(), &st), 0);
        QCOMPARE(uint(st.st_mode & 07777), endMode);
        QCOMPARE(st.st_uid, uid_t(0));
        QVERIFY(QFileInfo(file).isSymLink());
        for (const QString &name : filesIn(folder)) {
            if (name != u"velmo.settings"_s)
                QVERIFY2(!bytesOf(folder + u'/' + name).contains("<Accounts>"), qPrintable(name));
        }
    }

    void ownersOfTheSettingsFile_data()
    {
        QTest::addColumn<uint>("fileMode");
        QTest::addColumn<uint>("folderOwner");
        QTest::addColumn<uint>("folderMode");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("a user's file in that user's own folder")
            << 0640u << 65534u << 0750u << true;
        QTest::newRow("another user's file anyone may write") << 0666u << 0u << 0755u << false;
        QTest::newRow("another user's file in a shared folder") << 0600u << 0u << 01777u << false;
    }

    // Root's -CA on a settings file of another user (uid 65534): a file
    // that user keeps in a folder of their own is written as theirs, with
    // its mode; one that anybody may write, or one in a folder others write
    // too, is refused with the reason, and nothing runs.
    void ownersOfTheSettingsFile()
    {
        QFETCH(uint, fileMode);
        QFETCH(uint, folderOwner);
        QFETCH(uint, folderMode);
        QFETCH(bool, trusted);
        if (::geteuid() != 0)
            QSKIP("another user's file is made by root");
        OwnServer *own = ownServer(0);
        QVERIFY(own);
        const QString folder = m_home.path() + u"/owners-%1"_s.arg(++m_folders);
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + u"/velmo.settings"_s;
        const QString password = newPassword();
        writeSettings(file, {ownDescription(u"Основная"_s, 0)}, {{u"SYSDBA"_s, password}});
        const QByteArray name = QFile::encodeName(file);
        QCOMPARE(::chown(name.constData(), 65534, 65534), 0);
        QCOMPARE(::chmod(name.constData(), fileMode), 0);
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), folderOwner, 0), 0);
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), folderMode), 0);
        const QByteArray before = bytesOf(file);
        const QString oldPassword = own->password;

        const Run run = runVelmo({u"-CF:"_s + file, u"-DB:Основная"_s, u"-CA"_s});
        struct stat st {};
        QCOMPARE(::stat(name.constData(), &st), 0);
        QCOMPARE(st.st_uid, uid_t(65534));
        QCOMPARE(st.st_gid, gid_t(65534));
        QCOMPARE(uint(st.st_mode & 07777), fileMode);
        if (trusted) {
            QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
            own->password = password;
            QCOMPARE(findIn(reread(file), u"Основная"_s)->GetPassword(), password);
            const Run next = backupOf(file, u"Основная"_s);
            QVERIFY2(next.exitCode == 0, qPrintable(describe(next)));
            return;
        }
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(u"не принят"_s) && run.err.contains(file),
                 qPrintable(describe(run)));
        QCOMPARE(bytesOf(file), before);
        QVERIFY(ownLoginWorks(0, oldPassword));
    }

    // Another user plants a named pipe at the name of the settings file's
    // lock file in a shared folder: a run that may not write that pipe
    // neither waits on it for ever nor writes through it, but says why it
    // could not save, and fails.
    void pipeAtTheLockFileName()
    {
        if (::geteuid() != 0)
            QSKIP("the other user's pipe is made by root");
        OwnServer *own = ownServer(0);
        QVERIFY(own);
        const QString folder = m_home.path() + u"/pipe-%1"_s.arg(++m_folders);
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 01777), 0);
        const QString file = folder + u"/velmo.settings"_s;
        const QString password = newPassword();
        writeSettings(file, {ownDescription(u"Основная"_s, 0)}, {{u"SYSDBA"_s, password}});
        const QByteArray before = bytesOf(file);
        const QByteArray lock = QFile::encodeName(file + u".lock"_s);
        ::unlink(lock.constData()); // the one the writing above left
        QCOMPARE(::mkfifo(lock.constData(), 0644), 0);
        QCOMPARE(::chown(lock.constData(), 65534, 65534), 0);

        // Bounded from outside: a run stuck on the pipe is ended (124).
        const Run run = runVelmo({u"-CF:"_s + file, u"-DB:Основная"_s, u"-CA"_s}, true,
                                 {u"timeout"_s, u"60"_s});
        if (ownLoginWorks(0, password))
            own->password = password;
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(file + u".lock"_s), qPrintable(describe(run)));
        QCOMPARE(bytesOf(file), before);
        struct stat st {};
        QCOMPARE(::lstat(lock.constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
    }

    void restoreFromAFile()
    {
        const QString database = TestServer::freshPath(u"restored"_s);
        const QString copy = TestServer::freshPath(u"restored"_s, u"fbk"_s);
        QCOMPARE(gbak({u"-b"_s, m_source, copy}), 0);
        QCOMPARE(gbak({u"-c"_s, copy, database}), 0);
        QCOMPARE(TestServer::runIsql(database, u"delete from mark;\ncommit;\n"_s), 0);
        QCOMPARE(rows(database), u"0"_s);
        writeSettings(settingsFile(), {description(u"Основная"_s, database)});

        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-R:"_s + copy});
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
        QCOMPARE(rows(database), u"3"_s);
        QCOMPARE(shutdownMode(database), u"0"_s);
    }

    // Beside the database lie two staged databases of other runs: one whose
    // run still holds its lock (in a process-number space of its own where
    // it can), one whose run has gone. While the first run lives, a restore
    // refuses at its start and touches nothing, saying that another run
    // works on the database; once it has gone, the next restore removes
    // what both left and goes ahead.
    void restoreRefusedWhileAStagedDatabaseIsOwned()
    {
        const QString database = TestServer::freshPath(u"beside"_s);
        const QString copy = TestServer::freshPath(u"beside"_s, u"fbk"_s);
        QCOMPARE(gbak({u"-b"_s, m_source, copy}), 0);
        QCOMPARE(gbak({u"-c"_s, copy, database}), 0);
        QCOMPARE(TestServer::runIsql(database, u"delete from mark;\ncommit;\n"_s), 0);
        writeSettings(settingsFile(), {description(u"Основная"_s, database)});
        const QString live = database + u".restore-0123456789abcdef"_s;
        const QString gone = database + u".restore-fedcba9876543210"_s;
        writeBytes(live, "being restored");
        writeBytes(gone, "half a database");
        writeBytes(TStagedLock::lockName(gone), "");
        // The lock is flock's own (-o), and goes with it: its run has ended.
        QStringList owner{u"flock"_s, u"-o"_s, TStagedLock::lockName(live), u"sleep"_s, u"60"_s};
        if (QProcess::execute(u"unshare"_s, {u"--pid"_s, u"--fork"_s, u"true"_s}) == 0)
            owner = QStringList{u"unshare"_s, u"--pid"_s, u"--fork"_s, u"--kill-child"_s} + owner;
        QProcess holder;
        holder.start(owner.takeFirst(), owner);
        QVERIFY(holder.waitForStarted(10000));
        const auto end = qScopeGuard([&holder] {
            holder.kill();
            holder.waitForFinished(10000);
        });
        QTRY_VERIFY(QFile::exists(TStagedLock::lockName(live)) &&
                    TStagedLock::heldByARun(live));

        const Run refused = runVelmo({u"-CF:"_s + settingsFile(), u"-R:"_s + copy});
        QVERIFY2(refused.exitCode == 1, qPrintable(describe(refused)));
        QVERIFY2(refused.err.contains(u"другой запуск программы"_s) && refused.err.contains(live),
                 qPrintable(describe(refused)));
        QCOMPARE(rows(database), u"0"_s);
        QCOMPARE(DbOps::queryValue(database, u"select mon$shutdown_mode from mon$database"_s),
                 u"0"_s);
        QCOMPARE(bytesOf(live), QByteArray("being restored"));
        QVERIFY(QFile::exists(gone));

        holder.kill();
        QVERIFY(holder.waitForFinished(10000));
        QTRY_VERIFY(!TStagedLock::heldByARun(live));
        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-R:"_s + copy});
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
        QCOMPARE(rows(database), u"3"_s);
        QVERIFY(!QFile::exists(live));
        QVERIFY(!QFile::exists(gone));
        QVERIFY(!QFile::exists(TStagedLock::lockName(gone)));
    }

    void restoreFromTheNewestCopy()
    {
        const QString database = TestServer::freshPath(u"newest"_s);
        QCOMPARE(DbOps::createDatabaseAt(database, u"create table mark (n integer);"_s), 0);
        const QString folder = freshFolder();
        QVERIFY(QDir().mkpath(folder));
        // Two dated copies: 1 December holds one row, 5 November two.
        QCOMPARE(TestServer::runIsql(database, u"insert into mark values (1);\ncommit;\n"_s), 0);
        QCOMPARE(gbak({u"-b"_s, database, folder + u"/base 01-12-26 09-00.fbk"_s}), 0);
        QCOMPARE(TestServer::runIsql(database, u"insert into mark values (2);\ncommit;\n"_s), 0);
        QCOMPARE(gbak({u"-b"_s, database, folder + u"/base 05-11-26 23-59.fbk"_s}), 0);
        QCOMPARE(TestServer::runIsql(database, u"delete from mark;\ncommit;\n"_s), 0);

        TDBInfo info = description(u"Основная"_s, database);
        info.BackupDir = folder;
        info.RestoreLast = true;
        writeSettings(settingsFile(), {info});

        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-R"_s});
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
        QCOMPARE(rows(database), u"1"_s);
        QCOMPARE(shutdownMode(database), u"0"_s);
    }

    // The restored database is a new file: it takes the old one's owner,
    // group and mode, which the administrator gave it.
    void restoreKeepsTheDatabasesModeAndOwner()
    {
        if (::geteuid() != 0)
            QSKIP("another user's database needs root to make");
        const QString database = TestServer::freshPath(u"keepmode"_s);
        const QString copy = TestServer::freshPath(u"keepmode"_s, u"fbk"_s);
        QCOMPARE(gbak({u"-b"_s, m_source, copy}), 0);
        QCOMPARE(gbak({u"-c"_s, copy, database}), 0);
        QCOMPARE(TestServer::runIsql(database, u"delete from mark;\ncommit;\n"_s), 0);
        const QByteArray path = QFile::encodeName(database);
        struct stat before {};
        QVERIFY(DbOps::giveToOtherUser(path, &before));
        writeSettings(settingsFile(), {description(u"Основная"_s, database)});

        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-R:"_s + copy});
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
        QCOMPARE(rows(database), u"3"_s);
        const QString kept = DbOps::notReplacedKeepingOwner(path, before);
        QVERIFY2(kept.isEmpty(), qPrintable(kept));
    }

    // Of the dated copies, a newer one that another user put into the shared
    // folder is not restored: it is named and passed over, on standard error
    // and in the log, and the newest copy of the run's own is restored.
    void newestCopyOfAnotherOwnerIsPassedOver_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("another user's copy") << false;
        QTest::newRow("another user's link to a copy") << true;
    }

    void newestCopyOfAnotherOwnerIsPassedOver()
    {
        QFETCH(bool, link);
        if (::geteuid() != 0)
            QSKIP("another user's copy needs root to make");
        const QString database = TestServer::freshPath(u"passed"_s);
        QCOMPARE(DbOps::createDatabaseAt(database, u"create table mark (n integer);"_s), 0);
        const QString folder = freshFolder();
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 01777), 0);
        // Ours of 1 December holds one row; the other's of 2 December two.
        QCOMPARE(TestServer::runIsql(database, u"insert into mark values (1);\ncommit;\n"_s), 0);
        QCOMPARE(gbak({u"-b"_s, database, folder + u"/base 01-12-26 09-00.fbk"_s}), 0);
        QCOMPARE(TestServer::runIsql(database, u"insert into mark values (2);\ncommit;\n"_s), 0);
        const QString planted = folder + u"/base 02-12-26 09-00.fbk"_s;
        const QString made = link ? folder + u"/elsewhere.bin"_s : planted;
        QCOMPARE(gbak({u"-b"_s, database, made}), 0);
        if (link)
            QVERIFY(QFile::link(made, planted));
        QCOMPARE(::lchown(QFile::encodeName(planted).constData(), 65534, 65534), 0);
        QCOMPARE(TestServer::runIsql(database, u"delete from mark;\ncommit;\n"_s), 0);

        TDBInfo info = description(u"Основная"_s, database);
        info.BackupDir = folder;
        info.RestoreLast = true;
        writeSettings(settingsFile(), {info});

        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-R"_s});
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
        QCOMPARE(rows(database), u"1"_s);
        QVERIFY2(run.err.contains(planted) && run.err.contains(u"uid 65534"_s) &&
                     run.err.contains(u"пропущена"_s),
                 qPrintable(run.err));
        QVERIFY2(logText().contains(run.errorLines().constFirst()), qPrintable(run.err));
    }

    // A path typed in the wrong place ends in "-r" (or "-b"): it is refused
    // as an unknown switch, and neither the restore that the "-r" once
    // started nor the backup beside it runs. Judged from the database: the
    // row added after the newest copy is still there.
    void strayPathRunsNoSwitch_data()
    {
        QTest::addColumn<QString>("stray");
        QTest::newRow("-r") << u"/backups/nightly-r"_s;
        QTest::newRow("-b") << u"/backups/x-b"_s;
        QTest::newRow("-cb") << u"/backups/x-cb"_s;
    }

    void strayPathRunsNoSwitch()
    {
        QFETCH(QString, stray);
        const QString database = TestServer::freshPath(u"stray"_s);
        QCOMPARE(DbOps::createDatabaseAt(database, u"create table mark (n integer);"_s), 0);
        const QString folder = freshFolder();
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(TestServer::runIsql(database, u"insert into mark values (1);\ncommit;\n"_s), 0);
        QCOMPARE(gbak({u"-b"_s, database, folder + u"/base 01-12-26 09-00.fbk"_s}), 0);
        QCOMPARE(TestServer::runIsql(database, u"insert into mark values (2);\ncommit;\n"_s), 0);
        TDBInfo info = description(u"Main"_s, database);
        info.BackupDir = folder;
        info.RestoreLast = true;
        writeSettings(settingsFile(), {info});

        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-DB:Main"_s, stray});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.errorLines(), QStringList{u"Неизвестный ключ командной строки: "_s + stray});
        QCOMPARE(rows(database), u"2"_s);
        QCOMPARE(shutdownMode(database), u"0"_s);
        QCOMPARE(filesIn(folder), QStringList{u"base 01-12-26 09-00.fbk"_s});
    }

    void restoreOfAMissingFileTouchesNothing()
    {
        const QString database = TestServer::freshPath(u"untouched"_s);
        QCOMPARE(DbOps::createDatabaseAt(database, u"create table mark (n integer);\ncommit;\n"
                                          "insert into mark values (5);"_s),
                 0);
        writeSettings(settingsFile(), {description(u"Основная"_s, database)});
        const QString missing = m_home.path() + u"/no such copy.fbk"_s;

        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-R:"_s + missing});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(rows(database), u"1"_s);
        QCOMPARE(shutdownMode(database), u"0"_s);
        QVERIFY2(run.errorLines().size() == 1, qPrintable(describe(run)));
        QVERIFY2(run.errorLines().constFirst().contains(missing), qPrintable(run.err));
        QVERIFY(logText().contains(run.errorLines().constFirst()));
    }

    void restoreRefusesAFileThatIsNoCopy()
    {
        // The server drops the database before it reads the copy: a file that
        // is no copy at all must never get that far.
        const QString database = TestServer::freshPath(u"junk"_s);
        QCOMPARE(DbOps::createDatabaseAt(database, u"create table mark (n integer);\ncommit;\n"
                                          "insert into mark values (5);"_s),
                 0);
        writeSettings(settingsFile(), {description(u"Основная"_s, database)});
        const QString junk = TestServer::freshPath(u"junk"_s, u"fbk"_s);
        writeBytes(junk, QByteArray(4096, 'x'));

        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-R:"_s + junk});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(rows(database), u"1"_s);
        QCOMPARE(shutdownMode(database), u"0"_s);
        QVERIFY2(run.errorLines().size() == 1, qPrintable(describe(run)));
        QVERIFY2(run.errorLines().constFirst().startsWith(Msg(31)), qPrintable(run.err));
        QVERIFY2(run.errorLines().constFirst().contains(junk), qPrintable(run.err));
    }

    void failedRestoreBringsTheDatabaseBackOnLine()
    {
        // Without Replace the server refuses to restore over the database,
        // after the program has shut it down.
        const QString database = TestServer::freshPath(u"refused"_s);
        QCOMPARE(DbOps::createDatabaseAt(database, u"create table mark (n integer);\ncommit;\n"
                                          "insert into mark values (5);"_s),
                 0);
        TDBInfo info = description(u"Основная"_s, database);
        info.RestoreOptions = TRestoreOption::CreateNewDB;
        writeSettings(settingsFile(), {info});
        const QString copy = TestServer::freshPath(u"refused"_s, u"fbk"_s);
        QCOMPARE(gbak({u"-b"_s, m_source, copy}), 0);

        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-R:"_s + copy});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(rows(database), u"1"_s);
        QCOMPARE(shutdownMode(database), u"0"_s);
        QVERIFY2(run.errorLines().size() == 1, qPrintable(describe(run)));
        QVERIFY2(run.errorLines().constFirst().startsWith(Msg(31)), qPrintable(run.err));
    }

    void plainAndStoredPasswordsBothWork_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::newRow("stored form") << true;
        QTest::newRow("plain text") << false;
    }

    void plainAndStoredPasswordsBothWork()
    {
        QFETCH(bool, stored);
        TDBInfo info = description(u"Основная"_s, m_source);
        if (!stored)
            info.Password = TestServer::info().password;
        QCOMPARE(info.Password.startsWith(u'#'), stored);
        writeSettings(settingsFile(), {info});
        const QString folder = freshFolder();
        QVERIFY(QDir().mkpath(folder));

        const Run run = runVelmo({u"-CF:"_s + settingsFile(), u"-B:"_s + folder + u"/p.fbk"_s});
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
        QCOMPARE(restoredRows(folder + u"/p.fbk"_s), u"3"_s);
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
