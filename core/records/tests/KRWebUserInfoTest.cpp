/*
 * Pins the web-user record's dictionary form, its coded order and the text shown for each status,
 * along with the defaults, which differ between a fresh record and one read from a dictionary.
 */
#include "core/records/KRWebUserInfo.h"
#include "core/records/tests/ClientRecordTesting.h"

#include <gtest/gtest.h>

TEST(KRWebUserInfo, DefaultsFormsAndStatusTexts)
{
    const KRWebUserInfo fresh;
    EXPECT_EQ(fresh.getWebUserStatus(), 0);
    EXPECT_TRUE(fresh.getWebAccessEnabled());
    EXPECT_EQ(fresh.hashtable(), (QVariantMap{{"userStatus", 0}, {"webAccessEnabled", true}}));

    // Reading a dictionary without "webAccessEnabled" turns access off, whereas a fresh record
    // starts with it on, so the two are not interchangeable.
    const KRWebUserInfo empty = KRWebUserInfo::webUserInfoWithDictionary({});
    EXPECT_EQ(empty.getWebUserStatus(), 0);
    EXPECT_FALSE(empty.getWebAccessEnabled());

    KRWebUserInfo full;
    full.setEmail("ann@example.com");
    full.setServiceAccountId("007");
    full.setWebUserStatus(KRWebUserInfo::Awaiting);
    full.setWebAccessEnabled(false);
    const QVariantMap d = full.hashtable();
    EXPECT_EQ(d, (QVariantMap{{"email", "ann@example.com"},
                              {"serviceAccountId", "007"},
                              {"userStatus", 1},
                              {"webAccessEnabled", false}}));
    for (const KRWebUserInfo& back : {KRWebUserInfo::webUserInfoWithDictionary(d), archivedAndRead(full)})
        EXPECT_EQ(back.hashtable(), d);

    // The account id keeps its kind through the archive: a 64-bit number stays a number, just as
    // "007" above stays text with its zeros.
    KRWebUserInfo numeric;
    numeric.setServiceAccountId(qlonglong(42));
    EXPECT_EQ(archivedAndRead(numeric).getServiceAccountId(), QVariant(qlonglong(42)));
    // Text is accepted for the status: "2" is read as 2, hence "Created".
    EXPECT_EQ(KRWebUserInfo::webUserInfoWithDictionary({{"userStatus", "2"}, {"webAccessEnabled", 1}})
                  .getWebUserStatusAsString(),
              "Created");

    // 3 and -1 lie just outside the known range of 0 to 2.
    const std::pair<int, const char*> texts[] = {{0, "None"}, {1, "Awaiting"}, {2, "Created"}, {3, "Unknown"}, {-1, "Unknown"}};
    for (const auto& [status, text] : texts) {
        KRWebUserInfo info;
        info.setWebUserStatus(status);
        EXPECT_EQ(info.getWebUserStatusAsString(), text);
    }
    EXPECT_TRUE(full.description().contains("userStatus = Awaiting\n"));

    // Two objects, then the status as an integer and the access flag as a single byte.
    EXPECT_EQ(codedValues(full, "@@ic"), (QVariantList{"ann@example.com", "007", 1, false}));
    expectEveryTruncationRefused(full);
    expectForgedFieldsRefused("KRWebUserInfo");
}
