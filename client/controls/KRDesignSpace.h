#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QTransform>

class QPainter;

// The controls draw their shapes in the design's coordinates, y pointing up from the
// bottom edge; Qt widgets count y down from the top. This is the one place that flips.
class KRDesignSpace {
public:
    // Maps design coordinates of an area of the given height onto widget coordinates.
    static QTransform toWidget(double height);
    static QPainterPath toWidget(const QPainterPath& path, double height);
    static QRectF toWidget(const QRectF& rect, double height);
    // Makes the painter take design coordinates for the rest of its current state.
    static void begin(QPainter& painter, double height);
};
