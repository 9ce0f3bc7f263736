// Docking the operation pages into pnlDock, with their headers, their help
// texts filled for the current database, and their confirming operations.
#include "mainform.h"
#include "pages/accountsform.h"
#include "pages/generatorssetform.h"
#include "pages/helptexts.h"
#include "pages/messageform.h"
#include "pages/tablesselectform.h"
#include "sqlwindow/execsqlform.h"

#include "common/messages.h"
#include "config/dbinfo.h"
#include "config/logdata.h"

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include <exception>

using namespace Qt::Literals::StringLiterals;

namespace {

// The caption of the configuration dialog's page of databases, which the help
// texts send the user to.
const QString setupPageCaption = u"Базы данных"_s;

} // namespace

// Hides every page in Pages except the sender, which keeps its current visibility; a null sender
// leaves all pages as they are, and null entries in Pages are skipped.
void TMainForm::ChangeForm(QObject *sender)
{
    if (!sender)
        return;
    for (QWidget *page : Pages) {
        if (page && page != sender)
            page->hide();
    }
}

void TMainForm::LoadHelpResources()
{
    // The i-th loaded name fills the i-th help-text slot; if fewer names than HelpTextCount come
    // back, the later slots keep whatever they held before.
    const QStringList names = ::HelpTexts::names();
    for (int i = 0; i < HelpTextCount && i < names.size(); ++i)
        HelpTexts.at(i) = ::HelpTexts::load(names.at(i));
}

std::function<void(QObject *)> TMainForm::Operation(TOperation operation)
{
    // The callable captures this, so it must not be called after the form is gone; each page's
    // OnOK holds one.
    return [this, operation](QObject *sender) { (this->*operation)(sender); };
}

QByteArray TMainForm::FilledHelpText(int helpText, const QString &button, const QString &command,
                                     const QString &ownPlaceholder, const QString &ownValue)
{
    QByteArray text = HelpTexts.at(helpText); // a copy: the loaded text stays as it is
    // A text that failed to load stays null, and callers pass that null on as the page message.
    if (text.isNull())
        return QByteArray();
    const TDBInfo *info = CurrentDBInfo();
    // %command is replaced only when a non-null command is given; only the shutdown and
    // bring-online pages pass one.
    if (!command.isNull())
        ReplaceRTFParam(text, u"%command", command);
    ReplaceRTFParam(text, u"%menu", mmSettings->title() + u'\\' + actOptionsConfig->text());
    ReplaceRTFParam(text, u"%setuppage", setupPageCaption);
    ReplaceRTFParam(text, u"%button", button);
    // Without a current database, %sourcedb becomes an empty string rather than staying in the
    // text.
    ReplaceRTFParam(text, u"%sourcedb", info ? info->GetDatabaseName() : QString());
    // The caller's own placeholder goes last, e.g. "%sqlscript" with the database's script for the
    // create page.
    if (!ownPlaceholder.isEmpty())
        ReplaceRTFParam(text, ownPlaceholder, ownValue);
    return text;
}

void TMainForm::DockPage(QWidget *page)
{
    // Showing before ChangeForm matters because ChangeForm only hides the other pages and never
    // shows the sender.
    page->show();
    ChangeForm(page); // also when the window itself is not shown yet
    // The page fills pnlDock as it is sized now, starting at its top-left corner.
    page->setGeometry(0, 0, pnlDock->width(), pnlDock->height());
    m_currentPage = page;
    // The action that opened the docked page is kept apart from m_currentAction, which the next
    // act...Execute overwrites before its page is docked.
    m_pageAction = m_currentAction;
}

void TMainForm::DockMessagePage(QObject *sender, int header, int helpText, TOperation operation,
                                const QString &ownPlaceholder, const QString &ownValue,
                                const QString &command)
{
    if (!MessageForm)
        return;
    // A sender that is not a QAction, or a null sender, leaves m_currentAction null.
    m_currentAction = qobject_cast<QAction *>(sender);
    MessageForm->SetHeader(Msg(header));
    // If filling the text throws, the error goes to the log and the page is still docked, with an
    // empty message.
    try {
        MessageForm->SetMessage(FilledHelpText(helpText, MessageForm->GetOKCaption(), command,
                                               ownPlaceholder, ownValue));
    } catch (const std::exception &e) {
        if (LogData)
            LogData->Add(QString::fromUtf8(e.what()));
        MessageForm->SetMessage(QByteArray());
    }
    // OnOK is replaced on each call, so OK always runs the operation of the page that was docked
    // last.
    MessageForm->OnOK = Operation(operation);
    DockPage(MessageForm);
    MessageForm->btnOK->setFocus();
    // A message page contributes no actions of its own, so the previous page's actions are
    // dropped.
    m_pageActions.clear();
}

void TMainForm::actCreateExecute(QObject *sender)
{
    const TDBInfo *info = CurrentDBInfo();
    // The header numbers are the same ones that OperationTitle pairs with these actions.
    DockMessagePage(sender, 104, htCreateDB, &TMainForm::Create, u"%sqlscript"_s,
                    info ? info->Script : QString(), QString());
}

void TMainForm::actBackupExecute(QObject *sender)
{
    DockMessagePage(sender, 105, htBackupDB, &TMainForm::Backup, u"%backupdb"_s,
                    MakeBackupFileName(CurrentDBInfo()), QString());
}

void TMainForm::actRestoreExecute(QObject *sender)
{
    const TDBInfo *info = CurrentDBInfo();
    // For restore, %backupdb shows the backup directory, not the file name that the backup page
    // builds.
    DockMessagePage(sender, 106, htRestoreDB, &TMainForm::Restore, u"%backupdb"_s,
                    info ? info->BackupDir : QString(), QString());
}

void TMainForm::actValidateExecute(QObject *sender)
{
    DockMessagePage(sender, 107, htValidateDB, &TMainForm::Validate, QString(), QString(),
                    QString());
}

void TMainForm::actRepairExecute(QObject *sender)
{
    DockMessagePage(sender, 108, htRepairDB, &TMainForm::Repair, QString(), QString(), QString());
}

void TMainForm::actFastSweepExecute(QObject *sender)
{
    DockMessagePage(sender, 109, htSweepDB, &TMainForm::FastSweep, QString(), QString(), QString());
}

void TMainForm::actFullSweepExecute(QObject *sender)
{
    DockMessagePage(sender, 110, htFullSweepDB, &TMainForm::FullSweep, QString(), QString(),
                    QString());
}

// The shutdown text names the action that undoes it, and the other way round.
void TMainForm::actShutdownExecute(QObject *sender)
{
    DockMessagePage(sender, 114, htShutdownDB, &TMainForm::Shutdown, QString(), QString(),
                    actBringOnLine->text());
}

void TMainForm::actBringOnLineExecute(QObject *sender)
{
    // Passes the shutdown action's caption as %command, the mirror of actShutdownExecute.
    DockMessagePage(sender, 115, htBringOnlineDB, &TMainForm::BringOnLine, QString(), QString(),
                    actShutdown->text());
}

void TMainForm::actClearTablesExecute(QObject *sender)
{
    // The text is built here rather than through FilledHelpText, so only %button and %sourcedb are
    // replaced.
    if (!TablesSelectForm)
        return;
    m_currentAction = qobject_cast<QAction *>(sender);
    TablesSelectForm->close();
    TablesSelectForm->SetHeader(Msg(113));
    const TDBInfo *info = CurrentDBInfo();
    try {
        QByteArray text = HelpTexts.at(htClearTables);
        if (!text.isNull()) {
            ReplaceRTFParam(text, u"%button", TablesSelectForm->GetOKCaption());
            ReplaceRTFParam(text, u"%sourcedb", info ? info->GetDatabaseName() : QString());
        }
        TablesSelectForm->SetMessage(text);
    } catch (const std::exception &e) {
        if (LogData)
            LogData->Add(QString::fromUtf8(e.what()));
        TablesSelectForm->SetMessage(QByteArray());
    }
    // The list is rebuilt on each opening: each table shows its description and carries the table
    // name; without a current database it stays empty.
    TablesSelectForm->ItemsChekedList->clear();
    if (info) {
        for (const auto &[table, description] : info->Tables)
            TablesSelectForm->AddItem(description, table);
    }
    TablesSelectForm->OnOK = Operation(&TMainForm::ClearSelectedTables);
    DockPage(TablesSelectForm);
    TablesSelectForm->setFocus();
    m_pageActions.clear();
}

void TMainForm::actGeneratorsExecute(QObject *sender)
{
    if (!GeneratorsSetForm)
        return;
    m_currentAction = qobject_cast<QAction *>(sender);
    GeneratorsSetForm->close();
    // The generator values are reloaded before the page is shown, so it never shows values from an
    // earlier opening.
    GeneratorsSetForm->RefreshGenerators();
    GeneratorsSetForm->SetHeader(Msg(112));
    GeneratorsSetForm->OnOK = Operation(&TMainForm::SetGenerators);
    DockPage(GeneratorsSetForm);
    GeneratorsSetForm->btnOK->setFocus();
    // Unlike the message pages, this page's own actions become m_pageActions.
    m_pageActions = GeneratorsSetForm->actions();
}

void TMainForm::actAddAccountsExecute(QObject *sender)
{
    if (!AccountsForm)
        return;
    m_currentAction = qobject_cast<QAction *>(sender);
    // Sets no OnOK, so this page has no confirming operation.
    AccountsForm->SetHeader(Msg(111));
    AccountsForm->RefreshAccounts();
    DockPage(AccountsForm);
    AccountsForm->setFocus();
    m_pageActions = AccountsForm->EditorActions();
}

bool TMainForm::ReleaseSQLWindow()
{
    // Returns true when there is no SQL window; otherwise it returns whatever CloseDatabase
    // reports.
    return !ExecSQLForm || ExecSQLForm->CloseDatabase();
}

bool TMainForm::SettleSQLWindowWork()
{
    // Rows the window only reads hold no lock a writer would wait for; what
    // its transaction has done is asked of the server.
    if (!ExecSQLForm || (!ExecSQLForm->Running() && !ExecSQLForm->RefreshPendingWork()))
        return true;
    // Reached only while a run is going on or pending work is reported, and the result is
    // CloseDatabase's.
    return ExecSQLForm->CloseDatabase();
}

void TMainForm::actExecSQLExecute(QObject *sender)
{
    if (!ExecSQLForm)
        return;
    m_currentAction = qobject_cast<QAction *>(sender);
    ExecSQLForm->close();
    // Closing and resetting before docking means the window never shows state left from its last
    // use.
    ExecSQLForm->ResetForm();
    DockPage(ExecSQLForm);
    m_pageActions = ExecSQLForm->actions();
}
