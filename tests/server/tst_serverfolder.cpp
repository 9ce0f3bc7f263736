// Whether this machine sees a folder of the server: proved by a file the
// server makes there, never guessed, and nothing left behind on either side.
#include "testserver.h"

#include "db/serverfolder.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

// Set in the copy of this program that runs where the server's folders
// are hidden: the folders to look at, separated by "|".
constexpr char LookEnv[] = "VELMO_LOOK_FROM_ELSEWHERE";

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

// The copy of this program in the hidden namespace: looks at each folder
// and says what it got; exit status 0 when none was seen and this machine's
// side of the folders stayed empty.
int lookFromElsewhere(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const TestServer::Info &server = TestServer::info();
    int status = 0;
    for (const QString &folder : qEnvironmentVariable(LookEnv).split(u'|', Qt::SkipEmptyParts)) {
        QString reason;
        const bool seen = SeesServerFolder(TestServer::serverText(), server.password, folder,
                                           &reason);
        std::printf("%s: %s (%s)\n", qPrintable(folder), seen ? "seen" : "not seen",
                    qPrintable(reason));
        if (seen || reason.isEmpty())
            status = 1;
    }
    const QStringList here =
        QDir(server.dataDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    if (!here.isEmpty()) {
        std::printf("created here: %s\n", qPrintable(here.join(u' ')));
        status = 1;
    }
    return status;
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
        QTest::newRow("a file where the folder should be") << u"/plain.txt"_s << false;
        QTest::newRow("below that file") << u"/plain.txt/below"_s << false;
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
        const auto [program, arguments] = TestServer::hidingFolders(
            {TestServer::info().dataDir}, QCoreApplication::applicationFilePath(), {});
        QProcess look;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(LookEnv), data + u'|' + data + u"/new/a"_s);
        look.setProcessEnvironment(env);
        look.setProcessChannelMode(QProcess::MergedChannels);
        look.start(program, arguments);
        QVERIFY(look.waitForFinished(60000));
        const QString output = QString::fromUtf8(look.readAll());
        QVERIFY2(look.exitStatus() == QProcess::NormalExit && look.exitCode() == 0,
                 qPrintable(output));
        QCOMPARE(probesLeft(data), QStringList());
        QVERIFY(!QFileInfo::exists(data + u"/new"_s));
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
