/*
 * Checks the folder item's defaults, its conversion from and to a monitored folder, the text form
 * of its exclusion list, its equality and its description. The cases share no variables; each
 * builds the items it needs through the factories or the setters. Expected values are written as
 * literals, so a changed default fails here instead of moving along with the code.
 */
#include "monitor/db/KRRootFolderItem.h"

#include "core/records/KRMonitoredFolder.h"

#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

TEST(KRRootFolderItem, DefaultsDependOnTheInitializer)
{
    const KRRootFolderItem plain = KRRootFolderItem::rootFolderItem();
    EXPECT_EQ(plain.getSubscriptionType(), 1);
    EXPECT_TRUE(plain.getExists());
    EXPECT_EQ(plain.getOwnerId(), 0xFFFFFFFFu);
    EXPECT_EQ(plain.getShareType(), 4);

    // An empty map still gives subscription type 1, but the exists flag is false, unlike in the
    // plain item above.
    const KRRootFolderItem fromDictionary = KRRootFolderItem::rootFolderItemWithDictionary(QVariantMap{});
    EXPECT_EQ(fromDictionary.getSubscriptionType(), 1);
    EXPECT_FALSE(fromDictionary.getExists());

    KRMonitoredFolder folder;
    folder.setPath("/home/u/Docs");
    folder.setId("S1");
    // Only path and id were set, so the group id shows its unset value, and type 0 sets this
    // factory apart from the other two.
    const KRRootFolderItem fromFolder = KRRootFolderItem::rootFolderWithMonitoredFolder(folder);
    EXPECT_EQ(fromFolder.getSubscriptionType(), 0);
    EXPECT_FALSE(fromFolder.getExists());
    EXPECT_EQ(fromFolder.getGroupId(), 0xFFFFFFFFu);
}

TEST(KRRootFolderItem, MonitoredFolderRoundTripKeepsScanTimeAndPrioritiesOnly)
{
    KRMonitoredFolder folder;
    folder.setName("Docs");
    folder.setPath("/home/u/Docs");
    folder.setId("S1");
    folder.setFilter(7);
    folder.setOriginalPriority(3);
    folder.setCurrentPriority(QString("4"));
    folder.setScanTime(90.5);
    folder.setLastSyncDate(QDateTime::fromSecsSinceEpoch(1000000, Qt::UTC));
    folder.setOwnerId(501u);
    folder.setExcludedFolders(QVariantList{QVariantMap{{"excludedRelpath", "tmp"}, {"wasPurgedFlag", false}}});

    const KRRootFolderItem item = KRRootFolderItem::rootFolderWithMonitoredFolder(folder);
    // The filter does reach the item, so its absence below shows that it is dropped on the way
    // back.
    EXPECT_EQ(item.getFilter(), 7);
    const KRMonitoredFolder back = item.toMonitoredFolder();
    EXPECT_TRUE(back.getName().isNull());
    EXPECT_FALSE(back.getLastSyncDate().isValid());
    EXPECT_FALSE(back.getFilter().isValid());
    EXPECT_EQ(back.getScanTime().toDouble(), 90.5);
    EXPECT_EQ(back.getOriginalPriority().toInt(), 3);
    EXPECT_EQ(back.getCurrentPriority().toInt(), 4);
    EXPECT_EQ(back.getOwnerId().toUInt(), 501u);
    EXPECT_EQ(back.getExcludedFolders(), folder.getExcludedFolders());
}

TEST(KRRootFolderItem, ExclusionTextThatDoesNotParseEmptiesTheList)
{
    KRRootFolderItem item;
    item.setExcludedFolders(QVariantList{QVariantMap{{"excludedRelpath", "a"}, {"wasPurgedFlag", true}}});
    const QString text = item.getExcludedFoldersAsString();
    EXPECT_TRUE(text.contains("<key>excludedRelpath</key>"));
    KRRootFolderItem other;
    other.setExcludedFoldersAsString(text);
    EXPECT_EQ(other.getExcludedFolders(), item.getExcludedFolders());
    // The list is filled at this point, so an empty result proves that bad text clears the old
    // entries.
    other.setExcludedFoldersAsString("not a property list");
    EXPECT_TRUE(other.getExcludedFolders().isEmpty());
    other.setExcludedFolders(QVariant());
    EXPECT_TRUE(other.getExcludedFolders().isEmpty());
}

TEST(KRRootFolderItem, EqualityComparesIdsExactly)
{
    KRRootFolderItem a;
    a.setId("Sub-A");
    KRRootFolderItem b;
    b.setId("sub-a");
    // The ids differ only in letter case.
    EXPECT_FALSE(a.isEqual(b));
    EXPECT_TRUE(a.isEqual(QStringLiteral("Sub-A")));
}

TEST(KRRootFolderItem, DescriptionWritesTheSubscriptionTypeOnlyWhenNotZero)
{
    KRRootFolderItem item = KRRootFolderItem::rootFolderItemWithDictionary(QVariantMap{}, "RootFolders");
    // The starting type writes no line; setting 2 must then add one.
    EXPECT_FALSE(item.description().contains("SubscriptionType="));
    item.setSubscriptionType(2);
    EXPECT_TRUE(item.description().contains("SubscriptionType=2\n"));
}
