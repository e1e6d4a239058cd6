#pragma once

#include "client/controls/KRNode.h"

#include <QAbstractItemModel>
#include <QHash>

// A tree of KRNode objects as an item model, one row per child. The nodes know no
// parent, so the model keeps each node's parent and place; after the tree changes
// (children added, removed or sorted), reload() or sorted() tells the views.
class KRNodeTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit KRNodeTreeModel(QObject* parent = nullptr);

    void setRoot(const KRNodePtr& root);
    const KRNodePtr& root() const { return m_root; }
    // The tree was changed: views forget everything (expansion included).
    void reload();
    // Children were reordered, merged, added or removed in place: views keep the
    // expansion and selection of the nodes that stay.
    void treeChanged();

    KRNode* nodeForIndex(const QModelIndex& index) const;
    KRNodePtr nodePtrForIndex(const QModelIndex& index) const;
    QModelIndex indexForNode(const KRNode* node, int column = 0) const;

    // Nodes by the rows of an outline that shows such a model (KRContainerOutlineView,
    // KRDetailsOutlineView): null or -1 when the row or the node is not shown.
    template <class Outline>
    static KRNode* nodeAtRow(const Outline* outline, int row)
    {
        const QModelIndex item = outline ? outline->itemAtRow(row) : QModelIndex();
        const auto* model = item.isValid() ? qobject_cast<const KRNodeTreeModel*>(item.model()) : nullptr;
        return model ? model->nodeForIndex(item) : nullptr;
    }
    template <class Outline>
    static QModelIndex indexOfNode(const Outline* outline, const KRNode* node)
    {
        const auto* model = outline ? qobject_cast<const KRNodeTreeModel*>(outline->model()) : nullptr;
        return model ? model->indexForNode(node) : QModelIndex();
    }
    template <class Outline>
    static int rowForNode(const Outline* outline, const KRNode* node)
    {
        const QModelIndex item = indexOfNode(outline, node);
        return item.isValid() ? outline->rowForItem(item) : -1;
    }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    void indexTree(KRNode* node);

    KRNodePtr m_root;
    struct Place {
        KRNode* parent;
        int row;
    };
    QHash<const KRNode*, Place> m_places;
    // The nodes of the last indexing, kept alive: an owner changes the tree before it says so,
    // and until then the views' indexes still point at the nodes it took out.
    QList<KRNodePtr> m_indexed;
};
