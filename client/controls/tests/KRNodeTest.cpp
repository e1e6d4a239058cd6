/*
 * Checks a tree of nodes held by shared pointers, and the variant whose nodes carry a widget. The
 * first tests cover child order, the flag that asks for sorting, lookup by id and depth. The
 * widget tests tell removal and destruction apart: removing a view clears its parent and leaves it
 * alive in its node, while the end of the node deletes it.
 */
#include "client/controls/KRNode.h"
#include "client/controls/KRViewNode.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QWidget>

namespace {

// A subclass clears the flag after its sorting pass.
class SortedNode : public KRNode {
public:
    void clearSortDirty() { m_isSortDirty = false; }
};

KRNodePtr nodeWithId(const QVariant& id)
{
    KRNodePtr n = KRNode::node();
    n->setId(id);
    return n;
}

// root(r) -> a(1) -> a1(3), a2(2) ; b(2)
struct Tree {
    // a2 and b share the id 2, so a lookup of 2 reveals the order in which the tree is searched.
    KRNodePtr root = nodeWithId("r");
    KRNodePtr a = nodeWithId(1);
    KRNodePtr a1 = nodeWithId(3);
    KRNodePtr a2 = nodeWithId(2);
    KRNodePtr b = nodeWithId(2);
    Tree()
    {
        a->addChild(a1);
        a->addChild(a2);
        root->addChild(a);
        root->addChild(b);
    }
};

}

TEST(KRNode, ChildrenKeepInsertionOrderAndEveryChangeMarksSortDirty)
{
    KRNodePtr root = KRNode::node();
    EXPECT_FALSE(root->isSortDirty());
    EXPECT_FALSE(root->getId().isValid());
    KRNodePtr x = nodeWithId("x"), y = nodeWithId("y"), z = nodeWithId("z");
    root->addChild(x);
    root->addChild(z);
    // Inserting at index 1 pushes z from 1 to 2, so the order is x, y, z although z was added
    // before y.
    root->addChild(y, 1);
    ASSERT_EQ(root->childrenCount(), 3);
    EXPECT_EQ(root->childAtIndex(0), x);
    EXPECT_EQ(root->childAtIndex(1), y);
    EXPECT_EQ(root->childAtIndex(2), z);
    EXPECT_TRUE(root->isSortDirty());
    root->removeChildren();
    EXPECT_EQ(root->childrenCount(), 0);
}

TEST(KRNode, SortDirtyFollowsWhoseListChanged)
{
    // root -> a -> a1 ; root -> b, every flag cleared as a sorting pass would.
    auto root = std::make_shared<SortedNode>(), a = std::make_shared<SortedNode>();
    auto a1 = std::make_shared<SortedNode>(), b = std::make_shared<SortedNode>();
    a->addChild(a1);
    root->addChild(a);
    root->addChild(b);
    // Building the tree has already marked the nodes that got children, so the flags are cleared
    // before each group of checks; otherwise an old mark would pass for a new one.
    auto clearAll = [&] {
        for (auto* n : {root.get(), a.get(), a1.get(), b.get()})
            n->clearSortDirty();
    };
    KRNodePtr stranger = KRNode::node();

    clearAll();
    root->removeChild(stranger);
    EXPECT_TRUE(root->isSortDirty()) << "a plain removal marks even on a miss";
    EXPECT_EQ(root->childrenCount(), 2);

    clearAll();
    root->removeChild(stranger, false);
    root->removeChild(stranger, true);
    EXPECT_FALSE(root->isSortDirty()) << "a removal by search that misses leaves the flags";
    EXPECT_FALSE(a->isSortDirty());

    clearAll();
    root->removeChild(a1, false);
    EXPECT_EQ(a->childrenCount(), 1) << "without deep search only direct children count";
    root->removeChild(a1, true);
    EXPECT_EQ(a->childrenCount(), 0);
    EXPECT_TRUE(a->isSortDirty());
    EXPECT_FALSE(root->isSortDirty()) << "only the node whose own list changed";

    clearAll();
    // The deep search also finds a direct child, and then it is root's own list that changes.
    root->removeChild(b, true);
    ASSERT_EQ(root->childrenCount(), 1);
    EXPECT_EQ(root->childAtIndex(0), a);
    EXPECT_TRUE(root->isSortDirty());
}

TEST(KRNode, ChildByIdMatchesItselfFirstThenPreOrder)
{
    Tree t;
    struct Case {
        QVariant id;
        bool deep;
        KRNodePtr expected;
    };
    const Case cases[] = {
        {QVariant("r"), false, t.root},  // its own id, even without deep search
        {QVariant(1), false, t.a},
        {QVariant(3), false, nullptr},   // a grandchild needs deep search
        {QVariant(3), true, t.a1},
        {QVariant(2), true, t.a2},       // pre-order: a's subtree before b
        {QVariant(2), false, t.b},       // direct children only
        {QVariant(), true, nullptr},     // a null id matches nothing
        {QVariant("1"), true, nullptr},  // a text is not a number
    };
    for (const Case& c : cases)
        EXPECT_EQ(t.root->childById(c.id, c.deep), c.expected) << c.id.toString().toStdString() << " deep " << c.deep;
    KRNodePtr noId = KRNode::node();
    // The node's own id is null as well, so this shows that two null ids do not count as a match.
    EXPECT_EQ(noId->childById(QVariant(), true), nullptr);
}

TEST(KRNode, DepthCountsLevelsIncludingTheNode)
{
    Tree t;
    EXPECT_EQ(KRNode::node()->getDepthSize(), 1);
    EXPECT_EQ(t.root->getDepthSize(), 3);
    EXPECT_EQ(t.b->getDepthSize(), 1);
    // The new node hangs two levels below root, giving root, a, a2 and the new node. Root's depth
    // has to follow a change made further down.
    t.a2->addChild(KRNode::node());
    EXPECT_EQ(t.root->getDepthSize(), 4);
}

TEST(KRNode, TextIdIsAValueCopy)
{
    QString id = QStringLiteral("share");
    KRNodePtr n = KRNode::node();
    n->setId(id);
    // This changes the local string after it was handed over; the node must still hold the earlier
    // text.
    id.append(QStringLiteral("-changed"));
    EXPECT_EQ(n->getId(), QVariant(QStringLiteral("share")));
}

TEST(KRViewNode, ViewRemovalsTakeTheRightViewsOutOfTheirParents)
{
    // Declared before the nodes and so destroyed after them, which lets the nodes delete their
    // views while this parent still exists.
    QWidget outline;
    auto makeNode = [&outline] {
        KRViewNodePtr n = KRViewNode::node();
        // Each view starts as a child of outline, so its parentWidget() tells whether a removal
        // has reached it.
        n->setView(new QWidget(&outline));
        return n;
    };
    KRViewNodePtr root = makeNode(), child = makeNode(), grandchild = makeNode();
    child->addChild(grandchild);
    root->addChild(child);

    root->removeSubViewsFromSuperView();
    EXPECT_EQ(root->getView()->parentWidget(), &outline) << "the node's own view stays";
    EXPECT_EQ(child->getView()->parentWidget(), nullptr);
    EXPECT_EQ(grandchild->getView()->parentWidget(), nullptr);

    // The call above left both views without a parent, so they are put back to make the next
    // removal visible.
    child->getView()->setParent(&outline);
    grandchild->getView()->setParent(&outline);
    root->removeSubViewFromSuperView(child.get());
    EXPECT_EQ(child->getView()->parentWidget(), nullptr);
    EXPECT_EQ(grandchild->getView()->parentWidget(), nullptr);
    EXPECT_EQ(root->getView()->parentWidget(), &outline);

    root->removeFromSuperView();
    EXPECT_EQ(root->getView()->parentWidget(), nullptr);
}

TEST(KRViewNode, TheNodesEndDeletesItsView)
{
    QWidget outline;
    // QPointer turns null when its widget is deleted, so the view can be checked after the block
    // has released the node.
    QPointer<QWidget> view = new QWidget(&outline);
    {
        KRViewNodePtr n = KRViewNode::node();
        n->setView(view);
    }
    EXPECT_TRUE(view.isNull());
    EXPECT_TRUE(outline.findChildren<QWidget*>().isEmpty());
}
