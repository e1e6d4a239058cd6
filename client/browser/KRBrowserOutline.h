#pragma once

// The browser's two outlines on a plain tree view: a tree of KRNodes shown by rows, with
// the outline operations the tab controllers use (rows, items, levels, expansion,
// selection, reload). The tree is read only at reloadData(), which keeps the expanded
// items and the selection, so the controllers change the tree and then reload, as they
// would an outline view. Main thread only.

#include "client/controls/KRNode.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QSet>
#include <QTreeView>

#include <functional>

class KRBrowserOutline;

// What an outline asks of its controller; each has a default that does nothing.
class KRBrowserOutlineDelegate {
public:
    virtual ~KRBrowserOutlineDelegate() = default;
    virtual bool outlineShouldSelectItem(KRBrowserOutline*, KRNode*) { return true; }
    virtual bool outlineShouldCollapseItem(KRBrowserOutline*, KRNode*) { return true; }
    virtual void outlineSelectionDidChange(KRBrowserOutline*) {}
    virtual void outlineItemWillExpand(KRBrowserOutline*, KRNode*) {}
    virtual void outlineItemDidExpand(KRBrowserOutline*, KRNode*) {}
    virtual void outlineItemWillCollapse(KRBrowserOutline*, KRNode*) {}
    virtual void outlineItemDidCollapse(KRBrowserOutline*, KRNode*) {}
    virtual void outlineAction(KRBrowserOutline*) {}
    virtual void outlineDoubleAction(KRBrowserOutline*) {}
    virtual void outlineDidClickTableColumn(KRBrowserOutline*, int) {}
    // The details outline's gesture marks (extend the selection, end of a select-all).
    virtual void selectionContinues() {}
    virtual void resetSelectionFlags() {}
    virtual void resetSelection() {}
    // Folders dropped on the outline.
    virtual void confirmBackupForFolders(const QStringList&) {}
};

class KRNodeItemModel : public QAbstractItemModel {
public:
    using Cell = std::function<QVariant(KRNode* node, int column, int role)>;
    using Expandable = std::function<bool(KRNode* node)>;

    KRNodeItemModel(QStringList columns, Cell cell, QObject* parent);
    void setRoot(KRNodePtr root);
    void setExpandable(Expandable expandable) { m_expandable = std::move(expandable); }
    // Takes a new snapshot of the tree.
    void reload();
    KRNode* nodeAt(const QModelIndex& index) const;
    QModelIndex indexOf(KRNode* node, int column = 0) const;

    QModelIndex index(int row, int column, const QModelIndex& parent) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent) const override;
    int columnCount(const QModelIndex&) const override { return int(m_columns.size()); }
    bool hasChildren(const QModelIndex& parent) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QStringList mimeTypes() const override { return {QStringLiteral("text/uri-list")}; }
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void snapshot(KRNode* node);

    QStringList m_columns;
    Cell m_cell;
    Expandable m_expandable;
    KRNodePtr m_root;
    // The tree as it was at the last reload: the views never see a half-changed tree.
    QHash<KRNode*, QList<KRNodePtr>> m_children;
    QHash<KRNode*, KRNode*> m_parents;
    QHash<KRNode*, int> m_rows;
};

class KRBrowserOutline : public QTreeView {
public:
    KRBrowserOutline(QStringList columns, KRNodeItemModel::Cell cell, QWidget* parent = nullptr);

    void setOutlineDelegate(KRBrowserOutlineDelegate* delegate) { m_delegate = delegate; }
    void setRootNode(KRNodePtr root);
    KRNodePtr rootNode() const { return m_root; }
    KRNodeItemModel* nodeModel() const { return m_model; }
    void setExpandable(KRNodeItemModel::Expandable expandable) { m_model->setExpandable(std::move(expandable)); }

    void reloadData();
    int numberOfRows() const;
    KRNode* itemAtRow(int row) const;
    int rowForItem(const KRNode* item) const;
    int levelForRow(int row) const;
    int levelForItem(const KRNode* item) const;
    bool isItemExpanded(const KRNode* item) const;
    // With its children: every expandable descendant too.
    void expandItem(KRNode* item, bool expandChildren = false);
    void collapseItem(KRNode* item);
    // The row of the current selection's cursor, else the first selected; -1 for none.
    int selectedRow() const;
    QList<int> selectedRowIndexes() const;
    int numberOfSelectedRows() const { return int(selectedRowIndexes().size()); }
    void selectRow(int row, bool extend);
    void selectRows(const QList<int>& rows);
    void deselectRow(int row);
    void deselectAll();
    bool isRowSelected(int row) const;
    void scrollRowToVisible(int row);
    // The folders panel's highlighted row (drawn as selected even without the focus).
    int getHighlightedRow() const { return m_highlightedRow; }
    void setHighlightedRow(int row) { m_highlightedRow = row; }
    void recalculateGrid() { doItemsLayout(); }
    // The header line above the details panel; two empty texts clear it.
    void setHeaderText(const QString& text, const QString& delimiter);
    QString headerText() const { return m_headerText; }
    bool isFirstResponder() const { return hasFocus(); }
    // Accepts dropped folders (their local paths go to the delegate).
    void setAcceptsFolderDrops(bool accepts);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QList<KRNode*> visibleItems() const;
    void appendVisible(KRNode* node, QList<KRNode*>& rows) const;
    void onExpanded(const QModelIndex& index);
    void onCollapsed(const QModelIndex& index);

    KRNodeItemModel* m_model;
    KRNodePtr m_root;
    KRBrowserOutlineDelegate* m_delegate = nullptr;
    QSet<const KRNode*> m_expanded;
    int m_highlightedRow = -1;
    bool m_reloading = false;
    bool m_filteringSelection = false;
    QString m_headerText;
};
