// The folders panel of shares under their creators' headings, the caches kept by the
// service's events, and the bookkeeping of folder transfers.
#include "BrowserFixture.h"

#include <QTimeZone>

namespace {

// Walks the visible rows from the top and turns each into text: a share becomes its name behind
// two spaces, a heading becomes user@computer. Shares under a collapsed heading have no row, so
// comparing this list checks order, nesting and expansion at once.
QStringList shownRows(const KRGroupingOutlineView& outline)
{
    QStringList rows;
    for (int row = 0; row < outline.numberOfRows(); ++row) {
        const KRShareInfoViewNode* node = KRShareInfoViewNode::cast(KRNodeTreeModel::nodeAtRow(&outline, row));
        rows.append(node->shareInfo() ? QStringLiteral("  ") + node->shareInfo()->getName()
                                      : node->userInfo()->getName() + QLatin1Char('@') + node->clientInfo()->getName());
    }
    return rows;
}

class KRBrowserFoldersPanelTest : public BrowserTest {
protected:
    void SetUp() override
    {
        // Zoe would come last by name, so finding her heading first can only come from the rule
        // for the present user. No user here has the identifier "nobody", which the first test
        // relies on.
        BrowserTest::SetUp();
        tab.m_presentUser = records::user("me", "Zoe", "mac");
        tab.m_localUsers = {codableVariant(records::user("me", "Zoe", "mac")), codableVariant(records::user("ann", "Ann", "pc")),
                            codableVariant(records::user("bob", "bob", "pc"))};
        tab.m_allClients = {codableVariant(records::client("mac", "Mac")), codableVariant(records::client("pc", "PC"))};
    }
    void add(const ShareInfo& share) { tab.addOrModifyNodeToFoldersPanel(share, tab.root, &tab.folders); }
    void remove(const ShareInfo& share) { tab.removeNodeFromFoldersPanel(share, tab.root, &tab.folders, &tab.details); }

    TestTab tab;
};

TEST_F(KRBrowserFoldersPanelTest, SharesGoUnderTheirCreatorsInFinderOrderWithThePresentUserFirst)
{
    add(records::share("a1", "Photos 10", "ann"));
    add(records::share("b1", "Work", "bob"));
    // For "me", "Photos 10" goes in before "Photos 9" and must still end up below it: digits
    // compare as numbers, where a plain text order would put the 1 of 10 before the 9.
    add(records::share("m1", "Photos 10", "me"));
    add(records::share("m2", "Photos 9", "me"));
    // Neither an unknown creator nor an empty one gets a heading, and the share itself gets no
    // row: both are missing from the five rows expected below.
    add(records::share("x1", "Lost", "nobody"));
    add(records::share("n1", "No creator", ""));
    // Other users' headings stay collapsed; the present user's opened at its first row.
    EXPECT_EQ(shownRows(tab.folders), (QStringList{"Zoe@Mac", "  Photos 9", "  Photos 10", "Ann@PC", "bob@PC"}));
    tab.folders.expandItem(KRNodeTreeModel::indexOfNode(&tab.folders, tab.root->childAtIndex(1).get()));
    EXPECT_EQ(shownRows(tab.folders), (QStringList{"Zoe@Mac", "  Photos 9", "  Photos 10", "Ann@PC", "  Photos 10", "bob@PC"}));
    // A changed share stays where it is and expands nothing.
    tab.folders.collapseItem(KRNodeTreeModel::indexOfNode(&tab.folders, tab.root->childAtIndex(0).get()));
    add(records::share("m1", "Photos 10", "me"));
    EXPECT_EQ(shownRows(tab.folders), (QStringList{"Zoe@Mac", "Ann@PC", "  Photos 10", "bob@PC"}));
}

TEST_F(KRBrowserFoldersPanelTest, RemovingTheSelectedRowSelectsTheRowAboveAndAnEmptyHeadingGoesButThePresentUsers)
{
    add(records::share("m1", "A", "me"));
    add(records::share("m2", "B", "me"));
    add(records::share("a1", "C", "ann"));
    tab.folders.expandItem(KRNodeTreeModel::indexOfNode(&tab.folders, tab.root->childAtIndex(1).get()));
    // The rows are now Zoe 0, A 1, B 2, Ann 3 and C 4, so the row expected after the removal, 1,
    // is A.
    tab.folders.selectRowIndexes({2}, false); // B
    remove(records::share("m2", "B", "me"));
    EXPECT_EQ(tab.folders.selectedRow(), 1);
    remove(records::share("a1", "C", "ann"));
    remove(records::share("m1", "A", "me"));
    EXPECT_EQ(shownRows(tab.folders), QStringList{"Zoe@Mac"});
    remove(records::share("zz", "Z", "ann")); // unknown: a warning only
    EXPECT_EQ(shownRows(tab.folders), QStringList{"Zoe@Mac"});
}

TEST_F(KRBrowserFoldersPanelTest, CacheEventsReplaceByIdentifierAndSubscriptionsByActions)
{
    struct Step {
        qint32 action;
        QString id;
        QString path;
        QStringList hooks;
        QStringList cached;
    };
    // Actions 1 and 2 store the record, 3 removes it, and 0 changes nothing here even with a new
    // identifier and path. The cache carries over from step to step: the last one removes the
    // entry stored as "s1" by the identifier "S1", and the hook reports the event's spelling, not
    // the cached one.
    const Step steps[] = {
        {2, "S1", "/a", {"update:S1"}, {"S1=/a"}},
        {1, "s1", "/b", {"update:s1"}, {"s1=/b"}}, // case-insensitive: replaced in place
        {3, "unknown", "", {}, {"s1=/b"}},
        {0, "S2", "/c", {}, {"s1=/b"}},
        {3, "S1", "", {"remove:S1"}, {}},
    };
    for (const Step& step : steps) {
        tab.hooks.clear();
        SubscriptionInfo subscription = records::subscription(step.id, "share", "mon", 0, step.path);
        subscription.setAction(step.action);
        tab.setSubscriptionInfo(subscription);
        QStringList cached;
        for (const QVariant& element : tab.m_clientSubscriptions) {
            const auto* record = codableFromVariant<SubscriptionInfo>(element);
            cached.append(record->getId() + QLatin1Char('=') + record->getLocalPath());
        }
        EXPECT_EQ(tab.hooks, step.hooks) << step.id.toStdString();
        EXPECT_EQ(cached, step.cached) << step.id.toStdString();
    }
    // Users, clients and monitors: exact identifiers.
    UserInfo renamed = records::user("ann", "Ann B", "pc");
    renamed.setEmail("new@example.org");
    // The second "ann" takes the place of the first, which the new email at index 0 shows, while
    // "ANN" counts as another user: two entries after three events.
    tab.remoteUserCreated(records::user("ann", "Ann", "pc"));
    tab.remoteUserCreated(renamed);
    tab.remoteUserCreated(records::user("ANN", "Other", "pc"));
    ASSERT_EQ(tab.m_remoteUsers.size(), 2);
    EXPECT_EQ(codableFromVariant<UserInfo>(tab.m_remoteUsers.at(0))->getEmail(), "new@example.org");
    MonitorInfo monitor;
    monitor.setId("m");
    tab.monitorAvailable(monitor);
    tab.monitorDeleted(QString("M"));
    EXPECT_EQ(tab.m_monitors.size(), 1);
    tab.monitorDeleted(QString("m"));
    EXPECT_TRUE(tab.m_monitors.isEmpty());
    // The remembered list must be reset to no value, not to an empty list, and that before the
    // post returns, since the check follows at once.
    tab.m_lastExpandedUsers = QStringList{"me"};
    NotificationCenter::defaultCenter()->postNotification(QStringLiteral("serviceDidConnectToDromo"), nullptr);
    EXPECT_FALSE(tab.m_lastExpandedUsers.has_value());
}

// All transfers share the monitor "mon", so an upload and a download compete for one row. Without
// a finish date a record counts as still running.
KRFolderTransferInformation transfer(const QString& subscription, int operation, bool finished)
{
    KRFolderTransferInformation record;
    record.setMonitorId("mon");
    record.setSubscriptionId(subscription);
    record.setOperationType(operation);
    record.setStartDate(QDateTime::fromSecsSinceEpoch(1000, Qt::UTC));
    if (finished)
        record.setFinishDate(QDateTime::fromSecsSinceEpoch(2000, Qt::UTC));
    return record;
}

TEST_F(KRBrowserFoldersPanelTest, ARunningRestoreHasTheRowAndTheBackupReturnsWhenItEnds)
{
    tab.refreshUploadProgressForFolder(transfer("up", 0, false));
    tab.refreshDownloadProgressForFolder(transfer("down", 1, false));
    tab.refreshUploadProgressForFolder(transfer("up", 0, false)); // the restore has the row
    tab.refreshDownloadProgressForFolder(transfer("down", 1, true));
    // "up" is shown by the first call and again when the restore finishes; the refresh in between
    // adds nothing, or there would be three entries. "down" is shown once while running and once
    // on finishing.
    EXPECT_EQ(tab.uploadsShown, (QStringList{"up", "up"}));
    EXPECT_EQ(tab.downloadsShown, (QStringList{"down", "down"}));
    EXPECT_FALSE(tab.folderDownloadInfoForMonitorId("mon").has_value());
    tab.refreshUploadProgressForFolder(transfer("up", 0, true));
    EXPECT_TRUE(tab.folderTransferListForMonitorId("mon").isEmpty());
    // Rebuilding from a list sorts the records by operation type, 0 to the upload and 1 to the
    // download, and one monitor can hold both.
    tab.constructFolderTransferDict({codableVariant(transfer("a", 0, false)), codableVariant(transfer("b", 1, false))});
    EXPECT_EQ(tab.folderUploadInfoForMonitorId("mon")->getSubscriptionId(), "a");
    EXPECT_EQ(tab.folderDownloadInfoForMonitorId("mon")->getSubscriptionId(), "b");
}

TEST(KRBrowserSplitView, EachPanelKeepsTwoHundredPoints)
{
    // With a length of 800 and a divider of 9, the position may run from 200 to 800 - 200 - 9 =
    // 591: 150 is raised to the minimum, 300 is kept and 700 is lowered to the maximum.
    EXPECT_EQ(KRCommonTabController::constrainSplitPosition(150, 800, 9), 200);
    EXPECT_EQ(KRCommonTabController::constrainSplitPosition(300, 800, 9), 300);
    EXPECT_EQ(KRCommonTabController::constrainSplitPosition(700, 800, 9), 591);
}

} // namespace
