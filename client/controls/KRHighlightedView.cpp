/*
 * Paints the glow and background of the base view, then the highlight over both, so a translucent
 * colour tints them.
 */
#include "client/controls/KRHighlightedView.h"

#include <QPaintEvent>
#include <QPainter>

void KRHighlightedView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    drawGlow(painter);
    drawBackground(painter);
    if (m_isHighlighted && m_highlightColor.isValid())
        painter.fillRect(event->rect(), m_highlightColor);
}
