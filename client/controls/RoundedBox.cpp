/*
 * Draws the box in paintEvent from the fields the setters store. Its geometry is worked out with y
 * pointing up, by innerRect, titleRect, outlinePath and titlePath, and KRDesignSpace turns it into
 * widget coordinates just before drawing. The background goes first, then the title bar with its
 * text, then the border. The gradient is one image shared by all boxes, and a colour change only
 * marks it for rebuilding at the next paint that uses it.
 */
#include "client/controls/RoundedBox.h"

#include "client/controls/KRColorInterpolation.h"
#include "client/controls/KRDesignSpace.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {
// Created on first use and returned by reference, so that paintEvent can replace it in place.
QImage& boxGradient()
{
    static QImage image;
    return image;
}
}

RoundedBox::RoundedBox(QWidget* parent)
    : QWidget(parent),
      m_gradientStartColor(QColor::fromRgbF(0.92f, 0.92f, 0.92f)),
      m_gradientEndColor(QColor::fromRgbF(0.82f, 0.82f, 0.82f)),
      m_backgroundColor(QColor::fromRgbF(0.9f, 0.9f, 0.9f))
{
    m_titleFont = QApplication::font();
    m_titleFont.setBold(true);
    m_titleFont.setPixelSize(11);
}

void RoundedBox::redisplay()
{
    // A hidden box is skipped, since it is painted anyway when it is shown.
    if (isVisible())
        repaint();
}

void RoundedBox::setBorderWidth(float width)
{
    m_borderWidth = width;
    redisplay();
}

void RoundedBox::setBorderColor(const QColor& color)
{
    m_borderColor = color;
    redisplay();
}

void RoundedBox::setTitleColor(const QColor& color)
{
    m_titleColor = color;
    redisplay();
}

void RoundedBox::setGradientStartColor(const QColor& color)
{
    m_gradientStartColor = color.toRgb();
    _mustRegenerateGradients = true;
    // With the gradient off nothing visible changes, but the mark stays set until the gradient is
    // next drawn.
    if (m_drawsGradientBackground)
        redisplay();
}

void RoundedBox::setGradientEndColor(const QColor& color)
{
    m_gradientEndColor = color.toRgb();
    _mustRegenerateGradients = true;
    if (m_drawsGradientBackground)
        redisplay();
}

void RoundedBox::setBackgroundColor(const QColor& color)
{
    m_backgroundColor = color;
    if (!m_drawsGradientBackground)
        redisplay();
}

void RoundedBox::setDrawsGradientBackground(bool value)
{
    m_drawsGradientBackground = value;
    redisplay();
}

void RoundedBox::setDrawsFullTitleBar(bool value)
{
    m_drawsFullTitleBar = value;
    redisplay();
}

void RoundedBox::setSelected(bool value)
{
    m_selected = value;
    redisplay();
}

void RoundedBox::setTitle(const QString& title)
{
    m_title = title;
    redisplay();
}

QImage RoundedBox::sharedGradient()
{
    return boxGradient();
}

QColor RoundedBox::frameColor() const
{
    // The Active group is named outright, so a selected box keeps its colour when the window loses
    // focus.
    return m_selected ? palette().color(QPalette::Active, QPalette::Highlight) : m_borderColor;
}

KRPathBuilder RoundedBox::outlinePath(double x, double y, double w, double h, double radius)
{
    const double left = std::trunc(x), right = std::trunc(x + w);
    const double bottom = std::trunc(y), top = std::trunc(y + h);
    const double midX = std::trunc(x + w / 2), midY = std::trunc(y + h / 2);
    KRPathBuilder p;
    // Starting in the middle of the bottom edge leaves a straight run before the first corner.
    // Each arc then rounds one corner and heads for the middle of the next edge.
    p.moveTo({midX, bottom});
    p.arcThrough({right, bottom}, {right, midY}, radius);
    p.arcThrough({right, top}, {midX, top}, radius);
    p.arcThrough({left, top}, {left, midY}, radius);
    p.arcThrough({left, bottom}, {midX, bottom}, radius);
    p.close();
    return p;
}

KRPathBuilder RoundedBox::titlePath(const QRectF& inner, double r, const QRectF& t, bool fullTitleBar)
{
    const double X = inner.x(), Y = inner.y(), W = inner.width(), H = inner.height();
    const double L = std::trunc(X);
    const double Tp = std::trunc(Y + H);
    // The bar reaches as far below the title's middle as the inner top lies above it, and the tab
    // leaves the same margin on both sides. For a 200 by 100 box with border 1 and a title of 50
    // by 14, inner is (4, 4, 192, 92) and t is (6, 84, 50, 14), so Tp is 96, b is 86 and Rt is 58.
    const double b = std::trunc(2 * t.y() + t.height() - Tp);
    const double Rt = std::trunc(L + t.width() + 2 * (t.x() - X));
    KRPathBuilder p;
    p.moveTo({L, b});
    // A tab needs at least 20 units beside the title; with less room the bar spans the whole
    // width, as if asked to. The tab rounds its lower right corner, the full bar its upper right
    // one.
    if (W - t.width() >= 20 && !fullTitleBar) {
        p.arcThrough({Rt, b}, {Rt, Tp}, r);
        p.lineTo({Rt, Tp});
    } else {
        p.lineTo({X + W, b});
        p.arcThrough({X + W, Tp}, {X + W / 2, Tp}, r);
    }
    p.arcThrough({L, Tp}, {L, b}, r);
    p.close();
    return p;
}

QRectF RoundedBox::innerRect(const QRectF& bounds) const
{
    // Border widths above 1 push the rectangle further in: 200 by 100 gives (4, 4, 192, 92) at
    // border 1 and (6, 6, 188, 88) at border 3.
    const QRectF r = bounds.adjusted(m_borderWidth - 1, m_borderWidth - 1, -(m_borderWidth - 1), -(m_borderWidth - 1));
    return QRectF(r.x() + 4, r.y() + 4, r.width() - 8, r.height() - 8);
}

QRectF RoundedBox::titleRect(const QRectF& bounds, QSizeF titleSize)
{
    // The cap leaves 6 units free on either side; paintEvent elides a title that is longer.
    return QRectF(6, bounds.height() - 2 - titleSize.height(), std::min(titleSize.width(), bounds.width() - 12),
                  titleSize.height());
}

void RoundedBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF B(rect());
    const QRectF inner = innerRect(B);
    const QPainterPath outline =
        KRDesignSpace::toWidget(outlinePath(inner.x(), inner.y(), inner.width(), inner.height(), 5).toPainterPath(),
                                B.height());
    if (m_drawsGradientBackground) {
        if (_mustRegenerateGradients) {
            boxGradient() = KRColorInterpolation::buildBoxGradient(m_gradientStartColor, m_gradientEndColor);
            _mustRegenerateGradients = false;
        }
        painter.save();
        painter.setClipPath(outline);
        // The image is stretched over the whole box and the clip trims it to the outline.
        painter.drawImage(B, boxGradient());
        painter.restore();
    } else {
        painter.fillPath(outline, m_backgroundColor);
    }
    const QFontMetricsF metrics(m_titleFont);
    const QSizeF titleSize(metrics.horizontalAdvance(m_title), metrics.height());
    const QRectF T = titleRect(B, titleSize);
    if (!m_title.isEmpty()) {
        painter.fillPath(
            KRDesignSpace::toWidget(titlePath(inner, 5, T, m_drawsFullTitleBar).toPainterPath(), B.height()),
            frameColor());
        painter.setFont(m_titleFont);
        painter.setPen(m_titleColor);
        const QRectF shown = KRDesignSpace::toWidget(T, B.height());
        painter.drawText(shown, Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(m_title, Qt::ElideRight, shown.width()));
    }
    // Stroked last, so the line stays visible over the fill and the title bar.
    if (m_borderWidth > 0) {
        painter.setPen(QPen(frameColor(), m_borderWidth));
        painter.drawPath(outline);
    }
}
