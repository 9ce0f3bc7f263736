// The window's end while an operation runs or has just succeeded: a signal
// with the success box on screen, and "Да" to the exit question during a
// backup. Each run is a program of its own (this test started again in the
// child role): the end of a window is for good, a signal stops every worker
// of its process. The child shows the real window with the real message
// boxes on the offscreen platform, so a box left waiting for a click keeps
// it alive; only the exit question is answered, by the child's recorder.
// Every outcome is judged from outside: the child's end, the log, the copy,
// the database.
#include "dbopsutil.h"
#include "testserver.h"

#include "app/mainform.h"
#include "app/program.h"
#include "common/messages.h"
#include "config/configdata.h"
#include "config/dbinfo.h"
#include "db/dbdata.h"
#include "db/prreportform.h"
#include "pages/messageform.h"
#include "platform/filedialog_gui.h"
#include "platform/messagebox.h"
#include "platform/signalwatch.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

const char *const childRole = "--window-end";

// The log the window writes: beside the program, which here is this test.
QString logFile()
{
    return QCoreApplication::applicationFilePath() + u".except"_s;
}

QString readLog()
{
    QFile file(logFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The child's boxes: the exit question is answered "Да"; with `signalAtNotice`
// a notice of work done brings SIGTERM while it is on screen. Every other
// box goes to the real handler and waits for a click that never comes.
class ChildBoxes final : public Platform::MessageBoxHandler
{
public:
    explicit ChildBoxes(bool signalAtNotice)
        : m_signalAtNotice(signalAtNotice)
        , m_real(Platform::setMessageBoxHandler(this))
    {
    }
    ~ChildBoxes() override { Platform::setMessageBoxHandler(m_real); }
    ChildBoxes(const ChildBoxes &) = delete;
    ChildBoxes &operator=(const ChildBoxes &) = delete;

    int show(const QString &text, const QString &caption, unsigned flags) override
    {
        std::fprintf(stderr, "box [%x] %s\n", flags, qUtf8Printable(text));
        if (text == Msg(88))
            return Platform::IdYes;
        if (m_signalAtNotice && (flags & Platform::MbIconMask) == Platform::MbIconInformation)
            QTimer::singleShot(300, [] { ::kill(::getpid(), SIGTERM); });
        return m_real->show(text, caption, flags);
    }
    void beep() override {}

private:
    bool m_signalAtNotice;
    Platform::MessageBoxHandler *m_real;
};

// The child: the window of the settings file, one operation started from
// its page as the user starts it. Prints the report window's lines at the
// end.
int runChild(int argc, char **argv)
{
    SignalWatch::install();
    QApplication app(argc, argv);
    if (argc < 5)
        return 3;
    const QString scenario = QString::fromLocal8Bit(argv[2]);
    TConfigData::setDefaultFileName(QString::fromLocal8Bit(argv[3]));
    const QString copy = QString::fromLocal8Bit(argv[4]);
    TProgram::SetUpApplication(false);
    int code = 0;
    {
        TMainForm form(QStringList{u"velmo"_s});
        SignalWatch::setHandler([&form](int signal) { form.EndOnSignal(signal); });
        form.FormCreate();
        if (!form.ShowMainForm())
            return 2;
        form.show();
        const bool endByExit = scenario.startsWith(u"exit during"_s);
        ChildBoxes boxes(!endByExit);
        Platform::FileDialogRecorder dialogs;
        dialogs.setNextFileName(copy);
        QAction *action = scenario.endsWith(u"restore"_s)        ? form.actRestore
                          : scenario.startsWith(u"fast sweep"_s) ? form.actFastSweep
                          : scenario.startsWith(u"full sweep"_s) ? form.actFullSweep
                                                                 : form.actBackup;
        if (endByExit) {
            // The user closes the window once the backup has begun.
            auto *closing = new QObject(&form);
            QObject::connect(
                DBData, &TDBData::WorkerOutput, closing,
                [&form, closing] {
                    closing->deleteLater();
                    form.close();
                },
                Qt::QueuedConnection);
        }
        QTimer::singleShot(0, &form, [&form, action] {
            action->trigger();
            form.messageForm()->btnOK->click();
        });
        // The report as it stood last: the window goes with the end.
        QStringList report;
        QTimer reading;
        QObject::connect(&reading, &QTimer::timeout, &form, [&report] {
            if (PrReportForm)
                report = PrReportForm->reportLines();
        });
        reading.start(20);
        QApplication::exec();
        for (const QString &line : std::as_const(report))
            std::printf("report: %s\n", qUtf8Printable(line));
        std::fflush(stdout);
        SignalWatch::setHandler({});
    }
    SignalWatch::close(code);
    return code;
}

TDBInfo description(const QString &path, const QString &backupDir)
{
    TDBInfo info = DbOps::description(u"Основная"_s, TestServer::serverText(), path,
                                      TestServer::info().password);
    info.BackupDir = backupDir;
    return info;
}

using DbOps::rows;

} // namespace

class TestWindowEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Runs the child on a settings file of this database; its standard
    // output and error together. Fails the test when the child has not
    // ended by itself within the bound.
    QString runChild(const QString &scenario, const QString &database, const QString &backupDir,
                     const QString &copy = QString())
    {
        const QString settings = m_dir.filePath(u"velmo.settings"_s);
        TConfigData::setDefaultFileName(settings);
        {
            TConfigData config;
            config.Configured = true;
            config.Databases = {description(database, backupDir)};
            config.SaveOnExit = false;
            if (!config.SaveSettings())
                qWarning("the settings were not written");
        }
        TConfigData::setDefaultFileName(QString());
        QFile::remove(logFile());

        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(childRole), scenario, settings, copy});
        if (!child.waitForStarted(10000))
            return u"not started"_s;
        const bool ended = child.waitForFinished(90000);
        if (!ended) {
            child.kill();
            child.waitForFinished(10000);
        }
        const QString output = QString::fromUtf8(child.readAll()) +
                               u"exit: %1 %2\n"_s.arg(int(child.exitStatus())).arg(child.exitCode());
        if (!ended)
            qWarning("the window did not end by itself:\n%s", qPrintable(output));
        m_childEnded = ended;
        return output;
    }

    bool m_childEnded = false;

private Q_SLOTS:
    void initTestCase()
    {
        VELMO_REQUIRE_SERVER();
        QVERIFY(m_dir.isValid());
    }

    // SIGTERM (a logout) while the success box of the operation is on
    // screen: the operation was done, and the log says so, not that it was
    // interrupted. The copy, the restored database, the swept database are
    // there.
    void signalWithTheSuccessBoxOpen_data()
    {
        QTest::addColumn<int>("title");
        QTest::newRow("backup") << 105;
        QTest::newRow("restore") << 106;
        QTest::newRow("fast sweep") << 109;
        QTest::newRow("full sweep") << 110;
    }

    void signalWithTheSuccessBoxOpen()
    {
        QFETCH(int, title);
        const QString scenario = QString::fromUtf8(QTest::currentDataTag());
        const QString database = TestServer::freshPath(u"end"_s);
        const QString backupDir = TestServer::info().dataDir + u"/end-"_s +
                                  QFileInfo(database).baseName();
        QVERIFY(QDir().mkpath(backupDir));
        QCOMPARE(DbOps::createDatabaseAt(database, u"create table mark (n integer);\ncommit;\n"
                                                   "insert into mark values (1);"_s),
                 0);
        // The restore brings back a copy of one row over a database of three.
        const QString copy = backupDir + u"/one.fbk"_s;
        QCOMPARE(DbOps::gbak({u"-b"_s, database, copy}), 0);
        QCOMPARE(TestServer::runIsql(database, u"insert into mark values (2);\n"
                                               "insert into mark values (3);\ncommit;\n"_s),
                 0);

        const QString output = runChild(scenario, database, backupDir, copy);
        QVERIFY2(m_childEnded, qPrintable(output));
        const QString log = readLog();
        const QString done = u"Операция \"%1\" выполнена; полученный сигнал её не прервал. (SIGTERM)"_s
                                 .arg(Msg(title));
        QVERIFY2(log.contains(done), qPrintable(log + output));
        QVERIFY2(!log.contains(u"прервана"_s), qPrintable(log));
        QCOMPARE(DbOps::queryValue(database, u"select mon$shutdown_mode from mon$database"_s),
                 u"0"_s);
        if (title == 105)
            QCOMPARE(DbOps::restoredRows(backupDir + u"/base.fbk"_s), u"3"_s);
        else
            QCOMPARE(rows(database), title == 106 ? u"1"_s : u"3"_s);
    }

    // "Да" to the exit question while a backup or a restore runs: the
    // program ends once the operation has unwound, without a click on its
    // result box, and the log says what became of it. A Cancel that the
    // server cannot take (the restore's) is said once in the report, not at
    // every step of the end.
    void yesToTheExitQuestionDuringAnOperation_data()
    {
        QTest::addColumn<int>("title");
        QTest::newRow("exit during backup") << 105;
        QTest::newRow("exit during restore") << 106;
    }

    void yesToTheExitQuestionDuringAnOperation()
    {
        QFETCH(int, title);
        const QString database = TestServer::freshPath(u"end-big"_s);
        const QString backupDir = TestServer::info().dataDir + u"/end-"_s +
                                  QFileInfo(database).baseName();
        QVERIFY(QDir().mkpath(backupDir));
        QCOMPARE(DbOps::createDatabaseAt(
                     database, u"create table mark (n integer, s varchar(200));\ncommit;\n"
                               "set term ^;\n"
                               "execute block as declare i integer = 0; begin\n"
                               "  while (i < 300000) do begin\n"
                               "    insert into mark values (:i, rpad('x', 150, 'y')); i = i + 1;\n"
                               "  end\n"
                               "end^\n"
                               "set term ;^\n"_s),
                 0);
        const QString source = backupDir + u"/source.fbk"_s;
        if (title == 106)
            QCOMPARE(DbOps::gbak({u"-b"_s, database, source}), 0);

        const QString output = runChild(QString::fromUtf8(QTest::currentDataTag()), database,
                                        backupDir, source);
        QVERIFY2(m_childEnded, qPrintable(output));
        QVERIFY2(output.contains(u"box [24] "_s + Msg(88)), qPrintable(output));
        QCOMPARE(output.count(u"box "_s), 1);
        const qsizetype finishing = output.count(u"нельзя прервать"_s);
        QVERIFY2(title == 106 ? finishing == 1 : finishing <= 1, qPrintable(output));
        const QString log = readLog();
        const QString cancelled =
            u"Операция \"%1\" прервана: работа программы закончена по запросу пользователя."_s.arg(
                Msg(title));
        const QString done =
            u"Операция \"%1\" выполнена; работа программы закончена по запросу пользователя."_s
                .arg(Msg(title));
        if (title == 105) {
            const QString copy = backupDir + u"/base.fbk"_s;
            if (QFile::exists(copy)) {
                QVERIFY2(log.contains(done), qPrintable(log + output));
                QCOMPARE(DbOps::restoredRows(copy), u"300000"_s);
            } else {
                QVERIFY2(log.contains(cancelled), qPrintable(log + output));
            }
            QCOMPARE(QDir(backupDir).entryList(QDir::Files | QDir::Hidden).size(),
                     QFile::exists(copy) ? 1 : 0);
        } else {
            // Cancelled, the restore that the server finished is dropped:
            // the database stays as it was.
            QVERIFY2(log.contains(cancelled), qPrintable(log + output));
        }
        QCOMPARE(rows(database), u"300000"_s);
        QCOMPARE(DbOps::queryValue(database, u"select mon$shutdown_mode from mon$database"_s),
                 u"0"_s);
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], childRole) == 0)
        return runChild(argc, argv);
    QApplication app(argc, argv);
    TestWindowEnd test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowend.moc"
