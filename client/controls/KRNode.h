#pragma once

#include <QList>
#include <QVariant>

#include <memory>

class KRNode;
using KRNodePtr = std::shared_ptr<KRNode>;

// A node of the tree under an outline view: an identifier and ordered children. Every
// change to the children marks the node sort-dirty; the subclasses' sorting passes sort
// only while the flag is set, and clear it. Main thread only.
class KRNode : public std::enable_shared_from_this<KRNode> {
public:
    KRNode() = default;
    virtual ~KRNode() = default;
    KRNode(const KRNode&) = delete;
    KRNode& operator=(const KRNode&) = delete;

    static KRNodePtr node();

    // A null id matches nothing.
    void setId(const QVariant& id) { m_id = id; }
    QVariant getId() const { return m_id; }

    void addChild(const KRNodePtr& child);
    // Inserts before the position (0 to childrenCount()).
    void addChild(const KRNodePtr& child, unsigned index);
    // Removes the first occurrence among the direct children; sort-dirty even on a miss.
    void removeChild(const KRNodePtr& child);
    // With deep search, removes the node wherever it lies below; only the node whose own
    // list changed becomes sort-dirty.
    void removeChild(const KRNodePtr& child, bool deepSearch);
    void removeChildren();

    int childrenCount() const { return int(m_children.size()); }
    KRNodePtr childAtIndex(int index) const { return m_children.at(index); }
    // This node when its own id matches; otherwise the first match among the children,
    // or with deep search the first in pre-order.
    KRNodePtr childById(const QVariant& id, bool deepSearch);
    // Levels of the subtree, this node counted.
    int getDepthSize() const;

    bool isSortDirty() const { return m_isSortDirty; }
    // Identifier equality: null matches nothing, a text never matches a number.
    static bool idsEqual(const QVariant& a, const QVariant& b);

protected:
    QList<KRNodePtr> m_children;
    QVariant m_id;
    bool m_isSortDirty = false;
};
