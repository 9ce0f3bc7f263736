// The SQL window against the fixture's server: queries into the grid with
// rows fetched as it scrolls, scripts, commit and rollback, and the
// histories of texts run.
#include "dbopsutil.h"
#include "ibtestdb.h"

#include "sqlwindow/datasetmodel.h"
#include "sqlwindow/execsqlform.h"
#include "sqlwindow/updown.h"
#include "common/messages.h"
#include "config/configdata.h"
#include "config/dbinfo.h"
#include "db/dbdata.h"
#include "db/pauseform.h"
#include "dbclient/ibdatabase.h"
#include "dbclient/ibdataset.h"
#include "dbclient/ibtransaction.h"
#include "platform/messagebox.h"
#include "platform/filedialog_gui.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using Platform::MessageBoxRecorder;

namespace {

const QString caption = u"Выполнение SQL запросов / сценариев"_s;
constexpr int bigRows = 10000;

// The database of the tests: a few small tables and one of 10,000 rows.
const QString schema = uR"(
create table people (id integer, name varchar(30));
insert into people values (1, 'Один');
insert into people values (2, null);
insert into people values (3, 'Три');
create table pending (i integer);
create table big (n integer);
set term ^ ;
execute block as
declare i integer = 0;
begin
  while (i < 10000) do begin i = i + 1; insert into big values (:i); end
end^
set term ; ^
)"_s;

QStringList boxTexts(const MessageBoxRecorder &boxes)
{
    QStringList texts;
    for (const auto &box : boxes.boxes())
        texts.append(box.text);
    return texts;
}

} // namespace

class TestExecSQLFormServer : public QObject
{
    Q_OBJECT

private:
    QString path;
    QTemporaryDir settingsDir;
    std::unique_ptr<DbOps::TestLog> log;
    std::unique_ptr<TConfigData> config;
    std::unique_ptr<TDBData> data;
    std::unique_ptr<TExecSQLForm> form;

    TDataSetModel *model() const { return form->DataSource; }
    QString cell(int row, int column) const
    {
        return model()->data(model()->index(row, column)).toString();
    }
    QString count(const QString &table) const
    {
        return DbOps::queryValue(path, u"select count(*) from "_s + table);
    }

    void showForm()
    {
        form->resize(700, 500);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    // Types `text` into the page's editor (0 query, 1 script) and runs it.
    void run(int page, const QString &text)
    {
        form->PageControl->setCurrentIndex(page);
        form->ActiveMemo()->setPlainText(text);
        form->actExecute->trigger();
    }

    // Lets the view ask for rows until it has what it shows.
    void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(5);
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        VELMO_REQUIRE_SERVER();
        path = DbOps::makeDatabase(u"sqlwindow"_s, schema);
        QCOMPARE(DbOps::queryValue(path, u"select count(*) from big"_s), QString::number(bigRows));
        log = std::make_unique<DbOps::TestLog>();
        TConfigData::setDefaultFileName(settingsDir.filePath(u"velmo.settings"_s));
        config = std::make_unique<TConfigData>();
        config->SaveOnExit = false;
        TDBInfo info;
        info.Description = u"Тестовая"_s;
        info.Server = TestServer::serverText();
        info.Protocol = u"TCP"_s;
        info.Database = path;
        info.Dialect = 3;
        info.CharSet = u"UTF8"_s;
        info.SetPassword(TestServer::info().password);
        config->Databases = {info};
        config->ActiveDB = 0;
        data = std::make_unique<TDBData>();
        QCOMPARE(DBData, data.get());
        TPauseForm::setShowDelayLimit(0);
    }

    void init()
    {
        form = std::make_unique<TExecSQLForm>();
        form->SetDataSet(DBData->IBDataSet);
    }

    void cleanup()
    {
        form.reset();
        if (data->IBTransaction->InTransaction())
            data->IBTransaction->Rollback();
        data->IBDatabase->Close();
        IBTest::exec(path, {u"delete from pending"_s});
    }

    void cleanupTestCase()
    {
        form.reset();
        data.reset();
        config.reset();
        TConfigData::setDefaultFileName(QString());
    }

    void queryShowsColumnsAndRows()
    {
        MessageBoxRecorder boxes;
        showForm();
        run(0, u"select id, name as \"Имя\" from people order by id"_s);
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().at(0).text, Msg(67));
        QCOMPARE(boxes.boxes().at(0).caption, caption);
        QCOMPARE(boxes.boxes().at(0).flags, 0x40u);
        settle();
        QCOMPARE(model()->columnCount(), 2);
        QCOMPARE(model()->headerData(0, Qt::Horizontal).toString(), u"ID"_s);
        QCOMPARE(model()->headerData(1, Qt::Horizontal).toString(), u"Имя"_s);
        QCOMPARE(model()->rowCount(), 3);
        QCOMPARE(cell(0, 0), u"1"_s);
        QCOMPARE(cell(0, 1), u"Один"_s);
        QCOMPARE(cell(1, 1), QString()); // null
        QCOMPARE(cell(2, 1), u"Три"_s);
        QCOMPARE(model()->data(model()->index(0, 0), Qt::TextAlignmentRole).toInt() &
                     Qt::AlignRight,
                 int(Qt::AlignRight));
        QVERIFY(!model()->canFetchMore(QModelIndex()));
        QVERIFY(form->actCommit->isEnabled());
        QVERIFY(form->actRollback->isEnabled());
        // The first run on an empty history.
        QCOMPARE(form->QueryHistory(),
                 QStringList{u"select id, name as \"Имя\" from people order by id"_s});
        QCOMPARE(form->lblQueryHistory->text(), u"1/1"_s);
        QVERIFY(!form->QueryModified());
    }

    // 10,000 rows: the grid holds a first batch until it is scrolled down.
    void rowsComeAsTheGridScrolls()
    {
        MessageBoxRecorder boxes;
        showForm();
        run(0, u"select n from big order by n"_s);
        settle();
        const int first = model()->rowCount();
        QVERIFY2(first > 1 && first <= 1 + TDataSetModel::FetchBatch,
                 qPrintable(QString::number(first)));
        QCOMPARE(DBData->IBDataSet->RecordCount(), first);
        QVERIFY(model()->canFetchMore(QModelIndex()));

        int scrolls = 0;
        while (model()->rowCount() < bigRows && scrolls < 1000) {
            form->DBGrid->scrollToBottom();
            QCoreApplication::processEvents();
            ++scrolls;
        }
        QCOMPARE(model()->rowCount(), bigRows);
        QVERIFY2(scrolls >= bigRows / TDataSetModel::FetchBatch - 1,
                 qPrintable(QString::number(scrolls)));
        QCOMPARE(cell(0, 0), u"1"_s);
        QCOMPARE(cell(bigRows - 1, 0), QString::number(bigRows));
        QVERIFY(!model()->canFetchMore(QModelIndex()));
        QCOMPARE(boxTexts(boxes), QStringList{Msg(67)});
    }

    // A query run while the grid still fetches the last one's rows shows
    // the new rows only.
    void rerunWhileFetching()
    {
        MessageBoxRecorder boxes;
        showForm();
        run(0, u"select n from big order by n"_s);
        settle();
        QVERIFY(model()->canFetchMore(QModelIndex()));
        model()->fetchMore(QModelIndex());
        QVERIFY(model()->FetchPending());
        run(0, u"select 'новая' as c from rdb$database"_s);
        settle();
        QCOMPARE(model()->columnCount(), 1);
        QCOMPARE(model()->headerData(0, Qt::Horizontal).toString(), u"C"_s);
        QCOMPARE(model()->rowCount(), 1);
        QCOMPARE(cell(0, 0), u"новая"_s);
        QCOMPARE(boxTexts(boxes), (QStringList{Msg(67), Msg(67)}));
    }

    // The model on its own: a batch asked for before the data set was
    // reopened is dropped, not fetched from the new rows.
    void staleBatchIsDropped()
    {
        TIBDatabase database;
        IBTest::connect(database, path);
        TIBTransaction transaction;
        transaction.SetDefaultDatabase(&database);
        TIBDataSet dataSet;
        dataSet.SetDatabase(&database);
        dataSet.SetTransaction(&transaction);
        TDataSetModel model;
        model.SetDataSet(&dataSet);

        dataSet.SetSelectSQL(u"select n from big order by n"_s);
        dataSet.Open();
        QCOMPARE(model.rowCount(), 1);
        model.fetchMore(QModelIndex());
        const quint64 generation = model.Generation();
        dataSet.SetSelectSQL(u"select n + 100000 from big order by n"_s);
        dataSet.Open();
        QVERIFY(model.Generation() > generation);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(dataSet.RecordCount(), 1);
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.data(model.index(0, 0)).toString(), u"100001"_s);

        // A request of the current rows is served, one batch.
        model.fetchMore(QModelIndex());
        model.fetchMore(QModelIndex()); // already asked: no second batch
        QTRY_COMPARE(model.rowCount(), 1 + TDataSetModel::FetchBatch);
        QCoreApplication::processEvents();
        QCOMPARE(model.rowCount(), 1 + TDataSetModel::FetchBatch);
        QCOMPARE(model.data(model.index(TDataSetModel::FetchBatch, 0)).toString(),
                 QString::number(100001 + TDataSetModel::FetchBatch));

        transaction.Commit(); // ends the cursor: the model empties
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.columnCount(), 0);
    }

    // A row that fails while the grid scrolls stops the fetching with one box.
    void fetchFailure()
    {
        MessageBoxRecorder boxes;
        showForm();
        run(0, u"select 100 / (n - 9000) as q from big"_s);
        settle();
        QCOMPARE(boxTexts(boxes), QStringList{Msg(67)});
        int scrolls = 0;
        while (model()->canFetchMore(QModelIndex()) && scrolls < 1000) {
            form->DBGrid->scrollToBottom();
            QCoreApplication::processEvents();
            ++scrolls;
        }
        QVERIFY(!model()->canFetchMore(QModelIndex()));
        QCOMPARE(boxes.boxes().size(), 2);
        const auto &failure = boxes.boxes().at(1);
        QVERIFY2(failure.text.startsWith(Msg(63)), qPrintable(failure.text));
        QVERIFY2(failure.text.contains(u"divide by zero"_s), qPrintable(failure.text));
        QCOMPARE(failure.flags, 0x10u);
        QVERIFY(model()->rowCount() > 1 && model()->rowCount() < 9000);
        form->DBGrid->scrollToBottom();
        settle();
        QCOMPARE(boxes.boxes().size(), 2);
        QVERIFY(log->text().contains(u"divide by zero"_s));
    }

    void queryError()
    {
        MessageBoxRecorder boxes;
        run(0, u"select no_such_column from rdb$database"_s);
        QCOMPARE(boxes.boxes().size(), 1);
        QVERIFY(boxes.boxes().at(0).text.startsWith(Msg(63) + u"\n\n"_s));
        QVERIFY(boxes.boxes().at(0).text.contains(u"NO_SUCH_COLUMN"_s));
        QCOMPARE(boxes.boxes().at(0).flags, 0x10u);
        QCOMPARE(boxes.boxes().at(0).caption, caption);
        QCOMPARE(form->QueryHistoryCount(), 0);
        QVERIFY(form->QueryModified());
        QVERIFY(form->actCommit->isEnabled());
        QVERIFY(log->text().contains(u"NO_SUCH_COLUMN"_s));
    }

    // A script that sets its own terminator for a procedure body, whose work
    // waits in the transaction until it is applied.
    void scriptWithProcedure()
    {
        MessageBoxRecorder boxes;
        run(1, u"create table filled (i integer);\n"
               "set term ^ ;\n"
               "create procedure fill (n integer) as\n"
               "declare i integer = 0;\n"
               "begin\n"
               "  while (i < n) do begin i = i + 1; insert into filled values (:i); end\n"
               "end^\n"
               "set term ; ^\n"
               "execute procedure fill 5;"_s);
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().at(0).text, Msg(68));
        QCOMPARE(boxes.boxes().at(0).flags, 0x40u);
        QCOMPARE(form->ScriptHistoryCount(), 1);
        QCOMPARE(form->lblScriptHistory->text(), u"1/1"_s);
        QCOMPARE(form->QueryHistoryCount(), 0);
        QVERIFY(form->actCommit->isEnabled());
        QCOMPARE(count(u"filled"_s), u"0"_s); // not applied yet

        boxes.addAnswer(Platform::IdYes);
        form->actCommit->trigger();
        QCOMPARE(count(u"filled"_s), u"5"_s);
    }

    void failingStatement()
    {
        MessageBoxRecorder boxes;
        run(1, u"insert into pending values (1);\n"
               "\n"
               "insert into missing_table\n"
               "  values (2);\n"
               "insert into pending values (3);"_s);
        QCOMPARE(boxes.boxes().size(), 1);
        const auto &box = boxes.boxes().at(0);
        QVERIFY2(
            box.text.startsWith(FormatMsg(62, 3, u"insert into missing_table\n  values (2)"_s)),
            qPrintable(box.text));
        QVERIFY(box.text.contains(u"MISSING_TABLE"_s));
        QCOMPARE(box.flags, 0x10u);
        QCOMPARE(box.caption, caption);
        QCOMPARE(form->ScriptHistoryCount(), 0);
        QVERIFY(form->ScriptModified());
        QVERIFY(log->text().contains(u"MISSING_TABLE"_s));

        // The statement before the failing one ran, and can be undone.
        QVERIFY(form->actRollback->isEnabled());
        boxes.addAnswer(Platform::IdYes);
        form->actRollback->trigger();
        QCOMPARE(count(u"pending"_s), u"0"_s);
    }

    void commitAndRollback_data()
    {
        QTest::addColumn<bool>("commit");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("rows"); // seen from another connection afterwards
        QTest::newRow("commit") << true << int(Platform::IdYes) << QStringList{Msg(86), Msg(26)}
                                << u"1"_s;
        QTest::newRow("commit refused")
            << true << int(Platform::IdNo) << QStringList{Msg(86)} << u"0"_s;
        QTest::newRow("rollback") << false << int(Platform::IdYes) << QStringList{Msg(87), Msg(27)}
                                  << u"0"_s;
        QTest::newRow("rollback refused")
            << false << int(Platform::IdNo) << QStringList{Msg(87)} << u"0"_s;
    }

    void commitAndRollback()
    {
        QFETCH(bool, commit);
        QFETCH(int, answer);
        QFETCH(QStringList, messages);
        QFETCH(QString, rows);
        MessageBoxRecorder boxes;
        run(0, u"insert into pending values (42)"_s);
        QCOMPARE(boxTexts(boxes), QStringList{Msg(67)});
        QCOMPARE(count(u"pending"_s), u"0"_s);
        boxes.clear();
        boxes.addAnswer(answer);
        (commit ? form->actCommit : form->actRollback)->trigger();
        QCOMPARE(boxTexts(boxes), messages);
        QCOMPARE(boxes.boxes().at(0).flags, 0x24u);
        if (messages.size() > 1)
            QCOMPARE(boxes.boxes().at(1).flags, 0x40u);
        QCOMPARE(count(u"pending"_s), rows);
        const bool ended = answer == Platform::IdYes;
        QCOMPARE(form->actCommit->isEnabled(), !ended);
        QCOMPARE(form->actRollback->isEnabled(), !ended);
        QCOMPARE(DBData->IBTransaction->InTransaction(), !ended);
    }

    // The next run reconnects, and the reconnect commits what waited.
    void nextRunCommits()
    {
        MessageBoxRecorder boxes;
        run(0, u"insert into pending values (7)"_s);
        QCOMPARE(count(u"pending"_s), u"0"_s);
        run(0, u"select count(*) from pending"_s);
        QCOMPARE(count(u"pending"_s), u"1"_s);
        settle();
        QCOMPARE(cell(0, 0), u"1"_s);
    }

    void history()
    {
        MessageBoxRecorder boxes;
        const auto text = [](int n) { return u"select %1 from rdb$database"_s.arg(n); };
        for (int n = 1; n <= 11; ++n)
            run(0, text(n));
        QCOMPARE(boxes.boxes().size(), 11);
        QStringList expected;
        for (int n = 2; n <= 11; ++n)
            expected.append(text(n));
        QCOMPARE(form->QueryHistory(), expected); // the oldest went
        QCOMPARE(form->lblQueryHistory->text(), u"10/10"_s);
        QCOMPARE(form->udQueryHistory->Position(), 9);

        // Stepping back shows the entry; running it again adds nothing.
        form->udQueryHistory->Step(-1);
        QCOMPARE(form->memQuery->toPlainText(), text(10));
        QCOMPARE(form->lblQueryHistory->text(), u"9/10"_s);
        QVERIFY(!form->QueryModified());
        form->actExecute->trigger();
        QCOMPARE(form->QueryHistory(), expected);

        // Beyond the newest entry the step is refused.
        form->udQueryHistory->Step(1);
        QCOMPARE(form->lblQueryHistory->text(), u"10/10"_s);
        form->memQuery->setPlainText(u"typed, not run"_s);
        form->udQueryHistory->Step(1);
        QCOMPARE(form->udQueryHistory->Position(), 9);
        QCOMPARE(form->memQuery->toPlainText(), u"typed, not run"_s);
        QCOMPARE(form->lblQueryHistory->text(), u"10/10"_s);

        // Back at the third entry of a full history, a new text still drops
        // the oldest and becomes the newest.
        for (int i = 0; i < 7; ++i)
            form->udQueryHistory->Step(-1);
        QCOMPARE(form->lblQueryHistory->text(), u"3/10"_s);
        QCOMPARE(form->memQuery->toPlainText(), text(4));
        run(0, text(12));
        expected.removeFirst();
        expected.append(text(12));
        QCOMPARE(form->QueryHistory(), expected);
        QCOMPARE(form->udQueryHistory->Position(), 9);
        QCOMPARE(form->lblQueryHistory->text(), u"10/10"_s);

        // The script history is a separate one.
        QCOMPARE(form->ScriptHistoryCount(), 0);
        QCOMPARE(form->lblScriptHistory->text(), u"0/0"_s);
    }

    // A loaded text counts as changed: its first run is kept, its second
    // is not.
    void loadedTextGoesIntoHistory()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(u"script.sql"_s);
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("insert into pending values (1);\ninsert into pending values (2);\n");
        }
        MessageBoxRecorder boxes;
        Platform::FileDialogRecorder dialogs;
        form->PageControl->setCurrentIndex(1);
        dialogs.setNextFileName(file);
        form->actLoad->trigger();
        form->actExecute->trigger();
        form->actExecute->trigger();
        QCOMPARE(boxTexts(boxes), (QStringList{Msg(68), Msg(68)}));
        QCOMPARE(
            form->ScriptHistory(),
            QStringList{u"insert into pending values (1);\ninsert into pending values (2);"_s});
        // The second run's reconnect committed the first one's rows.
        QCOMPARE(count(u"pending"_s), u"2"_s);
    }

    void resetClosesTheGrid()
    {
        MessageBoxRecorder boxes;
        run(0, u"select id from people"_s);
        QVERIFY(DBData->IBDataSet->Active());
        QCOMPARE(model()->rowCount(), 1);
        form->ResetForm();
        QVERIFY(!DBData->IBDataSet->Active());
        QCOMPARE(model()->rowCount(), 0);
        QCOMPARE(model()->columnCount(), 0);
        QVERIFY(form->memQuery->toPlainText().isEmpty());
        QVERIFY(!form->actCommit->isEnabled()); // the grid's data set closed
        QCOMPARE(form->QueryHistoryCount(), 1);
    }

    // A refused connection is reported by the module; the window stays.
    void connectionRefused()
    {
        TDBInfo &info = config->Databases.at(0);
        const QString password = info.Password;
        info.SetPassword(u"wrong"_s);
        MessageBoxRecorder boxes;
        run(0, u"select 1 from rdb$database"_s);
        info.Password = password;
        QCOMPARE(boxTexts(boxes), QStringList{Msg(20)});
        QCOMPARE(form->QueryHistoryCount(), 0);
        QVERIFY(!form->actCommit->isEnabled());
    }
};

QTEST_MAIN(TestExecSQLFormServer)
#include "tst_execsqlform.moc"
