/*
 * Checks a text as a dotted IPv4 address, part by part.
 */
#include "client/discovery/KRIpValidator.h"

#include <QStringList>

bool KRIpValidator::isValidIp(const QString& ip)
{
    if (ip.isNull() || ip.contains(QLatin1Char(' ')))
        return false;
    const QStringList parts = ip.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        if (part.isEmpty())
            return false;
        // The digit test comes first because toULongLong() would also accept a sign, as in "+1".
        for (const QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        // A number too long for 64 bits clears ok and is refused; "007" reads as 7 and passes.
        bool ok = false;
        const qulonglong value = part.toULongLong(&ok, 10);
        if (!ok || value > 255)
            return false;
    }
    return true;
}
