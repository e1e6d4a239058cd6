#pragma once

#include <QColor>
#include <QHash>
#include <QImage>

// The shaded fills of the grouping outlines' boxes, shared by every grouping outline:
// one 1 x 64 image per base colour (keyed to two decimals), from base - 0.1 at the top
// to base + 0.1 at the bottom, at most 16 of them. Each kind of fill remembers its last
// base colour; a new one empties the whole cache. Main thread only.
class KRGroupGradientCache {
public:
    enum Kind { Normal, AlternateSelected, Selected };
    static constexpr int kSlots = 16;

    // The image for the base colour, built on first use; null once all slots are taken.
    static const QImage* imageFor(Kind kind, const QColor& base);
    static QString keyFor(const QColor& base);
    static QImage buildImage(const QColor& base);

    // Tests: how many slots are in use, and a cache emptied as at start.
    static int slotsUsed();
    static void reset();

private:
    static void empty();

    static QImage s_gradientImages[kSlots];
    static QHash<QString, int> s_indexesInGradientArray;
    static int s_maxIndex;
    static QColor s_lastBase[3];
};
