/*
 * Fetches the sort arrows by name from the image factory, and draws images with a compositing mode
 * and an opacity. The shorter drawing overload passes an empty source rectangle to the longer one,
 * which does all the painting.
 */
#include "client/controls/NSCatImage.h"

#include "client/controls/ImageFactory.h"

QImage NSCatImage::imageForSortDirection(bool ascending)
{
    return ImageFactory::getInstance()->imageFromBundle(ascending ? QStringLiteral("NSAscendingSortIndicator")
                                                                  : QStringLiteral("NSDescendingSortIndicator"));
}

void NSCatImage::drawFlippedInRect(QPainter& painter, const QImage& image, const QRectF& destination,
                                   const QRectF& source, QPainter::CompositionMode operation, double fraction)
{
    // Widgets count y down already: the image is drawn as it is.
    painter.save();
    painter.setCompositionMode(operation);
    // Multiplies with the opacity already set: a painter at 0.5 and a fraction of 0.5 draw at
    // 0.25.
    painter.setOpacity(painter.opacity() * fraction);
    // A rectangle counts as null only when width and height are both 0. The source is in the
    // image's pixels and is scaled to the destination.
    painter.drawImage(destination, image, source.isNull() ? QRectF(image.rect()) : source);
    painter.restore();
}

void NSCatImage::drawFlippedInRect(QPainter& painter, const QImage& image, const QRectF& destination,
                                   QPainter::CompositionMode operation, double fraction)
{
    drawFlippedInRect(painter, image, destination, QRectF(), operation, fraction);
}
