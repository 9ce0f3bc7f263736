// Names from the settings file and from the database reach the server as one
// name each, whatever they hold.
#include "db/sqlnames.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;

class TestSqlNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows show the rule the quoting keeps: in dialect 3 each name is put in double quotes,
    // its case kept; in dialects 1 and 2 only upper-case names of letters, digits, _ and $ go
    // bare, so "notes", "Tab" and "1T" are quoted there too.
    void quoteIdentifier_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("dialect");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("upper case, dialect 3") << u"CLIENTS"_s << 3 << u"\"CLIENTS\""_s;
        QTest::newRow("lower case keeps its case") << u"clients"_s << 3 << u"\"clients\""_s;
        QTest::newRow("blank and Cyrillic") << u"Мои данные"_s << 3 << u"\"Мои данные\""_s;
        // Each inner double quote is written twice, so A"B becomes "A""B" and the name still ends
        // at the last quote.
        QTest::newRow("quote inside is doubled") << u"A\"B"_s << 3 << u"\"A\"\"B\""_s;
        // Because the inner quote is doubled, the semicolon and the rest stay inside one quoted
        // name and cannot begin a second statement.
        QTest::newRow("an attempt to end the name")
            << u"T\"; DROP TABLE X; --"_s << 3 << u"\"T\"\"; DROP TABLE X; --\""_s;
        QTest::newRow("reserved word") << u"ORDER"_s << 3 << u"\"ORDER\""_s;
        QTest::newRow("regular, dialect 1 goes bare") << u"CLIENTS_2$"_s << 1 << u"CLIENTS_2$"_s;
        QTest::newRow("regular, dialect 2 goes bare") << u"T1"_s << 2 << u"T1"_s;
        QTest::newRow("irregular, dialect 1 stays one token")
            << u"A\"B C"_s << 1 << u"\"A\"\"B C\""_s;
        QTest::newRow("lower case, dialect 1 is not read as upper case")
            << u"notes"_s << 1 << u"\"notes\""_s;
        QTest::newRow("mixed case, dialect 2") << u"Tab"_s << 2 << u"\"Tab\""_s;
        QTest::newRow("starts with a digit, dialect 1") << u"1T"_s << 1 << u"\"1T\""_s;
        // An empty name still gives a pair of quotes, never an empty string.
        QTest::newRow("empty") << QString() << 3 << u"\"\""_s;
    }

    void quoteIdentifier()
    {
        QFETCH(QString, name);
        QFETCH(int, dialect);
        QFETCH(QString, quoted);
        QCOMPARE(SqlNames::quoteIdentifier(name, dialect), quoted);
    }

    void statements()
    {
        QCOMPARE(SqlNames::deleteAllRows(u"T1"_s, 3), u"DELETE FROM \"T1\";"_s);
        // The value is written after TO as given, sign included; the lower-case name is quoted.
        QCOMPARE(SqlNames::setGenerator(u"low_g"_s, u"-15"_s, 3),
                 u"SET GENERATOR \"low_g\" TO -15;"_s);
        // In dialect 1 a regular name stays bare inside GEN_ID, and the query reads from
        // RDB$DATABASE on a second line.
        QCOMPARE(SqlNames::generatorValue(u"G1"_s, 1), u"SELECT GEN_ID(G1,0)\nFROM RDB$DATABASE"_s);
        // Bare only where the name stands for itself bare: a lower-case one
        // would reach another generator.
        QCOMPARE(SqlNames::restartGenerator(u"G_1$"_s, u"6000000000"_s),
                 u"ALTER SEQUENCE G_1$ RESTART WITH 6000000000;"_s);
        QCOMPARE(SqlNames::restartGenerator(u"low_g"_s, u"1"_s),
                 u"ALTER SEQUENCE \"low_g\" RESTART WITH 1;"_s);
        // No dialect is passed here, yet a name with a quote and a blank is quoted with the quote
        // doubled.
        QCOMPARE(SqlNames::restartGenerator(u"G\" X"_s, u"1"_s),
                 u"ALTER SEQUENCE \"G\"\" X\" RESTART WITH 1;"_s);
        // The list of user generators treats a missing system flag as 0, so such generators count
        // as the user's.
        QVERIFY(SqlNames::userGenerators().contains(u"COALESCE(RDB$SYSTEM_FLAG, 0) = 0"_s));
    }

    // The rows accept an optional minus and decimal digits within the signed 64-bit range; one
    // past the maximum, a plus sign, a blank, a lone minus, empty text, letters, a fraction or a
    // second statement are refused.
    void generatorValue_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("valid");
        QTest::newRow("zero") << u"0"_s << true;
        QTest::newRow("negative") << u"-42"_s << true;
        QTest::newRow("64-bit maximum") << u"9223372036854775807"_s << true;
        QTest::newRow("64-bit minimum") << u"-9223372036854775808"_s << true;
        QTest::newRow("beyond 64 bits") << u"9223372036854775808"_s << false;
        QTest::newRow("plus sign") << u"+1"_s << false;
        QTest::newRow("blank") << u" 1"_s << false;
        QTest::newRow("minus alone") << u"-"_s << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("letters") << u"12abc"_s << false;
        QTest::newRow("a second statement") << u"1; DELETE FROM T"_s << false;
        QTest::newRow("fraction") << u"1.5"_s << false;
    }

    void generatorValue()
    {
        QFETCH(QString, value);
        QFETCH(bool, valid);
        QCOMPARE(SqlNames::isGeneratorValue(value), valid);
    }
};

QTEST_GUILESS_MAIN(TestSqlNames)
#include "tst_sqlnames.moc"
