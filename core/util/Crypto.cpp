#include "core/util/Crypto.h"

#include "core/util/HMAC.h"
#include "core/util/SHA1.h"

QByteArray Crypto::hmac_sha1(const QByteArray& data, const QByteArray& key)
{
    QByteArray digest(SHA1::SHA1HashSize, '\0');
    HMAC::hmac_sha1(reinterpret_cast<const uint8_t*>(data.constData()), int(data.size()),
                    reinterpret_cast<const uint8_t*>(key.constData()), int(key.size()),
                    reinterpret_cast<uint8_t*>(digest.data()));
    return digest;
}
