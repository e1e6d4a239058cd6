/*
 * Adds a highlight flag and colour to the glow view; both must be set before anything extra is
 * painted.
 */
#pragma once

#include "client/controls/KRGlowView.h"

// A glow view that can be filled with a highlight colour.
class KRHighlightedView : public KRGlowView {
    Q_OBJECT
public:
    using KRGlowView::KRGlowView;

    // Only stored; the caller requests the repaint.
    void setIsHighlighted(bool value) { m_isHighlighted = value; }
    bool getIsHighlighted() const { return m_isHighlighted; }
    void setHighlightColor(const QColor& color) { m_highlightColor = color; }
    QColor getHighlightColor() const { return m_highlightColor; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_isHighlighted = false;
    // Invalid until set, which means no highlight.
    QColor m_highlightColor;
};
