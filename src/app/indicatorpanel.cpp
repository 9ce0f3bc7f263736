/*
 * A status bar cell that stores a text, repaints on each change, and leaves drawing inside its
 * frame to OnDrawPanel.
 */
#include "indicatorpanel.h"

#include <QPainter>

TIndicatorPanel::TIndicatorPanel(QWidget *parent)
    : QFrame(parent)
{}

TIndicatorPanel::~TIndicatorPanel() = default;

void TIndicatorPanel::SetText(const QString &text)
{
    m_text = text;
    update();
}

void TIndicatorPanel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    if (!OnDrawPanel)
        return;
    QPainter painter(this);
    OnDrawPanel(painter, contentsRect());
}
