#pragma once

#include <QtGlobal>

// The mapping between a POSIX mode and the 32-bit attribute word that carries it in a
// Windows attribute field: bit 31 marks a word carrying a mode, the mode sits in the
// upper half, bit 7 is always set, bit 0 is the read-only flag.
class KRFileAttributesConversion {
public:
    static bool isMac(quint32 attributes);
    static quint32 macToWin(quint32 mode);
    // The mode of a word with bit 31 (bit 15 is then set too); otherwise 0440 for a
    // read-only word and 0660 for a writable one.
    static quint32 winToMac(quint32 attributes);
};
