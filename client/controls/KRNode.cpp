/*
 * Keeps a tree of shared nodes and searches, edits and measures it by recursion. Nodes hold their
 * children but no link to a parent, so a change to one list leaves the ancestors unmarked.
 * Children must not be null and the tree must not contain a cycle, because the recursive calls
 * follow the pointers unchecked.
 */
#include "client/controls/KRNode.h"

#include <algorithm>

bool KRNode::idsEqual(const QVariant& a, const QVariant& b)
{
    // Two invalid variants would compare equal, so without this nodes lacking an id would match
    // each other.
    if (!a.isValid() || !b.isValid())
        return false;
    // A text never equals a number, though QVariant would convert one into the other.
    const bool aText = a.typeId() == QMetaType::QString || a.typeId() == QMetaType::QByteArray;
    const bool bText = b.typeId() == QMetaType::QString || b.typeId() == QMetaType::QByteArray;
    if (aText != bText)
        return false;
    return a == b;
}

KRNodePtr KRNode::node()
{
    // Shared ownership is required: childById calls shared_from_this, which throws on a node no
    // shared_ptr owns.
    return std::make_shared<KRNode>();
}

void KRNode::addChild(const KRNodePtr& child)
{
    m_children.append(child);
    m_isSortDirty = true;
}

void KRNode::addChild(const KRNodePtr& child, unsigned index)
{
    // An index past the end appends: 10 among 3 children inserts at 3.
    m_children.insert(std::min<qsizetype>(index, m_children.size()), child);
    m_isSortDirty = true;
}

void KRNode::removeChild(const KRNodePtr& child)
{
    m_children.removeOne(child);
    m_isSortDirty = true;
}

void KRNode::removeChild(const KRNodePtr& child, bool deepSearch)
{
    // A snapshot, so that removals further down do not disturb this walk.
    const QList<KRNodePtr> snapshot = m_children;
    for (qsizetype i = 0; i < snapshot.size(); ++i) {
        if (snapshot[i] == child) {
            // The snapshot's index still fits, since the deeper removals changed only the lists of
            // other nodes.
            m_children.removeAt(i);
            m_isSortDirty = true;
            return;
        }
        if (deepSearch)
            snapshot[i]->removeChild(child, true);
    }
}

void KRNode::removeChildren()
{
    m_children.clear();
    m_isSortDirty = true;
}

KRNodePtr KRNode::childById(const QVariant& id, bool deepSearch)
{
    if (!id.isValid())
        return nullptr;
    if (idsEqual(id, m_id))
        return shared_from_this();
    for (const KRNodePtr& child : m_children) {
        // Deep search can return a grandchild under the first child ahead of a matching second
        // child.
        if (deepSearch) {
            if (KRNodePtr found = child->childById(id, true))
                return found;
        } else if (idsEqual(child->m_id, id)) {
            return child;
        }
    }
    return nullptr;
}

int KRNode::getDepthSize() const
{
    int deepest = 0;
    for (const KRNodePtr& child : m_children)
        deepest = std::max(deepest, child->getDepthSize());
    // A leaf gives 1; a node with one child and one grandchild gives 3.
    return 1 + deepest;
}
