/*
 * Flips y within an area of a given height, through one matrix that the other functions share.
 */
#include "client/controls/KRDesignSpace.h"

#include <QPainter>

QTransform KRDesignSpace::toWidget(double height)
{
    // y becomes height - y: in a height of 50, 3 maps to 47.
    return QTransform(1, 0, 0, -1, 0, height);
}

QPainterPath KRDesignSpace::toWidget(const QPainterPath& path, double height)
{
    return toWidget(height).map(path);
}

QRectF KRDesignSpace::toWidget(const QRectF& rect, double height)
{
    return toWidget(height).mapRect(rect);
}

void KRDesignSpace::begin(QPainter& painter, double height)
{
    // Combined with the painter's present transform instead of replacing it.
    painter.setTransform(toWidget(height), true);
}
