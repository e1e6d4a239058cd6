// The details panel: listings merged into the tree with their versions, deletion marks
// carried up and down the folders, the share's deleted flag, exclusions, paths inside the
// share, versions gone, sorting by column and the rules of multiple selection.
#include "BrowserFixture.h"

#include <QHeaderView>

namespace {

// Turns the visible rows into strings in display order, with two spaces for each level of depth,
// so one list comparison checks order, nesting and marks together. Children of a folder that is
// not open are absent. The suffix is left off version rows, so a deleted file with its versions
// open is marked once, on its own row.
QStringList shownRows(const KRDetailsOutlineView& outline)
{
    QStringList rows;
    for (int row = 0; row < outline.numberOfRows(); ++row) {
        const KRDetailsNode* node = KRDetailsNode::cast(KRNodeTreeModel::nodeAtRow(&outline, row));
        rows.append(QString(outline.levelForRow(row) * 2, QLatin1Char(' ')) + node->text()
                    + (node->isItemDeleted() && !node->isVersionRow() ? QStringLiteral(" (deleted)") : QString()));
    }
    return rows;
}

// Every test starts with share s1 on display and an empty listing, then feeds items through merge
// and looks at the resulting rows or nodes. The ids passed to node and open are the item paths,
// such as "A/B".
class KRBrowserDetailsTest : public BrowserTest {
protected:
    void SetUp() override
    {
        BrowserTest::SetUp();
        // Has to be set before showShare, which is handed the dereferenced user.
        tab.m_presentUser = records::user(QStringLiteral("me"), QStringLiteral("Me"), QStringLiteral("mac"));
        tab.showShare(records::share(QStringLiteral("s1"), QStringLiteral("Home"), QStringLiteral("me")),
                      *tab.m_presentUser);
    }
    // The item must already have been merged, because its index is looked up from the node. Tests
    // open a folder to bring its children into the rows that shownRows reads.
    void open(const QString& id) { tab.details.expandItem(KRNodeTreeModel::indexOfNode(&tab.details, tab.node(id).get())); }

    TestTab tab;
};

// Also pins the order of names: "b.txt" comes before "Photos 9", so case is ignored, and 9 comes
// before 10, so digits are compared as numbers and not character by character.
TEST_F(KRBrowserDetailsTest, ListingsOfEachFolderFillTheTreeWithVersionsUnderFiles)
{
    tab.merge({records::folder(QStringLiteral("Photos 10")), records::folder(QStringLiteral("Photos 9")),
               records::file(QStringLiteral("b.txt"), {records::version(QStringLiteral("t1")), records::version(QStringLiteral("t2"), 1)})});
    open(QStringLiteral("Photos 9"));
    // The second file has no folder "Nowhere" in the tree, so it has no parent to go under and
    // must not turn up at the top level.
    tab.merge({records::file(QStringLiteral("Photos 9/x.jpg")), records::file(QStringLiteral("Nowhere/y.jpg"))});
    open(QStringLiteral("b.txt"));
    EXPECT_EQ(shownRows(tab.details), (QStringList{"b.txt", "  Backed up", "  Edited", "Photos 9", "  x.jpg", "Photos 10"}));
    // The same listing again changes the rows in place; a removed item leaves.
    ItemInfo removed = records::file(QStringLiteral("Photos 9/x.jpg"));
    // Removed is different from deleted: a deleted item keeps its row and gets the mark, while a
    // removed one loses its row altogether.
    removed.setIsRemoved(true);
    tab.merge({removed});
    EXPECT_EQ(shownRows(tab.details), (QStringList{"b.txt", "  Backed up", "  Edited", "Photos 9", "Photos 10"}));
}

TEST_F(KRBrowserDetailsTest, EveryFileShowsAnIconAlsoWithoutAnExtension)
{
    tab.merge({records::file(QStringLiteral("b.txt")), records::file(QStringLiteral("README")),
               records::file(QStringLiteral("empty file"), {records::version(QStringLiteral("t1"))})});
    // Opening the file adds its version row, so the loop below checks the icon of a version as
    // well as those of the three files.
    open(QStringLiteral("empty file"));
    for (int row = 0; row < tab.details.numberOfRows(); ++row) {
        const KRDetailsNode* node = KRDetailsNode::cast(KRNodeTreeModel::nodeAtRow(&tab.details, row));
        EXPECT_FALSE(node->image().isNull()) << node->text().toStdString();
    }
}

TEST_F(KRBrowserDetailsTest, DeletionMarksFollowTheChildrenUpToTheShare)
{
    tab.merge({records::folder(QStringLiteral("A"), true), records::file(QStringLiteral("top.txt"))});
    open(QStringLiteral("A"));
    // Parents come before children here: A is merged and opened first, so that both items find
    // their folder in the tree.
    tab.merge({records::folder(QStringLiteral("A/B"), true), records::file(QStringLiteral("A/old.txt"), {}, true)});
    open(QStringLiteral("A/B"));
    // A file coming back inside deleted folders clears every deleted ancestor.
    tab.merge({records::file(QStringLiteral("A/B/back.txt"))});
    EXPECT_EQ(shownRows(tab.details), (QStringList{"A", "  B", "    back.txt", "  old.txt (deleted)", "top.txt"}));
    // Its deletion leaves B without a live child, and A too.
    tab.merge({records::file(QStringLiteral("A/B/back.txt"), {}, true)});
    // The change climbs two levels from a single file: B has lost its one live child, which leaves
    // A with the deleted B and the deleted old.txt, so both are marked again. The live top.txt
    // lies outside A and has no influence on it.
    EXPECT_EQ(shownRows(tab.details),
              (QStringList{"A (deleted)", "  B (deleted)", "    back.txt (deleted)", "  old.txt (deleted)", "top.txt"}));
}

// The share counts as deleted while everything at its top level is deleted; one live item is
// enough to clear the flag.
TEST_F(KRBrowserDetailsTest, TheSharesDeletedFlagFollowsTheRootListingAndRefreshesItsRowOnChangeOnly)
{
    tab.merge({records::folder(QStringLiteral("A"), true), records::file(QStringLiteral("b"), {}, true)});
    EXPECT_EQ(tab.currentShareNode()->shareInfo()->getIsDeleted().toBool(), true);
    tab.merge({records::file(QStringLiteral("b"), {}, true)});
    // Counted after two merges: the first turned the flag on and refreshed the row, the second
    // left it true and so added nothing.
    EXPECT_EQ(tab.refreshedShares, 1);
    tab.merge({records::file(QStringLiteral("b"))});
    // Folder A is still deleted at this point; the live b alone makes the difference.
    EXPECT_EQ(tab.currentShareNode()->shareInfo()->getIsDeleted().toBool(), false);
    EXPECT_EQ(tab.refreshedShares, 2);
}

TEST_F(KRBrowserDetailsTest, FoldersUnderAnExcludedPathAreHiddenFilesThereAreShown)
{
    // The key has to be the monitor id of the share on display. The entry "cache" hides the folder
    // "Cache", so case is ignored, but not "cachet", so a whole path component must match and not
    // just its beginning.
    tab.m_excludedRelpathsClientCache.insert(QStringLiteral("mon-s1"), {QStringLiteral("cache")});
    tab.merge({records::folder(QStringLiteral("Cache")), records::folder(QStringLiteral("cachet")),
               records::file(QStringLiteral("cache2.txt"))});
    open(QStringLiteral("cachet"));
    EXPECT_EQ(shownRows(tab.details), (QStringList{"cache2.txt", "cachet"}));
    // The cache entry comes from the service's folder of the monitor when the row is made.
    KRMonitoredFolder folder;
    folder.setExcludedFolders(QVariantList{QVariantMap{{"excludedRelpath", "Junk"}, {"wasPurgedFlag", false}}});
    service->foldersByMonitor.insert(QStringLiteral("mon-s1"), folder);
    tab.createFolderNodeForFoldersPanel(*tab.currentShareNode()->shareInfo(), *tab.m_presentUser, ClientInfo());
    // The list from the service replaces the earlier entry "cache" instead of being added to it.
    EXPECT_EQ(tab.m_excludedRelpathsClientCache.value(QStringLiteral("mon-s1")), QStringList{"Junk"});
    // A folder without exclusions drops the cache entry entirely, so stale paths cannot go on
    // hiding folders.
    service->foldersByMonitor.insert(QStringLiteral("mon-s1"), KRMonitoredFolder());
    tab.createFolderNodeForFoldersPanel(*tab.currentShareNode()->shareInfo(), *tab.m_presentUser, ClientInfo());
    EXPECT_FALSE(tab.m_excludedRelpathsClientCache.contains(QStringLiteral("mon-s1")));
}

// With the share at "/Home/Sub/", the item "/Home/Sub/In" becomes "In" in its id, relative path
// and item path alike. "/Home/Other/x" lies outside, and "/Home/Sub" is the share's own folder, so
// neither gets a row.
TEST_F(KRBrowserDetailsTest, ItemsOfAShareBelowARelativePathAreShownRelativeToItAndOthersSkipped)
{
    TestTab shared;
    shared.showShare(records::share(QStringLiteral("s2"), QStringLiteral("Sub"), QStringLiteral("me"), 1, 0,
                                    QStringLiteral("/Home/Sub/")),
                     records::user(QStringLiteral("me"), QStringLiteral("Me"), QStringLiteral("mac")));
    shared.m_files = {records::folder(QStringLiteral("/Home/Sub/In")), records::file(QStringLiteral("/Home/Other/x")),
                      records::file(QStringLiteral("/Home/Sub"))};
    shared.addFileListToDetailsPanel(&shared.folders, &shared.details);
    // Asserted, not merely expected, because row 0 is dereferenced below.
    ASSERT_EQ(shared.details.numberOfRows(), 1);
    const KRDetailsNode* row = KRDetailsNode::cast(KRNodeTreeModel::nodeAtRow(&shared.details, 0));
    EXPECT_EQ(row->getId().toString(), "In");
    EXPECT_EQ(row->getRelativePath(), "In");
    EXPECT_EQ(row->itemPath(), "In");
}

TEST_F(KRBrowserDetailsTest, VersionsGoneLeaveTheNewestOneOrTwoForADeletedFile)
{
    const QList<VersionInfo> three{records::version("t1"), records::version("t2", 1), records::version("t3", 1)};
    tab.merge({records::file(QStringLiteral("a"), three), records::file(QStringLiteral("d"), three, true)});
    tab.deleteNodeVersions(QStringLiteral("a"), &tab.details);
    tab.deleteNodeVersions(QStringLiteral("d"), &tab.details);
    // An id that is not in the tree must be passed over without effect.
    tab.deleteNodeVersions(QStringLiteral("unknown"), &tab.details);
    ASSERT_EQ(tab.node("a")->childrenCount(), 1);
    // Of t1, t2 and t3 the last one stays for the live file; the deleted file d keeps two.
    EXPECT_EQ(tab.node("a")->detailsChildAt(0)->versionInfo()->getTransaction(), "t3");
    EXPECT_EQ(tab.node("d")->childrenCount(), 2);
}

TEST_F(KRBrowserDetailsTest, ClickingAColumnSortsByItAndClickingItAgainReversesIt)
{
    // The third argument is the size: b and c tie at 5, a has 30. The tie shows what happens to
    // equal rows when the direction changes.
    tab.merge({records::file(QStringLiteral("b"), {records::version("t", 2, 5)}),
               records::file(QStringLiteral("a"), {records::version("t", 2, 30)}),
               records::file(QStringLiteral("c"), {records::version("t", 2, 5)})});
    tab.setSortedColumn(&tab.details, 0, true);
    EXPECT_EQ(shownRows(tab.details), (QStringList{"a", "b", "c"}));
    // The first click on a column that was not the sorted one starts ascending, and each further
    // click flips the direction.
    tab.didClickTableColumn(&tab.details, QStringLiteral("size"));
    EXPECT_EQ(tab.m_columnSortString, "sizeComparison: ascending");
    EXPECT_EQ(shownRows(tab.details), (QStringList{"b", "c", "a"}));
    tab.didClickTableColumn(&tab.details, QStringLiteral("size"));
    EXPECT_EQ(tab.m_columnSortString, "sizeComparison: descending");
    // The whole order is reversed, ties included: b, c, a becomes a, c, b, and not a, b, c as a
    // stable descending sort of the previous rows would give.
    EXPECT_EQ(shownRows(tab.details), (QStringList{"a", "c", "b"}));
    tab.didClickTableColumn(&tab.details, QStringLiteral("size"));
    EXPECT_EQ(shownRows(tab.details), (QStringList{"b", "c", "a"}));
}

// The two cases are two levels apart and 22 pixels apart, which makes 11 per level: 80 at depth 4
// and 80 + 2 * 11 = 102 at depth 6. No folder is opened, so the width follows the depth of the
// tree and not that of the visible rows.
TEST_F(KRBrowserDetailsTest, TheFirstColumnIsWideEnoughForTheTreesDepth)
{
    struct Case {
        QString deepest;
        int minimum;
    };
    // Depths 4 (root, a, a/b, a/b/c) and 6.
    for (const Case& c : {Case{"a/b/c", 80}, Case{"a/b/c/d/e", 102}}) {
        TestTab deep;
        deep.showShare(records::share("s", "S", "me"), records::user("me", "Me", "mac"));
        QStringList parts = c.deepest.split('/');
        // Merges "a", then "a/b", then "a/b/c", since an item whose parent is not yet in the tree
        // would not be added.
        for (int depth = 1; depth <= parts.size(); ++depth) {
            deep.merge({records::folder(parts.mid(0, depth).join('/'))});
        }
        EXPECT_EQ(deep.details.header()->minimumSectionSize(), c.minimum) << c.deepest.toStdString();
    }
}

TEST_F(KRBrowserDetailsTest, ExtendingASelectionTakesOnlyRowsOfTheFirstRowsFolderAndNeverFromAVersion)
{
    tab.merge({records::folder(QStringLiteral("A")), records::file(QStringLiteral("b"), {records::version("1"), records::version("2")}),
               records::file(QStringLiteral("c"))});
    open(QStringLiteral("A"));
    tab.merge({records::file(QStringLiteral("A/x"))});
    open(QStringLiteral("b"));
    // Imitates one click: selectionContinues marks it as an extension and must come before the
    // question whether the row may be selected. Callers reset the flags afterwards, so that the
    // mark does not carry over to the next click.
    auto select = [&](const QString& id, bool extend) {
        if (extend)
            tab.selectionContinues();
        return tab.shouldSelectItem(&tab.details, KRNodeTreeModel::indexOfNode(&tab.details, tab.node(id).get()));
    };
    EXPECT_TRUE(select("b", false));
    tab.resetSelectionFlags();
    EXPECT_TRUE(select("c", true));
    tab.resetSelectionFlags();
    // Another level, again and again.
    EXPECT_FALSE(select("A/x", true));
    tab.resetSelectionFlags();
    EXPECT_FALSE(select("A/x", true));
    tab.resetSelectionFlags();
    // The refused rows left no trace: the selection still holds b and c, in the order they were
    // taken.
    EXPECT_EQ(tab.m_multipleSelectionDetailsNodes, (QList{tab.node("b"), tab.node("c")}));
    // A version row starts a selection but is never extended from.
    const KRDetailsNodePtr version = tab.node("b")->detailsChildAt(0);
    EXPECT_TRUE(tab.shouldSelectItem(&tab.details, KRNodeTreeModel::indexOfNode(&tab.details, version.get())));
    tab.resetSelectionFlags();
    tab.selectionContinues();
    // Both versions belong to b, so sharing a parent is not enough when the selection began on a
    // version.
    EXPECT_FALSE(tab.shouldSelectItem(&tab.details, KRNodeTreeModel::indexOfNode(&tab.details, tab.node("b")->detailsChildAt(1).get())));
}

// Checks a finished set of nodes at once, whereas shouldSelectItem judges row by row as the
// selection grows.
TEST_F(KRBrowserDetailsTest, ASelectionIsAcceptedWhenItsRowsShareOneFolderAndHoldAtMostOneVersion)
{
    tab.merge({records::folder(QStringLiteral("A")), records::file(QStringLiteral("b"), {records::version("1"), records::version("2")}),
               records::file(QStringLiteral("c"))});
    open(QStringLiteral("A"));
    tab.merge({records::file(QStringLiteral("A/x"))});
    // Versions are children of the file node from the merge on, so b need not be opened to reach
    // them.
    const KRDetailsNodePtr v1 = tab.node("b")->detailsChildAt(0);
    const KRDetailsNodePtr v2 = tab.node("b")->detailsChildAt(1);
    struct Case {
        const char* name;
        QList<KRDetailsNodePtr> nodes;
        bool accepted;
    };
    // "siblings" mixes files with a folder, which is allowed because all three lie at the top
    // level. The two versions also share a parent, b, and are refused for their number alone.
    const Case cases[] = {
        {"one row", {tab.node("A/x")}, true},
        {"siblings", {tab.node("b"), tab.node("c"), tab.node("A")}, true},
        {"different folders", {tab.node("b"), tab.node("A/x")}, false},
        {"one version", {v1}, true},
        {"two versions of one file", {v1, v2}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tab.checkSelectedItems(c.nodes), c.accepted) << c.name;
}

} // namespace
