#pragma once

#include <QColor>

// Colours from 0-255 components, and the status colours of the web access screens.
class KRColorWell {
public:
    static QColor colorWithRed(quint8 red, quint8 green, quint8 blue)
    {
        return QColor::fromRgbF(float(red / 255.0), float(green / 255.0), float(blue / 255.0), 1.0f);
    }
    static QColor darkSeaGreen() { return colorWithRed(43, 188, 143); } // all is well
    static QColor darkKhaki() { return colorWithRed(189, 183, 107); }    // a warning
    static QColor rosyBrown() { return colorWithRed(188, 143, 143); }    // an error
};
