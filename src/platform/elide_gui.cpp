/*
 * Cuts text that does not fit and shows the whole of it as a tooltip, both for a label and for the
 * cells of item views. ElidedLabel keeps its full text in QLabel and elides it only when painting
 * or answering a tooltip, each time through shownText, so a change of width needs no stored state.
 * elideWithToolTips sets the view's own elide mode and puts a CutTextToolTips filter on its
 * viewport, with the view as the filter's parent.
 */
#include "elide_gui.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace Platform {

namespace {

// Shows the whole text of a cell that is drawn cut.
class CutTextToolTips final : public QObject
{
public:
    explicit CutTextToolTips(QAbstractItemView *view)
        : QObject(view)
        , m_view(view)
    {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::ToolTip)
            return false;
        const auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = m_view->indexAt(help->pos());
        // A cell that has its own tooltip is left to the view's usual handling.
        if (!index.isValid() || index.data(Qt::ToolTipRole).isValid())
            return false;
        const QString text = index.data(Qt::DisplayRole).toString();
        const QSize needed = m_view->sizeHintForIndex(index);
        // The cell's size hint is compared with its drawn rectangle; when the text fits, any open
        // tooltip is hidden and the event is consumed so no stale tooltip remains.
        if (text.isEmpty() || needed.width() <= m_view->visualRect(index).width()) {
            QToolTip::hideText();
            return true;
        }
        // Given the cell's rectangle, the tooltip closes once the pointer leaves that cell.
        QToolTip::showText(help->globalPos(), text, m_view->viewport(), m_view->visualRect(index));
        return true;
    }

private:
    QAbstractItemView *m_view;
};

} // namespace

ElidedLabel::ElidedLabel(QWidget *parent, Qt::TextElideMode mode)
    : QLabel(parent)
    , m_mode(mode)
{
    setTextFormat(Qt::PlainText);
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Any width will do: what does not fit is cut.
    return {0, QLabel::minimumSizeHint().height()};
}

QString ElidedLabel::shownText() const
{
    // Two margins come off the contents width, matching the area that paintEvent draws into.
    return fontMetrics().elidedText(text(), m_mode, contentsRect().width() - 2 * margin());
}

bool ElidedLabel::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        // A tooltip set by the caller wins; without one, the full text appears only when the drawn
        // text is cut.
        if (toolTip().isEmpty() && shownText() != text())
            QToolTip::showText(help->globalPos(), text(), this);
        else if (toolTip().isEmpty())
            QToolTip::hideText();
        else
            return QLabel::event(event);
        return true;
    }
    return QLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), shownText(), foregroundRole());
}

void elideWithToolTips(QAbstractItemView *view, Qt::TextElideMode mode)
{
    view->setTextElideMode(mode);
    view->viewport()->installEventFilter(new CutTextToolTips(view));
}

} // namespace Platform
