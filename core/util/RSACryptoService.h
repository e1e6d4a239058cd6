#pragma once

#include <QString>

#include <openssl/evp.h>

#include <memory>

// RSA keys as RSAKeyValue XML: each number an unsigned big-endian byte string without
// leading zero bytes, in Base64, elements in a fixed order with no white space.
class RSACryptoService {
public:
    struct KeyDeleter {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    using RSAKey = std::unique_ptr<EVP_PKEY, KeyDeleter>;

    // Modulus and Exponent; null for a missing or non-RSA key.
    static QString getPublicKeyXML(const EVP_PKEY* key);
    // Modulus, Exponent, P, Q, DP, DQ, InverseQ, D; null unless the key holds them all.
    static QString getPrivateKeyXML(const EVP_PKEY* key);

    // A key of n and e; null unless the text begins with "<RSAKeyValue>", ends with
    // "</RSAKeyValue>" and holds each element as non-empty Base64.
    static RSAKey getRSAFromXMLPublicKey(const QString& xml);
    // A key of all the private parts; null under the same conditions.
    static RSAKey getRSAFromXMLPrivateKey(const QString& xml);
};
