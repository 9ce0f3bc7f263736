// The state of each database as the window last saw it, the status bar that
// shows the current one, and the connection test.
#include "indicatorpanel.h"
#include "mainform.h"

#include "common/messages.h"
#include "config/dbinfo.h"
#include "config/logdata.h"
#include "db/dbdata.h"
#include "db/dbthread.h"
#include "db/waitcursor.h"
#include "platform/messagebox.h"

#include <QLabel>
#include <QPainter>
#include <QScopedValueRollback>
#include <QStatusBar>
#include <QToolTip>

#include <exception>
#include <limits>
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
    if (LogData)
        LogData->Add(text);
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
}

bool TMainForm::TestDBConnection(const TDBInfo &info)
{
    try {
        return DBData->TestConnection(info.GetDatabaseName(), u"SYSDBA"_s, info.GetPassword(),
                                      info.Dialect);
    } catch (const std::exception &e) {
        // A stored password that does not decode cannot log in.
        if (LogData)
            LogData->Add(QString::fromUtf8(e.what()));
        return false;
    }
}

void TMainForm::CheckDBStatus(const TDBInfo *info)
{
    if (!DBData || !info) {
        ShowDBStatus(dbsUnavailable);
        return;
    }
    bool reached = false;
    {
        const QScopedValueRollback<bool> checking(m_checkingStatus, true);
        TWaitCursor wait;
        wait.SetHourGlassCursor();
        // The window keeps painting while a server that does not answer
        // takes the connection time limit; what the user clicks meanwhile
        // waits for the answer.
        try {
            RunOffThread([this, info, &reached] { reached = TestDBConnection(*info); },
                         QEventLoop::ExcludeUserInputEvents);
        } catch (const std::bad_alloc &) {
            logStatusFailure(Msg(102));
        } catch (const std::exception &e) {
            // The window is up: a probe that failed in itself tells that
            // the database cannot be reached, and the window stays.
            logStatusFailure(QString::fromUtf8(e.what()));
        }
    }
    // Only a bring-online or a failed test ends the exclusive state: a test
    // cannot tell the two modes apart.
    if (GetDBStatus(info) == dbsExclusive) {
        if (reached)
            ShowDBStatus(dbsExclusive);
        else
            SetDBStatus(info, dbsUnavailable);
        return;
    }
    SetDBStatus(info, reached ? dbsMultiUser : dbsUnavailable);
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
    if (!info)
        return;
    CheckDBStatus(info);
    if (GetDBStatus(info) < dbsUnavailable)
        MessageBox(Msg(55), Platform::MbIconInformation);
    else
        MessageBox(Msg(56), Platform::MbIconWarning);
}
