/*
 * Checks how the tab turns the shares it holds into outline rows, without starting a service.
 * build() puts the appliance state, the web account's status and a list of shares into the tab and
 * rebuilds the rows; later changes go in through setShareInfo(), one share at a time. Results are
 * compared as the strings of rowsOf(), where user:u1 is the present user's row and s1:on a backup
 * with web access turned on. Row numbers start at 0 with the user's row, so the first backup is
 * row 1.
 */
#include "WebAccessTesting.h"

#include "client/controls/ImageFactory.h"
#include "client/views/KRNodeTreeModel.h"

#include <gtest/gtest.h>

#include <QLabel>

using namespace webaccess;

namespace {

// The tab's hiding, alone: what it keeps of the outline when the main window hides it.
class OutlineTab : public KRWebAccessTabController {
public:
    using KRWebAccessTabController::itemWillBeDeselected;
};

class WebAccessOutline : public ::testing::Test {
protected:
    // The defaults, ServiceOK and status 2, are the pair under which rows appear. The records must
    // be held before refreshShares(), which builds the rows from them.
    void build(const QVariantList& shares, const QString& state = QStringLiteral("ServiceOK"), int webStatus = 2)
    {
        holdConnectedRecords(tab, shares, state, webStatus);
        tab.refreshShares();
    }
    OutlineTab tab;
};

}

// Numbers inside names compare by value: Photos 9 (s6) comes before Photos 10 (s5), where a plain
// text comparison would put 10 first.
TEST_F(WebAccessOutline, FullBuildShowsOnlyThePresentUsersBackupsInNameOrder)
{
    build({codableVariant(share("s3", "Zeta", "U1")), codableVariant(share("s1", "alpha", "u1", 0, {"ANN@example.com"})),
           codableVariant(share("s2", "Bob's backup", "u2")), codableVariant(share("s4", "Shared", "u1", 1)),
           codableVariant(share("s5", "Photos 10", "u1")), codableVariant(share("s6", "Photos 9", "u1"))});
    // Case ignored for the creator and the web account's address; other users' backups
    // and shares of other types never show.
    EXPECT_EQ(rowsOf(tab), (QStringList{"user:u1", "s1:on", "s6:off", "s5:off", "s3:off"}));
}

TEST_F(WebAccessOutline, EmptyWhileNotConnectedOrWithoutACreatedAccount)
{
    // Each case breaks just one of the two conditions: the state is not ServiceOK, or the status
    // is not 2.
    const std::pair<QString, int> cases[] = {{"ErrorNetwork", 2}, {"ServiceOK", 1}, {"ServiceOK", 0}, {"Whatever", 2}};
    for (const auto& [state, status] : cases) {
        build({codableVariant(share("s1", "Docs", "u1"))}, state, status);
        EXPECT_EQ(rowsOf(tab), QStringList()) << state.toStdString() << status;
        // A share arriving by event must not slip a row into an outline that has to stay empty.
        tab.setShareInfo(share("s2", "New", "u1"));
        EXPECT_EQ(rowsOf(tab), QStringList()) << state.toStdString() << status;
    }
}

TEST_F(WebAccessOutline, WithoutBackupsOnlyThePresentUsersRow)
{
    build({codableVariant(share("s2", "Bob's", "u2"))});
    EXPECT_EQ(rowsOf(tab), QStringList{"user:u1"});
}

TEST_F(WebAccessOutline, ShareEventsAddModifyAndRemoveRows)
{
    build({codableVariant(share("s1", "Beta", "u1"))});
    struct Case {
        const char* what;
        ShareInfo event;
        QStringList rows;
    };
    // The cases build on each other, so their order matters: each expects the rows left by all the
    // events before it. For example, s2 enters as Alpha above Beta, then moves below it once
    // renamed Gamma. A last argument of 3 marks the share as deleted.
    const Case cases[] = {
        {"new backup in name order", share("s2", "Alpha", "u1"), {"user:u1", "s2:off", "s1:off"}},
        {"access turned on", share("s1", "Beta", "u1", 0, {kWebEmail}), {"user:u1", "s2:off", "s1:on"}},
        {"renamed, re-sorted", share("s2", "Gamma", "u1"), {"user:u1", "s1:on", "s2:off"}},
        {"another user's backup", share("s7", "Bob's", "u2"), {"user:u1", "s1:on", "s2:off"}},
        {"a share, not a backup", share("s8", "Shared", "u1", 1), {"user:u1", "s1:on", "s2:off"}},
        {"backup becomes a share", share("s2", "Gamma", "u1", 1), {"user:u1", "s1:on"}},
        {"deleted", share("s1", "Beta", "u1", 0, {}, 3), {"user:u1"}},
        {"delete of an unknown share", share("s9", "None", "u1", 0, {}, 3), {"user:u1"}},
        {"no creator", share("s10", "Orphan", ""), {"user:u1"}},
    };
    for (const Case& c : cases) {
        tab.setShareInfo(c.event);
        EXPECT_EQ(rowsOf(tab), c.rows) << c.what;
    }
    // The held list follows the events: deleted ones leave, others are replaced or added.
    QStringList held;
    for (const QVariant& element : tab.shares())
        held << codableFromVariant<ShareInfo>(element)->getId();
    // s2 is still held although it lost its row on becoming type 1, and so are s7, s8 and s10,
    // which never had one. The unknown s9 was not added by its delete.
    EXPECT_EQ(held, (QStringList{"s2", "s7", "s8", "s10"}));
}

TEST_F(WebAccessOutline, ModifiedRowKeepsTheSelectionAndDeletedSelectionMovesUp)
{
    build({codableVariant(share("s1", "A", "u1")), codableVariant(share("s2", "B", "u1")),
           codableVariant(share("s3", "C", "u1"))});
    // Row 2 is s2, below the user's row and s1. Changing its access must not lose the selection,
    // and deleting it hands the selection to the row above, s1.
    tab.selectRow(2);
    tab.setShareInfo(share("s2", "B", "u1", 0, {kWebEmail}));
    ASSERT_TRUE(tab.selectedNode());
    EXPECT_EQ(tab.selectedNode()->getId().toString(), QStringLiteral("s2"));
    tab.setShareInfo(share("s2", "B", "u1", 0, {}, 3));
    EXPECT_EQ(tab.selectedNode()->getId().toString(), QStringLiteral("s1"));
    tab.selectRow(1);
    tab.setShareInfo(share("s1", "A", "u1", 0, {}, 3));
    tab.setShareInfo(share("s3", "C", "u1", 0, {}, 3));
    EXPECT_EQ(rowsOf(tab), QStringList{"user:u1"});
}

TEST_F(WebAccessOutline, DeletedOnTheApplianceShowsTheDeletedIcon)
{
    build({codableVariant(share("s1", "Docs", "u1", 0, {}, 0, true)), codableVariant(share("s2", "Mail", "u1"))});
    ImageFactory* images = ImageFactory::getInstance();
    // The rows follow name order, so Docs (s1) is row 1 and Mail (s2) row 2. The expected images
    // are converted to the pixmap's format because QImage counts images of different formats as
    // unequal.
    const QImage deleted = tab.nodeAtRow(1)->getWebAccessViewController()->imageView()->pixmap().toImage();
    const QImage live = tab.nodeAtRow(2)->getWebAccessViewController()->imageView()->pixmap().toImage();
    EXPECT_EQ(deleted, images->imageFromBundle(QStringLiteral("Backup_16_16_Deleted.tif")).convertToFormat(deleted.format()));
    EXPECT_EQ(live, images->imageFromBundle(QStringLiteral("Backup_16_16.tif")).convertToFormat(live.format()));
}

TEST_F(WebAccessOutline, LeavingTheTabRemembersSelectionAndExpansionUntilANewSession)
{
    build({codableVariant(share("s1", "A", "u1")), codableVariant(share("s2", "B", "u1"))});
    EXPECT_EQ(tab.outlineView()->numberOfRows(), 3);
    tab.selectRow(2);
    tab.itemWillBeDeselected();
    tab.refreshShares();
    EXPECT_EQ(tab.selectedNode()->getId().toString(), QStringLiteral("s2"));

    // Collapsing the user's row hides both backups, so one visible row after the rebuild proves
    // that the collapse was remembered.
    tab.outlineView()->collapseItem(tab.outlineView()->itemAtRow(0));
    tab.itemWillBeDeselected();
    tab.refreshShares();
    EXPECT_EQ(tab.outlineView()->numberOfRows(), 1);

    // The notification stands for a new session: the remembered collapse is dropped and the next
    // rebuild shows all three rows again.
    NotificationCenter::defaultCenter()->postNotification(QStringLiteral("serviceDidConnectToDromo"), nullptr);
    tab.refreshShares();
    EXPECT_EQ(tab.outlineView()->numberOfRows(), 3);
}
