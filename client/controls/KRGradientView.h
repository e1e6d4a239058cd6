#pragma once

#include "client/controls/KROutlineView.h"

#include <QImage>

// A row view whose background is a three-stop vertical gradient, with gradients of its
// own for the two selection states (from the palette's highlight colours). The images
// are shared by every gradient view and rebuilt only when their colour changes.
class KRGradientView : public KROutlineView {
    Q_OBJECT
public:
    explicit KRGradientView(QWidget* parent = nullptr);

    void setGradientColor(const QColor& color) { m_gradientColor = color; }
    QColor getGradientColor() const { return m_gradientColor; }
    void setDrawGradient(bool value) { m_drawGradient = value; }
    bool getDrawGradient() const { return m_drawGradient; }
    void setGradientLowerDif(float lower, float middle, float upper);

    QImage buildGradient(const QColor& color) const;
    // Draws into the painter, which paints this view.
    void drawGradient(QPainter& painter, const QRectF& rect);

    // Where the image goes in a rectangle (design coordinates, y up): inside the highlight
    // offset, above the bottom offset, an odd number of points high.
    static QRectF targetRect(const QRectF& rect, double highlightOffset, double bottomOffset);
    // Tests: how many gradient images were built so far.
    static int buildCount();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_gradientColor = QColor::fromRgbF(0.8f, 0.8f, 0.8f);
    float m_upperGradientDif = 0.15f;
    float m_middleGradientDif = 0;
    float m_lowerGradientDif = 0.08f;
    bool m_drawGradient = true;
};
