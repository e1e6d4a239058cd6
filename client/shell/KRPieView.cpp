/*
 * Turns a percentage into the end angle of the free sector and paints both sectors from that one
 * angle. The setters store their value and ask for a repaint, so the drawing itself happens later
 * in paintEvent.
 */
#include "client/shell/KRPieView.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

KRPieView::KRPieView(QWidget* parent) : QWidget(parent)
{
    setAccessibleName(tr("Appliance free space"));
}

void KRPieView::setFillPercent(float percent)
{
    const float clamped = std::clamp(percent, 0.0f, 100.0f);
    // 25 percent gives 90 degrees.
    m_endAngle = clamped * 360.0f / 100.0f;
    if (m_endAngle == 0)
        m_endAngle = 0.01f;
    update();
}

void KRPieView::setUsedColor(const QColor& color)
{
    m_usedColor = color;
    update();
}

void KRPieView::setFreeColor(const QColor& color)
{
    m_freeColor = color;
    update();
}

void KRPieView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);
    // The width alone sets the size; two pixels are left free for the outline.
    const double radius = width() / 2.0 - 2;
    const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);

    // Qt's positive angles turn counter-clockwise on screen, as the design's do with y up.
    QPainterPath used(centre);
    // The used sector turns clockwise from 0 degrees and the free one counter-clockwise, so they
    // meet: with an end angle of 90, they sweep -270 and +90.
    used.arcTo(circle, 0, -(360.0 - m_endAngle));
    used.closeSubpath();
    painter.fillPath(used, m_usedColor);

    QPainterPath free(centre);
    free.arcTo(circle, 0, m_endAngle);
    free.closeSubpath();
    painter.fillPath(free, m_freeColor);

    QPainterPath outline(centre);
    // This radius marks the edge at 0 degrees; the sectors' other edge gets no line.
    outline.lineTo(centre.x() + radius, centre.y());
    outline.arcTo(circle, 0, 360);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
}
