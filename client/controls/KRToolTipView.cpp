/*
 * Paints the balloon's fill and outline at the opacity of the present fade step. The setters only
 * store their values, so a caller has to ask for an update to make them visible.
 */
#include "client/controls/KRToolTipView.h"

#include "client/controls/KRDesignSpace.h"
#include "client/controls/NSCatBezierPath.h"

#include <QPainter>

// A count of 0 means no fade and avoids the division; with 0.9 and 10, step 10 gives 0.
double KRToolTipView::alpha() const
{
    return m_alphaCountMax == 0 ? m_alphaMax : m_alphaMax - m_alphaMax / m_alphaCountMax * m_counter;
}

void KRToolTipView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    KRDesignSpace::begin(painter, height());
    const QRectF r(rect());
    // The inset of 1.5 on each side keeps the whole outline, 1 wide, inside the widget: 120 by 55
    // leaves 117 by 52.
    const QPainterPath balloon =
        NSCatBezierPath::toolTipForRect(QRectF(r.x() + 1.5, r.y() + 1.5, r.width() - 3, r.height() - 3), 10)
            .toPainterPath();
    // Steps beyond the count would give a negative opacity, which the colour does not accept.
    const double a = std::clamp(alpha(), 0.0, 1.0);
    painter.fillPath(balloon, QColor::fromRgbF(1.0f, 0.98f, 0.83f, float(a)));
    painter.strokePath(balloon, QPen(QColor::fromRgbF(0.5f, 0.5f, 0.5f, float(a)), 1));
}
