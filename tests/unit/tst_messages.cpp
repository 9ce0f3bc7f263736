/*
 * Checks the message table read through Msg and the formatting done by FormatMsg. The table must
 * have 120 slots with one deliberate gap, fixed texts for chosen entries, "%" conversions only in
 * the entries meant to be formatted, and exactly six pairs of entries that repeat a text. Each
 * data function feeds rows to the slot of the same name without "_data", which takes them with
 * QFETCH.
 */
#include "common/messages.h"

#include <QSet>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TestMessages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Index 116 and the indexes just outside the table, -1 and 120, must give an empty string
    // rather than fail. The number passed to QVERIFY2 names the entry that came back empty.
    void tableHas120Entries()
    {
        QCOMPARE(MessageCount, 120);
        for (int i = 0; i < MessageCount; ++i) {
            if (i != 116)
                QVERIFY2(!Msg(i).isEmpty(), qPrintable(QString::number(i)));
        }
        QVERIFY(Msg(116).isEmpty());
        QVERIFY(Msg(-1).isEmpty());
        QVERIFY(Msg(120).isEmpty());
    }

    void exactTexts_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        // The texts are compared whole, with their newlines, tabs, quotes and unfilled %s and %i,
        // so changing any character of an entry fails its row.
        QTest::newRow("0") << 0 << u"Ошибка чтения файла настроек программы!"_s;
        QTest::newRow("1") << 1 << u"Ошибка записи файла настроек программы!"_s;
        QTest::newRow("5") << 5 << u"Ошибка чтения файла\n\"%s\"!"_s;
        QTest::newRow("18") << 18
                            << u"Не выбрано действий для создания БД!\n\nВыберите 'Создать пустую базу данных' И/ИЛИ\n'Генерировать структуру базы по сценарию'"_s;
        QTest::newRow("43") << 43 << u"Невозможно провести уборку \"мусора\" в базе данных!"_s;
        QTest::newRow("62") << 62 << u"Ошибка в тексте SQL сценария!\n\n\tСтрока: %i\nТекст: \"%s\""_s;
        QTest::newRow("101") << 101 << u"Операция \"%s\" прервана пользователем."_s;
        QTest::newRow("118") << 118
                             << u"Многопользовательский режим доступа:\nлюбой зарегестрированный на Сервере пользователь\nимеет доступ к базе данных"_s;
        QTest::newRow("119") << 119 << u"База данных недоступна!"_s;
    }

    void exactTexts()
    {
        QFETCH(int, index);
        QFETCH(QString, text);
        QCOMPARE(Msg(index), text);
    }

    // Only the entries meant to be formatted hold a "%", and none holds a CR.
    void conversionsOnlyWhereFormatted()
    {
        // A QSet ignores order, so 62 may stand after 101. The check works both ways: a listed
        // entry with no "%" fails, and so does an unlisted entry that has one.
        const QSet<int> formatted = {5, 10, 12, 13, 14, 15, 16, 50, 53, 73, 85, 90, 92, 93, 94, 95, 97, 98, 101, 62, 103};
        for (int i = 0; i < MessageCount; ++i) {
            QCOMPARE(Msg(i).contains(u'%'), formatted.contains(i));
            QVERIFY(!Msg(i).contains(u'\r'));
        }
    }

    // Exactly these six pairs share a text; they stay separate entries.
    void duplicatedTexts()
    {
        const QSet<QPair<int, int>> expected = {{7, 74}, {25, 104}, {33, 105}, {38, 108}, {48, 114}, {57, 115}};
        QSet<QPair<int, int>> found;
        for (int i = 0; i < MessageCount; ++i) {
            // Starting j at i + 1 finds each pair once, lower index first, so (7, 74) is never
            // also recorded as (74, 7). The set comparison fails on a missing pair as well as on
            // an extra one.
            for (int j = i + 1; j < MessageCount; ++j) {
                if (Msg(i) == Msg(j))
                    found.insert({i, j});
            }
        }
        QCOMPARE(found, expected);
    }

    void formatting_data()
    {
        QTest::addColumn<QString>("formatted");
        QTest::addColumn<QString>("expected");
        // The arguments fill the conversions in the order they appear in the text: 12 fills %i and
        // "abc" fills %s.
        QTest::newRow("62") << FormatMsg(62, 12, u"abc"_s)
                            << u"Ошибка в тексте SQL сценария!\n\n\tСтрока: 12\nТекст: \"abc\""_s;
        QTest::newRow("103") << FormatMsg(103, 1, 0, 2)
                             << u"Добавлено пользователей: 1\nИзменено пользователей: 0\nУдалено пользователей: 2"_s;
        QTest::newRow("92 negative") << FormatMsg(92, -5) << u"Создано учетных записей: -5"_s;
        QTest::newRow("101") << FormatMsg(101, Msg(33))
                             << u"Операция \"Резервирование базы данных\" прервана пользователем."_s;
        // The "%s" and "%d" inside the argument are copied as they are, so substitution does not
        // run again over inserted text.
        QTest::newRow("text holding %s") << FormatMsg(98, u"a%sb%d"_s) << u"Не могу найти файл \"a%sb%d\"!"_s;
        // An entry with no conversions, formatted with no arguments, comes back unchanged.
        QTest::newRow("no conversions") << FormatMsg(21) << Msg(21);
    }

    void formatting()
    {
        QFETCH(QString, formatted);
        QFETCH(QString, expected);
        QCOMPARE(formatted, expected);
    }

    void message62HasFourLines()
    {
        // Splitting "...!\n\n\tСтрока: 12\nТекст: \"abc\"" on newlines gives four pieces: the
        // heading, an empty line, the tab-led line ending in 12, and the quoted text.
        const QStringList lines = FormatMsg(62, 12, u"abc"_s).split(u'\n');
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[1].isEmpty());
        QVERIFY(lines[2].startsWith(u'\t'));
        QVERIFY(lines[2].endsWith(u"12"_s));
        QVERIFY(lines[3].endsWith(u"\"abc\""_s));
    }
};

QTEST_GUILESS_MAIN(TestMessages)
#include "tst_messages.moc"
