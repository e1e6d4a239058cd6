/*
 * Paints a rounded shape with a halo, then the inherited background on top. Without a valid glow
 * colour only the background step remains.
 */
#include "client/controls/KRGlowView.h"

#include "client/controls/KRDesignSpace.h"
#include "client/controls/NSCatBezierPath.h"

#include <QPainter>

void KRGlowView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawGlow(painter);
    drawBackground(painter);
}

void KRGlowView::drawGlow(QPainter& painter)
{
    if (!m_glowColor.isValid())
        return;
    // Keeps the design-space setup from reaching drawBackground, which uses the same painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    KRDesignSpace::begin(painter, height());
    const QRectF inner = QRectF(rect()).adjusted(2, 2, -2, -2);
    const QPainterPath shape = NSCatBezierPath::bezierPathWithRoundedRect(inner, m_cornerRadius).toPainterPath();
    // The shadow of blur radius 5: fading rings around the shape.
    for (int ring = 5; ring >= 1; --ring) {
        // Wide faint strokes go down first and narrower, stronger ones over them: ring 5 is 10
        // wide at 0.024 of the glow's alpha, ring 1 is 2 wide at 0.12.
        QColor c = m_glowColor;
        c.setAlphaF(m_glowColor.alphaF() * 0.12f * float(6 - ring) / 5.0f);
        QPen pen(c, 2.0 * ring);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.strokePath(shape, pen);
    }
    painter.fillPath(shape, m_glowColor);
    painter.restore();
}
