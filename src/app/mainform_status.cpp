// The state of each database as the window last saw it, the status bar that
// shows the current one, and the connection test.
#include "indicatorpanel.h"
#include "mainform.h"

#include "common/messages.h"
#include "config/configdata.h"
#include "config/dbinfo.h"
#include "config/logdata.h"
#include "db/dbdata.h"
#include "db/dbthread.h"
#include "db/pauseform.h"
#include "platform/messagebox.h"

#include <QLabel>
#include <QEventLoop>
#include <QPainter>
#include <QPointer>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolTip>

#include <atomic>
#include <exception>
#include <limits>
#include <memory>
#include <new>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString exclusiveText = u"excl_on"_s;
const QString multiUserText = u"excl_off"_s;

// Images of ImageList16 for the three states.
constexpr int exclusiveImage = 11;
constexpr int multiUserImage = 12;
constexpr int unavailableImage = 15;

// How long the indicator's hint stays once the pointer left it.
constexpr int normalHintPause = 2500;

void logStatusFailure(const QString &text)
{
    if (LogData && !text.isEmpty())
        LogData->Add(text);
}

// Status checks whose test still runs, in every window.
std::atomic<int> runningChecks = 0;

// Runs `test`; whatever it throws is a failure with the exception's text as
// the reason.
TMainForm::TStatusOutcome runTest(const std::function<bool(QString *)> &test)
{
    TMainForm::TStatusOutcome outcome;
    try {
        outcome.reached = test(&outcome.reason);
    } catch (const std::bad_alloc &) {
        outcome.reason = Msg(102);
    } catch (const std::exception &e) {
        outcome.reason = QString::fromUtf8(e.what());
    } catch (...) {
        outcome.reason = u"Проверка соединения прервана неизвестной ошибкой"_s;
    }
    return outcome;
}

// The test that `make` gives, or one that fails with the reason why none
// could be made (a stored password that does not decode).
template<typename Make>
std::function<bool(QString *)> madeTest(const Make &make)
{
    try {
        return make();
    } catch (const std::exception &e) {
        return [reason = QString::fromUtf8(e.what())](QString *why) {
            *why = reason;
            return false;
        };
    }
}

} // namespace

TDBStatus TMainForm::GetDBStatus(const TDBInfo *info)
{
    if (!info)
        return dbsUnavailable;
    return StatusMap.try_emplace(info->Description, dbsMultiUser).first->second;
}

void TMainForm::SetDBStatus(const TDBInfo *info, TDBStatus status)
{
    if (!info)
        return;
    StatusMap[info->Description] = status;
    ShowDBStatus(status);
}

void TMainForm::ClearDBStatus()
{
    StatusMap.clear();
    // An answer still to come belongs to the list that is gone.
    ++m_statusCheck;
    m_statusCheckPending = false;
}

int TMainForm::StatusChecksRunning()
{
    return runningChecks.load();
}

std::function<bool(QString *)> TMainForm::ConnectionTest(const TDBInfo &info)
{
    const QString databaseName = info.GetDatabaseName();
    const QString password = info.GetPassword();
    const int dialect = info.Dialect;
    return [databaseName, password, dialect](QString *reason) {
        return TDBData::ProbeConnection(databaseName, u"SYSDBA"_s, password, dialect, reason);
    };
}

bool TMainForm::TestDBConnection(const TDBInfo &info, bool *abandoned)
{
    if (abandoned)
        *abandoned = false;
    // Run beside, as a status check: the window keeps taking input while a
    // server takes its time (the operation that asks has turned every
    // action off), and the wait window's Cancel, or the end of the program,
    // ends the wait. The test holds copies only: it may outlive the wait.
    std::function<bool(QString *)> test =
        madeTest([this, &info] { return ConnectionTest(info); });
    auto outcome = std::make_shared<TStatusOutcome>();
    ++runningChecks;
    QThread *thread = QThread::create([test = std::move(test), outcome] {
        *outcome = runTest(test);
        --runningChecks;
    });
    thread->setObjectName(u"ConnectionTest"_s);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    QEventLoop loop;
    connect(thread, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    const auto quitWhenCancelled = [&loop, this] {
        if ((PauseForm && PauseForm->Busy() && PauseForm->Cancelled()) || m_endingOnSignal ||
            m_closeConfirmed)
            loop.quit();
    };
    QMetaObject::Connection cancelled;
    if (PauseForm)
        cancelled = connect(PauseForm, &TPauseForm::cancelPressed, &loop, quitWhenCancelled);
    // A signal or the user's end may come before the loop runs.
    QTimer ending;
    connect(&ending, &QTimer::timeout, &loop, quitWhenCancelled);
    ending.start(50);
    const QPointer<QThread> running(thread);
    thread->start();
    loop.exec();
    disconnect(cancelled);
    if (running && !running->isFinished()) {
        // Left behind: its answer goes nowhere.
        if (abandoned)
            *abandoned = true;
        return false;
    }
    if (running)
        running->wait();
    if (!outcome->reached)
        logStatusFailure(outcome->reason);
    return outcome->reached;
}

void TMainForm::CheckDBStatus(const TDBInfo *info)
{
    if (!DBData || !info) {
        ++m_statusCheck;
        m_statusCheckPending = false;
        ShowDBStatus(dbsUnavailable);
        return;
    }
    // Nobody sees a status without the window.
    if (m_commandLineMode)
        return;
    StartStatusCheck(*info, false);
}

void TMainForm::StartStatusCheck(const TDBInfo &info, bool announce)
{
    const quint64 check = ++m_statusCheck;
    m_statusCheckPending = true;
    // Until the answer comes the indicator shows what was last found for
    // this description, not what the previous one had; nothing found yet
    // does not pass for reachable.
    const auto known = StatusMap.find(info.Description);
    ShowDBStatus(known != StatusMap.end() ? known->second : dbsUnavailable);
    std::function<bool(QString *)> test = madeTest([this, &info] { return ConnectionTest(info); });
    // The test runs on a thread of its own and may outlive the window: it
    // holds copies only, and its answer reaches the window only while the
    // window exists.
    auto outcome = std::make_shared<TStatusOutcome>();
    ++runningChecks;
    QThread *thread = QThread::create([test = std::move(test), outcome] {
        *outcome = runTest(test);
        --runningChecks;
    });
    thread->setObjectName(u"StatusCheck"_s);
    // The thread goes when it ends, whether or not the window still exists.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::finished, this,
            [this, check, description = info.Description, outcome, announce] {
                FinishStatusCheck(check, description, *outcome, announce);
            });
    thread->start();
}

void TMainForm::FinishStatusCheck(quint64 check, const QString &description,
                                  const TStatusOutcome &outcome, bool announce)
{
    if (check != m_statusCheck)
        return;
    m_statusCheckPending = false;
    if (!outcome.reached)
        logStatusFailure(outcome.reason);
    const TDBInfo *info = ConfigData ? ConfigData->FindDBInfo(description) : nullptr;
    if (!info)
        return;
    // Only a bring-online or a failed test ends the exclusive state: a test
    // cannot tell the two modes apart.
    if (GetDBStatus(info) == dbsExclusive && outcome.reached)
        ShowDBStatus(dbsExclusive);
    else
        SetDBStatus(info, outcome.reached ? dbsMultiUser : dbsUnavailable);
    if (!announce)
        return;
    if (GetDBStatus(info) < dbsUnavailable)
        MessageBox(Msg(55), Platform::MbIconInformation);
    else
        MessageBox(Msg(56), Platform::MbIconWarning);
}

void TMainForm::ShowDBStatus(TDBStatus status)
{
    switch (status) {
    case dbsMultiUser:
        StatusIndicator->SetText(multiUserText);
        break;
    case dbsExclusive:
        StatusIndicator->SetText(exclusiveText);
        break;
    default:
        StatusIndicator->SetText(QString());
        break;
    }
}

QString TMainForm::StatusIndicatorText() const
{
    return StatusIndicator->Text();
}

void TMainForm::ShowDBInfo(const TDBInfo *info)
{
    try {
        StatusPanels.at(1)->setText(
            info ? info->Description + u" ("_s + info->GetDatabaseName() + u')' : QString());
    } catch (const std::exception &) {
        // The panel keeps what it showed.
    }
}

void TMainForm::StatusBarDrawPanel(QPainter &painter, const QRect &rect)
{
    const QString &text = StatusIndicator->Text();
    int image = -1;
    if (text == exclusiveText)
        image = exclusiveImage;
    else if (text == multiUserText)
        image = multiUserImage;
    else if (text.isEmpty())
        image = unavailableImage;
    if (image < 0)
        return;
    const QPixmap &pixmap = ImageList16.at(image);
    const int top = rect.top() + (rect.height() - pixmap.height()) / 2;
    painter.drawPixmap(rect.left() - 2, top, pixmap);
    m_indicatorImage = image;
    m_indicatorRect = QRect(StatusIndicator->mapTo(StatusBar, rect.topLeft()), rect.size());
}

void TMainForm::StatusBarMouseMove(int x)
{
    if (!m_indicatorRect.isEmpty() && x > m_indicatorRect.left()) {
        // Over the indicator: the hint stays while the pointer rests there.
        StatusBar->setToolTipDuration(std::numeric_limits<int>::max());
        const QString &text = StatusIndicator->Text();
        StatusBar->setToolTip(Msg(text == exclusiveText ? 117 : text == multiUserText ? 118 : 119));
        return;
    }
    QToolTip::hideText();
    StatusBar->setToolTip(QString());
    StatusBar->setToolTipDuration(normalHintPause);
}

void TMainForm::actTestConnectionExecute(QObject *)
{
    const TDBInfo *info = CurrentDBInfo();
    if (!info || !DBData)
        return;
    StartStatusCheck(*info, true);
}
