/*
 * Drives the delayed wait window. StartPause records the start time, starts the one-second tick
 * and, for a positive delay, arms a single-shot show timer whose timeout marks the window shown
 * and raises it. The tick writes the elapsed time into the title only once the window is shown.
 * SetPaused stops and restarts these timers and hides or raises the window. HidePause resets the
 * busy, shown and paused flags. The close guard refuses to close while busy, and turns a click on
 * the close button into Cancel when Cancel is offered.
 */
#include "pauseform.h"

#include "windowfront.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr QSize FormSize(360, 130);
// Shared by every pause form in the process, so setShowDelayLimit changes the cap for all
// instances; it starts at 0, meaning no cap.
int showDelayLimit = 0;

} // namespace

TPauseForm::TPauseForm(QWidget *parent)
    : TGuardedDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                  | Qt::WindowStaysOnTopHint)
    , m_timePrefix(u"Времени прошло: "_s)
{
    setObjectName(u"PauseForm"_s);
    setFixedSize(FormSize);

    pnlMessage = new QWidget(this);
    pnlMessage->setObjectName(u"pnlMessage"_s);
    lbMessage = new QLabel(pnlMessage);
    lbMessage->setObjectName(u"lbMessage"_s);
    lbMessage->setWordWrap(true);
    lbMessage->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A long message wraps inside the fixed window instead of widening it.
    lbMessage->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    auto *messageLayout = new QVBoxLayout(pnlMessage);
    messageLayout->setContentsMargins(12, 8, 12, 8);
    messageLayout->addWidget(lbMessage);

    pnlTools = new QWidget(this);
    pnlTools->setObjectName(u"pnlTools"_s);
    btnCancel = new QPushButton(u"Отменить"_s, pnlTools);
    btnCancel->setObjectName(u"btnCancel"_s);
    // Return pressed anywhere in the window must not cancel the operation.
    btnCancel->setAutoDefault(false);
    auto *toolsLayout = new QHBoxLayout(pnlTools);
    toolsLayout->setContentsMargins(8, 0, 8, 8);
    toolsLayout->addStretch();
    toolsLayout->addWidget(btnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlMessage, 1);
    layout->addWidget(pnlTools);

    Timer = new QTimer(this);
    Timer->setObjectName(u"Timer"_s);
    Timer->setInterval(TickInterval);
    ShowTimer = new QTimer(this);
    ShowTimer->setObjectName(u"ShowTimer"_s);
    ShowTimer->setSingleShot(true);

    connect(Timer, &QTimer::timeout, this, &TPauseForm::TimerTimer);
    connect(ShowTimer, &QTimer::timeout, this, &TPauseForm::ShowTimerTimer);
    connect(btnCancel, &QPushButton::clicked, this, &TPauseForm::btnCancelClick);
}

TPauseForm::~TPauseForm() = default;

void TPauseForm::setShowDelayLimit(int ms)
{
    showDelayLimit = ms;
}

void TPauseForm::ShowPause(const QString &message, int delay)
{
    btnCancel->setEnabled(true);
    pnlTools->setVisible(true);
    StartPause(message, delay);
}

void TPauseForm::ShowPauseNoCancel(const QString &message, int delay)
{
    btnCancel->setEnabled(false);
    pnlTools->setVisible(false);
    StartPause(message, delay);
}

void TPauseForm::StartPause(const QString &message, int delay)
{
    lbMessage->setText(message);
    setWindowTitle(QString());
    m_busy = true;
    m_cancelled = false;
    m_startTime.start();
    Timer->start();
    // With a limit of 500, a delay of 3000 becomes 500 while a delay of 200 stays. A zero or
    // negative delay is never raised, so that window still never shows.
    if (showDelayLimit > 0 && delay > showDelayLimit)
        delay = showDelayLimit;
    // Kept so that SetPaused knows whether a pending show must be held and resumed.
    m_showDelay = delay;
    // The delay counts from this start even when an earlier one was pending.
    if (delay > 0)
        ShowTimer->start(delay);
}

void TPauseForm::SetMessage(const QString &message)
{
    lbMessage->setText(message);
}

QString TPauseForm::Message() const
{
    return lbMessage->text();
}

void TPauseForm::ShowTimerTimer()
{
    ShowTimer->stop();
    m_shown = true;
    bringToFront();
}

void TPauseForm::TimerTimer()
{
    // Until the show timer fires, the title stays empty, as StartPause left it.
    if (m_shown)
        setWindowTitle(m_timePrefix + ElapsedClock::format(m_startTime.elapsedMs()));
}

void TPauseForm::SetPaused(bool value)
{
    if (value == m_paused || !m_busy)
        return;
    m_paused = value;
    // The elapsed time keeps counting through a pause; only the ticks stop.
    if (value)
        Timer->stop();
    else
        Timer->start();
    if (value)
        hide();
    else
        bringToFront();
    // A show that had not come yet is held, and starts its full delay again.
    if (!m_shown && m_showDelay > 0) {
        // start() without an argument reuses the interval that start(delay) set, so resuming waits
        // the whole delay again, not the rest of it.
        if (value)
            ShowTimer->stop();
        else
            ShowTimer->start();
    }
}

void TPauseForm::HidePause()
{
    Timer->stop();
    ShowTimer->stop();
    m_paused = false;
    m_busy = false;
    m_shown = false;
    hide();
}

void TPauseForm::btnCancelClick()
{
    btnCancel->setEnabled(false);
    m_cancelled = true;
    Q_EMIT cancelPressed();
}

void TPauseForm::FormCloseQuery(bool &canClose) const
{
    canClose = !m_busy;
}

void TPauseForm::CloseRefused()
{
    // The strip is hidden after ShowPauseNoCancel, so a close there is only refused. After one
    // Cancel the button is disabled, so repeated closes emit cancelPressed only once.
    if (m_busy && !pnlTools->isHidden() && btnCancel->isEnabled())
        btnCancelClick();
}

void TPauseForm::bringToFront()
{
    bringWindowToFront(this);
}
