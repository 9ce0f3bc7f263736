/*
 * Tests the TDBThread run protocol using workers whose Execute runs a lambda the test supplies, so
 * no server is needed. StartAndWait and RunWorker start the thread. While waiting, they keep
 * serving GUI events and return a result code that depends on how Execute ended. Output reaches
 * the report window through Synchronize, which runs ReportLines on the GUI thread and blocks the
 * worker until the event is served. Cancel buttons on the pause and report windows set Terminated,
 * which the work polls between chunks. Destroying a worker stops it even while it is blocked in a
 * hand-over.
 */
#include "db/dbthread.h"
#include "db/pauseform.h"
#include "db/prreportform.h"

#include "common/convert.h"
#include "config/password.h"
#include "dbclient/iberror.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include <sys/resource.h>

#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// A worker whose work is given by the test.
class ScriptedWorker : public TDBThread
{
public:
    // Runs on the worker thread. When it is empty, Execute does nothing and the run ends with
    // result 1.
    std::function<void(ScriptedWorker &)> work;

    // Stopping here, in the derived destructor, ends the thread before work is destroyed; Execute
    // could still be calling work otherwise.
    ~ScriptedWorker() override { StopAndWait(); }

    // The protected parts, for the work.
    void handOver(const QStringList &lines)
    {
        // Output must be filled before Synchronize, because ReportLines reads it on the GUI thread
        // while the worker waits.
        Output = lines;
        Synchronize([this] { ReportLines(); });
    }
    void result(int value) { SetReturnValue(value); }

protected:
    void Execute() override
    {
        if (work)
            work(*this);
    }
};

// CPU time of the calling thread, in milliseconds.
qint64 threadCpuMs()
{
    rusage usage{};
    // RUSAGE_THREAD measures only the calling thread. User and system time are added together; for
    // example 1 s plus 250000 µs gives 1250 ms.
    getrusage(RUSAGE_THREAD, &usage);
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

} // namespace

// The run protocol of the workers, with workers that need no server.
class TestDBThread : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // How Execute ends decides the result. A normal return gives 1. EAbort gives 0 and leaves no
    // error text. EIBError, or any other thrown value, gives -2 and sets error text. A value set
    // with SetReturnValue, here -3, is returned as it is.
    void resultCodes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("hasError");
        QTest::newRow("nothing happens") << 0 << 1 << false;
        QTest::newRow("silent abort") << 1 << 0 << false;
        QTest::newRow("library error") << 2 << -2 << true;
        QTest::newRow("unknown exception") << 3 << -2 << true;
        QTest::newRow("own code") << 4 << -3 << false;
    }

    void resultCodes()
    {
        QFETCH(int, kind);
        QFETCH(int, result);
        QFETCH(bool, hasError);
        ScriptedWorker worker;
        worker.work = [kind](ScriptedWorker &self) {
            switch (kind) {
            case 1:
                throw EAbort();
            case 2:
                throw EIBError(u"refused"_s);
            case 3:
                throw 42;
            case 4:
                self.result(-3);
                break;
            default:
                break;
            }
        };
        QCOMPARE(worker.StartAndWait(), result);
        // The error text is non-empty exactly in the rows that expect an error.
        QCOMPARE(worker.ErrorText().isEmpty(), !hasError);
        if (kind == 2)
            QCOMPARE(worker.ErrorText(), u"refused"_s);
        QVERIFY(!worker.Running());
    }

    void workerThatEndsAtOnceIsNotMissed()
    {
        // Many short runs: whichever side wins the race, the wait returns.
        for (int i = 0; i < 200; ++i) {
            ScriptedWorker worker;
            QCOMPARE(worker.StartAndWait(), 1);
        }
    }

    void waitKeepsInterfaceLiveAndIdle()
    {
        ScriptedWorker worker;
        // An 800 ms run with 50 ms ticks allows about 16 ticks. At least 8 ticks proves the event
        // loop was served during the wait, with room for scheduling delays.
        worker.work = [](ScriptedWorker &) { QThread::msleep(800); };
        int ticks = 0;
        QTimer timer;
        timer.setInterval(50);
        connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
        timer.start();
        const qint64 cpuBefore = threadCpuMs();
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(worker.StartAndWait(), 1);
        const qint64 wall = clock.elapsed();
        const qint64 cpu = threadCpuMs() - cpuBefore;
        QVERIFY(wall >= 750);
        QVERIFY2(ticks >= 8, qPrintable(QString::number(ticks)));
        // A spinning wait would burn the whole wall time.
        QVERIFY2(cpu * 10 < wall, qPrintable(u"%1 ms of CPU in %2 ms"_s.arg(cpu).arg(wall)));
    }

    // 50 hand-overs of 3 lines each, with a blank middle line. LinesReported gives 3 each time.
    // LineCount is 100, which is 50 × 2 non-blank lines, while reportLines keeps all 150 lines.
    // Index 3 is the first line of chunk 1, which shows the order is kept.
    void outputReachesReportInOrder()
    {
        TPrReportForm report;
        ScriptedWorker worker;
        worker.Report = &report;
        worker.work = [](ScriptedWorker &self) {
            for (int chunk = 0; chunk < 50; ++chunk)
                self.handOver({u"line %1a"_s.arg(chunk), QString(), u"line %1b"_s.arg(chunk)});
        };
        int handed = 0;
        connect(&worker, &TDBThread::LinesReported, this, [&handed](int count) {
            QCOMPARE(count, 3);
            ++handed;
        });
        QCOMPARE(worker.StartAndWait(), 1);
        QCOMPARE(handed, 50);
        QCOMPARE(report.LineCount(), 100);
        const QStringList lines = report.reportLines();
        QCOMPARE(lines.size(), 150);
        QCOMPARE(lines.at(3), u"line 1a"_s);
        QCOMPARE(lines.constLast(), u"line 49b"_s);
    }

    void noReportWindowNoHandOver()
    {
        ScriptedWorker worker;
        // With Report unset, the hand-over reaches nobody and LinesReported is never emitted.
        worker.work = [](ScriptedWorker &self) { self.handOver({u"unseen"_s}); };
        int handed = 0;
        connect(&worker, &TDBThread::LinesReported, this, [&handed] { ++handed; });
        QCOMPARE(worker.StartAndWait(), 1);
        QCOMPARE(handed, 0);
    }

    void cancelFromWaitWindow()
    {
        TPauseForm pause;
        pause.ShowPause(u"wait"_s, 1);
        ScriptedWorker worker;
        worker.work = [](ScriptedWorker &self) {
            // Between its chunks the worker looks for a termination request.
            for (int i = 0; i < 500; ++i) {
                if (self.Terminated())
                    throw EAbort();
                QThread::msleep(10);
            }
        };
        QTimer::singleShot(100, &pause, &TPauseForm::btnCancelClick);
        QElapsedTimer clock;
        clock.start();
        // An abort caused by the cancel gives result 0.
        QCOMPARE(RunWorker(worker, &pause), 0);
        QVERIFY(clock.elapsed() < 3000);
        pause.HidePause();
    }

    void cancelPressedBeforeStartCounts()
    {
        TPrReportForm report;
        // Cancel is pressed before the worker exists. RunWorker must still pass it on as
        // Terminated, because this loop ends only on that flag.
        report.BeginReport(u"run"_s);
        report.btnCancelClick();
        ScriptedWorker worker;
        worker.work = [](ScriptedWorker &self) {
            while (!self.Terminated())
                QThread::msleep(5);
            throw EAbort();
        };
        QCOMPARE(RunWorker(worker, &report), 0);
        report.SetRunning(false);
    }

    void deletingBlockedWorkerDoesNotDeadlock()
    {
        TPrReportForm report;
        auto worker = std::make_unique<ScriptedWorker>();
        worker->Report = &report;
        worker->work = [](ScriptedWorker &self) {
            while (!self.Terminated())
                self.handOver({u"x"_s});
        };
        worker->Start();
        // No event is served here, so the worker blocks in its hand-over.
        QThread::msleep(200);
        QElapsedTimer clock;
        clock.start();
        worker.reset();
        QVERIFY(clock.elapsed() < 2000);
        QCOMPARE(report.LineCount(), 0);
    }

    void offThreadCallRunsElsewhereAndRethrows()
    {
        Qt::HANDLE where = nullptr;
        // RunOffThread runs the callable on another thread and waits for it.
        RunOffThread([&where] { where = QThread::currentThreadId(); });
        QVERIFY(where != nullptr);
        QVERIFY(where != QThread::currentThreadId());
        // An exception thrown on the other thread is thrown again in the caller, with its type
        // kept.
        QVERIFY_THROWS_EXCEPTION(EIBError, RunOffThread([] { throw EIBError(u"no"_s); }));
    }

    void passwordsInStoredForm()
    {
        ScriptedWorker worker;
        // SetPassword accepts either plain text or the scrambled stored form, and Password always
        // gives back the plain text.
        worker.SetPassword(u"plain"_s);
        QCOMPARE(worker.Password(), u"plain"_s);
        worker.SetPassword(PasswordForm::scrambleWithMask(u"pqr"_s, 0x21));
        QCOMPARE(worker.Password(), u"pqr"_s);
        // Text that looks scrambled but is malformed raises EConvertError instead of being taken
        // as a plain password.
        QVERIFY_THROWS_EXCEPTION(EConvertError, worker.SetPassword(u"#GG"_s));
    }
};

QTEST_MAIN(TestDBThread)
#include "tst_dbthread.moc"
