// Clearing tables: one table from the per-table submenu, or the tables ticked
// on the tables page, each by one DELETE on a worker thread of its own while
// the window waits on its event queue.
#include "flowbox.h"
#include "mainform.h"
#include "operationframe.h"
#include "db/failurereason.h"
#include "db/sqlnames.h"
#include "pages/tablesselectform.h"

#include "common/messages.h"
#include "config/dbinfo.h"
#include "config/logdata.h"
#include "db/dbdata.h"
#include "db/pauseform.h"
#include "db/sqldbthread.h"
#include "dbclient/serverwatch.h"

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
// of the description's server. The statement always goes in dialect 3, with
// the name in double quotes: in a lower dialect (a description or a database
// of dialect 1) "notes" would be read as NOTES and another table emptied.
std::unique_ptr<TSQLDBThread> makeClearWorker(const TDBInfo &info, const QString &table)
{
    auto worker = std::make_unique<TSQLDBThread>();
    worker->DatabaseName = info.GetDatabaseName();
    worker->Dialect = info.Dialect;
    worker->CharSet = info.CharSet;
    worker->UserName = u"SYSDBA"_s;
    worker->SetPassword(info.Password); // the stored form; the worker decodes it
    worker->StatementDialect = 3;
    worker->SQLForDialect = [table](int dialect) {
        return SqlNames::deleteAllRows(table, dialect);
    };
    worker->SetSQL(SqlNames::deleteAllRows(table, 3));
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
            Platform::IdYes ||
        !SettleSQLWindowWork())
        return;

    TPauseForm *pause = SharedPauseForm();
    TOperationFrame frame(*this, Msg(113));
    // The wait window, with its Cancel, covers the connection test too.
    pause->ShowPause(FormatMsg(14, description), clearPauseDelay);
    bool abandoned = false;
    if (!TestDBConnection(*info, &abandoned)) {
        pause->HidePause();
        frame.finish();
        if (abandoned) {
            FlowBox(*this, FormatMsg(101, Msg(113)), Platform::MbIconError);
            return;
        }
        // The connection test has logged the server's reason.
        SetDBStatus(info, dbsUnavailable);
        FlowBox(*this, Msg(20), Platform::MbIconError);
        return;
    }

    int result = -2;
    QString reason;
    try {
        const std::unique_ptr<TSQLDBThread> worker = makeClearWorker(*info, table);
        result = RunWorker(*worker, pause);
        reason = worker->ErrorText();
    } catch (const std::bad_alloc &) {
        reason = Msg(102);
    } catch (const std::exception &e) {
        reason = QString::fromUtf8(e.what());
    }
    pause->HidePause();
    frame.finish();
    if (frame.silenced())
        return;
    if (result == 0) {
        FlowBox(*this, FormatMsg(101, Msg(113)), Platform::MbIconError);
    } else if (result == -2) {
        const QString failure = WithReason(FormatMsg(50, description), reason);
        logLine(failure);
        FlowBox(*this, failure, Platform::MbIconError);
    } else {
        FlowBox(*this, FormatMsg(53, description), Platform::MbIconInformation);
    }
}

int TMainForm::DeleteTablesRecords(QList<TTableChoice> *list)
{
    const TDBInfo *info = CurrentDBInfo();
    if (!list || !info || list->isEmpty())
        return -1;
    if (FlowBox(*this, Msg(84), Platform::MbYesNo | Platform::MbIconWarning) != Platform::IdYes ||
        !SettleSQLWindowWork())
        return 0;

    TPauseForm *pause = SharedPauseForm();
    TOperationFrame frame(*this, Msg(113));
    // Every way out: the wait window goes, and the frame ends the run (a
    // server that stopped answering is told there).
    const auto finish = [&frame, pause] {
        pause->HidePause();
        frame.finish();
        return !frame.silenced();
    };
    // Cancel, or the end of the program, stops the run: the table being
    // cleared keeps its rows, and so does every one after it.
    const auto stopped = [this, &finish] {
        if (finish())
            FlowBox(*this, FormatMsg(101, Msg(113)), Platform::MbIconError);
        return -1;
    };

    pause->ShowPause(FormatMsg(14, list->constFirst().Description), clearPauseDelay);
    bool abandoned = false;
    if (!TestDBConnection(*info, &abandoned)) {
        if (abandoned)
            return stopped();
        // The connection test has logged the server's reason.
        if (finish())
            FlowBox(*this, Msg(20), Platform::MbIconError);
        return -1;
    }

    bool failed = false;
    try {
        // An entry that was cleared leaves the list; the one after it moves
        // into its place and is the next one taken.
        qsizetype index = 0;
        while (index < list->size()) {
            if (pause->Cancelled())
                return stopped();
            const QString entry = list->at(index).Description;
            const QString table = list->at(index).Table;
            // One wait window for the whole run: its Cancel holds from the
            // first table to the last.
            if (pause->Busy())
                pause->SetMessage(FormatMsg(14, entry));
            else
                pause->ShowPause(FormatMsg(14, entry), clearPauseDelay);
            if (table.isEmpty()) {
                // A row that names no table: nothing to run, and it shows
                // as not cleared.
                ++index;
                continue;
            }
            int result = -2;
            QString reason;
            {
                const std::unique_ptr<TSQLDBThread> worker = makeClearWorker(*info, table);
                result = RunWorker(*worker, pause);
                reason = worker->ErrorText();
            }
            if (result == 1) {
                list->removeAt(index);
                continue;
            }
            ++index;
            if (result == 0)
                return stopped();
            failed = true;
            const QString failure = WithReason(FormatMsg(50, entry), reason);
            logLine(failure);
            (*list)[index - 1].Failure = failure;
            // A server that stopped answering takes no further table.
            if (!ServerWatch::anySilence().isEmpty()) {
                finish();
                return -1;
            }
            // The wait window goes before the question, so that it never
            // covers it; it comes back for the next table.
            pause->HidePause();
            if (FlowBox(*this, failure + u"\nПродолжить?"_s,
                        Platform::MbOkCancel | Platform::MbIconError) != Platform::IdOk) {
                finish();
                FlowBox(*this, FormatMsg(101, Msg(113)), Platform::MbIconError);
                return -1;
            }
        }
    } catch (const std::bad_alloc &) {
        logLine(Msg(102));
        if (finish())
            FlowBox(*this, Msg(51), Platform::MbIconError);
        return -1;
    } catch (const std::exception &e) {
        logLine(QString::fromUtf8(e.what()));
        if (finish())
            FlowBox(*this, Msg(51), Platform::MbIconError);
        return -1;
    }

    if (finish())
        FlowBox(*this, Msg(failed ? 52 : 54), Platform::MbIconInformation);
    return 1;
}

void TMainForm::ClearSelectedTables(QObject *)
{
    if (!TablesSelectForm)
        return;
    QListWidget *items = TablesSelectForm->ItemsChekedList;
    try {
        // Each row carries its table's name: two tables may share a
        // description, and the row decides which one is meant.
        QList<TTableChoice> working;
        for (int i = 0; i < items->count(); ++i) {
            if (items->item(i)->checkState() == Qt::Checked)
                working.append({items->item(i)->text(),
                                TTablesSelectForm::ItemTable(items->item(i)), i, QString()});
        }
        // Nothing ticked: nothing to ask, nothing to report.
        if (working.isEmpty())
            return;
        const int result = DeleteTablesRecords(&working);
        if (result == 0) {
            // Declined: the page starts afresh with nothing ticked.
            actClearTablesExecute(actClearTables);
            logLine(FormatMsg(101, u"ClearTables"_s));
        } else if (!working.isEmpty()) {
            // A report: what was not cleared stays ticked, for another run.
            TablesSelectForm->SetHeader(Msg(113) + u": отчет"_s);
            TablesSelectForm->SetMessage(HelpTexts.at(htRepeatClearTables));
            QStringList failures;
            for (const TTableChoice &choice : std::as_const(working)) {
                if (!choice.Failure.isEmpty())
                    failures.append(choice.Failure);
            }
            TablesSelectForm->AddMessageLines(failures);
            QList<bool> notCleared(items->count(), false);
            for (const TTableChoice &choice : std::as_const(working)) {
                if (choice.Row >= 0 && choice.Row < notCleared.size())
                    notCleared[choice.Row] = true;
            }
            for (int i = 0; i < items->count(); ++i)
                items->item(i)->setCheckState(notCleared.at(i) ? Qt::Checked : Qt::Unchecked);
        } else {
            TablesSelectForm->close();
        }
    } catch (const std::exception &e) {
        logLine(QString::fromUtf8(e.what()));
    }
    CheckDBStatus(CurrentDBInfo());
}
