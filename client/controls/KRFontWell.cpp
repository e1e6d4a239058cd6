/*
 * Resolves a font name and a size to a QFont and caches it under a text key in one process-wide
 * instance. A font is stored only after the family check, so a family installed later can still be
 * found.
 */
#include "client/controls/KRFontWell.h"

#include <QFontDatabase>

#include <cmath>

KRFontWell* KRFontWell::getInstance()
{
    static KRFontWell* kFontWell = new KRFontWell;
    return kFontWell;
}

QString KRFontWell::keyFor(const QString& name, double size)
{
    // Helvetica at 12 gives the key Helvetica12.0000.
    return name + QString::asprintf("%3.4f", size);
}

std::optional<QFont> KRFontWell::fontWithName(const QString& name, double size)
{
    if (name.isEmpty())
        return std::nullopt;
    const QString key = keyFor(name, size);
    auto it = m_cachedFonts.constFind(key);
    if (it != m_cachedFonts.constEnd())
        return *it;
    QString family = name;
    bool bold = false;
    for (const QString& suffix : {QStringLiteral(" Bold"), QStringLiteral("-Bold")}) {
        if (family.endsWith(suffix)) {
            family.chop(suffix.size());
            bold = true;
        }
    }
    static const QStringList designFaces{QStringLiteral("Helvetica"), QStringLiteral("Lucida Grande")};
    // The design faces skip the system check, since the style hint lets Qt substitute a sans serif
    // for them.
    if (!designFaces.contains(family) && !QFontDatabase::hasFamily(family))
        return std::nullopt;
    QFont font(family);
    font.setStyleHint(QFont::SansSerif);
    // Whole pixels, at least 1: 12.4 gives 12, 12.5 gives 13 and 0.2 gives 1.
    font.setPixelSize(std::max(1, int(std::lround(size))));
    font.setBold(bold);
    m_cachedFonts.insert(key, font);
    return font;
}
