/*
 * Computes gradient images one pixel wide, row by row. buildGradient and buildBoxGradient load the
 * two shared slots first and then call interpolate, which reads them; the other order would use
 * colours left by an earlier call. buildHeaderGradient blends its arguments directly and leaves
 * the slots alone.
 */
#include "client/controls/KRColorInterpolation.h"

#include <algorithm>
#include <cmath>

KRInterpColor KRColorInterpolation::interp_minColor;
KRInterpColor KRColorInterpolation::interp_maxColor;

namespace {

int component(double value)
{
    // Clamping comes before truncation, because raised components can leave 0..1: 0.5 gives 127
    // and 1.2 gives 255.
    return int(std::trunc(std::clamp(value * 255.0, 0.0, 255.0)));
}

}

QRgb KRColorInterpolation::interpolate(double t)
{
    const KRInterpColor& a = interp_minColor;
    const KRInterpColor& b = interp_maxColor;
    return qRgb(component(a.red + (b.red - a.red) * t), component(a.green + (b.green - a.green) * t),
                component(a.blue + (b.blue - a.blue) * t));
}

KRInterpColor KRColorInterpolation::raised(const QColor& color, float dif)
{
    // Not clamped here: 0.9 raised by 0.2 stays about 1.1, so the blend runs towards that value
    // and its pixels reach 255 before the end.
    return {1, float(color.redF() + dif), float(color.greenF() + dif), float(color.blueF() + dif)};
}

KRInterpColor KRColorInterpolation::slot(const QColor& color)
{
    return {1, float(color.redF()), float(color.greenF()), float(color.blueF())};
}

QImage KRColorInterpolation::buildGradient(const QColor& color, float lowerDif, float middleDif, float upperDif)
{
    QImage image(1, 128, QImage::Format_RGB32);
    // The lower half is filled upwards: row 127 gets the lower colour and row 64 the middle one.
    interp_minColor = raised(color, lowerDif);
    interp_maxColor = raised(color, middleDif);
    for (int i = 0; i <= 63; ++i)
        image.setPixel(0, 127 - i, interpolate(i / 63.0));
    // The upper half starts from the middle colour again, so rows 63 and 64 are equal and row 0
    // gets the upper colour.
    interp_minColor = raised(color, middleDif);
    interp_maxColor = raised(color, upperDif);
    for (int i = 0; i <= 63; ++i)
        image.setPixel(0, 63 - i, interpolate(i / 63.0));
    return image;
}

QImage KRColorInterpolation::buildBoxGradient(const QColor& start, const QColor& end)
{
    QImage image(1, 64, QImage::Format_RGB32);
    interp_minColor = slot(start);
    interp_maxColor = slot(end);
    // Filled from the top down, unlike buildGradient.
    for (int i = 0; i <= 63; ++i)
        image.setPixel(0, i, interpolate(i / 63.0));
    return image;
}

QImage KRColorInterpolation::buildHeaderGradient(const QColor& min, const QColor& max)
{
    QImage image(1, 32, QImage::Format_RGB32);
    for (int i = 0; i <= 31; ++i) {
        // Dividing by 31, not 32, makes the last row exactly max.
        const double t = i / 31.0;
        auto mix = [t](double a, double b) { return component((1 - t) * a + t * b); };
        image.setPixel(0, i, qRgb(mix(min.redF(), max.redF()), mix(min.greenF(), max.greenF()),
                                  mix(min.blueF(), max.blueF())));
    }
    return image;
}
