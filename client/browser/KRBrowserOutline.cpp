/*
 * Shows a tree of KRNode objects in a QTreeView and passes user actions on to a delegate.
 * KRNodeItemModel copies the shape of the tree into tables, so Qt sees a stable structure until
 * reloadData() or setRootNode() rebuilds it; later changes to the nodes' children need such a
 * call. KRBrowserOutline keeps its own set of expanded nodes and derives flat row numbers from it,
 * counted from 0 over the visible rows. The flags m_reloading and m_filteringSelection mark
 * changes that the signal handlers must not report.
 */
#include "client/browser/KRBrowserOutline.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QUrl>

KRNodeItemModel::KRNodeItemModel(QStringList columns, Cell cell, QObject* parent)
    : QAbstractItemModel(parent), m_columns(std::move(columns)), m_cell(std::move(cell))
{
}

void KRNodeItemModel::setRoot(KRNodePtr root)
{
    m_root = std::move(root);
    reload();
}

// Records children, parent and row for the nodes below the given one. Rows count only the children
// that are kept: if the second of three is left out, the third gets row 1.
void KRNodeItemModel::snapshot(KRNode* node)
{
    QList<KRNodePtr> children;
    children.reserve(node->childrenCount());
    for (int i = 0; i < node->childrenCount(); ++i) {
        const KRNodePtr& child = node->childAtIndex(i);
        // A node shown twice would have two parents: the second place is left out.
        if (m_parents.contains(child.get()) || child.get() == m_root.get())
            continue;
        m_parents.insert(child.get(), node);
        m_rows.insert(child.get(), int(children.size()));
        children.append(child);
    }
    m_children.insert(node, children);
    for (const KRNodePtr& child : std::as_const(children))
        snapshot(child.get());
}

// The tables change only between the begin and end of the reset, which tells Qt to drop the
// indexes it holds; these carry raw node pointers. Without a root the model is empty.
void KRNodeItemModel::reload()
{
    beginResetModel();
    m_children.clear();
    m_parents.clear();
    m_rows.clear();
    if (m_root)
        snapshot(m_root.get());
    endResetModel();
}

KRNode* KRNodeItemModel::nodeAt(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<KRNode*>(index.internalPointer()) : nullptr;
}

// The pointer is only a lookup key and is not followed, so a node that has left the tree gives an
// invalid index, as null does. The root has no row either and gives the invalid index that stands
// for the top level.
QModelIndex KRNodeItemModel::indexOf(KRNode* node, int column) const
{
    const auto row = m_rows.constFind(node);
    if (!node || row == m_rows.cend())
        return {};
    return createIndex(*row, column, node);
}

QModelIndex KRNodeItemModel::index(int row, int column, const QModelIndex& parent) const
{
    KRNode* owner = parent.isValid() ? nodeAt(parent) : m_root.get();
    const QList<KRNodePtr> children = m_children.value(owner);
    if (row < 0 || row >= children.size() || column < 0 || column >= m_columns.size())
        return {};
    return createIndex(row, column, children.at(row).get());
}

// Top-level rows answer with an invalid index, because the root itself is not shown.
QModelIndex KRNodeItemModel::parent(const QModelIndex& child) const
{
    KRNode* owner = m_parents.value(nodeAt(child));
    if (!owner || owner == m_root.get())
        return {};
    return indexOf(owner);
}

int KRNodeItemModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    KRNode* owner = parent.isValid() ? nodeAt(parent) : m_root.get();
    return int(m_children.value(owner).size());
}

// m_expandable can give a node an expander although it has no rows in the tables yet; without it
// the row count decides.
bool KRNodeItemModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return rowCount(parent) > 0;
    if (parent.column() != 0)
        return false;
    KRNode* node = nodeAt(parent);
    return m_expandable ? m_expandable(node) : rowCount(parent) > 0;
}

QVariant KRNodeItemModel::data(const QModelIndex& index, int role) const
{
    KRNode* node = nodeAt(index);
    return node && m_cell ? m_cell(node, index.column(), role) : QVariant();
}

QVariant KRNodeItemModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_columns.value(section);
    return {};
}

Qt::ItemFlags KRNodeItemModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsDropEnabled;
}

// The model is a child of the view and is deleted with it. Double clicks do not expand, since
// mouseDoubleClickEvent reports them to the delegate, and header clicks are passed on without any
// sorting here.
KRBrowserOutline::KRBrowserOutline(QStringList columns, KRNodeItemModel::Cell cell, QWidget* parent)
    : QTreeView(parent), m_model(new KRNodeItemModel(std::move(columns), std::move(cell), this))
{
    setModel(m_model);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setExpandsOnDoubleClick(false);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
    connect(this, &QTreeView::expanded, this, &KRBrowserOutline::onExpanded);
    connect(this, &QTreeView::collapsed, this, &KRBrowserOutline::onCollapsed);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (m_delegate)
            m_delegate->outlineDidClickTableColumn(this, column);
    });
}

void KRBrowserOutline::setRootNode(KRNodePtr root)
{
    m_root = std::move(root);
    m_expanded.clear();
    QScopedValueRollback reloading(m_reloading, true);
    m_model->setRoot(m_root);
}

// Puts expansion, selection and current row back by node, as row numbers may have shifted. Both
// flags stay set to the end, so the delegate is neither asked nor told about the restored state.
// The saved pointers may belong to nodes that are gone and are therefore only looked up, not
// followed.
void KRBrowserOutline::reloadData()
{
    QList<KRNode*> selected;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        selected.append(m_model->nodeAt(index));
    KRNode* current = m_model->nodeAt(currentIndex());
    QScopedValueRollback reloading(m_reloading, true);
    QScopedValueRollback filtering(m_filteringSelection, true);
    m_model->reload();
    // Expanded items that are still shown stay expanded, parents first.
    QSet<const KRNode*> stillExpanded;
    QList<KRNode*> pending{m_root.get()};
    while (!pending.isEmpty()) {
        KRNode* owner = pending.takeFirst();
        const int count = m_model->rowCount(owner == m_root.get() ? QModelIndex() : m_model->indexOf(owner));
        for (int row = 0; row < count; ++row) {
            KRNode* child = m_model->nodeAt(m_model->index(row, 0, owner == m_root.get() ? QModelIndex() : m_model->indexOf(owner)));
            // Only expanded nodes are followed further, so a node below a closed or vanished
            // parent loses its place in m_expanded.
            if (m_expanded.contains(child)) {
                stillExpanded.insert(child);
                setExpanded(m_model->indexOf(child), true);
                pending.append(child);
            }
        }
    }
    m_expanded = stillExpanded;
    QItemSelection selection;
    for (KRNode* node : std::as_const(selected)) {
        const QModelIndex index = m_model->indexOf(node);
        // A node under a closed parent has an index but no visible row and is not selected again.
        // The test reads m_expanded, so it has to come after the set was renewed.
        if (index.isValid() && rowForItem(node) >= 0)
            selection.select(index, m_model->indexOf(node, m_model->columnCount({}) - 1));
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (const QModelIndex index = m_model->indexOf(current); index.isValid())
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

// Goes depth first, parent before children, and descends only into nodes in m_expanded. With A
// open over A1 and A2 and followed by B, the rows are A 0, A1 1, A2 2 and B 3; closing A moves B
// to 1.
void KRBrowserOutline::appendVisible(KRNode* node, QList<KRNode*>& rows) const
{
    const QModelIndex parent = node == m_root.get() ? QModelIndex() : m_model->indexOf(node);
    const int count = m_model->rowCount(parent);
    for (int row = 0; row < count; ++row) {
        KRNode* child = m_model->nodeAt(m_model->index(row, 0, parent));
        rows.append(child);
        if (m_expanded.contains(child))
            appendVisible(child, rows);
    }
}

// The tree is walked anew on each call, and the row lookups below rely on it, so a row number
// holds only until something opens, closes or is reloaded.
QList<KRNode*> KRBrowserOutline::visibleItems() const
{
    QList<KRNode*> rows;
    if (m_root)
        appendVisible(m_root.get(), rows);
    return rows;
}

int KRBrowserOutline::numberOfRows() const
{
    return int(visibleItems().size());
}

KRNode* KRBrowserOutline::itemAtRow(int row) const
{
    const QList<KRNode*> rows = visibleItems();
    return row >= 0 && row < rows.size() ? rows.at(row) : nullptr;
}

int KRBrowserOutline::rowForItem(const KRNode* item) const
{
    return item ? int(visibleItems().indexOf(const_cast<KRNode*>(item))) : -1;
}

// Counts the parents above the node: 0 at the top level, 1 for a child of such a node, -1 if the
// model does not know it.
int KRBrowserOutline::levelForItem(const KRNode* item) const
{
    QModelIndex index = m_model->indexOf(const_cast<KRNode*>(item));
    if (!index.isValid())
        return -1;
    int level = 0;
    while ((index = index.parent()).isValid())
        ++level;
    return level;
}

int KRBrowserOutline::levelForRow(int row) const
{
    return levelForItem(itemAtRow(row));
}

bool KRBrowserOutline::isItemExpanded(const KRNode* item) const
{
    return m_expanded.contains(item);
}

// m_reloading is set around setExpanded() because onExpanded() would otherwise tell the delegate a
// second time. An open node skips the announcement, but with expandChildren its descendants are
// still opened.
void KRBrowserOutline::expandItem(KRNode* item, bool expandChildren)
{
    const QModelIndex index = m_model->indexOf(item);
    if (!index.isValid() || !m_model->hasChildren(index))
        return;
    if (!m_expanded.contains(item)) {
        if (m_delegate)
            m_delegate->outlineItemWillExpand(this, item);
        m_expanded.insert(item);
        {
            QScopedValueRollback reloading(m_reloading, true);
            setExpanded(index, true);
        }
        if (m_delegate)
            m_delegate->outlineItemDidExpand(this, item);
    }
    if (expandChildren)
        for (int row = 0; row < m_model->rowCount(index); ++row)
            expandItem(m_model->nodeAt(m_model->index(row, 0, index)), true);
}

// The delegate can refuse, so it is asked before anything changes. As in expandItem(), the flag
// keeps the view's signal from repeating the calls.
void KRBrowserOutline::collapseItem(KRNode* item)
{
    const QModelIndex index = m_model->indexOf(item);
    if (!index.isValid() || !m_expanded.contains(item))
        return;
    if (m_delegate && !m_delegate->outlineShouldCollapseItem(this, item))
        return;
    if (m_delegate)
        m_delegate->outlineItemWillCollapse(this, item);
    m_expanded.remove(item);
    {
        QScopedValueRollback reloading(m_reloading, true);
        setExpanded(index, false);
    }
    if (m_delegate)
        m_delegate->outlineItemDidCollapse(this, item);
}

void KRBrowserOutline::onExpanded(const QModelIndex& index)
{
    if (m_reloading)
        return;
    KRNode* item = m_model->nodeAt(index);
    if (m_delegate)
        m_delegate->outlineItemWillExpand(this, item);
    m_expanded.insert(item);
    if (m_delegate)
        m_delegate->outlineItemDidExpand(this, item);
}

void KRBrowserOutline::onCollapsed(const QModelIndex& index)
{
    if (m_reloading)
        return;
    KRNode* item = m_model->nodeAt(index);
    if (m_delegate && !m_delegate->outlineShouldCollapseItem(this, item)) {
        // The view has already closed the row when this runs, so a refusal has to open it again.
        // The flag keeps onExpanded() from reporting that, and m_expanded still contains the node.
        QScopedValueRollback reloading(m_reloading, true);
        setExpanded(index, true);
        return;
    }
    if (m_delegate)
        m_delegate->outlineItemWillCollapse(this, item);
    m_expanded.remove(item);
    if (m_delegate)
        m_delegate->outlineItemDidCollapse(this, item);
}

// The current row wins while it is selected, otherwise the topmost selected row: with 2, 5 and 7
// selected the result is 5 if 5 is current, and 2 if the current row is not among them.
int KRBrowserOutline::selectedRow() const
{
    const QList<int> rows = selectedRowIndexes();
    if (rows.isEmpty())
        return -1;
    const int current = rowForItem(m_model->nodeAt(currentIndex()));
    return rows.contains(current) ? current : rows.first();
}

// Builds the row table once, as rowForItem() would walk the tree for each selected row. Selected
// nodes inside closed branches have no row and are left out.
QList<int> KRBrowserOutline::selectedRowIndexes() const
{
    const QList<KRNode*> rows = visibleItems();
    QHash<KRNode*, int> rowOf;
    for (int row = 0; row < rows.size(); ++row)
        rowOf.insert(rows.at(row), row);
    QList<int> selected;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        if (const auto row = rowOf.constFind(m_model->nodeAt(index)); row != rowOf.cend())
            selected.append(*row);
    std::sort(selected.begin(), selected.end());
    return selected;
}

void KRBrowserOutline::selectRow(int row, bool extend)
{
    KRNode* item = itemAtRow(row);
    if (!item)
        return;
    const QModelIndex index = m_model->indexOf(item);
    // The range spans all columns because selectedRows() returns only rows that are selected in
    // full. The current index is set afterwards, so during the selection notice selectedRow()
    // still goes by the earlier one.
    const QItemSelection selection(index, m_model->indexOf(item, m_model->columnCount({}) - 1));
    selectionModel()->select(selection, extend ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

// Rows out of range are skipped and an empty list clears the selection. Collecting them first
// makes it one change for the delegate; the current row is not moved.
void KRBrowserOutline::selectRows(const QList<int>& rows)
{
    QItemSelection selection;
    for (int row : rows)
        if (KRNode* item = itemAtRow(row))
            selection.select(m_model->indexOf(item), m_model->indexOf(item, m_model->columnCount({}) - 1));
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void KRBrowserOutline::deselectRow(int row)
{
    if (KRNode* item = itemAtRow(row))
        selectionModel()->select(QItemSelection(m_model->indexOf(item), m_model->indexOf(item, m_model->columnCount({}) - 1)),
                                 QItemSelectionModel::Deselect);
}

void KRBrowserOutline::deselectAll()
{
    selectionModel()->clearSelection();
}

// The selection model counts rows within a parent, so the flat row number is first turned into the
// node's own row and parent.
bool KRBrowserOutline::isRowSelected(int row) const
{
    KRNode* item = itemAtRow(row);
    return item && selectionModel()->isRowSelected(m_model->indexOf(item).row(), m_model->indexOf(item).parent());
}

void KRBrowserOutline::scrollRowToVisible(int row)
{
    if (KRNode* item = itemAtRow(row))
        scrollTo(m_model->indexOf(item));
}

void KRBrowserOutline::setHeaderText(const QString& text, const QString& delimiter)
{
    m_headerText = text.isEmpty() && delimiter.isEmpty() ? QString() : text;
}

// Drags arrive over the viewport, so it gets the same setting as the view.
void KRBrowserOutline::setAcceptsFolderDrops(bool accepts)
{
    setAcceptDrops(accepts);
    viewport()->setAcceptDrops(accepts);
    setDropIndicatorShown(accepts);
}

// Only newly selected rows are put to the delegate. Taking out the refused ones enters this method
// again, where m_filteringSelection ends it after the base call, so the delegate hears of the
// change once, after the refusals.
void KRBrowserOutline::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QTreeView::selectionChanged(selected, deselected);
    if (m_filteringSelection)
        return;
    if (m_delegate) {
        QScopedValueRollback filtering(m_filteringSelection, true);
        // Rows the controller refuses leave the selection again.
        QItemSelection refused;
        for (const QModelIndex& index : selected.indexes())
            if (index.column() == 0 && !m_delegate->outlineShouldSelectItem(this, m_model->nodeAt(index)))
                refused.select(index, m_model->index(index.row(), m_model->columnCount({}) - 1, index.parent()));
        if (!refused.isEmpty())
            selectionModel()->select(refused, QItemSelectionModel::Deselect);
    }
    if (m_delegate && !m_reloading)
        m_delegate->outlineSelectionDidChange(this);
}

void KRBrowserOutline::mousePressEvent(QMouseEvent* event)
{
    const int row = rowForItem(m_model->nodeAt(indexAt(event->position().toPoint())));
    const bool extending = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
    // The delegate has to know that a selection is being extended before the base call changes it,
    // and the test needs the selection as it was before the click.
    if (m_delegate && row >= 0 && (extending || isRowSelected(row)))
        m_delegate->selectionContinues();
    QTreeView::mousePressEvent(event);
    if (m_delegate && event->button() == Qt::LeftButton)
        m_delegate->outlineAction(this);
}

void KRBrowserOutline::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeView::mouseDoubleClickEvent(event);
    if (m_delegate && event->button() == Qt::LeftButton)
        m_delegate->outlineDoubleAction(this);
}

void KRBrowserOutline::keyPressEvent(QKeyEvent* event)
{
    // The delegate is told first that the selection continues, and its flags are reset only when
    // all rows are selected. Without a delegate the base class handles the key.
    if (event->matches(QKeySequence::SelectAll) && m_delegate) {
        m_delegate->selectionContinues();
        selectAll();
        m_delegate->resetSelectionFlags();
        m_delegate->resetSelection();
        return;
    }
    QTreeView::keyPressEvent(event);
}

namespace {

// Other content is dropped silently: a folder dragged together with a text file and a web link
// gives just the folder.
QStringList droppedFolders(const QMimeData* data)
{
    QStringList folders;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir())
            folders.append(QFileInfo(url.toLocalFile()).absoluteFilePath());
    return folders;
}

} // namespace

// The base class is not called here or in the two handlers below, so Qt's own dropping onto items
// plays no part.
void KRBrowserOutline::dragEnterEvent(QDragEnterEvent* event)
{
    if (!droppedFolders(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void KRBrowserOutline::dragMoveEvent(QDragMoveEvent* event)
{
    if (!droppedFolders(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void KRBrowserOutline::dropEvent(QDropEvent* event)
{
    const QStringList folders = droppedFolders(event->mimeData());
    // A drop without any local folder is left unaccepted and does not reach the delegate.
    if (folders.isEmpty())
        return;
    event->acceptProposedAction();
    if (m_delegate)
        m_delegate->confirmBackupForFolders(folders);
}
