#pragma once

#include <QTableView>

// The SQL window's result grid. The keys an editor knows (copy, select all)
// belong to the grid while it has the focus, also when a window's command
// has the same shortcut: Ctrl+C copies the selected cells as text, tab
// between columns and a line per row.
class TDBGrid final : public QTableView
{
    Q_OBJECT

public:
    explicit TDBGrid(QWidget *parent = nullptr);
    TDBGrid(const TDBGrid &) = delete;
    TDBGrid &operator=(const TDBGrid &) = delete;

    // The selected cells as the clipboard receives them: the rows and
    // columns that hold a selected cell, in the view's order; a cell that is
    // not selected inside that block is left empty.
    QString SelectedText() const;
    void CopySelection();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};
