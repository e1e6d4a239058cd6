#include <gtest/gtest.h>

#include "core/util/KRConstants.h"

namespace {

TEST(KRConstantsTest, PerUserNamesCarryTheUid)
{
    const QString uid = QString::number(501);
    EXPECT_EQ(kKavroStatusItemConnectionNamePrefix + uid, QStringLiteral("KavroStatusItem501"));
    EXPECT_EQ(kKavroShouldOpenPrefsWindowNotifPrefix + uid, QStringLiteral("Kavro.shouldOpenPreferencesWindow501"));
}

TEST(KRConstantsTest, AttributeWordMasks)
{
    EXPECT_EQ(kMagicKavroAttributesMask | kMagicPOSIXAttributesMask, 0xFFFFFFFFu);
    EXPECT_EQ(kMagicIsFileLocked & kMagicKavroAttributesMask, kMagicIsFileLocked);
    // A word with the Mac flag is negative once it travels as a signed 32-bit word.
    EXPECT_LT(qint32(kMagicIsMacFile | 0644), 0);
    EXPECT_EQ(kUpperLimitMacArchiveSize, (qint64(1) << 31) - 1025);
    EXPECT_EQ(minimumPercentLowFreeSpace, 0.10000000149011612);
}

} // namespace
