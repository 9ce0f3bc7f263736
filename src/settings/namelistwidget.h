#pragma once

#include <QListWidget>
#include <QString>

// The name lists of the settings: one column without header, several rows
// selectable, no editing in place, rows kept in alphabetical order of their
// captions, the selection still visible while the list has no focus.
class TNameListWidget final : public QListWidget
{
    Q_OBJECT

public:
    explicit TNameListWidget(QWidget *parent = nullptr);

    // A new row with that caption, placed in order.
    QListWidgetItem *AddRow(const QString &caption);
    // The first row whose whole caption equals `caption`.
    QListWidgetItem *FindRow(const QString &caption, Qt::CaseSensitivity cs) const;
    // The selected row that comes first in the list, or null.
    QListWidgetItem *FirstSelected() const;
    // The captions of the selected rows, in list order.
    QStringList SelectedCaptions() const;
    int SelectedCount() const;
    // Makes `row` the focused row without changing the selection.
    void FocusRow(QListWidgetItem *row);
};
