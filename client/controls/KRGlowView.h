#pragma once

#include "client/controls/KRBackgroundedView.h"

// A view with a soft coloured glow inside its border (none without a glow colour); a
// background colour, when set, is drawn over it.
class KRGlowView : public KRBackgroundedView {
    Q_OBJECT
public:
    using KRBackgroundedView::KRBackgroundedView;

    void setGlowColor(const QColor& color) { m_glowColor = color; }
    QColor getGlowColor() const { return m_glowColor; }
    void setCornerRadius(double radius) { m_cornerRadius = radius; }
    double getCornerRadius() const { return m_cornerRadius; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void drawGlow(QPainter& painter);

    QColor m_glowColor;
    double m_cornerRadius = 5;
};
