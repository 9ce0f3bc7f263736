// The main window around the SQL window's pending changes, checked from a
// second connection: choosing another database, the operations that take the
// database away, and closing the program ask whether to apply them, and do
// what was answered.
#include "dbopsutil.h"
#include "ibtestdb.h"
#include "loopbackports.h"
#include "mainformdb.h"

#include "common/messages.h"
#include "config/configdata.h"
#include "db/pauseform.h"
#include "pages/generatorssetform.h"
#include "pages/int64spinedit.h"
#include "sqlwindow/datasetmodel.h"
#include "sqlwindow/execsqlform.h"

#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

using namespace Qt::Literals::StringLiterals;
using namespace MainFormDb;

class TestSQLWindowFlows : public QObject
{
    Q_OBJECT

private:
    QString path;

    QString pendingRows() const
    {
        return DbOps::queryValue(path, u"select count(*) from pending"_s);
    }

    // Docks the SQL window and leaves one inserted row pending in it.
    static TExecSQLForm *leaveWorkPending(Window &window)
    {
        window.form->actExecSQL->trigger();
        auto *sql = window.form->findChild<TExecSQLForm *>();
        if (!sql)
            return nullptr;
        sql->memQuery->setPlainText(u"insert into pending values (1)"_s);
        sql->actExecute->trigger();
        if (!QTest::qWaitFor([sql] { return !sql->Running(); }, 30000))
            return nullptr;
        return sql->HasPendingWork() ? sql : nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        VELMO_REQUIRE_SERVER();
        path = DbOps::makeDatabase(
            u"sqlflows"_s,
            u"create table pending (i integer);\n"
            "create sequence counter;\n"
            // Rows wide enough that the server sends a few at a time; it
            // inserts only past the rows that a run shows first.
            "set term ^;\n"
            "create procedure feed returns (n integer, pad char(2000)) as\n"
            "declare i integer = 0;\n"
            "begin\n"
            "  while (i < 5000) do begin\n"
            "    i = i + 1;\n"
            "    if (i > 3000 and i <= 3100) then insert into pending values (:i);\n"
            "    n = i; pad = ''; suspend;\n"
            "  end\n"
            "end^\n"
            "set term ;^"_s);
        TPauseForm::setShowDelayLimit(0);
    }

    void cleanup() { IBTest::exec(path, {u"delete from pending"_s}); }

    // Work that the count after a run cannot see: a selectable procedure
    // that inserts only past its first rows, scrolled to its end; and
    // EXECUTE STATEMENT ... ON EXTERNAL, whose row goes in through a
    // connection that the server makes. Choosing another database, or
    // closing the program, asks about it all the same, and "Да" applies it
    // (seen from another connection).
    void workSeenOnlyByTheServerIsAskedAbout_data()
    {
        // A procedure scrolled part way or to its end; EXECUTE STATEMENT
        // naming the database by its path, or by its connection string (the
        // server then is its own network client).
        QTest::addColumn<QString>("work");
        QTest::addColumn<QString>("action");
        QTest::newRow("procedure scrolled part way, another database")
            << u"part way"_s << u"another database"_s;
        QTest::newRow("procedure scrolled to its end, close") << u"to its end"_s << u"close"_s;
        QTest::newRow("on external, another database") << u"path"_s << u"another database"_s;
        QTest::newRow("on external, close") << u"path"_s << u"close"_s;
        QTest::newRow("on external by the network, close") << u"network"_s << u"close"_s;
    }

    void workSeenOnlyByTheServerIsAskedAbout()
    {
        QFETCH(QString, work);
        QFETCH(QString, action);
        const bool procedure = work == u"part way"_s || work == u"to its end"_s;
        const bool toTheEnd = work == u"to its end"_s;
        TDBInfo other = description(path + u".other"_s);
        other.Description = u"Другая"_s;
        Window window(description(path), {other});
        window.form->actExecSQL->trigger();
        auto *sql = window.form->findChild<TExecSQLForm *>();
        QVERIFY(sql);
        if (procedure) {
            sql->PageControl->setCurrentIndex(0);
            sql->ActiveMemo()->setPlainText(u"select n from feed"_s);
        } else {
            sql->PageControl->setCurrentIndex(1);
            sql->ActiveMemo()->setPlainText(
                u"set term ^;\n"
                "execute block as begin\n"
                "  execute statement 'insert into pending values (7)'\n"
                "    on external '%1' as user 'SYSDBA' password '%2';\n"
                "end^\n"
                "set term ;^\n"_s.arg(work == u"network"_s ? TestServer::connectionString(path)
                                                             : path,
                                       TestServer::info().password));
        }
        sql->actExecute->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!sql->Running(), 30000);
        if (procedure) {
            // Nothing inserted yet: the first rows hold none of it.
            QVERIFY(!sql->HasPendingWork());
            TDataSetModel &rows = *sql->DataSource;
            const int wanted = toTheEnd ? 5000 : 3500;
            for (int batch = 0; batch < 100 && rows.rowCount() < wanted &&
                                rows.canFetchMore(QModelIndex());
                 ++batch) {
                rows.fetchMore(QModelIndex());
                QTRY_VERIFY_WITH_TIMEOUT(!sql->Running() && !rows.FetchWanted(), 30000);
            }
            QVERIFY(rows.rowCount() >= wanted);
            // Counted once the cursor has given its last row; before that,
            // only when something is about to drop the transaction.
            QCOMPARE(rows.canFetchMore(QModelIndex()), !toTheEnd);
            QCOMPARE(sql->HasPendingWork(), toTheEnd);
            QCOMPARE(sql->actRollback->isEnabled(), toTheEnd);
        }
        QCOMPARE(pendingRows(), u"0"_s);
        window.boxes.clear();
        window.boxes.addAnswer(Platform::IdYes);
        if (action == u"close"_s) {
            window.boxes.addAnswer(Platform::IdYes);
            window.form->close();
            QCOMPARE(window.texts(), (QStringList{Msg(88), Msg(86)}));
            QVERIFY(!window.form->isVisible());
        } else {
            window.form->mmDatabases->actions().at(1)->trigger();
            QCOMPARE(window.texts(), QStringList{Msg(86)});
            QCOMPARE(ConfigData->ActiveDB, 1);
        }
        QCOMPARE(pendingRows(), procedure ? u"100"_s : u"1"_s);
        QVERIFY(!sql->Database()->Connected());
    }

    // While a statement runs nothing else starts, and closing the program
    // asks first ("Нет" leaves the statement running); stopping it gives
    // everything back.
    void runHoldsTheWindow()
    {
        IBTest::exec(path,
                     {u"insert into pending select 1 from rdb$relations a, rdb$relations b"_s});
        Window window(description(path));
        window.form->actExecSQL->trigger();
        auto *sql = window.form->findChild<TExecSQLForm *>();
        QVERIFY(sql);
        sql->memQuery->setPlainText(
            u"select count(*) from pending a, pending b, pending c where a.i + b.i = c.i + 1"_s);
        sql->actExecute->trigger();
        QVERIFY(sql->Running());
        QVERIFY(!window.form->actExit->isEnabled());
        QVERIFY(!window.form->actBackup->isEnabled());
        window.boxes.addAnswer(Platform::IdNo);
        window.form->close();
        QVERIFY(window.form->isVisible());
        QCOMPARE(window.texts(), QStringList{Msg(88)});
        QVERIFY(sql->Running());
        sql->CancelRun();
        QTRY_VERIFY_WITH_TIMEOUT(!sql->Running(), 30000);
        QVERIFY(window.form->actExit->isEnabled());
        QVERIFY(window.form->actBackup->isEnabled());
        QCOMPARE(window.texts(), (QStringList{Msg(88), FormatMsg(101, u"SQL запрос"_s)}));
    }

    // Rows read WITH LOCK are work the window holds, as changes are: the
    // buttons offer to end it, and clearing the table asks about it first
    // and then does what was answered, never waiting on the window's own
    // locks.
    void lockedRowsArePendingWork_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("rows"); // left in the table, seen from outside
        QTest::newRow("yes") << int(Platform::IdYes) << u"0"_s;
        QTest::newRow("no") << int(Platform::IdNo) << u"0"_s;
        QTest::newRow("cancel") << int(Platform::IdCancel) << u"3"_s;
    }

    void lockedRowsArePendingWork()
    {
        QFETCH(int, answer);
        QFETCH(QString, rows);
        IBTest::exec(path, {u"insert into pending values (1)"_s, u"insert into pending values (2)"_s,
                            u"insert into pending values (3)"_s});
        Window window(description(path, {{u"PENDING"_s, u"Ожидающие"_s}}));
        window.form->actExecSQL->trigger();
        auto *sql = window.form->findChild<TExecSQLForm *>();
        QVERIFY(sql);
        sql->memQuery->setPlainText(u"select i from pending with lock"_s);
        sql->actExecute->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!sql->Running(), 30000);
        QCOMPARE(window.texts(), QStringList{Msg(67)});
        // The server holds the window's locks.
        QVERIFY(DbOps::queryValue(path, u"select sum(r.mon$record_locks) from mon$transactions t"
                                        " join mon$record_stats r on r.mon$stat_id = t.mon$stat_id"
                                        " where t.mon$attachment_id <> current_connection"_s)
                    .toInt() > 0);
        QVERIFY(sql->HasPendingWork());
        QVERIFY(sql->actCommit->isEnabled());
        QVERIFY(sql->actRollback->isEnabled());

        window.boxes.clear();
        QAction *item = nullptr;
        for (QAction *candidate : window.form->mmClearTable->actions()) {
            if (candidate->text() == u"Ожидающие"_s)
                item = candidate;
        }
        QVERIFY(item);
        window.boxes.addAnswer(Platform::IdYes); // clear the table?
        window.boxes.addAnswer(answer);          // and the window's work?
        QElapsedTimer clock;
        clock.start();
        item->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(window.form->Idle(), 30000);
        // Waiting on the window's own locks would take the whole lock
        // timeout, ten seconds.
        QVERIFY2(clock.elapsed() < 9000,
                 qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(window.texts().mid(0, 2), (QStringList{FormatMsg(85, u"Ожидающие"_s), Msg(86)}));
        if (answer == Platform::IdCancel)
            QCOMPARE(window.texts().size(), 2);
        else
            QCOMPARE(window.texts().value(2), FormatMsg(53, u"Ожидающие"_s));
        QCOMPARE(pendingRows(), rows);
        QCOMPARE(sql->HasPendingWork(), answer == Platform::IdCancel);
    }

    // Cancel while the window waits for a server that does not answer ends
    // the wait at once; the window goes on working.
    void cancelWhileConnecting()
    {
        Window window(description(path));
        window.form->actExecSQL->trigger();
        auto *sql = window.form->findChild<TExecSQLForm *>();
        QVERIFY(sql);
        TDBInfo *info = window.form->CurrentDBInfo();
        const QString server = info->Server;
        {
            LoopbackPorts::SilentPort silent;
            QVERIFY(silent.port() > 0);
            info->Server = u"127.0.0.1/%1"_s.arg(silent.port());
            sql->memQuery->setPlainText(u"select 1 from rdb$database"_s);
            sql->actExecute->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(PauseForm && PauseForm->Shown(), 30000);
            QVERIFY(sql->Running());
            QElapsedTimer clock;
            clock.start();
            PauseForm->btnCancelClick();
            // At once: far within the ten seconds a connection waits for a
            // silent server, with room for a loaded machine's slow turns.
            QTRY_VERIFY_WITH_TIMEOUT(!sql->Running(), 30000);
            QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
            QCOMPARE(window.texts(), QStringList{FormatMsg(101, u"SQL запрос"_s)});
            QVERIFY(window.form->actExit->isEnabled());
            QVERIFY(!PauseForm->isVisible());
        }
        // The silent server has gone; the attempt given up on ends, and the
        // next run reaches the real one.
        info->Server = server;
        window.boxes.clear();
        sql->actExecute->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!sql->Running(), 30000);
        QCOMPARE(window.texts(), QStringList{Msg(67)});
    }

    void answers_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("done");    // the action went on
        QTest::addColumn<QString>("rows"); // pending rows seen from outside

        for (const QString &action :
             {u"another database"_s, u"close"_s, u"shutdown"_s, u"set generators"_s,
              u"full sweep"_s}) {
            QTest::addRow("%s, yes", qPrintable(action))
                << action << int(Platform::IdYes) << true << u"1"_s;
            QTest::addRow("%s, no", qPrintable(action))
                << action << int(Platform::IdNo) << true << u"0"_s;
            QTest::addRow("%s, cancel", qPrintable(action))
                << action << int(Platform::IdCancel) << false << u"0"_s;
        }
    }

    void answers()
    {
        QFETCH(QString, action);
        QFETCH(int, answer);
        QFETCH(bool, done);
        QFETCH(QString, rows);

        Window window(description(path, {}, {{u"COUNTER"_s, u"Счётчик"_s}}));
        TExecSQLForm *sql = leaveWorkPending(window);
        QVERIFY(sql);
        QCOMPARE(pendingRows(), u"0"_s);
        window.boxes.clear();
        if (action == u"another database"_s) {
            TDBInfo other = description(path + u".other"_s);
            other.Description = u"Другая"_s;
            ConfigData->Databases.push_back(other);
            window.form->FillDatabasesMenu();
            window.boxes.addAnswer(answer);
            window.form->mmDatabases->actions().at(1)->trigger();
            QCOMPARE(window.texts(), QStringList{Msg(86)});
            QCOMPARE(ConfigData->ActiveDB, done ? 1 : 0);
            QCOMPARE(window.form->mmDatabases->actions().at(done ? 1 : 0)->isChecked(), true);
        } else if (action == u"close"_s) {
            window.boxes.addAnswer(Platform::IdYes); // "Закончить работу с программой?"
            window.boxes.addAnswer(answer);
            window.form->close();
            QCOMPARE(window.texts(), (QStringList{Msg(88), Msg(86)}));
            QCOMPARE(window.form->isVisible(), !done);
        } else if (action == u"full sweep"_s) {
            // The sweep ends with a restore that replaces the database.
            window.boxes.addAnswer(answer);
            window.form->FullSweep(nullptr);
            QCOMPARE(window.texts().value(0), Msg(86));
            if (done)
                QCOMPARE(window.texts().mid(1), QStringList{Msg(44)});
            else
                QCOMPARE(window.texts().size(), 1);
            QCOMPARE(DbOps::queryValue(path, u"select mon$shutdown_mode from mon$database"_s),
                     u"0"_s);
        } else if (action == u"set generators"_s) {
            // A write of the window's database: the window's changes are
            // settled first, so that the write never waits on their locks.
            window.form->actGenerators->trigger();
            TGeneratorsSetForm &page = *window.form->generatorsSetForm();
            page.lvwItems->setCurrentItem(page.lvwItems->topLevelItem(0));
            page.sedValue->setValue(42);
            QTest::mouseClick(page.btnEdit, Qt::LeftButton);
            window.boxes.addAnswer(answer);
            QTest::mouseClick(page.btnOK, Qt::LeftButton);
            QCOMPARE(window.texts(), done ? (QStringList{Msg(86), Msg(47)}) : QStringList{Msg(86)});
            QCOMPARE(DbOps::queryValue(path, u"select gen_id(counter, 0) from rdb$database"_s),
                     done ? u"42"_s : u"0"_s);
            DbOps::queryValue(path, u"set generator counter to 0"_s);
        } else {
            window.boxes.addAnswer(answer);
            window.form->Shutdown(nullptr);
            QCOMPARE(window.texts().value(0), Msg(86));
            if (done) {
                QTRY_VERIFY(window.texts().contains(Msg(49)));
                window.form->BringOnLine(nullptr);
                QTRY_VERIFY(window.texts().contains(Msg(30)));
            } else {
                QCOMPARE(window.texts().size(), 1);
            }
        }
        QCOMPARE(pendingRows(), rows);
        QCOMPARE(sql->HasPendingWork(), !done);
        QCOMPARE(sql->Database()->Connected(), !done);
        if (!done) {
            // Kept: still there to be discarded.
            window.boxes.addAnswer(Platform::IdYes);
            sql->actRollback->trigger();
            QVERIFY(!sql->HasPendingWork());
        }
    }
};

QTEST_MAIN(TestSQLWindowFlows)
#include "tst_sqlwindowflows.moc"
