// The rights of the browser's actions against the share's type, its creator, this
// computer's subscription and the share's permissions, and every Tasks-menu item's rule
// against the focus and the selection.
#include "BrowserFixture.h"

namespace {

constexpr qint32 kAll = ShareInfo::PermissionAddFiles | ShareInfo::PermissionRemoveFiles | ShareInfo::PermissionEditFiles
    | ShareInfo::PermissionReadFiles | ShareInfo::PermissionPurgeMonitor | ShareInfo::PermissionDeleteMonitor;

class KRBrowserRightsTest : public BrowserTest {
protected:
    // The present user "me" on computer "mac"; the share of "me" or of "ann".
    void present(TestTab& tab, const ShareInfo& share, std::optional<qint32> subscriptionType, bool listsMe)
    {
        // The computer's identifier is "mac", while the share lists it as "MAC" further down: the
        // table's backup of this computer gets its purge right only if the two match without
        // regard to case.
        tab.m_presentUser = records::user(QStringLiteral("me"), QStringLiteral("Me"), QStringLiteral("mac"));
        tab.m_presentClient = records::client(QStringLiteral("mac"), QStringLiteral("Mac"));
        ShareInfo shown = share;
        if (listsMe)
            shown.setLocalClients(QVariantList{QStringLiteral("MAC")});
        // No value leaves the share without a subscription, which differs from type 0: for another
        // user's share of type 1 the table grants rights with 0 and none without a subscription.
        if (subscriptionType)
            tab.m_clientSubscriptions.append(codableVariant(
                records::subscription(QStringLiteral("sub"), share.getId(), share.getMonitorId(), *subscriptionType)));
        tab.showShare(shown, records::user(share.getLocalCreatorId(), QStringLiteral("Owner"), QStringLiteral("c")));
    }
};

TEST_F(KRBrowserRightsTest, RestoreUndeleteAndPurgeRightsFollowTypeCreatorSubscriptionAndPermissions)
{
    struct Case {
        const char* name;
        qint32 type;
        const char* creator;
        qint32 permission;
        std::optional<qint32> subscription;
        bool listsMe;
        bool restore;
        bool purge;
    };
    // The creator "ME" still counts as the user "me". An own backup needs no permission, and
    // another user's backup gains nothing from having them all. For another user's share of type
    // 1, restoring needs a subscription of type 0 or 2 and the edit permission; purging needs in
    // addition the purge permission and this computer in the share's list. Types 2 and 3 give no
    // restore right in the rows shown.
    const Case cases[] = {
        {"own backup", 0, "ME", 0, std::nullopt, false, true, true},
        {"another user's backup of this computer", 0, "ann", 0, std::nullopt, true, false, true},
        {"another user's backup elsewhere", 0, "ann", kAll, std::nullopt, false, false, false},
        {"own local share", 1, "me", 0, std::nullopt, false, true, true},
        {"share subscribed, may edit, all rights", 1, "ann", kAll, 0, true, true, true},
        {"share subscribed, may edit, not listed", 1, "ann", kAll, 0, false, true, false},
        {"share subscribed download-first", 1, "ann", kAll, 2, true, true, true},
        {"share subscribed, no edit right", 1, "ann", kAll & ~ShareInfo::PermissionEditFiles, 0, true, false, false},
        {"share subscribed, no purge right", 1, "ann", kAll & ~ShareInfo::PermissionPurgeMonitor, 0, true, true, false},
        {"share downloaded only", 1, "ann", kAll, 1, true, false, false},
        {"share without subscription", 1, "ann", kAll, std::nullopt, true, false, false},
        {"remote share of another", 2, "ann", kAll, 0, true, false, true},
        {"own mapped share", 3, "me", 0, std::nullopt, false, false, true},
    };
    for (const Case& c : cases) {
        // A new tab for each case, because present() appends to the subscriptions and an earlier
        // case's entry would count in the next.
        TestTab tab;
        present(tab, records::share(QStringLiteral("s1"), QStringLiteral("Docs"), QString::fromLatin1(c.creator), c.type, c.permission), c.subscription, c.listsMe);
        EXPECT_EQ(tab.currentNodeHasRestoreRights(), c.restore) << c.name;
        EXPECT_EQ(tab.currentNodeHasUndeleteRights(), c.restore) << c.name;
        EXPECT_EQ(tab.currentNodeHasPurgeRights(), c.purge) << c.name;
    }
    // A tab that shows no share must answer no instead of relying on a current node that isn't
    // there.
    TestTab none;
    EXPECT_FALSE(none.currentNodeHasRestoreRights());
    EXPECT_FALSE(none.currentNodeHasPurgeRights());
}

// Every item of the Tasks menu, over one listing of an own backup: a folder "Docs" holding
// a file with three versions (the last two of one transaction) and a deleted file with
// one, and a deleted folder "Old".
class KRBrowserMenuTest : public KRBrowserRightsTest {
protected:
    void SetUp() override
    {
        KRBrowserRightsTest::SetUp();
        present(tab, records::share(QStringLiteral("s1"), QStringLiteral("Docs"), QStringLiteral("me"), 0, kAll), 0, true);
        tab.merge({records::folder(QStringLiteral("Docs")), records::folder(QStringLiteral("Old"), true)});
        // Docs has to be in the tree before its files are merged below it, and each level is
        // expanded so that the tests can select its rows, down to the versions of a.txt.
        tab.details.expandItem(KRNodeTreeModel::indexOfNode(&tab.details, tab.node(QStringLiteral("Docs")).get()));
        tab.merge({records::file(QStringLiteral("Docs/a.txt"),
                                 {records::version(QStringLiteral("t1")), records::version(QStringLiteral("t2"), 1),
                                  records::version(QStringLiteral("t2"), 1)}),
                   records::file(QStringLiteral("Docs/gone.txt"), {records::version(QStringLiteral("t9"), 3)}, true)});
        tab.details.expandItem(KRNodeTreeModel::indexOfNode(&tab.details, tab.node(QStringLiteral("Docs/a.txt")).get()));
    }
    KRDetailsNodePtr version(int index) const { return tab.node(QStringLiteral("Docs/a.txt"))->detailsChildAt(index); }
    bool validate(int tag)
    {
        KRShareMenuItem item;
        item.setUserInfo(tab.m_presentUser);
        using V = bool (KRCommonTabController::*)(KRShareMenuItem*);
        // Each tag handed to validate() must have an entry: for a missing one, 15 or 16 for
        // instance, value() returns a null member pointer, and calling that is undefined.
        const QHash<int, V> validators{
            {6, &KRCommonTabController::validateMenuItemSaveAs},
            {7, &KRCommonTabController::validateMenuItemVersionSaveAs},
            {8, &KRCommonTabController::validateMenuItemUndelete},
            {9, &KRCommonTabController::validateMenuItemVersionRestore},
            {10, &KRCommonTabController::validateMenuItemComputerRestore},
            {11, &KRCommonTabController::validateMenuItemCancelRestore},
            {12, &KRCommonTabController::validateMenuItemOpen},
            {13, &KRCommonTabController::validateMenuItemOpenInFinder},
            {14, &KRCommonTabController::validateMenuItemRevealInFinder},
            {17, &KRCommonTabController::validateMenuItemVersionHistory},
            {18, &KRCommonTabController::validateMenuItemPurge},
            {19, &KRCommonTabController::validateMenuItemPurgeDeletedFilesFromFolder},
            {20, &KRCommonTabController::validateMenuItemPurgeVersions},
            {21, &KRCommonTabController::validateMenuItemPurgeDeletedFolder},
            {22, &KRCommonTabController::validateMenuItemPurgeOldVersions},
            {23, &KRCommonTabController::validateMenuItemPurgeDeletedFile},
        };
        const bool enabled = (tab.*validators.value(tag))(&item);
        // The title is read after the rule has run, because the rule sets it along with its
        // answer.
        lastTitle = item.text();
        return enabled;
    }

    TestTab tab;
    QString lastTitle;
};

TEST_F(KRBrowserMenuTest, EachItemIsEnabledExactlyForTheSelectionsItsRuleAllows)
{
    struct Case {
        const char* selection;
        QList<int> enabledTags;
    };
    // The selections are functions so that the nodes are looked up when a case runs. The names
    // must match those in the cases: an unknown one yields an empty std::function, which throws
    // when called.
    const QHash<QString, std::function<QList<KRDetailsNodePtr>()>> selections{
        {"a file", [&] { return QList{tab.node("Docs/a.txt")}; }},
        {"a folder", [&] { return QList{tab.node("Docs")}; }},
        {"a deleted folder", [&] { return QList{tab.node("Old")}; }},
        {"a deleted file", [&] { return QList{tab.node("Docs/gone.txt")}; }},
        {"the first version", [&] { return QList{version(0)}; }},
        {"the second version", [&] { return QList{version(1)}; }},
        {"the last version", [&] { return QList{version(2)}; }},
        {"a file and a deleted file", [&] { return QList{tab.node("Docs/a.txt"), tab.node("Docs/gone.txt")}; }},
        {"a folder and a deleted folder", [&] { return QList{tab.node("Docs"), tab.node("Old")}; }},
        {"nothing", [] { return QList<KRDetailsNodePtr>{}; }},
    };
    // Tag 18 is enabled in every row, even with nothing selected. In a mixed selection an item
    // stays enabled when part of the selection fits it, 6 through a.txt and 8 through gone.txt,
    // while 22 and 23, each offered for one of these files alone, drop out. Tags 10 and 11 appear
    // in no row.
    const Case cases[] = {
        // The expanded file has its history shown already; its versions are more than one.
        {"a file", {6, 13, 14, 18, 22}},
        // Docs is expanded: Open is not offered.
        {"a folder", {6, 13, 14, 18, 19, 20}},
        {"a deleted folder", {8, 12, 18, 20, 21}},
        {"a deleted file", {8, 17, 18, 23}},
        // The first version differs from the last one's transaction: it can be reverted to.
        {"the first version", {7, 9, 18}},
        // The second has the last one's transaction, the last is the last.
        {"the second version", {7, 18}},
        {"the last version", {7, 18}},
        {"a file and a deleted file", {6, 8, 13, 14, 17, 18}},
        {"a folder and a deleted folder", {6, 8, 13, 14, 18}},
        {"nothing", {18}},
    };
    // The order counts: enabled is filled in this order and compared as a list, so the rows above
    // have to be ascending as well.
    const QList<int> tags{6, 7, 8, 9, 10, 11, 12, 13, 14, 17, 18, 19, 20, 21, 22, 23};
    for (const Case& c : cases) {
        tab.selectDetails(selections.value(QString::fromLatin1(c.selection))());
        QList<int> enabled;
        for (int tag : tags)
            if (validate(tag))
                enabled.append(tag);
        EXPECT_EQ(enabled, c.enabledTags) << c.selection;
    }
}

TEST_F(KRBrowserMenuTest, TheSelectionCountsAndTheTitlesFollowWhatIsSelected)
{
    tab.selectDetails({tab.node("Docs/a.txt"), tab.node("Docs/gone.txt")});
    // The seven counts are not one per item: two selected files set three of them. A lone deleted
    // folder, below, sets only index 3.
    EXPECT_EQ(tab.multipleSelectionMark(), (std::array<int, 7>{1, 0, 1, 0, 0, 1, 0}));
    EXPECT_TRUE(validate(8));
    // Undelete is offered because one of the two items is deleted. With several selected the title
    // is general; with a single folder it names the kind.
    EXPECT_EQ(lastTitle, "Undelete Selected Items");

    tab.selectDetails({tab.node("Old")});
    EXPECT_EQ(tab.multipleSelectionMark(), (std::array<int, 7>{0, 0, 0, 1, 0, 0, 0}));
    EXPECT_TRUE(validate(8));
    EXPECT_EQ(lastTitle, "Undelete Folder");
    EXPECT_TRUE(validate(21));
    EXPECT_EQ(lastTitle, "Purge Deleted Folder \"Old\"");

    // The counts are taken only while the details panel has the focus.
    tab.panel = 1;
    // The file is selected, yet the counts stay zero, so tag 21 is off and its title names no
    // folder.
    tab.selectDetails({tab.node("Docs/a.txt")});
    EXPECT_EQ(tab.multipleSelectionMark(), (std::array<int, 7>{}));
    EXPECT_FALSE(validate(21));
    EXPECT_EQ(lastTitle, "Purge Deleted Folder");
    // The folders panel's own items: the share itself.
    EXPECT_TRUE(validate(6));
    EXPECT_TRUE(validate(19));
    EXPECT_FALSE(validate(10)); // own backup: no computer restore
    EXPECT_FALSE(validate(11)); // no folder restore running
    // The running restore is matched by the monitor "mon-s1", as its share identifier is "tmp";
    // type 1 is what makes it a restore.
    tab.m_clientSubscriptions.append(codableVariant(records::subscription("r", "tmp", "mon-s1", 1)));
    EXPECT_TRUE(validate(11));
}

TEST_F(KRBrowserMenuTest, AHeadingInTheFoldersPanelOffersNothingButThePurgeMenu)
{
    tab.panel = 1;
    // Row 0 is the owner's heading, and false replaces the selection instead of extending it, so
    // the share itself is no longer selected.
    tab.folders.selectRowIndexes({0}, false);
    QList<int> enabled;
    for (int tag : {6, 8, 10, 11, 13, 14, 18})
        if (validate(tag))
            enabled.append(tag);
    EXPECT_EQ(enabled, QList<int>{18});
}

// In these cases the first two characters decide: a dot first, and no dot second. So "..hidden" is
// no dot file although it starts with a dot, a lone dot is one, and an empty name is none.
TEST(KRBrowserDotFiles, OneDotOrADotAndAnotherCharacterIsADotFileTwoDotsIsNot)
{
    EXPECT_TRUE(KRCommonTabController::isDotFile(QStringLiteral(".")));
    EXPECT_TRUE(KRCommonTabController::isDotFile(QStringLiteral(".profile")));
    EXPECT_FALSE(KRCommonTabController::isDotFile(QStringLiteral("..")));
    EXPECT_FALSE(KRCommonTabController::isDotFile(QStringLiteral("..hidden")));
    EXPECT_FALSE(KRCommonTabController::isDotFile(QStringLiteral("a.txt")));
    EXPECT_FALSE(KRCommonTabController::isDotFile(QString()));
}

} // namespace
