#pragma once

#include <QByteArray>
#include <QString>

#include <openssl/bn.h>

// One side of a Diffie-Hellman agreement on the SKIP 1024-bit group (generator 2).
// Public values travel as decimal texts; the session key is the shared secret's decimal
// digits as ASCII bytes. A calculator lives for one exchange. The exponent and the key
// are never logged.
class DHCalculator {
public:
    // Modulus and generator set, no exponent, no peer value.
    DHCalculator();
    // The same, with the peer's value set from the text.
    explicit DHCalculator(const QString& keyExchangeData);
    ~DHCalculator();
    DHCalculator(const DHCalculator&) = delete;
    DHCalculator& operator=(const DHCalculator&) = delete;

    // Draws a new exponent (forgetting the old one) and answers this side's public value;
    // null on failure.
    QString computeX();
    // Sets the peer's public value, replacing an earlier one. A text that is not a
    // decimal number in 1 < y < p-1 is refused and leaves no peer value.
    void setKeyExchangeData(const QString& keyExchangeData);
    // The peer's value as a decimal text; null when none is set.
    QString getKeyExchangeData() const;
    // The session key; null without peer value or exponent, or on failure.
    QByteArray computeKey();

    // The modulus as its 128 big-endian bytes.
    static QByteArray modulusBytes();

private:
    BIGNUM* m_g = nullptr;
    BIGNUM* m_n = nullptr;
    BIGNUM* m_seed = nullptr;
    BIGNUM* m_y = nullptr;
};
