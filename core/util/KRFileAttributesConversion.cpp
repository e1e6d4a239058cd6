/*
 * Packs a POSIX mode into a Windows attribute word and unpacks it, falling back on the read-only
 * flag for words without a mode.
 */
#include "core/util/KRFileAttributesConversion.h"

namespace {
constexpr quint32 kCarriesMode = 0x80000000u;
constexpr quint32 kAlwaysSet = 0x80u;
constexpr quint32 kReadOnly = 0x1u;
constexpr quint32 kOwnerWrite = 0200;
}

bool KRFileAttributesConversion::isMac(quint32 attributes)
{
    return (attributes & kCarriesMode) != 0;
}

quint32 KRFileAttributesConversion::macToWin(quint32 mode)
{
    // Mode 0100644 (0x81A4) gives 0x81A40080; without the owner's write bit, 0100444 gives
    // 0x81240081.
    quint32 word = (mode << 16) | kCarriesMode | kAlwaysSet;
    if ((mode & kOwnerWrite) == 0)
        word |= kReadOnly;
    return word;
}

quint32 KRFileAttributesConversion::winToMac(quint32 attributes)
{
    if (isMac(attributes))
        return attributes >> 16;
    return (attributes & kReadOnly) ? 0440 : 0660;
}
