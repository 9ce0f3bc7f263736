/*
 * Tests TPrReportForm, the shared report window that collects server output for backup, restore
 * and validation runs. A new form is built for each test, and its child widgets and tick timer are
 * found by object name. startLikeDriver copies the way callers reuse the window: an open window
 * continues below its log, while a hidden one begins a new log. The tests cover line counting,
 * silent runs that appear only when output arrives, auto close, cancelling by button or by close,
 * captions through a fake clock, scrolling and speed with large outputs, and a TDBThread worker
 * that hands over lines through Synchronize while the test waits in RunWorker.
 */
#include "db/dbthread.h"
#include "db/prreportform.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// One hour in milliseconds, used to move the fake clock past a day.
constexpr qint64 Hour = 3600 * 1000;

QString banner(const QString &name)
{
    return u"/***   "_s + name + u"   ***/"_s;
}

const QString Backup = u"Резервирование базы данных"_s;
const QString Restore = u"Восстановление базы данных из резерва"_s;
const QString Validate = u"Проверка целостности базы данных"_s;

// Hands one line and a blank one over to its report window until it is
// told to stop, as a backup worker does with the server's output.
class HandingOverWorker final : public TDBThread
{
public:
    // Stops the thread and joins it before the members are destroyed.
    ~HandingOverWorker() override { StopAndWait(); }

    // Atomic because the worker thread writes it and the test thread reads it after RunWorker
    // returns.
    std::atomic<int> handedOver = 0;

protected:
    void Execute() override
    {
        // Loops until Terminated is true, which the test expects once Cancel is pressed. Each
        // round hands over one line and one blank in a blocking Synchronize call, so the form gets
        // two lines per round, one of them non-empty.
        while (!Terminated()) {
            Output = {u"gbak: line %1"_s.arg(handedOver.load()), QString()};
            Synchronize([this] { ReportLines(); });
            // Incremented after the hand-over returns, so when the loop ends handedOver equals the
            // number of non-empty lines the form has counted.
            ++handedOver;
        }
    }
};

} // namespace

class TestPrReportForm : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TPrReportForm> form;
    qint64 fakeNow = 0;

    template<typename T>
    T *part(const QString &name) const
    {
        auto *child = form->findChild<T *>(name);
        if (!child)
            qFatal("no component %s", qPrintable(name));
        return child;
    }
    QPlainTextEdit *memo() const { return part<QPlainTextEdit>(u"mmReport"_s); }
    QPushButton *cancelButton() const { return part<QPushButton>(u"btnCancel"_s); }
    QCheckBox *autoCloseBox() const { return part<QCheckBox>(u"ckbAutoClose"_s); }
    QTimer *timer() const { return part<QTimer>(u"Timer"_s); }

    // The first steps of a driver of the shared window.
    void startLikeDriver(const QString &title, bool silent)
    {
        // Auto close is cleared at every start, and silent is set before begin or continue so the
        // window can decide whether to show.
        form->SetAutoClose(false);
        form->SetSilent(silent);
        if (form->isVisible())
            form->ContinueReport(title);
        else
            form->BeginReport(title);
    }

private Q_SLOTS:
    void init() { form = std::make_unique<TPrReportForm>(); }
    void cleanup() { form.reset(); }

    void idleAfterConstruction()
    {
        QVERIFY(!form->isVisible());
        QVERIFY(!form->Running() && !form->CancelRequested() && !form->AutoClose());
        QVERIFY(!form->Silent());
        QCOMPARE(form->LineCount(), 0);
        QVERIFY(form->ReportName().isEmpty());
        QVERIFY(form->reportLines().isEmpty());
        // Never smaller than the design size; wider where the font needs it.
        QCOMPARE(form->minimumSize().expandedTo(QSize(417, 288)), form->minimumSize());
        QCOMPARE(form->minimumHeight(), 288);
        QVERIFY(memo()->isReadOnly());
        QCOMPARE(memo()->lineWrapMode(), QPlainTextEdit::NoWrap);
        QCOMPARE(autoCloseBox()->text(), u"Автоматически закрыть по завершению процесса"_s);
        QVERIFY(!autoCloseBox()->isChecked());
        QCOMPARE(cancelButton()->text(), u"Отменить"_s);
        QVERIFY(!cancelButton()->isEnabled());
        // A 500 ms tick, so the caption updates twice a second.
        QCOMPARE(timer()->interval(), 500);
        QVERIFY(!timer()->isActive());
        QVERIFY(form->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(form->windowFlags() & Qt::WindowMaximizeButtonHint);
        QVERIFY(!(form->windowFlags() & Qt::WindowMinimizeButtonHint));
    }

    void beginStartsFreshRun_data()
    {
        QTest::addColumn<bool>("withCancel");
        QTest::newRow("with cancel") << true;
        QTest::newRow("without cancel") << false;
    }

    void beginStartsFreshRun()
    {
        QFETCH(bool, withCancel);
        // Text and auto close set before the begin, which must clear both.
        form->AddLine(u"старый текст"_s);
        form->SetAutoClose(true);
        if (withCancel)
            form->BeginReport(Backup);
        else
            form->BeginReportNoCancel(Backup);
        QCOMPARE(form->reportLines(), QStringList({banner(Backup), QString()}));
        QCOMPARE(form->windowTitle(), Backup);
        QCOMPARE(form->ReportName(), Backup);
        QVERIFY(form->Running());
        QVERIFY(timer()->isActive());
        QVERIFY(form->isVisible());
        QVERIFY(!form->AutoClose());
        QVERIFY(!autoCloseBox()->isChecked());
        QCOMPARE(cancelButton()->isEnabled(), withCancel);
        QCOMPARE(form->LineCount(), 0);
        QVERIFY(!form->CancelRequested());
    }

    void continueBelowOpenReport()
    {
        startLikeDriver(Backup, false);
        form->AddLines({u"gbak: writing domains"_s, QString(), u"gbak: closing file"_s});
        form->SetRunning(false);
        QVERIFY(form->isVisible());
        // Three lines are handed over, but one is empty, so the count is 2.
        QCOMPARE(form->LineCount(), 2);

        startLikeDriver(Restore, false);
        // Continue adds a blank after the earlier output, then the new banner and a blank, and
        // resets the count to zero.
        QCOMPARE(form->reportLines(),
                 QStringList({banner(Backup), QString(), u"gbak: writing domains"_s, QString(),
                              u"gbak: closing file"_s, QString(), banner(Restore), QString()}));
        QCOMPARE(form->windowTitle(), Restore);
        QCOMPARE(form->LineCount(), 0);
        QVERIFY(form->Running());
        QVERIFY(cancelButton()->isEnabled());
        form->SetRunning(false);

        // Once the user has closed it, the next report starts on an empty log.
        QVERIFY(form->close());
        QVERIFY(!form->isVisible());
        // Closing hides the window but keeps its eight lines. The next start finds the window
        // hidden and begins a fresh log.
        QCOMPARE(form->reportLines().size(), 9 - 1);
        startLikeDriver(Backup, false);
        QCOMPARE(form->reportLines(), QStringList({banner(Backup), QString()}));
    }

    void lineCountCountsNonEmptyLines_data()
    {
        QTest::addColumn<QStringList>("chunk");
        QTest::addColumn<int>("count");
        QTest::newRow("nothing") << QStringList() << 0;
        QTest::newRow("one line") << QStringList({u"a"_s}) << 1;
        QTest::newRow("empties only") << QStringList({QString(), QString(), QString()}) << 0;
        QTest::newRow("mixed") << QStringList({u"a"_s, QString(), u"b"_s, QString()}) << 2;
        // A single space is not empty, so it counts.
        QTest::newRow("blank is not empty") << QStringList({u" "_s}) << 1;
    }

    void lineCountCountsNonEmptyLines()
    {
        QFETCH(QStringList, chunk);
        QFETCH(int, count);
        form->BeginReport(Validate);
        form->AddLines(chunk);
        QCOMPARE(form->LineCount(), count);
        for (const QString &line : chunk)
            form->AddLine(line);
        // The chunk is added twice, once as a batch and once line by line, so the count doubles.
        QCOMPARE(form->LineCount(), 2 * count);
        QCOMPARE(form->reportLines(),
                 QStringList({banner(Validate), QString()}) + chunk + chunk);
        // A new run counts from zero.
        form->ContinueReport(Validate);
        // Continue both restarts the count and adds to the log.
        QCOMPARE(form->LineCount(), 0);
    }

    // Appending never looks at the run: before a start, hidden, after the end.
    void appendInAnyState()
    {
        form->AddLine(QString());
        form->AddLine(u"a"_s);
        QCOMPARE(form->reportLines(), QStringList({QString(), u"a"_s}));
        QVERIFY(!form->isVisible());
        // A trailing carriage return is removed from each line handed over.
        form->AddLines({u"b\r"_s});
        QCOMPARE(form->reportLines(), QStringList({QString(), u"a"_s, u"b"_s}));
    }

    // The validation driver's road: a hidden run that comes up only when the
    // server had something to say.
    void silentRun_data()
    {
        QTest::addColumn<QStringList>("output");
        QTest::addColumn<bool>("openBefore");
        // visibleAtEnd: a hidden silent run shows only if non-empty output raised the count, while
        // a window already open stays open.
        QTest::addColumn<bool>("visibleAtEnd");
        QTest::newRow("no output") << QStringList() << false << false;
        QTest::newRow("empty lines only") << QStringList({QString(), QString()}) << false << false;
        QTest::newRow("output") << QStringList({u"Summary of validation errors"_s}) << false
                                << true;
        QTest::newRow("no output, window open")
            << QStringList() << true << true;
    }

    void silentRun()
    {
        QFETCH(QStringList, output);
        QFETCH(bool, openBefore);
        QFETCH(bool, visibleAtEnd);
        if (openBefore) {
            startLikeDriver(Backup, false);
            form->SetRunning(false);
        }
        startLikeDriver(Validate, true);
        QCOMPARE(form->isVisible(), openBefore);
        // Copies the validation driver: remember the count, hand over the output, and leave silent
        // mode only if the count rose. Empty lines never raise it.
        const int remembered = form->LineCount();
        form->AddLines(output);
        QVERIFY(!form->isVisible() || openBefore);
        if (form->LineCount() != remembered)
            form->SetSilent(false);
        QVERIFY(!visibleAtEnd || form->isVisible());
        QVERIFY(visibleAtEnd || !form->isVisible());
        form->SetRunning(false);
        QCOMPARE(form->isVisible(), visibleAtEnd);
        // Compares only the part from the validation banner on, because an open window keeps the
        // backup log above it.
        QCOMPARE(form->reportLines().mid(form->reportLines().indexOf(banner(Validate))),
                 QStringList({banner(Validate), QString()}) + output);
    }

    void silentSwitchOnlyActsDuringRun()
    {
        // SetSilent shows or hides the window only while a run is going. Before begin and after
        // the end it leaves visibility alone.
        form->SetSilent(true);
        form->SetSilent(false);
        QVERIFY(!form->isVisible());
        form->BeginReport(Backup);
        form->SetSilent(true);
        QVERIFY(!form->isVisible());
        form->SetSilent(false);
        QVERIFY(form->isVisible());
        form->SetRunning(false);
        form->SetSilent(true);
        QVERIFY(form->isVisible());
    }

    void autoCloseHidesAtEnd()
    {
        startLikeDriver(Backup, false);
        // A real click on the box, not SetAutoClose, to check that the box drives the same flag.
        QTest::mouseClick(autoCloseBox(), Qt::LeftButton);
        QVERIFY(form->AutoClose());
        form->AddLines({u"gbak: ERROR"_s});
        // With auto close on, ending the run hides the window.
        form->SetRunning(false);
        QVERIFY(!form->isVisible());
        // The failure line goes to the hidden log; the next begin clears it.
        const QString failure = u"Не могу выполнить резервное копирование базы данных!"_s;
        // Lines added after the run land in the hidden log. The next begin clears them.
        form->AddLine(failure);
        QCOMPARE(form->reportLines().last(), failure);
        startLikeDriver(Backup, false);
        QCOMPARE(form->reportLines(), QStringList({banner(Backup), QString()}));
    }

    void autoCloseTickedAfterEndDoesNotClose()
    {
        form->BeginReport(Backup);
        form->SetRunning(false);
        // Auto close acts only when a run ends, so ticking it afterwards leaves the window up.
        // SetAutoClose(false) also unchecks the box.
        QTest::mouseClick(autoCloseBox(), Qt::LeftButton);
        QVERIFY(form->AutoClose());
        QVERIFY(form->isVisible());
        form->SetAutoClose(false);
        QVERIFY(!autoCloseBox()->isChecked());
    }

    void cancelRequestLastsForTheRun()
    {
        form->BeginReport(Restore);
        QSignalSpy spy(form.get(), &TPrReportForm::cancelPressed);
        QTest::mouseClick(cancelButton(), Qt::LeftButton);
        QVERIFY(form->CancelRequested());
        QVERIFY(form->cancelFlag().load());
        QVERIFY(!cancelButton()->isEnabled());
        QCOMPARE(spy.count(), 1);
        QVERIFY(form->Running());
        form->SetRunning(false);
        // Ending the run clears the request and keeps Cancel disabled. The next continue enables
        // it again.
        QVERIFY(!form->CancelRequested());
        QVERIFY(!cancelButton()->isEnabled());
        form->ContinueReport(Restore);
        QVERIFY(cancelButton()->isEnabled());
        QVERIFY(!form->CancelRequested());
    }

    // While a run goes on the window stays: keys do nothing, closing it
    // asks to cancel the run (once).
    void closeRefusedWhileRunning()
    {
        form->BeginReport(Backup);
        QSignalSpy pressed(form.get(), &TPrReportForm::cancelPressed);
        QTest::keyClick(form.get(), Qt::Key_Escape);
        // Return is sent to the memo as well as the form, and neither key may close the window or
        // cancel.
        QTest::keyClick(memo(), Qt::Key_Return);
        QVERIFY(form->isVisible());
        QVERIFY(!form->CancelRequested());
        // The first refused close asks for cancel. A second refused close emits nothing more.
        QVERIFY(!form->close());
        QVERIFY(form->isVisible());
        QVERIFY(form->CancelRequested());
        QVERIFY(!form->close());
        QCOMPARE(pressed.count(), 1);
        form->SetRunning(false);
        QVERIFY(form->close());
        QVERIFY(!form->isVisible());
        // Closing after the run hides the window and leaves the log as it was.
        QCOMPARE(form->reportLines(), QStringList({banner(Backup), QString()}));
    }

    void captionShowsElapsedTime()
    {
        // The clock starts at 5000, so elapsed time counts from BeginReport. Adding 25 h 3 min 10
        // s gives [25:03:10] before the name, with hours not wrapped.
        fakeNow = 5000;
        form->setTimeSource([this] { return fakeNow; });
        form->BeginReport(Backup);
        QCOMPARE(form->windowTitle(), Backup);
        fakeNow += 25 * Hour + 3 * 60 * 1000 + 10 * 1000;
        form->ShowTimer();
        QCOMPARE(form->windowTitle(), u"[25:03:10] "_s + Backup);
        form->SetRunning(false);
        QVERIFY(!timer()->isActive());
        // Ending the run stops the timer and keeps the last caption.
        QCOMPARE(form->windowTitle(), u"[25:03:10] "_s + Backup);
        // A continued report starts its own count.
        form->ContinueReport(Restore);
        QCOMPARE(form->windowTitle(), Restore);
        fakeNow += 7000;
        form->ShowTimer();
        QCOMPARE(form->windowTitle(), u"[0:00:07] "_s + Restore);
    }

    void realTimerTicksTwiceASecond()
    {
        form->BeginReport(Backup);
        // With a 500 ms tick, the first caption arrives well within the 2 s timeout.
        QTRY_VERIFY_WITH_TIMEOUT(form->windowTitle() == u"[0:00:00] "_s + Backup, 2000);
    }

    // Server output of a large backup; the view must keep up.
    void hundredThousandLinesStayFast_data()
    {
        QTest::addColumn<int>("chunkSize");
        QTest::newRow("one line per chunk") << 1;
        QTest::newRow("hundred lines per chunk") << 100;
    }

    void hundredThousandLinesStayFast()
    {
        QFETCH(int, chunkSize);
        constexpr int Total = 100000;
        form->BeginReport(Backup);
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QElapsedTimer clock;
        clock.start();
        int written = 0;
        while (written < Total) {
            QStringList chunk;
            for (int i = 0; i < chunkSize; ++i)
                chunk.append(u"gbak:    writing data for table TABLE_%1"_s.arg(written + i));
            written += chunkSize;
            // Processing events after each chunk lets the form update the view between hand-overs.
            form->AddLines(chunk);
            // Each hand-over of a worker is one event; let the window work between them.
            QCoreApplication::processEvents();
        }
        form->SetRunning(false);
        QCoreApplication::processEvents();
        const qint64 ms = clock.elapsed();
        qInfo("%d lines in chunks of %d: %lld ms", Total, chunkSize, ms);
        QCOMPARE(form->LineCount(), Total);
        // The block count is the total plus the banner and its blank, so every line reached the
        // document.
        QCOMPARE(memo()->document()->blockCount(), Total + 2);
        // A five-second limit for the whole run, including the view. The time is also logged with
        // qInfo.
        QVERIFY2(ms < 5000, qPrintable(u"%1 ms"_s.arg(ms)));
        const QStringList lines = form->reportLines();
        QCOMPARE(lines.last(), u"gbak:    writing data for table TABLE_%1"_s.arg(Total - 1));
    }

    void viewFollowsTheOutputUnlessScrolledBack()
    {
        QScrollBar *bar = memo()->verticalScrollBar();
        // Counts as at the end only when there is something to scroll, so an empty view cannot
        // pass.
        const auto atEnd = [bar] { return bar->maximum() > 0 && bar->value() == bar->maximum(); };
        const auto handOver = [this](int from, int count) {
            QStringList chunk;
            for (int i = from; i < from + count; ++i)
                chunk.append(u"gbak:    writing data for table TABLE_%1"_s.arg(i));
            form->AddLines(chunk);
        };
        // As a backup starts: the window comes up, the first lines follow at once.
        startLikeDriver(Backup, false);
        int written = 0;
        for (; written < 400; written += 20) {
            handOver(written, 20);
            QCoreApplication::processEvents();
        }
        // QTRY because the view may update later than the log.
        QTRY_VERIFY(form->reportLines().size() > 400);
        QTRY_VERIFY(atEnd());

        // Scrolled back to read: new lines must not pull the view away.
        bar->setValue(bar->maximum() / 3);
        const int reading = bar->value();
        handOver(written, 50);
        written += 50;
        // flushReport pushes pending lines now. Waiting two flush intervals gives any later update
        // its chance to move the view.
        form->flushReport();
        QTest::qWait(2 * TPrReportForm::FlushInterval);
        QCOMPARE(bar->value(), reading);

        // Back at the end, the view follows again, and the closing lines of
        // the driver are in view when the run ends.
        bar->setValue(bar->maximum());
        handOver(written, 50);
        QTRY_VERIFY(atEnd());
        form->SetRunning(false);
        // Added after the run ends, as a driver's closing line, and it must still be scrolled into
        // view.
        form->AddLine(u"Операция завершена."_s);
        QTRY_COMPARE(form->reportLines().constLast(), u"Операция завершена."_s);
        QTRY_VERIFY(atEnd());
    }

    void silentRunShownAtTheEndShowsItsLastLines()
    {
        // The design size, small enough that 300 lines need a scroll bar.
        form->resize(417, 288);
        startLikeDriver(Validate, true);
        QStringList lines;
        for (int i = 0; i < 300; ++i)
            lines.append(u"Validation error for record %1"_s.arg(i));
        form->AddLines(lines);
        QCoreApplication::processEvents();
        // Leaving silent mode shows the window after its lines are already in, and the view must
        // land on the last of them.
        form->SetSilent(false);
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->SetRunning(false);
        form->AddLine(u"Операция завершена."_s);
        QScrollBar *bar = memo()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
    }

    // The driver waits on the event queue while its worker hands lines over
    // to the window one blocking call at a time; the cancel button must reach
    // the worker.
    void workerHandsOverAndCancelsWhileCallerWaits()
    {
        startLikeDriver(Backup, false);
        HandingOverWorker worker;
        // The worker hands its lines over to this form.
        worker.Report = form.get();
        QTimer presser;
        presser.setInterval(5);
        // Once at least 50 non-empty lines have arrived, the click is made from the event loop
        // while RunWorker waits. This shows the button still works during the wait.
        connect(&presser, &QTimer::timeout, this, [&] {
            if (form->LineCount() < 50)
                return;
            presser.stop();
            QTest::mouseClick(cancelButton(), Qt::LeftButton);
        });
        bool late = false;
        QTimer guard;
        guard.setSingleShot(true);
        // If the cancel never reaches the worker, the guard terminates it after 10 s and marks the
        // run late. The test then fails instead of hanging.
        connect(&guard, &QTimer::timeout, this, [&] {
            late = true;
            worker.Terminate();
        });
        presser.start();
        guard.start(10000);
        RunWorker(worker, form.get());
        QVERIFY2(!late, "the worker never saw the cancel");
        QVERIFY(form->CancelRequested());
        // The counts match because each round adds one non-empty line and increments only after
        // the hand-over.
        QCOMPARE(form->LineCount(), worker.handedOver.load());
        form->SetRunning(false);
        // The banner and its blank, plus two lines per round.
        QCOMPARE(form->reportLines().size(), 2 + 2 * worker.handedOver.load());
    }
};

QTEST_MAIN(TestPrReportForm)
#include "tst_prreportform.moc"
