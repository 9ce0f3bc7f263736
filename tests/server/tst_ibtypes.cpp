/*
 * Checks how the client turns server values into text and typed values. One database serves the
 * class: each row of rendersEveryType creates its own table holding a single value of one type,
 * reads it through a data set, then matches the shown text back through a statement. Further tests
 * cover the typed field accessors, long text blobs, Cyrillic text across connection charsets, text
 * the connection charset cannot hold, and other charsets reached through iconv.
 */
#include "dbclient/ibcharset.h"
#include "dbclient/ibdataset.h"
#include "dbclient/ibdatabase.h"
#include "dbclient/iberror.h"
#include "dbclient/ibsql.h"
#include "dbclient/ibtransaction.h"
#include "ibtestdb.h"
#include "testserver.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;

// Every column type comes back as the text a user expects, and text survives
// the connection's character set.
class TestIBTypes : public QObject
{
    Q_OBJECT

    QString m_path;

private Q_SLOTS:
    void initTestCase()
    {
        VELMO_REQUIRE_SERVER();
        // Tests that need a particular database charset create their own database instead of using
        // this one.
        m_path = IBTest::createDatabase(u"types"_s, u"UTF8"_s);
    }

    // literal is pasted into the INSERT as SQL, so strings carry their quotes and binary values
    // are written as x'..' hex.
    void rendersEveryType_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("literal");
        QTest::addColumn<QString>("expected");

        QTest::newRow("smallint") << u"SMALLINT"_s << u"-32768"_s << u"-32768"_s;
        QTest::newRow("integer") << u"INTEGER"_s << u"2147483647"_s << u"2147483647"_s;
        QTest::newRow("bigint min") << u"BIGINT"_s << u"-9223372036854775808"_s
                                    << u"-9223372036854775808"_s;
        QTest::newRow("numeric in a smallint") << u"NUMERIC(4,2)"_s << u"12.34"_s << u"12.34"_s;
        QTest::newRow("numeric below one") << u"NUMERIC(9,3)"_s << u"-0.005"_s << u"-0.005"_s;
        // NUMERIC is shown with every digit of its scale: 1.5 in NUMERIC(18,4) gives 1.5000, and 0
        // in NUMERIC(10,2) gives 0.00.
        QTest::newRow("numeric keeps its scale") << u"NUMERIC(18,4)"_s << u"1.5"_s << u"1.5000"_s;
        QTest::newRow("numeric zero") << u"NUMERIC(10,2)"_s << u"0"_s << u"0.00"_s;
        // The smallest 64-bit integer with its last two digits as decimals: -9223372036854775808 /
        // 100 is -92233720368547758.08.
        QTest::newRow("decimal at the limit")
            << u"DECIMAL(18,2)"_s << u"-92233720368547758.08"_s << u"-92233720368547758.08"_s;
        QTest::newRow("float") << u"FLOAT"_s << u"3.14"_s << u"3.14"_s;
        QTest::newRow("double") << u"DOUBLE PRECISION"_s << u"0.1"_s << u"0.1"_s;
        // Large doubles are shown in exponent form with a sign, so 1e300 gives 1e+300.
        QTest::newRow("double large") << u"DOUBLE PRECISION"_s << u"1e300"_s << u"1e+300"_s;
        QTest::newRow("double negative") << u"DOUBLE PRECISION"_s << u"-2.5"_s << u"-2.5"_s;
        // CHAR padding is kept: 'ab' in CHAR(5) gets three trailing blanks, and for UTF8 the width
        // counts characters, not bytes.
        QTest::newRow("char keeps its padding") << u"CHAR(5)"_s << u"'ab'"_s << u"ab   "_s;
        QTest::newRow("utf8 char padded in characters")
            << u"CHAR(5) CHARACTER SET UTF8"_s << u"'жё'"_s << u"жё   "_s;
        QTest::newRow("varchar keeps trailing blanks") << u"VARCHAR(10)"_s << u"'x y '"_s
                                                       << u"x y "_s;
        QTest::newRow("empty varchar") << u"VARCHAR(10)"_s << u"''"_s << u""_s;
        // OCTETS values are shown as hex, two digits per byte, with the zero byte inside kept.
        QTest::newRow("octets varchar") << u"VARCHAR(4) CHARACTER SET OCTETS"_s
                                        << u"x'414200FF'"_s << u"414200FF"_s;
        QTest::newRow("octets char") << u"CHAR(2) CHARACTER SET OCTETS"_s << u"'AB'"_s
                                     << u"4142"_s;
        QTest::newRow("date") << u"DATE"_s << u"'2024-01-31'"_s << u"2024-01-31"_s;
        QTest::newRow("first date") << u"DATE"_s << u"'0001-01-01'"_s << u"0001-01-01"_s;
        QTest::newRow("time") << u"TIME"_s << u"'10:20:30'"_s << u"10:20:30"_s;
        QTest::newRow("time with ten-thousandths")
            << u"TIME"_s << u"'23:59:59.1234'"_s << u"23:59:59.1234"_s;
        QTest::newRow("time with a half second") << u"TIME"_s << u"'00:00:00.5'"_s
                                                 << u"00:00:00.5"_s;
        QTest::newRow("timestamp") << u"TIMESTAMP"_s << u"'2024-02-29 13:14:15.25'"_s
                                   << u"2024-02-29 13:14:15.25"_s;
        // 1858-11-16 lies before the server's day zero of 1858-11-17, so the stored day count is
        // negative.
        QTest::newRow("timestamp before day zero")
            << u"TIMESTAMP"_s << u"'1858-11-16 23:00:00'"_s << u"1858-11-16 23:00:00"_s;
        QTest::newRow("boolean true") << u"BOOLEAN"_s << u"TRUE"_s << u"TRUE"_s;
        QTest::newRow("boolean false") << u"BOOLEAN"_s << u"FALSE"_s << u"FALSE"_s;
        QTest::newRow("text blob") << u"BLOB SUB_TYPE TEXT"_s << u"'строка; line'"_s
                                   << u"строка; line"_s;
        QTest::newRow("binary blob") << u"BLOB SUB_TYPE BINARY"_s << u"x'00FF10'"_s
                                     << u"00FF10"_s;
        // <null> is put in by the test itself; the check below requires DisplayText to give an
        // empty string for a null.
        QTest::newRow("null") << u"INTEGER"_s << u"NULL"_s << u"<null>"_s;
        QTest::newRow("null text") << u"VARCHAR(5)"_s << u"NULL"_s << u"<null>"_s;
    }

    void rendersEveryType()
    {
        QFETCH(QString, type);
        QFETCH(QString, literal);
        QFETCH(QString, expected);
        // All rows share one database, so a static counter gives each row a fresh table, T_1, T_2
        // and so on.
        static int rowNumber = 0;
        const QString table = u"T_"_s + QString::number(++rowNumber);
        IBTest::exec(m_path, {u"CREATE TABLE %1 (V %2)"_s.arg(table, type)});
        IBTest::exec(m_path, {u"INSERT INTO %1 VALUES (%2)"_s.arg(table, literal)});

        TIBDatabase database;
        IBTest::connect(database, m_path);
        TIBTransaction transaction;
        transaction.SetDefaultDatabase(&database);
        TIBDataSet dataSet;
        dataSet.SetDatabase(&database);
        dataSet.SetSelectSQL(u"SELECT V FROM "_s + table);
        dataSet.Open();
        QCOMPARE(dataSet.RecordCount(), 1);
        const QString shown = dataSet.IsNull(0, 0) ? u"<null>"_s : dataSet.DisplayText(0, 0);
        QCOMPARE(shown, expected);
        if (dataSet.IsNull(0, 0))
            QCOMPARE(dataSet.DisplayText(0, 0), QString());

        // What a value shown reads back as, through the statement.
        if (!dataSet.IsNull(0, 0) && !dataSet.Column(0).isBinary()) {
            TIBSQL sql;
            sql.SetDatabase(&database);
            // Quotes are doubled so the shown text can sit inside a SQL literal; blob columns are
            // compared against a VARCHAR(100) cast in place of their own type.
            QString quoted = shown;
            quoted.replace(u'\'', u"''"_s);
            sql.SetSQL(u"SELECT COUNT(*) FROM %1 WHERE V = CAST('%2' AS %3)"_s.arg(
                table, quoted, dataSet.Column(0).isBlob() ? u"VARCHAR(100)"_s : type));
            sql.ExecQuery();
            // Exactly one match shows that the shown text reads back as the stored value.
            QCOMPARE(sql.Fields(0).AsInteger(), 1);
        }
    }

    // NUMERIC values become a double in AsVariant and round half away from zero in AsInt64: 12.5
    // gives 13, -12.5 gives -13, and 922337203685477.5807 gives 922337203685478. SMALLINT becomes
    // a qlonglong variant.
    void typedAccessors()
    {
        TIBDatabase database;
        IBTest::connect(database, m_path);
        TIBTransaction transaction;
        transaction.SetDefaultDatabase(&database);
        TIBSQL sql;
        sql.SetDatabase(&database);
        sql.SetSQL(u"SELECT CAST(12.5 AS NUMERIC(10,2)), CAST(-7 AS SMALLINT), "
                   "DATE '2024-03-01', TIME '12:34:56.789', TIMESTAMP '2024-03-01 01:02:03', "
                   "TRUE, CAST(' 42 ' AS VARCHAR(5)), CAST(NULL AS INTEGER), CAST('abc' AS VARCHAR(3)), "
                   "x'0102', CAST(-12.5 AS NUMERIC(10,2)), "
                   "CAST(922337203685477.5807 AS NUMERIC(18,4)) FROM RDB$DATABASE"_s);
        sql.ExecQuery();
        QCOMPARE(sql.Fields(0).AsDouble(), 12.5);
        QCOMPARE(sql.Fields(0).AsInt64(), 13);
        QCOMPARE(sql.Fields(0).AsVariant(), QVariant(12.5));
        QCOMPARE(sql.Fields(1).AsInteger(), -7);
        QCOMPARE(sql.Fields(1).AsVariant(), QVariant(qlonglong(-7)));
        QCOMPARE(sql.Fields(2).AsDate(), QDate(2024, 3, 1));
        QCOMPARE(sql.Fields(3).AsTime(), QTime(12, 34, 56, 789));
        QCOMPARE(sql.Fields(4).AsDateTime(), QDateTime(QDate(2024, 3, 1), QTime(1, 2, 3)));
        QCOMPARE(sql.Fields(5).AsBoolean(), true);
        // ' 42 ' converts to 42 with its blanks trimmed, while 'abc' must throw.
        QCOMPARE(sql.Fields(6).AsInteger(), 42);
        QVERIFY(sql.Fields(7).IsNull());
        // A null reads as 0 and an empty string instead of throwing.
        QCOMPARE(sql.Fields(7).AsInteger(), 0);
        QCOMPARE(sql.Fields(7).AsString(), QString());
        QVERIFY_THROWS_EXCEPTION(EIBError, sql.Fields(8).AsInteger());
        QVERIFY_THROWS_EXCEPTION(EIBError, sql.Fields(1).AsDate());
        QCOMPARE(sql.Fields(9).AsByteArray(), QByteArray("\x01\x02", 2));
        QCOMPARE(sql.Fields(10).AsInt64(), -13);
        QCOMPARE(sql.Fields(11).AsInt64(), Q_INT64_C(922337203685478));
        // AsString keeps all four decimals of a value with more digits than a double holds.
        QCOMPARE(sql.Fields(11).AsString(), u"922337203685477.5807"_s);
        // The NUMERIC(10,2) cast is reported with precision 18.
        QCOMPARE(sql.Column(0).typeName(), u"NUMERIC(18,2)"_s);
        QCOMPARE(sql.Column(8).typeName(), u"VARCHAR(3)"_s);
    }

    // LPAD of an empty text blob to 200000 characters gives a value far longer than one segment;
    // its length is checked in characters, and its start shows the fill text came through intact.
    void blobsLongerThanOneSegment()
    {
        TIBDatabase database;
        IBTest::connect(database, m_path);
        TIBTransaction transaction;
        transaction.SetDefaultDatabase(&database);
        TIBSQL sql;
        sql.SetDatabase(&database);
        sql.SetSQL(u"SELECT LPAD(CAST('' AS BLOB SUB_TYPE TEXT), 200000, 'жx') FROM RDB$DATABASE"_s);
        sql.ExecQuery();
        const QString text = sql.Fields(0).AsString();
        QCOMPARE(text.size(), 200000);
        QVERIFY(text.startsWith(u"жxжx"_s));
    }

    void cyrillicSurvivesEveryConnectionCharset_data()
    {
        QTest::addColumn<QString>("writeCharset");
        QTest::newRow("written through WIN1251") << u"WIN1251"_s;
        QTest::newRow("written through UTF8") << u"UTF8"_s;
    }

    // The text is written through one connection charset, then read through WIN1251, UTF8 and NONE
    // in turn; columns A, B and C are converted by the server and must match each time.
    void cyrillicSurvivesEveryConnectionCharset()
    {
        QFETCH(QString, writeCharset);
        const QString text = u"Съешь же ещё этих мягких булок, Ёё №"_s;
        const QString path = IBTest::createDatabase(u"cyrillic"_s, u"WIN1251"_s);
        IBTest::exec(path, {u"CREATE TABLE T (A VARCHAR(60) CHARACTER SET WIN1251, "
                            "B VARCHAR(60) CHARACTER SET UTF8, C BLOB SUB_TYPE TEXT CHARACTER SET WIN1251, "
                            "D VARCHAR(120) CHARACTER SET NONE)"_s});
        IBTest::exec(path, {u"INSERT INTO T VALUES ('%1', '%1', '%1', '%1')"_s.arg(text)},
                     writeCharset);

        for (const QString &readCharset : {u"WIN1251"_s, u"UTF8"_s, u"NONE"_s}) {
            TIBDatabase database;
            IBTest::connect(database, path, readCharset);
            TIBTransaction transaction;
            transaction.SetDefaultDatabase(&database);
            TIBSQL sql;
            sql.SetDatabase(&database);
            sql.SetSQL(u"SELECT A, B, C, D, 'ж' AS \"Имя\" FROM T"_s);
            sql.ExecQuery();
            const QString context = writeCharset + u" -> "_s + readCharset;
            for (int column = 0; column < 3; ++column)
                QVERIFY2(sql.Fields(column).AsString() == text, qPrintable(context));
            // NONE keeps the bytes of the connection that wrote them: read
            // back right through the rule for NONE (UTF-8 when valid, else
            // windows-1251).
            QVERIFY2(sql.Fields(3).AsString() == text, qPrintable(context));
            // The Cyrillic alias must come back decoded in every charset; the literal's value is
            // not checked under NONE.
            QVERIFY2(sql.Column(4).name == u"Имя"_s, qPrintable(context));
            if (readCharset != u"NONE"_s)
                QVERIFY2(sql.Fields(4).AsString() == u"ж"_s, qPrintable(context));
            // CharsetId must be the id of the name given at connect.
            QCOMPARE(database.CharsetId(), TIBCharset::idFromName(readCharset));
        }
    }

    // The UTF8 database could store 漢字, but a WIN1251 connection cannot carry it, so the client
    // must refuse the text with a message naming WIN1251. A server error would land in the first
    // handler and fail the test.
    void unrepresentableTextIsRefusedNotMangled()
    {
        const QString path = IBTest::createDatabase(u"unrepresentable"_s, u"UTF8"_s);
        IBTest::exec(path, {u"CREATE TABLE T (A VARCHAR(10))"_s});
        TIBDatabase database;
        IBTest::connect(database, path, u"WIN1251"_s);
        TIBTransaction transaction;
        transaction.SetDefaultDatabase(&database);
        TIBSQL sql;
        sql.SetDatabase(&database);
        sql.SetSQL(u"INSERT INTO T VALUES ('漢字')"_s);
        try {
            sql.ExecQuery();
            QFAIL("sent");
        } catch (const EIBInterBaseError &) {
            QFAIL("the server was asked");
        } catch (const EIBError &error) {
            QVERIFY2(error.message().contains(u"WIN1251"_s), qPrintable(error.message()));
        }
        // The refusal comes before any transaction starts, so no row is written.
        QVERIFY(!transaction.InTransaction());
        QCOMPARE(IBTest::rows(path, u"SELECT COUNT(*) FROM T"_s), QStringList{u"0"_s});
    }

    // The KOI8R column is written through a KOI8R connection and must read back the same through
    // UTF8, koi8r, win_1251 and DOS866, the lower-case and underscored spellings passed as they
    // are.
    void otherCharsetsThroughIconv()
    {
        const QString path = IBTest::createDatabase(u"koi8"_s, u"UTF8"_s);
        IBTest::exec(path, {u"CREATE TABLE T (A VARCHAR(20) CHARACTER SET KOI8R)"_s});
        IBTest::exec(path, {u"INSERT INTO T VALUES ('Привет, мир')"_s}, u"KOI8R"_s);
        QCOMPARE(IBTest::rows(path, u"SELECT A FROM T"_s, u"UTF8"_s), QStringList{u"Привет, мир"_s});
        QCOMPARE(IBTest::rows(path, u"SELECT A FROM T"_s, u"koi8r"_s), QStringList{u"Привет, мир"_s});
        QCOMPARE(IBTest::rows(path, u"SELECT A FROM T"_s, u"win_1251"_s), QStringList{u"Привет, мир"_s});
        QCOMPARE(IBTest::rows(path, u"SELECT A FROM T"_s, u"DOS866"_s), QStringList{u"Привет, мир"_s});
    }
};

QTEST_GUILESS_MAIN(TestIBTypes)
#include "tst_ibtypes.moc"
