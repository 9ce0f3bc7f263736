/*
 * Tests ScriptInput, which splices the files named by INPUT statements into an SQL script.
 * InputFileName recognises the statement and pulls out the file name, Expand returns the joined
 * text with each statement followed by its terminator on a line of its own, and ExpandPlaced also
 * maps every line of that text back to its file and line. Relative names are resolved against the
 * current folder, which InFolder sets for the length of a test.
 */
#include "db/scriptinput.h"

#include "dbclient/iberror.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// True only if the file opened and every byte was written.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// Changes the current directory for the life of the object.
class InFolder
{
public:
    // The previous folder is stored before the change, so the destructor restores it even when a
    // failing QVERIFY returns early.
    explicit InFolder(const QString &path)
        : m_previous(QDir::currentPath())
    {
        QDir::setCurrent(path);
    }
    ~InFolder() { QDir::setCurrent(m_previous); }

private:
    QString m_previous;
};

} // namespace

// Scripts joined from several files with INPUT.
class TestScriptInput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void inputFileName_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("file");
        QTest::newRow("single quotes") << u"INPUT 'a.sql'"_s << u"a.sql"_s;
        QTest::newRow("double quotes, lower case") << u"input \"b c.sql\""_s << u"b c.sql"_s;
        QTest::newRow("bare name") << u"Input dir/c.sql"_s << u"dir/c.sql"_s;
        // Two quotes inside a quoted name stand for one.
        QTest::newRow("doubled quote") << u"INPUT 'it''s.sql'"_s << u"it's.sql"_s;
        // A name whose quote never closes gives no name at all.
        QTest::newRow("unclosed quote") << u"INPUT 'a.sql"_s << QString();
        QTest::newRow("no name") << u"INPUT"_s << QString();
        // INPUT must stand as a whole word.
        QTest::newRow("another word") << u"INPUTS 'a.sql'"_s << QString();
        QTest::newRow("other statement") << u"CREATE TABLE input (a int)"_s << QString();
    }

    void inputFileName()
    {
        QFETCH(QString, statement);
        QFETCH(QString, file);
        QCOMPARE(ScriptInput::InputFileName(statement), file);
    }

    void scriptWithoutInputIsUnchanged()
    {
        const QString script = u"-- a comment\ncreate table t (a int);\n\n/* x */ commit;"_s;
        // A script without INPUT comes back unchanged, comments and blank lines included.
        QCOMPARE(ScriptInput::Expand(script), script);
    }

    void includedFilesFromCurrentFolder()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(u"sub"_s));
        // The included file changes the terminator for itself and for what it
        // includes; windows-1251 bytes are decoded.
        QVERIFY(writeFile(dir.filePath(u"sub/proc.sql"_s),
                          "set term ^ ;\ncreate procedure p as begin exit; end^\n"
                          "input 'sub/more.sql'^\n"));
        QVERIFY(
            writeFile(dir.filePath(u"sub/more.sql"_s), "insert into t values ('\xEF\xF0\xE8')^\n"));
        const InFolder here(dir.path());
        const QString expanded =
            ScriptInput::Expand(u"create table t (a varchar(9));\ninput sub/proc.sql;\ncommit;"_s);
        // The included file's SET TERM is kept, and after its text a SET TERM ; ended by the
        // file's own ^ brings back the outer terminator before commit. The nested name
        // sub/more.sql is resolved against the current folder, not against the folder of the file
        // that includes it.
        QCOMPARE(expanded, u"create table t (a varchar(9))\n;\n"
                           "set term ^\n;\n"
                           "create procedure p as begin exit; end\n^\n"
                           "insert into t values ('при')\n^\n"
                           "SET TERM ;\n^\n"
                           "commit\n;\n"_s);
    }

    // Each line of the joined text is traced to the file and line it was
    // written in, so that an error can be told where the author can find it.
    void linesKeepTheirPlace_data()
    {
        QTest::addColumn<QString>("statement"); // a statement of the joined text
        QTest::addColumn<QString>("file");      // empty: the script itself
        QTest::addColumn<int>("line");
        QTest::newRow("before INPUT") << u"create table a (i int)"_s << QString() << 2;
        QTest::newRow("in the included file") << u"insert into a values (2)"_s << u"part.sql"_s << 3;
        QTest::newRow("second line of a statement there")
            << u"values (3)"_s << u"part.sql"_s << 5;
        QTest::newRow("after INPUT") << u"create table b (i int)"_s << QString() << 6;
    }

    void linesKeepTheirPlace()
    {
        QFETCH(QString, statement);
        QFETCH(QString, file);
        QFETCH(int, line);
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath(u"part.sql"_s), "-- part\n\ninsert into a values (2);\n"
                                                        "insert into a\nvalues (3);\n"));
        const InFolder here(dir.path());
        const ScriptInput::TExpanded expanded = ScriptInput::ExpandPlaced(
            u"-- main\ncreate table a (i int);\n\ninput 'part.sql';\n\ncreate table b (i int);\n"_s);
        QVERIFY(expanded.hasInput);
        const QStringList lines = expanded.text.split(u'\n');
        const qsizetype at = lines.indexOf(statement);
        QVERIFY2(at >= 0, qPrintable(expanded.text));
        // placeOf takes a 1-based line of the joined text, hence at + 1.
        const ScriptInput::TExpanded::Place place = expanded.placeOf(int(at) + 1);
        QCOMPARE(place.file, file);
        QCOMPARE(place.line, line);

        // Without INPUT the script's own lines stand.
        const ScriptInput::TExpanded plain = ScriptInput::ExpandPlaced(u"select 1;\nselect 2;"_s);
        QVERIFY(!plain.hasInput);
        QCOMPARE(plain.placeOf(2).line, 2);
    }

    void missingIncludedFileThrows()
    {
        QTemporaryDir dir;
        const InFolder here(dir.path());
        // A missing included file raises EIBError rather than being skipped.
        QVERIFY_THROWS_EXCEPTION(EIBError, ScriptInput::Expand(u"input 'absent.sql';"_s));
    }

    void includeCycleStops()
    {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath(u"self.sql"_s), "input self.sql;\n"));
        const InFolder here(dir.path());
        // A file that includes itself must end in EIBError instead of endless recursion.
        QVERIFY_THROWS_EXCEPTION(EIBError, ScriptInput::Expand(u"input self.sql;"_s));
    }
};

QTEST_GUILESS_MAIN(TestScriptInput)
#include "tst_scriptinput.moc"
