#pragma once

#include <QFont>
#include <QHash>

#include <optional>

// Fonts by name and size, each made once. A name is a family, optionally followed by
// " Bold"; the design's faces (Helvetica, Lucida Grande) stand for the desktop's sans
// serif. Sizes are in points of the design (pixels here) and agree to four decimals.
class KRFontWell {
public:
    static KRFontWell* getInstance();

    // Nothing for a family the system does not know (and nothing is kept).
    std::optional<QFont> fontWithName(const QString& name, double size);
    static QString keyFor(const QString& name, double size);

private:
    KRFontWell() = default;
    QHash<QString, QFont> m_cachedFonts;
};
