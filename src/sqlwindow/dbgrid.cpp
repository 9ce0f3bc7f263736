#include "dbgrid.h"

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

QString TDBGrid::SelectedText() const
{
    if (!model() || !selectionModel())
        return QString();
    // Row -> column -> text, both in the order the view shows them.
    std::map<int, std::map<int, QString>> cells;
    std::map<int, bool> columns;
    for (const QModelIndex &index : selectionModel()->selectedIndexes()) {
        const int row = verticalHeader()->visualIndex(index.row());
        const int column = horizontalHeader()->visualIndex(index.column());
        cells[row][column] = index.data(Qt::DisplayRole).toString();
        columns[column] = true;
    }
    QString text;
    for (const auto &[row, values] : cells) {
        QStringList line;
        for (const auto &[column, unused] : columns) {
            const auto cell = values.find(column);
            line.append(cell == values.end() ? QString() : cell->second);
        }
        text += line.join(u'\t') + u'\n';
    }
    return text;
}

void TDBGrid::CopySelection()
{
    const QString text = SelectedText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

bool TDBGrid::event(QEvent *event)
{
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
