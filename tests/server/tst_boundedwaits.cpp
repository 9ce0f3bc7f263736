// No wait without end. A private server of this test stands for a server
// that stops answering in the middle of a run (it is held with SIGSTOP and
// always let go again): the unattended runs and the window give it up
// within the bound and name what may be left. A sweep is stopped by Cancel
// while the server's sweep request is still being started, and only the
// sweep: another administrator's backup beside it completes. A statement
// that outlasts the bound goes on while the busy server answers.
#include "dbopsutil.h"
#include "mainformdb.h"
#include "restorerun.h"
#include "testserver.h"

#include "app/mainform.h"
#include "common/messages.h"
#include "db/dbdata.h"
#include "db/pauseform.h"
#include "db/prreportform.h"
#include "db/sqldbthread.h"
#include "dbclient/serverwatch.h"
#include "pages/messageform.h"
#include "pages/tablesselectform.h"
#include "platform/messagebox.h"
#include "settings/dbobjectseditor.h"
#include "sqlwindow/execsqlform.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

using namespace Qt::Literals::StringLiterals;
using RestoreRun::Server;

namespace {

// The bound of the program, and what a run may take beyond it on a loaded
// machine to notice and end.
constexpr qint64 silenceMs = ServerWatch::SilenceBoundSeconds * 1000;
constexpr qint64 slackMs = 15000;

// Holds the server still until let go, also when the test fails.
class Freeze
{
public:
    explicit Freeze(const QString &pid)
        : m_pid(pid_t(pid.toLongLong()))
    {
        m_held = m_pid > 0 && ::kill(m_pid, SIGSTOP) == 0;
    }
    ~Freeze() { release(); }
    Freeze(const Freeze &) = delete;
    Freeze &operator=(const Freeze &) = delete;

    bool held() const { return m_held; }
    void release()
    {
        if (std::exchange(m_held, false))
            ::kill(m_pid, SIGCONT);
    }

private:
    pid_t m_pid = 0;
    bool m_held = false;
};

// The staged files a run writes, beside `file`, with data in them.
QStringList writing(const QString &file, const QString &pattern)
{
    const QFileInfo info(file);
    QStringList found;
    for (const QString &name :
         QDir(info.absolutePath()).entryList({info.fileName() + pattern}, QDir::Files)) {
        const QString path = info.absolutePath() + u'/' + name;
        if (QFileInfo(path).size() > 0)
            found.append(path);
    }
    return found;
}

QString silenceLine(const QString &operation, const Server &server)
{
    return u"Операция \"%1\" прервана: сервер перестал отвечать (\"%2\" не ответил ни на один "
           "запрос за %3 с)."_s.arg(operation, server.host)
        .arg(ServerWatch::SilenceBoundSeconds);
}

// Versions of the rows of MARK that the server still keeps.
qint64 backVersions(const Server &server, const QString &path)
{
    QString output;
    TestServer::runTool(u"fbstat"_s,
                        {u"-r"_s, u"-t"_s, u"MARK"_s, u"-user"_s, u"SYSDBA"_s, u"-password"_s,
                         server.password, server.host + u':' + path},
                        &output);
    static const QRegularExpression versions(u"total versions: (\\d+)"_s);
    const QRegularExpressionMatch match = versions.match(output);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// A list of the settings dialog whose names are read while the server is
// stopped: the freeze lands after the list's own connection is open.
class FrozenNamesList final : public TDBObjectsEditorForm
{
public:
    explicit FrozenNamesList(std::function<void()> freeze)
        : m_freeze(std::move(freeze))
    {
    }
    void FillList() override
    {
        Refresh([this](TIBDatabase &database) {
            m_freeze();
            return database.GetGeneratorNames();
        });
    }

private:
    std::function<void()> m_freeze;
};

} // namespace

class TestBoundedWaits : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    Server m_server;
    QString m_data;
    // MARK with a million rows, and a copy of it.
    QString m_big;
    QString m_copy;

    QString serverDir() const { return m_home.filePath(u"server"_s); }

private Q_SLOTS:
    void initTestCase()
    {
        VELMO_REQUIRE_SERVER();
        QVERIFY(QFileInfo(RestoreRun::binary()).isExecutable());
        QVERIFY(m_home.isValid());
        TConfigData::setDefaultFileName(m_home.filePath(u"unused.settings"_s));
        // Garbage stays until a sweep or a reader removes it.
        qputenv("FB_EXTRA_CONF", "GCPolicy = cooperative");
        QVERIFY(RestoreRun::startServer(serverDir(), m_server));
        qunsetenv("FB_EXTRA_CONF");
        m_data = serverDir() + u"/data"_s;
        m_big = m_data + u"/big.fdb"_s;
        m_copy = m_data + u"/big.fbk"_s;
        QVERIFY(m_server.create(m_big, 1000000));
        QString output;
        QVERIFY2(m_server.gbak({u"-b"_s, m_big, m_copy}, &output) == 0, qPrintable(output));
    }

    void cleanupTestCase()
    {
        if (!m_server.pid.isEmpty())
            RestoreRun::runScript(u"fbserver.sh"_s, {u"stop"_s, serverDir()}, nullptr);
        TConfigData::setDefaultFileName(QString());
    }

    // Cancel while the server still runs the sweep's start, which returns
    // only with the sweep's end: the sweep's own attachment is ended at
    // once and versions stay, while another administrator's backup of the
    // same database completes.
    void sweepCancelEndsOnlyTheSweep()
    {
        const QString path = m_big;
        QCOMPARE(m_server.isql(path, u"update mark set txt = 'x' || txt;\ncommit;\n"_s), 0);
        QCOMPARE(backVersions(m_server, path), qint64(1000000));

        QProcess theirs;
        theirs.setProcessEnvironment(TestServer::headlessEnvironment());
        theirs.setProcessChannelMode(QProcess::MergedChannels);
        const QString theirCopy = m_data + u"/theirs.fbk"_s;
        // Theirs leaves the garbage for the sweep (-g).
        theirs.start(u"gbak"_s, {u"-b"_s, u"-g"_s, u"-se"_s, m_server.host + u":service_mgr"_s,
                                 u"-user"_s, u"SYSDBA"_s, u"-password"_s, m_server.password,
                                 path, theirCopy});
        QVERIFY(theirs.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(theirCopy).size() > 0, 60000);

        TDBData data;
        Platform::MessageBoxRecorder boxes;
        TPauseForm *pause = SharedPauseForm();
        QElapsedTimer sinceCancel;
        QTimer::singleShot(800, pause, [&] {
            pause->btnCancelClick();
            sinceCancel.start();
        });
        const bool swept = data.Sweep(m_server.host, path, u"TCP"_s, m_server.password);
        const qint64 afterCancel = sinceCancel.isValid() ? sinceCancel.elapsed() : -1;
        qInfo("the sweep ended %lld ms after Cancel", afterCancel);
        QVERIFY(!swept);
        QVERIFY2(afterCancel >= 0 && afterCancel < 5000, qPrintable(QString::number(afterCancel)));
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().constFirst().text, FormatMsg(101, Msg(45)));
        const qint64 left = backVersions(m_server, path);
        qInfo("versions left: %lld", left);
        QVERIFY2(left > 0, qPrintable(QString::number(left)));

        QVERIFY(theirs.waitForFinished(300000));
        QVERIFY2(theirs.exitStatus() == QProcess::NormalExit && theirs.exitCode() == 0,
                 theirs.readAll().constData());
    }

    // A statement keeps the server busy for longer than the bound (shortened
    // here), and its connection says nothing meanwhile: the server answers
    // the program's probes, and the statement runs to its end.
    void busyServerIsWaitedFor()
    {
        constexpr int bound = 1500;
        ServerWatch::setBoundsForTests(bound, 300);
        const auto bounds = qScopeGuard([] { ServerWatch::setBoundsForTests(0, 0); });
        TSQLDBThread worker;
        worker.DatabaseName = m_server.host + u':' + m_big;
        worker.UserName = u"SYSDBA"_s;
        worker.SetPassword(m_server.password);
        worker.Dialect = 3;
        worker.SetSQL(u"execute block as declare t timestamp; begin\n"
                      "  t = cast('now' as timestamp);\n"
                      "  while (cast('now' as timestamp) < dateadd(3 * %1 millisecond to t)) do\n"
                      "    t = t;\n"
                      "end"_s.arg(bound));
        QElapsedTimer clock;
        clock.start();
        const int result = worker.StartAndWait();
        QVERIFY2(result == 1, qPrintable(worker.ErrorText()));
        QVERIFY2(clock.elapsed() >= 3 * bound, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(ServerWatch::anySilence(), QString());
    }

    // Clearing sixty tables from the page while the server stops after the
    // fifth: the run gives up within the bound (shortened here) with one
    // box that says why, asks nothing about each table, and reports the
    // tables it did not clear.
    void clearingTablesWithTheServerStopped()
    {
        const QString path = m_data + u"/tables.fdb"_s;
        QString script = u"create database '%1' page_size 8192;\n"_s.arg(m_server.host + u':' + path);
        TNameMap tables;
        for (int i = 1; i <= 60; ++i) {
            const QString table = u"T%1"_s.arg(i, 2, 10, QLatin1Char('0'));
            script += u"create table %1 (id integer);\ncommit;\n"
                      "insert into %1 values (1);\ninsert into %1 values (2);\ncommit;\n"_s.arg(table);
            tables.emplace(table, u"Таблица %1"_s.arg(i, 2, 10, QLatin1Char('0')));
        }
        QString output;
        QVERIFY2(TestServer::runTool(u"isql-fb"_s,
                                     {u"-q"_s, u"-b"_s, u"-user"_s, u"SYSDBA"_s, u"-password"_s,
                                      m_server.password},
                                     &output, script.toUtf8()) == 0,
                 qPrintable(output));

        constexpr int bound = 4000;
        ServerWatch::setBoundsForTests(bound, 500);
        const auto bounds = qScopeGuard([] { ServerWatch::setBoundsForTests(0, 0); });
        TDBInfo info = MainFormDb::description(path, tables);
        info.Server = m_server.host;
        info.SetPassword(m_server.password);
        MainFormDb::Window window(info);
        TMainForm &form = *window.form;
        TPauseForm *pause = SharedPauseForm();

        std::optional<Freeze> freeze;
        QElapsedTimer sinceFreeze;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (!freeze && pause->Message() == FormatMsg(14, u"Таблица 06"_s)) {
                freeze.emplace(m_server.pid);
                sinceFreeze.start();
            }
        });
        watch.start(5);
        window.boxes.addAnswer(Platform::IdYes);
        form.actClearTables->trigger();
        TTablesSelectForm &page = *form.tablesSelectForm();
        for (int i = 0; i < page.ItemsChekedList->count(); ++i)
            page.ItemsChekedList->item(i)->setCheckState(Qt::Checked);
        page.ItemsChekedListClickCheck();
        QTest::mouseClick(page.btnOK, Qt::LeftButton);
        watch.stop();
        const qint64 took = sinceFreeze.isValid() ? sinceFreeze.elapsed() : -1;
        QVERIFY(freeze && freeze->held());
        freeze->release();
        qInfo("the run ended %lld ms after the server stopped", took);
        QVERIFY2(took < bound + 5000, qPrintable(QString::number(took)));
        QVERIFY(form.Idle());

        QCOMPARE(window.boxes.boxes().size(), 2);
        QCOMPARE(window.texts().at(0), Msg(84));
        QCOMPARE(window.texts().at(1),
                 u"Операция \"%1\" прервана: сервер перестал отвечать (\"%2\" не ответил ни на "
                 "один запрос за 4 с)."_s.arg(Msg(113), m_server.host));
        // What the page reports as not cleared holds rows; what it does
        // not, holds none.
        QStringList notCleared;
        for (int i = 0; i < page.ItemsChekedList->count(); ++i) {
            if (page.ItemsChekedList->item(i)->checkState() == Qt::Checked)
                notCleared.append(page.ItemsChekedList->item(i)->text());
        }
        QVERIFY2(notCleared.size() >= 55, qPrintable(notCleared.join(u", "_s)));
        for (const auto &[table, description] : tables) {
            const QString rows = m_server.value(path, u"select count(*) from "_s + table);
            if (notCleared.contains(description))
                QVERIFY2(rows == u"2"_s || description == u"Таблица 06"_s,
                         qPrintable(description + u": "_s + rows));
            else
                QVERIFY2(rows == u"0"_s, qPrintable(description + u": "_s + rows));
        }
    }

    // The SQL window runs a statement when the server stops: the run is
    // given up within the bound (shortened here), also after Cancel, the
    // box says that the server stopped answering and that the connection is
    // lost, nothing is left pending, and the window takes the next run once
    // the server is back.
    void sqlWindowGivesUpOnASilentServer_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("waiting") << false;
        QTest::newRow("cancelled") << true;
    }

    void sqlWindowGivesUpOnASilentServer()
    {
        QFETCH(bool, cancel);
        constexpr int bound = 3000;
        ServerWatch::setBoundsForTests(bound, 500);
        const auto bounds = qScopeGuard([] { ServerWatch::setBoundsForTests(0, 0); });
        TPauseForm::setShowDelayLimit(0);
        TDBInfo info = MainFormDb::description(m_big);
        info.Server = m_server.host;
        info.SetPassword(m_server.password);
        MainFormDb::Window window(info);
        window.form->actExecSQL->trigger();
        auto *sql = window.form->findChild<TExecSQLForm *>();
        QVERIFY(sql);
        // Ends on its own a while after the server is let go.
        sql->memQuery->setPlainText(
            u"execute block as declare t timestamp; begin\n"
            "  t = cast('now' as timestamp);\n"
            "  while (cast('now' as timestamp) < dateadd(8000 millisecond to t)) do\n"
            "    t = t;\n"
            "end"_s);
        sql->actExecute->trigger();
        QVERIFY(sql->Running());
        // The statement runs on the server.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_server.value(m_big, u"select count(*) from mon$statements s join mon$attachments a "
                                  "on a.mon$attachment_id = s.mon$attachment_id "
                                  "where s.mon$state = 1 and a.mon$attachment_id <> "
                                  "current_connection"_s) == u"1"_s,
            20000);
        Freeze freeze(m_server.pid);
        QVERIFY(freeze.held());
        QElapsedTimer sinceFreeze;
        sinceFreeze.start();
        if (cancel) {
            QTRY_VERIFY(PauseForm && PauseForm->Shown());
            PauseForm->btnCancelClick();
        }
        const bool ended = QTest::qWaitFor([sql] { return !sql->Running(); }, bound + 10000);
        const qint64 took = sinceFreeze.elapsed();
        freeze.release();
        qInfo("the run ended %lld ms after the server stopped", took);
        QVERIFY2(ended, "the SQL window still waits for a server that does not answer");
        QVERIFY2(took < bound + 5000, qPrintable(QString::number(took)));
        QCOMPARE(window.texts().size(), 1);
        const QString box = window.texts().constFirst();
        QVERIFY2(box.contains(u"Сервер перестал отвечать (\"%1\" не ответил ни на один запрос за "
                              "3 с)."_s.arg(m_server.host)) &&
                     box.contains(u"Соединение с базой данных потеряно"_s),
                 qPrintable(box));
        QVERIFY(!sql->HasPendingWork());

        // Back again: the next run reaches the server.
        window.boxes.clear();
        sql->memQuery->setPlainText(u"select 1 from rdb$database"_s);
        sql->actExecute->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!sql->Running(), 30000);
        QCOMPARE(window.texts(), QStringList{Msg(67)});
    }

    // A validation takes the database down for its time; the server stops
    // while it runs. The window gives it up within the bound (shortened
    // here), and its box names the database left in maintenance, which a
    // second connection then finds so.
    void validationWithTheServerStoppedNamesTheShutdown()
    {
        const QString path = m_data + u"/validated.fdb"_s;
        QVERIFY(m_server.create(path, 20000));
        constexpr int bound = 3000;
        ServerWatch::setBoundsForTests(bound, 500);
        const auto bounds = qScopeGuard([] { ServerWatch::setBoundsForTests(0, 0); });
        TDBInfo info = MainFormDb::description(path);
        info.Server = m_server.host;
        info.SetPassword(m_server.password);
        MainFormDb::Window window(info);
        TPauseForm *pause = SharedPauseForm();

        std::optional<Freeze> freeze;
        QElapsedTimer sinceFreeze;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (!freeze && pause->Message() == Msg(42)) {
                freeze.emplace(m_server.pid);
                sinceFreeze.start();
            }
        });
        watch.start(1);
        window.form->Validate(nullptr);
        watch.stop();
        const qint64 took = sinceFreeze.isValid() ? sinceFreeze.elapsed() : -1;
        QVERIFY(freeze && freeze->held());
        freeze->release();
        qInfo("the validation ended %lld ms after the server stopped", took);
        QVERIFY2(took < bound + 5000, qPrintable(QString::number(took)));

        const QString mode = m_server.value(path, u"select mon$shutdown_mode from mon$database"_s);
        QCOMPARE(window.texts().size(), 1);
        const QString box = window.texts().constFirst();
        QVERIFY2(box.contains(u"прервана: сервер перестал отвечать"_s), qPrintable(box));
        // Nothing could bring it back while the server was silent.
        QCOMPARE(mode, u"1"_s);
        QVERIFY2(box.contains(u"База данных \"%1\" осталась в режиме обслуживания"_s.arg(path)),
                 qPrintable(box));
        QString output;
        QVERIFY2(TestServer::runTool(u"gfix"_s, {u"-online"_s, u"-user"_s, u"SYSDBA"_s,
                                                u"-password"_s, m_server.password,
                                                m_server.host + u':' + path},
                                     &output) == 0,
                 qPrintable(output));
    }

    // The generators page reads its values on the interface thread, one
    // request per generator; the server stops while it reads them. The
    // window does not wait for it beyond the bound (shortened here): the
    // page comes up, and a box says why it is empty.
    void generatorsPageWithTheServerStopped()
    {
        const QString path = m_data + u"/generators.fdb"_s;
        QString output;
        QVERIFY2(TestServer::runTool(
                     u"isql-fb"_s,
                     {u"-q"_s, u"-b"_s, u"-user"_s, u"SYSDBA"_s, u"-password"_s, m_server.password},
                     &output,
                     u"create database '%1';\n"
                     "set term ^;\n"
                     "execute block as declare i integer = 0; begin\n"
                     "  while (i < 10000) do begin\n"
                     "    execute statement 'create sequence g_' || i; i = i + 1; end\n"
                     "end^\n"
                     "set term ;^\n"
                     "commit;\n"_s.arg(m_server.host + u':' + path)
                         .toUtf8()) == 0,
                 qPrintable(output));
        constexpr int bound = 3000;
        ServerWatch::setBoundsForTests(bound, 500);
        const auto bounds = qScopeGuard([] { ServerWatch::setBoundsForTests(0, 0); });
        TDBInfo info = MainFormDb::description(path, {}, {{u"G_1"_s, u"Первый"_s}});
        info.Server = m_server.host;
        info.SetPassword(m_server.password);
        MainFormDb::Window window(info);

        // This thread is held by the page: the server is stopped, and let go
        // at the latest, from one of the test's own.
        std::optional<Freeze> freeze;
        QElapsedTimer sinceFreeze;
        std::mutex held;
        std::condition_variable done;
        bool returned = false;
        std::thread stopper([&] {
            // Once the page has statements on the server, it reads the
            // values for seconds.
            const QString ours =
                u"select count(*) from mon$statements s join mon$attachments a "
                "on a.mon$attachment_id = s.mon$attachment_id where a.mon$remote_pid = %1"_s.arg(
                    QCoreApplication::applicationPid());
            QElapsedTimer waiting;
            waiting.start();
            while (m_server.value(path, ours).toInt() == 0 && waiting.elapsed() < 30000)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::unique_lock lock(held);
            freeze.emplace(m_server.pid);
            sinceFreeze.start();
            done.wait_for(lock, std::chrono::milliseconds(bound + 15000), [&] { return returned; });
            freeze->release();
        });
        window.form->actGenerators->trigger();
        qint64 took = -1;
        {
            const std::lock_guard lock(held);
            returned = true;
            took = sinceFreeze.isValid() ? sinceFreeze.elapsed() : -1;
        }
        done.notify_all();
        stopper.join();
        qInfo("the page came up %lld ms after the server stopped", took);
        QVERIFY2(took >= 0, "the page had read every value before the server stopped");
        QVERIFY2(took < bound + 5000, qPrintable(QString::number(took)));
        QCOMPARE(window.texts(), QStringList{u"Сервер перестал отвечать (\"%1\" не ответил ни на "
                                             "один запрос за 3 с)."_s.arg(m_server.host)});
    }

    // The settings dialog's lists read the names on the interface thread
    // through a connection of their own; a server that stops answering on
    // the way is given up within the bound, and the box says why.
    void settingsListWithTheServerStopped()
    {
        constexpr int bound = 3000;
        ServerWatch::setBoundsForTests(bound, 500);
        const auto bounds = qScopeGuard([] { ServerWatch::setBoundsForTests(0, 0); });
        TDBInfo info = RestoreRun::description(m_server, m_big);
        Platform::MessageBoxRecorder boxes;

        // The server is let go at the latest from a thread of the test's
        // own, so that a list that waits for it ends the test all the same.
        std::optional<Freeze> freeze;
        QElapsedTimer sinceFreeze;
        std::mutex held;
        std::condition_variable done;
        bool returned = false;
        std::thread keeper;
        FrozenNamesList list([&] {
            const std::lock_guard lock(held);
            freeze.emplace(m_server.pid);
            sinceFreeze.start();
            keeper = std::thread([&] {
                std::unique_lock wait(held);
                done.wait_for(wait, std::chrono::milliseconds(bound + 15000),
                              [&] { return returned; });
                freeze->release();
            });
        });
        list.SetDBInfo(info);
        list.FillList();
        qint64 took = -1;
        {
            const std::lock_guard lock(held);
            returned = true;
            took = sinceFreeze.isValid() ? sinceFreeze.elapsed() : -1;
        }
        done.notify_all();
        if (keeper.joinable())
            keeper.join();
        qInfo("the list gave up %lld ms after the server stopped", took);
        QVERIFY2(took >= 0, "the list never read the names");
        QVERIFY2(took < bound + 5000, qPrintable(QString::number(took)));
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().constFirst().text,
                 u"Сервер перестал отвечать (\"%1\" не ответил ни на один запрос за 3 с)."_s.arg(
                     m_server.host));
    }

    // A signal to the window during a backup: the window ends the ordinary
    // way, and the log says what became of the backup, as the command line
    // does. (The window here stops the way its signal handler does.)
    void signalToTheWindowIsLogged()
    {
        TDBInfo info = MainFormDb::description(m_big);
        info.Server = m_server.host;
        info.SetPassword(m_server.password);
        info.BackupDir = m_data + u"/window"_s;
        info.BackupFile = u"window.fbk"_s;
        QVERIFY(QDir().mkpath(info.BackupDir));
        MainFormDb::Window window(info);
        TMainForm &form = *window.form;
        connect(DBData, &TDBData::WorkerOutput, &form, [&form] { form.EndOnSignal(SIGTERM); },
                Qt::QueuedConnection);
        form.actBackup->trigger();
        QTest::mouseClick(form.messageForm()->btnOK, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(form.Terminated(), 30000);
        QVERIFY2(window.log().contains(
                     u"Операция \"%1\" прервана. (SIGTERM)"_s.arg(Msg(105))),
                 qPrintable(window.log()));
        QCOMPARE(QDir(info.BackupDir).entryList(QDir::Files), QStringList());
    }

    // The server stops while the unattended runs back it up and restore to
    // it: each gives up once the server has not answered for the bound,
    // with one line that says so and what it leaves there (the staged
    // database that the server goes on writing once it is let go), and the
    // backup folder keeps its old copy. The same holds for a restore that
    // got SIGTERM, which waits for the server it cannot stop.
    void unattendedRunsGiveUpOnASilentServer()
    {
        const QString folder = m_data + u"/backups"_s;
        QVERIFY(QDir().mkpath(folder));
        RestoreRun::writeBytes(folder + u"/base.fbk"_s, "the only copy we have");
        struct Case
        {
            QString name;
            QString target;
            QStringList arguments;
            QString operation;
            QProcess process;
            RestoreRun::Run run;
            qint64 elapsed = -1;
        };
        Case cases[3];
        const auto settingsFor = [&](const QString &database) {
            const QString settings =
                m_home.filePath(QFileInfo(database).completeBaseName() + u".settings"_s);
            TDBInfo info = RestoreRun::description(m_server, database);
            info.BackupDir = folder;
            return DbOps::writeSettings(settings, {info}) ? settings : QString();
        };
        cases[0].name = u"-B"_s;
        cases[0].target = folder + u"/base.fbk"_s;
        cases[0].arguments = {u"-CF:"_s + settingsFor(m_big), u"-B:"_s + cases[0].target};
        cases[0].operation = Msg(105);
        for (int i : {1, 2}) {
            cases[i].name = i == 1 ? u"-R"_s : u"-R, then SIGTERM"_s;
            cases[i].target = m_data + u"/restored-%1.fdb"_s.arg(i);
            cases[i].arguments = {u"-CF:"_s + settingsFor(cases[i].target), u"-R:"_s + m_copy};
            cases[i].operation = Msg(106);
        }
        // The restores first: they take longer than the backup.
        for (int i : {1, 2, 0}) {
            RestoreRun::startVelmo(cases[i].process, cases[i].arguments);
            const QString pattern = i == 0 ? u".~velmo-*"_s : u".restore-*"_s;
            QTRY_VERIFY_WITH_TIMEOUT(!writing(cases[i].target, pattern).isEmpty() ||
                                         cases[i].process.state() == QProcess::NotRunning,
                                     120000);
            if (cases[i].process.state() != QProcess::Running)
                QFAIL(qPrintable(cases[i].name + u" ended before the server stopped: "_s +
                                 RestoreRun::finish(cases[i].process).describe()));
        }

        Freeze freeze(m_server.pid);
        QVERIFY(freeze.held());
        QElapsedTimer clock;
        clock.start();
        for (Case &c : cases) {
            QObject::connect(&c.process, &QProcess::finished, &c.process,
                             [&c, &clock] { c.elapsed = clock.elapsed(); });
        }
        QTest::qWait(1000);
        const qint64 restoring = cases[2].process.processId();
        if (restoring <= 0)
            QFAIL(qPrintable(u"the restore ended before its signal: "_s +
                             RestoreRun::finish(cases[2].process).describe()));
        ::kill(pid_t(restoring), SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(std::begin(cases), std::end(cases),
                                             [](const Case &c) { return c.elapsed >= 0; }),
                                 silenceMs + slackMs);
        freeze.release();

        for (Case &c : cases) {
            c.run = RestoreRun::finish(c.process);
            const QString what = c.name + u": "_s + c.run.describe() +
                                 u" after %1 ms"_s.arg(c.elapsed);
            QVERIFY2(c.run.exitCode == 1, qPrintable(what));
            // It waited for the whole bound, and not much longer.
            QVERIFY2(c.elapsed > silenceMs - 5000 && c.elapsed < silenceMs + slackMs,
                     qPrintable(what));
            QStringList lines = c.run.errorLines();
            // SIGTERM during a restore is answered first with why the
            // program does not end at once.
            if (&c == &cases[2]) {
                QVERIFY2(!lines.isEmpty() && lines.takeFirst().startsWith(
                                                 u"Восстановление базы данных нельзя прервать"_s),
                         qPrintable(what));
            }
            QVERIFY2(!lines.isEmpty() && lines.takeFirst() == silenceLine(c.operation, m_server),
                     qPrintable(what));
            if (&c == &cases[0]) {
                QVERIFY2(lines.isEmpty(), qPrintable(what));
                continue;
            }
            // What is left is named, and is there.
            static const QRegularExpression staged(
                u"^Промежуточная база данных \"(.+)\" осталась на сервере\\.$"_s);
            QStringList named;
            for (const QString &line : std::as_const(lines)) {
                if (const QRegularExpressionMatch match = staged.match(line); match.hasMatch())
                    named.append(match.captured(1));
            }
            QVERIFY2(named.size() == 1, qPrintable(what));
            QVERIFY2(QFileInfo::exists(named.constFirst()), qPrintable(what));
            QVERIFY2(named.constFirst().startsWith(c.target + u".restore-"_s), qPrintable(what));
        }
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{u"base.fbk"_s});
        QCOMPARE(RestoreRun::bytesOf(folder + u"/base.fbk"_s), QByteArray("the only copy we have"));
    }
};

QTEST_MAIN(TestBoundedWaits)
#include "tst_boundedwaits.moc"
