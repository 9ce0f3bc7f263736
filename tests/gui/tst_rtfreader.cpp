/*
 * Checks Rtf::toPlainText and Rtf::read against RTF byte strings. Table-driven rows pin the plain
 * text for well-formed and for broken input, and a fuzz pass reads every prefix of a real help
 * text and thousands of random token soups. The last tests load a QTextDocument and inspect its
 * character and block formats. formatAt and blockOf look formats up by the first occurrence of a
 * text fragment, so each fragment checked must first appear where the formatting under test is.
 */
#include "pages/helptexts.h"
#include "pages/rtfreader.h"

#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// The character format at `offset` of the document's text.
QTextCharFormat formatAt(const QTextDocument &document, const QString &fragment)
{
    // Searches the whole plain text and takes the first match; an absent fragment yields a default
    // QTextCharFormat, so bold, italic and underline then read as false and the colour as unset.
    const int at = int(document.toPlainText().indexOf(fragment));
    if (at < 0)
        return {};
    // QTextCursor needs a non-const document; the cursor here only moves and reads.
    QTextCursor cursor(const_cast<QTextDocument *>(&document));
    // E.g. a fragment found at index 3 puts the cursor at 4, which gives the format of the
    // fragment's first character.
    cursor.setPosition(at + 1); // the format of the character before the cursor
    return cursor.charFormat();
}

QTextBlockFormat blockOf(const QTextDocument &document, const QString &fragment)
{
    // Walks the blocks in order and returns the first whose text contains the fragment; if none
    // does, a default block format with zero margins comes back.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.text().contains(fragment))
            return block.blockFormat();
    }
    return {};
}

} // namespace

class TestRtfReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void text_data()
    {
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QByteArray("{\\rtf1 Hello}") << u"Hello"_s;
        QTest::newRow("paragraphs") << QByteArray("{\\rtf1 a\\par b}") << u"a\nb"_s;
        // A closing \par ends the last paragraph without starting an empty one, whereas two
        // trailing ones leave one empty paragraph, as the next row shows.
        QTest::newRow("final par adds nothing") << QByteArray("{\\rtf1 a\\par}") << u"a"_s;
        QTest::newRow("empty paragraphs")
            << QByteArray("{\\rtf1 a\\par\\par b\\par\\par}") << u"a\n\nb\n"_s;
        // Raw CR and LF bytes are layout of the RTF source and add nothing to the text.
        QTest::newRow("newlines are not text") << QByteArray("{\\rtf1 a\r\nb\nc}") << u"abc"_s;
        // The first space after \b0 only ends the control word; the second one is text.
        QTest::newRow("delimiter space eaten")
            << QByteArray("{\\rtf1 \\b bold\\b0  plain}") << u"bold plain"_s;
        // Hex escapes and raw high bytes are both decoded with the windows-1251 code page.
        QTest::newRow("hex escapes are windows-1251")
            << QByteArray("{\\rtf1 \\'c1\\'e0\\'e7\\'e0 \\'B8\\'A8}") << u"База ёЁ"_s;
        QTest::newRow("raw windows-1251 bytes")
            << QByteArray("{\\rtf1 \xc1\xe0\xe7\xe0}") << u"База"_s;
        QTest::newRow("unicode") << QByteArray("{\\rtf1 \\u1041?\\u1072?}") << u"Ба"_s;
        QTest::newRow("unicode negative") << QByteArray("{\\rtf1 \\u-4064?}") << u"\uF020"_s;
        // -10179 and -8704 become 55357 and 56832, a high and a low surrogate that join into one
        // character.
        QTest::newRow("unicode pair") << QByteArray("{\\rtf1 \\u-10179?\\u-8704?}") << u"😀"_s;
        QTest::newRow("unicode skips escape") << QByteArray("{\\rtf1 \\u1041\\'c1x}") << u"Бx"_s;
        QTest::newRow("uc2") << QByteArray("{\\rtf1 {\\uc2\\u1041??x}\\u1041?y}") << u"БxБy"_s;
        QTest::newRow("uc0") << QByteArray("{\\rtf1 \\uc0\\u1041 x}") << u"Бx"_s;
        QTest::newRow("symbols") << QByteArray("{\\rtf1 \\\\ \\{ \\}}") << u"\\ { }"_s;
        QTest::newRow("tab") << QByteArray("{\\rtf1 a\\tab b}") << u"a\tb"_s;
        QTest::newRow("line") << QByteArray("{\\rtf1 a\\line b}") << u"a\nb"_s;
        QTest::newRow("backslash newline is par") << QByteArray("{\\rtf1 a\\\nb}") << u"a\nb"_s;
        QTest::newRow("quotes and dashes")
            << QByteArray("{\\rtf1 \\ldblquote a\\rdblquote \\emdash  b}") << u"“a”— b"_s;
        // A group opened with \* is dropped whole when its destination word is unknown.
        QTest::newRow("ignorable destination")
            << QByteArray("{\\rtf1 {\\*\\generator Riched20 10.0;}x}") << u"x"_s;
        // Font, colour, style and info tables give no text of their own.
        QTest::newRow("tables skipped") << QByteArray(
            "{\\rtf1{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl ;\\red255\\green0\\blue0;}"
            "{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}}x}")
                                        << u"x"_s;
        QTest::newRow("unknown words ignored")
            << QByteArray("{\\rtf1\\ansi\\foo\\barbaz123\\qux-5 x\\lang1049 y}") << u"xy"_s;
        // \bin4 takes the four bytes ab}c after its delimiter as data, so that brace closes
        // nothing; the next brace closes the ignorable group and only d remains.
        QTest::newRow("binary data is not read")
            << QByteArray("{\\rtf1 {\\*\\blob\\bin4 ab}c}d}") << u"d"_s;
        // The explicit size 13 keeps the embedded zero byte, which the reader treats as the end of
        // the text.
        QTest::newRow("zero byte ends the text") << QByteArray("{\\rtf1 ab\0cd}", 13) << u"ab"_s;
        QTest::newRow("nbsp") << QByteArray("{\\rtf1 a\\~b}") << u"a b"_s;
        // Empty input gives a null string.
        QTest::newRow("empty") << QByteArray() << QString();
    }

    void text()
    {
        QFETCH(QByteArray, rtf);
        QFETCH(QString, expected);
        QCOMPARE(Rtf::toPlainText(rtf), expected);
    }

    // Broken input yields what can be read of it, and never a crash.
    void malformed_data()
    {
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<QString>("expected");
        // Text inside groups that are never closed is still emitted.
        QTest::newRow("unclosed groups")
            << QByteArray("{\\rtf1 {\\b bold {\\i more") << u"bold more"_s;
        // Closing braces beyond the outermost group are ignored, and text after them is still
        // read.
        QTest::newRow("surplus closing") << QByteArray("{\\rtf1 a}}}} b") << u"a b"_s;
        QTest::newRow("leading closing") << QByteArray("}}}a{b") << u"ab"_s;
        QTest::newRow("braces only") << QByteArray("}}}{{{") << QString();
        QTest::newRow("truncated backslash") << QByteArray("{\\rtf1 ab\\") << u"ab"_s;
        QTest::newRow("truncated hex") << QByteArray("{\\rtf1 ab\\'c") << u"ab"_s;
        QTest::newRow("truncated quote") << QByteArray("{\\rtf1 ab\\'") << u"ab"_s;
        // A \' not followed by two hex digits is dropped, and the letters after it stay text.
        QTest::newRow("bad hex") << QByteArray("{\\rtf1 ab\\'zz}") << u"abzz"_s;
        QTest::newRow("truncated word") << QByteArray("{\\rtf1 ab\\pa") << u"ab"_s;
        QTest::newRow("truncated unicode") << QByteArray("{\\rtf1 ab\\u") << u"ab"_s;
        QTest::newRow("truncated minus") << QByteArray("{\\rtf1 ab\\u-") << u"ab"_s;
        QTest::newRow("unicode out of range")
            << QByteArray("{\\rtf1 a\\u99999999999?b}") << u"ab"_s;
        QTest::newRow("huge numbers") << QByteArray(
            "{\\rtf1\\fs99999999999999\\li-99999999999\\fi99999999\\tx-5\\uc999999 x}")
                                      << u"x"_s;
        // \bin with a huge count takes everything after it as data.
        QTest::newRow("huge bin") << QByteArray("{\\rtf1 x\\bin99999999999 yz}") << u"x"_s;
        QTest::newRow("colour out of range") << QByteArray("{\\rtf1\\cf99 x\\cf-3 y}") << u"xy"_s;
        // A 5000-letter control word is unknown and is skipped together with its delimiter.
        QTest::newRow("long word")
            << QByteArray("{\\rtf1 \\") + QByteArray(5000, 'a') + QByteArray(" x}") << u"x"_s;
        QTest::newRow("control characters") << QByteArray("{\\rtf1 a\x01\x02\x1f"
                                                          "b}")
                                            << u"ab"_s;
        QTest::newRow("not rtf at all") << QByteArray("just text") << u"just text"_s;
        // 100000 nested groups must still read down to their text without a crash.
        QTest::newRow("deep nesting")
            << QByteArray(100000, '{') + QByteArray("deep") + QByteArray(100000, '}') << u"deep"_s;
        QTest::newRow("deep nesting unclosed")
            << QByteArray(100000, '{') + QByteArray("x") << u"x"_s;
        // An ignorable group left open swallows everything to the end, nested groups included.
        QTest::newRow("skipped group left open") << QByteArray("{\\rtf1 a{\\*\\foo b{c") << u"a"_s;
    }

    void malformed()
    {
        QFETCH(QByteArray, rtf);
        QFETCH(QString, expected);
        QCOMPARE(Rtf::toPlainText(rtf), expected);
    }

    // Every cut of a real text and random soup of RTF tokens read safely.
    void survivesTruncationAndNoise()
    {
        // HelpTexts::load supplies a real RTF text; the test stops at once if it comes back empty.
        const QByteArray help = HelpTexts::load(u"_SHUTDOWNDB");
        QVERIFY(!help.isEmpty());
        const QString full = Rtf::toPlainText(help);
        // Every prefix from zero bytes to the whole text is read, and no prefix may give more than
        // one character beyond the full text.
        for (qsizetype cut = 0; cut <= help.size(); ++cut) {
            const QString part = Rtf::toPlainText(help.first(cut));
            QVERIFY(part.size() <= full.size() + 1);
        }

        const QList<QByteArray> tokens = {
            "{",
            "}",
            "\\",
            "\\'",
            "\\'c",
            "\\'e0",
            "\\u",
            "\\u-",
            "\\u1041",
            "?",
            "\\uc2",
            "\\par",
            "\\pard",
            "\\b",
            "\\b0",
            "\\cf",
            "\\cf1",
            "\\colortbl",
            ";",
            "\\red9",
            "\\*",
            "\\fonttbl",
            "\\bin",
            "\\bin3 ",
            "\\tx",
            "\\li-",
            "\\fi720",
            "\\tab",
            " ",
            "x",
            "\xc1",
            "\0",
            "\\line",
            "\\plain",
            "\\fs-4",
            "\\{",
            "\\~",
        };
        // A fixed seed makes every run build the same 3000 soups.
        QRandomGenerator random(20240512);
        for (int round = 0; round < 3000; ++round) {
            QByteArray soup;
            // bounded(1, 60) excludes its upper bound, so each soup has 1 to 59 tokens, drawn from
            // a list of truncated escapes, zero bytes, unbalanced braces and table words.
            const int length = int(random.bounded(1, 60));
            for (int i = 0; i < length; ++i)
                soup += tokens.at(random.bounded(int(tokens.size())));
            QTextDocument document;
            // Only the absence of a crash is checked here.
            Rtf::read(soup, &document);
        }
    }

    void readingReplacesContent()
    {
        QTextDocument document;
        // The second read must replace the document, so the two blocks from the first text are
        // gone.
        Rtf::read("{\\rtf1 first\\par second}", &document);
        Rtf::read("{\\rtf1 third}", &document);
        QCOMPARE(document.toPlainText(), u"third"_s);
        QCOMPARE(document.blockCount(), 1);
        Rtf::read(nullptr, nullptr); // no document: nothing to do
    }

    void characterFormatting()
    {
        QTextDocument document;
        Rtf::read("{\\rtf1{\\colortbl ;\\red0\\green0\\blue255;\\red0\\green128\\blue0;}"
                  "n1 \\b b1 {\\i bi {\\ul biu}} b2\\b0  n2 \\ul u1\\ulnone  n3 \\ul0 "
                  "{\\cf1 blue}{\\cf2 green}\\cf0  n4 {\\fs32 big} \\b\\i\\ul\\cf1 x\\plain  n5 "
                  "{\\b\\ul bu}}",
            &document);
        QCOMPARE(document.toPlainText(), u"n1 b1 bi biu b2 n2 u1 n3 bluegreen n4 big x n5 bu"_s);

        // Weight is compared with >= so any weight from Bold upwards counts as bold.
        const auto bold
            = [&](const QString &f) { return formatAt(document, f).fontWeight() >= QFont::Bold; };
        const auto italic = [&](const QString &f) { return formatAt(document, f).fontItalic(); };
        const auto underline
            = [&](const QString &f) { return formatAt(document, f).fontUnderline(); };
        // No ForegroundBrush property means the default colour, which is reported as an invalid
        // QColor.
        const auto colour = [&](const QString &f) {
            const QTextCharFormat format = formatAt(document, f);
            return format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color()
                                                                    : QColor();
        };

        QVERIFY(!bold(u"n1"_s) && !italic(u"n1"_s) && !underline(u"n1"_s));
        QVERIFY(bold(u"b1"_s) && !italic(u"b1"_s));
        QVERIFY(bold(u"bi "_s) && italic(u"bi "_s) && !underline(u"bi "_s));
        QVERIFY(bold(u"biu"_s) && italic(u"biu"_s) && underline(u"biu"_s));
        QVERIFY(bold(u"b2"_s) && !italic(u"b2"_s)); // groups restore
        QVERIFY(!bold(u"n2"_s));
        QVERIFY(underline(u"u1"_s) && !underline(u"n3"_s));
        QCOMPARE(colour(u"blue"_s), QColor(0, 0, 255));
        QCOMPARE(colour(u"green"_s), QColor(0, 128, 0));
        // \cf0 restores the default colour.
        QCOMPARE(colour(u"n4"_s), QColor());
        // \fs counts half-points: \fs32 gives 16 points.
        QCOMPARE(formatAt(document, u"big"_s).fontPointSize(), 16.0);
        QVERIFY(bold(u"x "_s) && italic(u"x "_s) && underline(u"x "_s));
        QCOMPARE(colour(u"x "_s), QColor(0, 0, 255));
        QVERIFY(!bold(u"n5"_s) && !italic(u"n5"_s) && !underline(u"n5"_s));
        QCOMPARE(colour(u"n5"_s), QColor());
        QVERIFY(bold(u"bu"_s) && underline(u"bu"_s));
    }

    void paragraphFormatting()
    {
        QTextDocument document;
        Rtf::read("{\\rtf1 \\pard plain\\par"
                  "\\pard\\li720\\fi-360\\tx1440 hanging\\tab text\\par "
                  "block\\par"
                  "\\pard\\qc centred\\par"
                  "\\pard\\qr\\ri300 right\\par"
                  "\\pard\\fi360 first\\par"
                  "\\pard\\li1440\\par"
                  "\\pard last}",
            &document);
        // Eight paragraphs: seven closed by \par, the empty \li1440 one among them, and the final
        // one holding last.
        QCOMPARE(document.blockCount(), 8);
        QCOMPARE(blockOf(document, u"plain"_s).leftMargin(), 0.0);
        const QTextBlockFormat hanging = blockOf(document, u"hanging"_s);
        // Twips become pixels at 15 twips each: \li720 gives 48, \fi-360 gives -24, \tx1440 gives
        // 96 and \ri300 gives 20.
        QCOMPARE(hanging.leftMargin(), 48.0);
        QCOMPARE(hanging.textIndent(), -24.0);
        QCOMPARE(hanging.tabPositions().size(), 1);
        QCOMPARE(hanging.tabPositions().first().position, 96.0);
        QCOMPARE(blockOf(document, u"block"_s).leftMargin(), 48.0); // until \pard
        QCOMPARE(blockOf(document, u"block"_s).textIndent(), -24.0);
        QCOMPARE(blockOf(document, u"centred"_s).alignment(), Qt::AlignHCenter);
        QCOMPARE(blockOf(document, u"right"_s).alignment(), Qt::AlignRight);
        QCOMPARE(blockOf(document, u"right"_s).rightMargin(), 20.0);
        QCOMPARE(blockOf(document, u"first"_s).textIndent(), 24.0);
        // The empty paragraph has no text for blockOf to find, so it is fetched by its number.
        QCOMPARE(document.findBlockByNumber(6).blockFormat().leftMargin(), 96.0); // empty paragraph
        QCOMPARE(blockOf(document, u"last"_s).leftMargin(), 0.0);
    }

    void colourTableWithAutoEntry()
    {
        QTextDocument document;
        // Semicolons end the entries, so the table holds (1,2,3), then an empty entry, then one
        // with only \red250; \cf0 still gives the default colour although entry 0 is a real
        // colour.
        Rtf::read("{\\rtf1{\\colortbl\\red1\\green2\\blue3;;\\red250;}"
                  "{\\cf0 a}{\\cf1 b}{\\cf2 c}{\\cf3 d}{\\cf4 e}}",
            &document);
        const auto colour = [&](const QString &f) {
            const QTextCharFormat format = formatAt(document, f);
            return format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color()
                                                                    : QColor();
        };
        QCOMPARE(colour(u"a"_s), QColor()); // 0 is the default colour
        QCOMPARE(colour(u"b"_s), QColor()); // an empty entry means "auto"
        QCOMPARE(colour(u"c"_s), QColor(250, 0, 0)); // missing components are 0
        // \cf3 and \cf4 both lie past the three entries.
        QCOMPARE(colour(u"d"_s), QColor()); // no such entry
        QCOMPARE(colour(u"e"_s), QColor());
    }
};

QTEST_MAIN(TestRtfReader)
#include "tst_rtfreader.moc"
