/*
 * Writes XML tags one at a time onto the end of a string the caller owns. Nothing records which
 * elements are open, so the caller must close each one that was not final, innermost first.
 */
#include "core/util/NSCatMutableString.h"

void NSCatMutableString::appendXmlElement(QString& self, const QString& name,
                                          const QVariantMap& attributes, bool isFinal)
{
    if (name.isNull())
        return;
    QString attributeText;
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
        // The characters that would end the value or start markup are escaped, so a
        // value can never break the element.
        QString value = it.value().isNull() ? QStringLiteral("(null)") : it.value().toString();
        // The ampersand must go first: replaced later, it would turn an "&lt;" just written into
        // "&amp;lt;".
        value.replace(QLatin1Char('&'), QLatin1String("&amp;"))
            .replace(QLatin1Char('<'), QLatin1String("&lt;"))
            .replace(QLatin1Char('"'), QLatin1String("&quot;"));
        attributeText += QLatin1Char(' ') + it.key() + QLatin1String("=\"") + value + QLatin1Char('"');
    }
    self += QLatin1Char('<') + name + attributeText + (isFinal ? QLatin1String("/>") : QLatin1String(">"));
}

void NSCatMutableString::appendXmlEndElement(QString& self, const QString& name)
{
    if (name.isNull())
        return;
    self += QLatin1String("</") + name + QLatin1Char('>');
}
