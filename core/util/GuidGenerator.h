#pragma once

#include <QString>

// Identifiers of new records: 16 random bytes as upper-case hex in groups of 8, 4, 4,
// 4 and 12 joined by "-". All 128 bits are random (no version or variant bits).
class GuidGenerator {
public:
    // Null when no random bytes could be had.
    static QString generate();
};
