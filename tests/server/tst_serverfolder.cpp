// Whether this machine sees a folder of the server: proved by a file the
// server makes there, never guessed, and nothing left behind on either side.
#include "dbopsutil.h"
#include "testserver.h"

#include "db/serverfolder.h"
#include "platform/stagedlock.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Set in the copy of this program that runs where the server's folders
// are hidden (or with fewer rights): the folders to look at, separated by
// "|", and the server to ask as "host/port|password" (the fixture's when
// not set).
constexpr char LookEnv[] = "VELMO_LOOK_FROM_ELSEWHERE";
constexpr char ServerEnv[] = "VELMO_LOOK_SERVER";

// Every file under `folder` (the server's side) that a probe left.
QStringList probesLeft(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, {u".velmo-probe-*"_s}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    return found;
}

const char *sightName(TServerFolderSight sight)
{
    switch (sight) {
    case TServerFolderSight::Seen:
        return "seen";
    case TServerFolderSight::NotSeen:
        return "not seen";
    case TServerFolderSight::CannotTell:
        return "cannot tell";
    case TServerFolderSight::NoAnswer:
        return "no answer";
    }
    return "?";
}

// Everything below `folder`, for a look at what a run made there.
QStringList everythingIn(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    found.sort();
    return found;
}

// The copy of this program on the other side: looks at each folder and
// prints one line "<folder>: <answer> (<reason>)" for each; exit status 0
// unless something was made on this side below the first folder's parent.
int lookFromElsewhere(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString server = TestServer::serverText();
    QString password = TestServer::info().password;
    if (qEnvironmentVariableIsSet(ServerEnv)) {
        server = qEnvironmentVariable(ServerEnv).section(u'|', 0, 0);
        password = qEnvironmentVariable(ServerEnv).section(u'|', 1);
    }
    const QStringList folders = qEnvironmentVariable(LookEnv).split(u'|', Qt::SkipEmptyParts);
    const QString watched = QFileInfo(folders.value(0)).absolutePath();
    const QStringList before = everythingIn(watched);
    for (const QString &folder : folders) {
        QString reason;
        const TServerFolderSight sight = LookAtServerFolder(server, password, folder, &reason);
        std::printf("%s: %s (%s)\n", qPrintable(folder), sightName(sight),
                    qPrintable(reason.replace(u'\n', u' ')));
    }
    const QStringList after = everythingIn(watched);
    if (after == before)
        return 0;
    std::printf("created here: %s\n", qPrintable(after.join(u' ')));
    return 1;
}

// Runs lookFromElsewhere in a copy of this program, started by `wrapper`
// (its first word; the program follows). Its output lines, empty when it
// failed.
QStringList lookThrough(const QPair<QString, QStringList> &wrapper, const QStringList &folders,
                        const QString &server = QString())
{
    QProcess look;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(LookEnv), folders.join(u'|'));
    if (!server.isEmpty())
        env.insert(QString::fromLatin1(ServerEnv), server);
    look.setProcessEnvironment(env);
    look.setProcessChannelMode(QProcess::MergedChannels);
    look.start(wrapper.first, wrapper.second);
    if (!look.waitForFinished(60000))
        return {u"did not end"_s};
    const QString output = QString::fromUtf8(look.readAll());
    if (look.exitStatus() != QProcess::NormalExit || look.exitCode() != 0)
        return {output};
    return output.split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

class TestServerFolder : public QObject
{
    Q_OBJECT

    // A folder of the server's for this test alone: other tests probe
    // their own folders meanwhile.
    const QString m_data = TestServer::info().dataDir + u"/sight-%1"_s.arg(
                               QCoreApplication::applicationPid());

private Q_SLOTS:
    void initTestCase()
    {
        VELMO_REQUIRE_SERVER();
        QDir(m_data).removeRecursively();
        QVERIFY(QDir().mkpath(m_data));
    }

    void answers_data()
    {
        QTest::addColumn<QString>("folder"); // below the server's data folder
        QTest::addColumn<bool>("seen");
        QTest::newRow("the data folder") << QString() << true;
        QTest::newRow("written with a trailing slash") << u"/"_s << true;
        QTest::newRow("a folder the server does not have yet") << u"/new/a/b"_s << true;
        // The same file stands there on both sides: the place is seen, and
        // whoever makes a folder there is refused alike.
        QTest::newRow("a file where the folder should be") << u"/plain.txt"_s << true;
        QTest::newRow("below that file") << u"/plain.txt/below"_s << true;
    }

    void answers()
    {
        QFETCH(QString, folder);
        QFETCH(bool, seen);
        const QString &data = m_data;
        QFile plain(data + u"/plain.txt"_s);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();

        QString reason;
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(SeesServerFolder(TestServer::serverText(), TestServer::info().password,
                                  data + folder, &reason),
                 seen);
        qInfo("answered in %lld ms", timer.elapsed());
        QCOMPARE(reason.isEmpty(), seen);
        QCOMPARE(probesLeft(data), QStringList());
        // A folder still to be made is only looked at, never made.
        QVERIFY(!QFileInfo::exists(data + u"/new"_s));
    }

    // Probes follow the staged files' rule: one whose run was killed before
    // it could remove it (its lock file is there and nobody holds it) is
    // removed by the next look; one whose run still holds its lock stays,
    // and so does one without a lock file, whose run cannot be told.
    void probesOfEndedRunsAreRemoved()
    {
        const QString folder = m_data + u"/probes"_s;
        QVERIFY(QDir().mkpath(folder));
        // Other tests count what probes leave in the test's folder.
        const auto clean = qScopeGuard([&folder] { QDir(folder).removeRecursively(); });
        const auto make = [&folder](const QString &name) {
            QFile file(folder + u'/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        };
        const QString ended = u".velmo-probe-0123456789abcdef"_s;
        const QString live = u".velmo-probe-1111111111111111"_s;
        const QString unowned = u".velmo-probe-2222222222222222"_s;
        for (const QString &name : {ended, TStagedLock::lockName(ended), live, unowned})
            make(name);
        QProcess owner;
        owner.start(u"flock"_s, {u"--exclusive"_s, folder + u'/' + TStagedLock::lockName(live),
                                 u"sleep"_s, u"60"_s});
        QVERIFY(owner.waitForStarted(10000));
        const auto end = qScopeGuard([&owner] {
            owner.kill();
            owner.waitForFinished(10000);
        });
        QTRY_VERIFY(QFile::exists(folder + u'/' + TStagedLock::lockName(live)));
        // Held: no other process gets the lock now.
        QTRY_COMPARE(
            QProcess::execute(u"flock"_s, {u"--nonblock"_s,
                                           folder + u'/' + TStagedLock::lockName(live), u"true"_s}),
            1);

        QVERIFY(SeesServerFolder(TestServer::serverText(), TestServer::info().password, folder));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{live, TStagedLock::lockName(live), unowned}));
    }

    // What the caller meant to do there would fail as well: it is told
    // apart from a folder that is not seen, so it can stop at once.
    void unreachableServerGivesNoAnswer()
    {
        QString reason;
        QVERIFY(LookAtServerFolder(u"127.0.0.1/%1"_s.arg(TestServer::closedPort()),
                                   TestServer::info().password, m_data,
                                   &reason) == TServerFolderSight::NoAnswer);
        QVERIFY(!reason.isEmpty());
    }

    void embeddedEngineSeesEverything()
    {
        QVERIFY(SeesServerFolder(QString(), QString(), u"/no/such/folder"_s));
        QVERIFY(!QFileInfo::exists(u"/no/such/folder"_s));
    }

    // The same folders from a machine that does not share the server's
    // disk: neither is seen, and nothing is made on either side.
    void hiddenFolderIsNotSeen()
    {
        QString why;
        if (!TestServer::canHideFolders(&why))
            QSKIP(qPrintable(why));
        const QString &data = m_data;
        const QStringList answers = lookThrough(
            TestServer::hidingFolders({TestServer::info().dataDir},
                                      QCoreApplication::applicationFilePath(), {}),
            {data, data + u"/new/a"_s});
        QCOMPARE(answers.size(), 2);
        for (const QString &answer : answers)
            QVERIFY2(answer.contains(u": not seen (Папка"_s), qPrintable(answers.join(u'\n')));
        QCOMPARE(probesLeft(data), QStringList());
        QVERIFY(!QFileInfo::exists(data + u"/new"_s));
    }

    // Servers that refuse every database outside a list of folders
    // (Restrict) or every one but their aliases (None) answer all the same:
    // the proof asks them to read a file, not to make a database. A folder
    // this user may not write cannot hold that file: the tiny database they
    // refuse proves nothing, and the answer says so.
    void restrictedServers_data()
    {
        QTest::addColumn<QString>("access");
        QTest::newRow("Restrict") << u"Restrict"_s;
        QTest::newRow("None") << u"None"_s;
    }

    void restrictedServers()
    {
        QFETCH(QString, access);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Anybody may go through, as through the server's folders.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ExeOwner | QFile::ReadOther |
                                                      QFile::ExeOther));
        const QString allowed = dir.filePath(u"allowed"_s);
        QVERIFY(QDir().mkpath(allowed));
        TestServer::PrivateServer server;
        QString error;
        QVERIFY2(server.start(dir.filePath(u"server"_s),
                              u"DatabaseAccess = "_s + access +
                                  (access == u"Restrict"_s ? u' ' + allowed : QString()),
                              &error),
                 qPrintable(error));
        const QString copies = server.dataDir + u"/copies"_s;
        QVERIFY(QDir().mkpath(copies));
        const QString login = server.serverText() + u'|' + server.password;

        QString reason;
        QElapsedTimer timer;
        timer.start();
        QVERIFY2(LookAtServerFolder(server.serverText(), server.password, copies, &reason) ==
                     TServerFolderSight::Seen,
                 qPrintable(reason));
        qInfo("answered in %lld ms", timer.elapsed());
        QVERIFY2(LookAtServerFolder(server.serverText(), server.password, copies + u"/new"_s,
                                    &reason) == TServerFolderSight::Seen,
                 qPrintable(reason));
        QCOMPARE(probesLeft(server.dataDir), QStringList());

        QString why;
        if (!TestServer::canHideFolders(&why))
            QSKIP(qPrintable(why));
        QStringList answers = lookThrough(
            TestServer::hidingFolders({server.dataDir}, QCoreApplication::applicationFilePath(),
                                      {}),
            {copies}, login);
        QVERIFY2(answers.size() == 1 && answers.constFirst().contains(u": not seen ("_s),
                 qPrintable(answers.join(u'\n')));

        // This user may not write the folder (no right to override file
        // permissions): only the server could make the file, and it may
        // not.
        QVERIFY(QFile::setPermissions(copies, QFile::ReadOwner | QFile::ExeOwner |
                                                  QFile::ReadOther | QFile::ExeOther));
        answers = lookThrough({u"setpriv"_s,
                               {u"--bounding-set=-dac_override,-dac_read_search"_s, u"--"_s,
                                QCoreApplication::applicationFilePath()}},
                              {copies}, login);
        QVERIFY2(answers.size() == 1 && answers.constFirst().contains(u": cannot tell ("_s),
                 qPrintable(answers.join(u'\n')));
        QCOMPARE(probesLeft(server.dataDir), QStringList());
    }

    // A backup stopped midway on a server that allows databases in one
    // folder only: the folder of the copies is still recognised as this
    // machine's, so the previous copy stays whole, and nothing is left
    // beside it.
    void restrictedServerKeepsThePreviousCopy()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString allowed = dir.filePath(u"allowed"_s);
        QVERIFY(QDir().mkpath(allowed));
        TestServer::PrivateServer server;
        QString error;
        QVERIFY2(server.start(dir.filePath(u"server"_s), u"DatabaseAccess = Restrict "_s + allowed,
                              &error),
                 qPrintable(error));
        const QString database = allowed + u"/big.fdb"_s;
        QString output;
        QVERIFY2(TestServer::runTool(
                     u"isql-fb"_s, {u"-q"_s, u"-b"_s},  &output,
                     (u"create database '%1:%2' user 'SYSDBA' password '%3';\n"_s.arg(
                          server.serverText(), database, server.password) +
                      DbOps::manyTablesSql() + u"\ncommit;\n"_s)
                         .toUtf8()) == 0,
                 qPrintable(output));
        const QString copies = server.dataDir + u"/copies"_s;
        QVERIFY(QDir().mkpath(copies));
        const QString target = copies + u"/base.fbk"_s;
        QVERIFY2(TestServer::runTool(u"gbak"_s, {u"-b"_s, u"-se"_s,
                                                 server.serverText() + u":service_mgr"_s,
                                                 u"-user"_s, u"SYSDBA"_s, u"-password"_s,
                                                 server.password, database, target},
                                     &output) == 0,
                 qPrintable(output));
        const QByteArray previous = [&target] {
            QFile file(target);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        QVERIFY(!previous.isEmpty());
        const QString settings = dir.filePath(u"velmo.settings"_s);
        QVERIFY(DbOps::writeSettings(settings, {DbOps::description(u"Основная"_s,
                                                                   server.serverText(), database,
                                                                   server.password)}));

        QProcess velmo;
        velmo.setProcessEnvironment(TestServer::headlessEnvironment());
        velmo.start(qEnvironmentVariable("VELMO_BINARY"),
                    {u"-CF:"_s + settings, u"-B:"_s + target});
        QVERIFY(velmo.waitForStarted(10000));
        // The server is writing: beside the copy, or (where the folder is
        // taken for one this machine does not see) over it. The program is
        // held meanwhile; the server cannot finish without it, since nobody
        // reads the verbose output of the many tables. Then it is told to
        // stop.
        const QDateTime written = QFileInfo(target).lastModified();
        const auto writing = [&] {
            // The staged copy has bytes: its lock file, made before the
            // server is asked, tells nothing about the server.
            for (const QString &name :
                 QDir(copies).entryList({u"base.fbk.~velmo-*"_s}, QDir::Files)) {
                if (!name.endsWith(u".lock"_s) && QFileInfo(copies + u'/' + name).size() > 0)
                    return true;
            }
            return QFileInfo(target).lastModified() != written;
        };
        QVERIFY(velmo.processId() > 0);
        const pid_t pid = pid_t(velmo.processId());
        // Closely, so that the moment is not missed.
        QElapsedTimer clock;
        clock.start();
        while (!writing() && ::kill(pid, 0) == 0 && clock.elapsed() < 60000)
            ::usleep(200);
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        QTest::qWait(500);
        ::kill(pid, SIGTERM);
        ::kill(pid, SIGCONT);
        QVERIFY(velmo.waitForFinished(60000));
        const QString err = u"exit %1: %2"_s.arg(velmo.exitCode()).arg(
            QString::fromUtf8(velmo.readAllStandardError()));
        QFile file(target);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(err));
        QVERIFY2(velmo.exitStatus() == QProcess::NormalExit && velmo.exitCode() == 1,
                 qPrintable(err));
        QVERIFY2(file.readAll() == previous, qPrintable(err));
        QCOMPARE(QDir(copies).entryList(QDir::Files | QDir::Hidden), QStringList{u"base.fbk"_s});
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(LookEnv))
        return lookFromElsewhere(argc, argv);
    QCoreApplication app(argc, argv);
    TestServerFolder test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_serverfolder.moc"
