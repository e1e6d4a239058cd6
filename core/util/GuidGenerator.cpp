/*
 * Cuts the 32 hex digits of 16 random bytes into a GUID; a shorter read gives a null string, not a
 * partial identifier.
 */
#include "core/util/GuidGenerator.h"

#include "core/util/HexUtil.h"
#include "core/util/RNGenerator.h"

QString GuidGenerator::generate()
{
    const QByteArray bytes = RNGenerator::generate(16);
    if (bytes.size() != 16)
        return QString();
    const QString hex = HexUtil::dataToHex(bytes);
    return QStringLiteral("%1-%2-%3-%4-%5")
        .arg(hex.mid(0, 8), hex.mid(8, 4), hex.mid(12, 4), hex.mid(16, 4), hex.mid(20, 12));
}
