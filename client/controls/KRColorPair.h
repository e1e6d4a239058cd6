/*
 * Keeps two colours as a plain value that is copied and compared as a whole.
 */
#pragma once

#include <QColor>

// The two ends of a gradient. Equal when both colours are.
class KRColorPair {
public:
    // Both colours start out invalid, as a default QColor is.
    KRColorPair() = default;
    KRColorPair(const QColor& minColor, const QColor& maxColor) : m_minColor(minColor), m_maxColor(maxColor) {}
    static KRColorPair colorPairWithMinColor(const QColor& minColor, const QColor& maxColor)
    {
        return KRColorPair(minColor, maxColor);
    }

    QColor getMinColor() const { return m_minColor; }
    QColor getMaxColor() const { return m_maxColor; }
    void setMinColor(const QColor& color) { m_minColor = color; }
    void setMaxColor(const QColor& color) { m_maxColor = color; }

    // QColor also compares the colour model, so the same red stored as RGB and as HSV makes two
    // pairs unequal.
    bool operator==(const KRColorPair& other) const = default;

private:
    QColor m_minColor;
    QColor m_maxColor;
};
