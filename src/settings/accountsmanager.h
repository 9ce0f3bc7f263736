#pragma once

#include "settingsevents.h"

#include <QStringList>
#include <QWidget>

class QAction;
class QCloseEvent;
class QListWidgetItem;
class QPushButton;
class TActionList;
class TNameListWidget;

// A list of plain names with Add, Change, Delete and Select all, whose
// decisions its host makes through the events: on Add the host supplies the
// name, on Change it may give the row a new name, and it allows or refuses
// each deletion. The configuration dialog docks it to list the database
// descriptions.
//
// Names are compared exactly (letter case significant), the comparison the
// configuration dialog uses for descriptions, so that the list and the
// dialog's working copy always agree on what is the same description.
class TfmAccountsManager final : public QWidget
{
    Q_OBJECT

public:
    explicit TfmAccountsManager(QWidget *parent = nullptr);
    ~TfmAccountsManager() override;
    TfmAccountsManager(const TfmAccountsManager &) = delete;
    TfmAccountsManager &operator=(const TfmAccountsManager &) = delete;

    TAccountEvent OnAccountAddition;
    TAccountEvent OnAccountEditing;
    TAccountEvent OnAccountDeleting;
    // A row becomes the focused one; the name is that row's caption.
    TAccountEvent OnAccountChanging;
    TNotifyEvent OnStateChange;        // each time the list is marked modified
    TEditStateEvent OnEditStateChange; // 0 idle, 1 editing, 2 deleting

    // Appends a name and its row without asking anything; false for an empty
    // name. The first row of an empty list becomes selected and focused.
    bool AddAccountName(const QString &name);
    void ClearAccounts();
    int SelectedCount() const;
    const QStringList &Names() const { return FNames; }

    bool Modified() const { return FModified; }
    void SetModified(bool value);
    quint8 Editing() const { return FEditing; }

    // The handlers of the actions and of the list.
    void AddAccount();
    void ChangeAccount();
    void DelSelAccounts();
    void SelectAllAccounts();
    void lvwAccountsChange();
    void lvwAccountsChanging(QListWidgetItem *row);

    TNameListWidget *const lvwAccounts;
    QPushButton *const btnAddAccount;
    QPushButton *const btnChangeAccount;
    QPushButton *const btnDelAccount;
    TActionList *const aclAccountsEditor;
    QAction *const actAddAccount;
    QAction *const actChangeAccount;
    QAction *const actDeleteAccount;
    QAction *const actSelectAllAccounts;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void SetEditState(bool value);
    void SetMultiSelectMode(bool value);
    void SetEditing(quint8 value);
    void DeleteAccountName(const QString &name);
    void ReloadView();
    // The line of that name: the exact one when there is one, else the first
    // that differs in letter case only; -1 when none.
    qsizetype IndexOfName(const QString &name) const;
    void SelectAfterDeletion();

    bool FModified = false;
    bool FEditState = false;
    QStringList FNames;
    bool FMultiSelect = false;
    quint8 FEditing = 0;
    bool m_listNotice = true;
};

// The manager of the configuration dialog, while it exists.
extern TfmAccountsManager *fmAccountsManager;
