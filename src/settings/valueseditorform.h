#pragma once

#include "common/keyedlist.h"
#include "settingsevents.h"

#include <QString>
#include <QWidget>

class QAction;
class QCloseEvent;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TActionList;

// Edits a list of named entries, each a name with a value, kept as lines
// "name=value". Here the names are database objects and the values the
// descriptions the user gives them. The editor is docked into a host, which
// routes its shortcuts to aclValueEditor and learns of changes through
// OnChange. Subclasses fill the list from somewhere by overriding FillList.
//
// The rows of the view and the lines of the list are kept in step: a row
// shows its entry's value in column 0 and its name in column 1. Names are
// looked up exactly as they are spelt, letter case included (the server
// tells G_CASE and "g_case" apart), the first line winning; a name may occur
// more than once.
class TValuesEditorForm : public QWidget
{
    Q_OBJECT

public:
    explicit TValuesEditorForm(QWidget *parent = nullptr);
    ~TValuesEditorForm() override;
    TValuesEditorForm(const TValuesEditorForm &) = delete;
    TValuesEditorForm &operator=(const TValuesEditorForm &) = delete;

    // Called each time the editor reports a change (SetModified(true)).
    TNotifyEvent OnChange;

    void SetHeader(const QString &text);
    void SetNameColumnCaption(const QString &text);
    void SetValueColumnCaption(const QString &text);
    bool Modified() const { return FModified; }
    void SetModified(bool value);

    // Brings the list up to date from its source; nothing here.
    virtual void FillList();

    // Appends an entry and its row; false, changing nothing, for an empty name.
    // An entry of the same name is not looked for.
    bool AddItem(const QString &name, const QString &value);
    // Removes the first entry of that name and the first row showing it; false
    // when either is missing.
    bool DeleteItemByName(const QString &name);
    void ClearItems();
    // Entries in the list (rows may outnumber them: a row whose value was
    // edited to nothing stays without an entry).
    int ItemCount() const { return int(FItems.count()); }
    QString GetItemName(int position) const;
    QString GetItemValue(const QString &name) const;
    // Gives the entry at `position` and its row another name, keeping its
    // value; false for a position without entry or an empty name.
    bool RenameItem(int position, const QString &name);

    // The handlers of the actions and controls.
    void EditItem();
    void DeleteItem();
    void SelectAllItems();
    void RefreshTablesList();
    void lvwItemsChange();
    // The end of an in-place edit of the row at `row` with `text`.
    void lvwItemsEdited(int row, const QString &text);

    QLabel *const lbHeaderTable;
    QTreeWidget *const lvwItems;
    QPushButton *const btnChangeItem;
    QPushButton *const btnDeleteItem;
    QPushButton *const btnRefreshItems;
    TActionList *const aclValueEditor;
    QAction *const actEditItem;
    QAction *const actDeleteItem;
    QAction *const actSelectAllItems;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QTreeWidgetItem *AppendRow(const QString &name, const QString &value);
    QTreeWidgetItem *FindRowByName(const QString &name) const;

    bool FModified = false;
    KeyedList FItems;
    QString FHeader;
    QString FNameCaption;
    QString FValueCaption;
};
