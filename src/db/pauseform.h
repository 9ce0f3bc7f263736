#pragma once

#include "elapsedclock.h"
#include "guardeddialog.h"

#include <atomic>

class QLabel;
class QPushButton;
class QTimer;
class QWidget;

// The small stay-on-top window that says what is running while the interface
// thread waits for a worker or a slow database call. It appears only when the
// wait outlasts the delay its caller gives, then counts the elapsed time in
// its title bar; it may offer a Cancel button, and it can step aside around a
// question box.
//
// A caller: ShowPause or ShowPauseNoCancel; wait on the event queue (the
// window's timers and button are served by it); optionally SetPaused(true)
// and SetPaused(false) around a question; HidePause on every way out. Cancel
// is seen through Cancelled(), the cancelPressed() signal, or cancelFlag()
// from a worker thread.
class TPauseForm final : public TGuardedDialog
{
    Q_OBJECT

public:
    explicit TPauseForm(QWidget *parent = nullptr);
    ~TPauseForm() override;

    // Starts a wait with the Cancel button enabled; delay in milliseconds,
    // 0 or less never shows the window.
    void ShowPause(const QString &message, int delay);
    // Starts a wait without the button strip.
    void ShowPauseNoCancel(const QString &message, int delay);
    // Hides the window while true and shows it again when false; only during a
    // wait and only on a change.
    void SetPaused(bool value);
    // Ends the wait and hides the window. Cancelled() keeps its value until
    // the next start.
    void HidePause();

    // Replaces the text of a wait that goes on, e.g. once Cancel has been
    // pressed on work that cannot be stopped.
    void SetMessage(const QString &message);
    QString Message() const;

    bool Cancelled() const { return m_cancelled.load(); }
    // The same flag for a worker thread to poll; it lives as long as the window.
    const std::atomic<bool> &cancelFlag() const { return m_cancelled; }

    bool Busy() const { return m_busy; }
    bool Shown() const { return m_shown; }
    bool Paused() const { return m_paused; }
    int ShowDelay() const { return m_showDelay; }
    const QString &TimePrefix() const { return m_timePrefix; }

    // Tests may replace the clock that measures the elapsed time.
    void setTimeSource(ElapsedClock::Source source) { m_startTime.setSource(std::move(source)); }
    // Caps every show delay at `ms` (0 or less: no cap), so tests of the
    // callers need not sit through their real delays.
    static void setShowDelayLimit(int ms);

    static constexpr int TickInterval = 1000;

public Q_SLOTS:
    void TimerTimer();
    void ShowTimerTimer();
    void btnCancelClick();

Q_SIGNALS:
    void cancelPressed();

private:
    void StartPause(const QString &message, int delay);
    void FormCloseQuery(bool &canClose) const override;
    // Closing a wait that offers Cancel cancels it.
    void CloseRefused() override;
    void bringToFront();

    QWidget *pnlTools = nullptr;
    QPushButton *btnCancel = nullptr;
    QWidget *pnlMessage = nullptr;
    QLabel *lbMessage = nullptr;
    QTimer *Timer = nullptr;
    QTimer *ShowTimer = nullptr;

    bool m_busy = false;
    bool m_shown = false;
    std::atomic<bool> m_cancelled = false;
    bool m_paused = false;
    int m_showDelay = 0;
    QString m_timePrefix;
    ElapsedClock m_startTime;
};
