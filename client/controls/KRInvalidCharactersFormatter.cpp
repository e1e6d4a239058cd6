/*
 * Screens typed text against a list of unwanted 16-bit codes. validate in the base class calls the
 * check, which stops at the first match and refuses with an error text and a beep; otherwise the
 * text is passed back unchanged.
 */
#include "client/controls/KRInvalidCharactersFormatter.h"

KRInvalidCharactersFormatter* KRInvalidCharactersFormatter::invalidCharactersFormatter(QObject* parent)
{
    return new KRInvalidCharactersFormatter(parent);
}

void KRInvalidCharactersFormatter::addInvalidChar(char16_t character)
{
    m_invalidChars.append(character);
}

bool KRInvalidCharactersFormatter::containsInvalidChar(const QString& text) const
{
    // A character stored as a surrogate pair is tested as two separate codes.
    for (QChar c : text) {
        if (m_invalidChars.contains(c.unicode()))
            return true;
    }
    return false;
}

bool KRInvalidCharactersFormatter::isPartialStringValid(const QString& partialString, QString* newEditingString,
                                                  QString* error) const
{
    if (containsInvalidChar(partialString))
        return refuse(newEditingString, error, QStringLiteral("Invalid character"));
    return accept(partialString, newEditingString);
}
