/*
 * Shows the details panel as a tree with a header text strip above the column headers, and
 * translates between model indexes and row numbers counted as shown. Those numbers are not stored:
 * the row-based calls walk the visible tree anew through shownRows(), so a number holds only until
 * rows are expanded, collapsed or changed. Presses, select all, tooltips, the menu and drops go to
 * the controller, which is held weakly and may be null. Focus changes are passed to the cell
 * delegate, which is told whether the outline is active.
 */
#include "client/views/KRDetailsOutlineView.h"

#include "client/controls/KRTextField.h"
#include "client/views/KRDetailsCell.h"
#include "client/views/KRDetailsController.h"
#include "client/views/KRFolderDrop.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMenu>
#include <QToolTip>

namespace {
constexpr int kHeaderTextHeight = 20;
}

// The header text is a child of the view, so Qt deletes it with the view. Uniform row heights let
// the tree measure one row for all of them, so every row must keep the same height.
KRDetailsOutlineView::KRDetailsOutlineView(QWidget* parent) : QTreeView(parent), m_headerText(new KRTextField(this))
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    setAccessibleName(QStringLiteral("details"));
    m_headerText->setAccessibleName(QStringLiteral("details header"));
    // Reserves the strip until the first resizeEvent(), which sets the margin again with the
    // column headers' height added.
    setViewportMargins(0, kHeaderTextHeight, 0, 0);
    header()->setStretchLastSection(true);
}

void KRDetailsOutlineView::setHeaderText(const QString& text, const QString& delimiter)
{
    m_headerText->setStringValue(text, delimiter);
    m_headerText->update();
}

// The geometry set here lasts until the next resizeEvent(), which puts the field back to full
// width and the fixed height.
void KRDetailsOutlineView::resizeTextField(int width, int height)
{
    m_headerText->setGeometry(0, 0, width, height);
    m_headerText->update();
}

void KRDetailsOutlineView::resizeEvent(QResizeEvent* event)
{
    // The base class lays out the column headers itself, so it runs first and the positions below
    // replace its own. With a header hint of 24, the text takes 0 to 20, the headers 20 to 44, and
    // the viewport starts at 44.
    QTreeView::resizeEvent(event);
    // The header text sits above the column headers, inside the frame.
    const QRect inside = contentsRect();
    m_headerText->setGeometry(inside.x(), inside.y(), inside.width(), kHeaderTextHeight);
    header()->setGeometry(inside.x(), inside.y() + kHeaderTextHeight, inside.width(), header()->sizeHint().height());
    setViewportMargins(0, kHeaderTextHeight + header()->sizeHint().height(), 0, 0);
}

bool KRDetailsOutlineView::isActive() const
{
    return hasFocus() && isActiveWindow();
}

void KRDetailsOutlineView::updateActiveState()
{
    // Another kind of delegate, or none, gives null here and is skipped. The whole viewport is
    // repainted because the active state concerns all visible rows, not just the current one.
    if (auto* cell = qobject_cast<KRDetailsCell*>(itemDelegate()))
        cell->superviewIsActive(isActive());
    viewport()->update();
}

void KRDetailsOutlineView::focusInEvent(QFocusEvent* event)
{
    QTreeView::focusInEvent(event);
    updateActiveState();
}

void KRDetailsOutlineView::focusOutEvent(QFocusEvent* event)
{
    QTreeView::focusOutEvent(event);
    updateActiveState();
}

// Gives the row's first-column index whichever column was hit, or an invalid index where there is
// no row.
QModelIndex KRDetailsOutlineView::rowIndexAt(const QPoint& viewportPosition) const
{
    const QModelIndex index = indexAt(viewportPosition);
    return index.isValid() ? index.siblingAtColumn(0) : QModelIndex();
}

QList<QModelIndex> KRDetailsOutlineView::shownRows() const
{
    QList<QModelIndex> rows;
    if (!model())
        return rows;
    // indexBelow() follows the order on screen, so children of collapsed rows are left out. With A
    // expanded over two children and followed by B, the list is A, child, child, B, and B is row
    // 3.
    for (QModelIndex item = model()->index(0, 0, rootIndex()); item.isValid(); item = indexBelow(item))
        rows.append(item.siblingAtColumn(0));
    return rows;
}

int KRDetailsOutlineView::numberOfRows() const
{
    return int(shownRows().size());
}

QModelIndex KRDetailsOutlineView::itemAtRow(int row) const
{
    const QList<QModelIndex> rows = shownRows();
    return row >= 0 && row < rows.size() ? rows.at(row) : QModelIndex();
}

int KRDetailsOutlineView::rowForItem(const QModelIndex& item) const
{
    // Indexes of different columns compare unequal, so the item is brought to column 0 like the
    // list's entries. An item under a collapsed parent is not in the list and gives -1.
    return item.isValid() ? int(shownRows().indexOf(item.siblingAtColumn(0))) : -1;
}

int KRDetailsOutlineView::levelForRow(int row) const
{
    QModelIndex item = itemAtRow(row);
    if (!item.isValid())
        return -1;
    int level = 0;
    // Counts the ancestors: 0 for a top-level entry, 1 for a version below it.
    while ((item = item.parent()).isValid())
        ++level;
    return level;
}

void KRDetailsOutlineView::expandItem(const QModelIndex& item, bool expandChildren)
{
    if (!item.isValid() || !model()->hasChildren(item.siblingAtColumn(0)))
        return;
    const QModelIndex first = item.siblingAtColumn(0);
    expand(first);
    // The row count is read after expand() and again on each pass, so rows inserted in response to
    // the expansion are visited too.
    if (expandChildren)
        for (int row = 0; row < model()->rowCount(first); ++row)
            expandItem(model()->index(row, 0, first), true);
}

void KRDetailsOutlineView::collapseItem(const QModelIndex& item)
{
    collapse(item.siblingAtColumn(0));
}

int KRDetailsOutlineView::selectedRow() const
{
    const QList<int> rows = selectedRowIndexes();
    if (rows.isEmpty())
        return -1;
    // With rows 2 and 5 selected, a current row of 5 gives 5 and a current row of 7 gives 2. An
    // invalid or hidden current item gives -1, which is never in the list, so the first selected
    // row is returned.
    const int current = rowForItem(currentIndex());
    return rows.contains(current) ? current : rows.first();
}

QList<int> KRDetailsOutlineView::selectedRowIndexes() const
{
    QList<int> selected;
    if (!selectionModel())
        return selected;
    const QList<QModelIndex> rows = shownRows();
    // The selection model counts rows within their parent, not as shown, so each index supplies
    // its own row and parent. Selected rows under a collapsed parent are not reported.
    for (int row = 0; row < rows.size(); ++row)
        if (selectionModel()->isRowSelected(rows.at(row).row(), rows.at(row).parent()))
            selected.append(row);
    return selected;
}

// Numbers outside the shown rows are skipped. If none remain, the selection is cleared, or left as
// it is when extending.
void KRDetailsOutlineView::selectRowIndexes(const QList<int>& rows, bool extend)
{
    const QList<QModelIndex> shown = shownRows();
    QItemSelection selection;
    QModelIndex last;
    for (int row : rows)
        if (row >= 0 && row < shown.size()) {
            selection.select(shown.at(row), shown.at(row));
            last = shown.at(row);
        }
    selectionModel()->select(selection, (extend ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect)
                                            | QItemSelectionModel::Rows);
    // NoUpdate moves the current index without touching the selection just made; selectedRow()
    // then returns the last valid row given.
    if (last.isValid())
        selectionModel()->setCurrentIndex(last, QItemSelectionModel::NoUpdate);
}

void KRDetailsOutlineView::deselectRow(int row)
{
    if (const QModelIndex item = itemAtRow(row); item.isValid())
        selectionModel()->select(item, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
}

void KRDetailsOutlineView::scrollRowToVisible(int row)
{
    if (const QModelIndex item = itemAtRow(row); item.isValid())
        scrollTo(item);
}

void KRDetailsOutlineView::reloadData()
{
    if (m_controller)
        m_controller->treeChanged();
}

QMenu* KRDetailsOutlineView::menuForEvent(const QPoint& viewportPosition)
{
    setFocus(Qt::MouseFocusReason);
    const QModelIndex clicked = rowIndexAt(viewportPosition);
    QItemSelectionModel* selection = selectionModel();
    // A click below the last row keeps the selection as it is.
    if (clicked.isValid() && selection->hasSelection() && !selection->isRowSelected(clicked.row(), clicked.parent())) {
        // With rows 1 and 2 selected, a right click on row 4 leaves only row 4 selected, while one
        // on row 2 keeps both, so the menu can act on the whole selection.
        selection->select(clicked, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        selection->setCurrentIndex(clicked, QItemSelectionModel::NoUpdate);
    }
    return m_controller ? m_controller->refreshTasksMenu() : nullptr;
}

void KRDetailsOutlineView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = menuForEvent(viewport()->mapFrom(this, event->pos()));
    // popup() returns at once instead of waiting for a choice. Accepting the event, even with no
    // menu shown, keeps it from reaching the parent widget.
    if (menu && !menu->isEmpty())
        menu->popup(event->globalPos());
    event->accept();
}

// The controller hears that the selection continues, on a Shift or Control press or one on a
// selected row, before it is asked whether the row may be selected. If it refuses, the base class
// never sees the press, so selection and current row stay unchanged.
void KRDetailsOutlineView::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex clicked = rowIndexAt(event->position().toPoint());
    const bool extends = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
    if (clicked.isValid() && m_controller
        && (extends || selectionModel()->isRowSelected(clicked.row(), clicked.parent())))
        m_controller->selectionContinues();
    if (clicked.isValid() && m_controller && !m_controller->shouldSelectItem(clicked)) {
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}

void KRDetailsOutlineView::selectAll()
{
    // Told beforehand, because the base call emits its selection signals while it runs; the flags
    // are reset only once those have been delivered.
    if (m_controller)
        m_controller->selectionContinues();
    QTreeView::selectAll();
    if (m_controller) {
        m_controller->resetSelectionFlags();
        m_controller->resetSelection();
    }
}

bool KRDetailsOutlineView::viewportEvent(QEvent* event)
{
    // The text comes from the controller rather than the model's tooltip role. An empty text hides
    // a tip left from another cell, and the cell's rectangle makes the tip vanish when the mouse
    // leaves it.
    if (event->type() == QEvent::ToolTip && m_controller) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const QString text = index.isValid() ? m_controller->toolTipForTableColumn(index.column(), index.siblingAtColumn(0))
                                             : QString();
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport(), visualRect(index));
        return true;
    }
    return QTreeView::viewportEvent(event);
}

void KRDetailsOutlineView::dragEnterEvent(QDragEnterEvent* event)
{
    KRFolderDrop::dragEnterOrMove(event);
}

void KRDetailsOutlineView::dragMoveEvent(QDragMoveEvent* event)
{
    KRFolderDrop::dragEnterOrMove(event);
}

void KRDetailsOutlineView::dropEvent(QDropEvent* event)
{
    // The base class is not called, so the tree's own model-based drop handling stays out. The
    // controller serves as the confirmer and may be null.
    KRFolderDrop::drop(this, event, m_controller.data());
}
