#pragma once

#include <QByteArray>

// Keyed digests and the text cipher used towards the appliance.
class Crypto {
public:
    // The 20-byte HMAC-SHA1 of data under key.
    static QByteArray hmac_sha1(const QByteArray& data, const QByteArray& key);
};
