#pragma once

#include "elapsedclock.h"
#include "guardeddialog.h"

#include <QStringList>

#include <atomic>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;
class QTimer;

// The log of a long database operation: a banner with the operation's name,
// the server's output as the worker hands it over, and the closing lines of
// the driver. While a run goes on the title counts the elapsed time, Cancel
// records the wish to stop, and the auto-close box hides the window when the
// run ends. A run started while the window is still open continues below the
// earlier report.
//
// A driver: SetAutoClose(false); SetSilent(...); ContinueReport when the
// window is visible, else BeginReport; AddLines/AddLine as output arrives;
// wait, stopping the worker on CancelRequested() or cancelPressed(); read
// LineCount(); SetSilent(false) to bring a silent run up; SetRunning(false);
// AddLine with the outcome.
class TPrReportForm final : public TGuardedDialog
{
    Q_OBJECT

public:
    explicit TPrReportForm(QWidget *parent = nullptr);
    ~TPrReportForm() override;

    // A new report on an empty log, with the Cancel button enabled.
    void BeginReport(const QString &name);
    // The same with the Cancel button disabled.
    void BeginReportNoCancel(const QString &name);
    // A new report below the text already in the log, after one empty line.
    void ContinueReport(const QString &name);

    // Appending works in any state, to a hidden window too. Non-empty lines
    // count in LineCount().
    void AddLine(const QString &line);
    void AddLines(const QStringList &lines);

    void SetRunning(bool value);
    void SetAutoClose(bool value);
    void SetSilent(bool value);

    bool Running() const { return m_running; }
    bool CancelRequested() const { return m_cancelRequested.load(); }
    // The same flag for a worker thread to poll; it lives as long as the window.
    const std::atomic<bool> &cancelFlag() const { return m_cancelRequested; }
    bool AutoClose() const { return m_autoClose; }
    const QString &ReportName() const { return m_reportName; }
    bool Silent() const { return m_silent; }
    int LineCount() const { return m_lineCount; }

    // The whole log, lines still waiting for the view included.
    QStringList reportLines();
    // Puts the lines that are waiting into the view now.
    void flushReport();

    // Tests may replace the clock that measures the elapsed time.
    void setTimeSource(ElapsedClock::Source source) { m_startTime.setSource(std::move(source)); }

    static constexpr int TickInterval = 500;
    // Server output is gathered and laid out at most this often, so a flood
    // of one-line chunks does not relayout the view once per line.
    static constexpr int FlushInterval = 100;

public Q_SLOTS:
    void ShowTimer();
    void btnCancelClick();
    void ckbAutoCloseClick();

Q_SIGNALS:
    void cancelPressed();

private:
    void StartReport();
    void FormCloseQuery(bool &canClose) const override;
    // Closing a run that may be cancelled cancels it.
    void CloseRefused() override;
    void clearLog();
    void appendToLog(const QStringList &lines);
    void bringToFront();
    void scrollToEnd();
    void viewRangeChanged(int minimum, int maximum);

    QPlainTextEdit *mmReport = nullptr;
    QCheckBox *ckbAutoClose = nullptr;
    QPushButton *btnCancel = nullptr;
    QTimer *Timer = nullptr;
    QTimer *m_flushTimer = nullptr;

    bool m_running = false;
    std::atomic<bool> m_cancelRequested = false;
    bool m_autoClose = false;
    QString m_reportName;
    ElapsedClock m_startTime;
    bool m_silent = false;
    int m_lineCount = 0;

    QStringList m_pending;
    bool m_logHasLines = false;
    // The end of the view's range as last seen: a view that stands there
    // when the range grows follows the output.
    int m_viewMaximum = 0;
    // The first lines of a new run are shown wherever the user read before.
    bool m_followNewRun = false;
};
