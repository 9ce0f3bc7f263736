/*
 * Qt Test cases for TCommandLineData. They check how it splits program arguments into ordered
 * NAME=value lines and leftover strays, and how GetNextOption reports the characters it consumed.
 * They also cover case-insensitive lookup, reparsing, the global CommandLineData pointer, the
 * switch table order and the help text. Each argument list passes through withProgram first,
 * because the tests expect the first entry to be the program path and never an option.
 */
#include "app/commandlinedata.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// The arguments as the program receives them: its own path first.
QStringList withProgram(const QStringList &arguments)
{
    return QStringList{u"/opt/velmo/velmo"_s} + arguments;
}

} // namespace

// QTest runs each private slot as a test. A slot ending in _data supplies named rows for the slot
// of the same base name, read back with QFETCH.
class TestCommandLineData : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data()
    {
        // arguments come after the program path; lines is the expected Options.lines() content in
        // order; strays lists the arguments taken as no option.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("strays");

        QTest::newRow("quoted value, quotes already removed")
            << QStringList{u"-B:/srv/Backup copies/base.fbk"_s}
            << QStringList{u"B=/srv/Backup copies/base.fbk"_s} << QStringList{};
        // Only the name is upper-cased, so "-db:Main" yields "DB=Main" with the value's case kept.
        QTest::newRow("name upper-cased, value kept")
            << QStringList{u"-db:Main"_s} << QStringList{u"DB=Main"_s} << QStringList{};
        QTest::newRow("Cyrillic name upper-cased")
            << QStringList{u"-бд:Склад"_s} << QStringList{u"БД=Склад"_s} << QStringList{};
        // Once ':' is seen the value runs to the end of the argument, so a later '-' or ':' never
        // starts a new option.
        QTest::newRow("a value holding '-' stays whole")
            << QStringList{u"-B:/bk/db-1.fbk"_s} << QStringList{u"B=/bk/db-1.fbk"_s}
            << QStringList{};
        QTest::newRow("a value holding '-' and ':'")
            << QStringList{u"-DB:Учёт - 2:й"_s} << QStringList{u"DB=Учёт - 2:й"_s}
            << QStringList{};
        // A '-' before any ':' ends the current option and starts another, so "-CA-H" gives CA and
        // H, each with an empty value.
        QTest::newRow("two options in one argument")
            << QStringList{u"-CA-H"_s} << QStringList{u"CA="_s, u"H="_s} << QStringList{};
        QTest::newRow("valueless option, then one with a value")
            << QStringList{u"-CA-B:/a-b.fbk"_s} << QStringList{u"CA="_s, u"B=/a-b.fbk"_s}
            << QStringList{};
        QTest::newRow("two arguments")
            << QStringList{u"-CA"_s, u"-H"_s} << QStringList{u"CA="_s, u"H="_s} << QStringList{};
        // An argument not starting with '-' is kept whole as a stray, even when a '-' appears
        // later in it.
        QTest::newRow("no '-'") << QStringList{u"base.fbk"_s} << QStringList{}
                                << QStringList{u"base.fbk"_s};
        // A path in the wrong place: the "-r", "-b" and "-cb" inside it are
        // no switches.
        QTest::newRow("path ending in -r after a switch")
            << QStringList{u"-DB:Main"_s, u"/backups/nightly-r"_s} << QStringList{u"DB=Main"_s}
            << QStringList{u"/backups/nightly-r"_s};
        QTest::newRow("paths ending in -b and -cb")
            << QStringList{u"/tmp/x-b"_s, u"/tmp/x-cb"_s} << QStringList{}
            << QStringList{u"/tmp/x-b"_s, u"/tmp/x-cb"_s};
        QTest::newRow("text before a '-'") << QStringList{u"x-r"_s} << QStringList{}
                                           << QStringList{u"x-r"_s};
        // The leading blank means the argument does not start with '-', so it is a stray.
        QTest::newRow("blank before the '-'") << QStringList{u" -B"_s} << QStringList{}
                                              << QStringList{u" -B"_s};
        QTest::newRow("empty name") << QStringList{u"-:x"_s} << QStringList{u"=x"_s}
                                    << QStringList{};
        QTest::newRow("empty value after ':'")
            << QStringList{u"-B:"_s} << QStringList{u"B="_s} << QStringList{};
        QTest::newRow("repeated name kept twice")
            << QStringList{u"-B:first"_s, u"-B:second"_s}
            << QStringList{u"B=first"_s, u"B=second"_s} << QStringList{};
        // Each '-' starts an option, so "--" gives two options with empty names and values.
        QTest::newRow("lone dashes") << QStringList{u"--"_s} << QStringList{u"="_s, u"="_s}
                                     << QStringList{};
        // A null QString adds nothing, while an empty one is kept as a stray.
        QTest::newRow("empty argument is a stray, null none")
            << QStringList{QString(), u""_s} << QStringList{} << QStringList{u""_s};
        // Lines follow the typed order, not the switch table order, and "-b" becomes "B=".
        QTest::newRow("order as typed")
            << QStringList{u"-R"_s, u"-CF:/etc/v.settings"_s, u"-b"_s}
            << QStringList{u"R="_s, u"CF=/etc/v.settings"_s, u"B="_s} << QStringList{};
    }

    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, strays);
        // The constructor parses at once; no Parse call is needed before reading Options and
        // Strays.
        TCommandLineData data(withProgram(arguments));
        QCOMPARE(data.Options.lines(), lines);
        QCOMPARE(data.Strays, strays);
        // The mode is chosen before parsing; both must agree.
        QCOMPARE(TCommandLineData::HasArguments(withProgram(arguments)), !data.Empty());
    }

    void nextOptionCountsWhatItTook_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("taken");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");

        // Starting at 0, "-CA" is consumed (3 characters) and it stops at the '-' at index 3. The
        // next row starts there and takes "-H" (2).
        QTest::newRow("stops before the next option") << u"-CA-H"_s << 0 << 3 << u"CA"_s << u""_s;
        QTest::newRow("continues at that '-'") << u"-CA-H"_s << 3 << 2 << u"H"_s << u""_s;
        // The two skipped characters "ab" count toward the 6 taken, so start plus taken always
        // lands after the option.
        QTest::newRow("skipped lead counts") << u"ab-X:1"_s << 0 << 6 << u"X"_s << u"1"_s;
        QTest::newRow("value to the end") << u"-B:c-d:e"_s << 0 << 8 << u"B"_s << u"c-d:e"_s;
        // With nothing left to read it returns 0 and leaves both outputs as "old".
        QTest::newRow("nothing left") << u"-CA"_s << 3 << 0 << u"old"_s << u"old"_s;
        QTest::newRow("no option at all") << u"plain"_s << 0 << 0 << u"old"_s << u"old"_s;
    }

    void nextOptionCountsWhatItTook()
    {
        QFETCH(QString, argument);
        QFETCH(int, start);
        QFETCH(int, taken);
        QFETCH(QString, name);
        QFETCH(QString, value);
        TCommandLineData data(withProgram({}));
        QString gotName = u"old"_s;
        QString gotValue = u"old"_s;
        QCOMPARE(data.GetNextOption(argument, start, gotName, gotValue), taken);
        QCOMPARE(gotName, name);
        QCOMPARE(gotValue, value);
    }

    // Names match regardless of case. Of two "B" options the first value wins, and a valueless
    // option reads as empty.
    void lookupIgnoresCaseAndTakesTheFirst()
    {
        TCommandLineData data(withProgram({u"-b:first"_s, u"-B:second"_s, u"-CA"_s}));
        QVERIFY(data.HasOption(u"B"_s));
        QVERIFY(data.HasOption(u"b"_s));
        QVERIFY(data.HasOption(u"ca"_s));
        QVERIFY(!data.HasOption(u"R"_s));
        QCOMPARE(data.OptionValue(u"B"_s), u"first"_s);
        QVERIFY(data.OptionValue(u"CA"_s).isEmpty());
    }

    void programPathIsNoOption()
    {
        // This path holds a '-' to show that even then the program path is not parsed as an
        // option.
        TCommandLineData data(QStringList{u"/opt/velmo-2/velmo"_s});
        QVERIFY(data.Empty());
        QVERIFY(!TCommandLineData::HasArguments(data.Arguments()));
    }

    void reparsingStartsAfresh()
    {
        TCommandLineData data(withProgram({u"-B"_s}));
        data.Options.add(u"X=1"_s);
        data.Strays.append(u"y"_s);
        // Parse clears the hand-added X=1 and "y" before refilling, so only the real argument
        // remains.
        data.Parse();
        QCOMPARE(data.Options.lines(), QStringList{u"B="_s});
        QVERIFY(data.Strays.isEmpty());
    }

    // CommandLineData points to the first live instance; a second one does not replace it. Once
    // both are gone it is null again, which the start of this test also needs.
    void firstInstanceIsTheGlobalOne()
    {
        QVERIFY(!CommandLineData);
        {
            TCommandLineData first(withProgram({u"-H"_s}));
            TCommandLineData second(withProgram({u"-B"_s}));
            QCOMPARE(CommandLineData, &first);
        }
        QVERIFY(!CommandLineData);
    }

    void switchesInTheirFixedOrder()
    {
        QStringList names;
        // Each table entry's name is a UTF-16 string, converted here to compare the order CF, DB,
        // CB, CA, B, R, H.
        for (const TCommandLineSwitch &entry : CommandLineSwitches)
            names.append(QString::fromUtf16(entry.name));
        QCOMPARE(names, (QStringList{u"CF"_s, u"DB"_s, u"CB"_s, u"CA"_s, u"B"_s, u"R"_s, u"H"_s}));
    }

    void helpText()
    {
        const QString expected =
            u"velmo [-параметр[:значение]] [...]\n"
            "\n"
            "Описание параметров командной строки:\n"
            "\n"
            "-DB:\"Описание БД\" - использовать настройки конфигурации для БД с указанным "
            "описанием\n"
            "-CB:\"Файл с SQL сценарием\" - создать базу данных используя SQL сценарий,\n"
            "расположенный в указанном файле;\n"
            "-CA - создать предопределенные учетные записи пользователей;\n"
            "-B:\"Файл с копией БД\" - выполнить резервирование базы данных в указанный файл;\n"
            "-R:\"Файл с копией БД\" - восстановить базу данных из указанного файла;\n"
            "-CF:\"Файл с настройками программы\" - использовать указанный файл конфигурации;\n"
            "-H - показать информацию о параметрах командной строки;"_s;
        // The given program name opens the usage line. The switches appear in a different order
        // than in CommandLineSwitches.
        QCOMPARE(CommandLineHelpText(u"velmo"_s), expected);
    }
};

// Runs the tests with a core application only, with no GUI.
QTEST_GUILESS_MAIN(TestCommandLineData)
#include "tst_commandlinedata.moc"
