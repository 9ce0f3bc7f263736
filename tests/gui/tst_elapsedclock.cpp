/*
 * Checks ElapsedClock in three ways. The format rows turn a millisecond count into
 * hours:minutes:seconds text. An injected time source shows that the elapsed span is simply now
 * minus start, even across midnight and the end of a year. The real system clock confirms that a
 * second start() counts from zero again. Going by the format rows, partial seconds are dropped,
 * minutes and seconds always take two digits, hours are unpadded and keep counting past 24, and a
 * negative span reads as zero.
 */
#include "db/elapsedclock.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Millisecond units for building the rows below; Hour is 3,600,000 ms.
constexpr qint64 Second = 1000;
constexpr qint64 Minute = 60 * Second;
constexpr qint64 Hour = 60 * Minute;

// Builds the instant in UTC, so the spans below do not depend on the machine's time zone or on
// daylight-saving shifts.
qint64 utcMs(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC)
        .toMSecsSinceEpoch();
}

} // namespace

class TestElapsedClock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void format_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << qint64(0) << u"0:00:00"_s;
        QTest::newRow("part of a second") << qint64(999) << u"0:00:00"_s;
        QTest::newRow("one second") << Second << u"0:00:01"_s;
        QTest::newRow("last second of a minute") << 59 * Second + 999 << u"0:00:59"_s;
        QTest::newRow("one minute") << Minute << u"0:01:00"_s;
        QTest::newRow("last second of an hour") << Hour - 1 << u"0:59:59"_s;
        QTest::newRow("one hour") << Hour << u"1:00:00"_s;
        QTest::newRow("mixed") << 9 * Hour + 5 * Minute + 3 * Second << u"9:05:03"_s;
        QTest::newRow("last second of a day") << 24 * Hour - 1 << u"23:59:59"_s;
        QTest::newRow("a whole day") << 24 * Hour << u"24:00:00"_s;
        // 25 h 3 min 10 s is 90,190,000 ms. It reads 25:03:10 because hours are never wrapped into
        // days.
        QTest::newRow("past a day") << 25 * Hour + 3 * Minute + 10 * Second << u"25:03:10"_s;
        QTest::newRow("days on end") << 100 * Hour + 7 * Second << u"100:00:07"_s;
        // A negative span, as when the wall clock steps back, is expected to read as zero, not
        // with a minus sign.
        QTest::newRow("clock stepped back") << qint64(-5 * Second) << u"0:00:00"_s;
    }

    void format()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(ElapsedClock::format(ms), text);
    }

    // The span is the true length of the run, whatever the wall clock reads.
    void spanAcrossMidnight_data()
    {
        QTest::addColumn<qint64>("startMs");
        QTest::addColumn<qint64>("nowMs");
        QTest::addColumn<QString>("text");
        QTest::newRow("twenty seconds over midnight")
            << utcMs(2024, 3, 1, 23, 59, 50) << utcMs(2024, 3, 2, 0, 0, 10) << u"0:00:20"_s;
        QTest::newRow("evening to night")
            << utcMs(2024, 3, 1, 22, 0, 0) << utcMs(2024, 3, 2, 1, 30, 0) << u"3:30:00"_s;
        // 23:00 on 31 Dec to 00:03:10 on 2 Jan is 25 h 3 min 10 s, the same text as the "past a
        // day" format row.
        QTest::newRow("over a year's end and a day")
            << utcMs(2023, 12, 31, 23, 0, 0) << utcMs(2024, 1, 2, 0, 3, 10) << u"25:03:10"_s;
    }

    void spanAcrossMidnight()
    {
        QFETCH(qint64, startMs);
        QFETCH(qint64, nowMs);
        QFETCH(QString, text);
        qint64 now = startMs;
        ElapsedClock clock;
        // The lambda captures now by reference. start() reads startMs, and the later assignment
        // moves this clock forward without any real waiting.
        clock.setSource([&now] { return now; });
        clock.start();
        now = nowMs;
        QCOMPARE(clock.elapsedMs(), nowMs - startMs);
        QCOMPARE(ElapsedClock::format(clock.elapsedMs()), text);
    }

    void systemClockMovesForward()
    {
        ElapsedClock clock;
        clock.start();
        // QTRY_VERIFY keeps processing events and re-checking until the real clock passes 20 ms,
        // or fails at its default timeout.
        QTRY_VERIFY(clock.elapsedMs() >= 20);
        // A restart counts from zero again.
        clock.start();
        // Assumes that fewer than 20 ms pass between the restart and this read.
        QVERIFY(clock.elapsedMs() < 20);
    }
};

QTEST_GUILESS_MAIN(TestElapsedClock)
#include "tst_elapsedclock.moc"
