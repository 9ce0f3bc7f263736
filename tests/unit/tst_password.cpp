/*
 * Tests how passwords are stored: a "#", then a mask byte, then each windows-1251 byte of the
 * password XORed with the mask, all written as two uppercase hex digits. The tests scramble with a
 * fixed mask and read back, parse stored texts of every shape, require EConvertError on bad hex
 * pairs, and check that ScramblePassword picks a mask from 1 to 254 at random on each call. A long
 * password is stored whole but read back cut to PasswordForm::MaxLength.
 */
#include "common/convert.h"
#include "config/password.h"

#include <QRegularExpression>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TestPassword : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scrambleWithMask_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<int>("mask");
        QTest::addColumn<QString>("stored");
        // With mask 0x5A, 'a' (0x61) gives 0x3B, 'b' (0x62) gives 0x38 and 'c' (0x63) gives 0x39.
        QTest::newRow("abc") << u"abc"_s << 0x5A << u"#5A3B3839"_s;
        QTest::newRow("empty") << QString() << 0x5A << QString();
        // 'a' XORed with the equal mask 0x61 is zero, and it is still written as "00" so every
        // byte keeps two digits.
        QTest::newRow("leading zero") << u"a"_s << 0x61 << u"#6100"_s;
        // windows-1251 bytes: "П" is 0xCF, "ё" is 0xB8.
        QTest::newRow("cyrillic") << u"Пё"_s << 0x01 << u"#01CEB9"_s;
    }

    void scrambleWithMask()
    {
        QFETCH(QString, plain);
        QFETCH(int, mask);
        QFETCH(QString, stored);
        QCOMPARE(PasswordForm::scrambleWithMask(plain, quint8(mask)), stored);
        // Each row is also read back, so scrambling and unscrambling must agree for every mask.
        QCOMPARE(UnscramblePassword(stored), plain);
    }

    void unscramble_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("plain");
        QTest::newRow("vector") << u"#5A3B3839"_s << u"abc"_s;
        QTest::newRow("lower case hex") << u"#5a3b3839"_s << u"abc"_s;
        // Text without the "#" marker is returned unchanged.
        QTest::newRow("no marker") << u"abc"_s << u"abc"_s;
        QTest::newRow("empty") << QString() << QString();
        // A marker with no complete text pair after the mask yields an empty password, not an
        // error.
        QTest::newRow("marker only") << u"#"_s << QString();
        QTest::newRow("one digit") << u"#5"_s << QString();
        QTest::newRow("mask only") << u"#5A"_s << QString();
        // A lone digit left after the complete pairs is dropped without being parsed, so even a
        // 'z' there does not throw.
        QTest::newRow("odd digit ignored") << u"#5A3B3"_s << u"a"_s;
        QTest::newRow("odd non-hex ignored") << u"#5A3Bz"_s << u"a"_s;
        // 0xFF XOR 0x9E is 0x61, 'a'. Reading back does not hold the mask to the range
        // ScramblePassword uses.
        QTest::newRow("any mask byte") << u"#FF9E"_s << u"a"_s;
    }

    void unscramble()
    {
        QFETCH(QString, stored);
        QFETCH(QString, plain);
        QCOMPARE(UnscramblePassword(stored), plain);
    }

    void malformedPairs_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("letter in mask") << u"#G13B"_s;
        QTest::newRow("letter in text") << u"#5A3B38ZZ"_s;
        QTest::newRow("blank") << u"#5A 3"_s;
        QTest::newRow("sign") << u"#5A-1"_s;
        QTest::newRow("cyrillic") << u"#5AЖЖ"_s;
    }

    void malformedPairs()
    {
        QFETCH(QString, stored);
        // A bad character inside a complete pair throws instead of giving back part of the
        // password. That includes the mask pair, a blank, a sign or a non-ASCII letter.
        QVERIFY_THROWS_EXCEPTION(EConvertError, UnscramblePassword(stored));
    }

    void randomMaskEachCall()
    {
        // The pattern wants uppercase hex, one mask pair and six text pairs, one for each letter
        // of "secret".
        const QRegularExpression form(u"^#([0-9A-F]{2})([0-9A-F]{2}){6}$"_s);
        QSet<QString> forms;
        for (int i = 0; i < 20; ++i) {
            const QString stored = ScramblePassword(u"secret"_s);
            const auto match = form.match(stored);
            QVERIFY2(match.hasMatch(), qPrintable(stored));
            const int mask = match.captured(1).toInt(nullptr, 16);
            QVERIFY(mask >= 1 && mask <= 254);
            QCOMPARE(UnscramblePassword(stored), u"secret"_s);
            forms.insert(stored);
        }
        // With 20 calls and random masks, more than one stored form shows the mask is not fixed.
        QVERIFY(forms.size() > 1);
        // An empty password is stored as an empty string, with no marker or mask.
        QCOMPARE(ScramblePassword(QString()), QString());
    }

    void longPasswordReadsBackTruncated()
    {
        QString plain;
        for (int i = 0; i < 200; ++i)
            plain.append(QChar(u'a' + i % 26));
        const QString stored = ScramblePassword(plain);
        // 403 is one "#", two mask digits and 2 × 200 text digits: scrambling keeps every
        // character, and only reading back cuts.
        QCOMPARE(stored.size(), 403);
        QCOMPARE(UnscramblePassword(stored), plain.left(PasswordForm::MaxLength));
        // A 127-character password comes back whole.
        QCOMPARE(UnscramblePassword(ScramblePassword(plain.left(127))), plain.left(127));
    }
};

QTEST_GUILESS_MAIN(TestPassword)
#include "tst_password.moc"
