/*
 * Pins the counter of a change record: it starts at 0, asks for a deep scan once 20 subfolders
 * were merged into it, and closes the record's description.
 */
#include <gtest/gtest.h>

#include "monitor/events/KRFSChangeInfo.h"
#include "testing/QtPrinters.h"

#include <QRegularExpression>

TEST(KRFSChangeInfo, MoreThanNineteenMergedSubfoldersAskForADeepScan)
{
    int node = 0;
    KRFSChangeInfo change = KRFSChangeInfo::fsChangeInfoWithUserData(&node, "B", "/A");
    EXPECT_EQ(change.userData(), &node);
    EXPECT_EQ(change.nrOfChangedSubfolders(), 0u);
    for (int i = 0; i < 19; ++i)
        change.incNrOfChangedSubfolders();
    EXPECT_FALSE(change.deepSync());
    change.incNrOfChangedSubfolders();
    EXPECT_TRUE(change.deepSync());

    // Forcing puts the count at 21. The Leopard monitor adds subfolders up to a count of 19 and
    // clears them at 20, so a record at 21 takes in no more.
    KRFSChangeInfo forced(&node, "B", "/A");
    forced.forceDeepSync();
    EXPECT_EQ(forced.nrOfChangedSubfolders(), 21u);
    EXPECT_TRUE(forced.deepSync());
}

TEST(KRFSChangeInfo, DescriptionEndsWithThePathAndTheCount)
{
    KRFSChangeInfo change(nullptr, "B", "/A");
    for (int i = 0; i < 3; ++i)
        change.incNrOfChangedSubfolders();
    EXPECT_TRUE(QRegularExpression("^<KRFSChangeInfo: 0x[0-9a-f]+>/A/B nrOfChanges:3$")
                    .match(change.description())
                    .hasMatch())
        << change.description().toStdString();
    // The per-folder monitor's records have no paths.
    EXPECT_TRUE(KRFSChangeInfo().description().endsWith("(null)/(null) nrOfChanges:0"));
    // A record made without paths answers a null path, which the description writes as "(null)".
    EXPECT_TRUE(KRFSChangeInfo().relPath().isNull());
}
