#pragma once

#include <QTableView>

// The SQL window's result grid. The keys an editor knows (copy, select all)
// belong to the grid while it has the focus, also when a window's command
// has the same shortcut: Ctrl+C copies the selected cells as text, tab
// between columns and a line per row. A cell shows the start of a long
// value; the copy holds the whole value.
class TDBGrid final : public QTableView
{
    Q_OBJECT

public:
    explicit TDBGrid(QWidget *parent = nullptr);
    TDBGrid(const TDBGrid &) = delete;
    TDBGrid &operator=(const TDBGrid &) = delete;

    // The selected cells as the clipboard receives them: the rows and
    // columns that hold a selected cell, in the view's order; a cell that is
    // not selected inside that block is left empty. Each value is whole,
    // as far as the values together stay within MaxCopyLength characters;
    // *cut tells whether something was left out. A value that is read from
    // the server (a blob) may take its time; when the user stops the
    // reading, the text is empty and *stopped is set.
    QString SelectedText(bool *cut = nullptr, bool *stopped = nullptr) const;
    void CopySelection();

    // Characters of cell values that one copy takes at most: a selection of
    // blobs of hundreds of megabytes must not fill the memory.
    static constexpr qsizetype MaxCopyLength = 4 * 1024 * 1024;

Q_SIGNALS:
    // A copy left out part of the values, beyond `length` characters.
    void CopyCut(qsizetype length);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};
