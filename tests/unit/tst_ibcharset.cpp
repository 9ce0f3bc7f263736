/*
 * Tests how TIBCharset maps character set names to ids and how it encodes and decodes a
 * connection's text. It also checks the EIBError thrown for text a set cannot hold or a set it has
 * no converter for, and how TextCodec::decodeScript reads script files. Most cases are
 * data-driven: each _data slot lists rows, and the slot of the same name checks one row at a time.
 */
#include "common/textcodec.h"
#include "dbclient/ibcharset.h"
#include "dbclient/iberror.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;

class TestIBCharset : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namesAndAliases_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("id");
        QTest::newRow("canonical") << u"WIN1251"_s << 52;
        // win_1251 gives the same id as WIN1251, and the utf8 row shows that blanks around a name
        // are ignored.
        QTest::newRow("alias with underscore, lower case") << u"win_1251"_s << 52;
        QTest::newRow("UTF-8") << u"UTF-8"_s << 4;
        QTest::newRow("utf8 with blanks") << u" utf8 "_s << 4;
        QTest::newRow("UNICODE_FSS") << u"UNICODE_FSS"_s << 3;
        QTest::newRow("ISO-8859-2") << u"ISO-8859-2"_s << 22;
        QTest::newRow("LATIN1") << u"LATIN1"_s << 21;
        QTest::newRow("DOS866") << u"DOS_866"_s << 48;
        QTest::newRow("NONE") << u"NONE"_s << 0;
        QTest::newRow("OCTETS alias") << u"BINARY"_s << 1;
        QTest::newRow("unknown") << u"KLINGON"_s << -1;
        QTest::newRow("empty") << QString() << -1;
    }

    void namesAndAliases()
    {
        QFETCH(QString, name);
        QFETCH(int, id);
        QCOMPARE(TIBCharset::idFromName(name), id);
        // For every known id, the name nameFromId returns must map back to that id, whatever
        // spelling the row used.
        if (id >= 0)
            QCOMPARE(TIBCharset::idFromName(TIBCharset::nameFromId(id)), id);
    }

    void roundTrips_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("WIN1251") << 52 << u"Ёжик №1"_s << QByteArray("\xA8\xE6\xE8\xEA \xB9\x31");
        QTest::newRow("UTF8") << 4 << u"Ёжик"_s << QByteArray("\xD0\x81\xD0\xB6\xD0\xB8\xD0\xBA");
        QTest::newRow("KOI8R through iconv") << 63 << u"Ёж"_s << QByteArray("\xB3\xD6");
        QTest::newRow("DOS866 through iconv") << 48 << u"Ёж"_s << QByteArray("\xF0\xA6");
        QTest::newRow("ISO8859_1") << 21 << u"café"_s << QByteArray("caf\xE9");
        QTest::newRow("NONE sends UTF-8") << 0 << u"ж"_s << QByteArray("\xD0\xB6");
    }

    // Each row is checked both ways: encode must give exactly the listed bytes, and decoding those
    // bytes must give the text back.
    void roundTrips()
    {
        QFETCH(int, id);
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        const TIBCharset charset(id);
        QCOMPARE(charset.encode(text), bytes);
        QCOMPARE(charset.decode(bytes), text);
    }

    // Together with the NONE row of roundTrips, decode under NONE must read UTF-8 input as UTF-8
    // and these bytes as windows-1251, while plain ASCII passes through unchanged.
    void noneReadsLegacyBytesAsWindows1251()
    {
        const TIBCharset none(TIBCharset::None);
        QCOMPARE(none.decode(QByteArray("\xC0\xE1\xE2")), u"Абв"_s);
        QCOMPARE(none.decode(QByteArray("plain")), u"plain"_s);
    }

    void unrepresentableTextThrows_data()
    {
        QTest::addColumn<int>("id");
        QTest::newRow("WIN1251") << 52;
        QTest::newRow("KOI8R") << 63;
        QTest::newRow("ASCII") << 2;
        QTest::newRow("ISO8859_1") << 21;
    }

    void unrepresentableTextThrows()
    {
        QFETCH(int, id);
        const TIBCharset charset(id);
        try {
            charset.encode(u"漢字"_s);
            // QFAIL is reached only when encode returns normally. The expected message ends with
            // the set's name as nameFromId spells it, so the two must agree.
            QFAIL("encoded");
        } catch (const EIBError &error) {
            // The user's own text is refused: said in the program's language.
            QCOMPARE(error.message(),
                     u"В тексте есть знаки, которых нет в кодировке соединения "_s +
                         TIBCharset::nameFromId(id));
        }
    }

    void undecodableBytesBecomeReplacementCharacters()
    {
        const TIBCharset sjis(5);
        const QString text = sjis.decode(QByteArray("a\x81\x20z", 4));
        // Only the first and last characters and the presence of a replacement character are
        // checked, not how many characters the bad bytes turn into.
        QVERIFY(text.startsWith(u'a'));
        QVERIFY(text.endsWith(u'z'));
        QVERIFY(text.contains(QChar(QChar::ReplacementCharacter)));
    }

    void setsWithoutConverterAreNamed()
    {
        try {
            // For id 50 the constructor itself throws, before any encode is tried, and the message
            // must carry the set's name.
            const TIBCharset cyrl(50);
            QFAIL("made a converter");
        } catch (const EIBError &error) {
            QVERIFY2(error.message().contains(u"CYRL"_s), qPrintable(error.message()));
        }
    }

    void scriptFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("UTF-8") << QByteArray("\xD0\xB6 ;") << u"ж ;"_s;
        QTest::newRow("UTF-8 with a byte order mark") << QByteArray("\xEF\xBB\xBFselect") << u"select"_s;
        // The row named windows-1251 expects its bytes to be read in that code page, and the row
        // before it expects a leading byte order mark to be dropped.
        QTest::newRow("windows-1251") << QByteArray("\xE6\xE5\xEB\xF2\xFB\xE9") << u"желтый"_s;
        QTest::newRow("ASCII") << QByteArray("select 1;") << u"select 1;"_s;
    }

    void scriptFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(TextCodec::decodeScript(bytes), text);
    }
};

QTEST_GUILESS_MAIN(TestIBCharset)
#include "tst_ibcharset.moc"
