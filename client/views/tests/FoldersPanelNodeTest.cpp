/*
 * Checks how share nodes are ordered and what they answer about clients, users and permissions.
 * Small builders make nodes whose ids spell out their content, so that after a sort idsOf() reads
 * the order back as a list of strings. The comparison of two names is tested alone first, then
 * through sortByShareName and sortByUserCompName on a tree of users and shares. The last test
 * replaces the share info of one node again and again and asks the node about it after each
 * change.
 */
#include "client/views/KRBackupNode.h"
#include "client/views/KRShareSorting.h"

#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

ShareInfo share(const QString& name)
{
    ShareInfo info;
    info.setName(name);
    return info;
}

KRShareInfoViewNodePtr shareNode(const QString& name)
{
    KRShareInfoViewNodePtr node = KRShareInfoViewNode::node();
    node->setShareInfo(share(name));
    node->setId(name);
    return node;
}

// The id joins user name and computer, as in "ann@pc", so rows with equal user names can still be
// told apart in the expected lists.
KRShareInfoViewNodePtr userNode(const QString& userId, const QString& userName, const QString& computer)
{
    KRShareInfoViewNodePtr node = KRShareInfoViewNode::node();
    UserInfo user;
    user.setId(userId);
    user.setName(userName);
    ClientInfo client;
    client.setName(computer);
    node->setUserInfo(user);
    node->setClientInfo(client);
    node->setId(userName + QLatin1Char('@') + computer);
    return node;
}

QStringList idsOf(const KRNode& node)
{
    QStringList ids;
    for (int i = 0; i < node.childrenCount(); ++i)
        ids.append(node.childAtIndex(i)->getId().toString());
    return ids;
}

} // namespace

TEST(KRShareSorting, NamesCompareTheWayTheFileManagerOrdersThem)
{
    struct Case {
        QString a, b;
        int order;
    };
    // A name of 1025 characters compares as equal to "a" from either side, although "z" would
    // otherwise sort after it.
    const QString longName(1025, QLatin1Char('z'));
    // Runs of digits compare as numbers, so 9 comes before 10 although the character '9' is
    // greater than '1'. Case makes no difference, but an accent does: "café" sorts after "cafe".
    for (const Case& c : {Case{"Photos 9", "Photos 10", -1}, Case{"Photos 10", "Photos 9", 1},
                          Case{"report", "Report", 0}, Case{QStringLiteral("caf\u00e9"), "cafe", 1},
                          Case{"Alpha", "beta", -1}, Case{longName, "a", 0}, Case{"a", longName, 0},
                          Case{"x", "x", 0}})
        EXPECT_EQ(KRShareSorting::shareNameSorting(share(c.a), share(c.b)), c.order) << c.a.left(20).toStdString() << " " << c.b.toStdString();

    // A share without a name sorts before a named one and equals another without a name.
    const ShareInfo unnamed;
    EXPECT_EQ(KRShareSorting::shareNameSorting(unnamed, share("a")), -1);
    EXPECT_EQ(KRShareSorting::shareNameSorting(share("a"), unnamed), 1);
    EXPECT_EQ(KRShareSorting::shareNameSorting(unnamed, unnamed), 0);
}

TEST(KRShareInfoViewNode, SortsSharesByNameBelowEveryUser)
{
    // The root is not marked unsorted; the user rows' children are.
    KRShareInfoViewNodePtr root = KRShareInfoViewNode::node();
    KRShareInfoViewNodePtr user = userNode("u1", "ann", "mac");
    root->addChild(user);
    // Sorting while the user has no children yet leaves the root clean. The next sort must
    // therefore go down to the user's children even though the root itself has nothing to sort.
    root->sortByShareName(true);
    ASSERT_FALSE(root->isSortDirty());
    KRShareInfoViewNodePtr unnamed = KRShareInfoViewNode::node();
    unnamed->setShareInfo(ShareInfo());
    // The id is there for idsOf() alone; the share info still has no name, which is what the sort
    // sees.
    unnamed->setId("unnamed");
    for (const KRShareInfoViewNodePtr& node : {shareNode("Photos 10"), shareNode("photos 9"), unnamed, shareNode("Music")})
        user->addChild(node);
    root->sortByShareName(true);
    // "photos 9" precedes "Photos 10" because case is ignored and 9 is less than 10.
    EXPECT_EQ(idsOf(*user), (QStringList{"unnamed", "Music", "photos 9", "Photos 10"}));
    EXPECT_FALSE(user->isSortDirty());
    // The new child goes in at the front, and the sort below runs in descending order, so the
    // share without a name ends up last.
    user->addChild(shareNode("Zed"), 0);
    root->sortByShareName(false);
    EXPECT_EQ(idsOf(*user), (QStringList{"Zed", "Photos 10", "photos 9", "Music", "unnamed"}));
}

TEST(KRShareInfoViewNode, ThePresentUserSortsFirstThenNamesThenComputers)
{
    KRShareInfoViewNodePtr root = KRShareInfoViewNode::node();
    for (const KRShareInfoViewNodePtr& node : {userNode("u3", "Bob", "mac"), userNode("u2", "zoe", "mac"),
                                               userNode("u1", "ann", "pc"), userNode("u4", "Ann", "box")})
        root->addChild(node);
    // zoe is u2, the present user, and goes first despite her name. Ann and ann are equal without
    // case, so the computer decides: "box" before "pc".
    root->sortByUserCompName(true, "u2");
    EXPECT_EQ(idsOf(*root), (QStringList{"zoe@mac", "Ann@box", "ann@pc", "Bob@mac"}));
    root->addChild(userNode("u5", "al", "mac"));
    root->sortByUserCompName(true, "u3");
    EXPECT_EQ(idsOf(*root), (QStringList{"Bob@mac", "al@mac", "Ann@box", "ann@pc", "zoe@mac"}));
}

TEST(KRShareInfoViewNode, AnswersWhomItBelongsToAndWhatTheShareAllows)
{
    KRShareInfoViewNodePtr bare = KRShareInfoViewNode::node();
    // A node that was given no share info counts as deleted and matches no client or user.
    EXPECT_TRUE(bare->isShareDeleted());
    EXPECT_FALSE(bare->containsPresentClient("c1"));
    EXPECT_FALSE(bare->containsPresentUser("u1", "c1"));
    EXPECT_FALSE(bare->belongsToThePresentUser("u1"));
    EXPECT_FALSE(bare->belongsToThePresentClient("c1"));

    using Test = bool (KRShareInfoViewNode::*)() const;
    // Each permission test is paired with the number of the bit it reads. Bits 6 and 10 to 15 have
    // no entry here.
    const QList<QPair<Test, int>> bits = {
        {&KRShareInfoViewNode::hasAddFilePermission, 0},         {&KRShareInfoViewNode::hasRemoveFilePermission, 1},
        {&KRShareInfoViewNode::hasEditFilePermission, 2},        {&KRShareInfoViewNode::hasReadFilePermission, 3},
        {&KRShareInfoViewNode::hasViewFilePermission, 4},        {&KRShareInfoViewNode::hasDownloadFullImagePermission, 5},
        {&KRShareInfoViewNode::hasRemoteAccessPermission, 7},    {&KRShareInfoViewNode::hasAssignPermPermission, 8},
        {&KRShareInfoViewNode::hasRevokePermPermission, 9},      {&KRShareInfoViewNode::hasDeleteMonitorPermission, 16},
        {&KRShareInfoViewNode::hasEditMonitorPermission, 17},    {&KRShareInfoViewNode::hasSubscribeSharePermission, 18},
        {&KRShareInfoViewNode::hasPurgeMonitorPermission, 19}};
    KRShareInfoViewNodePtr node = shareNode("s");
    for (const auto& [test, bit] : bits) {
        EXPECT_FALSE((bare.get()->*test)()) << bit;
        ShareInfo info = share("s");
        // The info is built anew on each pass, so exactly one bit is set: bit 16, for example,
        // gives 65536. The inner loop then expects a yes from the test paired with that bit and a
        // no from the others, which would expose two tests reading the same bit.
        info.setSharePermission(qint32(1u << bit));
        node->setShareInfo(info);
        for (const auto& [other, otherBit] : bits)
            EXPECT_EQ((node.get()->*other)(), otherBit == bit) << bit << " " << otherBit;
    }

    ShareInfo info = share("s");
    // Ids are stored in upper case and asked for in lower case, so the lookups must ignore case.
    info.setLocalClients(QVariantList{"C1"});
    info.setLocalUsers(QVariantList{"U7"});
    node->setShareInfo(info);
    EXPECT_FALSE(node->isShareDeleted());
    EXPECT_TRUE(node->containsPresentClient("c1"));
    EXPECT_FALSE(node->containsPresentClient("c2"));
    EXPECT_TRUE(node->containsPresentUser("u7", "c2")) << "by the local user";
    EXPECT_FALSE(node->containsPresentUser("u8", "c2"));
    // The special kAllClients entry makes the share match whatever client id is asked for.
    info.setLocalClients(QVariantList{ShareInfo::kAllClients});
    node->setShareInfo(info);
    EXPECT_TRUE(node->containsPresentClient("any"));

    KRShareInfoViewNodePtr user = userNode("U1", "ann", "mac");
    EXPECT_TRUE(user->belongsToThePresentUser("u1"));
    EXPECT_FALSE(user->belongsToThePresentUser("u2"));

    // A null progress date keeps the last one.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    user->setLastProgressDate(when);
    user->setLastProgressDate(QDateTime());
    EXPECT_EQ(user->getLastProgressDate(), when);
}
