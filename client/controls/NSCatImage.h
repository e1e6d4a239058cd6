#pragma once

#include <QImage>
#include <QPainter>

// Image operations of the client: sort indicators, and drawing an image upright with a
// compositing mode and an opacity.
class NSCatImage {
public:
    static QImage imageForSortDirection(bool ascending);
    // A null source rectangle means the whole image.
    static void drawFlippedInRect(QPainter& painter, const QImage& image, const QRectF& destination,
                                  const QRectF& source, QPainter::CompositionMode operation, double fraction);
    static void drawFlippedInRect(QPainter& painter, const QImage& image, const QRectF& destination,
                                  QPainter::CompositionMode operation, double fraction = 1.0);
};
