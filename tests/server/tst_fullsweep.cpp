// The full sweep as the program runs it: the program's own start (signals
// taken the way main() takes them), its window shown, the sweep begun in it.
// A child process of this test runs that program; the test stops it with a
// signal or gives it a disk too small for its copy, and judges from the
// server's side what the run left.
#include "dbopsutil.h"
#include "restorerun.h"
#include "testserver.h"

#include "app/mainform.h"
#include "app/program.h"
#include "common/messages.h"
#include "config/configdata.h"
#include "db/databaseheader.h"
#include "db/dbdata.h"
#include "db/prreportform.h"
#include "platform/messagebox.h"
#include "platform/signalwatch.h"
#include "dbclient/serverwatch.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

// Set for the child: the settings file its window works on.
constexpr char WindowEnv[] = "VELMO_SWEEP_WINDOW";
// Set for the child: how long it waits for a silent server (milliseconds).
constexpr char BoundEnv[] = "VELMO_SWEEP_BOUND_MS";
// Set for the child: the file whose appearance presses Cancel in the report
// window, and the file whose appearance answers the box (until then the
// box stays up, so that the test sees what the box's moment is like).
constexpr char CancelEnv[] = "VELMO_SWEEP_CANCEL";
constexpr char AnswerEnv[] = "VELMO_SWEEP_ANSWER";

// The child's boxes go to its standard output, one line each, and are
// answered OK.
class PrintedBoxes final : public Platform::MessageBoxHandler
{
public:
    int show(const QString &text, const QString &, unsigned flags) override
    {
        std::printf("BOX %x %s\n", flags, qPrintable(QString(text).replace(u'\n', u" / "_s)));
        std::fflush(stdout);
        const QString answer = qEnvironmentVariable(AnswerEnv);
        QDeadlineTimer patience(120000);
        while (!answer.isEmpty() && !QFileInfo::exists(answer) && !patience.hasExpired())
            QThread::msleep(20);
        return Platform::IdOk;
    }
    void beep() override {}
};

// The child: main() of the program, with the full sweep begun as soon as
// the window is up.
int runWindowWithSweep(char *program)
{
    SignalWatch::install();
    int argc = 1;
    char *argv[] = {program, nullptr};
    TProgram velmo(argc, argv);
    QApplication app(argc, argv);
    TConfigData::setDefaultFileName(qEnvironmentVariable(WindowEnv));
    if (const int bound = qEnvironmentVariableIntValue(BoundEnv); bound > 0)
        ServerWatch::setBoundsForTests(bound, bound / 4);
    PrintedBoxes boxes;
    QTimer poke;
    poke.setInterval(20);
    QObject::connect(&poke, &QTimer::timeout, &poke, [&poke, &boxes] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *form = qobject_cast<TMainForm *>(widget);
            if (!form || !form->isVisible())
                continue;
            poke.stop();
            Platform::setMessageBoxHandler(&boxes);
            std::printf("SWEEP\n");
            std::fflush(stdout);
            form->FullSweep(nullptr);
            std::printf("SWEPT\n");
            std::fflush(stdout);
            QCoreApplication::exit(0);
            return;
        }
    });
    poke.start();
    const QString cancelFile = qEnvironmentVariable(CancelEnv);
    QTimer cancel;
    cancel.setInterval(20);
    QObject::connect(&cancel, &QTimer::timeout, &cancel, [&cancel, &cancelFile] {
        if (!QFileInfo::exists(cancelFile))
            return;
        cancel.stop();
        std::printf("CANCEL\n");
        std::fflush(stdout);
        SharedPrReportForm()->btnCancelClick();
    });
    if (!cancelFile.isEmpty())
        cancel.start();
    const int code = velmo.Run();
    SignalWatch::close(code);
    return code;
}

using DbOps::headerOf;
using DbOps::rows;

// What the sweep may have left of its copy: beside the database, and in
// the temporary folder of this machine.
QStringList copiesLeft(const QString &database, const QString &temp)
{
    const QFileInfo info(database);
    return QDir(info.absolutePath()).entryList({info.fileName() + u".sweep*"_s}, QDir::Files) +
           QDir(temp).entryList({u"velmo-*"_s}, QDir::Files);
}

} // namespace

class TestFullSweep : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    int m_databases = 0;
    QString m_bigDatabase;

    // A database whose copy takes the server a while: rows and an index.
    QString database()
    {
        const QString path = TestServer::freshPath(u"fullsweep"_s);
        const int rc = DbOps::createDatabaseAt(
            path, u"create table mark (n integer not null primary key, txt varchar(100));\n"
                  "commit;\n"
                  "set term ^;\n"
                  "execute block as declare i integer = 0; begin\n"
                  "  while (i < 300000) do begin\n"
                  "    insert into mark values (:i, rpad('строка ' || :i, 80, '.')); i = i + 1;\n"
                  "  end\n"
                  "end^\n"
                  "set term ;^"_s);
        return rc == 0 ? path : QString();
    }

    // A database whose copy takes the server well over ten seconds: wide
    // rows, doubled until there are 2.4 million (some 400 MB). Made once;
    // a cancelled sweep leaves it as it was.
    QString bigDatabase()
    {
        if (!m_bigDatabase.isEmpty())
            return m_bigDatabase;
        QString columns, values, names;
        for (int i = 1; i <= 20; ++i) {
            columns += u", c%1 integer, d%1 varchar(8)"_s.arg(i);
            values += u", :i, 'v'"_s;
            names += u", c%1, d%1"_s.arg(i);
        }
        QString sql = u"create table mark (n integer not null primary key%1);\n"
                      "commit;\n"
                      "set term ^;\n"
                      "execute block as declare i integer = 0; begin\n"
                      "  while (i < 300000) do begin\n"
                      "    insert into mark values (:i%2); i = i + 1;\n"
                      "  end\n"
                      "end^\n"
                      "set term ;^\n"
                      "commit;\n"_s.arg(columns, values);
        for (int rows = 300000; rows < 2400000; rows *= 2)
            sql += u"insert into mark select n + %1%2 from mark;\ncommit;\n"_s.arg(rows).arg(names);
        const QString path = TestServer::freshPath(u"fullsweep-big"_s);
        if (DbOps::createDatabaseAt(path, sql) == 0)
            m_bigDatabase = path;
        return m_bigDatabase;
    }

    // The child's settings: one description, the database on the fixture's
    // server.
    QString settingsFor(const QString &path)
    {
        const QString file = m_home.filePath(u"sweep-%1.settings"_s.arg(++m_databases));
        TDBInfo info = DbOps::description(u"Полная уборка"_s, TestServer::serverText(), path,
                                          TestServer::info().password);
        info.RestoreOptions = TRestoreOption::Replace | TRestoreOption::CreateNewDB;
        return DbOps::writeSettings(file, {info}) ? file : QString();
    }

    // Starts the child on `settings` with `temp` as its temporary folder;
    // `wrap` (program and leading arguments) runs it inside another command.
    void startWindow(QProcess &child, const QString &settings, const QString &temp,
                     const QStringList &wrap = {}, int boundMs = 0,
                     const QProcessEnvironment &more = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(more);
        env.insert(QString::fromLatin1(WindowEnv), settings);
        if (boundMs > 0)
            env.insert(QString::fromLatin1(BoundEnv), QString::number(boundMs));
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"TMPDIR"_s, temp);
        env.remove(u"ISC_USER"_s);
        env.remove(u"ISC_PASSWORD"_s);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        const QString self = QCoreApplication::applicationFilePath();
        if (wrap.isEmpty())
            child.start(self, {});
        else
            child.start(wrap.constFirst(), wrap.mid(1) + QStringList{self});
        QVERIFY(child.waitForStarted(10000));
    }

private Q_SLOTS:
    void initTestCase()
    {
        VELMO_REQUIRE_SERVER();
        QVERIFY(m_home.isValid());
    }

    // SIGTERM while the sweep takes its copy: the window ends the ordinary
    // way, and before it does, the database is on line and writable again,
    // with every row, and the copy is gone. The copy takes long enough that
    // its state cannot slip by between two looks on a loaded machine.
    void signalWhileTheCopyIsTaken()
    {
        const QString path = bigDatabase();
        QVERIFY(!path.isEmpty());
        const QString settings = settingsFor(path);
        QVERIFY(!settings.isEmpty());
        const TDatabaseHeader before = headerOf(path);
        QCOMPARE(before.mode, 0);
        QTemporaryDir temp;
        QProcess child;
        startWindow(child, settings, temp.path());
        // The copy is being taken: the database admits administrators
        // alone, and the copy's transaction runs.
        const auto copyingOrEnded = [&path, &child] {
            if (child.state() == QProcess::NotRunning)
                return true;
            const TDatabaseHeader header = headerOf(path);
            return header.mode == 1 && header.oldestActive < header.nextTransaction;
        };
        QTRY_VERIFY_WITH_TIMEOUT(copyingOrEnded(), 120000);
        QVERIFY2(child.state() != QProcess::NotRunning, "the sweep ended before its copy was seen");
        ::kill(pid_t(child.processId()), SIGTERM);
        QVERIFY(child.waitForFinished(60000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        const QString err = QString::fromUtf8(child.readAllStandardError());
        const QString what = u"stdout: %1\nstderr: %2"_s.arg(out, err);
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 qPrintable(what));
        QVERIFY2(out.contains(u"SWEEP"_s), qPrintable(what));

        const TDatabaseHeader after = headerOf(path);
        QCOMPARE(after.mode, 0);
        QCOMPARE(after.forcedWrites, before.forcedWrites);
        QVERIFY2(after.created == before.created, qPrintable(what));
        QCOMPARE(rows(path), u"2400000"_s);
        QCOMPARE(TestServer::runIsql(path, u"insert into mark (n) values (-1);\ncommit;\n"
                                           "delete from mark where n = -1;\ncommit;\n"_s),
                 0);
        QCOMPARE(copiesLeft(path, temp.path()), QStringList());
    }

    // A scheduled restore of the same database comes while the window's
    // sweep restores its copy: it refuses at once, saying another run of
    // the program works on the database, and touches nothing; the sweep
    // ends as it would have alone, with the database on line and every row.
    void restoreDuringTheSweepsRestore()
    {
        const QString path = database();
        QVERIFY(!path.isEmpty());
        const QString settings = settingsFor(path);
        QVERIFY(!settings.isEmpty());
        const QString copy = TestServer::freshPath(u"fullsweep-copy"_s, u"fbk"_s);
        QCOMPARE(TestServer::runTool(u"gbak"_s,
                                     {u"-b"_s, u"-se"_s, TestServer::serviceName(), u"-user"_s,
                                      TestServer::info().user, u"-password"_s,
                                      TestServer::info().password, path, copy}),
                 0);
        QTemporaryDir temp;
        QProcess child;
        startWindow(child, settings, temp.path());
        // The sweep's restore has begun its new database beside the old one.
        const QFileInfo file(path);
        QTRY_VERIFY_WITH_TIMEOUT(
            !QDir(file.absolutePath())
                     .entryList({file.fileName() + u".restore-*"_s}, QDir::Files)
                     .isEmpty() ||
                child.state() == QProcess::NotRunning,
            120000);
        QVERIFY(child.state() != QProcess::NotRunning);
        QProcess restore;
        restore.setProcessEnvironment(TestServer::headlessEnvironment());
        restore.start(qEnvironmentVariable("VELMO_BINARY"),
                      {u"-CF:"_s + settings, u"-R:"_s + copy});
        QVERIFY(restore.waitForFinished(120000));
        const QString restoreErr = QString::fromUtf8(restore.readAllStandardError());
        QVERIFY(child.waitForFinished(120000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        const QString what = u"sweep: %1\n-R: exit %2, %3"_s.arg(out)
                                 .arg(restore.exitCode())
                                 .arg(restoreErr);
        QVERIFY2(restore.exitStatus() == QProcess::NormalExit && restore.exitCode() == 1,
                 qPrintable(what));
        QVERIFY2(restoreErr.contains(u"другой запуск программы"_s), qPrintable(what));
        QVERIFY2(out.contains(u"BOX 40 "_s + Msg(44)), qPrintable(what));

        const TDatabaseHeader after = headerOf(path);
        QCOMPARE(after.mode, 0);
        QCOMPARE(rows(path), u"300000"_s);
        QCOMPARE(TestServer::runIsql(path, u"insert into mark values (-1, 'after');\ncommit;\n"_s),
                 0);
        QCOMPARE(copiesLeft(path, temp.path()), QStringList());
        QFile::remove(copy);
    }

    // The server freezes while the sweep takes its copy, and the program
    // gives it up as silent. Let go soon after, it answers within the bound
    // of the sweep's trying to put the database back: the database is on
    // line again. Never let go while the program runs, the database cannot
    // be read: the box says its state is unknown, and names no state left
    // over from before. Judged from the server's side on a server of the
    // test's own, which it freezes.
    void serverFrozenDuringTheCopy_data()
    {
        QTest::addColumn<bool>("letGo");
        QTest::newRow("let go after the bound") << true;
        QTest::newRow("frozen to the end") << false;
    }

    void serverFrozenDuringTheCopy()
    {
        QFETCH(bool, letGo);
        constexpr int boundMs = 15000;
        RestoreRun::Server server;
        const QString dir = m_home.filePath(u"frozen-server"_s);
        QVERIFY(RestoreRun::startServer(dir, server));
        const pid_t pid = pid_t(server.pid.toLongLong());
        QVERIFY(pid > 0);
        bool frozen = false;
        const auto stop = qScopeGuard([&] {
            if (frozen)
                ::kill(pid, SIGCONT);
            RestoreRun::runScript(u"fbserver.sh"_s, {u"stop"_s, dir}, nullptr);
        });
        const QString path = TestServer::freshPath(u"fullsweep-frozen"_s);
        QVERIFY(server.create(path, 300000));
        const auto header = [&server, &path] {
            try {
                return TDatabaseHeader::read(server.host, u"TCP"_s, server.password, path);
            } catch (const std::exception &) {
                return TDatabaseHeader();
            }
        };
        const QString settings = m_home.filePath(u"frozen.settings"_s);
        TDBInfo info = DbOps::description(u"Полная уборка"_s, server.host, path, server.password);
        info.RestoreOptions = TRestoreOption::Replace | TRestoreOption::CreateNewDB;
        QVERIFY(DbOps::writeSettings(settings, {info}));
        QTemporaryDir temp;
        QProcess child;
        startWindow(child, settings, temp.path(), {}, boundMs);
        // The copy is being taken.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&header] {
                const TDatabaseHeader now = header();
                return now.mode == 1 && now.oldestActive < now.nextTransaction;
            }(),
            60000);
        frozen = ::kill(pid, SIGSTOP) == 0;
        QVERIFY(frozen);
        if (letGo) {
            // Let go once the program has given the server up.
            QTest::qWait(boundMs + 3000);
            frozen = ::kill(pid, SIGCONT) != 0;
        }
        // It may have ended already while the test waited.
        QVERIFY(child.state() == QProcess::NotRunning || child.waitForFinished(120000));
        if (frozen)
            frozen = ::kill(pid, SIGCONT) != 0;
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        const QString what = u"stdout: %1\nstderr: %2"_s.arg(
            out, QString::fromUtf8(child.readAllStandardError()));
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 qPrintable(what));
        QVERIFY2(out.contains(u"SWEPT"_s), qPrintable(what));
        const QStringList boxes =
            out.split(u'\n', Qt::SkipEmptyParts).filter(QRegularExpression(u"^BOX "_s));
        QVERIFY2(boxes.size() == 1, qPrintable(what));

        QTRY_VERIFY_WITH_TIMEOUT(header().valid(), 20000);
        QCOMPARE(copiesLeft(path, temp.path()), QStringList());
        qInfo("%s; mode afterwards %d", qPrintable(boxes.constFirst()), header().mode);
        if (!letGo) {
            // What the server holds of the lost copy may keep the one place
            // of the database for a long while: the state is told, not
            // changed here.
            QVERIFY2(boxes.constFirst().contains(DatabaseStateName(-1)), qPrintable(what));
            for (const int mode : {0, 1, 2, 3})
                QVERIFY2(!boxes.constFirst().contains(DatabaseStateName(mode)), qPrintable(what));
            return;
        }
        QVERIFY2(header().mode == 0, qPrintable(what));
        QCOMPARE(server.rows(path), u"300000"_s);
    }

    // Cancel two seconds into the copy of a database whose copy takes the
    // server far longer: the copy ends at once, on both roads, and the box
    // comes within a few seconds, with the database on line by then (seen
    // from the server while the box is still up), every row kept and no
    // copy left.
    void cancelDuringTheCopy_data()
    {
        QTest::addColumn<bool>("hidden");
        QTest::newRow("folder seen") << false;
        QTest::newRow("folder not seen") << true;
    }

    void cancelDuringTheCopy()
    {
        QFETCH(bool, hidden);
        QString why;
        if (hidden && !TestServer::canHideFolders(&why))
            QSKIP(qPrintable(why));
        const QString path = bigDatabase();
        QVERIFY(!path.isEmpty());
        const QString settings = settingsFor(path);
        QVERIFY(!settings.isEmpty());
        const TDatabaseHeader before = headerOf(path);
        QCOMPARE(before.mode, 0);
        QTemporaryDir temp;
        QTemporaryDir controls;
        const QString cancelFile = controls.filePath(u"cancel"_s);
        const QString answerFile = controls.filePath(u"answer"_s);
        QProcessEnvironment more;
        more.insert(QString::fromLatin1(CancelEnv), cancelFile);
        more.insert(QString::fromLatin1(AnswerEnv), answerFile);
        QStringList wrap;
        if (hidden)
            wrap = QStringList{u"unshare"_s, u"-m"_s, u"sh"_s, u"-c"_s,
                               u"mount -t tmpfs tmpfs \"$1\" && shift && exec \"$@\""_s,
                               u"sh"_s, TestServer::info().dataDir};
        QProcess child;
        startWindow(child, settings, temp.path(), wrap, 0, more);
        const auto answerAnyway = qScopeGuard([&] {
            QFile(answerFile).open(QIODevice::WriteOnly);
            if (!child.waitForFinished(60000))
                child.kill();
        });
        QString out;
        const auto outSoFar = [&child, &out] {
            out += QString::fromUtf8(child.readAllStandardOutput());
            return out;
        };
        // The copy is being taken: its transaction runs in the database shut
        // down for it.
        const auto copying = [&path] {
            const TDatabaseHeader header = headerOf(path);
            return header.mode > 0 && header.oldestActive < header.nextTransaction;
        };
        QTRY_VERIFY_WITH_TIMEOUT(copying() || outSoFar().contains(u"SWEPT"_s), 120000);
        QVERIFY2(!out.contains(u"SWEPT"_s), qPrintable(out));
        QTest::qWait(2000);
        QVERIFY2(copying(), "the copy ended within two seconds: the database is too small "
                            "to show how long Cancel takes");
        QElapsedTimer sinceCancel;
        sinceCancel.start();
        QVERIFY(QFile(cancelFile).open(QIODevice::WriteOnly));
        QTRY_VERIFY_WITH_TIMEOUT(outSoFar().contains(u"\nBOX "_s) || child.state() ==
                                 QProcess::NotRunning, 120000);
        const qint64 tookMs = sinceCancel.elapsed();
        qInfo("the box came %lld ms after Cancel", tookMs);
        const TDatabaseHeader atTheBox = headerOf(path);
        QVERIFY(QFile(answerFile).open(QIODevice::WriteOnly));
        QVERIFY(child.waitForFinished(60000));
        outSoFar();
        const QString what =
            out + u"\nstderr: "_s + QString::fromUtf8(child.readAllStandardError());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 qPrintable(what));
        const QStringList boxes =
            out.split(u'\n', Qt::SkipEmptyParts).filter(QRegularExpression(u"^BOX "_s));
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.constFirst().startsWith(u"BOX 10 "_s + Msg(43) + u" / "_s),
                 qPrintable(what));
        QVERIFY2(boxes.constFirst().contains(FormatMsg(101, Msg(33))), qPrintable(what));
        QVERIFY2(tookMs < 5000, qPrintable(u"the box came %1 ms after Cancel\n"_s.arg(tookMs) +
                                           what));
        QCOMPARE(atTheBox.mode, 0);
        QVERIFY(atTheBox.created == before.created);
        QCOMPARE(rows(path), u"2400000"_s);
        QCOMPARE(copiesLeft(path, temp.path()), QStringList());
    }

    // Where this machine does not see the server's folder the copy streams
    // to a file here; a disk too small for it ends the sweep with the box
    // saying so, after the database is back as it was.
    void diskTooSmallForTheCopy()
    {
        QString why;
        if (!TestServer::canHideFolders(&why))
            QSKIP(qPrintable(why));
        const QString path = database();
        QVERIFY(!path.isEmpty());
        const QString settings = settingsFor(path);
        QVERIFY(!settings.isEmpty());
        QTemporaryDir temp;
        // The settings file stays in sight: it is outside the data folder.
        QVERIFY(!settings.startsWith(TestServer::info().dataDir));
        const QString script =
            u"mount -t tmpfs tmpfs \"$1\" && mount -t tmpfs -o size=256k tmpfs \"$2\" && "
            "shift 2 && exec \"$@\""_s;
        QProcess child;
        startWindow(child, settings, temp.path(),
                    {u"unshare"_s, u"-m"_s, u"sh"_s, u"-c"_s, script, u"sh"_s,
                     TestServer::info().dataDir, temp.path()});
        QVERIFY(child.waitForFinished(120000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        const QString what =
            out + u"\nstderr: "_s + QString::fromUtf8(child.readAllStandardError());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 qPrintable(what));
        const QStringList boxes =
            out.split(u'\n', Qt::SkipEmptyParts).filter(QRegularExpression(u"^BOX "_s));
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.constFirst().startsWith(u"BOX 10 "_s + Msg(43) + u" / "_s),
                 qPrintable(what));
        // The system's words for a full disk, whichever Qt passes on.
        QVERIFY2(boxes.constFirst().contains(QRegularExpression(
                     u"на диске нет места|не хватает места на диске"_s)),
                 qPrintable(what));

        const TDatabaseHeader after = headerOf(path);
        QCOMPARE(after.mode, 0);
        QCOMPARE(rows(path), u"300000"_s);
        QCOMPARE(copiesLeft(path, temp.path()), QStringList());
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(WindowEnv))
        return runWindowWithSweep(argv[0]);
    QApplication app(argc, argv);
    TestFullSweep test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fullsweep.moc"
