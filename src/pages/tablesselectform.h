#pragma once

#include "custommessageform.h"

#include <QStringList>

class QAction;
class QCloseEvent;
class QGroupBox;
class QListWidget;
class QListWidgetItem;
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

    // Appends an unticked item to the check list; `table` is the name of
    // the table that the item's text describes.
    void AddItem(const QString &text, const QString &table = QString());
    // The table an item stands for; "" for none.
    static QString ItemTable(const QListWidgetItem *item);
    // Ticks (true) or unticks every item.
    void SetAllChecked(bool value);
    // Adds plain lines under the message shown (the reasons of a report).
    void AddMessageLines(const QStringList &lines);

    // The select buttons are usable exactly while the list has items; run
    // whenever the list's items change.
    void ActionListUpdate();
    // Apply is usable exactly while something is ticked; run whenever a
    // tick changes, whoever set it.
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
