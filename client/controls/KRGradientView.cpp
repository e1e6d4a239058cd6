/*
 * Paints a gradient behind a row, choosing the image by the row's highlight state. Three
 * file-level slots hold the images for all views; a paint first refreshes the colour of each slot,
 * rebuilds the images that were dropped, then draws the one that applies. The optional highlight
 * and the background follow on top, in that order.
 */
#include "client/controls/KRGradientView.h"

#include "client/controls/KRColorInterpolation.h"
#include "client/controls/KRDesignSpace.h"
#include "client/controls/NSCatBezierPath.h"

#include <QPainter>

#include <cmath>

namespace {

// One cached image and the colour it belongs to; a null image means it must be built before use.
struct SharedGradient {
    QColor color;
    QImage image;
};

SharedGradient alternateColorGradient;
SharedGradient selectedColorGradient;
SharedGradient normalColorGradient;
int builds = 0;

void refresh(SharedGradient& shared, const QColor& current)
{
    if (shared.color != current) {
        shared.color = current;
        shared.image = QImage();
    }
}

}

KRGradientView::KRGradientView(QWidget* parent) : KROutlineView(parent)
{
    // These fields are inherited, so they are assigned here rather than in an initialiser list.
    m_indentation = 7;
    m_highlightOffset = 0;
    m_bottomOffset = 9;
    m_drawsHighlight = false;
}

void KRGradientView::setGradientLowerDif(float lower, float middle, float upper)
{
    m_lowerGradientDif = lower;
    m_middleGradientDif = middle;
    m_upperGradientDif = upper;
}

QImage KRGradientView::buildGradient(const QColor& color) const
{
    // Counts builds across all views, direct calls included.
    ++builds;
    return KRColorInterpolation::buildGradient(color, m_lowerGradientDif, m_middleGradientDif, m_upperGradientDif);
}

int KRGradientView::buildCount()
{
    return builds;
}

QRectF KRGradientView::targetRect(const QRectF& r, double o, double b)
{
    // The height is made odd before the bottom offset comes off: 40 with o 0 and b 9 gives 39,
    // then 30, starting at y 9.
    double h0 = r.height() - 2 * o;
    if (qint64(std::trunc(h0)) % 2 == 0)
        h0 -= 1;
    return QRectF(r.x() + o, r.y() + o + b, r.width() - 2 * o, h0 - b);
}

void KRGradientView::drawGradient(QPainter& painter, const QRectF& rect)
{
    refresh(alternateColorGradient, highlightColor(1));
    refresh(normalColorGradient, m_gradientColor);
    refresh(selectedColorGradient, highlightColor(2));
    for (SharedGradient* shared : {&alternateColorGradient, &normalColorGradient, &selectedColorGradient}) {
        if (shared->image.isNull())
            shared->image = buildGradient(shared->color);
    }
    const QImage& image = m_highlighted == 1   ? alternateColorGradient.image
                          : m_highlighted == 2 ? selectedColorGradient.image
                                               : normalColorGradient.image;
    const QRectF target = targetRect(rect, m_highlightOffset, m_bottomOffset);
    // The image goes first, in widget coordinates; begin then switches the painter to design space
    // for the corners, and restore undoes that before the later drawing.
    painter.save();
    // The image's top row belongs at the top of the target.
    painter.drawImage(KRDesignSpace::toWidget(target, height()), image);
    painter.setRenderHint(QPainter::Antialiasing);
    KRDesignSpace::begin(painter, height());
    NSCatBezierPath::fillCorners(painter, target, 10);
    painter.restore();
}

void KRGradientView::paintEvent(QPaintEvent*)
{
    m_drawGradient = true;
    QPainter painter(this);
    drawGradient(painter, QRectF(rect()));
    if (m_drawsHighlight && m_highlighted != 0)
        painter.fillRect(highlightRect(QRectF(rect()), m_highlightOffset), highlightColor(m_highlighted));
    drawBackground(painter);
}
