#pragma once

#include <QString>

// The dotted-quad check of the network settings: four parts of decimal digits, each 0 to
// 255 (leading zeros allowed), nothing else, not even a space.
class KRIpValidator {
public:
    KRIpValidator() = delete;
    static bool isValidIp(const QString& ip);
};
