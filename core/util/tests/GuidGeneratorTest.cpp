/*
 * Checks the text form and distinctness of generated GUIDs, and the length of generated random
 * byte arrays.
 */
#include "core/util/GuidGenerator.h"
#include "core/util/RNGenerator.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

TEST(GuidGeneratorTest, GuidsAreGroupedUpperCaseHexAndDistinct)
{
    const QRegularExpression form(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    // A set drops duplicates, so its final size equals the number of rounds only if no GUID came
    // twice.
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString guid = GuidGenerator::generate();
        ASSERT_TRUE(form.match(guid).hasMatch()) << guid.toStdString();
        seen.insert(guid);
    }
    EXPECT_EQ(seen.size(), 200);
}

TEST(GuidGeneratorTest, RandomBytesOfTheAskedLength)
{
    for (qsizetype count : {0, 1, 16, 300, 100000}) {
        const QByteArray bytes = RNGenerator::generate(count);
        // Asking for zero bytes gives an empty array, not a null one; null is kept for a negative
        // length.
        EXPECT_FALSE(bytes.isNull());
        EXPECT_EQ(bytes.size(), count);
    }
    // A large draw is not all zero bytes.
    EXPECT_NE(RNGenerator::generate(64), QByteArray(64, '\0'));
    EXPECT_TRUE(RNGenerator::generate(-1).isNull());
}
