/*
 * Edits a list of accounts, each a name with a password, kept in FAccounts, with FHistories beside
 * it at the same index holding the earlier names of each entry. Selecting a row fills the name and
 * password fields through lvwAccountsChange. Typing in any field enters the edit state, which
 * locks the list until Add, Change or Cancel ends it. The flags m_fieldNotices and m_listNotice
 * let the code fill the fields and rebuild the list without that counting as typing or selection.
 * The host may veto each addition, edit and deletion through its callbacks, and hears of
 * edit-state changes and of the form becoming modified; the entry points for hosts load and
 * replace entries without asking it.
 */
#include "accountseditorform.h"

#include "actionlist.h"
#include "namelistwidget.h"
#include "trimtext.h"

#include "common/messages.h"
#include "config/logdata.h"
#include "config/storabletext.h"
#include "platform/messagebox.h"

#include <QAction>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QVBoxLayout>

#include <exception>

using namespace Qt::Literals::StringLiterals;

TAccountsEditorForm *AccountsEditorForm = nullptr;

TAccountsEditorForm::TAccountsEditorForm(QWidget *parent)
    : QWidget(parent)
    , lvwAccounts(new TNameListWidget(this))
    , lbAccountName(new QLabel(u"Имя пользователя"_s, this))
    , edAccountName(new QLineEdit(this))
    , lbAccountPassword(new QLabel(u"Пароль"_s, this))
    , edAccountPassword(new QLineEdit(this))
    , edAccountPassConfirm(new QLineEdit(this))
    , btnAddAccount(new QPushButton(this))
    , btnChangeAccount(new QPushButton(this))
    , btnCancelEdit(new QPushButton(this))
    , btnDelAccount(new QPushButton(this))
    , aclAccountsEditor(new TActionList(this))
    , actAddAccount(aclAccountsEditor->AddAction(u"actAddAccount"_s, u"Добавить"_s, {}, false))
    , actChangeAccount(
          aclAccountsEditor->AddAction(u"actChangeAccount"_s, u"Изменить"_s, {}, false))
    , actCancelEditAccount(aclAccountsEditor->AddAction(u"actCancelEditAccount"_s, u"Отменить"_s,
                                                        QKeySequence(Qt::Key_Escape), false))
    , actDeleteAccount(aclAccountsEditor->AddAction(u"actDeleteAccount"_s, u"Удалить"_s,
                                                    QKeySequence(Qt::CTRL | Qt::Key_Delete), true))
    , actSelectAllAccounts(aclAccountsEditor->AddAction(
          u"actSelectAllAccounts"_s, u"Выделить все"_s, QKeySequence(Qt::CTRL | Qt::Key_A), true))
{
    setObjectName(u"AccountsEditorForm"_s);
    lvwAccounts->setObjectName(u"lvwAccounts"_s);
    lbAccountName->setObjectName(u"lbAccountName"_s);
    edAccountName->setObjectName(u"edAccountName"_s);
    lbAccountPassword->setObjectName(u"lbAccountPassword"_s);
    edAccountPassword->setObjectName(u"edAccountPassword"_s);
    edAccountPassConfirm->setObjectName(u"edAccountPassConfirm"_s);
    btnAddAccount->setObjectName(u"btnAddAccount"_s);
    btnChangeAccount->setObjectName(u"btnChangeAccount"_s);
    btnCancelEdit->setObjectName(u"btnCancelEdit"_s);
    btnDelAccount->setObjectName(u"btnDelAccount"_s);
    aclAccountsEditor->setObjectName(u"aclAccountsEditor"_s);
    for (QAction *action : aclAccountsEditor->Actions())
        action->setProperty("category", u"Accounts"_s);

    for (QLineEdit *edit : {edAccountPassword, edAccountPassConfirm}) {
        edit->setEchoMode(QLineEdit::Password);
        edit->setStyleSheet(u"lineedit-password-character: 42"_s);
    }
    lbAccountName->setBuddy(edAccountName);
    lbAccountPassword->setBuddy(edAccountPassword);

    BindButton(btnAddAccount, actAddAccount);
    BindButton(btnChangeAccount, actChangeAccount);
    BindButton(btnCancelEdit, actCancelEditAccount);
    BindButton(btnDelAccount, actDeleteAccount);
    // Hosted in a dialog, none of these may become the default button that Enter in a field would
    // press.
    for (QPushButton *button : {btnAddAccount, btnChangeAccount, btnCancelEdit, btnDelAccount})
        button->setAutoDefault(false);

    auto *fields = new QGridLayout;
    fields->addWidget(lbAccountName, 0, 0);
    // The password label spans columns 1 and 2, above both the password and the confirmation
    // field.
    fields->addWidget(lbAccountPassword, 0, 1, 1, 2);
    fields->addWidget(edAccountName, 1, 0);
    fields->addWidget(edAccountPassword, 1, 1);
    fields->addWidget(edAccountPassConfirm, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnAddAccount);
    buttons->addWidget(btnChangeAccount);
    buttons->addWidget(btnCancelEdit);
    buttons->addStretch();
    buttons->addWidget(btnDelAccount);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lvwAccounts, 1);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    connect(actAddAccount, &QAction::triggered, this, &TAccountsEditorForm::AddAccount);
    connect(actChangeAccount, &QAction::triggered, this, &TAccountsEditorForm::ChangeAccount);
    connect(actCancelEditAccount, &QAction::triggered, this,
            &TAccountsEditorForm::CancelEditAccount);
    connect(actDeleteAccount, &QAction::triggered, this, &TAccountsEditorForm::DelSelAccounts);
    connect(actSelectAllAccounts, &QAction::triggered, this,
            &TAccountsEditorForm::SelectAllAccounts);
    for (QLineEdit *edit : {edAccountName, edAccountPassword, edAccountPassConfirm}) {
        connect(edit, &QLineEdit::textChanged, this, [this] {
            // textChanged also fires for text set by code; with the flag off, filling the fields
            // does not start the edit state.
            if (m_fieldNotices)
                AccountOnChange();
        });
    }
    connect(lvwAccounts, &QListWidget::itemSelectionChanged, this, [this] {
        // Off while the list is rebuilt, so clearing and refilling it does not rewrite the fields
        // row by row.
        if (m_listNotice)
            ShowSelectedRow();
    });
}

TAccountsEditorForm::~TAccountsEditorForm()
{
    // The children go after this body; their last signals must not reach a
    // half-destroyed editor or its host.
    for (QObject *child :
         {static_cast<QObject *>(lvwAccounts), static_cast<QObject *>(edAccountName),
          static_cast<QObject *>(edAccountPassword), static_cast<QObject *>(edAccountPassConfirm)})
        disconnect(child, nullptr, this, nullptr);
    // Only when the global still points here, so a form assigned to it later keeps its place.
    if (AccountsEditorForm == this)
        AccountsEditorForm = nullptr;
}

// ---- the list as hosts see it

bool TAccountsEditorForm::AddAccountEntry(const QString &name, const QString &password)
{
    if (name.isEmpty() || password.isEmpty())
        return false;
    FAccounts.addPair(name, password);
    // One history per account at the same index: each add appends one and each delete removes the
    // one at the account's index, which RecordChange and GetAccountHistory rely on.
    FHistories.append(QStringList());
    lvwAccounts->FocusRow(lvwAccounts->AddRow(name));
    return true;
}

bool TAccountsEditorForm::AddAccountName(const QString &name)
{
    if (name.isEmpty())
        return false;
    // The stored password is the mark, which lvwAccountsChange shows as empty fields when
    // FHidePasswordMark is set.
    FAccounts.addPair(name, FPasswordMark);
    FHistories.append(QStringList());
    lvwAccounts->FocusRow(lvwAccounts->AddRow(name));
    return true;
}

bool TAccountsEditorForm::AccountExists(const QString &name) const
{
    return FAccounts.containsName(name);
}

bool TAccountsEditorForm::ReplaceAccount(const QString &oldName, const QString &newName,
                                         const QString &password)
{
    if (oldName.isEmpty() || newName.isEmpty() || password.isEmpty())
        return false;
    const qsizetype index = IndexOfAccount(oldName);
    if (index < 0)
        return false;
    // The stored name is recorded, not oldName: ReplaceAccount("ANN", "anna", "pw") on an entry
    // "ann" that only a case-blind match finds puts "ann" into the history that "anna" now
    // reports.
    RecordChange(index, FAccounts.nameAt(index));
    FAccounts.setAt(index, newName + u'=' + password);
    return true;
}

QString TAccountsEditorForm::GetAccountPassword(const QString &name) const
{
    const qsizetype index = IndexOfAccount(name);
    return index >= 0 ? FAccounts.valueAt(index) : QString();
}

qsizetype TAccountsEditorForm::IndexOfAccount(const QString &name) const
{
    // The server may hold names that differ in letter case alone: the entry
    // of exactly this name comes first.
    for (qsizetype i = 0; i < FAccounts.count(); ++i) {
        if (FAccounts.nameAt(i) == name)
            return i;
    }
    // An exact scan first, so "bob" finds its own entry even when "BOB" comes before it; only when
    // no entry matches exactly does indexOfName decide.
    return FAccounts.indexOfName(name);
}

QListWidgetItem *TAccountsEditorForm::FindAccountRow(const QString &name) const
{
    if (QListWidgetItem *row = lvwAccounts->FindRow(name, Qt::CaseSensitive))
        return row;
    // The same order for rows: the case-sensitive match wins over a case-blind one.
    return lvwAccounts->FindRow(name, Qt::CaseInsensitive);
}

QString TAccountsEditorForm::GetAccountName(int index) const
{
    if (index < 0 || index >= FAccounts.count())
        return {};
    return FAccounts.nameAt(index);
}

void TAccountsEditorForm::GetAccountNames(QStringList *target) const
{
    if (!target)
        return;
    *target = FAccounts.names();
}

void TAccountsEditorForm::GetAccountHistory(const QString &name, QStringList *target) const
{
    if (name.isEmpty() || !target)
        return;
    // Cleared first, so an unknown name leaves an empty list rather than the caller's old
    // contents.
    target->clear();
    const qsizetype index = IndexOfAccount(name);
    if (index >= 0)
        *target = FHistories.at(index);
}

void TAccountsEditorForm::ResetChanges()
{
    // The lists stay, only emptied, so the histories keep their one-to-one alignment with the
    // accounts.
    for (QStringList &history : FHistories)
        history.clear();
}

void TAccountsEditorForm::ClearAccounts()
{
    FHistories.clear();
    FAccounts.clear();
    // ReloadView also drops the modified flag, so emptying the list does not count as a change.
    ReloadView();
}

void TAccountsEditorForm::SetModified(bool value)
{
    FModified = value;
    // Only becoming modified is reported; clearing the flag is silent.
    if (value && OnStateChange)
        OnStateChange(this);
}

void TAccountsEditorForm::RecordChange(qsizetype index, const QString &earlierName)
{
    // The index must be valid: operator[] does no range check.
    FHistories[index].append(earlierName);
}

// ---- checks

void TAccountsEditorForm::showWarning(int message)
{
    Platform::messageBox(Msg(message), windowTitle(), Platform::MbIconWarning);
}

QString TAccountsEditorForm::TrimmedField(QLineEdit *edit)
{
    // Writing the trimmed text back is no typing of the user's.
    const QScopedValueRollback<bool> quiet(m_fieldNotices, false);
    // The rollback restores the flag when TrimField returns, so later typing is noticed again.
    return TrimField(edit);
}

bool TAccountsEditorForm::refuse(const QString &text)
{
    Platform::messageBox(text, windowTitle(), Platform::MbIconWarning);
    // Always false, so a validator can end with return refuse(...).
    return false;
}

namespace {

// The first control character of `text` (C0, DEL or C1), or -1. Trimming
// takes them off the ends only.
qsizetype firstControlChar(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).category() == QChar::Other_Control)
            return i;
    }
    return -1;
}

QString controlCharRefusal(const QString &what, const QString &text, qsizetype at)
{
    // Code and position are decimal, and the position counts from 1: a tab at index 3 is reported
    // as code 9, position 4.
    return u"%1 не может содержать управляющий знак: в нем знак с кодом %2 (%3-й знак).\n"
           "Удалите этот знак и повторите ввод."_s.arg(what, QString::number(text.at(at).unicode()),
                                                       QString::number(at + 1));
}

} // namespace

bool TAccountsEditorForm::ValidateName()
{
    const QString name = TrimmedField(edAccountName);
    // Checks run in this order, and the first failure shows its one message and stops.
    if (name.isEmpty()) {
        showWarning(71);
        return false;
    }
    // Pasted along with a name, such a character would become part of an
    // account on the server that nobody can type.
    if (const qsizetype at = firstControlChar(name); at >= 0)
        return refuse(controlCharRefusal(u"Имя пользователя"_s, name, at));
    if (FSettingsFileRules && !StorableText::isName(name))
        return refuse(StorableText::nameRefusal(name));
    return true;
}

bool TAccountsEditorForm::ValidatePassword()
{
    const QString password = TrimmedField(edAccountPassword);
    const QString confirmation = TrimmedField(edAccountPassConfirm);
    // Only both empty counts as no password; password "a" with an empty confirmation falls through
    // to the mismatch warning.
    if (password.isEmpty() && confirmation.isEmpty()) {
        showWarning(8);
        return false;
    }
    if (password != confirmation) {
        showWarning(74);
        return false;
    }
    if (const qsizetype at = firstControlChar(password); at >= 0)
        return refuse(controlCharRefusal(u"Пароль"_s, password, at));
    if (FSettingsFileRules && !StorableText::isPassword(password))
        return refuse(StorableText::passwordRefusal(password));
    return true;
}

bool TAccountsEditorForm::ValidateAccount()
{
    // Short-circuit: the password is not checked while the name is refused, so the user sees one
    // message at a time.
    return ValidateName() && ValidatePassword();
}

// ---- actions

void TAccountsEditorForm::AddAccount()
{
    if (!ValidateAccount())
        return;
    // Read after validation: TrimmedField has written the trimmed texts back into the fields.
    QString name = edAccountName->text();
    const QString password = edAccountPassword->text();
    if (FAccounts.containsName(name)) {
        showWarning(72);
        return;
    }
    bool allow = true;
    if (OnAccountAddition)
        OnAccountAddition(this, name, allow);
    if (!allow)
        return;
    try {
        FAccounts.addPair(name, password);
        FHistories.append(QStringList());
        lvwAccounts->AddRow(name);
        SetModified(true);
    } catch (const std::exception &error) {
        // Only a history left without its account is taken back, restoring the equal counts.
        if (FHistories.size() > FAccounts.count())
            FHistories.removeLast();
        if (LogData)
            LogData->Add(QString::fromUtf8(error.what()));
        Platform::messageBox(Msg(75), windowTitle(), Platform::MbIconError);
    }
    // Whether or not the addition took, the edit state ends and the fields show the selected row
    // again.
    SetEditState(false);
    ShowSelectedRow();
}

void TAccountsEditorForm::ChangeAccount()
{
    if (!FMultiSelect) {
        // In multi-select mode the name field is disabled and empty, so only the password is
        // checked.
        if (!ValidateAccount())
            return;
        const QString name = edAccountName->text();
        // Keeping one's own name is allowed: FCurrentName "ann" with "ann" typed passes.
        if (name != FCurrentName && FAccounts.containsName(name)) {
            showWarning(72);
            return;
        }
    }
    if (!ValidatePassword())
        return;
    const QString newName = edAccountName->text();
    const QString password = edAccountPassword->text();

    if (FMultiSelect) {
        if (Platform::messageBox(Msg(80) + u'\n', windowTitle(),
                                 Platform::MbOkCancel | Platform::MbIconQuestion) != Platform::IdOk)
            return;
        // Each selected account is put to the host on its own; a veto skips just that one.
        for (const QString &caption : lvwAccounts->SelectedCaptions()) {
            QString name = caption;
            bool allow = true;
            if (OnAccountEditing)
                OnAccountEditing(this, name, allow);
            if (!allow)
                continue;
            const qsizetype index = IndexOfAccount(name);
            if (index >= 0) {
                // The history records the unchanged name, marking that this entry was edited.
                RecordChange(index, name);
                FAccounts.setValueAt(index, password);
            } else {
                // A caption with no stored entry becomes a new account, with its own history.
                FAccounts.addPair(name, password);
                FHistories.append(QStringList());
            }
        }
    } else {
        const qsizetype index = IndexOfAccount(FCurrentName);
        bool allow = true;
        if (OnAccountEditing)
            OnAccountEditing(this, FCurrentName, allow);
        if (allow) {
            if (index >= 0) {
                RecordChange(index, FCurrentName);
                // The earlier name goes into the history before the pair is rewritten as one
                // "name=password" text.
                FAccounts.setAt(index, newName + u'=' + password);
            }
            if (QListWidgetItem *row = FindAccountRow(FCurrentName)) {
                row->setText(newName);
                lvwAccounts->sortItems();
                // After re-sorting, the renamed row is shown again so that FCurrentName follows
                // the new name.
                lvwAccountsChange(row);
            }
        }
    }
    // Refusals count as a change too: the host has been asked.
    SetModified(true);
    SetEditState(false);
    ShowSelectedRow();
}

void TAccountsEditorForm::DelSelAccounts()
{
    const QStringList names = lvwAccounts->SelectedCaptions();
    // One account is deleted without asking; two or more need confirmation.
    if (names.size() > 1 &&
        Platform::messageBox(Msg(81) + u'\n', windowTitle(),
                             Platform::MbOkCancel | Platform::MbIconQuestion) != Platform::IdOk)
        return;
    // Editing state 2 brackets the deletions, so the host hears of their start and their end.
    SetEditing(2);
    for (const QString &name : names)
        DeleteAccount(name);
    ShowSelectedRow();
    SetModified(true);
    SetEditing(0);
}

void TAccountsEditorForm::DeleteAccount(const QString &name)
{
    const qsizetype index = IndexOfAccount(name);
    if (index >= 0) {
        // The host gets a copy, so a change it makes cannot alter the name used to find the row.
        QString asked = name;
        bool allow = true;
        if (OnAccountDeleting)
            OnAccountDeleting(this, asked, allow);
        if (allow) {
            // History and account go at the same index, keeping the two lists aligned.
            FHistories.removeAt(index);
            FAccounts.removeAt(index);
            // Deleting the item takes the row out of the list; nothing happens when no row
            // matches.
            delete FindAccountRow(name);
        }
    }
    // Marked modified even when the name was unknown or the host refused.
    SetModified(true);
}

void TAccountsEditorForm::SelectAllAccounts()
{
    lvwAccounts->selectAll();
}

void TAccountsEditorForm::CancelEditAccount()
{
    // The fields are refilled with notices off before the edit state ends and the list is enabled
    // again.
    ShowSelectedRow();
    SetEditState(false);
}

void TAccountsEditorForm::AccountOnChange()
{
    // Any typing enters the edit state, which disables the list so the selection cannot change
    // under unsaved fields.
    SetEditState(true);
    SetModified(true);
}

// ---- view

void TAccountsEditorForm::ShowSelectedRow()
{
    lvwAccountsChange(lvwAccounts->FirstSelected());
}

void TAccountsEditorForm::UpdateListActions()
{
    const bool hasRows = lvwAccounts->count() > 0;
    actSelectAllAccounts->setEnabled(hasRows);
    actDeleteAccount->setEnabled(hasRows);
}

void TAccountsEditorForm::lvwAccountsChange(QListWidgetItem *row)
{
    if (!row) {
        // Nothing selected: nothing to show, and nothing for Change to work on.
        ClearEdits(false);
        FCurrentName.clear();
        FCurrentPassword.clear();
        SetMultiSelectMode(false);
        // While editing, the list actions stay as SetEditState left them.
        if (!FEditState)
            UpdateListActions();
        return;
    }
    SetMultiSelectMode(lvwAccounts->SelectedCount() > 1);
    UpdateListActions();
    {
        const QScopedValueRollback<bool> quiet(m_fieldNotices, false);
        if (FMultiSelect) {
            edAccountName->clear();
            edAccountPassword->clear();
            edAccountPassConfirm->clear();
        } else {
            edAccountName->setText(row->text());
            // The entry of exactly this name: BOB and "bob" are two accounts.
            QString password = GetAccountPassword(row->text());
            // A stored mark is shown as no password at all.
            if (FHidePasswordMark && password == FPasswordMark)
                password.clear();
            edAccountPassword->setText(password);
            edAccountPassConfirm->setText(password);
        }
        // What the form showed: ChangeAccount finds the entry to change by FCurrentName.
        FCurrentName = edAccountName->text();
        FCurrentPassword = edAccountPassword->text();
    }
}

void TAccountsEditorForm::SetMultiSelectMode(bool value)
{
    if (value == FMultiSelect)
        return;
    FMultiSelect = value;
    // With several rows selected only passwords can be changed, so the name field is locked.
    edAccountName->setEnabled(!value);
}

void TAccountsEditorForm::SetEditState(bool value)
{
    if (value == FEditState)
        return;
    FEditState = value;
    SetEditing(value ? 1 : 0);
    // In multi-select mode the Add action is left as it stands.
    if (!FMultiSelect)
        actAddAccount->setEnabled(value);
    actChangeAccount->setEnabled(value);
    actCancelEditAccount->setEnabled(value);
    actDeleteAccount->setEnabled(!value);
    actSelectAllAccounts->setEnabled(!value);
    // The list stays disabled until the edit state ends.
    lvwAccounts->setEnabled(!value);
}

void TAccountsEditorForm::SetEditing(quint8 value)
{
    if (value == FEditing)
        return;
    // Values in use: 0 idle, 1 fields being edited, 2 deleting; only a change is reported to the
    // host.
    FEditing = value;
    if (OnEditStateChange)
        OnEditStateChange(this, value);
}

void TAccountsEditorForm::ClearEdits(bool keepHandlers)
{
    // Notices stay on only when the caller asks for them and they were on already.
    const QScopedValueRollback<bool> notices(m_fieldNotices, keepHandlers && m_fieldNotices);
    edAccountName->clear();
    edAccountPassword->clear();
    edAccountPassConfirm->clear();
}

void TAccountsEditorForm::ReloadView()
{
    {
        const QScopedValueRollback<bool> quiet(m_listNotice, false);
        lvwAccounts->clear();
    }
    // The field notices stay attached: emptying a field that held text passes
    // through the edit state, which the resets below end.
    edAccountName->clear();
    edAccountPassword->clear();
    edAccountPassConfirm->clear();
    FCurrentName.clear();
    FCurrentPassword.clear();
    SetMultiSelectMode(false);
    SetEditState(false);
    SetModified(false);
    // This second rollback keeps the list quiet through the refill and UpdateListActions, up to
    // the end of the method.
    const QScopedValueRollback<bool> quiet(m_listNotice, false);
    for (const QString &name : FAccounts.names())
        lvwAccounts->AddRow(name);
    UpdateListActions();
}

void TAccountsEditorForm::closeEvent(QCloseEvent *event)
{
    // The form closes unmodified, without telling the host, since SetModified(false) calls no
    // handler.
    SetModified(false);
    QWidget::closeEvent(event);
}
