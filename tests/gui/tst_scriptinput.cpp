#include "db/scriptinput.h"

#include "dbclient/iberror.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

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
        QTest::newRow("doubled quote") << u"INPUT 'it''s.sql'"_s << u"it's.sql"_s;
        QTest::newRow("unclosed quote") << u"INPUT 'a.sql"_s << QString();
        QTest::newRow("no name") << u"INPUT"_s << QString();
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
        QCOMPARE(expanded, u"create table t (a varchar(9))\n;\n"
                           "set term ^\n;\n"
                           "create procedure p as begin exit; end\n^\n"
                           "insert into t values ('при')\n^\n"
                           "SET TERM ;\n^\n"
                           "commit\n;\n"_s);
    }

    void missingIncludedFileThrows()
    {
        QTemporaryDir dir;
        const InFolder here(dir.path());
        QVERIFY_THROWS_EXCEPTION(EIBError, ScriptInput::Expand(u"input 'absent.sql';"_s));
    }

    void includeCycleStops()
    {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath(u"self.sql"_s), "input self.sql;\n"));
        const InFolder here(dir.path());
        QVERIFY_THROWS_EXCEPTION(EIBError, ScriptInput::Expand(u"input self.sql;"_s));
    }
};

QTEST_GUILESS_MAIN(TestScriptInput)
#include "tst_scriptinput.moc"
