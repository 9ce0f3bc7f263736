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

    void logStartedAnewIsReadFromItsStart()
    {
        QTemporaryDir dir;
        TLogData log;
        log.SetFileName(dir.path() + u"/velmo.except"_s);
        log.Add(QString(2000, u'x'));
        TLogCapture capture(&log);
        QFile::resize(log.FileName(), 0);
        log.Add(u"after"_s);
        QCOMPARE(capture.lines(), QStringList{u"after"_s});
    }

    void noLogNoLines()
    {
        QVERIFY(TLogCapture(nullptr).lines().isEmpty());
        TLogData log; // no file name: logging is off
        TLogCapture capture(&log);
        log.Add(u"lost"_s);
        QVERIFY(capture.lines().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLogCapture)
#include "tst_logcapture.moc"
