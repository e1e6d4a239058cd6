/*
 * Checks the length of a text while it is being edited and answers through the base class's
 * accept() or refuse().
 */
#include "client/controls/KRTextLengthFormatter.h"

KRTextLengthFormatter* KRTextLengthFormatter::textLengthFormatter(QObject* parent)
{
    return new KRTextLengthFormatter(parent);
}

bool KRTextLengthFormatter::isPartialStringValid(const QString& partialString, QString* newEditingString,
                                                 QString* error) const
{
    // Counts UTF-16 units, so an emoji usually takes two or more.
    if (quint64(partialString.size()) > m_maxLength)
        return refuse(newEditingString, error, QStringLiteral("String too long."));
    return accept(partialString, newEditingString);
}
