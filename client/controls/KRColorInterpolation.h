#pragma once

#include <QColor>
#include <QImage>

// The client's vertical gradient images. The two process-wide colour slots are filled
// by each builder just before it computes its pixels, as the browser's own pixel builders
// expect.
struct KRInterpColor {
    float alpha = 1, red = 0, green = 0, blue = 0;
};

class KRColorInterpolation {
public:
    static KRInterpColor interp_minColor;
    static KRInterpColor interp_maxColor;

    // One pixel between the slots at t (0..1): each of red, green and blue is
    // min + (max - min) x t, times 255, clamped to 0..255 and truncated; opaque.
    static QRgb interpolate(double t);

    // 1 x 128: top c + upper, middle c + middle, bottom c + lower (each component raised).
    static QImage buildGradient(const QColor& color, float lowerDif, float middleDif, float upperDif);
    // 1 x 64 from start (top) to end (bottom); only red, green and blue count.
    static QImage buildBoxGradient(const QColor& start, const QColor& end);
    // 1 x 32 from min (top) to max: ((1 - t) x min + t x max) x 255 per component.
    static QImage buildHeaderGradient(const QColor& min, const QColor& max);

    static KRInterpColor raised(const QColor& color, float dif);
    static KRInterpColor slot(const QColor& color);
};
