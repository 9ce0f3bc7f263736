#include "prreportform.h"

#include "windowfront.h"

#include <algorithm>

#include <QCheckBox>
#include <QGridLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr QSize DesignSize(417, 288);

int countNonEmpty(const QStringList &lines)
{
    return int(std::count_if(lines.cbegin(), lines.cend(),
                             [](const QString &line) { return !line.isEmpty(); }));
}

} // namespace

TPrReportForm::TPrReportForm(QWidget *parent)
    : TGuardedDialog(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint
                  | Qt::WindowStaysOnTopHint)
{
    setObjectName(u"PrReportForm"_s);
    setMinimumSize(DesignSize);
    resize(DesignSize);

    mmReport = new QPlainTextEdit(this);
    mmReport->setObjectName(u"mmReport"_s);
    mmReport->setReadOnly(true);
    mmReport->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmReport->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A log of a hundred thousand lines needs no undo history.
    mmReport->setUndoRedoEnabled(false);

    ckbAutoClose = new QCheckBox(u"Автоматически закрыть по завершению процесса"_s, this);
    ckbAutoClose->setObjectName(u"ckbAutoClose"_s);

    btnCancel = new QPushButton(u"Отменить"_s, this);
    btnCancel->setObjectName(u"btnCancel"_s);
    // Return pressed in the log must not cancel the operation.
    btnCancel->setAutoDefault(false);
    btnCancel->setEnabled(false);

    auto *layout = new QGridLayout(this);
    layout->addWidget(mmReport, 0, 0, 1, 3);
    layout->addWidget(ckbAutoClose, 1, 0);
    layout->setColumnStretch(1, 1);
    layout->addWidget(btnCancel, 1, 2);
    // The design size, or wider where the desktop's font needs more room
    // for the whole caption of the box and the button.
    setMinimumSize(DesignSize.expandedTo(layout->minimumSize()));
    resize(minimumSize());

    Timer = new QTimer(this);
    Timer->setObjectName(u"Timer"_s);
    Timer->setInterval(TickInterval);
    m_flushTimer = new QTimer(this);
    m_flushTimer->setSingleShot(true);
    m_flushTimer->setInterval(FlushInterval);

    connect(Timer, &QTimer::timeout, this, &TPrReportForm::ShowTimer);
    connect(m_flushTimer, &QTimer::timeout, this, &TPrReportForm::flushReport);
    connect(mmReport->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &TPrReportForm::viewRangeChanged);
    connect(btnCancel, &QPushButton::clicked, this, &TPrReportForm::btnCancelClick);
    // Toggled, not clicked: a change made by SetAutoClose goes through the
    // handler as well, and comes back as a call that changes nothing.
    connect(ckbAutoClose, &QCheckBox::toggled, this, &TPrReportForm::ckbAutoCloseClick);
}

TPrReportForm::~TPrReportForm() = default;

void TPrReportForm::BeginReport(const QString &name)
{
    clearLog();
    btnCancel->setEnabled(true);
    SetAutoClose(false);
    m_reportName = name;
    StartReport();
}

void TPrReportForm::BeginReportNoCancel(const QString &name)
{
    clearLog();
    btnCancel->setEnabled(false);
    SetAutoClose(false);
    m_reportName = name;
    StartReport();
}

void TPrReportForm::ContinueReport(const QString &name)
{
    appendToLog({QString()});
    btnCancel->setEnabled(true);
    m_reportName = name;
    StartReport();
}

void TPrReportForm::StartReport()
{
    m_startTime.start();
    // A new run is followed from its banner on, wherever the user read last.
    m_followNewRun = true;
    appendToLog({u"/***   "_s + m_reportName + u"   ***/"_s, QString()});
    setWindowTitle(m_reportName);
    SetRunning(true);
    // The banner and the empty lines of a start are never counted.
    m_cancelRequested = false;
    m_lineCount = 0;
    if (!m_silent)
        bringToFront();
}

void TPrReportForm::AddLine(const QString &line)
{
    appendToLog({line});
    if (!line.isEmpty())
        ++m_lineCount;
}

void TPrReportForm::AddLines(const QStringList &lines)
{
    appendToLog(lines);
    m_lineCount += countNonEmpty(lines);
}

void TPrReportForm::SetRunning(bool value)
{
    if (value == m_running)
        return;
    m_running = value;
    if (value) {
        Timer->start();
        return;
    }
    Timer->stop();
    btnCancel->setEnabled(false);
    m_cancelRequested = false;
    flushReport();
    if (m_autoClose)
        close();
}

void TPrReportForm::SetAutoClose(bool value)
{
    if (value == m_autoClose)
        return;
    m_autoClose = value;
    ckbAutoClose->setChecked(value);
}

void TPrReportForm::ckbAutoCloseClick()
{
    // Ticking the box after a run has ended does not close the window: the
    // flag acts only when a run ends.
    SetAutoClose(ckbAutoClose->isChecked());
}

void TPrReportForm::SetSilent(bool value)
{
    if (value == m_silent)
        return;
    m_silent = value;
    if (!m_running)
        return;
    if (value)
        hide();
    else
        bringToFront();
}

void TPrReportForm::ShowTimer()
{
    setWindowTitle(u'[' + ElapsedClock::format(m_startTime.elapsedMs()) + u"] "_s + m_reportName);
}

void TPrReportForm::btnCancelClick()
{
    m_cancelRequested = true;
    btnCancel->setEnabled(false);
    Q_EMIT cancelPressed();
}

void TPrReportForm::FormCloseQuery(bool &canClose) const
{
    canClose = !m_running;
}

void TPrReportForm::CloseRefused()
{
    if (m_running && btnCancel->isEnabled())
        btnCancelClick();
}

void TPrReportForm::bringToFront()
{
    flushReport();
    bringWindowToFront(this);
}

void TPrReportForm::clearLog()
{
    m_pending.clear();
    m_flushTimer->stop();
    mmReport->clear();
    m_logHasLines = false;
}

void TPrReportForm::appendToLog(const QStringList &lines)
{
    if (lines.isEmpty())
        return;
    m_pending += lines;
    if (!m_flushTimer->isActive())
        m_flushTimer->start();
}

void TPrReportForm::flushReport()
{
    m_flushTimer->stop();
    if (m_pending.isEmpty())
        return;
    QString text = m_pending.join(u'\n');
    m_pending.clear();
    // Output of a server on Windows may end its lines with a carriage
    // return, which the view would show as a stray glyph.
    text.remove(u'\r');

    // One edit for the whole batch: the view lays out once, not per line. The
    // cursor is used rather than appendPlainText, which drops an empty first
    // line of an empty log.
    QTextCursor cursor(mmReport->document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    if (m_logHasLines)
        cursor.insertBlock();
    cursor.insertText(text);
    cursor.endEditBlock();
    m_logHasLines = true;
    if (m_followNewRun) {
        scrollToEnd();
        m_followNewRun = false;
    }
}

void TPrReportForm::scrollToEnd()
{
    QScrollBar *bar = mmReport->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void TPrReportForm::viewRangeChanged(int /*minimum*/, int maximum)
{
    // The range grows when the view lays new lines out, which comes after
    // the text itself, and again when a long line brings the horizontal
    // scroll bar, which takes a line of the height. A view that stood at the
    // end before the change follows to the newest line; one that the user
    // scrolled back stays where the user reads.
    QScrollBar *bar = mmReport->verticalScrollBar();
    const bool atEnd = m_followNewRun || bar->value() >= m_viewMaximum;
    m_viewMaximum = maximum;
    if (atEnd)
        scrollToEnd();
}

QStringList TPrReportForm::reportLines()
{
    flushReport();
    if (!m_logHasLines)
        return {};
    return mmReport->document()->toPlainText().split(u'\n');
}
