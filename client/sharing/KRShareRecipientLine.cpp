/*
 * Appends each name with its separator and chops the last one at the end; an empty list gives an
 * empty line.
 */
#include "client/sharing/KRShareRecipientLine.h"

QString KRShareRecipientLine::joinedNames(const QStringList& names)
{
    QString line;
    for (const QString& name : names) {
        if (line.size() + name.size() > kMaxLength) {
            line += QStringLiteral("..., ");
            break;
        }
        line += name + QStringLiteral(", ");
    }
    if (line.size() > 2)
        line.chop(2);
    return line;
}
