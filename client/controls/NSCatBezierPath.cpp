/*
 * Turns a rectangle and a corner radius into outlines of lines and arcs, and paints some of them.
 * Angles are in degrees from the positive x axis with y up, and fall along a clockwise arc. The
 * functions that return paths leave the painting to their caller; fillCorners and drawAll4Borders
 * convert the paths and draw them at once.
 */
#include "client/controls/NSCatBezierPath.h"

#include <QPainter>

#include <algorithm>

// For 100 by 16 and a radius of 10 the result is 8, so that two arcs on the short side meet
// without overlapping.
double NSCatBezierPath::effectiveRadius(double width, double height, double cornerRadius)
{
    return std::min(std::min(width, height) * 0.5, cornerRadius);
}

// Runs up the left edge and on clockwise, each line ending where the next arc begins. With a
// height of 40 and a radius of 10, the line ends at (0, 30), which is 180 degrees on the circle
// round (10, 30); the arc leaves it at (10, 40).
KRPathBuilder NSCatBezierPath::bezierPathWithRoundedRect(const QRectF& rect, double cornerRadius)
{
    const double w = rect.width(), h = rect.height();
    const double r = effectiveRadius(w, h, cornerRadius);
    KRPathBuilder p;
    p.moveTo({0, r});
    p.lineTo({0, h - r});
    p.arcClockwise({r, h - r}, r, 180, 90);
    p.lineTo({w - r, h});
    p.arcClockwise({w - r, h - r}, r, 90, 0);
    p.lineTo({w, r});
    p.arcClockwise({w - r, r}, r, 0, 270);
    p.lineTo({r, 0});
    p.arcClockwise({r, r}, r, 270, 180);
    p.close();
    p.translate(rect.x(), rect.y());
    return p;
}

KRPathBuilder NSCatBezierPath::toolTipForRect(const QRectF& rect, double cornerRadius)
{
    const double w = rect.width();
    // From here on h is the height of the body alone, so the radius is limited by the body and not
    // by the pointer.
    const double h = rect.height() - kToolTipPointerHeight;
    const double r = effectiveRadius(w, h, cornerRadius);
    KRPathBuilder p;
    p.moveTo({0, r});
    p.lineTo({0, h - r});
    p.arcClockwise({r, h - r}, r, 180, 90);
    // For 117 by 52 and a radius of 10, h is 37: the pointer rises upright from (25, 37) to its
    // tip at (25, 52) and slopes down to (40, 37). The width has to be at least 30 + 2r, here 50,
    // for the pointer to end before the right corner's arc.
    p.lineTo({15 + r, h});
    // The rise must equal kToolTipPointerHeight, or the tip would miss the rectangle's upper edge.
    p.lineTo({15 + r, h + 15});
    p.lineTo({30 + r, h});
    p.lineTo({w - r, h});
    p.arcClockwise({w - r, h - r}, r, 90, 0);
    p.lineTo({w, r});
    p.arcClockwise({w - r, r}, r, 0, 270);
    p.lineTo({r, 0});
    p.arcClockwise({r, r}, r, 270, 180);
    p.close();
    p.translate(rect.x(), rect.y());
    return p;
}

// Each piece is bounded by the corner's arc and the two straight lines that join its ends to the
// square corner. The table goes clockwise from (0, h), with the same arcs as the full rounded
// rectangle.
QList<KRPathBuilder> NSCatBezierPath::cornerPaths(const QRectF& rect, double cornerRadius)
{
    const double w = rect.width(), h = rect.height();
    const double r = effectiveRadius(w, h, cornerRadius);
    struct Corner {
        QPointF center;
        double from, to;
        QPointF corner;
    };
    const Corner corners[] = {
        {{r, h - r}, 180, 90, {0, h}},
        {{w - r, h - r}, 90, 0, {w, h}},
        {{w - r, r}, 0, 270, {w, 0}},
        {{r, r}, 270, 180, {0, 0}},
    };
    QList<KRPathBuilder> paths;
    for (const Corner& c : corners) {
        KRPathBuilder p;
        p.arcClockwise(c.center, r, c.from, c.to);
        p.lineTo(c.corner);
        p.close();
        p.translate(rect.x(), rect.y());
        paths.append(p);
    }
    return paths;
}

// Paints over square corners that are already drawn, so it has to come after the content, and it
// suits a white background.
void NSCatBezierPath::fillCorners(QPainter& painter, const QRectF& rect, double cornerRadius)
{
    for (const KRPathBuilder& p : cornerPaths(rect, cornerRadius))
        painter.fillPath(p.toPainterPath(), Qt::white);
}

KRPathBuilder NSCatBezierPath::borderPath(const QRectF& rect, double cornerRadius, bool drawTop)
{
    const double w = rect.width(), h = rect.height();
    const double r = effectiveRadius(w, h, cornerRadius);
    KRPathBuilder p;
    p.arcClockwise({r, r}, r, 270, 180);
    p.lineTo({0, h - r});
    p.arcClockwise({r, h - r}, r, 180, 90);
    p.lineTo({w - r, h});
    p.arcClockwise({w - r, h - r}, r, 90, 0);
    p.lineTo({w, 0});
    // The same quarter as the arc from 0 to 270 in the closed shapes, with its start written as
    // 360.
    p.arcClockwise({w - r, r}, r, 360, 270);
    // The arc has ended at (w - r, 0); this line leads back to the path's start at (r, 0).
    if (drawTop)
        p.lineTo({r, 0});
    p.translate(rect.x(), rect.y());
    return p;
}

// Goes from the square corner (w, 0) to a ten-degree piece of that corner's arc.
KRPathBuilder NSCatBezierPath::cornerShadePath(const QRectF& rect, double cornerRadius)
{
    const double w = rect.width(), h = rect.height();
    const double r = effectiveRadius(w, h, cornerRadius);
    KRPathBuilder p;
    p.moveTo({w, 0});
    p.arcClockwise({w - r, r}, r, 310, 300);
    p.translate(rect.x(), rect.y());
    return p;
}

void NSCatBezierPath::drawAll4Borders(QPainter& painter, const QRectF& rect, double cornerRadius, bool drawTop)
{
    // Has to come before setPen, because the border takes the pen the caller has set.
    painter.strokePath(borderPath(rect, cornerRadius, drawTop).toPainterPath(), painter.pen());
    QPen shade(QColor::fromRgbF(0.5, 0.5, 0.5, 0.3));
    shade.setWidthF(1);
    painter.setPen(shade);
    painter.strokePath(cornerShadePath(rect, cornerRadius).toPainterPath(), shade);
}
