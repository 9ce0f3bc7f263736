// Which actions are enabled, how keys reach them, and the two menus built at
// run time: the databases and the tables to clear one by one.
#include "mainform.h"
#include "pages/accountsform.h"

#include "common/messages.h"
#include "config/configdata.h"
#include "config/dbinfo.h"
#include "config/logdata.h"
#include "platform/messagebox.h"

#include <QAction>
#include <QActionGroup>
#include <QKeyEvent>
#include <QMenu>

#include <exception>
#include <new>

using namespace Qt::Literals::StringLiterals;

namespace {

// Menu captions show '&' as a mnemonic mark unless it is doubled.
QString menuCaption(QString text)
{
    return text.replace(u'&', u"&&"_s);
}

} // namespace

bool TMainForm::HasWindow(const QAction *action) const
{
    if (action == actOptionsConfig)
        return ConfigForm != nullptr;
    if (action == actClearTables)
        return TablesSelectForm != nullptr;
    if (action == actGenerators)
        return GeneratorsSetForm != nullptr;
    if (action == actAddAccounts)
        return AccountsForm != nullptr;
    if (action == actExecSQL)
        return ExecSQLForm != nullptr;
    return true;
}

void TMainForm::SetActionEnabled(QAction *action, bool enable)
{
    action->setEnabled(enable && HasWindow(action));
}

void TMainForm::EnableActions(bool enable)
{
    for (QAction *action : std::as_const(ActionList))
        SetActionEnabled(action, enable);
    m_idle = enable;
    if (!enable)
        return;
    // Without descriptions the service actions stay off after an operation
    // too, not only after the databases menu was built.
    if (!ConfigData || ConfigData->Databases.empty())
        DisableServiceActions(false);
    UpdateActions();
}

void TMainForm::DisableServiceActions(bool enable)
{
    for (QAction *action : {actCreate, actBackup, actRestore, actValidate, actFastSweep,
                            actFullSweep, actGenerators, actAddAccounts, actClearTables,
                            actClearTable, actExecSQL, actShutdown, actBringOnLine, actDatabases})
        SetActionEnabled(action, enable);
}

void TMainForm::ActionListUpdate(QAction *action)
{
    if (!m_idle)
        return;
    // Without predefined accounts there is nothing to add from them; the
    // page turns it on again once the configuration has some.
    if (action == actAddAccounts && AccountsForm)
        AccountsForm->UpdateAddDefaults();
    if (const TDBInfo *info = CurrentDBInfo()) {
        if (action == actGenerators)
            SetActionEnabled(action, !info->Generators.empty());
        else if (action == actClearTables || action == actClearTable)
            SetActionEnabled(action, !info->Tables.empty());
    }
    // The docked page of an action that went off goes with it.
    if (action == m_currentAction && !action->isEnabled()) {
        m_currentAction = nullptr;
        if (m_currentPage)
            m_currentPage->hide();
        m_pageActions.clear();
    }
}

void TMainForm::UpdateActions()
{
    for (QAction *action : std::as_const(ActionList))
        ActionListUpdate(action);
}

bool TMainForm::ExecuteAction(QAction *action)
{
    if (!action || !action->isEnabled())
        return false;
    const auto handler = m_handlers.find(action);
    if (handler == m_handlers.end())
        return false;
    (this->*handler->second)(action);
    return true;
}

void TMainForm::RunGuarded(const std::function<void()> &work)
{
    QString text;
    try {
        work();
        return;
    } catch (const std::bad_alloc &) {
        text = Msg(102);
    } catch (const std::exception &e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = Msg(102);
    }
    if (LogData)
        LogData->Add(text);
    if (!m_commandLineMode)
        MessageBox(text, Platform::MbIconError);
}

bool TMainForm::FormShortCut(const QKeySequence &key)
{
    if (key.isEmpty())
        return false;
    // The first action bound to the key decides; a disabled one passes the
    // key on, as if it had none.
    const auto offer = [&key](const QList<QAction *> &actions) {
        for (QAction *action : actions) {
            if (!action->shortcuts().contains(key))
                continue;
            if (!action->isEnabled())
                return false;
            action->trigger();
            return true;
        }
        return false;
    };
    if (offer(ActionList))
        return true;
    return offer(m_pageActions);
}

void TMainForm::keyPressEvent(QKeyEvent *event)
{
    // Keys that no control of the window wanted.
    if (FormShortCut(QKeySequence(event->keyCombination()))) {
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void TMainForm::ClearMenu(QMenu *menu)
{
    // Later: the menu's items may be running right now.
    const QList<QAction *> items = menu->actions();
    for (QAction *item : items) {
        menu->removeAction(item);
        item->deleteLater();
    }
}

void TMainForm::FillDatabasesMenu()
{
    ClearMenu(mmDatabases);
    delete m_databaseGroup;
    m_databaseGroup = new QActionGroup(this);
    m_databaseGroup->setExclusive(true);

    const bool any = ConfigData && !ConfigData->Databases.empty();
    DisableServiceActions(any);
    if (any) {
        for (int i = 0; i < int(ConfigData->Databases.size()); ++i) {
            auto *item =
                new QAction(menuCaption(ConfigData->Databases.at(i).Description), mmDatabases);
            item->setCheckable(true);
            item->setData(i);
            item->setActionGroup(m_databaseGroup);
            connect(item, &QAction::triggered, this,
                    [this, item] { RunGuarded([this, item] { ChangeActiveDB(item); }); });
            mmDatabases->addAction(item);
        }
        // The current one by its place in the list: two descriptions may
        // differ in letter case alone.
        if (CurrentDBInfo())
            mmDatabases->actions().at(ConfigData->ActiveDB)->setChecked(true);
    }
    UpdateActions();
}

void TMainForm::ChangeActiveDB(QAction *item)
{
    if (!item || !ConfigData)
        return;
    if (item->data().toInt() != ConfigData->ActiveDB && !ReleaseSQLWindow()) {
        // The current database stays, and so does its tick in the menu.
        if (CurrentDBInfo() && ConfigData->ActiveDB < mmDatabases->actions().size())
            mmDatabases->actions().at(ConfigData->ActiveDB)->setChecked(true);
        return;
    }
    item->setChecked(true);
    const bool changed = item->data().toInt() != ConfigData->ActiveDB;
    ConfigData->ActiveDB = item->data().toInt();
    const TDBInfo *info = CurrentDBInfo();
    FillClearTableMenu();
    ShowDBInfo(info);
    CheckDBStatus(info);
    UpdateActions();
    // The docked page shows the texts of the newly chosen database.
    if (m_currentAction)
        ExecuteAction(m_currentAction);
    else if (changed)
        FollowCurrentDatabase();
}

void TMainForm::FollowCurrentDatabase()
{
    if (m_currentAction) {
        ExecuteAction(m_currentAction);
        return;
    }
    // A page left docked after its operation ran still shows what it read
    // of the database before: it reads the new one, or goes.
    if (!m_currentPage || m_currentPage->isHidden())
        return;
    if (m_pageAction && m_pageAction->isEnabled() && ExecuteAction(m_pageAction))
        return;
    m_currentPage->hide();
    m_pageActions.clear();
}

void TMainForm::FillClearTableMenu()
{
    ClearMenu(mmClearTable);
    const TDBInfo *info = CurrentDBInfo();
    if (!info)
        return;
    for (const auto &[table, description] : info->Tables) {
        auto *item = new QAction(menuCaption(description), mmClearTable);
        item->setData(table);
        connect(item, &QAction::triggered, this,
                [this, item] { RunGuarded([this, item] { ClearTableClick(item); }); });
        mmClearTable->addAction(item);
    }
}
