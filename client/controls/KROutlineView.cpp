/*
 * Paints an outline row in two layers, the highlight under whatever drawBackground() then puts
 * down.
 */
#include "client/controls/KROutlineView.h"

#include "client/controls/SelectionHighlight.h"

#include <QPainter>

QRectF KROutlineView::highlightRect(const QRectF& bounds, float highlightOffset)
{
    // With an offset of 10, a row 200 wide gets x 10 and width 182, ending 8 short of the right
    // edge.
    return QRectF(bounds.x() + highlightOffset, bounds.y(), bounds.width() - 2 * highlightOffset + 2,
                  bounds.height());
}

QColor KROutlineView::highlightColor(int state) const
{
    return selectionHighlight(palette(), state == 1);
}

void KROutlineView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_drawsHighlight && m_highlighted != 0)
        painter.fillRect(highlightRect(QRectF(rect()), m_highlightOffset), highlightColor(m_highlighted));
    drawBackground(painter);
}
