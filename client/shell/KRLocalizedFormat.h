#pragma once

#include <QString>
#include <QStringList>

// The shell's line formats are translated texts with the placeholders %1, %2, ...; while
// a key has no English text yet (the key itself comes back), the arguments follow it, so a
// line still shows its values.
class KRLocalizedFormat {
public:
    static QString fill(const QString& format, const QStringList& arguments);
    // A tool tip that shows the text as it is: Qt reads a tool tip that looks like markup
    // as markup, and the service's and the appliance's texts are never markup.
    static QString plainToolTip(const QString& text);
};
