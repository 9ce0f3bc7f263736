#pragma once

#include "custommessageform.h"

class QAction;
class QCloseEvent;
class QGroupBox;
class QListWidget;
class QPushButton;

// The page of the operation that deletes every row of chosen tables: the
// explanation, a check list of the current database's tables by their
// descriptions, and the button that starts the clearing. The main window
// fills the list, runs the clearing and decides what the page shows after a
// run; the page keeps its buttons consistent and fires OnOK.
class TTablesSelectForm final : public TCustomHMMessageForm
{
    Q_OBJECT

public:
    explicit TTablesSelectForm(QWidget *parent = nullptr);
    ~TTablesSelectForm() override;
    TTablesSelectForm(const TTablesSelectForm &) = delete;
    TTablesSelectForm &operator=(const TTablesSelectForm &) = delete;

    void SetOKCaption(const QString &caption) override;
    QString GetOKCaption() const override;

    // Appends an unticked item to the check list.
    void AddItem(const QString &text);
    // Ticks (true) or unticks every item, and enables apply alike.
    void SetAllChecked(bool value);

    // The select buttons are usable exactly while the list has items; run
    // whenever the list's items change.
    void ActionListUpdate();
    // A tick set or cleared by the user: apply is usable exactly while
    // something is ticked. Ticks set from code leave apply as it is.
    void ItemsChekedListClickCheck();

    // The page's own controls and actions; each one's objectName is its member
    // name. GroupBox1 holds the message above the list.
    QGroupBox *const GroupBox1;
    QListWidget *const ItemsChekedList;
    QPushButton *const btnSelectAll;
    QPushButton *const btnUnselectAll;
    QPushButton *const btnOK;
    QAction *const actSelectAll;
    QAction *const actUnselectAll;
    QAction *const actApply; // keeps no caption: btnOK has its own

protected:
    void HideOKOnRunChanged(bool value) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void actAllpyExecute();
    void FormClose();
    // An operation that the page started runs (true) or is over (false).
    void SetRunning(bool running);
    // The buttons follow their actions; the select buttons are also off
    // while an operation that the page started runs.
    void UpdateButtons();

    bool m_running = false;
};
