#pragma once

#include "client/controls/KRPathBuilder.h"

#include <QList>
#include <QRectF>

class QPainter;

// The client's rounded shapes, in design coordinates (y up; KRDesignSpace flips them).
// Each is built with its lower-left corner at the origin and then moved to the
// rectangle's origin; the corner radius is cut to half the shorter side.
class NSCatBezierPath {
public:
    static double effectiveRadius(double width, double height, double cornerRadius);

    static KRPathBuilder bezierPathWithRoundedRect(const QRectF& rect, double cornerRadius);
    // A balloon whose body is the lower part of the rectangle and whose pointer takes the
    // upper 15 points.
    static KRPathBuilder toolTipForRect(const QRectF& rect, double cornerRadius);

    // The four white corner pieces outside the rounded rectangle.
    static QList<KRPathBuilder> cornerPaths(const QRectF& rect, double cornerRadius);
    static void fillCorners(QPainter& painter, const QRectF& rect, double cornerRadius);

    // The open border (without the edge at y = 0 unless drawTop) and the faint shade at
    // the corner (w, 0).
    static KRPathBuilder borderPath(const QRectF& rect, double cornerRadius, bool drawTop);
    static KRPathBuilder cornerShadePath(const QRectF& rect, double cornerRadius);
    // Strokes both with the painter's pen, then leaves the pen at width 1 in the shade's
    // colour, as later strokes expect.
    static void drawAll4Borders(QPainter& painter, const QRectF& rect, double cornerRadius, bool drawTop);

    static constexpr double kToolTipPointerHeight = 15;
};
