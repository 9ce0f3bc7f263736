// Clearing tables against the fixture's server: one table from the submenu,
// the tables ticked on the page, and a table that the server refuses to
// clear (rows that another table's foreign key still references).
#include "dbopsutil.h"
#include "ibtestdb.h"
#include "loopbackports.h"
#include "mainformdb.h"

#include "pages/helptexts.h"
#include "pages/tablesselectform.h"
#include "common/messages.h"
#include "db/dbdata.h"
#include "db/pauseform.h"
#include "dbclient/ibdatabase.h"
#include "dbclient/ibsql.h"
#include "dbclient/ibtransaction.h"
#include "sqlwindow/execsqlform.h"

#include <QAction>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include <csignal>

using namespace Qt::Literals::StringLiterals;
using namespace MainFormDb;

namespace {

// Each table starts with two rows; ORDERS references CLIENTS, so CLIENTS
// cannot be cleared while ORDERS has rows.
const QString schema = uR"(
create table CLIENTS (ID integer not null primary key);
create table ORDERS (ID integer not null, CLIENT_ID integer references CLIENTS (ID));
create table NOTES (ID integer);
create table "Мои данные" (ID integer);
create table "a""b" (ID integer);
create table "lower" (ID integer);
create table "notes" (ID integer);
commit;
insert into CLIENTS values (1);
insert into CLIENTS values (2);
insert into ORDERS values (1, 1);
insert into ORDERS values (2, 2);
insert into NOTES values (1);
insert into NOTES values (2);
insert into "Мои данные" values (1);
insert into "Мои данные" values (2);
insert into "a""b" values (1);
insert into "a""b" values (2);
insert into "lower" values (1);
insert into "lower" values (2);
insert into "notes" values (1);
insert into "notes" values (2);
)"_s;

// Table name -> description; the page lists them in the order of the names.
const TNameMap tables = {{u"CLIENTS"_s, u"Клиенты"_s}, {u"NOTES"_s, u"Заметки"_s},
                         {u"ORDERS"_s, u"Заказы"_s},   {u"a\"b"_s, u"Кавычка"_s},
                         {u"lower"_s, u"Строчные"_s},  {u"Мои данные"_s, u"Мои данные"_s}};

QString rowCount(const QString &path, const QString &table)
{
    QString quoted = table;
    quoted.replace(u'"', u"\"\""_s);
    return DbOps::queryValue(path, u"select count(*) from \""_s + quoted + u'"');
}

// The tables that still have rows, asked in one query (one isql run).
QStringList tablesWithRows(const QString &path)
{
    QStringList counts;
    for (const auto &[table, description] : tables) {
        QString quoted = table;
        quoted.replace(u'"', u"\"\""_s);
        counts.append(u"(select count(*) from \""_s + quoted + u"\")"_s);
    }
    const QStringList values =
        DbOps::queryValue(path, u"select "_s + counts.join(u", "_s) + u" from rdb$database"_s)
            .split(u' ', Qt::SkipEmptyParts);
    QStringList result;
    qsizetype i = 0;
    for (const auto &[table, description] : tables) {
        if (i >= values.size() || values.at(i) != u"0"_s)
            result.append(table);
        ++i;
    }
    return result;
}

QStringList tickedItems(const TTablesSelectForm &page)
{
    QStringList result;
    for (int i = 0; i < page.ItemsChekedList->count(); ++i) {
        if (page.ItemsChekedList->item(i)->checkState() == Qt::Checked)
            result.append(page.ItemsChekedList->item(i)->text());
    }
    return result;
}

// Runs `sql` as a client of dialect 3, the one client that tells NOTES from
// "notes" on a database of dialect 1 too; isql's output.
QString inDialectThree(const QString &path, const QString &sql)
{
    QString output;
    TestServer::runTool(u"isql-fb"_s,
                        {u"-q"_s, u"-sql_dialect"_s, u"3"_s, u"-user"_s, TestServer::info().user,
                         u"-password"_s, TestServer::info().password,
                         TestServer::connectionString(path)},
                        &output, (sql + u"\ncommit;\n"_s).toUtf8());
    return output;
}

// The rows of NOTES and of "notes", as "N M".
QString notesCounts(const QString &path)
{
    const QStringList lines =
        inDialectThree(path, u"set heading off;\nselect (select count(*) from NOTES), "
                             u"(select count(*) from \"notes\") from rdb$database;"_s)
            .split(u'\n', Qt::SkipEmptyParts);
    // A database of dialect 1 has isql warn first: the counts are the last line.
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QString counts = line->simplified();
        if (!counts.isEmpty())
            return counts;
    }
    return QString();
}

QAction *submenuItem(const TMainForm &form, const QString &description)
{
    for (QAction *item : form.mmClearTable->actions()) {
        if (item->text() == description)
            return item;
    }
    return nullptr;
}

// Docks the page, ticks the tables of these descriptions as the user would
// and confirms.
void clearFromPage(TMainForm &form, const QStringList &descriptions)
{
    form.actClearTables->trigger();
    TTablesSelectForm &page = *form.tablesSelectForm();
    for (int i = 0; i < page.ItemsChekedList->count(); ++i) {
        QListWidgetItem *item = page.ItemsChekedList->item(i);
        if (descriptions.contains(item->text()))
            item->setCheckState(Qt::Checked);
    }
    page.ItemsChekedListClickCheck();
    QVERIFY(page.btnOK->isEnabled());
    QTest::mouseClick(page.btnOK, Qt::LeftButton);
}

} // namespace

class TestClearTables : public QObject
{
    Q_OBJECT

private:
    QString m_path;

private Q_SLOTS:
    void init()
    {
        VELMO_REQUIRE_SERVER();
        m_path = DbOps::makeDatabase(u"clear"_s, schema);
        QCOMPARE(tablesWithRows(m_path).size(), int(tables.size()));
    }

    // The submenu clears exactly its table, whatever its name holds.
    void oneTable_data()
    {
        QTest::addColumn<QString>("table");
        QTest::newRow("upper case") << u"NOTES"_s;
        QTest::newRow("lower case") << u"lower"_s;
        QTest::newRow("Cyrillic and a blank") << u"Мои данные"_s;
        QTest::newRow("a quote in the name") << u"a\"b"_s;
    }

    void oneTable()
    {
        QFETCH(QString, table);
        Window window(description(m_path, tables));
        TMainForm &form = *window.form;
        const QString text = tables.at(table);
        QCOMPARE(form.mmClearTable->actions().size(), int(tables.size()));
        QAction *item = submenuItem(form, text);
        QVERIFY(item);

        window.boxes.addAnswer(Platform::IdYes);
        item->trigger();
        QCOMPARE(window.texts(), (QStringList{FormatMsg(85, text), FormatMsg(53, text)}));
        QCOMPARE(window.boxes.boxes().at(0).flags, 0x34u);
        QCOMPARE(window.boxes.boxes().at(1).flags, 0x40u);
        QCOMPARE(window.boxes.boxes().at(1).caption, u"Торналин"_s);
        QCOMPARE(rowCount(m_path, table), u"0"_s);
        QCOMPARE(tablesWithRows(m_path).size(), int(tables.size()) - 1);
        QVERIFY(form.actClearTables->isEnabled()); // the window is usable again
        QVERIFY(form.Idle());
    }

    // No to the question: nothing is sent, but a docked page has gone.
    void oneTableDeclined()
    {
        Window window(description(m_path, tables));
        TMainForm &form = *window.form;
        form.actClearTables->trigger();
        QVERIFY(form.tablesSelectForm()->isVisible());
        window.boxes.addAnswer(Platform::IdNo);
        submenuItem(form, u"Заметки"_s)->trigger();
        QCOMPARE(window.texts(), QStringList{FormatMsg(85, u"Заметки"_s)});
        QVERIFY(!form.tablesSelectForm()->isVisible());
        QCOMPARE(form.CurrentAction(), form.actClearTables);
        QCOMPARE(tablesWithRows(m_path).size(), int(tables.size()));
    }

    // A refusal says why: the message, then the server's own text, in the
    // box and in the log.
    void oneTableRefused()
    {
        Window window(description(m_path, tables));
        window.boxes.addAnswer(Platform::IdYes);
        submenuItem(*window.form, u"Клиенты"_s)->trigger();
        QCOMPARE(window.texts().size(), 2);
        QCOMPARE(window.texts().at(0), FormatMsg(85, u"Клиенты"_s));
        const QString failure = window.texts().at(1);
        QVERIFY2(failure.startsWith(FormatMsg(50, u"Клиенты"_s) + u'\n'), qPrintable(failure));
        QVERIFY2(failure.contains(u"FOREIGN KEY"_s), qPrintable(failure));
        QVERIFY(Window::log().contains(QString(failure).replace(u'\n', u' '))); // one line there
        QCOMPARE(window.boxes.boxes().at(1).flags, 0x10u);
        QCOMPARE(rowCount(m_path, u"CLIENTS"_s), u"2"_s);
        QVERIFY(window.form->Idle());
    }

    // Every ticked table is cleared, the others keep their rows, and the
    // page goes.
    void chosenTables()
    {
        Window window(description(m_path, tables));
        TMainForm &form = *window.form;
        TTablesSelectForm &page = *form.tablesSelectForm();
        form.actClearTables->trigger();
        QStringList shown;
        for (int i = 0; i < page.ItemsChekedList->count(); ++i)
            shown.append(page.ItemsChekedList->item(i)->text());
        QCOMPARE(shown, (QStringList{u"Клиенты"_s, u"Заметки"_s, u"Заказы"_s, u"Кавычка"_s,
                                     u"Строчные"_s, u"Мои данные"_s}));
        QVERIFY(tickedItems(page).isEmpty());

        window.boxes.addAnswer(Platform::IdYes);
        clearFromPage(form, {u"Заметки"_s, u"Заказы"_s, u"Кавычка"_s, u"Мои данные"_s});
        QCOMPARE(window.texts(), (QStringList{Msg(84), Msg(54)}));
        QCOMPARE(window.boxes.boxes().at(0).flags, 0x34u);
        QCOMPARE(tablesWithRows(m_path), (QStringList{u"CLIENTS"_s, u"lower"_s}));
        QVERIFY(!page.isVisible());
        QVERIFY(!form.CurrentAction());
        QVERIFY(form.Idle());

        // Docked again, the page is fresh.
        form.actClearTables->trigger();
        QVERIFY(page.btnOK->isVisible());
        QVERIFY(tickedItems(page).isEmpty());
        QCOMPARE(page.GetHeader(), Msg(113));
    }

    // Two tables with one description: each row and each submenu item
    // clears its own table.
    void sharedDescription()
    {
        const TNameMap shared = {{u"NOTES"_s, u"Заметки"_s}, {u"notes"_s, u"Заметки"_s}};
        Window window(description(m_path, shared));
        TMainForm &form = *window.form;
        TTablesSelectForm &page = *form.tablesSelectForm();
        form.actClearTables->trigger();
        QCOMPARE(page.ItemsChekedList->count(), 2);
        page.ItemsChekedList->item(1)->setCheckState(Qt::Checked);
        page.ItemsChekedListClickCheck();
        window.boxes.addAnswer(Platform::IdYes);
        QTest::mouseClick(page.btnOK, Qt::LeftButton);
        QCOMPARE(window.texts(), (QStringList{Msg(84), Msg(54)}));
        QCOMPARE(rowCount(m_path, u"notes"_s), u"0"_s);
        QCOMPARE(rowCount(m_path, u"NOTES"_s), u"2"_s);

        window.boxes.clear();
        window.boxes.addAnswer(Platform::IdYes);
        const QList<QAction *> items = form.mmClearTable->actions();
        QCOMPARE(items.size(), 2);
        DbOps::queryValue(m_path, u"insert into \"notes\" values (3)"_s);
        items.at(0)->trigger();
        QCOMPARE(window.texts(),
                 (QStringList{FormatMsg(85, u"Заметки"_s), FormatMsg(53, u"Заметки"_s)}));
        QCOMPARE(rowCount(m_path, u"NOTES"_s), u"0"_s);
        QCOMPARE(rowCount(m_path, u"notes"_s), u"1"_s);
    }

    // A refused table: the user goes on, the tables after it are cleared,
    // and the report ticks exactly the refused one.
    void failureThenGoOn()
    {
        Window window(description(m_path, tables));
        TMainForm &form = *window.form;
        TTablesSelectForm &page = *form.tablesSelectForm();
        window.boxes.addAnswer(Platform::IdYes);
        window.boxes.addAnswer(Platform::IdOk);
        // CLIENTS comes first, before ORDERS frees it.
        clearFromPage(form, {u"Клиенты"_s, u"Заметки"_s, u"Заказы"_s});
        QCOMPARE(window.texts().size(), 3);
        QCOMPARE(window.texts().at(0), Msg(84));
        QCOMPARE(window.texts().at(2), Msg(52));
        // The question carries the server's reason between message and question.
        const QString question = window.texts().at(1);
        QVERIFY2(question.startsWith(FormatMsg(50, u"Клиенты"_s) + u'\n'), qPrintable(question));
        QVERIFY2(question.endsWith(u"\nПродолжить?"_s), qPrintable(question));
        const QString failure = question.chopped(QStringLiteral("\nПродолжить?").size());
        QVERIFY2(failure.contains(u"FOREIGN KEY"_s), qPrintable(failure));
        QVERIFY(Window::log().contains(QString(failure).replace(u'\n', u' '))); // one line there
        QCOMPARE(window.boxes.boxes().at(1).flags, 0x11u);
        QCOMPARE(window.boxes.boxes().at(2).flags, 0x40u);
        QCOMPARE(rowCount(m_path, u"CLIENTS"_s), u"2"_s);
        QCOMPARE(rowCount(m_path, u"NOTES"_s), u"0"_s);
        QCOMPARE(rowCount(m_path, u"ORDERS"_s), u"0"_s);

        // The report: the page stays with the refused table ticked.
        QVERIFY(page.isVisible());
        QCOMPARE(page.GetHeader(), u"Очистить таблицы: отчет"_s);
        QCOMPARE(page.GetMessage(), HelpTexts::load(u"_REPEATCLEARTABLES"));
        QVERIFY(page.redMessage->toPlainText().contains(u"Не все таблицы были очищены"_s));
        QVERIFY(page.redMessage->toPlainText().contains(failure)); // and why
        QCOMPARE(tickedItems(page), QStringList{u"Клиенты"_s});
        QVERIFY(!page.btnOK->isVisible());
        QVERIFY(form.Idle());

        // With its references gone, a repeated run clears it.
        window.boxes.clear();
        window.boxes.addAnswer(Platform::IdYes);
        form.actClearTables->trigger();
        clearFromPage(form, {u"Клиенты"_s});
        QCOMPARE(window.texts(), (QStringList{Msg(84), Msg(54)}));
        QCOMPARE(rowCount(m_path, u"CLIENTS"_s), u"0"_s);
    }

    // Stopping after a refusal leaves the refused table and every one not
    // yet taken.
    void failureThenStop()
    {
        Window window(description(m_path, tables));
        TMainForm &form = *window.form;
        window.boxes.addAnswer(Platform::IdYes);
        window.boxes.addAnswer(Platform::IdCancel);
        clearFromPage(form, {u"Клиенты"_s, u"Заметки"_s, u"Заказы"_s});
        QCOMPARE(window.texts().size(), 3);
        QCOMPARE(window.texts().at(0), Msg(84));
        QVERIFY(window.texts().at(1).startsWith(FormatMsg(50, u"Клиенты"_s) + u'\n'));
        QVERIFY(window.texts().at(1).contains(u"FOREIGN KEY"_s));
        QCOMPARE(window.texts().at(2), u"Операция \"Очистить таблицы\" прервана пользователем."_s);
        QCOMPARE(window.boxes.boxes().at(2).flags, 0x10u);
        QCOMPARE(tablesWithRows(m_path).size(), int(tables.size()));
        QCOMPARE(tickedItems(*form.tablesSelectForm()),
                 (QStringList{u"Клиенты"_s, u"Заметки"_s, u"Заказы"_s}));
        QCOMPARE(form.tablesSelectForm()->GetHeader(), u"Очистить таблицы: отчет"_s);
        QVERIFY(form.Idle());
        QVERIFY(form.actExit->isEnabled());
    }

    // No to the opening question: nothing is sent, the page starts afresh,
    // and the log says so.
    void chosenTablesDeclined()
    {
        Window window(description(m_path, tables));
        TMainForm &form = *window.form;
        window.boxes.addAnswer(Platform::IdNo);
        clearFromPage(form, {u"Заметки"_s});
        QCOMPARE(window.texts(), QStringList{Msg(84)});
        QCOMPARE(tablesWithRows(m_path).size(), int(tables.size()));
        TTablesSelectForm &page = *form.tablesSelectForm();
        QVERIFY(page.isVisible());
        QVERIFY(page.btnOK->isVisible());
        QVERIFY(tickedItems(page).isEmpty());
        QCOMPARE(form.CurrentAction(), form.actClearTables);
        QVERIFY(Window::log().contains(u"Операция \"ClearTables\" прервана пользователем."_s));
    }

    // NOTES and "notes" side by side, where a statement of dialect 1 reads
    // both names as NOTES: a description of dialect 1, and a database of
    // dialect 1 whatever its description says. Each clear empties exactly
    // the table it names.
    void dialectOne_data()
    {
        QTest::addColumn<int>("database");
        QTest::addColumn<int>("described");
        QTest::newRow("database 1, described as 1") << 1 << 1;
        QTest::newRow("database 1, described as 3") << 1 << 3;
        QTest::newRow("database 3, described as 1") << 3 << 1;
    }

    void dialectOne()
    {
        QFETCH(int, database);
        QFETCH(int, described);
        const QString path = DbOps::makeDatabase(
            u"clear1"_s, u"create table NOTES (ID integer);\n"
                         u"create table \"notes\" (ID integer);\n"
                         u"commit;\n"
                         u"insert into NOTES values (1);\ninsert into NOTES values (2);\n"
                         u"insert into \"notes\" values (1);\n"_s);
        if (database == 1) {
            QCOMPARE(DbOps::setDialect(path, 1), 0);
        }
        QCOMPARE(DbOps::queryValue(path, u"select mon$sql_dialect from mon$database"_s),
                 QString::number(database));
        QCOMPARE(notesCounts(path), u"2 1"_s);
        const TNameMap notes = {{u"NOTES"_s, u"Заметки"_s}, {u"notes"_s, u"Строчные"_s}};
        Window window(description(path, notes, {}, described));
        window.boxes.addAnswer(Platform::IdYes);
        clearFromPage(*window.form, {u"Строчные"_s});
        QCOMPARE(window.texts(), (QStringList{Msg(84), Msg(54)}));
        QCOMPARE(notesCounts(path), u"2 0"_s);

        inDialectThree(path, u"insert into \"notes\" values (2);"_s);
        QCOMPARE(notesCounts(path), u"2 1"_s);
        window.boxes.clear();
        window.boxes.addAnswer(Platform::IdYes);
        submenuItem(*window.form, u"Строчные"_s)->trigger();
        QCOMPARE(window.texts(),
                 (QStringList{FormatMsg(85, u"Строчные"_s), FormatMsg(53, u"Строчные"_s)}));
        QCOMPARE(notesCounts(path), u"2 0"_s);

        // The upper-case table is reached by its own name as before.
        inDialectThree(path, u"insert into \"notes\" values (3);"_s);
        window.boxes.clear();
        window.boxes.addAnswer(Platform::IdYes);
        submenuItem(*window.form, u"Заметки"_s)->trigger();
        QCOMPARE(window.texts(),
                 (QStringList{FormatMsg(85, u"Заметки"_s), FormatMsg(53, u"Заметки"_s)}));
        QCOMPARE(notesCounts(path), u"0 1"_s);
    }

    // "Выполнить" works exactly while something is ticked, also after the
    // list was filled again; without a tick no run starts.
    void nothingTicked()
    {
        Window window(description(m_path, tables));
        TMainForm &form = *window.form;
        TTablesSelectForm &page = *form.tablesSelectForm();
        form.actClearTables->trigger();
        QVERIFY(!page.btnOK->isEnabled());
        page.ItemsChekedList->item(0)->setCheckState(Qt::Checked);
        QVERIFY(page.btnOK->isEnabled());
        form.actClearTables->trigger(); // docked afresh: nothing ticked
        QVERIFY(tickedItems(page).isEmpty());
        QVERIFY(!page.btnOK->isEnabled());

        // After No to the question the page is fresh, and so is its button.
        window.boxes.addAnswer(Platform::IdNo);
        clearFromPage(form, {u"Заметки"_s});
        QCOMPARE(window.texts(), QStringList{Msg(84)});
        QVERIFY(tickedItems(page).isEmpty());
        QVERIFY(!page.btnOK->isEnabled());

        // Started anyway with nothing ticked: nothing is asked, sent or reported.
        window.boxes.clear();
        form.ClearSelectedTables(nullptr);
        QVERIFY(window.texts().isEmpty());
        QList<TMainForm::TTableChoice> none;
        QCOMPARE(form.DeleteTablesRecords(&none), -1);
        QVERIFY(window.texts().isEmpty());
        QCOMPARE(tablesWithRows(m_path).size(), int(tables.size()));
    }

    // The SQL window holds an uncommitted UPDATE of the table to be cleared.
    // The clear asks first what becomes of the window's changes (message 86)
    // and so never waits on the window's own row locks; Cancel there clears
    // nothing and leaves the window's changes pending.
    void sqlWindowWorkIsSettledFirst_data()
    {
        QTest::addColumn<bool>("fromPage");
        QTest::addColumn<int>("answer");
        QTest::newRow("submenu, apply") << false << int(Platform::IdYes);
        QTest::newRow("submenu, discard") << false << int(Platform::IdNo);
        QTest::newRow("submenu, cancel") << false << int(Platform::IdCancel);
        QTest::newRow("page, apply") << true << int(Platform::IdYes);
        QTest::newRow("page, cancel") << true << int(Platform::IdCancel);
    }

    void sqlWindowWorkIsSettledFirst()
    {
        QFETCH(bool, fromPage);
        QFETCH(int, answer);
        Window window(description(m_path, tables));
        TMainForm &form = *window.form;
        form.actExecSQL->trigger();
        auto *sql = form.findChild<TExecSQLForm *>();
        QVERIFY(sql);
        sql->memQuery->setPlainText(u"update NOTES set ID = ID + 10"_s);
        sql->actExecute->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!sql->Running(), 30000);
        QVERIFY(sql->HasPendingWork());
        window.boxes.clear();
        // Without the question the DELETE would wait for the window's
        // transaction for ever; this ends it after a while, so that the
        // test fails instead of hanging.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, sql, [sql] { sql->DiscardWork(); });
        watchdog.start(30000);

        window.boxes.addAnswer(Platform::IdYes);
        window.boxes.addAnswer(answer);
        if (fromPage)
            clearFromPage(form, {u"Заметки"_s});
        else
            submenuItem(form, u"Заметки"_s)->trigger();
        QVERIFY(watchdog.isActive());
        watchdog.stop();

        const bool cleared = answer != Platform::IdCancel;
        const QString question = fromPage ? Msg(84) : FormatMsg(85, u"Заметки"_s);
        const QString done = fromPage ? Msg(54) : FormatMsg(53, u"Заметки"_s);
        QCOMPARE(window.texts(), cleared ? (QStringList{question, Msg(86), done})
                                         : (QStringList{question, Msg(86)}));
        QCOMPARE(rowCount(m_path, u"NOTES"_s), cleared ? u"0"_s : u"2"_s);
        QCOMPARE(sql->HasPendingWork(), !cleared);
        QVERIFY(form.Idle());
        if (!cleared) {
            // Still the window's to apply: others see the rows unchanged.
            QCOMPARE(DbOps::queryValue(m_path, u"select sum(ID) from NOTES"_s), u"3"_s);
            sql->DiscardWork();
        }
    }

    // A row lock held by another program's transaction: the clear waits for
    // it a while, then gives up and says why in the server's words, instead
    // of leaving the user with a wait window that has no way out.
    void lockHeldElsewhereEndsInAConflict()
    {
        TIBDatabase other;
        IBTest::connect(other, m_path);
        TIBTransaction holding;
        holding.SetDefaultDatabase(&other);
        holding.StartTransaction();
        TIBSQL update;
        update.SetDatabase(&other);
        update.SetTransaction(&holding);
        update.SetSQL(u"update NOTES set ID = ID + 10"_s);
        update.ExecQuery();

        Window window(description(m_path, tables));
        window.boxes.addAnswer(Platform::IdYes);
        // A clear that waited for ever is released after a minute, so that
        // the test fails instead of hanging.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, this, [&holding] { holding.Rollback(); });
        watchdog.start(60000);
        QElapsedTimer clock;
        clock.start();
        submenuItem(*window.form, u"Заметки"_s)->trigger();
        const qint64 took = clock.elapsed();
        watchdog.stop();
        if (holding.InTransaction())
            holding.Rollback();
        other.Close();

        QCOMPARE(window.texts().size(), 2);
        const QString failure = window.texts().at(1);
        QVERIFY2(failure.startsWith(FormatMsg(50, u"Заметки"_s) + u'\n'), qPrintable(failure));
        QVERIFY2(failure.contains(u"update conflicts with concurrent update"_s), qPrintable(failure));
        QVERIFY2(took >= 9000 && took < 30000, qPrintable(QString::number(took)));
        QCOMPARE(rowCount(m_path, u"NOTES"_s), u"2"_s);
        QVERIFY(window.form->Idle());
    }

    // Cancel in the wait window stops the run inside the DELETE that runs
    // (rolled back: every row stays) and before the tables after it; what
    // was cleared before stays cleared, and the page ticks the rest.
    void cancelStopsTheRun()
    {
        // Each row takes its time to go: the statement lasts many seconds
        // on any machine.
        QCOMPARE(TestServer::runIsql(m_path, u"create table NOTES_BIG (ID integer);\n"
                                              "commit;\n"
                                              "set term ^;\n"
                                              "create trigger SLOW for NOTES_BIG before delete as\n"
                                              "declare i integer = 0; begin\n"
                                              "  while (i < 2000) do i = i + 1;\n"
                                              "end^\n"
                                              "execute block as declare i integer = 0; begin\n"
                                              "  while (i < 20000) do begin\n"
                                              "    insert into NOTES_BIG values (:i); i = i + 1;\n"
                                              "  end\n"
                                              "end^\n"
                                              "set term ;^\n"
                                              "commit;\n"_s),
                 0);
        TNameMap withBig = tables;
        withBig.emplace(u"NOTES_BIG"_s, u"Заметки, много"_s);
        Window window(description(m_path, withBig));
        TMainForm &form = *window.form;
        TPauseForm *pause = SharedPauseForm();
        QElapsedTimer sinceCancel;
        bool due = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (due || pause->Message() != FormatMsg(14, u"Заметки, много"_s))
                return;
            due = true;
            // Well inside the statement, which takes seconds.
            QTimer::singleShot(500, pause, [&] {
                pause->btnCancelClick();
                sinceCancel.start();
            });
        });
        watch.start(5);
        window.boxes.addAnswer(Platform::IdYes);
        clearFromPage(form, {u"Заметки"_s, u"Заметки, много"_s, u"Строчные"_s});
        watch.stop();
        QVERIFY(sinceCancel.isValid());
        QVERIFY2(sinceCancel.elapsed() < 3000, qPrintable(QString::number(sinceCancel.elapsed())));
        QCOMPARE(window.texts(), (QStringList{Msg(84), FormatMsg(101, Msg(113))}));
        QCOMPARE(rowCount(m_path, u"NOTES"_s), u"0"_s);
        QCOMPARE(rowCount(m_path, u"NOTES_BIG"_s), u"20000"_s);
        QCOMPARE(rowCount(m_path, u"lower"_s), u"2"_s);
        QCOMPARE(tickedItems(*form.tablesSelectForm()),
                 (QStringList{u"Заметки, много"_s, u"Строчные"_s}));
        QVERIFY(form.Idle());
    }

    // A database that cannot be reached: nothing is run, the connection's
    // failure is reported, the page reports every ticked table, and the
    // status shows it unavailable.
    void unreachable()
    {
        const int port = TestServer::closedPort();
        QVERIFY(port > 0);
        TDBInfo info = description(m_path, tables);
        info.Server = u"127.0.0.1/%1"_s.arg(port);
        Window window(info);
        TMainForm &form = *window.form;
        window.boxes.addAnswer(Platform::IdYes);
        clearFromPage(form, {u"Заметки"_s, u"Заказы"_s});
        QCOMPARE(window.texts(), (QStringList{Msg(84), Msg(20)}));
        QCOMPARE(window.boxes.boxes().at(1).flags, 0x10u);
        QCOMPARE(tickedItems(*form.tablesSelectForm()), (QStringList{u"Заметки"_s, u"Заказы"_s}));
        QCOMPARE(form.GetDBStatus(form.CurrentDBInfo()), dbsUnavailable);
        QVERIFY(form.Idle());

        window.boxes.clear();
        window.boxes.addAnswer(Platform::IdYes);
        submenuItem(form, u"Заметки"_s)->trigger();
        QCOMPARE(window.texts(), (QStringList{FormatMsg(85, u"Заметки"_s), Msg(20)}));
        QVERIFY(form.Idle());
        QCOMPARE(tablesWithRows(m_path).size(), int(tables.size()));
    }

    // A signal while the connection test before clearing waits for a host
    // that does not answer: the window ends the ordinary way at once, and
    // the test, left behind, changes nothing. (The window stops here the way
    // its signal handler does; nothing runs after it in this program.)
    void signalDuringTheConnectionTest()
    {
        const LoopbackPorts::SilentPort silent;
        QVERIFY(silent.port() > 0);
        TDBInfo info = description(m_path, tables);
        info.Server = u"127.0.0.1/%1"_s.arg(silent.port());
        Window window(info);
        TMainForm &form = *window.form;
        QTimer::singleShot(500, &form, [&form] { form.EndOnSignal(SIGTERM); });
        QElapsedTimer clock;
        clock.start();
        window.boxes.addAnswer(Platform::IdYes);
        submenuItem(form, u"Заметки"_s)->trigger();
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        QTRY_VERIFY_WITH_TIMEOUT(form.Terminated(), 3000);
        QVERIFY(!form.isVisible());
        QCOMPARE(rowCount(m_path, u"NOTES"_s), u"2"_s);
    }
};

QTEST_MAIN(TestClearTables)
#include "tst_cleartables.moc"
