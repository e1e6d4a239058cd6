/*
 * Sits between the details outline, its model and the owner set as delegate. The constructor wires
 * the view up, and from then on signals of the header, the selection and the tree reach the
 * delegate, with a default for each case when there is none. Sorting reorders the node tree itself
 * and then tells the model, so the rows follow the nodes. A column move that displaces the name
 * column is answered by a second move, and a static flag keeps that one from being handled again.
 */
#include "client/views/KRDetailsController.h"

#include "client/views/KRDetailsCell.h"
#include "client/views/KRDetailsControllerDelegate.h"
#include "client/views/KRDetailsModel.h"
#include "client/views/KRDetailsOutlineView.h"

#include <QApplication>
#include <QHeaderView>
#include <QSignalBlocker>

bool KRDetailsController::manualOrdering = false;

KRDetailsController::KRDetailsController(KRDetailsOutlineView* outline)
    : QObject(outline), m_outlineView(outline), m_model(new KRDetailsModel(this)), m_cell(new KRDetailsCell(this))
{
    outline->setController(this);
    outline->setModel(m_model);
    outline->setItemDelegate(m_cell);
    outline->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Names that do not fit keep their beginnings and their extensions.
    outline->setTextElideMode(Qt::ElideMiddle);

    QHeaderView* header = outline->header();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    connect(header, &QHeaderView::sectionMoved, this,
            [this](int, int oldVisual, int newVisual) { outlineViewColumnDidMove(oldVisual, newVisual); });
    connect(header, &QHeaderView::sectionClicked, this, &KRDetailsController::columnClicked);
    // Connected after setModel, because setting a model gives the view a new selection model and a
    // connection to the earlier one would hear nothing.
    connect(outline->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_delegate)
            m_delegate->selectionDidChange(m_outlineView);
    });
    // The tree view tells of a change once it is made: the owner hears the question and
    // both halves of it then, and a collapse it refuses is undone.
    connect(outline, &QTreeView::expanded, this, [this](const QModelIndex& item) {
        if (m_delegate) {
            m_delegate->itemWillExpand(m_outlineView, item);
            m_delegate->itemDidExpand(m_outlineView, item);
        }
        m_outlineView->viewport()->update();
    });
    connect(outline, &QTreeView::collapsed, this, [this](const QModelIndex& item) {
        if (m_delegate && !m_delegate->shouldCollapseItem(m_outlineView, item)) {
            // The blocker keeps the view's expanded signal quiet, so the owner is not told of an
            // expansion that merely undoes the refused collapse.
            const QSignalBlocker quiet(m_outlineView);
            m_outlineView->expand(item);
            return;
        }
        if (m_delegate) {
            m_delegate->itemWillCollapse(m_outlineView, item);
            m_delegate->itemDidCollapse(m_outlineView, item);
        }
        m_outlineView->viewport()->update();
    });
}

KRDetailsController* KRDetailsController::outlineControllerWithColumn(KRDetailsOutlineView* outline)
{
    // The outline is the controller's parent and deletes it, so the caller must not.
    return new KRDetailsController(outline);
}

void KRDetailsController::setRootNode(const KRDetailsNodePtr& root)
{
    m_model->setRoot(root);
}

KRDetailsNodePtr KRDetailsController::rootNode() const
{
    return std::static_pointer_cast<KRDetailsNode>(m_model->root());
}

void KRDetailsController::treeChanged()
{
    m_model->treeChanged();
}

QString KRDetailsController::sortText(const QString& columnIdentifier, bool ascending)
{
    // The identifier "size" in ascending order gives "sizeComparison: ascending"; the node splits
    // it at the space, taking the first part as the comparator's name and the rest as the
    // direction.
    return columnIdentifier + QStringLiteral("Comparison: ") + (ascending ? QStringLiteral("ascending")
                                                                           : QStringLiteral("descending"));
}

void KRDetailsController::sortByColumn(const QString& columnIdentifier, bool ascending)
{
    const KRDetailsNodePtr root = rootNode();
    // An identifier without a comparator leaves the rows, the remembered column and the indicator
    // as they were. Comparator names are matched by exact case, so "Size" fails here although
    // columnWithIdentifier would find it.
    if (!root || !root->recursiveSortChildren(sortText(columnIdentifier, ascending)))
        return;
    m_sortColumn = KRDetailsModel::columnWithIdentifier(columnIdentifier);
    m_sortAscending = ascending;
    m_outlineView->header()->setSortIndicator(m_sortColumn, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    m_model->treeChanged();
}

void KRDetailsController::columnClicked(int logicalIndex)
{
    const QString identifier = KRDetailsModel::identifierOfColumn(logicalIndex);
    // When the owner handles the click, the remembered column and order stay unchanged, so the
    // next click handled here still compares with the last sort made here.
    if (m_delegate && m_delegate->didClickTableColumn(m_outlineView, identifier))
        return;
    // A second click on the same column turns its order round.
    const bool ascending = logicalIndex == m_sortColumn ? !m_sortAscending : true;
    sortByColumn(identifier, ascending);
}

QString KRDetailsController::toolTipForTableColumn(int column, const QModelIndex& row) const
{
    const KRDetailsNode* node = row.isValid() ? m_model->detailsNode(row) : nullptr;
    if (!node)
        return QString();
    const QString text = KRDetailsModel::cellText(*node, column);
    if (text.isEmpty())
        return QString();
    const double columnWidth = m_outlineView->columnWidth(column);
    double available = 0;
    if (column == KRDetailsModel::NameColumn) {
        int level = 0;
        // Counts the ancestors, as each level takes one indentation from the name's room; a
        // top-level row has level 0.
        for (QModelIndex parent = row.parent(); parent.isValid(); parent = parent.parent())
            ++level;
        available = columnWidth - level * m_outlineView->indentation() - 42;
    } else {
        available = columnWidth - 6;
    }
    // Attributes the node's font leaves unset come from the outline's font, so the text is
    // measured as the view would show it.
    const double width = QFontMetricsF(node->getFont().resolve(m_outlineView->font())).horizontalAdvance(text);
    // In a name column 200 wide, at level 2 with an indentation of 20, 200 - 40 - 42 leaves 118.
    // The 5 percent tolerance raises that to 123.9, so a text 120 wide gets no tool tip and one
    // 125 wide does.
    return available * 1.05 < width ? text : QString();
}

void KRDetailsController::outlineViewColumnDidMove(int oldVisual, int newVisual)
{
    if (manualOrdering) {
        // The notification of the correction below.
        manualOrdering = false;
        return;
    }
    // This relies on the name column having been first before the move. If it was the one moved,
    // it now stands at newVisual and goes back from there. If another column took place 0, the
    // name was pushed to place 1: moving size to the front gives size, name, date, type, and
    // moving place 1 to 0 restores name, size, date, type. The flag is set before moveSection
    // because sectionMoved is emitted during that call.
    QHeaderView* header = m_outlineView->header();
    if (oldVisual == 0) {
        manualOrdering = true;
        header->moveSection(newVisual, 0);
    } else if (newVisual == 0) {
        manualOrdering = true;
        header->moveSection(1, 0);
    }
}

void KRDetailsController::confirmBackupForFolders(const QStringList& folders)
{
    // The delegate's class does not include this interface, so the cast finds it only in an owner
    // that implements both; any other owner, or none, makes this a no-op.
    if (auto* confirmer = dynamic_cast<KRBackupFoldersConfirmer*>(m_delegate))
        confirmer->confirmBackupForFolders(folders);
}

QMenu* KRDetailsController::refreshTasksMenu()
{
    return m_delegate ? m_delegate->refreshTasksMenu() : nullptr;
}

void KRDetailsController::selectionContinues()
{
    if (m_delegate)
        m_delegate->selectionContinues();
}

void KRDetailsController::resetSelectionFlags()
{
    if (m_delegate)
        m_delegate->resetSelectionFlags();
}

void KRDetailsController::resetSelection()
{
    if (m_delegate)
        m_delegate->resetSelection();
}

bool KRDetailsController::shouldSelectItem(const QModelIndex& item)
{
    return m_delegate ? m_delegate->shouldSelectItem(m_outlineView, item) : true;
}
