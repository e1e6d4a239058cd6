/*
 * Serves a node tree to Qt views through indexes that carry raw node pointers. indexTree() records
 * each node's parent and row in m_places, which parent() and indexForNode() read, while index()
 * and rowCount() ask the nodes themselves. After a change in the tree the two disagree until
 * setRoot(), reload() or treeChanged() indexes it again, so the change must be announced before
 * views use the model further.
 */
#include "client/views/KRNodeTreeModel.h"

#include <utility>

KRNodeTreeModel::KRNodeTreeModel(QObject* parent) : QAbstractItemModel(parent)
{
}

void KRNodeTreeModel::setRoot(const KRNodePtr& root)
{
    beginResetModel();
    // Holds the old nodes until the function returns, after endResetModel(), because views may
    // still have indexes pointing at them up to then.
    const QList<KRNodePtr> previous = std::exchange(m_indexed, {});
    m_root = root;
    m_places.clear();
    if (m_root)
        indexTree(m_root.get());
    endResetModel();
}

void KRNodeTreeModel::reload()
{
    setRoot(m_root);
}

void KRNodeTreeModel::treeChanged()
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Read after the signal, since views may create persistent indexes in answer to it.
    const QModelIndexList before = persistentIndexList();
    QList<QPair<KRNode*, int>> nodes;
    nodes.reserve(before.size());
    for (const QModelIndex& index : before)
        nodes.append({nodeForIndex(index), index.column()});
    QList<KRNodePtr> previous = std::exchange(m_indexed, {});
    m_places.clear();
    if (m_root)
        indexTree(m_root.get());
    QModelIndexList after;
    after.reserve(before.size());
    // A node no longer in the tree gets an invalid index, which makes the persistent index for it
    // invalid too.
    for (const auto& [node, column] : nodes)
        after.append(indexForNode(node, column));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    // Only now may the nodes taken out of the tree go.
    previous.clear();
}

// Walks the tree depth first. The starting node gets no place itself, so the root has no index of
// its own, and a node met twice keeps the place found last.
void KRNodeTreeModel::indexTree(KRNode* node)
{
    const int count = node->childrenCount();
    for (int row = 0; row < count; ++row) {
        KRNode* child = node->childAtIndex(row).get();
        m_places.insert(child, Place{node, row});
        m_indexed.append(child->shared_from_this());
        indexTree(child);
    }
}

KRNode* KRNodeTreeModel::nodeForIndex(const QModelIndex& index) const
{
    // Qt uses the invalid index for the root; the result is null only when no root is set.
    return index.isValid() ? static_cast<KRNode*>(index.internalPointer()) : m_root.get();
}

KRNodePtr KRNodeTreeModel::nodePtrForIndex(const QModelIndex& index) const
{
    KRNode* node = nodeForIndex(index);
    return node ? node->shared_from_this() : KRNodePtr();
}

QModelIndex KRNodeTreeModel::indexForNode(const KRNode* node, int column) const
{
    const auto place = m_places.constFind(node);
    if (!node || place == m_places.constEnd())
        return QModelIndex();
    return createIndex(place->row, column, const_cast<KRNode*>(node));
}

QModelIndex KRNodeTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    KRNode* parentNode = nodeForIndex(parent);
    if (!parentNode || row < 0 || row >= parentNode->childrenCount() || column < 0 || column >= columnCount(parent))
        return QModelIndex();
    return createIndex(row, column, parentNode->childAtIndex(row).get());
}

QModelIndex KRNodeTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return QModelIndex();
    const auto place = m_places.constFind(static_cast<const KRNode*>(child.internalPointer()));
    // Top-level nodes report an invalid parent, as does a node that was not indexed.
    if (place == m_places.constEnd() || place->parent == m_root.get())
        return QModelIndex();
    return indexForNode(place->parent);
}

int KRNodeTreeModel::rowCount(const QModelIndex& parent) const
{
    // By Qt's convention only column 0 has children.
    if (parent.column() > 0)
        return 0;
    KRNode* node = nodeForIndex(parent);
    return node ? node->childrenCount() : 0;
}

int KRNodeTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant KRNodeTreeModel::data(const QModelIndex& index, int role) const
{
    if (role == Qt::DisplayRole && index.isValid())
        return nodeForIndex(index)->getId();
    return QVariant();
}
