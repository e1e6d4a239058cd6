/*
 * Checks the static lookups that search a list of variants for a record by path or identifier. The
 * lists mix record classes on purpose: a lookup has to pass over entries of other classes and,
 * where several match, take the first one it accepts. The tests also fix where letter case matters
 * and what a miss returns, which varies between a null string, an empty optional and a large
 * index.
 */
#include "RecordChecks.h"

#include "core/records/AlertInfo.h"
#include "core/records/ClientInfo.h"
#include "core/records/MonitorInfo.h"
#include "core/records/ShareInfo.h"
#include "core/records/SubscriptionInfo.h"
#include "core/records/UserInfo.h"

namespace {

QVariant subscription(const char* id, const char* localPath, const char* shareId, const char* monitorId, qint32 type)
{
    return codableVariant(SubscriptionInfo::subscriptionInfoWithDictionary(
        {{"id", id}, {"localPath", localPath}, {"shareId", shareId}, {"monitorId", monitorId}, {"type", type}}));
}

// A share, a subscription of type 1, then two matching ones of type 2 and 0.
const QVariantList kSubscriptions{
    codableVariant(ShareInfo::shareInfoWithDictionary({{"id", "SH1"}})),
    subscription("SU1", "/Users/ann/Pics", "SH1", "M1", 1),
    subscription("SU2", "/Users/ann/Docs", "SH2", "M1", 2),
    subscription("SU3", "/Users/bob/Docs", "SH3", "M1", 0),
};

}

TEST(RecordArray, SubscriptionPathLookups)
{
    const struct {
        const char* path;
        bool parents;         // areParentsOfPath (components compared exactly)
        bool parentsOrChildren; // areParentsOrChildrenOfPath (ignoring case)
        // Local path of the first matching subscription, or null where nothing matches. For
        // "/users/ann" both Pics and Docs lie below the path once case is ignored, and Pics wins
        // because it comes first in the list.
        const char* found;
    } cases[] = {
        {"/Users/ann/Docs/a.txt", true, true, "/Users/ann/Docs"},
        {"/Users/ann/Docs", true, true, "/Users/ann/Docs"},
        {"/users/ann/docs/a.txt", false, true, "/Users/ann/Docs"},
        {"/users/ann", false, true, "/Users/ann/Pics"},
        {"/Users/carl", false, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A marker value, so the checks can tell that a failed lookup leaves the caller's string
        // alone.
        QString out = "untouched";
        EXPECT_EQ(SubscriptionInfoArrayAdditions::areParentsOfPath(kSubscriptions, c.path, &out), c.parents);
        EXPECT_EQ(out, c.parents ? QString(c.found) : QString("untouched"));
        out = "untouched";
        EXPECT_EQ(SubscriptionInfoArrayAdditions::areChildrenOfPath(kSubscriptions, c.path, &out), c.parents);
        out = "untouched";
        EXPECT_EQ(SubscriptionInfoArrayAdditions::areParentsOrChildrenOfPath(kSubscriptions, c.path, &out),
                  c.parentsOrChildren);
        EXPECT_EQ(out, c.parentsOrChildren ? QString(c.found) : QString("untouched"));
    }
    // The share at the front of the list adds no path, and the rest keep their list order.
    EXPECT_EQ(SubscriptionInfoArrayAdditions::getLocalPathsFromSubscriptions(kSubscriptions),
              (QStringList{"/Users/ann/Pics", "/Users/ann/Docs", "/Users/bob/Docs"}));
    EXPECT_TRUE(SubscriptionInfoArrayAdditions::getLocalPathsFromSubscriptions({}).isEmpty());
}

TEST(RecordArray, SubscriptionIdentifierLookups)
{
    using A = SubscriptionInfoArrayAdditions;
    // Identifiers are matched ignoring case, so "sh2" finds "SH2".
    EXPECT_EQ(A::getLocalPathForShareId(kSubscriptions, "sh2"), "/Users/ann/Docs");
    EXPECT_TRUE(A::getLocalPathForShareId(kSubscriptions, "SH9").isNull());
    // The type decides: DownloadOnly is skipped by both, DownloadFirst only by the first.
    EXPECT_EQ(A::getLocalPathForMonitorId(kSubscriptions, "m1"), "/Users/bob/Docs");
    // All three subscriptions have monitor M1. The lookup above passes over SU1 (type 1) and SU2
    // (type 2) and ends at SU3, Bob's folder; this one passes over SU1 only and stops at SU2.
    EXPECT_EQ(A::getLocalPathForMonitorIdentifier(kSubscriptions, "m1"), "/Users/ann/Docs");
    EXPECT_EQ(A::getSubscriptionForShareId(kSubscriptions, "Sh3")->getId(), "SU3");
    EXPECT_FALSE(A::getSubscriptionForShareId(kSubscriptions, QString()).has_value());
    // A null search id must not find a subscription whose share id is empty, although the two
    // compare equal as strings.
    EXPECT_FALSE(A::getSubscriptionForShareId(QVariantList{subscription("SU9", "/x", "", "M", 0)}, QString()));
    EXPECT_EQ(A::getSubscriptionIdForShareId(kSubscriptions, "SH1"), "SU1");
    // The index counts every list entry, including the share at 0, so the second subscription is
    // at 2.
    EXPECT_EQ(A::getIndexOfSubscriptionId(kSubscriptions, "su2"), 2);
    // A miss gives the largest signed 32-bit integer, not -1, so callers have to compare with that
    // value before using the index.
    EXPECT_EQ(A::getIndexOfSubscriptionId(kSubscriptions, "SU7"), 2147483647);
    // The type plays no part here: SU1 is returned although both path lookups above skip it.
    EXPECT_EQ(A::getSubscriptionInfoForMonitorId(kSubscriptions, "M1")->getId(), "SU1");
    EXPECT_EQ(A::getSubscriptionsForMonitorId(kSubscriptions, "m1").size(), 3);
    EXPECT_TRUE(A::getSubscriptionsForMonitorId(kSubscriptions, "M2").isEmpty());

    // Only the identifier is set, yet the probe is found at 3, so equality between subscriptions
    // rests on the identifier and not on path or type.
    SubscriptionInfo probe;
    probe.setId("SU3");
    EXPECT_EQ(A::getIndexofObject(kSubscriptions, probe), 3);
    probe.setId("su3"); // isEqual: compares exactly
    EXPECT_EQ(A::getIndexofObject(kSubscriptions, probe), 2147483647);
    ShareInfo share;
    share.setId("SU3"); // same identifier, other class
    EXPECT_EQ(A::getIndexofObject(kSubscriptions, share), 2147483647);
}

TEST(RecordArray, LookupsByIdentifierSkipOtherClasses)
{
    AlertInfo alert;
    alert.setId("AL1");
    ClientInfo client;
    client.setId("C1");
    MonitorInfo monitor;
    monitor.setId("M1");
    monitor.setName("Docs");
    UserInfo user;
    user.setId("U1");
    user.setEmail("Ann@x.org");
    // The text and the invalid variant at the end stand for entries that are not records at all;
    // lookups must test the kind before using an entry.
    const QVariantList mixed{codableVariant(alert), codableVariant(client), codableVariant(monitor),
                             codableVariant(user), "not a record", QVariant()};

    EXPECT_EQ(AlertInfoArrayAdditions::alertInfoForId(mixed, "al1")->getId(), "AL1");
    EXPECT_EQ(ClientInfoArrayAdditions::clientInfoForId(mixed, "c1")->getId(), "C1");
    // "M1" is in the list, but as a monitor, so a matching identifier alone is not enough.
    EXPECT_FALSE(ClientInfoArrayAdditions::clientInfoForId(mixed, "M1").has_value());
    EXPECT_EQ(MonitorInfoArrayAdditions::monitorForMonitorId(mixed, "m1")->getName(), "Docs");
    EXPECT_EQ(MonitorInfoArrayAdditions::getMonitorNameForMonitorId(mixed, "M1"), "Docs");
    EXPECT_TRUE(MonitorInfoArrayAdditions::getMonitorNameForMonitorId(mixed, "M2").isNull());
    EXPECT_EQ(UserInfoArrayAdditions::userInfoForId(mixed, "u1")->getEmail(), "Ann@x.org");
    EXPECT_TRUE(UserInfoArrayAdditions::containsRemoteUser(mixed, "Ann@x.org"));
    EXPECT_FALSE(UserInfoArrayAdditions::containsRemoteUser(mixed, "ann@x.org")); // exact
    // SU1 belongs to a subscription in this list, so the share lookup must not return it.
    EXPECT_FALSE(ShareInfoArrayAdditions::shareForShareId(kSubscriptions, "SU1").has_value());
    EXPECT_EQ(ShareInfoArrayAdditions::shareForShareId(kSubscriptions, "sh1")->getId(), "SH1");
    EXPECT_FALSE(ShareInfoArrayAdditions::shareForShareId(mixed, QString()).has_value());
}
