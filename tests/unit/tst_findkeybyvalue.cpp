/*
 * Checks that FindKeyByValue gives the same answer for a QMap and a std::map built from the same
 * pairs. The answer is the first key, in key order, whose value equals the sought text exactly, or
 * a null string when no value matches.
 */
#include "app/findkeybyvalue.h"

#include <QMap>
#include <QtTest>

#include <map>

using namespace Qt::Literals::StringLiterals;

class TestFindKeyByValue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lookup_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("key");
        QTest::newRow("found") << u"Склады"_s << u"STORES"_s;
        // DOCS_B is listed before DOCS_A, but both maps iterate in key order, so DOCS_A is met
        // first and wins.
        QTest::newRow("first in key order wins") << u"Документы"_s << u"DOCS_A"_s;
        QTest::newRow("letter case counts") << u"склады"_s << QString();
        QTest::newRow("no trimming") << u"Склады "_s << QString();
        QTest::newRow("missing") << u"Нет такой"_s << QString();
        QTest::newRow("outside the code page is not '?'") << u"Журнал ?"_s << QString();
        QTest::newRow("outside the code page") << u"Журнал ✓"_s << u"LOG"_s;
        // A null QString compares equal to the null value stored under EMPTY, so that key is
        // found.
        QTest::newRow("empty value") << QString() << u"EMPTY"_s;
    }

    void lookup()
    {
        QFETCH(QString, value);
        QFETCH(QString, key);
        const QList<std::pair<QString, QString>> entries = {
            {u"STORES"_s, u"Склады"_s},
            {u"DOCS_B"_s, u"Документы"_s},
            {u"DOCS_A"_s, u"Документы"_s},
            {u"LOG"_s, u"Журнал ✓"_s},
            {u"EMPTY"_s, QString()},
        };
        QMap<QString, QString> qmap;
        std::map<QString, QString> stdmap;
        for (const auto &[k, v] : entries) {
            qmap.insert(k, v);
            stdmap.emplace(k, v);
        }
        QCOMPARE(FindKeyByValue(qmap, value), key);
        QCOMPARE(FindKeyByValue(stdmap, value), key);
    }

    // An empty map has nothing to match, so the result is a null string.
    void emptyMap() { QCOMPARE(FindKeyByValue(QMap<QString, QString>(), u"x"_s), QString()); }
};

QTEST_GUILESS_MAIN(TestFindKeyByValue)
#include "tst_findkeybyvalue.moc"
