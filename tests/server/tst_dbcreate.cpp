/*
 * Runs TDBData::CreateDatabase, which creates a database and runs an SQL script in it, against a
 * live server. initTestCase writes a good script and a failing script into a temporary folder that
 * lasts for the whole run. The create helper fixes the admin password, page size, character set
 * and the other arguments. Tests check the result on the server through DbOps queries and through
 * recorded boxes and the captured log. They cover an existing target answered No or Yes, a script
 * that fails partway, a missing script, INPUT of other files by relative name and a folder the
 * server cannot write to.
 */
#include "dbopsutil.h"

#include "common/messages.h"
#include "db/pauseform.h"
#include "platform/messagebox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using Platform::MessageBoxRecorder;

namespace {

// Truncates or creates the file and writes the text as UTF-8. Returns true only if the file opened
// and every byte was written.
bool writeFile(const QString &path, const QString &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(text.toUtf8()) == text.toUtf8().size();
}

} // namespace

// Creation of a database from its script.
class TestDBCreate : public QObject
{
    Q_OBJECT

private:
    // Holds both scripts for the whole run. QTemporaryDir deletes the folder when the test object
    // is destroyed.
    QTemporaryDir scripts;
    QString goodScript;
    QString failingScript;

    bool create(TDBData &data, const QString &path, const QString &script)
    {
        return data.CreateDatabase(TestServer::connectionString(path), DbOps::adminPassword(), 3,
                                   8192, u"UTF8"_s, script);
    }

private Q_SLOTS:
    void initTestCase()
    {
        VELMO_REQUIRE_SERVER();
        TPauseForm::setShowDelayLimit(1);
        QVERIFY(scripts.isValid());
        goodScript = scripts.filePath(u"good.sql"_s);
        // A Cyrillic row and a procedure that needs set term let createsAndFills check the text
        // and the terminator handling.
        QVERIFY(writeFile(goodScript, u"create table made (id integer, name varchar(20));\n"
                                      "insert into made values (1, 'первый');\n"
                                      "set term ^;\n"
                                      "create procedure p returns (n integer) as\n"
                                      "begin n = 1; suspend; end^\n"
                                      "set term ;^\n"_s));
        failingScript = scripts.filePath(u"failing.sql"_s);
        // The first statement succeeds and the second names a missing table, so the failure comes
        // after the database already exists.
        QVERIFY(writeFile(failingScript, u"create table made (id integer);\n"
                                         "insert into no_such_table values (1);\n"_s));
    }

    void createsAndFills_data()
    {
        QTest::addColumn<bool>("quiet");
        QTest::newRow("window") << false;
        QTest::newRow("quiet") << true;
    }

    void createsAndFills()
    {
        QFETCH(bool, quiet);
        TDBData data;
        data.SetQuiet(quiet);
        MessageBoxRecorder boxes;
        const QString path = TestServer::freshPath(u"cr-new"_s);
        QVERIFY(create(data, path, goodScript));
        QCOMPARE(DbOps::queryValue(path, u"select name from made"_s), u"первый"_s);
        QCOMPARE(DbOps::queryValue(path, u"select n from p"_s), u"1"_s);
        // The page size matches the 8192 the helper passes.
        QCOMPARE(DbOps::queryValue(path, u"select mon$page_size from mon$database"_s), u"8192"_s);
        if (quiet) {
            QVERIFY(boxes.boxes().isEmpty());
        } else {
            QCOMPARE(boxes.boxes().size(), 1);
            QCOMPARE(boxes.boxes().at(0).text, Msg(24));
            // A success box in window mode carries different flags from the failure boxes.
            QCOMPARE(boxes.boxes().at(0).flags, 0x40u);
        }
        QVERIFY(!PauseForm->Busy());
    }

    void existingTargetAnsweredNo()
    {
        const QString path =
            DbOps::makeDatabase(u"cr-keep"_s, u"create table kept (id integer);"_s);
        TDBData data;
        MessageBoxRecorder boxes;
        // Queues a No for the question about the existing target.
        boxes.addAnswer(Platform::IdNo);
        QVERIFY(!create(data, path, goodScript));
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().at(0).text, Msg(23));
        QCOMPARE(boxes.boxes().at(0).flags, 0x24u);
        // The old table is still there, still empty and still the only user table, so No left the
        // database untouched.
        QCOMPARE(DbOps::queryValue(path, u"select count(*) from kept"_s), u"0"_s);
        QCOMPARE(DbOps::userTables(path), u"1"_s);
        QVERIFY(!PauseForm->Busy());
        QVERIFY(!PauseForm->isVisible());
    }

    void existingTarget_data()
    {
        QTest::addColumn<bool>("quiet");
        QTest::newRow("answered Yes") << false;
        QTest::newRow("quiet, no question") << true;
    }

    void existingTarget()
    {
        QFETCH(bool, quiet);
        const QString path =
            DbOps::makeDatabase(u"cr-replace"_s, u"create table old (id integer);"_s);
        TDBData data;
        data.SetQuiet(quiet);
        MessageBoxRecorder boxes;
        // In quiet mode no question is asked, so the queued Yes goes unused.
        boxes.addAnswer(Platform::IdYes);
        QVERIFY(create(data, path, goodScript));
        // The unquoted name old is stored in upper case, so the catalogue lookup uses 'OLD'.
        QCOMPARE(DbOps::queryValue(path, u"select count(*) from rdb$relations"
                                         " where rdb$relation_name = 'OLD'"_s),
                 u"0"_s);
        QCOMPARE(DbOps::queryValue(path, u"select name from made"_s), u"первый"_s);
        if (quiet)
            QVERIFY(boxes.boxes().isEmpty());
        else
            QCOMPARE(boxes.boxes().size(), 2); // the question, then the success notice
    }

    void failingScriptDropsTheNewDatabase_data()
    {
        QTest::addColumn<bool>("quiet");
        QTest::newRow("window") << false;
        QTest::newRow("quiet") << true;
    }

    void failingScriptDropsTheNewDatabase()
    {
        QFETCH(bool, quiet);
        DbOps::TestLog log;
        TDBData data;
        data.SetQuiet(quiet);
        MessageBoxRecorder boxes;
        const QString before = QDir::currentPath();
        const QString path = TestServer::freshPath(u"cr-failing"_s);
        QVERIFY(!create(data, path, failingScript));
        // Running the script must not leave the process in a different directory after a failure.
        QCOMPARE(QDir::currentPath(), before);
        QVERIFY(!QFileInfo::exists(path));
        // The half-made database is dropped: the file is gone and it no longer answers.
        QVERIFY(!DbOps::databaseAnswers(path));
        if (quiet) {
            QVERIFY(boxes.boxes().isEmpty());
        } else {
            QCOMPARE(boxes.boxes().size(), 1);
            QCOMPARE(boxes.boxes().at(0).text, Msg(22));
            QCOMPARE(boxes.boxes().at(0).flags, 0x10u);
        }
        // The server's reason is in the log, after the catalogue text.
        const QString logged = log.text();
        // The catalogue text is followed by the server's reason, which names the missing table in
        // upper case.
        QVERIFY2(logged.contains(Msg(22) + u' ') && logged.contains(u"NO_SUCH_TABLE"_s),
                 qPrintable(logged));
    }

    void missingScriptLeavesExistingDatabase_data()
    {
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<QString>("script");
        QTest::newRow("missing, window") << false << u"no-such-script.sql"_s;
        QTest::newRow("missing, quiet") << true << u"no-such-script.sql"_s;
        QTest::newRow("empty path, window") << false << QString();
        QTest::newRow("empty path, quiet") << true << QString();
    }

    void missingScriptLeavesExistingDatabase()
    {
        QFETCH(bool, quiet);
        QFETCH(QString, script);
        // A missing script is looked for in the scripts folder, where it was never written. An
        // empty row stays empty.
        if (!script.isEmpty())
            script = scripts.filePath(script);
        const QString path =
            DbOps::makeDatabase(u"cr-untouched"_s, u"create table kept (id integer);"_s);
        DbOps::TestLog log;
        TDBData data;
        data.SetQuiet(quiet);
        MessageBoxRecorder boxes;
        boxes.addAnswer(Platform::IdYes); // would consent to a drop, were it asked
        QVERIFY(!create(data, path, script));
        if (quiet) {
            QVERIFY(boxes.boxes().isEmpty());
        } else {
            // The box says why, as the log does.
            QCOMPARE(boxes.boxes().size(), 1);
            const QString text = boxes.boxes().at(0).text;
            QVERIFY2(text.startsWith(Msg(22) + u'\n'), qPrintable(text));
            // The part after Msg(22) and the newline must also appear in the log.
            QVERIFY2(log.text().contains(text.mid(Msg(22).size() + 1)), qPrintable(log.text()));
            QCOMPARE(boxes.boxes().at(0).flags, 0x10u);
        }
        // The existing database keeps its one table when the script cannot be read.
        QCOMPARE(DbOps::userTables(path), u"1"_s);
        QVERIFY(log.text().contains(Msg(22)));
    }

    void relativeFileNextToScript()
    {
        // The script names a file by a relative name; it is found in the
        // script's folder, whatever the current directory.
        QTemporaryDir folder;
        QVERIFY(writeFile(folder.filePath(u"tables.sql"_s),
                          u"create table from_included (id integer);\n"_s));
        QVERIFY(QDir(folder.path()).mkpath(u"more"_s));
        QVERIFY(writeFile(folder.filePath(u"more/rows.sql"_s),
                          u"insert into from_included values (42);\n"_s));
        const QString script = folder.filePath(u"main.sql"_s);
        // Uses both forms of INPUT, quoted and unquoted, one of them reaching into a subfolder.
        QVERIFY(writeFile(script, u"input 'tables.sql';\n"
                                  "input more/rows.sql;\n"
                                  "create table after_input (id integer);\n"_s));
        const QString before = QDir::currentPath();
        TDBData data;
        MessageBoxRecorder boxes;
        const QString path = TestServer::freshPath(u"cr-relative"_s);
        QVERIFY(create(data, path, script));
        QCOMPARE(DbOps::queryValue(path, u"select id from from_included"_s), u"42"_s);
        // Two user tables, from_included and after_input, show that statements after the INPUTs
        // still ran.
        QCOMPARE(DbOps::userTables(path), u"2"_s);
        QCOMPARE(QDir::currentPath(), before);
    }

    // A statement that fails in a script joined from files with INPUT is
    // told by the file and the line it was written on.
    void failureAfterInputNamesFileAndLine_data()
    {
        QTest::addColumn<QString>("main");
        QTest::addColumn<QString>("part");
        QTest::addColumn<QString>("place");
        QTest::newRow("in the script, after INPUT")
            << u"create table t (id integer);\n\ninput 'part.sql';\n\n"
               "insert into no_such_table values (1);\n"_s
            << u"-- rows\ninsert into t values (1);\ninsert into t values (2);\n"_s
            << u"Файл \"main.sql\", строка 5: insert into no_such_table"_s;
        QTest::newRow("in the included file")
            << u"create table t (id integer);\ninput 'part.sql';\n"_s
            << u"-- rows\ninsert into t values (1);\n\ninsert into\n  no_such_table values (2);\n"_s
            << u"Файл \"part.sql\", строка 4: insert into"_s;
    }

    void failureAfterInputNamesFileAndLine()
    {
        QFETCH(QString, main);
        QFETCH(QString, part);
        QFETCH(QString, place);
        QTemporaryDir folder;
        QVERIFY(writeFile(folder.filePath(u"part.sql"_s), part));
        const QString script = folder.filePath(u"main.sql"_s);
        QVERIFY(writeFile(script, main));
        DbOps::TestLog log;
        TDBData data;
        // Quiet mode, so the place is checked in the log alone.
        data.SetQuiet(true);
        const QString path = TestServer::freshPath(u"cr-placed"_s);
        QVERIFY(!create(data, path, script));
        QVERIFY(!DbOps::databaseAnswers(path));
        QVERIFY2(log.text().contains(place), qPrintable(log.text()));
    }

    void creationRefused_data()
    {
        QTest::addColumn<bool>("quiet");
        QTest::newRow("window") << false;
        QTest::newRow("quiet") << true;
    }

    void creationRefused()
    {
        QFETCH(bool, quiet);
        DbOps::TestLog log;
        TDBData data;
        data.SetQuiet(quiet);
        MessageBoxRecorder boxes;
        // A folder that does not exist on the server's side.
        const QString path = TestServer::info().dataDir + u"/no/such/folder/x.fdb"_s;
        QVERIFY(!create(data, path, goodScript));
        if (quiet) {
            QVERIFY(boxes.boxes().isEmpty());
        } else {
            QCOMPARE(boxes.boxes().size(), 1);
            QCOMPARE(boxes.boxes().at(0).text, Msg(19));
            QCOMPARE(boxes.boxes().at(0).flags, 0x10u);
        }
        // The catalogue text is followed by a space and the server's reason, in both modes.
        QVERIFY(log.text().contains(Msg(19) + u' '));
    }
};

QTEST_MAIN(TestDBCreate)
#include "tst_dbcreate.moc"
