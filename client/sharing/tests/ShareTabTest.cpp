/*
 * Follows the tab's tree of shares and its details panel while records, events, progress reports
 * and listings arrive. Starting data goes into the service before the tab is shown; later changes
 * are handed to the tab directly, as the service would deliver them. The tree is compared through
 * rows(), which gives headings as "user:" and an id, with "+" when expanded, and shares by their
 * bare id. Shares under a collapsed heading have no row, so tests expand the heading before they
 * look one up.
 */
#include "client/sharing/tests/ShareTabTesting.h"

#include <QLabel>

#include "client/sharing/KRShareDetailsView.h"
#include "client/controls/KRTextField.h"
#include "testing/WaitFor.h"

namespace {
constexpr qint32 kSubscribe = ShareInfo::PermissionSubscribe;
}

TEST_F(ShareTabTest, ShowsTheSharesTheUserCreatedOrReceivesUnderTheirCreators)
{
    // The arguments are id, creator, kind, permissions, receiving users and receiving computers. A
    // share reaches the user by their id, by this computer c1 or by "$AllClients". Kinds 1 and 2
    // get rows; 0, 3 and 4 do not, even when "mapped" names u1 or "temporary" goes to every
    // computer. "notmine" goes to others, and "nocreator" has no heading it could stand under.
    std::unique_ptr<ShareTab> tab = shownTab({
        share("own", "u1"),
        share("tobob", "u2", 2, 0, {"u1"}),
        share("tothis", "u2", 1, 0, {}, {"c1"}),
        share("toall", "u3", 1, 0, {}, {"$AllClients"}),
        share("notmine", "u2", 1, 0, {"u3"}, {"c3"}),
        share("backup", "u1", 0),
        share("mapped", "u2", 3, 0, {"u1"}),
        share("temporary", "u2", 4, 0, {}, {"$AllClients"}),
        share("nocreator", "", 1, 0, {"u1"}),
    });
    // The present user first and expanded; the others by name, collapsed on the first showing.
    EXPECT_EQ(tab->rows(), (QStringList{"user:u1+", "own", "user:u2", "user:u3"}));
    tab->expandNode(tab->nodeAtRow(tab->rowOf("u2")));
    // The row is looked up anew because expanding u2 added two rows above u3 and moved it from 3
    // to 5.
    tab->expandNode(tab->nodeAtRow(tab->rowOf("u3")));
    EXPECT_EQ(tab->rows(), (QStringList{"user:u1+", "own", "user:u2+", "tobob", "tothis", "user:u3+", "toall"}));
}

TEST_F(ShareTabTest, AUserWithoutSharesSeesTheirOwnExpandedHeading)
{
    std::unique_ptr<ShareTab> tab = shownTab({share("notmine", "u2", 1, 0, {"u3"})});
    // A heading without rows has nothing to expand.
    EXPECT_EQ(tab->rows(), (QStringList{"user:u1"}));
    EXPECT_EQ(tab->nodeAtRow(0)->userInfo()->getName(), QStringLiteral("Ann"));
    // The heading carries both a user and a computer record even though no share stands under it.
    EXPECT_EQ(tab->nodeAtRow(0)->clientInfo()->getName(), QStringLiteral("Ann's Desktop"));
}

TEST_F(ShareTabTest, HidingAndShowingKeepsTheSelectionAndTheExpandedHeadings)
{
    std::unique_ptr<ShareTab> tab = shownTab({share("own", "u1"), share("b1", "u2", 1, 0, {"u1"}),
                                              share("c1", "u3", 1, 0, {"u1"})});
    tab->expandNode(tab->nodeAtRow(tab->rowOf("u2")));
    // Both headings are now the opposite of their first-showing state, u1 collapsed and u2
    // expanded. What comes back later must therefore have been remembered and cannot be the
    // default.
    tab->collapseNode(tab->nodeAtRow(tab->rowOf("u1")));
    tab->selectFoldersRow(tab->rowOf("b1"));
    hide();
    // Hiding the tab is what stores the expanded headings; u1 is missing because it was collapsed
    // by then.
    EXPECT_EQ(tab->lastExpandedUsers(), QStringList{"u2"});

    show(*tab);
    EXPECT_EQ(tab->rows(), (QStringList{"user:u1", "user:u2+", "b1", "user:u3"}));
    EXPECT_EQ(tab->selectedFoldersRow(), tab->rowOf("b1"));

    // A selected heading has to survive as well, though it has no share id to be found by.
    tab->selectFoldersRow(tab->rowOf("u3"));
    hide();
    show(*tab);
    EXPECT_EQ(tab->selectedFoldersRow(), tab->rowOf("u3"));
}

TEST_F(ShareTabTest, CollapsingAHeadingMovesTheSelectionFromItsShareToIt)
{
    std::unique_ptr<ShareTab> tab = shownTab({share("own", "u1")});
    tab->selectFoldersRow(tab->rowOf("own"));
    // Collapses through the view, as a click would, and not through the tab's own collapseNode().
    // The share's row vanishes with it, so the selection needs another place.
    tab->sharesOutlineView()->collapseItem(tab->sharesModel()->indexForNode(tab->nodeAtRow(0)));
    EXPECT_EQ(tab->rows(), (QStringList{"user:u1"}));
    EXPECT_EQ(tab->selectedFoldersRow(), 0);
}

TEST_F(ShareTabTest, ShareEventsAddChangeAndRemoveRows)
{
    std::unique_ptr<ShareTab> tab = shownTab({share("own", "u1")});
    ShareInfo added = share("new", "u1");
    added.setAction(1);
    tab->setShareInfo(added);
    // "new" stands before "own" although it arrived later, so rows are put in their place and not
    // appended.
    EXPECT_EQ(tab->rows(), (QStringList{"user:u1+", "new", "own"}));

    // A share that no longer goes to this user loses its row; its empty heading goes too.
    ShareInfo received = share("fromb", "u2", 1, 0, {"u1"});
    received.setAction(1);
    tab->setShareInfo(received);
    tab->expandNode(tab->nodeAtRow(tab->rowOf("u2")));
    EXPECT_EQ(tab->rows(), (QStringList{"user:u1+", "new", "own", "user:u2+", "fromb"}));
    // The same id as before but now for u3 only, sent as a change (2) and not as a removal (3).
    ShareInfo revoked = share("fromb", "u2", 1, 0, {"u3"});
    revoked.setAction(2);
    tab->setShareInfo(revoked);
    EXPECT_EQ(tab->rows(), (QStringList{"user:u1+", "new", "own"}));

    ShareInfo removed = share("new", "u1");
    removed.setAction(3);
    tab->setShareInfo(removed);
    EXPECT_EQ(tab->rows(), (QStringList{"user:u1+", "own"}));
    // The two left are "own" and "fromb". The latter lost its row but was only changed, so the tab
    // still keeps its record; "new" was removed altogether.
    EXPECT_EQ(tab->allShares().size(), 2);

    // Other kinds of share never get a row.
    ShareInfo backup = share("backup", "u1", 0);
    backup.setAction(1);
    tab->setShareInfo(backup);
    EXPECT_EQ(tab->rows(), (QStringList{"user:u1+", "own"}));
}

TEST_F(ShareTabTest, ASynchronisedReceivedShareShowsItsLocalFolderUntilUnsubscribed)
{
    service->subscriptions = {codableVariant(records::subscription("sub1", "fromb", "mon-fromb", 2, "/home/ann/Bob"))};
    std::unique_ptr<ShareTab> tab = shownTab({share("fromb", "u2", 1, kSubscribe, {"u1"})});
    tab->expandNode(tab->nodeAtRow(tab->rowOf("u2")));
    // This pointer is read again after both events below, so an event must update the row in place
    // and not build a new one.
    KRShareDetailsView* details = tab->rowController("fromb")->shareDetailsView();
    EXPECT_FALSE(details->synchronizedStatusText()->isHidden());
    EXPECT_TRUE(details->synchronizedStatusText()->displayedText().contains(QStringLiteral("/home/ann/Bob")));
    EXPECT_EQ(tab->nodeAtRow(tab->rowOf("fromb"))->subscriptionId(), QStringLiteral("sub1"));

    SubscriptionInfo gone = records::subscription("sub1", "fromb", "mon-fromb", 2, "/home/ann/Bob");
    // Action 3 reports the subscription as removed; the share itself stays and keeps its row.
    gone.setAction(3);
    tab->setSubscriptionInfo(gone);
    EXPECT_TRUE(details->synchronizedStatusText()->isHidden());

    SubscriptionInfo again = records::subscription("sub2", "fromb", "mon-fromb", 2, "/home/ann/Bob2");
    again.setAction(1);
    tab->setSubscriptionInfo(again);
    EXPECT_FALSE(details->synchronizedStatusText()->isHidden());
    EXPECT_TRUE(details->synchronizedStatusText()->displayedText().contains(QStringLiteral("/home/ann/Bob2")));
    // The node must take over the new id, since stopping the synchronisation names the
    // subscription by it.
    EXPECT_EQ(tab->nodeAtRow(tab->rowOf("fromb"))->subscriptionId(), QStringLiteral("sub2"));
}

TEST_F(ShareTabTest, SelectingAShareAsksForItsRootListingAndAHeadingAsksForNothing)
{
    std::unique_ptr<ShareTab> tab = shownTab({share("own", "u1")});
    // Forgets the calls made while the tab loaded, so that what follows comes from the selection
    // alone.
    service->calls.clear();
    tab->selectFoldersRow(tab->rowOf("u1"));
    EXPECT_TRUE(service->calls.isEmpty());
    EXPECT_EQ(tab->numRequests(), 0);

    tab->selectFoldersRow(tab->rowOf("own"));
    // The empty part after the last colon is the path, meaning the root of the share.
    EXPECT_EQ(service->calls, QStringList{"getFileList:own:"});
    EXPECT_EQ(tab->numRequests(), 1);

    // A listing of another share is dropped but still answers the request.
    tab->fileList(QStringLiteral("mon-other"), QString(), 0,
                  QVariantList{QVariantMap{{"path", "a.txt"}, {"isFolder", false}}});
    // The count of open requests drops back to 0 even though the listing was not used; otherwise
    // the tab would go on waiting for an answer that had already come.
    EXPECT_EQ(tab->numRequests(), 0);
    EXPECT_EQ(tab->detailsRootNode()->childrenCount(), 0);
}

// The user (not root) and two shares of her appliance account: one of a backup root made
// here, one of her own backup. Root's shows its name and size alone, is never listed, and
// offers nothing but new shares; hers is as before.
TEST_F(ShareTabTest, AShareOfAnotherUsersBackupShowsItsNameAndSizeAndIsNeverListed)
{
    constexpr uid_t kAnn = 47301;
    service->subscriptions = {codableVariant(records::subscription("subr", "br", "mon-roots", 0, "/srv/Ledger")),
                              codableVariant(records::subscription("suba", "ba", "mon-anns", 0, "/home/ann/Docs"))};
    // Ownership is found in steps: the share's monitor id leads to a subscription, and that
    // subscription's folder tells which user id made it. The subscriptions name the shares "br"
    // and "ba", which differ from the ids below, so the monitor id is the only link.
    service->foldersBySubscription.insert("subr", records::folderMadeBy(0));
    service->foldersBySubscription.insert("suba", records::folderMadeBy(kAnn));
    ShareInfo roots = share("roots", "u1", 1, 0, {"u2"});
    roots.setMonitorId("mon-roots");
    roots.setSize(3);
    ShareInfo anns = share("anns", "u1", 1, 0, {"u2"});
    anns.setMonitorId("mon-anns");
    service->shares = {codableVariant(roots), codableVariant(anns)};
    // Built by hand and not with shownTab(), because the user id must be replaced before the tab
    // is shown for the first time. Otherwise the result would depend on the account that runs the
    // test.
    ShareTab tab(book.get());
    tab.m_otherUsersBackups = KROtherUsersBackups(kAnn, 0);
    show(tab);

    const KRShareDetailsView* rootsRow = tab.rowController("roots")->shareDetailsView();
    const KRShareDetailsView* annsRow = tab.rowController("anns")->shareDetailsView();
    EXPECT_FALSE(rootsRow->folderStatusText()->isHidden());
    EXPECT_TRUE(rootsRow->enclosingFolderText()->isHidden());
    EXPECT_TRUE(rootsRow->shareUsersText()->isHidden());
    EXPECT_FALSE(annsRow->enclosingFolderText()->isHidden());
    EXPECT_FALSE(annsRow->shareUsersText()->isHidden());

    service->calls.clear();
    tab.selectFoldersRow(tab.rowOf("roots"));
    EXPECT_EQ(service->calls, QStringList());
    EXPECT_EQ(tab.numRequests(), 0);
    QString notice;
    // The label is found by its accessible name. Its parent is checked because a label inside a
    // hidden container does not count as hidden itself.
    for (QLabel* label : tab.page()->findChildren<QLabel*>())
        if (label->accessibleName() == QStringLiteral("Listing status") && !label->parentWidget()->isHidden())
            notice = label->text();
    EXPECT_EQ(notice, QCoreApplication::translate("KRListingNotice", "KRCCOtherUsersShare"));
    QList<int> enabled;
    // The cast below relies on every action that is not a separator being a KRShareMenuItem. The
    // expected list is in menu order.
    for (QAction* item : tab.tasksMenu()->actions())
        if (!item->isSeparator() && tab.validateMenuItem(item))
            enabled.append(static_cast<KRShareMenuItem*>(item)->tag());
    EXPECT_EQ(enabled, (QList<int>{ShareTab::TagNewShareWeb, ShareTab::TagNewShareLan}));

    tab.selectFoldersRow(tab.rowOf("anns"));
    // The counterpart to the empty list above: the same selection step does ask for a listing when
    // the backup is the user's own.
    EXPECT_EQ(service->calls, QStringList{"getFileList:anns:"});
}

TEST_F(ShareTabTest, ProgressReportsReachTheRowOfTheirShare)
{
    MonitorInfo monitor;
    monitor.setId(QStringLiteral("mon-x"));
    monitor.setCreatorUserId(QStringLiteral("u1"));
    service->monitors = {codableVariant(monitor)};
    std::unique_ptr<ShareTab> tab = shownTab({share("own", "u1")});
    KRShareController* row = tab->rowController("own");
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->isProgressHidden());

    KRFolderTransferInformation upload;
    upload.setUserId(QStringLiteral("u1"));
    upload.setShareId(QStringLiteral("own"));
    upload.setFolderSize(400);
    upload.setCompletedBytes(100);
    tab->uploadProgressForFolder(upload);
    EXPECT_FALSE(row->isProgressHidden());
    // 100 of 400 bytes.
    EXPECT_EQ(row->progress(), 25.0);
    EXPECT_TRUE(row->isDoingUpload());

    // With a size of 0 there is nothing to divide by, and the row shows a full bar.
    upload.setFolderSize(0);
    tab->uploadProgressForFolder(upload);
    EXPECT_EQ(row->progress(), 100.0);
    // The finish date hides the bar; reaching 100 percent alone does not.
    upload.setFinishDate(QDateTime::currentDateTimeUtc());
    tab->uploadProgressForFolder(upload);
    EXPECT_TRUE(row->isProgressHidden());

    // A download whose share has no row reaches the row of the same monitor.
    KRFolderTransferInformation download;
    download.setMonitorId(QStringLiteral("mon-own"));
    download.setShareId(QStringLiteral("elsewhere"));
    download.setFolderSize(200);
    download.setCompletedBytes(150);
    monitor.setId(QStringLiteral("mon-own"));
    service->monitors = {codableVariant(monitor)};
    // Showing the tab again lets it load the replaced monitor list. The row is then fetched anew
    // and the old pointer is not used any more.
    show(*tab);
    row = tab->rowController("own");
    tab->downloadProgressForFolder(download);
    EXPECT_FALSE(row->isProgressHidden());
    // 150 of 200 bytes. The report named the share "elsewhere", so only the monitor id can have
    // led here.
    EXPECT_EQ(row->progress(), 75.0);
    EXPECT_FALSE(row->isDoingUpload());

    // Reports for no row change nothing.
    download.setMonitorId(QStringLiteral("mon-unknown"));
    // If this report reached the row by mistake, it would show 5 percent, 10 of 200, so the
    // unchanged 75 proves it was dropped.
    download.setCompletedBytes(10);
    tab->downloadProgressForFolder(download);
    EXPECT_EQ(row->progress(), 75.0);
}

TEST_F(ShareTabTest, AListingOfTheCurrentShareFillsTheDetailsPanel)
{
    std::unique_ptr<ShareTab> tab = shownTab({share("own", "u1")});
    tab->selectFoldersRow(tab->rowOf("own"));
    const ItemInfo file = records::file("a.txt", {records::version("t1"), records::version("t2")});
    // Three entries give two rows: the number 42 is neither a record nor a text and is passed
    // over.
    tab->fileList(QStringLiteral("mon-own"), QString(), 0,
                  QVariantList{file.hashtable(), records::folder("docs").hashtable(), QVariant(42)});
    EXPECT_EQ(tab->numRequests(), 0);
    ASSERT_EQ(tab->detailsRootNode()->childrenCount(), 2);
    const KRDetailsNodePtr row = tab->detailsRootNode()->childById(QStringLiteral("a.txt"), false)
        ? KRDetailsNode::cast(tab->detailsRootNode()->childById(QStringLiteral("a.txt"), false))
        : nullptr;
    ASSERT_TRUE(row);
    // Counted before the next listing, which shortens this same node in place: two versions now,
    // one afterwards.
    const int versions = row->childrenCount();

    // A listing of texts only prunes the named items' versions and adds no row.
    tab->fileList(QStringLiteral("mon-own"), QString(), 0, QVariantList{QStringLiteral("a.txt")});
    EXPECT_EQ(tab->detailsRootNode()->childrenCount(), 2);
    EXPECT_EQ(versions, 2);
    EXPECT_EQ(row->childrenCount(), 1);

    // A file of the user's own share can be opened from the details panel.
    tab->panel = 2;
    // The model row is derived from where the file stands among the two children, so the test does
    // not depend on how files and folders are sorted.
    const QModelIndex fileRow = tab->detailsOutlineView()->model()->index(
        tab->detailsRootNode()->childAtIndex(0) == row ? 0 : 1, 0);
    tab->detailsOutlineView()->selectionModel()->setCurrentIndex(
        fileRow, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QMenu* tasks = tab->tasksMenu();
    // Called by hand because the menu is never opened here; it brings the items up to date with
    // the row just selected.
    tab->menuNeedsUpdate(tasks);
    EXPECT_TRUE(tab->validateMenuItem(KRMainMenu::itemWithTag(tasks, ShareTab::TagOpenInFinder)));

    // With two rows selected in the details panel no new share can be made from it.
    tab->detailsOutlineView()->selectAll();
    EXPECT_FALSE(tab->validateMenuItem(KRMainMenu::itemWithTag(tab->tasksMenu(), ShareTab::TagNewShareWeb)));
    EXPECT_FALSE(tab->validateMenuItem(KRMainMenu::itemWithTag(tab->tasksMenu(), ShareTab::TagNewShareLan)));
    tab->detailsOutlineView()->clearSelection();
    // With nothing selected the item is enabled again, so it was the number of selected rows that
    // blocked it.
    EXPECT_TRUE(tab->validateMenuItem(KRMainMenu::itemWithTag(tab->tasksMenu(), ShareTab::TagNewShareLan)));
}

TEST_F(ShareTabTest, ANewShareListReachesTheRowsAfterTheEvent)
{
    std::unique_ptr<ShareTab> tab = shownTab({share("own", "u1")});
    tab->newSharesArrived({share("own", "u1"), share("later", "u1")});
    // Applied by a timer, not inside the event.
    EXPECT_EQ(tab->rows(), (QStringList{"user:u1+", "own"}));
    // The timer can only fire while events are processed, so the new rows are waited for. On
    // failure the rows reached so far are printed.
    EXPECT_TRUE(waitFor([&] { return tab->rows() == QStringList{"user:u1+", "later", "own"}; }))
        << tab->rows().join(QLatin1Char(' ')).toStdString();
}
