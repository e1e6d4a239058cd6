#pragma once

#include <QByteArray>

// Random bytes from the kernel's generator.
class RNGenerator {
public:
    // count random bytes; null when they cannot all be had (or count is negative).
    static QByteArray generate(qsizetype count);
};
