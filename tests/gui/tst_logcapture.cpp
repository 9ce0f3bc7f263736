#include "app/logcapture.h"
#include "config/logdata.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

class TestLogCapture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void seesOnlyWhatWasAddedMeanwhile()
    {
        QTemporaryDir dir;
        TLogData log;
        log.SetFileName(dir.path() + u"/velmo.except"_s);
        log.Add(u"before"_s);

        TLogCapture capture(&log);
        QVERIFY(capture.lines().isEmpty());
        log.Add(u"Не могу выполнить резервное копирование базы данных! connection refused"_s);
        log.Add(u"two\nlines  with  blanks"_s);
        QCOMPARE(capture.lines(),
                 (QStringList{
                     u"Не могу выполнить резервное копирование базы данных! connection refused"_s,
                     u"two lines  with  blanks"_s}));
    }

    // Another run writing to the same file at the same time is not ours.
    void linesOfAnotherWriterAreNotTaken()
    {
        QTemporaryDir dir;
        TLogData log;
        log.SetFileName(dir.path() + u"/velmo.except"_s);
        TLogData other;
        other.SetFileName(log.FileName());

        TLogCapture capture(&log);
        other.Add(u"the other run's failure"_s);
        log.Add(u"ours"_s);
        QCOMPARE(capture.lines(), QStringList{u"ours"_s});
        QFile file(log.FileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("the other run's failure"));
    }

    // A log that cannot be written still tells the run what went wrong.
    void unwritableLogStillCaptures()
    {
        QVERIFY(TLogCapture(nullptr).lines().isEmpty());
        QTemporaryDir dir;
        TLogData log;
        log.SetFileName(dir.path() + u"/no/such/folder/velmo.except"_s);
        TLogCapture capture(&log);
        log.Add(u"reason"_s);
        QCOMPARE(capture.lines(), QStringList{u"reason"_s});

        TLogData off; // no file name: nothing is written, the line is still seen
        TLogCapture offCapture(&off);
        off.Add(u"seen"_s);
        QCOMPARE(offCapture.lines(), QStringList{u"seen"_s});
    }

    void endsWithItsLife()
    {
        TLogData log;
        {
            TLogCapture capture(&log);
        }
        log.Add(u"after"_s); // must not reach a capture that is gone
        QVERIFY(true);
    }
};

QTEST_GUILESS_MAIN(TestLogCapture)
#include "tst_logcapture.moc"
