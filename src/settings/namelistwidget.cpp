/*
 * Wraps QListWidget for the settings' name lists. The constructor fixes multi-selection, no
 * in-place editing, sorting and the palette. AddRow creates rows of a private item type whose
 * ordering keeps the list sorted without regard to case. The other methods scan the rows in list
 * order to find, collect, count or focus them.
 */
#include "namelistwidget.h"

#include <QPalette>

namespace {

// Alphabetical order without regard to letter case, whatever locale the
// program runs in; names equal but for case keep a fixed order.
class NameItem final : public QListWidgetItem
{
public:
    using QListWidgetItem::QListWidgetItem;

    bool operator<(const QListWidgetItem &other) const override
    {
        const int order = text().compare(other.text(), Qt::CaseInsensitive);
        // Ties under the case-insensitive comparison fall back to the case-sensitive one: "abc"
        // and "ABC" first compare equal, then "ABC" sorts first because uppercase letters have
        // lower code units.
        return order != 0 ? order < 0 : text() < other.text();
    }
};

} // namespace

TNameListWidget::TNameListWidget(QWidget *parent)
    : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(true);
    // The inactive selection keeps the active colours.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(palette);
}

QListWidgetItem *TNameListWidget::AddRow(const QString &caption)
{
    // Only rows made here carry the case-insensitive order that sorting uses.
    auto *row = new NameItem(caption);
    addItem(row);
    return row;
}

QListWidgetItem *TNameListWidget::FindRow(const QString &caption, Qt::CaseSensitivity cs) const
{
    for (int i = 0; i < count(); ++i) {
        if (item(i)->text().compare(caption, cs) == 0)
            return item(i);
    }
    return nullptr;
}

QListWidgetItem *TNameListWidget::FirstSelected() const
{
    for (int i = 0; i < count(); ++i) {
        if (item(i)->isSelected())
            return item(i);
    }
    return nullptr;
}

QStringList TNameListWidget::SelectedCaptions() const
{
    QStringList captions;
    for (int i = 0; i < count(); ++i) {
        if (item(i)->isSelected())
            captions.append(item(i)->text());
    }
    return captions;
}

int TNameListWidget::SelectedCount() const
{
    int selected = 0;
    for (int i = 0; i < count(); ++i) {
        if (item(i)->isSelected())
            ++selected;
    }
    return selected;
}

void TNameListWidget::FocusRow(QListWidgetItem *row)
{
    // NoUpdate moves the current row without selecting or clearing anything; a null row leaves the
    // focus where it was.
    if (row)
        setCurrentItem(row, QItemSelectionModel::NoUpdate);
}
