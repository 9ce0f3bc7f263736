/*
 * Tests, against a live server, how the tables and generators editors reconcile their described
 * lines with the objects a database really holds, and how the database settings dialog tests a
 * connection. initTestCase builds two databases once: one with three tables, a view and two
 * generators, and one with no user objects. Each test hands a record from describe() to an editor
 * or the dialog through SetDBInfo, then compares the result through entries() and rowNames().
 * MessageBoxRecorder captures every box raised, so tests check its text, flags and caption.
 * Several tests hold a TDBData only to check afterwards that its connection was left unconnected
 * or unnamed.
 */
#include "dbopsutil.h"

#include "common/messages.h"
#include "dbclient/ibdatabase.h"
#include "dbclient/ibsql.h"
#include "dbclient/ibtransaction.h"
#include "platform/messagebox.h"
#include "settings/dbsettingsform.h"
#include "settings/gnreditorform.h"
#include "settings/tableseditorform.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using Platform::MessageBoxRecorder;

namespace {

// Only the path and password vary between tests; all other fields are fixed, and
// localConnectionTestUsesTheBarePath clears Server afterwards to make the record local.
TDBInfo describe(const QString &path, const QString &password = DbOps::adminPassword())
{
    TDBInfo info;
    info.Server = DbOps::server();
    info.Protocol = u"TCP"_s;
    info.Database = path;
    info.CharSet = u"UTF8"_s;
    info.Dialect = 3;
    info.PageSize = 4096;
    info.Default = false;
    info.SetPassword(password);
    info.Description = u"Тест"_s;
    info.BackupDir = u"/tmp/"_s;
    info.BackupFile = u"t.fbk"_s;
    return info;
}

// "NAME=description" for every line, in list order.
QStringList entries(const TValuesEditorForm &editor)
{
    QStringList result;
    // Walks by index but reads each value by name, so where names differ only in case, the tests
    // expect each name to find its own line.
    for (int i = 0; i < editor.ItemCount(); ++i) {
        const QString name = editor.GetItemName(i);
        result.append(name + u'=' + editor.GetItemValue(name));
    }
    return result;
}

// Reads column 1 of each top-level row of the tree widget, so tests can check the rows shown
// against the lines held.
QStringList rowNames(const TValuesEditorForm &editor)
{
    QStringList names;
    for (int i = 0; i < editor.lvwItems->topLevelItemCount(); ++i)
        names.append(editor.lvwItems->topLevelItem(i)->text(1));
    return names;
}

} // namespace

// The table and generator lists read from a real database, and the
// connection test of the database settings dialog.
class TestSettingsDBLists : public QObject
{
    Q_OBJECT

private:
    QString path;      // tables B_T, C_T, D_T, a view; generators
    QString emptyPath; // no user objects at all

private Q_SLOTS:
    // The shared databases are only read by the tests, apart from one insert that is rolled back,
    // so the expected lists hold in any test order; namesDifferingInCaseStayApart builds a
    // database of its own.
    void initTestCase()
    {
        VELMO_REQUIRE_SERVER();
        path = DbOps::makeDatabase(u"sd-lists"_s, u"create table B_T (id integer);\n"
                                                  "create table C_T (id integer);\n"
                                                  "create table D_T (id integer);\n"
                                                  "create view V_B as select id from B_T;\n"
                                                  "create generator GEN_ONE;\n"
                                                  "create sequence GEN_TWO;\n"_s);
        emptyPath = DbOps::makeDatabase(u"sd-empty"_s);
        QVERIFY(DbOps::databaseAnswers(path));
        QVERIFY(DbOps::databaseAnswers(emptyPath));
    }

    // Lines A_T, B_T, c_t meet tables B_T, C_T, D_T; the view V_B is not listed. A_T goes, c_t
    // becomes C_T and keeps its description, and D_T is appended with an empty one.
    void tablesAreSynchronised()
    {
        TDBData data;
        TTablesEditorForm editor;
        for (const auto &[name, description] :
             {std::pair{u"A_T"_s, u"ушла"_s}, std::pair{u"B_T"_s, u"Бэ"_s},
              std::pair{u"c_t"_s, u"Цэ"_s}})
            editor.AddItem(name, description);
        int changes = 0;
        // Counts one call per change the reconciliation makes, which the trace above puts at
        // three.
        editor.OnChange = [&changes](QObject *) { ++changes; };
        MessageBoxRecorder boxes;
        editor.SetDBInfo(describe(path)); // rows there: synchronised at once
        QVERIFY(boxes.boxes().isEmpty());
        // "c_t" was written by hand for the database's only such table:
        // the line takes the server's spelling, which the statements use.
        QCOMPARE(entries(editor), QStringList({u"B_T=Бэ"_s, u"C_T=Цэ"_s, u"D_T="_s}));
        QCOMPARE(rowNames(editor), QStringList({u"B_T"_s, u"C_T"_s, u"D_T"_s}));
        QCOMPARE(changes, 3); // A_T removed, c_t spelt anew, D_T added
        // The editor reads through a connection of its own and closes it.
        QVERIFY(!data.IBDatabase->Connected());
        QVERIFY(data.IBDatabase->DatabaseName().isEmpty());
    }

    // A cleared description keeps its line, so a refresh finds the table
    // listed and adds no second row for it.
    void refreshAfterClearingAddsNoRow()
    {
        // Clearing B_T's description leaves its line empty but present, so the refresh keeps B_T
        // first and appends only C_T and D_T: three rows, not four.
        TTablesEditorForm editor;
        editor.AddItem(u"B_T"_s, u"Бэ"_s);
        editor.SetDBInfo(describe(path));
        editor.lvwItemsEdited(0, QString());
        editor.btnRefreshItems->click();
        QCOMPARE(rowNames(editor), QStringList({u"B_T"_s, u"C_T"_s, u"D_T"_s}));
        QCOMPARE(entries(editor), QStringList({u"B_T="_s, u"C_T="_s, u"D_T="_s}));
    }

    void consecutiveVanishedLinesGoTogether()
    {
        TDBData data;
        TTablesEditorForm editor;
        // Lines X1, X2, D_T, X3, X4 meet B_T, C_T, D_T. Every X line goes, D_T keeps its place and
        // its description d_t, and the two new tables follow it in the server's order.
        for (const QString &name : {u"X1"_s, u"X2"_s, u"D_T"_s, u"X3"_s, u"X4"_s})
            editor.AddItem(name, name.toLower());
        editor.SetDBInfo(describe(path));
        QCOMPARE(entries(editor), QStringList({u"D_T=d_t"_s, u"B_T="_s, u"C_T="_s}));
    }

    // The list follows the server even to nothing, dropping B_T's description.
    void databaseWithoutTablesEmptiesTheList()
    {
        TDBData data;
        TTablesEditorForm editor;
        editor.AddItem(u"B_T"_s, u"Бэ"_s);
        editor.SetDBInfo(describe(emptyPath));
        QCOMPARE(editor.ItemCount(), 0);
        QCOMPARE(editor.lvwItems->topLevelItemCount(), 0);
    }

    // An editor without lines reads nothing when given the record; only the refresh button fills
    // it, from the record it holds.
    void emptyEditorWaitsForRefresh()
    {
        TDBData data;
        TTablesEditorForm editor;
        editor.SetDBInfo(describe(path));
        QVERIFY(!data.IBDatabase->Connected());
        QCOMPARE(editor.ItemCount(), 0);
        editor.btnRefreshItems->click();
        QCOMPARE(entries(editor), QStringList({u"B_T="_s, u"C_T="_s, u"D_T="_s}));
    }

    // A generator and a sequence are both listed. GEN_OLD goes, GEN_TWO stays first with its
    // description, and GEN_ONE is appended.
    void generatorsAreSynchronised()
    {
        TDBData data;
        TGnrEditorForm editor;
        editor.AddItem(u"GEN_OLD"_s, u"старый"_s);
        editor.AddItem(u"GEN_TWO"_s, u"второй"_s);
        MessageBoxRecorder boxes;
        editor.SetDBInfo(describe(path));
        QVERIFY(boxes.boxes().isEmpty());
        // System generators stay out, names come without trailing blanks.
        QCOMPARE(entries(editor), QStringList({u"GEN_TWO=второй"_s, u"GEN_ONE="_s}));
        // The shared connection was never used.
        QVERIFY(!data.IBDatabase->Connected());
        QVERIFY(data.IBDatabase->DatabaseName().isEmpty());
    }

    // Where the server holds G_CASE and "g_case", each line stands for the
    // one of exactly its name, and a third spelling for neither.
    void namesDifferingInCaseStayApart()
    {
        // The quoted lower-case name makes a second generator beside the unquoted G_CASE, which
        // the server stores in upper case.
        const QString both = DbOps::makeDatabase(u"sd-case"_s, u"create generator G_CASE;\n"
                                                              "create generator \"g_case\";\n"_s);
        TGnrEditorForm editor;
        editor.AddItem(u"g_case"_s, u"нижний"_s);
        editor.AddItem(u"G_Case"_s, u"смешанный"_s);
        editor.AddItem(u"G_CASE"_s, u"верхний"_s);
        MessageBoxRecorder boxes;
        editor.SetDBInfo(describe(both));
        QVERIFY(boxes.boxes().isEmpty());
        // g_case and G_CASE each match their own generator and keep their descriptions in order;
        // G_Case matches neither and is dropped.
        QCOMPARE(entries(editor), QStringList({u"g_case=нижний"_s, u"G_CASE=верхний"_s}));

        // A description edited in one row goes to that line alone.
        const int row = int(rowNames(editor).indexOf(u"G_CASE"_s));
        QVERIFY(row >= 0);
        // The row is looked up by its visible name, so the edit lands on the upper-case line.
        editor.lvwItemsEdited(row, u"большой"_s);
        QCOMPARE(entries(editor), QStringList({u"g_case=нижний"_s, u"G_CASE=большой"_s}));
        // Deleting by the exact upper-case name leaves the lower-case line and its row alone.
        QVERIFY(editor.DeleteItemByName(u"G_CASE"_s));
        QCOMPARE(entries(editor), QStringList({u"g_case=нижний"_s}));
        QCOMPARE(rowNames(editor), QStringList({u"g_case"_s}));
    }

    // Opening the editors never commits anybody's pending work: an insert
    // on the program's connection stays uncommitted.
    void editorsLeaveOtherWorkPending()
    {
        TDBData data;
        TDBInfo info = describe(path);
        // Opens the shared connection and leaves an insert uncommitted in its transaction before
        // the dialog opens.
        QVERIFY(data.Connect(info.GetDatabaseName(), u"SYSDBA"_s, DbOps::adminPassword(), 3,
                             u"UTF8"_s));
        TIBSQL insert;
        insert.SetDatabase(data.IBDatabase);
        insert.SetTransaction(data.IBTransaction);
        insert.SetSQL(u"insert into C_T (id) values (77)"_s);
        insert.ExecQuery();
        QVERIFY(data.IBTransaction->InTransaction());

        TfmDBSettings dialog;
        info.Tables = {{u"B_T"_s, u"Бэ"_s}};
        info.Generators = {{u"GEN_ONE"_s, u"первый"_s}};
        dialog.SetDBInfo(info);
        MessageBoxRecorder boxes;
        // Picking pages 5 and 6 makes their editors read the database; the counts below show these
        // are the tables page (B_T plus C_T, D_T) and the generators page (GEN_ONE plus GEN_TWO).
        dialog.tvwParamsList->setCurrentItem(dialog.NodeAt(5));
        dialog.tvwParamsList->setCurrentItem(dialog.NodeAt(6));
        QVERIFY(boxes.boxes().isEmpty());
        QCOMPARE(dialog.TablesEditor()->ItemCount(), 3);
        QCOMPARE(dialog.GnrEditor()->ItemCount(), 2);

        QVERIFY(data.IBTransaction->InTransaction());
        // Seen from another connection, the uncommitted row is not there; after the rollback it is
        // still not there, so it was never committed.
        QCOMPARE(DbOps::queryValue(path, u"select count(*) from C_T where id = 77"_s), u"0"_s);
        data.IBTransaction->Rollback();
        QCOMPARE(DbOps::queryValue(path, u"select count(*) from C_T where id = 77"_s), u"0"_s);
    }

    // Both editors report a database they cannot reach, and keep their lists.
    void unreachableDatabaseIsReported()
    {
        TTablesEditorForm tables;
        tables.AddItem(u"A_T"_s, u"ушла"_s);
        TGnrEditorForm generators;
        generators.AddItem(u"GEN_OLD"_s, u"старый"_s);
        MessageBoxRecorder boxes;
        // The fresh path names a database that does not exist.
        const TDBInfo missing = describe(TestServer::freshPath(u"sd-missing"_s));
        tables.SetDBInfo(missing);
        generators.SetDBInfo(missing);
        QCOMPARE(entries(tables), QStringList({u"A_T=ушла"_s}));
        QCOMPARE(entries(generators), QStringList({u"GEN_OLD=старый"_s}));
        // One box per editor, each with the same text and flags.
        QCOMPARE(boxes.boxes().size(), 2);
        for (const auto &box : boxes.boxes()) {
            QCOMPARE(box.text, Msg(20));
            QCOMPARE(box.flags, 0x10u);
        }
    }

    void wrongPasswordLeavesTheListAsItWas()
    {
        TDBData data;
        TTablesEditorForm editor;
        editor.AddItem(u"A_T"_s, u"ушла"_s);
        MessageBoxRecorder boxes;
        // The server refuses the login, so the editor keeps A_T untouched and raises one box.
        editor.SetDBInfo(describe(path, u"wrong"_s));
        QCOMPARE(entries(editor), QStringList({u"A_T=ушла"_s}));
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().first().text, Msg(20));

        TGnrEditorForm generators;
        generators.AddItem(u"GEN_OLD"_s, u"старый"_s);
        generators.SetDBInfo(describe(path, u"wrong"_s));
        QCOMPARE(entries(generators), QStringList({u"GEN_OLD=старый"_s}));
    }

    void dialogPagesRefreshTheirEditors()
    {
        TDBData data;
        TfmDBSettings dialog;
        TDBInfo info = describe(emptyPath);
        dialog.SetDBInfo(info);
        // An editor without rows does not connect when its page is picked.
        dialog.tvwParamsList->setCurrentItem(dialog.NodeAt(5));
        QVERIFY(!data.IBDatabase->Connected());

        info.Tables = {{u"GONE"_s, u"нет такой"_s}};
        info.Generators = {{u"GEN_ONE"_s, u"первый"_s}};
        // Leaving page 5 first makes the later pick of it a real change of current item, since
        // QTreeWidget signals only on a change.
        dialog.tvwParamsList->setCurrentItem(dialog.NodeAt(0));
        dialog.SetDBInfo(info);
        // The general page now names the other database; picking the page
        // reads that one.
        dialog.edDatabase->setText(path);
        dialog.tvwParamsList->setCurrentItem(dialog.NodeAt(5));
        // GONE is dropped and all three tables are appended without descriptions.
        QCOMPARE(entries(*dialog.TablesEditor()), QStringList({u"B_T="_s, u"C_T="_s, u"D_T="_s}));
        // The tables list changed, so the dialog counts as modified.
        QVERIFY(dialog.Modified());
        dialog.tvwParamsList->setCurrentItem(dialog.NodeAt(6));
        // GEN_ONE keeps its description; GEN_TWO is appended after it.
        QCOMPARE(entries(*dialog.GnrEditor()), QStringList({u"GEN_ONE=первый"_s, u"GEN_TWO="_s}));
        // Only described entries go into the record.
        const TDBInfo built = dialog.GetDBInfo();
        // Every table line has an empty description, so no table reaches the record; of the
        // generators, only GEN_ONE does.
        QVERIFY(built.Tables.empty());
        QCOMPARE(built.Generators.size(), std::size_t(1));
        QCOMPARE(built.Generators.at(u"GEN_ONE"_s), u"первый"_s);
    }

    void connectionTest_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("existing");
        QTest::addColumn<int>("message");
        QTest::addColumn<QString>("reason"); // below the message, before the server's own text
        // Success shows message 21 alone; each failure shows message 20 followed by a reason line.
        QTest::newRow("reachable") << DbOps::adminPassword() << true << 21 << QString();
        QTest::newRow("wrong password")
            << u"wrong"_s << true << 20 << u"Сервер не принял имя пользователя или пароль."_s;
        QTest::newRow("no such database")
            << DbOps::adminPassword() << false << 20 << u"Сервер не может открыть файл базы данных."_s;
    }

    void connectionTest()
    {
        QFETCH(QString, password);
        QFETCH(bool, existing);
        QFETCH(int, message);
        QFETCH(QString, reason);
        TDBData data;
        TfmDBSettings dialog;
        // A database that does not exist on the server gives the third row its failure.
        TDBInfo info = describe(existing ? path : TestServer::freshPath(u"sd-none"_s));
        info.SetPassword(password);
        dialog.SetDBInfo(info);
        MessageBoxRecorder boxes;
        dialog.btnTestConnection->click();
        QCOMPARE(boxes.boxes().size(), 1);
        const QString text = boxes.boxes().first().text;
        if (reason.isEmpty()) {
            QCOMPARE(text, Msg(message));
        } else {
            // The server's own text follows the fixed prefix and varies, so only the prefix is
            // compared.
            const QString expected = Msg(message) + u'\n' + reason + u"\nОтвет сервера: "_s;
            QVERIFY2(text.startsWith(expected), qPrintable(text));
        }
        // The flags differ between the success box and the failure boxes.
        QCOMPARE(boxes.boxes().first().flags, message == 21 ? 0x40u : 0x10u);
        QCOMPARE(boxes.boxes().first().caption, u"Конфигурация базы данных"_s);
        // The test has a connection of its own.
        QVERIFY(data.IBDatabase->DatabaseName().isEmpty());
    }

    // "Тест" connects the way the operations will: a local description by
    // its bare path, which the engine in the program opens.
    void localConnectionTestUsesTheBarePath()
    {
        QTemporaryDir dir;
        const QString lockDir = dir.filePath(u"lock"_s);
        QVERIFY(QDir().mkpath(lockDir));
        // The variable is set in this process before the tool runs and before the dialog connects,
        // pointing at a lock directory inside the temporary directory.
        qputenv("FIREBIRD_LOCK", QFile::encodeName(lockDir));
        const QString local = dir.filePath(u"local.fdb"_s);
        QString log;
        // Creates the database file directly in the temporary directory, with no server name in
        // the path.
        QVERIFY2(TestServer::runTool(
                     u"isql-fb"_s, {u"-q"_s, u"-b"_s, u"-user"_s, u"SYSDBA"_s}, &log,
                     u"create database '%1' default character set UTF8;\n"_s.arg(local).toUtf8()) ==
                     0,
                 qPrintable(log));

        TfmDBSettings dialog;
        TDBInfo info = describe(local);
        // An empty server makes the record local, which the checked local radio button confirms.
        info.Server.clear();
        // The character set differs from the one the file was created with, and the test still
        // expects success.
        info.CharSet = u"WIN1251"_s;
        dialog.SetDBInfo(info);
        QVERIFY(dialog.rbLocalDB->isChecked());
        MessageBoxRecorder boxes;
        dialog.btnTestConnection->click();
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().first().text, Msg(21));
    }
};

QTEST_MAIN(TestSettingsDBLists)
#include "tst_settingsdblists.moc"
