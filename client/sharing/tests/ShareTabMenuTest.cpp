/*
 * Checks which items of the Tasks menu are enabled for a share, how they are titled, and what the
 * tab sends once an item or its handler runs. Dialogs and panels are replaced by functions that
 * return a prepared answer, so control runs from the handler through the answer to the service
 * without a user. The outcome is read from what the fixture records, chiefly the service's calls
 * and the alerts. Subscriptions meant to be known from the start are given to the service before
 * the tab is first shown.
 */
#include "client/sharing/KRSharingPanelController.h"
#include <QDialog>
#include "client/sharing/tests/ShareTabTesting.h"

#include "core/util/KRComputerUtils.h"
#include "core/util/NSCatFileManager.h"

#include <QDir>

namespace {
constexpr qint32 kAssign = ShareInfo::PermissionAssignPermissions;
constexpr qint32 kRevoke = ShareInfo::PermissionRevokePermissions;
constexpr qint32 kSubscribe = ShareInfo::PermissionSubscribe;

// Builds an item that carries its own share, so validation can be tried on shares that have no row
// and are not selected. The user record takes the share's creator id, which keeps the two
// consistent.
KRShareMenuItem* itemFor(ShareTab& tab, const ShareInfo& share, int tag)
{
    const std::optional<UserInfo> user = records::user(share.getLocalCreatorId(), "x", "c");
    return tab.createTasksMenuItem(share, user, tag, QStringLiteral("t"), &tab);
}
} // namespace

TEST_F(ShareTabTest, TheShareItemsFollowTheShareAndItsPermissions)
{
    // Makes "synced" a share that is already synchronised here, needed for the table's case where
    // the item is enabled without the subscribe right.
    service->subscriptions = {codableVariant(records::subscription("sub1", "synced", "mon-synced", 2, "/home/ann/S"))};
    std::unique_ptr<ShareTab> tab = shownTab({});
    struct Case {
        const char* name;
        ShareInfo share;
        bool stop, change, sync;
    };
    // The present user is u1 on computer c1. Their own shares can be stopped and changed without
    // any right set, but not synchronised. For a received share, revoke allows stopping, assign
    // allows changing and subscribe allows synchronising. Rights on a share that goes to neither
    // u1 nor c1 count for nothing, as the u3 case shows. An existing subscription enables the
    // synchronise item by itself, since the item then serves to stop.
    const Case cases[] = {
        {"own share", share("own", "u1", 1, 0), true, true, false},
        {"received, no rights", share("r0", "u2", 1, 0, {"u1"}), false, false, false},
        {"received with revoke", share("r1", "u2", 1, kRevoke, {"u1"}), true, false, false},
        {"received with assign", share("r2", "u2", 1, kAssign, {"u1"}), false, true, false},
        {"received with subscribe", share("r3", "u2", 1, kSubscribe, {}, {"c1"}), false, false, true},
        {"subscribe, not received", share("r4", "u2", 1, kSubscribe | kRevoke | kAssign, {"u3"}), false, false, false},
        {"synchronised here", share("synced", "u2", 1, 0, {"u1"}), false, false, true},
        {"own with every right", share("own2", "u1", 1, kSubscribe), true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tab->validateMenuItem(itemFor(*tab, c.share, ShareTab::TagStopSharing)), c.stop);
        EXPECT_EQ(tab->validateMenuItem(itemFor(*tab, c.share, ShareTab::TagChangeWebShare)), c.change);
        EXPECT_EQ(tab->validateMenuItem(itemFor(*tab, c.share, ShareTab::TagChangeLanShare)), c.change);
        EXPECT_EQ(tab->validateMenuItem(itemFor(*tab, c.share, ShareTab::TagSyncronize)), c.sync);
        // Making a new share does not depend on the rights of the share the item carries.
        EXPECT_TRUE(tab->validateMenuItem(itemFor(*tab, c.share, ShareTab::TagNewShareWeb)));
    }
    // Away from the folders panel none of them is enabled.
    tab->panel = 2;
    const ShareInfo own = share("own", "u1");
    for (int tag : {int(ShareTab::TagStopSharing), int(ShareTab::TagChangeWebShare), int(ShareTab::TagSyncronize)})
        EXPECT_FALSE(tab->validateMenuItem(itemFor(*tab, own, tag)));
    for (int tag : {int(ShareTab::TagComputerRestore), int(ShareTab::TagShareViaWeb), int(ShareTab::TagShareViaLocal), 99})
        EXPECT_FALSE(tab->validateMenuItem(itemFor(*tab, own, tag)));
    // Purging stays available with the same share and panel, so the refusals above come from the
    // tags and not from a panel that refuses everything.
    EXPECT_TRUE(tab->validateMenuItem(itemFor(*tab, own, ShareTab::TagPurge)));
}

TEST_F(ShareTabTest, TheSynchroniseItemIsRetitledToStopOnceSynchronisedAndStopsWithoutAQuestion)
{
    std::unique_ptr<ShareTab> tab = shownTab({share("fromb", "u2", 1, kSubscribe, {"u1"})});
    // Headings of other users start collapsed, and "fromb" has no row to select until this one is
    // expanded.
    tab->expandNode(tab->nodeAtRow(tab->rowOf("u2")));
    tab->selectFoldersRow(tab->rowOf("fromb"));
    QAction* sync = KRMainMenu::itemWithTag(tab->tasksMenu(), ShareTab::TagSyncronize);
    ASSERT_TRUE(sync);
    EXPECT_TRUE(tab->validateMenuItem(sync));
    EXPECT_EQ(sync->text(), ShareTab::tr("KRSCSyncronize"));

    SubscriptionInfo subscribed = records::subscription("sub9", "fromb", "mon-fromb", 2, "/home/ann/B");
    // Action 1 marks an added record, 2 a changed one and 3 a removed one.
    subscribed.setAction(1);
    tab->setSubscriptionInfo(subscribed);
    EXPECT_TRUE(tab->validateMenuItem(sync));
    EXPECT_EQ(sync->text(), ShareTab::tr("KRSCStopSyncronize"));
    // Drops what was recorded while loading and selecting, so the comparison below sees only what
    // the menu action sends.
    service->calls.clear();
    tab->onTasksMenuAction(sync);
    // The service is given the subscription's id, not the share's.
    EXPECT_EQ(service->calls, QStringList{"unsubscribe:sub9"});
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(ShareTabTest, SynchronisingAsksThenSendsTheChosenFolder)
{
    QTemporaryDir home;
    const ShareInfo received = share("fromb", "u2", 1, kSubscribe, {"u1"});
    std::unique_ptr<ShareTab> tab = shownTab({received});
    int confirmations = 0;
    KRBrowserDialogs* dialogs = KRBrowserDialogs::getInstance();
    // Answers 0, cancel, the first time and 1, go on, afterwards. The counter also shows later
    // whether the question was asked at all.
    dialogs->runSynchronizeConfirm = [&] { return ++confirmations == 1 ? 0 : 1; };
    QString chooserName;
    // Stands in for the folder chooser: it keeps the suggested name and returns a path inside the
    // temporary directory, whose volume can be read.
    dialogs->runSynchronizePanel = [&](const KRBrowserDialogs::SynchronizePanel& panel) {
        chooserName = panel.shareName;
        return home.path() + QStringLiteral("/FROMB");
    };
    tab->handleSyncronize(received); // cancelled
    EXPECT_TRUE(service->synchronizedFolders.isEmpty());
    tab->handleSyncronize(received);
    ASSERT_EQ(service->synchronizedFolders.size(), 1);
    // Refers into the recorded list, so it is read before the tab is asked to synchronise again
    // and the list could grow.
    const KRMonitoredFolder& folder = service->synchronizedFolders.first();
    EXPECT_EQ(chooserName, QStringLiteral("FROMB"));
    EXPECT_EQ(folder.getPath(), home.path() + QStringLiteral("/FROMB"));
    EXPECT_EQ(folder.getShareId(), QStringLiteral("fromb"));
    EXPECT_EQ(folder.getMonitorId(), QStringLiteral("mon-fromb"));
    EXPECT_EQ(folder.getOriginalPriority().toInt(), 2);
    EXPECT_EQ(folder.getScanTime().toInt(), 120);
    // The folder belongs to the user at the console, whatever account the share came from.
    EXPECT_EQ(folder.getOwnerId().toUInt(), KRComputerUtils::getCurrentConsoleUserUID());

    // Without the subscribe right nothing happens; already synchronised only tells so.
    tab->handleSyncronize(share("other", "u2", 1, 0, {"u1"}));
    // The count is still 2 from the cancelled and the accepted run: without the right the tab
    // stops before asking.
    EXPECT_EQ(confirmations, 2);
    // Sets the tab's own list directly, so the check for an existing subscription is tried without
    // an event. The monitor id matches the received share's.
    tab->m_clientSubscriptions = {codableVariant(records::subscription("s", "fromb", "mon-fromb", 2, "/x"))};
    tab->handleSyncronize(received);
    EXPECT_EQ(alerts, QStringList{ShareTab::tr("KRSCSyncronize")});
    EXPECT_EQ(confirmations, 2);

    // A folder whose volume cannot be read sends nothing.
    tab->m_clientSubscriptions.clear();
    // Clearing the list above matters: with the subscription still there, the handler would stop
    // at the notice and never reach this chooser.
    dialogs->runSynchronizePanel = [](const KRBrowserDialogs::SynchronizePanel&) {
        return QStringLiteral("/nonexistent-volume/x/FROMB");
    };
    tab->handleSyncronize(received);
    EXPECT_EQ(service->synchronizedFolders.size(), 1);
}

TEST_F(ShareTabTest, StoppingAShareAsksFirst)
{
    std::unique_ptr<ShareTab> tab = shownTab({});
    // The alert answers 0 for cancel and 1 for confirm. The question appears in both runs, hence
    // two equal entries in the alerts at the end.
    alertAnswer = 0;
    tab->handleStopSharing(share("own", "u1"));
    EXPECT_FALSE(service->calls.contains(QStringLiteral("deleteShare:own")));
    alertAnswer = 1;
    tab->handleStopSharing(share("own", "u1"));
    EXPECT_EQ(service->calls.last(), QStringLiteral("deleteShare:own"));
    EXPECT_EQ(alerts, (QStringList{ShareTab::tr("KRSCStopSharingFolder"), ShareTab::tr("KRSCStopSharingFolder")}));
}

TEST_F(ShareTabTest, NewAndChangedSharesArePostedWhenThePanelConfirms)
{
    std::unique_ptr<ShareTab> tab = shownTab({share("own", "u1")});
    struct Run {
        bool newShare, viaLocal;
        QString share;
    };
    QList<Run> runs;
    int answer = 1;
    // The lambda captures the answer by reference, so setting it to 0 further down turns the
    // fourth run into a cancelled one. It acts as a filled-in panel: a new share gets the id
    // "made", while a changed one keeps the share it was given.
    tab->panels().runSharingPanel = [&](KRSharingPanelController& panel, bool newShare, bool viaLocal,
                                        const std::optional<ShareInfo>& given) {
        runs.append({newShare, viaLocal, given ? given->getId() : QString()});
        ShareInfo made = given.value_or(share("made", "u1"));
        panel.setShare(made);
        // Set in every run, also when a share is only changed, to show below that the tab then
        // ignores it.
        panel.setParentShareId(QStringLiteral("parent"));
        return answer;
    };
    tab->handleNewShareViaWeb();
    tab->handleNewShareViaLan();
    tab->selectFoldersRow(tab->rowOf("own"));
    // Goes through the menu, so the share comes from the selected row, unlike the next call, which
    // names it.
    tab->onTasksMenuAction(KRMainMenu::itemWithTag(tab->tasksMenu(), ShareTab::TagChangeLanShare));
    answer = 0;
    tab->handleChangeUsers(share("own", "u1"), false);

    ASSERT_EQ(runs.size(), 4);
    EXPECT_TRUE(runs[0].newShare && !runs[0].viaLocal && runs[0].share.isEmpty());
    EXPECT_TRUE(runs[1].newShare && runs[1].viaLocal);
    EXPECT_TRUE(!runs[2].newShare && runs[2].viaLocal && runs[2].share == QStringLiteral("own"));
    // Selecting a share also records a listing request, so only the posts are picked out.
    QStringList posts;
    for (const QString& call : std::as_const(service->calls))
        if (call.startsWith(QStringLiteral("postShare")))
            posts.append(call);
    // A new share is posted under the parent chosen in the panel, a changed one under its own id:
    // "own:own" although the panel said "parent". Four runs give three posts because the last was
    // cancelled.
    EXPECT_EQ(posts, (QStringList{"postShare:parent:made", "postShare:parent:made", "postShare:own:own"}));
}

TEST_F(ShareTabTest, AFileManagerRequestSharesTheFirstFolderFromItsSynchronisedFolder)
{
    service->subscriptions = {codableVariant(records::subscription("sub1", "own", "mon-own", 0, "/home/ann/Docs"))};
    std::unique_ptr<ShareTab> tab = shownTab({share("own", "u1")});
    QStringList requests;
    tab->panels().runSharingPanel = [&](KRSharingPanelController& panel, bool newShare, bool viaLocal,
                                        const std::optional<ShareInfo>&) {
        // The two texts go in through one arg() call, which replaces both places in a single pass;
        // a percent sign in the first could otherwise be taken for a place marker by the second.
        // The booleans come out as 1 or 0.
        requests.append(QStringLiteral("%1:%2:%3:%4")
                            .arg(newShare)
                            .arg(viaLocal)
                            .arg(panel.getSelectedShare() ? panel.getSelectedShare()->getId() : QString(), panel.getItemPath()));
        return 0;
    };
    // Only the first path counts; the second lies outside the synchronised folder and adds no
    // request.
    tab->contextualMenuAddShares({"/home/ann/Docs/a:b", "/home/ann/Other"}, true);
    // Matches /home/ann/Docs despite the different case. Being that folder itself, it leaves an
    // empty item path, seen as "1:0:own:" below.
    tab->contextualMenuAddShares({"/HOME/ann/docs"}, false);
    tab->contextualMenuAddShares({"/home/ann/Other"}, false);
    // A sibling folder whose name merely starts with the synchronised folder's is outside it.
    tab->contextualMenuAddShares({"/home/ann/Docs2/x"}, false);
    const QString inner = NSCatFileManager::convertToWindowsLegalPath(QStringLiteral("a:b"));
    // If the conversion left the name alone, the expected text below could not tell a converted
    // path from a raw one.
    ASSERT_NE(inner, QStringLiteral("a:b"));
    // Two entries for four calls: the paths outside the synchronised folder never open the panel.
    EXPECT_EQ(requests, (QStringList{"1:1:own:" + inner, "1:0:own:"}));
}

TEST_F(ShareTabTest, OpenAndRevealInTheFoldersPanelNeedAShareOfThisUserOrSynchronisedHere)
{
    service->subscriptions = {codableVariant(records::subscription("sub1", "synced", "mon-synced", 2, "/home/ann/S"))};
    ShareInfo gone = share("gone", "u1");
    gone.setIsDeleted(true);
    std::unique_ptr<ShareTab> tab = shownTab({share("own", "u1"), gone, share("synced", "u2", 1, 0, {"u1"}),
                                              share("received", "u2", 1, 0, {"u1"})});
    tab->expandNode(tab->nodeAtRow(tab->rowOf("u2")));
    // "gone" is the user's own but deleted, and "received" is neither their own nor synchronised
    // here, so both are refused. The last entry, "u1", selects a heading, which has no folder to
    // open.
    const QList<std::pair<QString, bool>> cases = {
        {"own", true}, {"gone", false}, {"synced", true}, {"received", false}, {"u1", false}};
    for (const auto& [row, enabled] : cases) {
        SCOPED_TRACE(row.toStdString());
        tab->selectFoldersRow(tab->rowOf(row));
        for (int tag : {int(ShareTab::TagOpenInFinder), int(ShareTab::TagRevealInFinder)})
            EXPECT_EQ(tab->validateMenuItem(KRMainMenu::itemWithTag(tab->tasksMenu(), tag)), enabled);
    }
    tab->panel = 0;
    tab->selectFoldersRow(tab->rowOf("own"));
    // The row "own" was accepted above; with the panel at 0 the selection alone is not enough.
    EXPECT_FALSE(tab->validateMenuItem(KRMainMenu::itemWithTag(tab->tasksMenu(), ShareTab::TagOpenInFinder)));
}

// The restore items of the Tasks menu are the Backup and Restore tab's, under its names.
TEST_F(ShareTabTest, TheRestoreItemsHaveTheBackupTabsNames)
{
    std::unique_ptr<ShareTab> tab = shownTab({share("own", "u1")});
    // The titles are written out instead of being looked up with tr(), so a key without its
    // English text fails here.
    const std::pair<int, QString> items[] = {
        {ShareTab::TagSaveAs, QStringLiteral("Save As…")},
        {ShareTab::TagVersionSaveAs, QStringLiteral("Save Version As…")},
        {ShareTab::TagUndelete, QStringLiteral("Undelete File")},
        {ShareTab::TagVersionRestore, QStringLiteral("Revert to This Version")},
        {ShareTab::TagCancelRestore, QStringLiteral("Cancel Restore")},
    };
    for (const auto& [tag, title] : items) {
        QAction* item = KRMainMenu::itemWithTag(tab->tasksMenu(), tag);
        ASSERT_TRUE(item) << tag;
        EXPECT_EQ(item->text(), title);
    }
}
