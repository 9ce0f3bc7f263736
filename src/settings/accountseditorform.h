#pragma once

#include "common/keyedlist.h"
#include "settingsevents.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QAction;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QListWidgetItem;
class QPushButton;
class TActionList;
class TNameListWidget;

// Edits a list of user accounts, each a name with a password. It is docked
// into a host (the configuration dialog for the predefined accounts, the
// accounts page for the accounts of a server), which routes its shortcuts to
// aclAccountsEditor and may refuse each addition, change and deletion through
// the events.
//
// Typing into a field starts the edit state, which locks the list until Add,
// Change or Cancel ends it. Every rename or password change of an entry is
// recorded in the entry's change history (the names it had before, oldest
// first), which the accounts page reads when it applies the changes to the
// server. Names are compared without regard to letter case, the first line of
// a name winning.
class TAccountsEditorForm final : public QWidget
{
    Q_OBJECT

public:
    explicit TAccountsEditorForm(QWidget *parent = nullptr);
    ~TAccountsEditorForm() override;
    TAccountsEditorForm(const TAccountsEditorForm &) = delete;
    TAccountsEditorForm &operator=(const TAccountsEditorForm &) = delete;

    TAccountEvent OnAccountAddition;
    TAccountEvent OnAccountEditing;
    TAccountEvent OnAccountDeleting;
    TNotifyEvent OnStateChange;        // each time the list is marked modified
    TEditStateEvent OnEditStateChange; // 0 idle, 1 editing, 2 deleting

    // The password text of an entry whose password the editor does not have.
    QString FPasswordMark = QStringLiteral("*");
    // Shows such an entry with empty password fields.
    bool FHidePasswordMark = false;
    // Names and passwords must be ones the settings file can hold (the
    // configuration's predefined accounts); refused on entry otherwise.
    bool FSettingsFileRules = false;

    // None of these shows a box, asks an event or marks the list modified.
    bool AddAccountEntry(const QString &name, const QString &password);
    bool AddAccountName(const QString &name);
    bool AccountExists(const QString &name) const;
    // Records the entry's present name in its history and gives it a new name
    // and password; the row is left as it is.
    bool ReplaceAccount(const QString &oldName, const QString &newName, const QString &password);
    // The password exactly as it was given or typed (the password mark for an
    // entry added without one); empty for a name without entry.
    QString GetAccountPassword(const QString &name) const;
    int AccountCount() const { return int(FAccounts.count()); }
    QString GetAccountName(int index) const;
    void GetAccountNames(QStringList *target) const;
    void GetAccountHistory(const QString &name, QStringList *target) const;
    void ResetChanges();
    void ClearAccounts();

    bool Modified() const { return FModified; }
    void SetModified(bool value);
    bool EditState() const { return FEditState; }
    quint8 Editing() const { return FEditing; }

    // The handlers of the actions and controls.
    void AddAccount();
    void ChangeAccount();
    void DelSelAccounts();
    void SelectAllAccounts();
    void CancelEditAccount();
    void AccountOnChange();
    void lvwAccountsChange(QListWidgetItem *row);

    TNameListWidget *const lvwAccounts;
    QLabel *const lbAccountName;
    QLineEdit *const edAccountName;
    QLabel *const lbAccountPassword;
    QLineEdit *const edAccountPassword;
    QLineEdit *const edAccountPassConfirm;
    QPushButton *const btnAddAccount;
    QPushButton *const btnChangeAccount;
    QPushButton *const btnCancelEdit;
    QPushButton *const btnDelAccount;
    TActionList *const aclAccountsEditor;
    QAction *const actAddAccount;
    QAction *const actChangeAccount;
    QAction *const actCancelEditAccount;
    QAction *const actDeleteAccount;
    QAction *const actSelectAllAccounts;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // The entry of `name`: the one spelt exactly so, else the first that
    // differs in letter case only; -1 for none. The row likewise.
    qsizetype IndexOfAccount(const QString &name) const;
    QListWidgetItem *FindAccountRow(const QString &name) const;
    void SetEditState(bool value);
    void SetMultiSelectMode(bool value);
    void SetEditing(quint8 value);
    void DeleteAccount(const QString &name);
    void RecordChange(qsizetype index, const QString &earlierName);
    void ReloadView();
    void ClearEdits(bool keepHandlers);
    void ShowSelectedRow();
    void UpdateListActions();
    bool ValidateName();
    bool ValidatePassword();
    bool ValidateAccount();
    QString TrimmedField(QLineEdit *edit);
    void showWarning(int message);
    bool refuse(const QString &text);

    bool FModified = false;
    bool FEditState = false;
    QString FCurrentName;
    QString FCurrentPassword;
    KeyedList FAccounts;
    QList<QStringList> FHistories; // one per line of FAccounts, empty until a change
    bool FMultiSelect = false;
    quint8 FEditing = 0;
    bool m_fieldNotices = true;
    bool m_listNotice = true;
};

// The editor of the configuration dialog, while it exists.
extern TAccountsEditorForm *AccountsEditorForm;
