// The outlines over node trees as their owners use them: rows by node, the selection by
// rows, a reload after the tree changed, what a row says, and the details outline's
// expansion questions.
#include "client/controls/KRTextField.h"
#include "client/testing/DetailsListing.h"
#include "client/views/KRContainerController.h"
#include "client/views/KRDetailsController.h"
#include "client/views/KRDetailsControllerDelegate.h"
#include "client/views/KRDetailsModel.h"
#include "client/views/KRDetailsOutlineView.h"
#include "client/views/KRGroupingOutlineView.h"
#include "client/views/KRNodeTreeModel.h"
#include "client/views/KRRowPainter.h"

#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

KRNodePtr named(const QString& id, const QList<KRNodePtr>& children = {})
{
    KRNodePtr node = KRNode::node();
    node->setId(id);
    for (const KRNodePtr& child : children)
        node->addChild(child);
    return node;
}

// Gives one string per visible row, top down, with one leading space per level, so " a1" is a
// child of a top row. Rows under a collapsed node are absent.
template <class Outline>
QStringList shown(const Outline& outline)
{
    QStringList rows;
    for (int row = 0; row < outline.numberOfRows(); ++row)
        rows.append(QString(outline.levelForRow(row), QLatin1Char(' '))
                    + KRNodeTreeModel::nodeAtRow(&outline, row)->getId().toString());
    return rows;
}

// Headings are painted; the other rows are a widget of two lines, the lower one made first,
// and a hidden third.
struct TextRows : KRContainerControllerDelegate, KRRowPainter {
    KRNodeTreeModel* model = nullptr;
    // Holds one widget per leaf node and owns it; viewForItem hands out a plain pointer and
    // returns the same widget when asked again for that node.
    std::map<KRNode*, std::unique_ptr<QWidget>> views;

    double rowHeight(double) const override { return 20; }
    void paintRow(QPainter&, const QRectF&, int) const override {}
    QString accessibleText() const override { return QStringLiteral("Heading"); }

    KRRowPainter* painterForItem(KRContainerOutlineView*, const QModelIndex& item) override
    {
        // The opposite condition to the one in viewForItem, so a row has either a painter or a
        // widget and never both.
        return model->nodeForIndex(item)->childrenCount() > 0 ? this : nullptr;
    }
    QWidget* viewForItem(KRContainerOutlineView*, const QModelIndex& item) override
    {
        KRNode* node = model->nodeForIndex(item);
        if (node->childrenCount() > 0)
            return nullptr;
        std::unique_ptr<QWidget>& view = views[node];
        if (!view) {
            view = std::make_unique<QWidget>();
            view->resize(200, 40);
            const QString id = node->getId().toString();
            // The creation order differs from the vertical order: the fields sit at y 20, 0 and
            // 10. Text that reads id first and "lower" second must therefore come from sorting by
            // position, and the field at 10 would appear between them if hidden ones counted.
            for (const auto& [text, y, hidden] : {std::tuple{id + QStringLiteral(" lower"), 20, false},
                                                  std::tuple{id, 0, false}, std::tuple{QStringLiteral("hidden"), 10, true}}) {
                auto* field = new KRTextField(view.get());
                field->setStringValue(text, QString());
                field->setGeometry(0, y, 200, 18);
                field->setHidden(hidden);
            }
        }
        return view.get();
    }
};

} // namespace

TEST(NodeOutlines, TheFoldersOutlineKeepsExpansionAndSelectionOfTheNodesThatStayThroughAReload)
{
    KRNodePtr a2 = named("a2");
    KRNodePtr root = named("root", {named("A", {named("a1"), a2}), named("B", {named("b1")})});
    KRNodeTreeModel model;
    model.setRoot(root);
    KRGroupingOutlineView outline;
    outline.setModel(&model);
    TextRows rows;
    rows.model = &model;
    KRContainerController::outlineControllerWithColumn(&outline)->setDelegate(&rows);

    outline.expandItem(KRNodeTreeModel::indexOfNode(&outline, root->childAtIndex(0).get()), true);
    EXPECT_EQ(shown(outline), (QStringList{"A", " a1", " a2", "B"}));
    // A node under a collapsed one has no row.
    EXPECT_EQ(KRNodeTreeModel::rowForNode(&outline, root->childAtIndex(1)->childAtIndex(0).get()), -1);
    // Four rows are shown, numbered 0 to 3, so row 4 is the first one past the end.
    EXPECT_EQ(KRNodeTreeModel::nodeAtRow(&outline, 4), nullptr);
    EXPECT_EQ(outline.selectedRow(), -1);

    // With false the given rows replace the selection; with true, as further down, they are added
    // to it.
    outline.selectRowIndexes({KRNodeTreeModel::rowForNode(&outline, a2.get())}, false);
    // Inserting a0 at the front moves a2 from row 2 to row 3. The selection is expected at 3
    // afterwards, so it follows the node and not the row number.
    root->childAtIndex(0)->addChild(named("a0"), 0);
    root->addChild(named("C"));
    outline.reloadData();
    EXPECT_EQ(shown(outline), (QStringList{"A", " a0", " a1", " a2", "B", "C"}));
    EXPECT_EQ(outline.selectedRowIndexes(), QList<int>{3});

    // The current row is the selected row; without it, the first selected.
    outline.selectRowIndexes({0, 5}, false);
    EXPECT_EQ(outline.selectedRow(), 5);
    outline.selectRowIndexes({4}, true);
    EXPECT_EQ(outline.selectedRowIndexes(), (QList<int>{0, 4, 5}));
    EXPECT_EQ(outline.selectedRow(), 4);

    // A row that left the tree leaves the selection.
    outline.selectRowIndexes({3}, false);
    // a2 was the selected row 3, and B takes that row once a2 is gone. An empty selection shows
    // that B did not inherit it.
    root->childAtIndex(0)->removeChild(a2);
    outline.reloadData();
    EXPECT_EQ(shown(outline), (QStringList{"A", " a0", " a1", "B", "C"}));
    EXPECT_EQ(outline.selectedRow(), -1);

    // What each row says: the painter's text, or the row view's visible fields top down.
    EXPECT_EQ(outline.textOfRow(0), "Heading");
    // a0 is a leaf and gets the widget, while A above has children and gets the painter.
    EXPECT_EQ(outline.textOfRow(1), "a0\na0 lower");
    // Asking for a row past the end gives an empty text.
    EXPECT_EQ(outline.textOfRow(9), "");
}

namespace {

// Writes down each question and notice in the order it arrives, with the id of the item. The
// collapses flag is the answer given to the next collapse question.
struct RecordingDetailsOwner : KRDetailsControllerDelegate {
    KRDetailsModel* model = nullptr;
    QStringList calls;
    bool collapses = true;

    // Looks the item up through model, which must be set before the outline makes its first call.
    QString id(const QModelIndex& item) const { return model->nodeForIndex(item)->getId().toString(); }
    bool shouldCollapseItem(KRDetailsOutlineView*, const QModelIndex& item) override
    {
        calls.append("shouldCollapse " + id(item));
        return collapses;
    }
    void itemWillExpand(KRDetailsOutlineView*, const QModelIndex& item) override { calls.append("willExpand " + id(item)); }
    void itemDidExpand(KRDetailsOutlineView*, const QModelIndex& item) override { calls.append("didExpand " + id(item)); }
    void itemWillCollapse(KRDetailsOutlineView*, const QModelIndex& item) override
    {
        calls.append("willCollapse " + id(item));
    }
    void itemDidCollapse(KRDetailsOutlineView*, const QModelIndex& item) override
    {
        calls.append("didCollapse " + id(item));
    }
};

// The display name is the last part of the path, "c" for "A/B/c", while the id is the whole path.
// shown() prints ids, so its rows read as full paths.
KRDetailsNodePtr entry(const QString& path, bool isFolder)
{
    ItemInfo item;
    item.setPath(path);
    item.setIsFolder(isFolder);
    KRDetailsNodePtr node = DetailsListing::nodeForItem(item, path.section(QLatin1Char('/'), -1));
    node->setId(path);
    return node;
}

} // namespace

TEST(NodeOutlines, TheDetailsOutlineCountsItsShownRowsAndAsksBeforeAndAfterEachExpansion)
{
    KRDetailsNodePtr root = KRDetailsNode::node();
    KRDetailsNodePtr a = entry("A", true);
    KRDetailsNodePtr ab = entry("A/B", true);
    ab->addChild(entry("A/B/c", false));
    a->addChild(ab);
    root->addChild(a);
    root->addChild(entry("d", false));
    KRDetailsOutlineView outline;
    KRDetailsController* controller = KRDetailsController::outlineControllerWithColumn(&outline);
    controller->setRootNode(root);
    RecordingDetailsOwner owner;
    owner.model = controller->model();
    // Set after owner.model, because the callbacks need the model to name their items.
    controller->setDelegate(&owner);

    // The second argument also opens the folders below, so A/B is expanded along with A.
    outline.expandItem(outline.itemAtRow(0), true);
    EXPECT_EQ(shown(outline), (QStringList{"A", " A/B", "  A/B/c", "d"}));
    // The notices do not nest: A is reported as expanded before A/B is announced. The file d
    // causes none.
    EXPECT_EQ(owner.calls, (QStringList{"willExpand A", "didExpand A", "willExpand A/B", "didExpand A/B"}));
    EXPECT_TRUE(outline.isItemExpanded(KRNodeTreeModel::indexOfNode(&outline, ab.get())));

    outline.selectRowIndexes({1, 3}, false);
    EXPECT_EQ(outline.selectedRowIndexes(), (QList<int>{1, 3}));
    EXPECT_EQ(outline.selectedRow(), 3);
    // Row 3 was the current one; without it the remaining selected row, 1, is reported.
    outline.deselectRow(3);
    EXPECT_EQ(outline.selectedRow(), 1);

    // A reload after a listing keeps the open folders and the selection.
    a->addChild(entry("A/0", false), 0);
    // A/0 was put in front of A/B, which moves from row 1 to row 2 and takes the selection with
    // it.
    outline.reloadData();
    EXPECT_EQ(shown(outline), (QStringList{"A", " A/0", " A/B", "  A/B/c", "d"}));
    EXPECT_EQ(outline.selectedRowIndexes(), QList<int>{2});

    // A refused collapse leaves the folder open; an accepted one is told before and after.
    owner.calls.clear();
    // The first attempt is refused and leaves a lone question in the list. The second is accepted,
    // so its question is followed by the two notices, which makes four entries in all.
    owner.collapses = false;
    outline.collapseItem(outline.itemAtRow(2));
    EXPECT_EQ(shown(outline), (QStringList{"A", " A/0", " A/B", "  A/B/c", "d"}));
    owner.collapses = true;
    outline.collapseItem(outline.itemAtRow(2));
    EXPECT_EQ(shown(outline), (QStringList{"A", " A/0", " A/B", "d"}));
    EXPECT_EQ(owner.calls, (QStringList{"shouldCollapse A/B", "shouldCollapse A/B", "willCollapse A/B", "didCollapse A/B"}));
}
