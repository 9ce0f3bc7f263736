/*
 * Tests TPauseForm, a wait window that appears only after a delay. It checks that a short wait
 * never shows, that the title shows elapsed time, the two variants with and without Cancel, cancel
 * handling, pause and resume, and that the cancel flag reaches a worker thread. Each test gets a
 * new form from init, and cleanup destroys it and resets the class-wide show delay limit, so no
 * state carries over to later tests. The form's child widgets and timers are looked up by object
 * name. Tests either wait on the real timers with QTRY macros, or install a fake clock and call
 * TimerTimer and ShowTimerTimer directly, which gives exact elapsed-time titles.
 */
#include "db/pauseform.h"

#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// One hour in milliseconds, the unit the fake clock counts in. For example, 1 * Hour + 2 min + 5 s
// is 3 725 000 ms, which the title shows as 1:02:05.
constexpr qint64 Hour = 3600 * 1000;

// A show delay no test waits for.
constexpr int LongDelay = 60 * 1000;

} // namespace

class TestPauseForm : public QObject
{
    Q_OBJECT

private:
    // Rebuilt by init before every test, so each test starts from an idle form.
    std::unique_ptr<TPauseForm> form;
    // The time the form reads once useFakeClock has installed it. Tests move it forward by hand to
    // get exact titles without waiting in real time.
    qint64 fakeNow = 0;

    // Finds the form's child of type T by object name. qFatal ends the whole run, so a renamed
    // component fails at once instead of causing a null dereference later.
    template<typename T>
    T *part(const QString &name) const
    {
        auto *child = form->findChild<T *>(name);
        if (!child)
            qFatal("no component %s", qPrintable(name));
        return child;
    }
    QTimer *timer() const { return part<QTimer>(u"Timer"_s); }
    QTimer *showTimer() const { return part<QTimer>(u"ShowTimer"_s); }
    QPushButton *cancelButton() const { return part<QPushButton>(u"btnCancel"_s); }
    QWidget *tools() const { return part<QWidget>(u"pnlTools"_s); }
    QLabel *message() const { return part<QLabel>(u"lbMessage"_s); }

    // Starts the fake clock at a nonzero 1000 ms, so the elapsed time counts from the start call
    // and not from zero. The lambda captures this; cleanup destroys the form first, so it never
    // calls a dead test object.
    void useFakeClock()
    {
        fakeNow = 1000;
        form->setTimeSource([this] { return fakeNow; });
    }

private Q_SLOTS:
    void init() { form = std::make_unique<TPauseForm>(); }
    void cleanup()
    {
        form.reset();
        // The limit is static on TPauseForm, so it must be cleared after each test. Otherwise the
        // 5 ms limit set in delayLimitShortensShowDelay would cut the delays of later tests.
        TPauseForm::setShowDelayLimit(0);
    }

    void idleAfterConstruction()
    {
        QVERIFY(!form->isVisible());
        QVERIFY(!form->Busy() && !form->Shown() && !form->Cancelled() && !form->Paused());
        QCOMPARE(form->ShowDelay(), 0);
        QCOMPARE(form->TimePrefix(), u"Времени прошло: "_s);
        QCOMPARE(cancelButton()->text(), u"Отменить"_s);
        QVERIFY(part<QWidget>(u"pnlMessage"_s)->isAncestorOf(message()));
        QVERIFY(tools()->isAncestorOf(cancelButton()));
        // The tick timer runs once a second, which matches the seconds shown in the title.
        QCOMPARE(timer()->interval(), 1000);
        QVERIFY(!timer()->isActive() && !showTimer()->isActive());
        QVERIFY(showTimer()->isSingleShot());
        QVERIFY(form->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(form->windowTitle().isEmpty());
    }

    // A wait ends before its delay: the window never comes up.
    void shortWaitNeverShows_data()
    {
        // showArranged says whether a one-shot show timer is expected. Only a positive delay arms
        // one. With a zero or negative delay, the test still expects no window within 20 ms.
        QTest::addColumn<int>("delay");
        QTest::addColumn<bool>("showArranged");
        QTest::newRow("long delay") << LongDelay << true;
        QTest::newRow("no delay") << 0 << false;
        QTest::newRow("negative delay") << -1 << false;
    }

    void shortWaitNeverShows()
    {
        QFETCH(int, delay);
        QFETCH(bool, showArranged);
        form->ShowPauseNoCancel(u"Поиск учетной записи пользователя \"IVAN\""_s, delay);
        QVERIFY(form->Busy());
        QCOMPARE(form->ShowDelay(), delay);
        QVERIFY(timer()->isActive());
        QCOMPARE(showTimer()->isActive(), showArranged);
        if (showArranged)
            QCOMPARE(showTimer()->interval(), delay);
        // Lets queued events run for 20 ms, so a show that was wrongly scheduled would have
        // happened by now.
        QTest::qWait(20);
        QVERIFY(!form->isVisible());
        form->HidePause();
        QVERIFY(!form->isVisible());
        QVERIFY(!form->Busy() && !form->Shown());
        QVERIFY(!timer()->isActive() && !showTimer()->isActive());
    }

    void shortDelayShowsWithEmptyTitle()
    {
        useFakeClock();
        // A 1 ms delay makes the real show timer fire almost at once, while the fake clock keeps
        // the elapsed time exact.
        form->ShowPause(u"Проверка целостности базы данных"_s, 1);
        QVERIFY(!form->isVisible());
        QTRY_VERIFY(form->isVisible());
        QVERIFY(form->Shown());
        QVERIFY(!showTimer()->isActive());
        QCOMPARE(message()->text(), u"Проверка целостности базы данных"_s);
        QVERIFY(form->windowTitle().isEmpty());
        // Adds 3 725 000 ms. The next tick writes 1:02:05: the hours are not padded, while minutes
        // and seconds use two digits.
        fakeNow += 1 * Hour + 2 * 60 * 1000 + 5 * 1000;
        form->TimerTimer();
        QCOMPARE(form->windowTitle(), u"Времени прошло: 1:02:05"_s);
        form->HidePause();
        QVERIFY(!form->isVisible());
    }

    // The title is left alone until the window is up.
    void ticksBeforeShowChangeNothing()
    {
        useFakeClock();
        form->ShowPause(u"Уборка"_s, LongDelay);
        fakeNow += 5000;
        // A tick before the show has fired must leave the title empty, even though 5 s have passed
        // on the fake clock.
        form->TimerTimer();
        QVERIFY(form->windowTitle().isEmpty());
    }

    void realTimerWritesElapsedTime()
    {
        form->ShowPause(u"Уборка"_s, 1);
        QTRY_VERIFY(form->isVisible());
        // With the real clock, the first ticks fall within the first ten seconds. So only the text
        // up to the tens digit of the seconds is checked, and the 3 s timeout allows a few
        // one-second ticks.
        QTRY_VERIFY_WITH_TIMEOUT(form->windowTitle().startsWith(u"Времени прошло: 0:00:0"_s), 3000);
    }

    void runsLongerThanADay()
    {
        useFakeClock();
        form->ShowPause(u"Уборка"_s, 1);
        QTRY_VERIFY(form->Shown());
        // Adds 25 h 3 min 10 s. Hours do not wrap at 24, so the title reads 25:03:10.
        fakeNow += 25 * Hour + 3 * 60 * 1000 + 10 * 1000;
        form->TimerTimer();
        QCOMPARE(form->windowTitle(), u"Времени прошло: 25:03:10"_s);
    }

    // A new start counts its delay from itself, not from an earlier start.
    void restartCountsDelayAgain()
    {
        form->ShowPause(u"A"_s, LongDelay);
        form->HidePause();
        // An interval of 20 ms, not LongDelay, shows that the second call rearmed the show timer
        // from its own delay.
        form->ShowPause(u"B"_s, 20);
        QCOMPARE(showTimer()->interval(), 20);
        QTRY_VERIFY(form->isVisible());
        QCOMPARE(message()->text(), u"B"_s);
    }

    void delayLimitShortensShowDelay()
    {
        // The limit caps a positive delay, so 1500 becomes 5. A zero delay stays zero and arms no
        // show timer.
        TPauseForm::setShowDelayLimit(5);
        form->ShowPauseNoCancel(u"Отключение базы данных"_s, 1500);
        QCOMPARE(form->ShowDelay(), 5);
        QTRY_VERIFY(form->isVisible());
        form->HidePause();
        form->ShowPauseNoCancel(u"Отключение базы данных"_s, 0);
        QCOMPARE(form->ShowDelay(), 0);
        QVERIFY(!showTimer()->isActive());
    }

    void cancelStripByVariant()
    {
        form->ShowPause(u"A"_s, 1);
        QTRY_VERIFY(form->isVisible());
        QVERIFY(tools()->isVisible());
        QVERIFY(cancelButton()->isEnabled());
        // Size and label height recorded with the Cancel strip shown, for comparison with the
        // variant that has no Cancel.
        const QSize size = form->size();
        const int labelHeightWithStrip = message()->height();
        form->HidePause();

        form->ShowPauseNoCancel(u"B"_s, 1);
        QTRY_VERIFY(form->isVisible());
        QVERIFY(!tools()->isVisible());
        QVERIFY(!cancelButton()->isEnabled());
        // The message takes the whole window; the window keeps its size.
        QCOMPARE(form->size(), size);
        // QTRY because the label only grows once the layout has reacted to the strip being hidden.
        QTRY_VERIFY(message()->height() > labelHeightWithStrip);
        form->HidePause();

        form->ShowPause(u"C"_s, 1);
        // isVisibleTo is used because with a 1 ms delay the window is not up yet. It checks that
        // the strip would show once the form shows.
        QVERIFY(tools()->isVisibleTo(form.get()));
        QVERIFY(cancelButton()->isEnabled());
    }

    void longMessageWrapsInFixedWindow()
    {
        form->ShowPauseNoCancel(u"Удаление записей из таблицы "_s + QString(400, u'Ж'), 1);
        QTRY_VERIFY(form->isVisible());
        const QSize size = form->size();
        QVERIFY(message()->wordWrap());
        // A message ten times longer must not change the window size. Equal minimum and maximum
        // sizes mean the window is fixed, so the label wraps instead.
        form->ShowPauseNoCancel(u"Удаление записей из таблицы "_s + QString(4000, u'Ж'), 1);
        QCOMPARE(form->size(), size);
        QCOMPARE(form->minimumSize(), form->maximumSize());
    }

    void cancelPressedOncePerWait()
    {
        form->ShowPause(u"Проверка"_s, 1);
        QTRY_VERIFY(form->isVisible());
        // Created after the show, so the spy counts only the clicks below.
        QSignalSpy spy(form.get(), &TPauseForm::cancelPressed);
        QTest::mouseClick(cancelButton(), Qt::LeftButton);
        QVERIFY(form->Cancelled());
        QVERIFY(form->cancelFlag().load());
        QVERIFY(!cancelButton()->isEnabled());
        QCOMPARE(spy.count(), 1);
        // The button was disabled by the first click, so a second click emits nothing.
        QTest::mouseClick(cancelButton(), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        // The wait goes on until its caller ends it.
        QVERIFY(form->Busy() && form->isVisible());

        // Cancelled survives HidePause, so the caller can still read it after the wait ends. The
        // next start of either variant clears it.
        form->HidePause();
        QVERIFY(form->Cancelled());
        form->ShowPauseNoCancel(u"Дальше"_s, LongDelay);
        QVERIFY(!form->Cancelled());
        QVERIFY(!cancelButton()->isEnabled());
        form->HidePause();
        form->ShowPause(u"Ещё"_s, LongDelay);
        QVERIFY(!form->Cancelled());
        QVERIFY(cancelButton()->isEnabled());
    }

    // While busy the window stays: closing it is the way out of a wait
    // that has Cancel, and does nothing to one without; keys do neither.
    void closeRefusedWhileBusy()
    {
        form->ShowPauseNoCancel(u"Проверка"_s, 1);
        QTRY_VERIFY(form->isVisible());
        // close returns false: the close is refused while busy. For a wait without Cancel it sets
        // no cancel at all.
        QVERIFY(!form->close());
        QVERIFY(form->isVisible());
        QVERIFY(!form->Cancelled());

        QSignalSpy pressed(form.get(), &TPauseForm::cancelPressed);
        form->ShowPause(u"Проверка"_s, 1);
        QTRY_VERIFY(form->isVisible());
        // Escape and Return must neither close the window nor cancel the wait.
        QTest::keyClick(form.get(), Qt::Key_Escape);
        QVERIFY(form->isVisible());
        QTest::keyClick(form.get(), Qt::Key_Return);
        QVERIFY(!form->Cancelled());
        // Closing a wait that has Cancel counts as one press. The window stays up, Cancelled is
        // set and the signal fires exactly once.
        QVERIFY(!form->close());
        QVERIFY(form->isVisible());
        QVERIFY(form->Cancelled());
        QCOMPARE(pressed.count(), 1);
        QVERIFY(form->Busy());

        // Idle, closing simply hides it.
        form->HidePause();
        // Shown by hand while idle, to check that an idle close is accepted and simply hides the
        // window.
        form->show();
        QVERIFY(form->close());
        QVERIFY(!form->isVisible());
    }

    // Each row: the state the wait is in when it is paused.
    void pauseAndResume_data()
    {
        QTest::addColumn<int>("delay");
        QTest::addColumn<bool>("shownBeforePause");
        QTest::newRow("showing") << 1 << true;
        QTest::newRow("waiting for its delay") << LongDelay << false;
    }

    void pauseAndResume()
    {
        QFETCH(int, delay);
        QFETCH(bool, shownBeforePause);
        useFakeClock();
        form->ShowPauseNoCancel(u"Создание базы данных"_s, delay);
        if (shownBeforePause)
            QTRY_VERIFY(form->isVisible());
        QCOMPARE(form->Shown(), shownBeforePause);

        // Pausing hides the window and stops both timers, but keeps Shown, so a resume knows
        // whether the window had come up.
        form->SetPaused(true);
        QVERIFY(form->Paused());
        QVERIFY(!form->isVisible());
        QVERIFY(!timer()->isActive());
        QVERIFY(!showTimer()->isActive());
        QCOMPARE(form->Shown(), shownBeforePause);

        // Time spent paused counts.
        fakeNow += 42 * 1000;
        form->SetPaused(false);
        QVERIFY(!form->Paused());
        QVERIFY(form->isVisible());
        QVERIFY(timer()->isActive());
        QCOMPARE(form->Shown(), shownBeforePause);
        // A show that had not come yet waits its full delay once more.
        QCOMPARE(showTimer()->isActive(), !shownBeforePause);
        // A remaining time above LongDelay - 5000 shows the show timer restarted with the full
        // delay. The 5 s margin allows for a slow machine.
        if (!shownBeforePause)
            QVERIFY(showTimer()->remainingTime() > LongDelay - 5000);

        // Forces the pending show for the row still waiting for its delay, so the tick that
        // follows writes the title.
        form->ShowTimerTimer();
        form->TimerTimer();
        QCOMPARE(form->windowTitle(), u"Времени прошло: 0:00:42"_s);
        form->HidePause();
        QVERIFY(!form->Paused() && !form->Busy() && !form->Shown());
    }

    void pauseIgnoredWithoutChangeOrWait()
    {
        // Pausing an idle form is ignored. Below, unpausing a wait that is not paused changes
        // nothing, and repeated pause and hide calls act only once.
        form->SetPaused(true);
        QVERIFY(!form->Paused());
        QVERIFY(!form->isVisible());

        form->ShowPauseNoCancel(u"Создание базы данных"_s, LongDelay);
        form->SetPaused(false);
        QVERIFY(!form->isVisible());
        QVERIFY(showTimer()->isActive());
        form->SetPaused(true);
        form->SetPaused(true);
        QVERIFY(form->Paused());
        form->HidePause();
        form->HidePause();
        QVERIFY(!form->Paused() && !form->Busy());
    }

    // The caller waits on the event queue, woken by its worker's end; the
    // window's show, button and cancel flag must all work meanwhile.
    void cancelReachesWorkerWhileCallerWaitsOnEventLoop()
    {
        form->ShowPause(u"Проверка целостности базы данных"_s, 1);
        // A reference to the form's atomic flag. The worker thread reads only this and never
        // touches a widget.
        const std::atomic<bool> &cancel = form->cancelFlag();
        std::atomic<int> rounds = 0;
        std::unique_ptr<QThread> worker(QThread::create([&cancel, &rounds] {
            while (!cancel.load()) {
                ++rounds;
                QThread::msleep(1);
            }
        }));
        bool visibleAtPress = false;
        // The click is made from the GUI event loop, only once the window is up and the worker has
        // looped at least five times. So the cancel reaches a worker that is already running.
        QTimer presser;
        presser.setInterval(10);
        connect(&presser, &QTimer::timeout, this, [&] {
            if (!form->isVisible() || rounds < 5)
                return;
            visibleAtPress = true;
            presser.stop();
            QTest::mouseClick(cancelButton(), Qt::LeftButton);
        });
        QEventLoop loop;
        connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
        // A ten-second guard quits the loop if the worker never stops.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        presser.start();
        worker->start();
        loop.exec();
        // If the worker is still running, it is cancelled directly so the thread can end and be
        // joined before unique_ptr destroys it. Only then is the test failed.
        if (!worker->isFinished()) {
            form->btnCancelClick();
            worker->wait();
            QFAIL("the worker never saw the cancel");
        }
        QVERIFY(visibleAtPress);
        QVERIFY(form->Cancelled());
        form->HidePause();
    }
};

QTEST_MAIN(TestPauseForm)
#include "tst_pauseform.moc"
