/*
 * Tests IBParams. It turns name=value lines into the byte blocks used to attach a database or
 * start a transaction, refuses lines it cannot place with an EIBError, and looks up values by
 * name. Blocks are compared as spaced hex, so a failure shows which byte differs.
 */
#include "dbclient/iberror.h"
#include "dbclient/ibparams.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;

class TestIBParams : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void databaseBlock_data()
    {
        QTest::addColumn<QStringList>("params");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<QByteArray>("expected");

        // version 1, then isc_dpb_utf8_filename without a value
        const QByteArray head("\x01\x4D\x00", 3);
        // Each database item is a tag byte, a length byte and the value's bytes, so SYSDBA goes
        // with length 6 and pw with length 2.
        QTest::newRow("connection lines")
            << QStringList{u"user_name=SYSDBA"_s, u"password=pw"_s, u"lc_ctype=WIN1251"_s}
            << 0
            << head + QByteArray("\x1C\x06SYSDBA\x1D\x02pw\x30\x07WIN1251");
        // Names match regardless of letter case and with or without their isc_dpb_ prefix.
        QTest::newRow("prefix, letter case, role")
            << QStringList{u"ISC_DPB_USER_NAME=a"_s, u"Sql_Role_Name=R"_s} << 0
            << head + QByteArray("\x1C\x01" "a\x3C\x01R");
        // A nonzero timeout argument is appended as a four-byte little-endian integer, so 10
        // becomes 0A 00 00 00.
        QTest::newRow("connect timeout property")
            << QStringList{u"user_name=a"_s} << 10
            << head + QByteArray("\x1C\x01" "a\x39\x04\x0A\x00\x00\x00", 9);
        // A connect_timeout line sets the value itself, so only one timeout item is written: 3,
        // not the argument 10.
        QTest::newRow("a timeout line wins")
            << QStringList{u"connect_timeout=3"_s} << 10
            << head + QByteArray("\x39\x04\x03\x00\x00\x00", 6);
        // An empty value still writes its tag with length 0, while blank and whitespace-only lines
        // add nothing.
        QTest::newRow("empty value, blank lines skipped")
            << QStringList{u"password="_s, u""_s, u"  "_s} << 0 << head + QByteArray("\x1D\x00", 2);
        // Values are sent as UTF-8, so ж takes two bytes and its length byte is 2.
        QTest::newRow("UTF-8 strings") << QStringList{u"password=ж"_s} << 0
                                       << head + QByteArray("\x1D\x02\xD0\xB6");
    }

    void databaseBlock()
    {
        QFETCH(QStringList, params);
        QFETCH(int, timeout);
        QFETCH(QByteArray, expected);
        QCOMPARE(IBParams::databaseBlock(params, timeout).toHex(' '), expected.toHex(' '));
    }

    void transactionBlock_data()
    {
        QTest::addColumn<QStringList>("params");
        QTest::addColumn<QByteArray>("expected");
        // No options give an empty block rather than one that holds only the leading byte.
        QTest::newRow("empty: the server's default") << QStringList{} << QByteArray();
        QTest::newRow("blank lines only") << QStringList{u" "_s} << QByteArray();
        QTest::newRow("read committed")
            << QStringList{u"write"_s, u"read_committed"_s, u"rec_version"_s, u"nowait"_s}
            << QByteArray("\x03\x09\x0F\x11\x07");
        // Read and write share one slot, as do read_committed and concurrency, and nowait and
        // wait. The later option takes the earlier one's position, so seven lines give five bytes.
        QTest::newRow("the later option of a kind wins, in the earlier one's place")
            << QStringList{u"read"_s, u"write"_s, u"read_committed"_s, u"rec_version"_s,
                           u"nowait"_s, u"concurrency"_s, u"wait"_s}
            << QByteArray("\x03\x09\x02\x11\x06");
        QTest::newRow("snapshot, waiting") << QStringList{u"concurrency"_s, u"WAIT"_s}
                                           << QByteArray("\x03\x02\x06");
        // A table lock is followed by the table name with its length, then by the protected flag.
        QTest::newRow("table lock") << QStringList{u"lock_write=T1"_s, u"protected"_s}
                                    << QByteArray("\x03\x0B\x02T1\x04");
        QTest::newRow("lock timeout") << QStringList{u"isc_tpb_lock_timeout=5"_s}
                                      << QByteArray("\x03\x15\x04\x05\x00\x00\x00", 7);
    }

    void transactionBlock()
    {
        QFETCH(QStringList, params);
        QFETCH(QByteArray, expected);
        QCOMPARE(IBParams::transactionBlock(params).toHex(' '), expected.toHex(' '));
    }

    void refusedLines_data()
    {
        QTest::addColumn<bool>("database");
        QTest::addColumn<QString>("line");
        QTest::newRow("unknown database name") << true << u"pasword=x"_s;
        QTest::newRow("database line without value") << true << u"user_name"_s;
        QTest::newRow("not a number") << true << u"num_buffers=many"_s;
        // The value is 256 characters long, one more than a single length byte can count.
        QTest::newRow("too long") << true << u"password="_s + QString(256, u'x');
        QTest::newRow("unknown transaction name") << false << u"dirty_read"_s;
        QTest::newRow("flag with a value") << false << u"read=1"_s;
        QTest::newRow("lock without a table") << false << u"lock_read="_s;
    }

    void refusedLines()
    {
        QFETCH(bool, database);
        QFETCH(QString, line);
        try {
            if (database)
                IBParams::databaseBlock({line});
            else
                IBParams::transactionBlock({line});
            QFAIL("accepted");
        } catch (const EIBError &error) {
            // Only the first 20 characters of the line must appear, so the long password line
            // passes as long as its start is quoted in the message.
            QVERIFY2(error.message().contains(line.left(20)), qPrintable(error.message()));
        }
    }

    // Name lookup ignores case and the first matching line wins; a name that is not present gives
    // a null string.
    void valueLookup()
    {
        const QStringList params{u"user_name=A"_s, u"LC_CTYPE=WIN1251"_s, u"lc_ctype=UTF8"_s};
        QCOMPARE(IBParams::value(params, u"lc_ctype"_s), u"WIN1251"_s);
        QVERIFY(IBParams::value(params, u"password"_s).isNull());
    }
};

QTEST_GUILESS_MAIN(TestIBParams)
#include "tst_ibparams.moc"
