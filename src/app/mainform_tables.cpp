// Clearing tables: one table from the per-table submenu, or the tables ticked
// on the tables page, each by one DELETE on a worker thread of its own while
// the window waits on its event queue.
#include "findkeybyvalue.h"
#include "flowbox.h"
#include "mainform.h"
#include "db/sqlnames.h"
#include "pages/tablesselectform.h"

#include "common/messages.h"
#include "config/dbinfo.h"
#include "config/logdata.h"
#include "db/dbdata.h"
#include "db/pauseform.h"
#include "db/sqldbthread.h"
#include "db/waitcursor.h"

#include <QAction>
#include <QCoreApplication>
#include <QListWidget>

#include <exception>
#include <memory>
#include <new>

using namespace Qt::Literals::StringLiterals;

namespace {

// The wait window comes up only for a statement slower than this.
constexpr int clearPauseDelay = 3000;

void logLine(const QString &text)
{
    if (LogData)
        LogData->Add(text);
}

// A worker that deletes every row of `table`, logged in as the administrator
// of the description's server.
std::unique_ptr<TSQLDBThread> makeClearWorker(const TDBInfo &info, const QString &table)
{
    auto worker = std::make_unique<TSQLDBThread>();
    worker->DatabaseName = info.GetDatabaseName();
    worker->Dialect = info.Dialect;
    worker->CharSet = info.CharSet;
    worker->UserName = u"SYSDBA"_s;
    worker->SetPassword(info.Password); // the stored form; the worker decodes it
    worker->SetSQL(SqlNames::deleteAllRows(table, info.Dialect));
    return worker;
}

// The description a per-table item shows: its caption without the doubled
// "&" that keeps menus from reading it as a mnemonic mark.
QString itemDescription(const QAction &item)
{
    QString text;
    const QString caption = item.text();
    for (qsizetype i = 0; i < caption.size(); ++i) {
        text.append(caption.at(i));
        if (caption.at(i) == u'&' && i + 1 < caption.size() && caption.at(i + 1) == u'&')
            ++i;
    }
    return text;
}

} // namespace

void TMainForm::ClearTableClick(QObject *sender)
{
    const TDBInfo *info = CurrentDBInfo();
    const auto *item = qobject_cast<QAction *>(sender);
    if (!info || !item)
        return;
    const QString table = item->data().toString();
    const QString description = itemDescription(*item);
    if (TablesSelectForm && !TablesSelectForm->isHidden())
        TablesSelectForm->close();
    if (FlowBox(*this, FormatMsg(85, description), Platform::MbYesNo | Platform::MbIconWarning) !=
        Platform::IdYes)
        return;

    TPauseForm *pause = SharedPauseForm();
    TWaitCursor wait;
    wait.SetHourGlassCursor();
    EnableActions(false);
    QCoreApplication::processEvents();

    if (!TestDBConnection(*info)) {
        SetDBStatus(info, dbsUnavailable);
        m_currentAction = nullptr;
        wait.RestoreScreenCursor();
        EnableActions(true);
        return;
    }

    int result = -2;
    try {
        const std::unique_ptr<TSQLDBThread> worker = makeClearWorker(*info, table);
        pause->ShowPauseNoCancel(FormatMsg(14, description), clearPauseDelay);
        result = worker->StartAndWait();
    } catch (const std::bad_alloc &) {
        logLine(Msg(102));
    } catch (const std::exception &e) {
        logLine(QString::fromUtf8(e.what()));
    }
    pause->HidePause();
    m_currentAction = nullptr;
    wait.RestoreScreenCursor();
    if (result == -2)
        FlowBox(*this, FormatMsg(50, description), Platform::MbIconError);
    else
        FlowBox(*this, FormatMsg(53, description), Platform::MbIconInformation);
    EnableActions(true);
}

int TMainForm::DeleteTablesRecords(QStringList *list)
{
    const TDBInfo *info = CurrentDBInfo();
    if (!list || !info)
        return -1;
    if (FlowBox(*this, Msg(84), Platform::MbYesNo | Platform::MbIconWarning) != Platform::IdYes)
        return 0;

    TWaitCursor wait;
    wait.SetHourGlassCursor();
    TPauseForm *pause = SharedPauseForm();
    EnableActions(false);
    QCoreApplication::processEvents();

    // Every way out: no page is being worked on any more, and the window is
    // usable again.
    const auto finish = [this, &wait, pause] {
        pause->HidePause();
        m_currentAction = nullptr;
        wait.RestoreScreenCursor();
    };

    if (!TestDBConnection(*info)) {
        finish();
        EnableActions(true);
        return -1;
    }

    bool failed = false;
    try {
        // An entry that was cleared leaves the list; the one after it moves
        // into its place and is the next one taken.
        qsizetype index = 0;
        while (index < list->size()) {
            const QString entry = list->at(index);
            const QString table = FindKeyByValue(info->Tables, entry);
            pause->ShowPauseNoCancel(FormatMsg(14, entry), clearPauseDelay);
            if (table.isEmpty()) {
                // No configured table has this description: nothing to run,
                // and it shows as not cleared.
                pause->HidePause();
                ++index;
                continue;
            }
            int result = -2;
            {
                const std::unique_ptr<TSQLDBThread> worker = makeClearWorker(*info, table);
                result = worker->StartAndWait();
            }
            // The wait window goes before any question, so that it never
            // covers one.
            pause->HidePause();
            if (result == 1) {
                list->removeAt(index);
                continue;
            }
            ++index;
            if (result != -2)
                continue;
            failed = true;
            if (FlowBox(*this, FormatMsg(50, entry) + u"\nПродолжить?"_s,
                        Platform::MbOkCancel | Platform::MbIconError) != Platform::IdOk) {
                finish();
                FlowBox(*this, FormatMsg(101, Msg(113)), Platform::MbIconError);
                EnableActions(true);
                return -1;
            }
        }
    } catch (const std::bad_alloc &) {
        logLine(Msg(102));
        finish();
        FlowBox(*this, Msg(51), Platform::MbIconError);
        EnableActions(true);
        return -1;
    } catch (const std::exception &e) {
        logLine(QString::fromUtf8(e.what()));
        finish();
        FlowBox(*this, Msg(51), Platform::MbIconError);
        EnableActions(true);
        return -1;
    }

    finish();
    FlowBox(*this, Msg(failed ? 52 : 54), Platform::MbIconInformation);
    EnableActions(true);
    return 1;
}

void TMainForm::ClearSelectedTables(QObject *)
{
    if (!TablesSelectForm)
        return;
    QListWidget *items = TablesSelectForm->ItemsChekedList;
    try {
        QStringList working;
        for (int i = 0; i < items->count(); ++i) {
            if (items->item(i)->checkState() == Qt::Checked)
                working.append(items->item(i)->text());
        }
        const int result = DeleteTablesRecords(&working);
        if (result == 0) {
            // Declined: the page starts afresh with nothing ticked.
            actClearTablesExecute(actClearTables);
            logLine(FormatMsg(101, u"ClearTables"_s));
        } else if (!working.isEmpty()) {
            // A report: what was not cleared stays ticked, for another run.
            TablesSelectForm->SetHeader(Msg(113) + u": отчет"_s);
            TablesSelectForm->SetMessage(HelpTexts.at(htRepeatClearTables));
            for (int i = 0; i < items->count(); ++i) {
                QListWidgetItem *item = items->item(i);
                item->setCheckState(working.contains(item->text(), Qt::CaseInsensitive)
                                        ? Qt::Checked
                                        : Qt::Unchecked);
            }
        } else {
            TablesSelectForm->close();
        }
    } catch (const std::exception &e) {
        logLine(QString::fromUtf8(e.what()));
    }
    CheckDBStatus(CurrentDBInfo());
}
