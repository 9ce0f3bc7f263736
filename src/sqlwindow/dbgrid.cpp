/*
 * Builds the clipboard text for the result grid and copies it. SelectedText lays the selected
 * cells out as a block in the view's visual order: tab between columns, a line per row. Values
 * come from the data set model when the grid shows one, and that model may read blobs and be
 * stopped. Otherwise they come from the display text. All values share one character budget.
 * CopySelection puts the text on the clipboard and emits CopyCut when the budget cut a value. The
 * event override claims the copy and select-all keys, so they reach the grid's own key handling.
 */
#include "dbgrid.h"

#include "datasetmodel.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>

#include <map>

namespace {

bool isEditorKey(const QKeyEvent *event)
{
    return event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll);
}

} // namespace

TDBGrid::TDBGrid(QWidget *parent)
    : QTableView(parent)
{}

QString TDBGrid::SelectedText(bool *cut, bool *stopped) const
{
    if (cut)
        *cut = false;
    if (stopped)
        *stopped = false;
    if (!model() || !selectionModel())
        return QString();
    // Row -> column -> cell, both in the order the view shows them.
    std::map<int, std::map<int, QModelIndex>> cells;
    // Holds every visual column that has a selected cell in any row, so each line gets the same
    // columns. Selecting only (0,1) and (1,2) gives the lines "a\t" and "\tb".
    std::map<int, bool> columns;
    for (const QModelIndex &index : selectionModel()->selectedIndexes()) {
        const int row = verticalHeader()->visualIndex(index.row());
        const int column = horizontalHeader()->visualIndex(index.column());
        cells[row][column] = index;
        columns[column] = true;
    }
    const auto *dataSet = qobject_cast<const TDataSetModel *>(model());
    // The budget shrinks by each value taken. Once it is 0, later values come back empty and count
    // as cut.
    qsizetype room = MaxCopyLength;
    QString text;
    for (const auto &[row, values] : cells) {
        QStringList line;
        for (const auto &[column, unused] : columns) {
            const auto cell = values.find(column);
            QString value;
            if (cell != values.end()) {
                bool complete = true;
                if (dataSet) {
                    bool cancelled = false;
                    value = dataSet->CopyText(cell->second, room, &complete, &cancelled);
                    if (cancelled) {
                        // The user stopped reading a value: nothing is copied.
                        if (stopped)
                            *stopped = true;
                        return QString();
                    }
                } else {
                    value = cell->second.data(Qt::DisplayRole).toString();
                    // With 3 characters left, "abcdef" becomes "abc" and is marked incomplete.
                    complete = value.size() <= room;
                    value.truncate(room);
                }
                room -= value.size();
                if (!complete && cut)
                    *cut = true;
            }
            line.append(value);
        }
        text += line.join(u'\t') + u'\n';
    }
    return text;
}

void TDBGrid::CopySelection()
{
    bool cut = false;
    bool stopped = false;
    const QString text = SelectedText(&cut, &stopped);
    if (stopped)
        return;
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
    if (cut)
        Q_EMIT CopyCut(MaxCopyLength);
}

bool TDBGrid::event(QEvent *event)
{
    // Accepting the override makes Qt deliver the key as a KeyPress to the grid instead of firing
    // a window action with the same shortcut. Select all then reaches QTableView's own handling.
    if (event->type() == QEvent::ShortcutOverride && isEditorKey(static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    return QTableView::event(event);
}

void TDBGrid::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        CopySelection();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}
