/*
 * Vetoes text for an input field by scanning it for 16-bit codes from a list filled beforehand.
 * The inherited validate hands each candidate text to the check here, which passes the outcome to
 * the base's accept or refuse. With an empty list every text is accepted.
 */
#include "client/controls/KRExcludeCharactersFormatter.h"

KRExcludeCharactersFormatter* KRExcludeCharactersFormatter::excludeCharactersFormatter(QObject* parent)
{
    return new KRExcludeCharactersFormatter(parent);
}

void KRExcludeCharactersFormatter::addExcludedChar(char16_t character)
{
    m_excludedChars.append(character);
}

bool KRExcludeCharactersFormatter::containsExcludedChar(const QString& text) const
{
    for (QChar c : text) {
        if (m_excludedChars.contains(c.unicode()))
            return true;
    }
    return false;
}

bool KRExcludeCharactersFormatter::isPartialStringValid(const QString& partialString, QString* newEditingString,
                                                  QString* error) const
{
    if (containsExcludedChar(partialString))
        return refuse(newEditingString, error, QStringLiteral("Excluded character"));
    return accept(partialString, newEditingString);
}
