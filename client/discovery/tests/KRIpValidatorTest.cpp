// The dotted-quad check of the network sheet.
#include "client/discovery/KRIpValidator.h"

#include <gtest/gtest.h>

// Each string must be accepted or refused as a whole. Nothing is trimmed or repaired first: a
// blank before, after or inside the address refuses it, as do a sign, a hex prefix, an empty part,
// or three or five parts in place of four.
TEST(KRIpValidatorTest, FourDecimalPartsOfZeroTo255AndNothingElse)
{
    const struct {
        QString ip;
        bool valid;
    } cases[] = {
        {QStringLiteral("192.168.1.1"), true},
        {QStringLiteral("0.0.0.0"), true},
        {QStringLiteral("255.255.255.255"), true},
        {QStringLiteral("010.1.1.1"), true}, // leading zeros read as decimal
        {QStringLiteral("1.2.3.010"), true},
        {QStringLiteral("256.1.1.1"), false},
        {QStringLiteral("1.2.3"), false},
        {QStringLiteral("1.2.3.4.5"), false},
        {QStringLiteral("1..2.3"), false},
        {QStringLiteral("1.2.3."), false},
        {QStringLiteral("1.2.3.-4"), false},
        {QStringLiteral("1.2.3.+4"), false},
        {QStringLiteral(" 1.2.3.4"), false},
        {QStringLiteral("1.2.3.4 "), false},
        {QStringLiteral("1.2 .3.4"), false},
        {QStringLiteral("1.2.3.a"), false},
        {QStringLiteral("1.2.3.0x1"), false},
        {QStringLiteral("1.2.3.99999999999999999999999"), false}, // overflow
        {QStringLiteral("1.2.3.\u0661"), false}, // a digit of another script
        {QStringLiteral(""), false},
        {QString(), false},
    };
    // All cases share this one check, so the input is added to the message to tell which of them
    // failed.
    for (const auto& c : cases)
        EXPECT_EQ(KRIpValidator::isValidIp(c.ip), c.valid) << c.ip.toStdString();
}
