#pragma once

#include "custommessageform.h"

class KeyedList;
class QAction;
class QCloseEvent;
class QGroupBox;
class QLabel;
class QPushButton;
class TInt64SpinEdit;
class QTreeWidget;
class QTreeWidgetItem;

// The page of the operation that gives generators new values: the current
// database's configured generators by their descriptions, with the values
// they have in the database now. The user changes values in the list; the
// confirming button fires OnOK, and the main window writes the values the
// user changed. The page reads the database itself when it is refreshed.
//
// Each row carries its generator's real name and the value read at the last
// refresh, so that neither a shared description nor a value moved on by
// another connection since then decides what is written.
class TGeneratorsSetForm final : public TCustomHMessageForm
{
    Q_OBJECT

public:
    explicit TGeneratorsSetForm(QWidget *parent = nullptr);
    ~TGeneratorsSetForm() override;
    TGeneratorsSetForm(const TGeneratorsSetForm &) = delete;
    TGeneratorsSetForm &operator=(const TGeneratorsSetForm &) = delete;

    void SetOKCaption(const QString &caption) override;
    QString GetOKCaption() const override;

    // Rebuilds the list from the current database: one row per configured
    // generator that the database has, in the order of the configuration.
    // A failure leaves the list empty; it is logged, never shown here.
    void RefreshGenerators();
    // Appends "name=value" for every user generator of the current database,
    // with its current value. False when there is no current database, the
    // connection is refused (reported by the connection) or a query fails
    // (logged). Leaves the shared connection closed.
    bool LoadGenerators(KeyedList *list);

    // The generator a row stands for; "" for a row that names none.
    static QString RowGenerator(const QTreeWidgetItem *row);
    // Whether the row's value differs from the one read at the last refresh
    // (or written by the last run).
    static bool RowChanged(const QTreeWidgetItem *row);
    // The rows' values have reached the database: they count as unchanged.
    void RowsWritten();

    // Editing: the user changed the value and has neither applied nor
    // cancelled it. Change and Cancel work only then, Refresh and OK only
    // otherwise.
    bool EditState() const { return m_editState; }
    void SetEditState(bool value);

    // The page's own controls and actions; each one's objectName is its member name.
    QGroupBox *const GroupBox1;
    QTreeWidget *const lvwItems; // description, value
    QLabel *const Label1;
    TInt64SpinEdit *const sedValue;
    QPushButton *const btnEdit;
    QPushButton *const btnCancel;
    QPushButton *const btnRefresh;
    QPushButton *const btnOK;
    QAction *const actChange;  // Enter
    QAction *const actCancel;  // Esc
    QAction *const actRefresh; // Ctrl+R
    QAction *const actOK;      // caption through SetOKCaption

protected:
    void HideOKOnRunChanged(bool value) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void lvwItemsChange();
    void sedValueChange();
    void actApplyExecute();
    void actCancelExecute();
    void actOKExecute();
    void FormClose();
    // Shows the selected row's value in sedValue without starting an edit.
    void ShowSelectedValue();
    // A button shows its action: caption, enabled state and visibility.
    void UpdateButtons();

    bool m_editState = false;
};
