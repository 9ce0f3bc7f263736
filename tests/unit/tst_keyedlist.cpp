/*
 * Tests KeyedList, a list of name=value lines looked up by name, and the Convert helpers toInt and
 * toBool, which throw EConvertError on text they refuse. A line's name is the text before its
 * first equals sign, and its value is everything after it.
 */
#include "common/convert.h"
#include "common/keyedlist.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TestKeyedList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lookupIgnoresCaseAndFirstLineWins()
    {
        // Case-insensitive lookup covers Cyrillic as well as Latin letters, and of the two lines
        // named SYSDBA in different case, the first is found.
        KeyedList list(QStringList{u"SYSDBA=one"_s, u"Иван=два"_s, u"sysdba=three"_s, u"plain"_s});
        QCOMPARE(list.indexOfName(u"SysDba"_s), 0);
        QCOMPARE(list.value(u"SYSDBA"_s), u"one"_s);
        QCOMPARE(list.indexOfName(u"ИВАН"_s), 1);
        QCOMPARE(list.value(u"иван"_s), u"два"_s);
        // A line without "=" has no name and is never found by one.
        QCOMPARE(list.indexOfName(u"plain"_s), -1);
        QCOMPARE(list.indexOfName(QString()), -1);
        QCOMPARE(list.value(u"nobody"_s), QString());
        // names() keeps one entry per line in that line's own spelling, with a null string for the
        // line that has no name.
        QCOMPARE(list.names(), (QStringList{u"SYSDBA"_s, u"Иван"_s, u"sysdba"_s, QString()}));
        // indexOf matches a whole line, also ignoring case.
        QCOMPARE(list.indexOf(u"PLAIN"_s), 3);
        // Names of database objects are taken as spelt.
        QCOMPARE(list.indexOfExactName(u"sysdba"_s), 2);
        QCOMPARE(list.indexOfExactName(u"SysDba"_s), -1);
        QCOMPARE(list.indexOfExactName(u"plain"_s), -1);
    }

    void valueKeepsEverythingAfterFirstEquals()
    {
        KeyedList list;
        // addPair returns the index of the line it appends, which is 0 in an empty list.
        QCOMPARE(list.addPair(u"a"_s, u"b=c"_s), 0);
        QCOMPARE(list.nameAt(0), u"a"_s);
        QCOMPARE(list.valueAt(0), u"b=c"_s);
        QCOMPARE(list.value(u"A"_s), u"b=c"_s);
    }

    void setValue()
    {
        KeyedList list(QStringList{u"a=1"_s, u"b=2"_s, u"A=3"_s});
        list.setValue(u"A"_s, u"x"_s); // the first line named a
        QCOMPARE(list.lines(), (QStringList{u"a=x"_s, u"b=2"_s, u"A=3"_s}));
        // A name that is not present is appended as a new line at the end, at index 3 here.
        list.setValue(u"c"_s, u"4"_s);
        QCOMPARE(list.at(3), u"c=4"_s);
        list.setValue(u"b"_s, QString()); // an empty value removes the line
        QCOMPARE(list.lines(), (QStringList{u"a=x"_s, u"A=3"_s, u"c=4"_s}));
        list.setValueAt(1, u"y"_s);
        // setValueAt keeps the line's own spelling of its name, so A stays upper case.
        QCOMPARE(list.at(1), u"A=y"_s);
    }

    void editing()
    {
        KeyedList list;
        QVERIFY(list.isEmpty());
        list.add(u"x=1"_s);
        list.insert(0, u"w=0"_s);
        QCOMPARE(list.count(), 2);
        list.removeAt(0);
        QCOMPARE(list.lines(), QStringList{u"x=1"_s});
        KeyedList copy = list;
        copy.setAt(0, u"y=2"_s);
        // The copy changes on its own, so it no longer equals the original.
        QVERIFY(copy != list);
        list.clear();
        QVERIFY(list.isEmpty());
    }

    void toInt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("value");
        QTest::newRow("digits") << u"3"_s << true << 3;
        QTest::newRow("negative") << u"-12"_s << true << -12;
        QTest::newRow("plus") << u"+8192"_s << true << 8192;
        QTest::newRow("blanks") << u" 7 "_s << true << 7;
        QTest::newRow("max") << u"2147483647"_s << true << 2147483647;
        // Values outside the range of int are refused, as are fractions and hex notation.
        QTest::newRow("overflow") << u"2147483648"_s << false << 0;
        QTest::newRow("letters") << u"abc"_s << false << 0;
        QTest::newRow("fraction") << u"1.5"_s << false << 0;
        QTest::newRow("hex") << u"0x10"_s << false << 0;
        QTest::newRow("sign only") << u"-"_s << false << 0;
    }

    void toInt()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(int, value);
        if (valid)
            QCOMPARE(Convert::toInt(text), value);
        else
            QVERIFY_THROWS_EXCEPTION(EConvertError, Convert::toInt(text));
    }

    void toBool_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("value");
        QTest::newRow("True") << u"True"_s << true << true;
        QTest::newRow("FALSE") << u"FALSE"_s << true << false;
        QTest::newRow("tRuE") << u"tRuE"_s << true << true;
        QTest::newRow("0") << u"0"_s << true << false;
        QTest::newRow("1") << u"1"_s << true << true;
        QTest::newRow("-1") << u"-1"_s << true << true;
        QTest::newRow("0.0") << u"0.0"_s << true << false;
        // Numbers count as well as words: any nonzero value is true, fractions included.
        QTest::newRow("0.5") << u"0.5"_s << true << true;
        QTest::newRow("blanks") << u" true "_s << true << true;
        QTest::newRow("yes") << u"yes"_s << false << false;
        QTest::newRow("abc") << u"abc"_s << false << false;
        // Only the full words true and false, in any letter case, are accepted; T and yes are
        // refused.
        QTest::newRow("T") << u"T"_s << false << false;
    }

    void toBool()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(bool, value);
        if (valid)
            QCOMPARE(Convert::toBool(text), value);
        else
            QVERIFY_THROWS_EXCEPTION(EConvertError, Convert::toBool(text));
    }
};

QTEST_GUILESS_MAIN(TestKeyedList)
#include "tst_keyedlist.moc"
