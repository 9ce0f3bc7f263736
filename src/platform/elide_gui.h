#pragma once

#include <QLabel>

class QAbstractItemView;

namespace Platform {

// A one-line label that shows what does not fit with an ellipsis (in the
// middle by default, where a path loses the least) and the whole text as its
// tooltip. text() stays the whole text.
class ElidedLabel : public QLabel
{
public:
    explicit ElidedLabel(QWidget *parent = nullptr, Qt::TextElideMode mode = Qt::ElideMiddle);

    Qt::TextElideMode elideMode() const { return m_mode; }
    // The text as it is drawn at the present width.
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Qt::TextElideMode m_mode;
};

// The view elides its texts with mode and shows a cell's whole text as a
// tooltip when the cell cuts it.
void elideWithToolTips(QAbstractItemView *view, Qt::TextElideMode mode);

} // namespace Platform
