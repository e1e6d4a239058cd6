/*
 * Looks a base colour up by its rounded key and builds a gradient image in the next free slot when
 * there is none. The returned pointer leads into the static slot array, so the image behind it
 * lasts only until the cache is next emptied.
 */
#include "client/views/KRGroupGradientCache.h"

#include "client/controls/KRColorInterpolation.h"

QImage KRGroupGradientCache::s_gradientImages[KRGroupGradientCache::kSlots];
QHash<QString, int> KRGroupGradientCache::s_indexesInGradientArray;
int KRGroupGradientCache::s_maxIndex = -1;
QColor KRGroupGradientCache::s_lastBase[3];

QString KRGroupGradientCache::keyFor(const QColor& base)
{
    return QString::asprintf("%.2f%.2f%.2f", base.redF(), base.greenF(), base.blueF());
}

QImage KRGroupGradientCache::buildImage(const QColor& base)
{
    QImage image(1, 64, QImage::Format_RGB32);
    // The shared slots belong to whoever fills them last: fill them right before use.
    KRColorInterpolation::interp_minColor = KRColorInterpolation::raised(base, -0.1f);
    KRColorInterpolation::interp_maxColor = KRColorInterpolation::raised(base, 0.1f);
    // Dividing by 63 makes the first pixel exactly 0 and the last exactly 1.
    for (int i = 0; i < 64; ++i)
        image.setPixel(0, i, KRColorInterpolation::interpolate(i / 63.0));
    return image;
}

void KRGroupGradientCache::empty()
{
    for (QImage& image : s_gradientImages)
        image = QImage();
    s_indexesInGradientArray.clear();
    s_maxIndex = -1;
}

const QImage* KRGroupGradientCache::imageFor(Kind kind, const QColor& base)
{
    // The kinds share the slots, so a new colour for one kind also drops the others' images, which
    // are rebuilt when next asked for.
    if (s_lastBase[kind] != base) {
        s_lastBase[kind] = base;
        empty();
    }
    const QString key = keyFor(base);
    if (auto found = s_indexesInGradientArray.constFind(key); found != s_indexesInGradientArray.constEnd())
        return &s_gradientImages[*found];
    ++s_maxIndex;
    if (s_maxIndex >= kSlots)
        return nullptr;
    s_indexesInGradientArray.insert(key, s_maxIndex);
    s_gradientImages[s_maxIndex] = buildImage(base);
    return &s_gradientImages[s_maxIndex];
}

int KRGroupGradientCache::slotsUsed()
{
    return int(s_indexesInGradientArray.size());
}

void KRGroupGradientCache::reset()
{
    empty();
    for (QColor& color : s_lastBase)
        color = QColor();
}
