/*
 * Asks its formatters in the order they were added and falls through to accept when none refuses.
 */
#include "client/controls/KRChainFormatter.h"

KRChainFormatter* KRChainFormatter::chainFormatter(QObject* parent)
{
    return new KRChainFormatter(parent);
}

void KRChainFormatter::addFormatter(KRFormatter* formatter)
{
    if (!formatter)
        return;
    // Reparenting makes the chain delete the formatter with itself.
    formatter->setParent(this);
    m_formatters.append(formatter);
}

bool KRChainFormatter::isPartialStringValid(const QString& partialString, QString* newEditingString,
                                            QString* error) const
{
    for (const KRFormatter* formatter : m_formatters) {
        // Each formatter sees the same partial string, not a replacement proposed by an earlier
        // one.
        if (!formatter->isPartialStringValid(partialString, newEditingString, error))
            return false;
    }
    return accept(partialString, newEditingString);
}
