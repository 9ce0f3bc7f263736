/*
 * Keeps a list of names in FNames and mirrors it in the rows of lvwAccounts, with the actions and
 * buttons of the manager acting on both together. The handlers send each addition, change and
 * deletion to the host through the events, and the host may fill in or replace the name or refuse
 * the step; the manager then updates FNames and the row, marks the list modified and recomputes
 * which actions are enabled. Lookups go through IndexOfName, which prefers the exact spelling and
 * falls back to a case-insensitive match. m_listNotice is cleared while the view is rebuilt, so
 * the list's own signals reach neither the handlers nor the host then.
 */
#include "accountsmanager.h"

#include "actionlist.h"
#include "namelistwidget.h"

#include "common/messages.h"
#include "config/logdata.h"
#include "platform/messagebox.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QVBoxLayout>

#include <exception>

using namespace Qt::Literals::StringLiterals;

// Cleared by the destructor only while it still points to that manager.
TfmAccountsManager *fmAccountsManager = nullptr;

TfmAccountsManager::TfmAccountsManager(QWidget *parent)
    : QWidget(parent)
    , lvwAccounts(new TNameListWidget(this))
    , btnAddAccount(new QPushButton(this))
    , btnChangeAccount(new QPushButton(this))
    , btnDelAccount(new QPushButton(this))
    , aclAccountsEditor(new TActionList(this))
    , actAddAccount(aclAccountsEditor->AddAction(u"actAddAccount"_s, u"Добавить"_s,
                                                 QKeySequence(Qt::CTRL | Qt::Key_Insert), true))
    , actChangeAccount(aclAccountsEditor->AddAction(u"actChangeAccount"_s, u"Изменить"_s,
                                                    QKeySequence(Qt::CTRL | Qt::Key_E), false))
    , actDeleteAccount(aclAccountsEditor->AddAction(u"actDeleteAccount"_s, u"Удалить"_s,
                                                    QKeySequence(Qt::CTRL | Qt::Key_Delete), false))
    , actSelectAllAccounts(aclAccountsEditor->AddAction(
          u"actSelectAllAccounts"_s, u"Выделить все"_s, QKeySequence(Qt::CTRL | Qt::Key_A), false))
{
    setObjectName(u"fmAccountsManager"_s);
    lvwAccounts->setObjectName(u"lvwAccounts"_s);
    btnAddAccount->setObjectName(u"btnAddAccount"_s);
    btnChangeAccount->setObjectName(u"btnChangeAccount"_s);
    btnDelAccount->setObjectName(u"btnDelAccount"_s);
    aclAccountsEditor->setObjectName(u"aclAccountsEditor"_s);
    // Every action gets the same category property, the one created here included.
    for (QAction *action : aclAccountsEditor->Actions())
        action->setProperty("category", u"Accounts"_s);

    BindButton(btnAddAccount, actAddAccount);
    BindButton(btnChangeAccount, actChangeAccount);
    BindButton(btnDelAccount, actDeleteAccount);
    auto *buttons = new QVBoxLayout;
    for (QPushButton *button : {btnAddAccount, btnChangeAccount, btnDelAccount}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(lvwAccounts, 1);
    layout->addLayout(buttons);

    connect(actAddAccount, &QAction::triggered, this, &TfmAccountsManager::AddAccount);
    connect(actChangeAccount, &QAction::triggered, this, &TfmAccountsManager::ChangeAccount);
    connect(actDeleteAccount, &QAction::triggered, this, &TfmAccountsManager::DelSelAccounts);
    connect(actSelectAllAccounts, &QAction::triggered, this,
            &TfmAccountsManager::SelectAllAccounts);
    // Selection changes only recompute multi-select mode and the enabled actions; telling the host
    // about the focused row is left to currentItemChanged.
    connect(lvwAccounts, &QListWidget::itemSelectionChanged, this, [this] {
        if (m_listNotice)
            lvwAccountsChange();
    });
    connect(lvwAccounts, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem *current) { lvwAccountsChanging(current); });
}

TfmAccountsManager::~TfmAccountsManager()
{
    // The list goes after this body; its last signals must not reach a
    // half-destroyed manager or its host.
    disconnect(lvwAccounts, nullptr, this, nullptr);
    // Another manager assigned to the global pointer is left in place.
    if (fmAccountsManager == this)
        fmAccountsManager = nullptr;
}

bool TfmAccountsManager::AddAccountName(const QString &name)
{
    if (name.isEmpty())
        return false;
    // Nothing is asked or marked modified here, so hosts can fill the list while loading without
    // seeing events.
    FNames.append(name);
    QListWidgetItem *row = lvwAccounts->AddRow(name);
    if (lvwAccounts->count() == 1)
        lvwAccounts->setCurrentItem(row, QItemSelectionModel::ClearAndSelect);
    return true;
}

void TfmAccountsManager::ClearAccounts()
{
    FNames.clear();
    ReloadView();
}

int TfmAccountsManager::SelectedCount() const
{
    return lvwAccounts->SelectedCount();
}

void TfmAccountsManager::SetModified(bool value)
{
    // Only a change to true reaches OnStateChange; clearing the flag is silent.
    FModified = value;
    if (value && OnStateChange)
        OnStateChange(this);
}

void TfmAccountsManager::AddAccount()
{
    // The name starts empty and only the host's OnAccountAddition supplies it.
    QString name;
    bool allow = true;
    if (OnAccountAddition)
        OnAccountAddition(this, name, allow);
    if (!allow)
        return;
    // The duplicate check ignores letter case through the fallback of IndexOfName: with "Main"
    // listed, "MAIN" is turned away.
    if (IndexOfName(name) >= 0) {
        // A host that supplied the name has said why it cannot be added.
        if (!OnAccountAddition)
            Platform::messageBox(Msg(72), windowTitle(), Platform::MbIconWarning);
        return;
    }
    try {
        FNames.append(name);
        lvwAccounts->AddRow(name);
        SetModified(true);
    } catch (const std::exception &error) {
        // The error is logged only when a log exists, but the box is shown in either case.
        if (LogData)
            LogData->Add(QString::fromUtf8(error.what()));
        Platform::messageBox(Msg(75), windowTitle(), Platform::MbIconError);
    }
    // Runs after both success and failure, so the enabled actions follow the row count.
    lvwAccountsChange();
}

void TfmAccountsManager::ChangeAccount()
{
    if (!FMultiSelect) {
        QListWidgetItem *selected = lvwAccounts->FirstSelected();
        QString name = selected ? selected->text() : QString();
        const QString old = name;
        const qsizetype index = IndexOfName(name);
        bool allow = true;
        if (OnAccountEditing)
            OnAccountEditing(this, name, allow);
        if (allow) {
            // Another line of that name refuses it; the row's own name in
            // another letter case does not.
            const qsizetype other = IndexOfName(name);
            if (name != old && other >= 0 && other != index) {
                if (!OnAccountEditing)
                    Platform::messageBox(Msg(72), windowTitle(), Platform::MbIconWarning);
                // This return skips SetModified and leaving the edit state, unlike the paths
                // below.
                return;
            }
            if (index >= 0)
                FNames[index] = name;
            // The row is found by its old caption spelt exactly, since FNames already carries the
            // new name.
            if (QListWidgetItem *row = lvwAccounts->FindRow(old, Qt::CaseSensitive)) {
                row->setText(name);
                lvwAccounts->sortItems();
                lvwAccountsChanging(row);
            }
        }
    }
    // Refusals count as a change too: the host has been asked.
    SetModified(true);
    // Leaving the edit state enables all actions; lvwAccountsChange then disables again the ones
    // that do not fit the rows and selection.
    SetEditState(false);
    lvwAccountsChange();
}

void TfmAccountsManager::DelSelAccounts()
{
    const QStringList names = lvwAccounts->SelectedCaptions();
    // A single selected name is deleted without asking; with no selection the list is still marked
    // modified.
    if (names.size() > 1 &&
        Platform::messageBox(Msg(82) + u'\n', windowTitle(),
                             Platform::MbOkCancel | Platform::MbIconQuestion) != Platform::IdOk)
        return;
    // Editing stays 2 for the whole loop, so the host sees every deletion of one batch as a single
    // deleting state.
    SetEditing(2);
    for (const QString &name : names)
        DeleteAccountName(name);
    SelectAfterDeletion();
    lvwAccountsChange();
    SetModified(true);
    SetEditing(0);
}

void TfmAccountsManager::DeleteAccountName(const QString &name)
{
    // The host gets a copy: a name it writes back is ignored, and the lookup below uses the
    // original.
    QString asked = name;
    bool allow = true;
    if (OnAccountDeleting)
        OnAccountDeleting(this, asked, allow);
    const qsizetype index = IndexOfName(name);
    if (allow && index >= 0) {
        FNames.removeAt(index);
        delete lvwAccounts->FindRow(name, Qt::CaseSensitive);
    }
    // Marked modified for each name, whether refused or not, so OnStateChange fires once per name.
    SetModified(true);
}

void TfmAccountsManager::SelectAfterDeletion()
{
    // One row is both selected and focused afterwards, and the host is told
    // about it: what it shows is what a change will edit.
    QListWidgetItem *row = lvwAccounts->FirstSelected();
    if (!row)
        row = lvwAccounts->currentItem();
    if (!row && lvwAccounts->count() > 0)
        row = lvwAccounts->item(0);
    if (!row)
        return;
    // A row that is still selected keeps the whole selection and only takes the focus; otherwise
    // it alone becomes selected.
    if (row->isSelected())
        lvwAccounts->setCurrentItem(row, QItemSelectionModel::NoUpdate);
    else
        lvwAccounts->setCurrentItem(row, QItemSelectionModel::ClearAndSelect);
    lvwAccountsChanging(row);
}

qsizetype TfmAccountsManager::IndexOfName(const QString &name) const
{
    const qsizetype exact = FNames.indexOf(name);
    if (exact >= 0)
        return exact;
    // Fallback search: with FNames "abc" and "ABC", "ABC" gives 1 from the exact pass and "Abc"
    // gives 0 here.
    for (qsizetype i = 0; i < FNames.size(); ++i) {
        if (FNames.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void TfmAccountsManager::SelectAllAccounts()
{
    lvwAccounts->selectAll();
}

void TfmAccountsManager::lvwAccountsChange()
{
    SetMultiSelectMode(lvwAccounts->SelectedCount() > 1);
    // In the edit state SetEditState keeps every action disabled, so nothing is re-enabled here.
    if (FEditState)
        return;
    const bool hasRows = lvwAccounts->count() > 0;
    actSelectAllAccounts->setEnabled(hasRows);
    actDeleteAccount->setEnabled(hasRows);
    actChangeAccount->setEnabled(hasRows && !FMultiSelect);
}

void TfmAccountsManager::lvwAccountsChanging(QListWidgetItem *row)
{
    // The name and the permission the host writes back are not used.
    if (!row || !m_listNotice || !OnAccountChanging)
        return;
    QString name = row->text();
    bool allow = true;
    OnAccountChanging(this, name, allow);
}

void TfmAccountsManager::SetMultiSelectMode(bool value)
{
    if (value == FMultiSelect)
        return;
    FMultiSelect = value;
    // Add is enabled again only when multi-select mode ends.
    actAddAccount->setEnabled(!value);
    actChangeAccount->setEnabled(!value);
}

void TfmAccountsManager::SetEditState(bool value)
{
    if (value == FEditState)
        return;
    FEditState = value;
    SetEditing(value ? 1 : 0);
    for (QAction *action : aclAccountsEditor->Actions())
        action->setEnabled(!value);
    lvwAccounts->setEnabled(!value);
}

void TfmAccountsManager::SetEditing(quint8 value)
{
    if (value == FEditing)
        return;
    FEditing = value;
    if (OnEditStateChange)
        OnEditStateChange(this, value);
}

void TfmAccountsManager::ReloadView()
{
    // Silences the selection and focus signals that clear and AddRow cause; the old value comes
    // back when the scope ends.
    const QScopedValueRollback<bool> quiet(m_listNotice, false);
    lvwAccounts->clear();
    SetMultiSelectMode(false);
    SetEditState(false);
    SetModified(false);
    for (const QString &name : std::as_const(FNames))
        lvwAccounts->AddRow(name);
    const bool hasRows = lvwAccounts->count() > 0;
    actSelectAllAccounts->setEnabled(hasRows);
    actDeleteAccount->setEnabled(hasRows);
    // Multi-select mode was just switched off, so Change depends only on there being rows.
    actChangeAccount->setEnabled(hasRows);
}

void TfmAccountsManager::closeEvent(QCloseEvent *event)
{
    // A closed manager no longer counts as modified, and the host is not notified.
    SetModified(false);
    QWidget::closeEvent(event);
}
