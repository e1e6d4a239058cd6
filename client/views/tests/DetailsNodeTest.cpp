/*
 * Tests the rows of the details list: sorting by column, copying one row into another, merging a
 * fresh listing into the shown rows, and the cell texts. Small trees are built with the helpers
 * below and read back as lists of texts. Where a shown node has to survive, the tests compare node
 * pointers and not contents, as a merge puts new content into the old node. File kinds come from a
 * source set on a shared factory, so the fixture sets it before a test and takes it away
 * afterwards.
 */
#include "client/controls/KRFileKindFactory.h"
#include "client/testing/DetailsListing.h"
#include "client/views/KRDetailsModel.h"
#include "client/views/KRDetailsNode.h"

#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

VersionInfo version(const QString& id, qint64 time, qint64 size)
{
    VersionInfo info;
    info.setId(id);
    info.setLastAccessTime(time);
    info.setSize(size);
    return info;
}

// A file with versions of (time, size), the last being the latest; or a folder.
KRDetailsNodePtr file(const QString& name, qint64 size, const QList<QPair<qint64, qint64>>& versions = {})
{
    ItemInfo item;
    item.setId(name);
    item.setPath(QStringLiteral("/share/") + name);
    item.setSize(size);
    QList<VersionInfo> list;
    // A version's id is the file's name followed by the time, so file "f" with time 300 has the
    // version "f300" that the tests look for.
    for (const auto& [time, versionSize] : versions)
        list.append(version(name + QString::number(time), time, versionSize));
    item.setVersions(list);
    return DetailsListing::nodeForItem(item, name);
}

KRDetailsNodePtr folder(const QString& name)
{
    ItemInfo item;
    item.setId(name);
    item.setIsFolder(true);
    return DetailsListing::nodeForItem(item, name);
}

KRDetailsNodePtr parentOf(const QList<KRDetailsNodePtr>& children)
{
    KRDetailsNodePtr parent = KRDetailsNode::node();
    for (const KRDetailsNodePtr& child : children)
        parent->addChild(child);
    return parent;
}

// Version rows by their version's id, entries by their name.
QStringList textsOf(const KRNode& node)
{
    QStringList texts;
    for (int i = 0; i < node.childrenCount(); ++i)
    {
        // The cast is unchecked, so the children must all be details nodes.
        const auto& child = static_cast<const KRDetailsNode&>(*node.childAtIndex(i));
        texts.append(child.isVersionRow() ? child.versionInfo()->getId() : child.text());
    }
    return texts;
}

class DetailsNodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fixed kinds make the type column independent of the system's own descriptions; names
        // without an extension, such as "a9", get an empty kind.
        KRFileKindFactory::getInstance()->setKindSource([](const QString& extension) {
            if (extension == QLatin1String("txt"))
                return QStringLiteral("Plain text");
            if (extension == QLatin1String("png"))
                return QStringLiteral("PNG image");
            return QString(QLatin1String(""));
        });
    }
    // The factory is one instance shared by the process; left in place, this source would reach
    // tests outside the fixture.
    void TearDown() override { KRFileKindFactory::getInstance()->setKindSource(nullptr); }
};

} // namespace

// The last version's size and time count, not the item's own: b.txt sorts with size 50 and time
// 300. Equal sizes fall back to the name, and descending order reverses that too, so c.png comes
// before b.txt. Digits in names compare as numbers, which puts a9 before a10. The word "ascending"
// is read without regard to case, and another word, such as "upward", sorts downward.
TEST_F(DetailsNodeTest, SortsByEveryColumnInBothDirections)
{
    struct Case {
        QString sortText;
        QStringList order;
    };
    // b.txt and c.png share a size; a10 and a9 have no versions (the item's own size).
    const QList<Case> cases = {
        {"nameComparison: ascending", {"a9", "a10", "b.txt", "c.png", "Docs"}},
        {"nameComparison: descending", {"Docs", "c.png", "b.txt", "a10", "a9"}},
        {"sizeComparison: descending", {"a10", "c.png", "b.txt", "a9", "Docs"}},
        {"sizeComparison: ascending", {"Docs", "a9", "b.txt", "c.png", "a10"}},
        {"dateModifiedComparison: ascending", {"a9", "a10", "Docs", "c.png", "b.txt"}},
        // No kind first, then kinds without regard to case: "Plain text" before "PNG image".
        {"typeComparison: ascending", {"a9", "a10", "Docs", "b.txt", "c.png"}},
        {"typeComparison: Ascending", {"a9", "a10", "Docs", "b.txt", "c.png"}},
        {"typeComparison: upward", {"c.png", "b.txt", "Docs", "a10", "a9"}},
    };
    for (const Case& c : cases) {
        KRDetailsNodePtr root = parentOf({file("b.txt", 1, {{100, 7}, {300, 50}}), folder("Docs"), file("a10", 60),
                                          file("c.png", 2, {{200, 50}}), file("a9", 5)});
        ASSERT_TRUE(root->recursiveSortChildren(c.sortText));
        EXPECT_EQ(textsOf(*root), c.order) << c.sortText.toStdString();
    }
    // An unknown column is refused with false even when there is nothing to sort.
    EXPECT_FALSE(parentOf({})->recursiveSortChildren("colourComparison: ascending"));
}

// The times 300, 100, 200 and the sizes 1, 9, 5 are in no order, so a sort that touched the
// version rows would show: by ascending size they would become f300, f200, f100.
TEST_F(DetailsNodeTest, VersionRowsKeepTheirOrderUnderEveryColumn)
{
    for (const QString& sortText : QStringList{"nameComparison: descending", "sizeComparison: ascending",
                                               "dateModifiedComparison: descending", "typeComparison: ascending"}) {
        KRDetailsNodePtr root = parentOf({file("f", 1, {{300, 1}, {100, 9}, {200, 5}})});
        root->recursiveSortChildren(sortText);
        EXPECT_EQ(textsOf(*root->childAtIndex(0)), (QStringList{"f300", "f100", "f200"})) << sortText.toStdString();
    }
}

TEST_F(DetailsNodeTest, ReplaceInfoSwapsVersionRowsAndAppendsChildren)
{
    KRDetailsNodePtr shown = file("f", 1, {{1, 1}, {2, 2}});
    const KRDetailsNodePtr fresh = file("f", 3, {{1, 1}, {2, 2}, {3, 3}});
    fresh->setText("f renamed");
    shown->replaceInfo(*fresh);
    EXPECT_EQ(textsOf(*shown), (QStringList{"f1", "f2", "f3"}));
    EXPECT_EQ(shown->text(), "f renamed");
    EXPECT_EQ(shown->itemInfo()->getSize(), 3);

    // A version row copied from another gets a version record of its own; the other keeps its
    // record, and a plain row copied over a version row stops being one.
    const KRDetailsNodePtr versionRow = fresh->detailsChildAt(2);
    KRDetailsNodePtr copy = KRDetailsNode::node();
    copy->replaceInfo(*versionRow);
    ASSERT_TRUE(versionRow->versionInfo());
    ASSERT_TRUE(copy->versionInfo());
    EXPECT_NE(copy->versionInfo(), versionRow->versionInfo());
    EXPECT_EQ(copy->versionInfo()->getId(), "f3");
    copy->replaceInfo(*file("f", 1));
    EXPECT_FALSE(copy->isVersionRow());

    // A folder keeps its entries; the other's children come after them.
    KRDetailsNodePtr docs = folder("Docs");
    docs->addChild(file("inside", 1));
    KRDetailsNodePtr other = folder("Docs");
    other->addChild(file("new", 1));
    docs->replaceInfo(*other);
    EXPECT_EQ(textsOf(*docs), (QStringList{"inside", "new"}));

    // The has-children flag is never turned back off.
    KRDetailsNodePtr withChildren = file("g", 1);
    withChildren->setHasChildren(true);
    withChildren->replaceInfo(*file("g", 1));
    EXPECT_TRUE(withChildren->hasChildren());
}

TEST_F(DetailsNodeTest, AListingMergesIntoTheShownFolder)
{
    KRDetailsNodePtr root = parentOf({file("keep", 1, {{1, 1}}), file("gone", 1)});
    const KRNodePtr kept = root->childAtIndex(0);
    // The listing sets the order: "new" goes first, "keep" stays the same node though its record
    // is replaced, and "gone" is dropped.
    root->mergeChildren({file("new", 4), file("keep", 2, {{1, 1}, {2, 2}})});
    EXPECT_EQ(textsOf(*root), (QStringList{"new", "keep"}));
    EXPECT_EQ(root->childAtIndex(1), kept) << "the shown node stays, with the fresh content";
    EXPECT_EQ(textsOf(*kept), (QStringList{"keep1", "keep2"}));
    // The rows now stand in the listing's order and not the column's, so the children are marked
    // for the next sort.
    EXPECT_TRUE(root->isSortDirty());
}

// Identifiers are matched by their texts, each shown one at most once (the last of
// duplicates); the rest of a listing comes in as new rows.
TEST_F(DetailsNodeTest, AListingMatchesEachShownIdentifierOnce)
{
    // Sets the id after the node is built, as file() uses the text for both; here ids must repeat,
    // be numbers or be missing.
    const auto withId = [](const QVariant& id, const QString& text) {
        KRDetailsNodePtr node = file(text, 1);
        node->setId(id);
        return node;
    };
    KRDetailsNodePtr root = parentOf({withId("x", "first x"), withId("x", "last x"), withId(5, "five"),
                                      withId(QVariant(), "no id"), withId("y", "y")});
    const QList<KRNodePtr> shown{root->childAtIndex(0), root->childAtIndex(1), root->childAtIndex(2),
                                 root->childAtIndex(3), root->childAtIndex(4)};
    const QList<KRDetailsNodePtr> listing{withId("x", "x again"), withId("x", "x twice"), withId("5", "5 as text"),
                                          withId(QVariant(), "no id again"), withId("z", "z")};
    // Row by row: the first "x" takes the last shown x, and the second finds none left and is new;
    // the text "5" finds the number 5; a row without an identifier matches nothing, not even
    // another such row; "z" is new. The first shown x and "y" are gone.
    root->mergeChildren(listing);
    EXPECT_EQ(textsOf(*root), (QStringList{"x again", "x twice", "5 as text", "no id again", "z"}));
    const QList<KRNodePtr> merged{root->childAtIndex(0), root->childAtIndex(1), root->childAtIndex(2),
                                  root->childAtIndex(3), root->childAtIndex(4)};
    EXPECT_EQ(merged, (QList<KRNodePtr>{shown.at(1), listing.at(1), shown.at(2), listing.at(3), listing.at(4)}));
}

// A refresh finds each shown row wherever a sort put it, whatever the listing's length; the
// rows gone are let go, and nothing is held after the merge.
TEST_F(DetailsNodeTest, ARefreshKeepsTheShownRowsInTheListingsOrderAndLetsTheOthersGo)
{
    struct Case {
        QStringList shown;
        QStringList listing;
    };
    // The lists cover a reversed order, rows dropped at both ends, rows added at both ends, an
    // emptied folder and a folder filled from nothing.
    const QList<Case> cases = {
        {{"c", "b", "a"}, {"a", "b", "c"}},
        {{"a", "b", "c", "d"}, {"b", "c"}},
        {{"b"}, {"a", "b", "c"}},
        {{"a", "b"}, {}},
        {{}, {"a"}},
    };
    for (const Case& c : cases) {
        const std::string name = (c.shown.join(',') + " <- " + c.listing.join(',')).toStdString();
        QList<KRDetailsNodePtr> shown;
        for (const QString& text : c.shown)
            shown.append(file(text, 1));
        KRDetailsNodePtr root = parentOf(shown);
        // Weak pointers watch the rows without holding them; once shown is cleared, the tree alone
        // keeps the rows alive.
        QList<std::weak_ptr<KRDetailsNode>> shownRows(shown.begin(), shown.end());
        shown.clear();
        QList<KRDetailsNodePtr> listing;
        for (const QString& text : c.listing)
            listing.append(file(text, 2));
        QList<std::weak_ptr<KRDetailsNode>> freshRows(listing.begin(), listing.end());
        root->mergeChildren(listing);
        listing.clear();

        EXPECT_EQ(textsOf(*root), c.listing) << name;
        for (int i = 0; i < root->childrenCount(); ++i) {
            const KRDetailsNodePtr row = root->detailsChildAt(i);
            // Names stand for identity here: a row shown before must be the very same node, a new
            // one must be the listing's node at the same index, and both carry the fresh size 2.
            const qsizetype before = c.shown.indexOf(row->text());
            EXPECT_EQ(row, before < 0 ? freshRows.at(i).lock() : shownRows.at(before).lock()) << name << " row " << i;
            EXPECT_EQ(row->itemInfo()->getSize(), 2) << name;
        }
        // An old row must be freed exactly when the listing no longer has it; a reference left
        // over from the merge would keep it alive.
        for (qsizetype i = 0; i < c.shown.size(); ++i)
            EXPECT_EQ(shownRows.at(i).expired(), !c.listing.contains(c.shown.at(i))) << name << " " << i;
    }
}

// Every row of a large folder is found again once a sort has moved it.
TEST_F(DetailsNodeTest, ALargeSortedFolderTakesItsFreshListing)
{
    KRDetailsNodePtr root = parentOf(DetailsListing::nodes(3000));
    root->recursiveSortChildren("sizeComparison: descending");
    // Holds the old nodes as well, so their addresses cannot be reused and the pointer comparison
    // below is reliable.
    QHash<QString, KRNodePtr> shownById;
    for (int i = 0; i < root->childrenCount(); ++i)
        shownById.insert(root->childAtIndex(i)->getId().toString(), root->childAtIndex(i));
    const QList<KRDetailsNodePtr> listing = DetailsListing::nodes(3000, 1);
    // Noted before the merge, so that the check does not depend on what the merge does to the
    // fresh nodes.
    QList<qint64> freshSizes;
    for (const KRDetailsNodePtr& fresh : listing)
        freshSizes.append(fresh->itemInfo()->getSize());
    root->mergeChildren(listing);
    ASSERT_EQ(root->childrenCount(), 3000);
    for (int i = 0; i < 3000; ++i) {
        const KRDetailsNodePtr row = root->detailsChildAt(i);
        // The rows come back in the listing's order, item-0 to item-2999, whatever the sort did.
        ASSERT_EQ(row->getId(), QStringLiteral("item-%1").arg(i));
        EXPECT_EQ(KRNodePtr(row), shownById.value(row->getId().toString())) << i;
        EXPECT_EQ(row->itemInfo()->getSize(), freshSizes.at(i)) << i;
    }
}

// The size column's order is its comparator's stable order, on a large folder in both directions.
TEST_F(DetailsNodeTest, ALargeFolderSortsBySizeAsItsComparatorOrdersIt)
{
    for (const bool ascending : {true, false}) {
        const QList<KRDetailsNodePtr> listing = DetailsListing::nodes(3000);
        // Rows without records and rows of equal sizes, told apart by name or by their order,
        // in short runs and in one long run of a single size.
        KRDetailsNodePtr bare = KRDetailsNode::node();
        bare->setText(QStringLiteral("file 7"));
        QList<KRNodePtr> rows(listing.begin(), listing.end());
        rows.insert(17, bare);
        rows.append(file("same", 40));
        rows.append(file("same", 40));
        // Thirty rows of one size share six names, five rows a name: (i * 11) % 6 runs 0, 5, 4, 3,
        // 2, 1 and repeats. Rows with the same name differ by their node alone, so the pointer
        // comparison at the end shows whether equal rows kept their order.
        for (int i = 0; i < 30; ++i)
            rows.insert(i * 7, file(QStringLiteral("equal %1").arg((i * 11) % 6), 123456));
        KRDetailsNodePtr root = KRDetailsNode::node();
        // The tree takes the rows before they are sorted below, so both sorts start from the same
        // order.
        for (const KRNodePtr& row : std::as_const(rows))
            root->addChild(row);
        // Descending looks for a comparison of 1 instead of reversing the ascending list, so equal
        // rows keep their original order in both directions.
        const int before = ascending ? -1 : 1;
        std::stable_sort(rows.begin(), rows.end(), [before](const KRNodePtr& a, const KRNodePtr& b) {
            return static_cast<const KRDetailsNode&>(*a).sizeComparison(static_cast<const KRDetailsNode&>(*b)) == before;
        });
        root->recursiveSortChildren(ascending ? "sizeComparison: ascending" : "sizeComparison: descending");
        QList<KRNodePtr> sorted;
        for (int i = 0; i < root->childrenCount(); ++i)
            sorted.append(root->childAtIndex(i));
        EXPECT_TRUE(sorted == rows) << (ascending ? "ascending" : "descending");
    }
}

TEST_F(DetailsNodeTest, CellsShowTheRowsRecords)
{
    const KRDetailsNodePtr withVersions = file("a.txt", 1, {{100, 7}, {300, 2048}});
    const KRDetailsNodePtr plain = file("b", 3);
    const KRDetailsNodePtr docs = folder("Docs");
    // Sizes count in kilobytes: 2048 is shown as 2.00 MB, and the item's own size of 1 is passed
    // over.
    EXPECT_EQ(KRDetailsModel::sizeText(*withVersions), "2.00 MB") << "the last version's size";
    EXPECT_EQ(KRDetailsModel::sizeText(*plain), "3.00 KB") << "a file without versions shows its own size";
    EXPECT_TRUE(KRDetailsModel::dateModifiedText(*plain).isEmpty());
    EXPECT_FALSE(KRDetailsModel::dateModifiedText(*withVersions).isEmpty());
    EXPECT_EQ(KRDetailsModel::typeText(*withVersions), "Plain text");
    EXPECT_EQ(KRDetailsModel::typeText(*docs), KRDetailsNode::folderDescription());
    const auto& firstVersion = static_cast<const KRDetailsNode&>(*withVersions->childAtIndex(0));
    EXPECT_EQ(KRDetailsModel::sizeText(firstVersion), "7.00 KB") << "a version row shows its own size";

    // A deleted file is struck through; its version rows are not.
    ItemInfo deleted = *withVersions->itemInfo();
    deleted.setIsDeleted(true);
    withVersions->setItemInfo(deleted);
    EXPECT_TRUE(KRDetailsModel::isDeleted(*withVersions));
    EXPECT_FALSE(KRDetailsModel::isDeleted(firstVersion));
}
