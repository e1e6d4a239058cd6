/*
 * Sends an image request record through an archive and checks its default, its field order and its
 * handling of damaged data.
 */
#include "core/records/KRImageRequestInfo.h"
#include "core/records/tests/ClientRecordTesting.h"

#include <gtest/gtest.h>

TEST(KRImageRequestInfo, DefaultAndCodedForm)
{
    EXPECT_EQ(KRImageRequestInfo().getThumbnailComposer(), -1);
    KRImageRequestInfo r;
    r.setFilePath("/home/ann/Pictures/a.jpg");
    r.setShareId("SH1");
    r.setThumbnailComposer(2);
    const KRImageRequestInfo back = archivedAndRead(r);
    EXPECT_EQ(back.getFilePath(), r.getFilePath());
    EXPECT_EQ(back.getShareId(), "SH1");
    // The path was not set before archiving, so it must come back null and not as an empty text.
    EXPECT_TRUE(back.getRelpath().isNull());
    EXPECT_EQ(back.getThumbnailComposer(), 2);
    EXPECT_EQ(back.description(), r.description());

    EXPECT_EQ(codedValues(r, "@@@i"), (QVariantList{"/home/ann/Pictures/a.jpg", "SH1", QVariant(), 2}));
    expectEveryTruncationRefused(r);
    expectForgedFieldsRefused("KRImageRequestInfo");
}
