/*
 * Runs one side of the key agreement with OpenSSL big numbers. computeX draws the secret exponent
 * and returns the public value to send; setKeyExchangeData checks and stores what the peer sent;
 * computeKey combines the two. Those first two steps may come in either order, but both must have
 * succeeded before computeKey gives a key. The object owns its four numbers, and a null pointer
 * means that the value is not set.
 */
#include "service/protocol/DHCalculator.h"

#include "core/util/KRLog.h"
#include "core/util/RNGenerator.h"

#include <openssl/crypto.h>

KR_DEFINE_LOGGER("DHCalculator")

namespace {

// The published SKIP 1024-bit prime.
const unsigned char SKIP_1024_MODULUS_BYTES[128] = {
    0xF4, 0x88, 0xFD, 0x58, 0x4E, 0x49, 0xDB, 0xCD, 0x20, 0xB4, 0x9D, 0xE4, 0x91, 0x07, 0x36, 0x6B,
    0x33, 0x6C, 0x38, 0x0D, 0x45, 0x1D, 0x0F, 0x7C, 0x88, 0xB3, 0x1C, 0x7C, 0x5B, 0x2D, 0x8E, 0xF6,
    0xF3, 0xC9, 0x23, 0xC0, 0x43, 0xF0, 0xA5, 0x5B, 0x18, 0x8D, 0x8E, 0xBB, 0x55, 0x8C, 0xB8, 0x5D,
    0x38, 0xD3, 0x34, 0xFD, 0x7C, 0x17, 0x57, 0x43, 0xA3, 0x1D, 0x18, 0x6C, 0xDE, 0x33, 0x21, 0x2C,
    0xB5, 0x2A, 0xFF, 0x3C, 0xE1, 0xB1, 0x29, 0x40, 0x18, 0x11, 0x8D, 0x7C, 0x84, 0xA7, 0x0A, 0x72,
    0xD6, 0x86, 0xC4, 0x03, 0x19, 0xC8, 0x07, 0x29, 0x7A, 0xCA, 0x95, 0x0C, 0xD9, 0x96, 0x9F, 0xAB,
    0xD0, 0x0A, 0x50, 0x9B, 0x02, 0x46, 0xD3, 0x08, 0x3D, 0x66, 0xA4, 0x5D, 0x41, 0x9F, 0x9C, 0x7C,
    0xBD, 0x89, 0x4B, 0x22, 0x19, 0x26, 0xBA, 0xAB, 0xA2, 0x5E, 0xC3, 0x55, 0xE9, 0x2F, 0x78, 0xC7,
};

// 100 random bytes read as one number: an 800-bit exponent.
constexpr int kExponentBytes = 100;
// The modulus has 309 decimal digits; a longer text (after its leading zeros) is out of range.
constexpr int kMaxDecimalDigits = 309;

// BN_bn2dec allocates the text, so it is copied into the QString and released with OPENSSL_free.
// The null QString on failure is what callers of computeX and getKeyExchangeData see.
QString toDecimal(const BIGNUM* number)
{
    char* text = BN_bn2dec(number);
    if (!text)
        return QString();
    QString result = QString::fromLatin1(text);
    OPENSSL_free(text);
    return result;
}

} // namespace

DHCalculator::DHCalculator()
{
    m_n = BN_bin2bn(SKIP_1024_MODULUS_BYTES, int(sizeof SKIP_1024_MODULUS_BYTES), nullptr);
    // BN_dec2bn returns the number of digits read, or 0 on failure. A missing generator or modulus
    // is not reported here; computeX tests for both.
    if (!BN_dec2bn(&m_g, "2"))
        m_g = nullptr;
}

// The delegated constructor must run first, because the range check on the peer's value compares
// it with the modulus.
DHCalculator::DHCalculator(const QString& keyExchangeData) : DHCalculator()
{
    setKeyExchangeData(keyExchangeData);
}

DHCalculator::~DHCalculator()
{
    BN_free(m_g);
    BN_free(m_n);
    // The exponent is secret, so its memory is wiped as it is freed; the other three numbers are
    // public. These calls accept null.
    BN_clear_free(m_seed);
    BN_free(m_y);
}

QByteArray DHCalculator::modulusBytes()
{
    return QByteArray(reinterpret_cast<const char*>(SKIP_1024_MODULUS_BYTES), int(sizeof SKIP_1024_MODULUS_BYTES));
}

QString DHCalculator::computeX()
{
    if (!m_g || !m_n)
        return QString();
    // The old exponent goes before the new one is drawn. If the random bytes fall short, none is
    // left, and computeKey returns null instead of using an exponent that belongs to an earlier
    // public value.
    BN_clear_free(m_seed);
    m_seed = nullptr;

    QByteArray random = RNGenerator::generate(kExponentBytes);
    if (random.size() != kExponentBytes)
        return QString();
    m_seed = BN_bin2bn(reinterpret_cast<const unsigned char*>(random.constData()), int(random.size()), nullptr);
    // BN_bin2bn has made its own copy, so the raw exponent bytes are wiped at once.
    OPENSSL_cleanse(random.data(), size_t(random.size()));
    if (!m_seed)
        return QString();

    BN_CTX* context = BN_CTX_new();
    BIGNUM* x = BN_new();
    QString result;
    if (context && x && BN_mod_exp(x, m_g, m_seed, m_n, context))
        result = toDecimal(x);
    else
        KR_LOG_ERROR(QStringLiteral("Unable to compute the public value"));
    BN_free(x);
    BN_CTX_free(context);
    return result;
}

void DHCalculator::setKeyExchangeData(const QString& keyExchangeData)
{
    BN_free(m_y);
    m_y = nullptr;
    if (keyExchangeData.isNull())
        return;

    // Digits only; BN_dec2bn alone would take the leading digits of any text.
    qsizetype first = 0;
    // Stops before the last character, so "0005" becomes "5" and "000" becomes "0", never an empty
    // text. Zeros therefore do not count towards the digit limit.
    while (first < keyExchangeData.size() - 1 && keyExchangeData.at(first) == QLatin1Char('0'))
        ++first;
    const QString digits = keyExchangeData.mid(first);
    bool decimal = !digits.isEmpty() && digits.size() <= kMaxDecimalDigits;
    for (QChar c : digits)
        decimal = decimal && c >= QLatin1Char('0') && c <= QLatin1Char('9');

    BIGNUM* y = nullptr;
    bool inRange = false;
    if (decimal && BN_dec2bn(&y, digits.toLatin1().constData())) {
        // A peer value of 0, 1 or p-1 (or beyond the modulus) would force a known secret.
        BIGNUM* limit = BN_dup(m_n);
        // limit is a copy, so m_n keeps its value while p-1 is formed. Both comparisons are
        // strict: 2 and p-2 pass, 1 and p-1 do not.
        inRange = limit && BN_sub_word(limit, 1) && BN_cmp(y, BN_value_one()) > 0 && BN_cmp(y, limit) < 0;
        BN_free(limit);
    }
    if (!inRange) {
        BN_free(y);
        KR_LOG_ERROR(QStringLiteral("Refusing the peer's key exchange value: not a number between 1 and p-1"));
        return;
    }
    m_y = y;
}

QString DHCalculator::getKeyExchangeData() const
{
    return m_y ? toDecimal(m_y) : QString();
}

// Raises the peer's value to the own exponent modulo p. Both sides must turn the secret into the
// same bytes: a secret of 255 gives the three characters "255", not the byte 0xFF, and has no
// leading zeros.
QByteArray DHCalculator::computeKey()
{
    if (!m_y || !m_seed || !m_n)
        return QByteArray();
    BN_CTX* context = BN_CTX_new();
    BIGNUM* secret = BN_new();
    QByteArray key;
    if (context && secret && BN_mod_exp(secret, m_y, m_seed, m_n, context)) {
        char* text = BN_bn2dec(secret);
        if (text) {
            key = QByteArray(text);
            OPENSSL_clear_free(text, qstrlen(text));
        }
    }
    if (key.isNull())
        KR_LOG_ERROR(QStringLiteral("Unable to compute the session key"));
    BN_clear_free(secret);
    BN_CTX_free(context);
    return key;
}
