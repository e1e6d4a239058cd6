/*
 * Checks the Diffie-Hellman exchange from both ends and at its edges. OpenSSL's big numbers give
 * an independent view of the modulus and of values next to it. Each side calls computeX for its
 * exponent and public value, takes the other's value through setKeyExchangeData, and then
 * computeKey gives the shared key. A key exists only when both an exponent and an accepted peer
 * value are present.
 */
#include "service/protocol/DHCalculator.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <openssl/bn.h>

namespace {

// 256 hex digits, so 128 bytes or 1024 bits.
const char* kSkipPrimeHex =
    "F488FD584E49DBCD20B49DE49107366B336C380D451D0F7C88B31C7C5B2D8EF6F3C923C043F0A55B188D8EBB558CB85D"
    "38D334FD7C175743A31D186CDE33212CB52AFF3CE1B1294018118D7C84A70A72D686C40319C807297ACA950CD9969FAB"
    "D00A509B0246D3083D66A45D419F9C7CBD894B221926BAABA25EC355E92F78C7";

QString modulusDecimal(long delta)
{
    // Must start as null: BN_hex2bn then allocates the number, which is released with BN_free
    // below. The decimal text is a separate allocation, freed with OPENSSL_free once it has been
    // copied.
    BIGNUM* n = nullptr;
    BN_hex2bn(&n, kSkipPrimeHex);
    if (delta >= 0)
        BN_add_word(n, static_cast<BN_ULONG>(delta));
    else
        BN_sub_word(n, static_cast<BN_ULONG>(-delta));
    char* text = BN_bn2dec(n);
    QString result = QString::fromLatin1(text);
    OPENSSL_free(text);
    BN_free(n);
    return result;
}

} // namespace

TEST(DHCalculatorTest, ModulusIsThePublishedSkipPrime)
{
    EXPECT_EQ(DHCalculator::modulusBytes().toHex().toUpper(), QByteArray(kSkipPrimeHex));
    BIGNUM* n = nullptr;
    ASSERT_TRUE(BN_hex2bn(&n, kSkipPrimeHex));
    BN_CTX* context = BN_CTX_new();
    EXPECT_EQ(BN_check_prime(n, context, nullptr), 1);
    BN_CTX_free(context);
    BN_free(n);
}

TEST(DHCalculatorTest, BothSidesAgreeOnTheKey)
{
    DHCalculator service;
    DHCalculator appliance;
    const QString x = service.computeX();
    const QString y = appliance.computeX();
    ASSERT_FALSE(x.isEmpty());
    ASSERT_FALSE(y.isEmpty());
    EXPECT_NE(x, y);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[1-9][0-9]*$")).match(x).hasMatch());

    service.setKeyExchangeData(y);
    appliance.setKeyExchangeData(x);
    const QByteArray key = service.computeKey();
    ASSERT_FALSE(key.isEmpty());
    // A number below 2 to the 1024 has at most 309 decimal digits.
    EXPECT_LE(key.size(), 309);
    EXPECT_EQ(key, appliance.computeKey());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[1-9][0-9]*$")).match(QString::fromLatin1(key)).hasMatch());

    // A new exponent forgets the old one: the key now belongs to the new public value only.
    service.computeX();
    // The peer value is still set, so a key is computed, but from the new exponent.
    EXPECT_NE(service.computeKey(), key);
}

TEST(DHCalculatorTest, NoKeyWithoutExponentOrPeerValue)
{
    // The constructor's argument is the peer value, so only the exponent is missing here.
    DHCalculator noExponent(QStringLiteral("12345"));
    EXPECT_TRUE(noExponent.computeKey().isNull());

    DHCalculator noPeer;
    noPeer.computeX();
    EXPECT_TRUE(noPeer.computeKey().isNull());
    EXPECT_TRUE(noPeer.getKeyExchangeData().isNull());
}

TEST(DHCalculatorTest, PeerValueIsReadAsADecimalNumber)
{
    DHCalculator calculator;
    calculator.setKeyExchangeData(QStringLiteral("000123456789"));
    EXPECT_EQ(calculator.getKeyExchangeData(), QStringLiteral("123456789"));
    calculator.setKeyExchangeData(QStringLiteral("42"));
    EXPECT_EQ(calculator.getKeyExchangeData(), QStringLiteral("42"));
}

TEST(DHCalculatorTest, PeerValueOutsideTheGroupIsRefused)
{
    // Covers 0, 1 and the modulus with its two neighbours, then text that is not a plain decimal
    // number, and last a number of 401 digits.
    const QString refused[] = {
        QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("0001"), modulusDecimal(-1), modulusDecimal(0),
        modulusDecimal(1), QStringLiteral(""), QStringLiteral("-5"), QStringLiteral("12abc"),
        QStringLiteral(" 12"), QStringLiteral("1") + QString(400, QLatin1Char('0')),
    };
    for (const QString& value : refused) {
        DHCalculator calculator;
        calculator.computeX();
        // A good value goes in first, so the null checks also prove that a refused value clears
        // the earlier one instead of leaving it in use.
        calculator.setKeyExchangeData(QStringLiteral("7"));
        calculator.setKeyExchangeData(value);
        EXPECT_TRUE(calculator.getKeyExchangeData().isNull()) << value.left(40).toStdString();
        EXPECT_TRUE(calculator.computeKey().isNull()) << value.left(40).toStdString();
    }
    // The smallest and the largest accepted values, 2 and the modulus less 2; their outer
    // neighbours are among those refused above.
    DHCalculator edge;
    edge.setKeyExchangeData(QStringLiteral("2"));
    EXPECT_EQ(edge.getKeyExchangeData(), QStringLiteral("2"));
    edge.setKeyExchangeData(modulusDecimal(-2));
    EXPECT_EQ(edge.getKeyExchangeData(), modulusDecimal(-2));
}
