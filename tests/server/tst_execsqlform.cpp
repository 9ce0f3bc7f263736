// The SQL window against the fixture's server: queries into the grid with
// rows fetched as it scrolls, scripts, commit and rollback on the window's
// own transaction (checked from a second connection), runs on a worker that
// can be stopped, and the histories of texts run.
#include "dbopsutil.h"
#include "ibtestdb.h"

#include "common/messages.h"
#include "config/configdata.h"
#include "config/dbinfo.h"
#include "db/dbdata.h"
#include "db/pauseform.h"
#include "dbclient/ibdatabase.h"
#include "dbclient/ibdataset.h"
#include "dbclient/ibtransaction.h"
#include "platform/filedialog_gui.h"
#include "platform/messagebox.h"
#include "sqlwindow/datasetmodel.h"
#include "sqlwindow/dbgrid.h"
#include "sqlwindow/execsqlform.h"
#include "sqlwindow/updown.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

#include <unistd.h>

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
create procedure slow_rows (fast integer, n integer, spin integer) returns (i integer) as
declare j integer;
begin
  i = 0;
  while (i < n) do begin
    i = i + 1;
    if (i > fast) then begin j = 0; while (j < spin) do j = j + 1; end
    suspend;
  end
end^
set term ; ^
)"_s;

// A step count of slow_rows that makes one slow row take some 50 to 100 ms.
constexpr int slowSpin = 150000;

QString slowRows(int fast, int n)
{
    return u"select i from slow_rows(%1, %2, %3)"_s.arg(fast).arg(n).arg(slowSpin);
}

// 100 rows, each with a text blob of 1 MB.
const QString blobSchema = uR"(
create table blobs (id integer, b blob sub_type text);
set term ^ ;
execute block as
declare b blob sub_type text = 'x';
declare i integer = 0;
begin
  while (i < 20) do begin b = b || b; i = i + 1; end
  i = 0;
  while (i < 100) do begin insert into blobs values (:i, :b); i = i + 1; end
end^
set term ; ^
)"_s;

// What the process holds in memory.
qint64 residentBytes()
{
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * 4096 : 0;
}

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

    // The statements of the window's connection that the server is working
    // on, seen from another connection.
    int activeStatements() const
    {
        return DbOps::queryValue(
                   path, u"select count(*) from mon$statements s join mon$attachments a"
                         " on a.mon$attachment_id = s.mon$attachment_id"
                         " where a.mon$remote_pid = %1 and s.mon$state = 1"_s.arg(
                             QCoreApplication::applicationPid()))
            .toInt();
    }

    // Cuts the window's connection as a network glitch would: the socket of
    // this process to the server is destroyed. The window's is the only
    // connection this process keeps.
    bool cutWindowConnection() const
    {
        const QString address = DbOps::queryValue(
            path, u"select mon$remote_address from mon$attachments where mon$remote_pid = %1"
                  " and mon$attachment_id <> current_connection"_s.arg(
                      QCoreApplication::applicationPid()));
        const QString localPort = address.section(u'/', -1);
        if (localPort.toInt() <= 0)
            return false;
        QProcess ss;
        ss.start(u"ss"_s, {u"-K"_s, u"-t"_s,
                           u"dport = :%1 and sport = :%2"_s.arg(TestServer::info().port).arg(
                               localPort)});
        return ss.waitForFinished(10000) && ss.readAllStandardOutput().contains(localPort.toUtf8());
    }

    // The wait window is up: the job has lasted.
    static bool waitShown() { return PauseForm && PauseForm->Shown(); }

    void showForm()
    {
        form->resize(700, 500);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    // Runs what the editor holds and waits until the run has ended.
    void runAndWait()
    {
        form->actExecute->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!form->Running(), 60000);
    }

    // Types `text` into the page's editor (0 query, 1 script) and runs it.
    void run(int page, const QString &text)
    {
        form->PageControl->setCurrentIndex(page);
        form->ActiveMemo()->setPlainText(text);
        runAndWait();
    }

    // Lets the view ask for rows and blob texts until it has what it shows:
    // the window fetches them on a worker.
    void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QTRY_VERIFY_WITH_TIMEOUT(!form->Running() && !model()->FetchWanted() &&
                                     !model()->BlobsWanted(),
                                 30000);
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

    void init() { form = std::make_unique<TExecSQLForm>(); }

    void cleanup()
    {
        form.reset(); // rolls back whatever it left pending
        IBTest::exec(path,
                     {u"delete from pending"_s, u"update people set name = 'Один' where id = 1"_s});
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
        // Rows on show, nothing to apply.
        QVERIFY(!form->actCommit->isEnabled());
        QVERIFY(!form->actRollback->isEnabled());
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
        QCOMPARE(form->DataSet()->RecordCount(), first);
        QVERIFY(model()->canFetchMore(QModelIndex()));

        int scrolls = 0;
        while (model()->rowCount() < bigRows && scrolls < 1000) {
            form->DBGrid->scrollToBottom();
            settle();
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
        QVERIFY(model()->FetchWanted());
        run(0, u"select 'новая' as c from rdb$database"_s);
        settle();
        QCOMPARE(model()->columnCount(), 1);
        QCOMPARE(model()->headerData(0, Qt::Horizontal).toString(), u"C"_s);
        QCOMPARE(model()->rowCount(), 1);
        QCOMPARE(cell(0, 0), u"новая"_s);
        QCOMPARE(boxTexts(boxes), (QStringList{Msg(67), Msg(67)}));
    }

    // The model on its own asks nothing of the server: it says what the view
    // wants, and an answer meant for rows that have gone since is dropped.
    void modelAnswersBelongToTheirRows()
    {
        TIBDatabase database;
        IBTest::connect(database, path);
        TIBTransaction transaction;
        transaction.SetDefaultDatabase(&database);
        TIBDataSet dataSet;
        dataSet.SetDatabase(&database);
        dataSet.SetTransaction(&transaction);
        dataSet.SetBlobsOnDemand(true);
        TDataSetModel model;
        QSignalSpy wanted(&model, &TDataSetModel::MoreWanted);
        model.SetDataSet(&dataSet);

        dataSet.SetSelectSQL(u"select n, cast(n as blob sub_type text) from big order by n"_s);
        dataSet.Open();
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.data(model.index(0, 0)).toString(), u"1"_s);
        QCOMPARE(model.data(model.index(0, 1)).toString(), u"…"_s); // not read yet
        model.fetchMore(QModelIndex());
        model.fetchMore(QModelIndex()); // already asked
        QVERIFY(model.FetchWanted());
        QTRY_COMPARE(wanted.size(), 1);
        const quint64 before = model.Generation();
        const QList<TDataSetModel::Cell> cells = model.TakeWantedBlobs();
        QCOMPARE(cells, (QList<TDataSetModel::Cell>{{0, 1}}));

        dataSet.SetSelectSQL(u"select n + 100000, 'x' from big order by n"_s);
        dataSet.Open();
        QVERIFY(!model.FetchWanted());
        model.FetchDone(before, false);    // the old rows' end
        model.SetBlobTexts(before, cells, {u"old"_s});
        QVERIFY(model.canFetchMore(QModelIndex()));
        QCOMPARE(model.data(model.index(0, 0)).toString(), u"100001"_s);
        QCOMPARE(model.data(model.index(0, 1)).toString(), u"x"_s);

        // Rows fetched elsewhere and handed over appear; the end of the
        // cursor ends the asking.
        model.fetchMore(QModelIndex());
        QList<QList<QVariant>> rows;
        dataSet.FetchRows(TDataSetModel::FetchBatch, rows);
        dataSet.AppendRows(rows);
        model.FetchDone(model.Generation(), false);
        QCOMPARE(model.rowCount(), 1 + TDataSetModel::FetchBatch);
        QVERIFY(!model.canFetchMore(QModelIndex()));

        transaction.Commit(); // ends the cursor: the model empties
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.columnCount(), 0);
    }

    // Blobs are read when their cells are shown, a bounded prefix each: a
    // result of 100 rows of 1 MB opens at once and holds little memory.
    void blobsAreReadWhenShown()
    {
        // Filled without forced writes: 100 MB written page by page would
        // take minutes.
        const QString blobs = DbOps::makeDatabase(u"sqlblobs"_s, QString(), 8192);
        QString log;
        QCOMPARE(TestServer::runTool(u"gfix"_s,
                                     {u"-write"_s, u"async"_s, u"-user"_s, TestServer::info().user,
                                      u"-password"_s, DbOps::adminPassword(),
                                      TestServer::connectionString(blobs)},
                                     &log),
                 0);
        QCOMPARE(
            DbOps::runIsqlScript(u"connect '%1';\n"_s.arg(TestServer::connectionString(blobs)) +
                                     blobSchema + u"commit;\n"_s,
                                 &log),
            0);
        QCOMPARE(DbOps::queryValue(blobs, u"select count(*) from blobs"_s), u"100"_s);
        config->Databases.at(0).Database = blobs;
        MessageBoxRecorder boxes;
        showForm();
        run(0, u"select 1 from rdb$database"_s); // connected before measuring
        const qint64 before = residentBytes();
        QElapsedTimer clock;
        clock.start();
        run(0, u"select id, b from blobs order by id"_s);
        form->DBGrid->viewport()->repaint(); // the first paint shows the first rows
        const qint64 elapsed = clock.elapsed();
        const qint64 grown = residentBytes() - before;
        config->Databases.at(0).Database = path;
        QCOMPARE(boxTexts(boxes), (QStringList{Msg(67), Msg(67)}));
        QVERIFY2(elapsed < 3000, qPrintable(QString::number(elapsed)));
        QVERIFY2(grown < 40 * 1024 * 1024, qPrintable(QString::number(grown)));

        settle();
        QCOMPARE(model()->rowCount(), 100);
        QTRY_VERIFY(cell(0, 1) != u"…"_s);
        const QString shown = cell(0, 1);
        QCOMPARE(shown.size(), TDataSetModel::MaxDisplayLength + 1);
        QVERIFY(shown.startsWith(u"xxxxxxxx"_s));
        QVERIFY(shown.endsWith(u'…'));
        QCOMPARE(cell(99, 0), u"99"_s);
        QVERIFY(form->CloseDatabase());
    }

    // A cell shows the start of a long value; Ctrl+C copies the whole of it,
    // up to a bound for all the values copied at once, and says when the
    // bound cut them.
    void copyTakesWholeValues()
    {
        const QString values = DbOps::makeDatabase(
            u"sqlcopy"_s,
            u"create table long_values (id integer, v varchar(8000), b blob sub_type text);\n"
            "set term ^;\n"
            "execute block as declare b blob sub_type text = 'ab'; declare i int = 0; begin\n"
            "  while (i < 19) do begin b = b || b; i = i + 1; end\n"
            "  insert into long_values values (1, rpad('', 8000, 'xyz'), :b || 'END');\n"
            "  i = 2;\n"
            "  while (i <= 6) do begin insert into long_values values (:i, null, :b); i = i + 1;"
            " end\n"
            "end^\n"
            "set term ;^\n"_s,
            8192);
        QCOMPARE(DbOps::queryValue(values, u"select char_length(v) || '/' || char_length(b)"
                                           " from long_values where id = 1"_s),
                 u"8000/1048579"_s);
        config->Databases.at(0).Database = values;
        const auto restore = qScopeGuard([this] { config->Databases.at(0).Database = path; });
        MessageBoxRecorder boxes;
        showForm();
        run(0, u"select id, v, b from long_values order by id"_s);
        settle();
        QTRY_COMPARE(model()->rowCount(), 6);
        QCOMPARE(cell(0, 1).size(), TDataSetModel::MaxDisplayLength + 1);
        boxes.clear();

        TDBGrid *grid = form->DBGrid;
        grid->setFocus();
        const auto copy = [&](int top, int left, int bottom, int right) {
            grid->clearSelection();
            grid->selectionModel()->select(
                QItemSelection(model()->index(top, left), model()->index(bottom, right)),
                QItemSelectionModel::Select);
            QApplication::clipboard()->clear();
            QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
            return QApplication::clipboard()->text();
        };

        QString xyz;
        while (xyz.size() < 8000)
            xyz += u"xyz"_s;
        xyz.truncate(8000);
        QCOMPARE(copy(0, 1, 0, 1), xyz + u'\n');
        const QString blob = copy(0, 2, 0, 2);
        QCOMPARE(blob.size(), 1048579 + 1);
        QVERIFY(blob.startsWith(u"abab"_s));
        QVERIFY(blob.endsWith(u"abEND\n"_s));
        QVERIFY(boxes.boxes().isEmpty());

        // Six values of a megabyte each: the first four whole, the fifth cut
        // where the bound ends, the last empty; and the box says so.
        const QString column = copy(0, 2, 5, 2);
        const QStringList lines = column.split(u'\n');
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines.at(0), blob.chopped(1));
        QCOMPARE(lines.at(1).size(), 1048576);
        QCOMPARE(column.size() - 6, TDBGrid::MaxCopyLength);
        QVERIFY(lines.at(5).isEmpty());
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().at(0).flags, 0x30u);
        QCOMPARE(boxes.boxes().at(0).caption, caption);
        QVERIFY2(boxes.boxes().at(0).text.contains(QString::number(TDBGrid::MaxCopyLength)),
                 qPrintable(boxes.boxes().at(0).text));
        QVERIFY(form->CloseDatabase());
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
            settle();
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
        QVERIFY(!form->actCommit->isEnabled()); // nothing ran, nothing waits
        QVERIFY(log->text().contains(u"NO_SUCH_COLUMN"_s));
    }

    // Statements that our own components refuse before the server sees them:
    // the window reports them like the server's errors, in Russian, and the
    // window's transaction is left as it was.
    void refusedByOurComponents_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("message");
        QTest::addColumn<QString>("reason");
        const QString transactionComponent =
            u"Транзакции начинает и завершает компонент транзакции, а не операторы SQL"_s;
        QTest::newRow("commit as a query") << 0 << u"commit"_s << 63 << transactionComponent;
        QTest::newRow("set transaction as a query")
            << 0 << u"set transaction read committed"_s << 63 << transactionComponent;
        QTest::newRow("set transaction in a script")
            << 1 << u"insert into pending values (1);\nset transaction;"_s << 64
            << u"Транзакцию сценария завершают только COMMIT и ROLLBACK [WORK] [RETAIN]; "
               "SET TRANSACTION недопустим"_s;
    }

    void refusedByOurComponents()
    {
        QFETCH(int, page);
        QFETCH(QString, text);
        QFETCH(int, message);
        QFETCH(QString, reason);
        MessageBoxRecorder boxes;
        run(page, text);
        QCOMPARE(boxes.boxes().size(), 1);
        const auto &box = boxes.boxes().at(0);
        QVERIFY2(box.text.startsWith(Msg(message) + u"\n\n"_s), qPrintable(box.text));
        QVERIFY2(box.text.endsWith(reason), qPrintable(box.text));
        QCOMPARE(box.flags, 0x10u);
        QVERIFY(log->text().contains(reason));
        QCOMPARE(count(u"pending"_s), u"0"_s);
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

    // A statement that the server refuses while the script runs: message 64,
    // the line, the statement and the server's text.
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
        QVERIFY2(box.text.startsWith(Msg(64) + u"\n\nСтрока: 3\ninsert into missing_table\n"
                                               "  values (2)\n\n"_s),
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
        QCOMPARE(form->Transaction()->InTransaction(), !ended);
    }

    // The next run works in the same transaction: it sees what waits, and
    // commits nothing.
    void nextRunKeepsTheTransaction()
    {
        MessageBoxRecorder boxes;
        run(0, u"insert into pending values (7)"_s);
        QCOMPARE(count(u"pending"_s), u"0"_s);
        run(0, u"select count(*) from pending"_s);
        QCOMPARE(count(u"pending"_s), u"0"_s);
        settle();
        QCOMPARE(cell(0, 0), u"1"_s);
        QVERIFY(form->actRollback->isEnabled());
        boxes.addAnswer(Platform::IdYes);
        form->actRollback->trigger();
        QCOMPARE(count(u"pending"_s), u"0"_s);
        run(0, u"select count(*) from pending"_s);
        settle();
        QCOMPARE(cell(0, 0), u"0"_s);
    }

    // A pending UPDATE survives everything that uses the data module's
    // connection (the status check, the connection test, the generators
    // page, the list editors) and the next Execute, and "Отменить" still
    // undoes it.
    void pendingWorkSurvivesTheOthers()
    {
        MessageBoxRecorder boxes;
        run(0, u"update people set name = 'Изменено' where id = 1 returning name"_s);
        QVERIFY(form->HasPendingWork());
        QVERIFY(form->actCommit->isEnabled());
        QVERIFY(form->actRollback->isEnabled());
        const TDBInfo &info = config->Databases.at(0);
        QVERIFY(data->TestConnection(info.GetDatabaseName(), u"SYSDBA"_s, info.GetPassword(),
                                     info.Dialect));
        QVERIFY(data->Connect(info.GetDatabaseName(), u"SYSDBA"_s, info.GetPassword(), info.Dialect,
                              info.CharSet));
        data->IBDatabase->GetGeneratorNames();
        data->IBDatabase->GetTableNames(false);
        data->IBDatabase->Close();
        run(0, u"select name from people where id = 1"_s);
        settle();
        QCOMPARE(cell(0, 0), u"Изменено"_s);
        QCOMPARE(DbOps::queryValue(path, u"select name from people where id = 1"_s), u"Один"_s);
        QVERIFY(form->actRollback->isEnabled());

        boxes.addAnswer(Platform::IdYes);
        form->actRollback->trigger();
        QCOMPARE(DbOps::queryValue(path, u"select name from people where id = 1"_s), u"Один"_s);
        QVERIFY(!form->HasPendingWork());
        QVERIFY(!form->actRollback->isEnabled());
    }

    // Whatever ends the connection asks first while changes wait.
    void closingAsks_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QString>("rows"); // seen from another connection afterwards
        QTest::newRow("yes applies") << int(Platform::IdYes) << true << u"1"_s;
        QTest::newRow("no discards") << int(Platform::IdNo) << true << u"0"_s;
        QTest::newRow("cancel keeps") << int(Platform::IdCancel) << false << u"0"_s;
    }

    void closingAsks()
    {
        QFETCH(int, answer);
        QFETCH(bool, closed);
        QFETCH(QString, rows);
        MessageBoxRecorder boxes;
        run(0, u"insert into pending values (5)"_s);
        boxes.clear();
        boxes.addAnswer(answer);
        QCOMPARE(form->CloseDatabase(), closed);
        QCOMPARE(boxTexts(boxes), QStringList{Msg(86)});
        QCOMPARE(boxes.boxes().at(0).flags, 0x23u);
        QCOMPARE(count(u"pending"_s), rows);
        QCOMPARE(form->Database()->Connected(), !closed);
        QCOMPARE(form->HasPendingWork(), !closed);
        if (!closed) {
            // Still there to be undone.
            boxes.addAnswer(Platform::IdYes);
            form->actRollback->trigger();
            QCOMPARE(count(u"pending"_s), u"0"_s);
        }

        // With nothing pending it closes without a word.
        boxes.clear();
        run(0, u"select 1 from rdb$database"_s);
        QVERIFY(form->CloseDatabase());
        QCOMPARE(boxTexts(boxes), QStringList{Msg(67)});
    }

    // The end of the program that cannot ask rolls back.
    void discardRollsBack()
    {
        MessageBoxRecorder boxes;
        run(0, u"insert into pending values (6)"_s);
        form->DiscardWork();
        QCOMPARE(count(u"pending"_s), u"0"_s);
        QVERIFY(!form->Database()->Connected());
        QCOMPARE(boxTexts(boxes), QStringList{Msg(67)});
    }

    // DDL in a script is committed on its own; the data changes around it
    // wait for "Отменить".
    void scriptDDLLeavesTheDataPending()
    {
        MessageBoxRecorder boxes;
        run(1, u"insert into pending values (1);\n"
               "create table made_here (i integer);\n"
               "insert into made_here values (2);\n"
               "insert into pending values (3);"_s);
        QCOMPARE(boxTexts(boxes), QStringList{Msg(68)});
        QVERIFY(form->actRollback->isEnabled());
        boxes.addAnswer(Platform::IdYes);
        form->actRollback->trigger();
        QCOMPARE(count(u"pending"_s), u"0"_s);
        QCOMPARE(count(u"made_here"_s), u"0"_s); // the table stayed, its row did not
        IBTest::exec(path, {u"drop table made_here"_s});
    }

    // A long statement is stopped on the server while the interface thread
    // keeps serving events; the transaction stays usable.
    void cancelLongStatement()
    {
        MessageBoxRecorder boxes;
        run(0, u"insert into pending values (8)"_s);
        boxes.clear();
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start(10);
        form->memQuery->setPlainText(
            u"select count(*) from big a, big b, big c where a.n + b.n = c.n"_s);
        form->actExecute->trigger();
        QVERIFY(form->Running());
        QTest::qWait(300);
        QVERIFY(form->Running());
        QVERIFY2(ticks > 5, qPrintable(QString::number(ticks)));
        QElapsedTimer clock;
        clock.start();
        form->CancelRun();
        QTRY_VERIFY_WITH_TIMEOUT(!form->Running(), 10000);
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(boxTexts(boxes), QStringList{FormatMsg(101, u"SQL запрос"_s)});
        QCOMPARE(form->QueryHistory(), QStringList{u"insert into pending values (8)"_s});

        // The transaction still holds the earlier insert, and works on.
        QVERIFY(form->actRollback->isEnabled());
        run(0, u"select count(*) from pending"_s);
        settle();
        QCOMPARE(cell(0, 0), u"1"_s);
        QCOMPARE(count(u"pending"_s), u"0"_s);
    }

    // Stopping rows that come slowly, at every moment of a query: from the
    // wait window, or by running the next text. The run or the fetching ends
    // within a second with one outcome told, the server stops working for
    // the window, and the next run does not wait behind the last cursor.
    void slowRowsAreStopped_data()
    {
        QTest::addColumn<int>("fast");     // rows before the slow ones
        QTest::addColumn<QString>("stop"); // cancel, next run (while fetching, after)
        QTest::addColumn<QStringList>("told");
        QTest::newRow("first rows awaited") << 5 << u"cancel"_s << QStringList{u"101"_s};
        // The server sends the rows of a query in batches of several hundred:
        // rows beyond the first few thousand come in a later one.
        QTest::newRow("later rows come") << 5000 << u"cancel"_s << QStringList{u"67"_s, u"101"_s};
        QTest::newRow("next run while later rows come")
            << 5000 << u"next run"_s << QStringList{u"67"_s, u"67"_s};
        // The grid stopped fetching; the client library asked for more rows
        // before that, and the server is still making them.
        QTest::newRow("next run while the server makes rows")
            << 5000 << u"next run after"_s << QStringList{u"67"_s, u"67"_s};
    }

    void slowRowsAreStopped()
    {
        QFETCH(int, fast);
        QFETCH(QString, stop);
        QFETCH(QStringList, told);
        QStringList expected;
        for (const QString &number : told)
            expected.append(number == u"101"_s ? FormatMsg(101, u"SQL запрос"_s)
                                               : Msg(number.toInt()));
        MessageBoxRecorder boxes;
        showForm();
        form->PageControl->setCurrentIndex(0);
        form->memQuery->setPlainText(slowRows(fast, 1000000));
        form->actExecute->trigger();
        QElapsedTimer waiting;
        waiting.start();
        if (stop == u"next run after"_s) {
            // Scrolled close to the slow rows, then left alone.
            while (model()->rowCount() < fast - 2 * TDataSetModel::FetchBatch &&
                   waiting.elapsed() < 60000) {
                form->DBGrid->scrollToBottom();
                QTest::qWait(20);
            }
            QTRY_VERIFY(!form->Running());
            QTRY_COMPARE_WITH_TIMEOUT(activeStatements(), 1, 20000);
        } else {
            // Until a job waits for slow rows: the run itself, or the grid's
            // fetching as it is scrolled down.
            while (!waitShown() && waiting.elapsed() < 60000) {
                form->DBGrid->scrollToBottom();
                QTest::qWait(20);
            }
            QVERIFY(waitShown());
            QVERIFY(form->Running());
            // Each look attaches anew, which takes its time on a busy machine.
            QTRY_COMPARE_WITH_TIMEOUT(activeStatements(), 1, 20000);
        }
        const int rowsBefore = model()->rowCount();

        QElapsedTimer clock;
        clock.start();
        if (stop == u"cancel"_s) {
            PauseForm->btnCancelClick();
        } else {
            form->memQuery->setPlainText(u"select 'следующий' from rdb$database"_s);
            form->actExecuteExecute();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!form->Running(), 10000);
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(boxTexts(boxes), expected);
        QTRY_COMPARE(activeStatements(), 0);
        if (stop != u"cancel"_s) {
            settle();
            QCOMPARE(cell(0, 0), u"следующий"_s);
            return;
        }
        // The rows that came stay; no more are asked for.
        QVERIFY(model()->rowCount() >= rowsBefore);
        QVERIFY(!model()->canFetchMore(QModelIndex()));
        QVERIFY(!form->HasPendingWork());

        // The next run goes at once.
        boxes.clear();
        clock.restart();
        run(0, u"select 'следующий' from rdb$database"_s);
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(boxTexts(boxes), QStringList{Msg(67)});
    }

    // Scrolled to the end of a result whose last rows come slowly, the
    // window keeps painting and taking keys: the interface thread never
    // stops for more than a fraction of a second, and the wait window says
    // that rows are on their way.
    void scrollingKeepsTheWindowLive()
    {
        MessageBoxRecorder boxes;
        showForm();
        run(0, slowRows(5000, 5100));
        QCOMPARE(boxTexts(boxes), QStringList{Msg(67)});
        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        bool waitWindow = false;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] {
            longestGap = qMax(longestGap, sinceTick.restart());
            waitWindow = waitWindow || waitShown();
        });
        sinceTick.start();
        ticker.start(20);
        form->DBGrid->setFocus();
        QElapsedTimer clock;
        clock.start();
        while ((model()->canFetchMore(QModelIndex()) || form->Running()) &&
               clock.elapsed() < 60000) {
            QTest::keyClick(form->DBGrid, Qt::Key_End, Qt::ControlModifier);
            QTest::qWait(50);
        }
        ticker.stop();
        QCOMPARE(model()->rowCount(), 5100);
        QCOMPARE(cell(5099, 0), u"5100"_s);
        QVERIFY2(longestGap < 200, qPrintable(QString::number(longestGap)));
        QVERIFY(waitWindow);
        QCOMPARE(boxTexts(boxes), QStringList{Msg(67)});
    }

    // The connection is cut while a script runs, after the script has
    // committed a row: the run is not repeated (the row is there once), and
    // the box says that the connection was lost.
    void connectionCutMidRun()
    {
        if (::geteuid() != 0)
            QSKIP("cutting a connection (ss -K) needs the superuser");
        MessageBoxRecorder boxes;
        form->PageControl->setCurrentIndex(1);
        form->memScript->setPlainText(u"insert into pending values (1);\n"
                                      "commit;\n"
                                      "set term ^ ;\n"
                                      "execute block as declare i integer = 0; begin\n"
                                      "  while (i < 2000000000) do i = i + 1;\n"
                                      "end^\n"
                                      "set term ; ^"_s);
        form->actExecute->trigger();
        // The row is committed and the block runs on the server.
        QTRY_COMPARE_WITH_TIMEOUT(count(u"pending"_s), u"1"_s, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(activeStatements(), 1, 20000);
        QVERIFY(cutWindowConnection());
        QTRY_VERIFY_WITH_TIMEOUT(!form->Running(), 20000);
        QCOMPARE(boxes.boxes().size(), 1);
        const QString box = boxes.boxes().at(0).text;
        QVERIFY2(box.startsWith(Msg(64) + u"\n\nСоединение с базой данных потеряно"_s),
                 qPrintable(box));
        QCOMPARE(boxes.boxes().at(0).flags, 0x10u);
        QCOMPARE(count(u"pending"_s), u"1"_s);
        QVERIFY(!form->HasPendingWork());
        QVERIFY(!form->actCommit->isEnabled());
        QCOMPARE(form->ScriptHistoryCount(), 0);

        // The next run connects anew.
        boxes.clear();
        run(0, u"select count(*) from pending"_s);
        QCOMPARE(boxTexts(boxes), QStringList{Msg(67)});
        QCOMPARE(cell(0, 0), u"1"_s);
    }

    // Применить after the connection was cut: the box gives the failure, the
    // reason and what became of the changes; the buttons no longer offer
    // what is gone.
    void commitAfterTheConnectionWasCut()
    {
        if (::geteuid() != 0)
            QSKIP("cutting a connection (ss -K) needs the superuser");
        MessageBoxRecorder boxes;
        run(0, u"insert into pending values (11)"_s);
        QVERIFY(form->actCommit->isEnabled());
        QVERIFY(cutWindowConnection());
        boxes.clear();
        boxes.addAnswer(Platform::IdYes);
        form->actCommit->trigger();
        QTRY_VERIFY(!form->Running());
        QCOMPARE(boxes.boxes().size(), 2);
        QCOMPARE(boxes.boxes().at(0).text, Msg(86));
        const auto &failure = boxes.boxes().at(1);
        const QStringList lines = failure.text.split(u'\n');
        QCOMPARE(lines.value(0), u"Не удалось применить изменения в базе данных!"_s);
        QVERIFY2(lines.value(1).startsWith(u"Соединение с базой данных потеряно"_s),
                 qPrintable(failure.text));
        QVERIFY2(lines.size() >= 3, qPrintable(failure.text)); // and why
        QCOMPARE(failure.flags, 0x10u);
        QVERIFY(!form->HasPendingWork());
        QVERIFY(!form->actCommit->isEnabled());
        QVERIFY(!form->actRollback->isEnabled());
        QCOMPARE(count(u"pending"_s), u"0"_s);
    }

    // The server drops the connection: with nothing pending the next run
    // connects again without a word; with changes pending the user is told
    // that they are lost.
    void lostConnection()
    {
        MessageBoxRecorder boxes;
        const auto killOthers = [this] {
            IBTest::exec(path, {u"delete from mon$attachments where mon$attachment_id <> "
                                "current_connection"_s});
        };
        run(0, u"select 1 from rdb$database"_s);
        killOthers();
        run(0, u"select 2 from rdb$database"_s);
        settle();
        QCOMPARE(cell(0, 0), u"2"_s);
        QCOMPARE(boxTexts(boxes), (QStringList{Msg(67), Msg(67)}));

        boxes.clear();
        run(0, u"insert into pending values (9)"_s);
        QVERIFY(form->HasPendingWork()); // after a select in the same transaction
        killOthers();
        run(0, u"select 3 from rdb$database"_s);
        QCOMPARE(boxes.boxes().size(), 2);
        QVERIFY2(boxes.boxes().at(1).text.startsWith(Msg(63)),
                 qPrintable(boxes.boxes().at(1).text));
        QVERIFY(boxes.boxes().at(1).text.contains(u"утрачены"_s));
        QVERIFY(!form->HasPendingWork());
        QCOMPARE(count(u"pending"_s), u"0"_s);
        // The next run starts afresh.
        run(0, u"select 4 from rdb$database"_s);
        settle();
        QCOMPARE(cell(0, 0), u"4"_s);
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
        runAndWait();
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
        runAndWait();
        runAndWait();
        QCOMPARE(boxTexts(boxes), (QStringList{Msg(68), Msg(68)}));
        QCOMPARE(
            form->ScriptHistory(),
            QStringList{u"insert into pending values (1);\ninsert into pending values (2);"_s});
        // Both runs wait in the one transaction.
        QCOMPARE(count(u"pending"_s), u"0"_s);
        boxes.addAnswer(Platform::IdYes);
        form->actCommit->trigger();
        QCOMPARE(count(u"pending"_s), u"4"_s);
    }

    void resetClosesTheGrid()
    {
        MessageBoxRecorder boxes;
        run(0, u"select id from people"_s);
        QVERIFY(form->DataSet()->Active());
        QVERIFY(model()->rowCount() >= 1);
        form->memScript->setPlainText(u"typed, not run"_s);
        form->ResetForm();
        QTRY_VERIFY(!form->Running());
        QVERIFY(!form->DataSet()->Active());
        QCOMPARE(model()->rowCount(), 0);
        QCOMPARE(model()->columnCount(), 0);
        // The texts stay.
        QCOMPARE(form->memQuery->toPlainText(), u"select id from people"_s);
        QCOMPARE(form->memScript->toPlainText(), u"typed, not run"_s);
        QVERIFY(!form->actCommit->isEnabled());
        QCOMPARE(form->QueryHistoryCount(), 1);
    }

    // A refused connection is reported; the window stays.
    void connectionRefused()
    {
        TDBInfo &info = config->Databases.at(0);
        info.Database = path + u".missing"_s;
        MessageBoxRecorder boxes;
        run(0, u"select 1 from rdb$database"_s);
        info.Database = path;
        QCOMPARE(boxTexts(boxes).size(), 1);
        // The reason below the message, the server's words last.
        const QString box = boxTexts(boxes).constFirst();
        QVERIFY2(box.startsWith(Msg(20) + u"\nСервер не может открыть файл базы данных.\nОтвет сервера: "_s),
                 qPrintable(box));
        QVERIFY2(box.contains(u".missing"_s), qPrintable(box));
        QVERIFY(log->text().contains(u".missing"_s));
        QCOMPARE(form->QueryHistoryCount(), 0);
        QVERIFY(!form->actCommit->isEnabled());
    }
};

QTEST_MAIN(TestExecSQLFormServer)
#include "tst_execsqlform.moc"
