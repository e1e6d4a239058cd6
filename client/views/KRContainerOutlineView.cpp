/*
 * Shows a tree model as a flat list of rows: m_rows holds the items on show in display order,
 * m_levels their depth, and m_expanded the open items. A change of the tree or of an item's open
 * state ends in rebuildRows, which refills both lists and marks the grid dirty. The next
 * recalculateGridIfNeeded measures each row through the item delegate into m_grid.
 * updateGeometries then sets the scroll range and places the widgets the controller supplies,
 * while paintEvent has the item delegate draw the rows. Hit testing, keyboard moves and selection
 * read the same rows and grid.
 */
#include "client/views/KRContainerOutlineView.h"

#include "client/controls/KRTableView.h"
#include "client/controls/KRTextField.h"
#include "client/views/KRContainerController.h"
#include "client/views/KRContainerControllerDelegate.h"
#include "client/views/KRContainerViewCell.h"
#include "client/views/KRNodeTreeModel.h"
#include "client/views/KRRowPainter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

KRContainerOutlineView::KRContainerOutlineView(QWidget* parent) : QAbstractItemView(parent)
{
    setItemDelegate(new KRContainerViewCell(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // verticalOffset uses the scroll bar's value as a pixel distance into the grid, so scrolling
    // has to go by pixels.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_grid.setSpacing(1.0);
}

KRContainerOutlineView::~KRContainerOutlineView()
{
    // Controllers made for this outline go with it while the outline is still whole, also one
    // another delegate has since taken the place of: they detach themselves from it.
    m_controller = nullptr;
    // Covers a controller of any QObject class that is a child of this outline; one with another
    // parent is left to its owner.
    if (m_controllerObject && m_controllerObject->parent() == this)
        delete m_controllerObject.data();
    qDeleteAll(findChildren<KRContainerController*>(Qt::FindDirectChildrenOnly));
}

void KRContainerOutlineView::setModel(QAbstractItemModel* newModel)
{
    if (newModel == model())
        return;
    if (model()) {
        disconnect(model(), nullptr, this, nullptr);
    }
    // The open items are indexes of the old model and mean nothing in the new one.
    m_expanded.clear();
    QAbstractItemView::setModel(newModel);
    if (newModel) {
        // Insertions need no connection here: the base class calls the rowsInserted override
        // itself.
        connect(newModel, &QAbstractItemModel::layoutChanged, this, &KRContainerOutlineView::layoutChangedInModel);
        connect(newModel, &QAbstractItemModel::rowsRemoved, this, &KRContainerOutlineView::modelStructureChanged);
        connect(newModel, &QAbstractItemModel::rowsMoved, this, &KRContainerOutlineView::modelStructureChanged);
    }
    rebuildRows();
}

void KRContainerOutlineView::setController(KRContainerControllerDelegate* controller)
{
    if (controller == m_controller)
        return;
    m_controller = controller;
    m_controllerObject = dynamic_cast<QObject*>(controller);
    // Clearing the controller keeps the grid and the placed widgets as they are. A controller
    // comes through here from its own destructor, so it must not be asked for rows again.
    if (!controller)
        return;
    markGridDirty();
    recalculateGridIfNeeded();
    updateGeometries();
}

void KRContainerOutlineView::setIntercellSpacingHeight(double spacing)
{
    m_grid.setSpacing(spacing);
    // The row tops move only at the next recalculation, and no repaint is requested here;
    // invalidateGrid does both at once.
    markGridDirty();
}

QModelIndex KRContainerOutlineView::itemAtRow(int row) const
{
    // A row out of range, such as the -1 of a failed lookup, gives an invalid index, and callers
    // test for that.
    return row >= 0 && row < m_rows.size() ? QModelIndex(m_rows.at(row)) : QModelIndex();
}

int KRContainerOutlineView::rowForItem(const QModelIndex& item) const
{
    // m_rows holds indexes of column 0 only, so an index of another column is first brought to its
    // row's first cell.
    const QModelIndex first = item.siblingAtColumn(0);
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows.at(row) == first)
            return row;
    }
    return -1;
}

int KRContainerOutlineView::levelForRow(int row) const
{
    return row >= 0 && row < m_levels.size() ? m_levels.at(row) : -1;
}

void KRContainerOutlineView::expandItem(const QModelIndex& item, bool expandChildren)
{
    if (!item.isValid() || !model()->hasChildren(item))
        return;
    if (!isItemExpanded(item)) {
        if (m_controller)
            m_controller->itemWillExpand(this, item);
        // The controller hears itemWillExpand while the old rows stand, and itemDidExpand once the
        // children have rows, so that rowForItem finds them in the second call.
        m_expanded.insert(QPersistentModelIndex(item.siblingAtColumn(0)));
        rebuildRows();
        if (m_controller)
            m_controller->itemDidExpand(this, item);
        viewport()->update();
    }
    // Runs for an item that was open already too, so closed items deeper down are opened as well.
    // Each item that opens rebuilds all rows, which makes this costly on large trees.
    if (expandChildren)
        for (int row = 0; row < model()->rowCount(item); ++row)
            expandItem(model()->index(row, 0, item), true);
}

void KRContainerOutlineView::collapseItem(const QModelIndex& item)
{
    if (!isItemExpanded(item))
        return;
    if (m_controller && !m_controller->shouldCollapseItem(this, item))
        return;
    // Open descendants stay in m_expanded: they lose their rows now but show open again when this
    // item is next expanded.
    m_expanded.remove(QPersistentModelIndex(item.siblingAtColumn(0)));
    rebuildRows();
    if (m_controller)
        m_controller->itemDidCollapse(this, item);
    viewport()->update();
}

bool KRContainerOutlineView::isItemExpanded(const QModelIndex& item) const
{
    return item.isValid() && m_expanded.contains(QPersistentModelIndex(item.siblingAtColumn(0)));
}

int KRContainerOutlineView::selectedRow() const
{
    const QList<int> rows = selectedRowIndexes();
    if (rows.isEmpty())
        return -1;
    const int current = rowForItem(currentIndex());
    // With rows 2 and 5 selected, a current row of 5 gives 5; a current row that is not selected,
    // or has no row, gives 2.
    return rows.contains(current) ? current : rows.first();
}

QList<int> KRContainerOutlineView::selectedRowIndexes() const
{
    QList<int> rows;
    if (!selectionModel())
        return rows;
    // Going through the rows on show gives ascending numbers and leaves out selected items that
    // sit inside a collapsed parent.
    for (int row = 0; row < m_rows.size(); ++row)
        if (selectionModel()->isSelected(m_rows.at(row)))
            rows.append(row);
    return rows;
}

void KRContainerOutlineView::selectRowIndexes(const QList<int>& rows, bool extend)
{
    if (!selectionModel())
        return;
    QItemSelection selection;
    // Rows out of range are skipped. shouldSelectItem is not asked on this path, so the caller
    // decides what may be selected.
    for (int row : rows)
        if (const QModelIndex item = itemAtRow(row); item.isValid())
            selection.select(item, item);
    // The last row chosen is the selected row, already when the selection's observers ask:
    // a row chosen after another, extending the selection, is the one they show, also when
    // it was among the chosen rows before.
    const int before = selectedRow();
    // selectionChanged raises this count, but Qt does not report a select that changes nothing.
    // With rows 2 and 5 selected and 5 current, extending by 2 leaves the selection alone yet
    // moves selectedRow from 5 to 2; the equal count then shows that the controller still has to
    // be told.
    const quint64 changes = m_selectionChanges;
    if (!rows.isEmpty() && itemAtRow(rows.last()).isValid())
        selectionModel()->setCurrentIndex(itemAtRow(rows.last()), QItemSelectionModel::NoUpdate);
    // An empty list without extend clears the selection.
    selectionModel()->select(selection, (extend ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect)
                                            | QItemSelectionModel::Rows);
    if (m_selectionChanges == changes && selectedRow() != before && m_controller)
        m_controller->selectionDidChange(this);
}

void KRContainerOutlineView::deselectAll()
{
    if (selectionModel())
        selectionModel()->clearSelection();
}

void KRContainerOutlineView::scrollRowToVisible(int row)
{
    // scrollTo reads the grid without bringing it up to date, so that has to happen first.
    recalculateGridIfNeeded();
    scrollTo(itemAtRow(row));
}

QString KRContainerOutlineView::textOfRow(int row) const
{
    const QModelIndex item = itemAtRow(row);
    if (!item.isValid() || !m_controller)
        return QString();
    auto* self = const_cast<KRContainerOutlineView*>(this);
    // A painter takes precedence; the row's widget is asked for only when there is none.
    if (KRRowPainter* painter = m_controller->painterForItem(self, item))
        return painter->accessibleText();
    QWidget* view = m_controller->viewForItem(self, item);
    if (!view)
        return QString();
    QList<KRTextField*> fields;
    // isVisibleTo leaves out fields hidden inside the row but accepts those whose row widget is
    // itself hidden at the moment.
    for (KRTextField* field : view->findChildren<KRTextField*>())
        if (field->isVisibleTo(view) && !field->displayedText().isEmpty())
            fields.append(field);
    // Lines follow the fields' height within the row, not the order they were created in: a field
    // at y 6 comes before one at y 24. Fields at the same height keep the order findChildren gave.
    std::stable_sort(fields.begin(), fields.end(), [view](const KRTextField* a, const KRTextField* b) {
        return a->mapTo(view, QPoint()).y() < b->mapTo(view, QPoint()).y();
    });
    QStringList lines;
    for (const KRTextField* field : std::as_const(fields))
        lines.append(field->displayedText());
    return lines.join(QLatin1Char('\n'));
}

void KRContainerOutlineView::reloadData()
{
    // A KRNodeTreeModel is told of the change and nothing is rebuilt here; the rows then follow
    // through the signals the model sends.
    if (auto* nodes = qobject_cast<KRNodeTreeModel*>(model()))
        nodes->treeChanged();
    else
        rebuildRows();
}

void KRContainerOutlineView::invalidateGrid()
{
    // The mark has to come first, since updateGeometries measures only a dirty grid.
    markGridDirty();
    updateGeometries();
    viewport()->update();
}

void KRContainerOutlineView::markGridDirty()
{
    // Only a mark, so several changes in a row cost one measuring pass.
    m_gridCalculated = false;
}

void KRContainerOutlineView::rebuildRows()
{
    // Row widgets of items that left the outline stay with their owners; only those
    // still shown are placed again.
    for (QWidget* child : viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->hide();
    m_rows.clear();
    m_levels.clear();
    if (model())
        appendRows(rootIndex(), 0);
    // updateGeometries ends in placeRowViews, which shows the widgets of the remaining rows again
    // after they were hidden above.
    markGridDirty();
    updateGeometries();
    viewport()->update();
}

void KRContainerOutlineView::appendRows(const QModelIndex& parent, int level)
{
    const int count = model()->rowCount(parent);
    for (int i = 0; i < count; ++i) {
        const QModelIndex item = model()->index(i, 0, parent);
        m_rows.append(QPersistentModelIndex(item));
        m_levels.append(level);
        // Each open item is followed at once by its children. An open A with A1 and A2, then B,
        // gives the rows A, A1, A2, B with levels 0, 1, 1, 0. Open items under a closed parent are
        // not reached.
        if (m_expanded.contains(QPersistentModelIndex(item)))
            appendRows(item, level + 1);
    }
}

void KRContainerOutlineView::modelStructureChanged()
{
    // Expanded items that left the model are forgotten.
    for (auto it = m_expanded.begin(); it != m_expanded.end();) {
        // A persistent index follows an item that moves and turns invalid when it is removed, so
        // moved items stay open.
        if (it->isValid())
            ++it;
        else
            it = m_expanded.erase(it);
    }
    rebuildRows();
}

void KRContainerOutlineView::layoutChangedInModel()
{
    modelStructureChanged();
}

void KRContainerOutlineView::reset()
{
    QAbstractItemView::reset();
    // After a model reset the outline starts fully collapsed.
    m_expanded.clear();
    rebuildRows();
}

void KRContainerOutlineView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    rebuildRows();
}

void KRContainerOutlineView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    // The rows are still in the model at this point; the rebuild waits for rowsRemoved.
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
}

void KRContainerOutlineView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                         const QList<int>& roles)
{
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    // New data can change a row's height, so a repaint alone would not do.
    markGridDirty();
    updateGeometries();
}

QStyleOptionViewItem KRContainerOutlineView::rowOption(int row) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // The frame for measuring, when there is no row yet: the full width matters, and the height is
    // only room enough.
    option.rect = QRect(0, 0, viewport()->width(), 1000);
    // This frame is in content coordinates, without the scroll offset; paintEvent shifts its
    // painter to match.
    if (row >= 0 && row < m_grid.count())
        option.rect = frameOfCellAtRow(row).toRect();
    if (selectionModel() && selectionModel()->isSelected(itemAtRow(row)))
        option.state |= QStyle::State_Selected;
    return option;
}

double KRContainerOutlineView::maxHeightInRow(int row) const
{
    // One column: the row's view decides.
    QStyleOptionViewItem option = rowOption(-1);
    // The option is built for row -1 so that neither the old grid nor the selection affects the
    // measured height.
    return itemDelegate()->sizeHint(option, itemAtRow(row)).height();
}

void KRContainerOutlineView::recalculateGrid()
{
    // Set before measuring, so that a recalculateGridIfNeeded called while the rows are measured
    // does not start over. A markGridDirty during that time stays in force and leads to another
    // pass.
    m_gridCalculated = true;
    m_redrawAll = true;
    QList<double> heights;
    heights.reserve(m_rows.size());
    // An invalid size hint has height -1 and counts as 0 here.
    for (int row = 0; row < m_rows.size(); ++row)
        heights.append(std::max(0.0, maxHeightInRow(row)));
    m_grid.recalculate(heights);
}

void KRContainerOutlineView::recalculateGridIfNeeded()
{
    if (!m_gridCalculated)
        recalculateGrid();
}

// Each call measures all rows: asking for 100 rows one by one takes 10,000 measurements.
// visualRect reads the grid as it stands instead.
QRectF KRContainerOutlineView::rectOfRow(int row)
{
    if (row < 0)
        return QRectF();
    // Recomputed on every call so that the answer matches the row views as they are now.
    recalculateGrid();
    return m_grid.rectOfRow(row, viewport()->width());
}

int KRContainerOutlineView::rowAtPoint(const QPointF& point) const
{
    // Takes content coordinates; indexAt is the one that adds the scroll offset.
    return m_grid.rowAtPoint(point);
}

KRContainerGrid::Range KRContainerOutlineView::rowsInRect(const QRectF& rect)
{
    // Not a plain query: the first call after a recalculation uses up the flag and answers with
    // all rows, whatever the rectangle.
    if (m_redrawAll) {
        // The first pass after a recomputation repositions every row.
        m_redrawAll = false;
        return {0, m_grid.count()};
    }
    return m_grid.rowsInRect(rect);
}

QRectF KRContainerOutlineView::frameOfCellAtRow(int row) const
{
    return m_grid.frameOfCell(QRectF(0, 0, viewport()->width(), 0), row);
}

int KRContainerOutlineView::highlightStateForRow(int row) const
{
    const QModelIndex item = itemAtRow(row);
    if (!item.isValid() || !selectionModel() || !selectionModel()->isSelected(item))
        return 0;
    // 0 is an unselected row, 1 a selected one in a focused outline of the active window, 2 a
    // selected one otherwise.
    return hasFocus() && isActiveWindow() ? 1 : 2;
}

void KRContainerOutlineView::placeRowViews()
{
    if (!m_controller)
        return;
    recalculateGridIfNeeded();
    const int offset = verticalOffset();
    // Goes through all rows, not just those in view, because a widget scrolled out has to be moved
    // away too. Rows without a widget are left to paintEvent.
    for (int row = 0; row < m_grid.count() && row < m_rows.size(); ++row) {
        QWidget* view = m_controller->viewForItem(this, itemAtRow(row));
        if (!view)
            continue;
        const QRect cell = frameOfCellAtRow(row).toRect().translated(0, -offset);
        KRContainerViewCell::placeView(view, cell, viewport(), highlightStateForRow(row));
        view->show();
    }
}

QRect KRContainerOutlineView::visualRect(const QModelIndex& index) const
{
    const int row = rowForItem(index);
    // Checked here because the grid would answer a row past its end with a rectangle below the
    // last row.
    if (row < 0 || row >= m_grid.count())
        return QRect();
    return m_grid.rectOfRow(row, viewport()->width()).toRect().translated(0, -verticalOffset());
}

void KRContainerOutlineView::scrollTo(const QModelIndex& index, ScrollHint)
{
    const int row = rowForItem(index);
    if (row < 0 || row >= m_grid.count())
        return;
    // Scrolls no further than needed and ignores the hint. With a viewport 100 high at value 0, a
    // row from 90 to 111 sets the value to 11.
    const double top = m_grid.originOfRow(row);
    const double bottom = m_grid.bottomOfRow(row);
    QScrollBar* bar = verticalScrollBar();
    if (top < bar->value())
        bar->setValue(int(top));
    else if (bottom > bar->value() + viewport()->height())
        bar->setValue(int(bottom - viewport()->height()));
}

QModelIndex KRContainerOutlineView::indexAt(const QPoint& point) const
{
    return itemAtRow(m_grid.rowAtPoint(QPointF(point.x(), point.y() + verticalOffset())));
}

QModelIndex KRContainerOutlineView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    // Without a current row this is -1, and both up and down lead to row 0. In an empty outline
    // the result is an invalid index.
    const int current = rowForItem(currentIndex());
    int row = current;
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        row = std::max(0, current - 1);
        break;
    case MoveDown:
    case MoveNext:
        row = std::min(numberOfRows() - 1, current + 1);
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = numberOfRows() - 1;
        break;
    case MoveRight:
        // The current row keeps its number when it opens or closes, since only rows below it come
        // or go.
        expandItem(currentIndex());
        break;
    case MoveLeft:
        collapseItem(currentIndex());
        break;
    default:
        break;
    }
    return itemAtRow(row);
}

int KRContainerOutlineView::horizontalOffset() const
{
    return 0;
}

int KRContainerOutlineView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

bool KRContainerOutlineView::isIndexHidden(const QModelIndex& index) const
{
    return rowForItem(index) < 0;
}

QItemSelectionModel::SelectionFlags KRContainerOutlineView::selectionCommand(const QModelIndex& index,
                                                                            const QEvent* event) const
{
    // NoUpdate leaves the selection untouched when the controller refuses the item. An invalid
    // index, as below the last row, goes to the base class.
    if (index.isValid() && m_controller
        && !m_controller->shouldSelectItem(const_cast<KRContainerOutlineView*>(this), index))
        return QItemSelectionModel::NoUpdate;
    return QAbstractItemView::selectionCommand(index, event);
}

void KRContainerOutlineView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    const QRectF content = QRectF(rect).translated(0, verticalOffset());
    // Asks the grid directly: this class's own rowsInRect may answer with all rows after a
    // recalculation, which would select everything.
    const KRContainerGrid::Range range = m_grid.rowsInRect(content.normalized());
    QItemSelection selection;
    for (int row = range.location; row < range.location + range.length; ++row) {
        const QModelIndex item = itemAtRow(row);
        if (m_controller && !m_controller->shouldSelectItem(this, item))
            continue;
        selection.select(item, item);
    }
    // When no row is accepted the selection is empty, but a command that clears still clears.
    selectionModel()->select(selection, command | QItemSelectionModel::Rows);
}

QRegion KRContainerOutlineView::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    // Selected items inside a collapsed parent have a null rectangle and add nothing.
    for (const QModelIndex& item : selection.indexes())
        region += visualRect(item);
    return region;
}

void KRContainerOutlineView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QAbstractItemView::selectionChanged(selected, deselected);
    // Row widgets get their highlight state only through placement, so they are placed again
    // though nothing moved.
    placeRowViews();
    viewport()->update();
    // Tells selectRowIndexes that the controller hears of this change from here and needs no
    // second call.
    ++m_selectionChanges;
    if (m_controller)
        m_controller->selectionDidChange(this);
}

void KRContainerOutlineView::updateGeometries()
{
    recalculateGridIfNeeded();
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setSingleStep(20);
    // A total of 520.5 in a viewport 400 high gives a range of 0 to 121; rows that fit give 0. A
    // smaller range can lower the scroll value, so the widgets are placed after it is set.
    bar->setRange(0, std::max(0, int(std::ceil(m_grid.totalHeight())) - viewport()->height()));
    QAbstractItemView::updateGeometries();
    placeRowViews();
    emit rowsLaidOut();
}

void KRContainerOutlineView::scrollContentsBy(int dx, int dy)
{
    QAbstractItemView::scrollContentsBy(dx, dy);
    // Widgets are placed from the scroll value and do not follow it by themselves.
    placeRowViews();
    viewport()->update();
}

void KRContainerOutlineView::drawBackground(QPainter&, const QRectF&)
{
}

void KRContainerOutlineView::paintEvent(QPaintEvent* event)
{
    recalculateGridIfNeeded();
    QPainter painter(viewport());
    // Filled before the painter is shifted, because the event's rectangle is in viewport
    // coordinates.
    if (m_cleanOnDraw)
        painter.fillRect(event->rect(), Qt::white);
    const int offset = verticalOffset();
    painter.translate(0, -offset);
    // From here on the painter and the rectangle are in content coordinates, like the grid.
    const QRectF dirty = QRectF(event->rect()).translated(0, offset);
    drawBackground(painter, dirty);
    const KRContainerGrid::Range range = rowsInRect(dirty);
    for (int row = range.location; row < range.location + range.length && row < m_rows.size(); ++row) {
        QStyleOptionViewItem option = rowOption(row);
        itemDelegate()->paint(&painter, option, itemAtRow(row));
    }
}

void KRContainerOutlineView::keyPressEvent(QKeyEvent* event)
{
    auto* delegate = dynamic_cast<KREnterKeyDelegate*>(m_enterDelegate.data());
    // Both the main and the keypad key count. Without a delegate they reach the base class like
    // other keys.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && delegate) {
        delegate->onEnterKey(this);
        event->accept();
        return;
    }
    QAbstractItemView::keyPressEvent(event);
}

void KRContainerOutlineView::focusInEvent(QFocusEvent* event)
{
    QAbstractItemView::focusInEvent(event);
    // Gaining focus turns the highlight state of selected rows from 2 to 1, and their widgets have
    // to be told.
    placeRowViews();
    viewport()->update();
}

void KRContainerOutlineView::focusOutEvent(QFocusEvent* event)
{
    QAbstractItemView::focusOutEvent(event);
    // Selected rows go back to state 2 here.
    placeRowViews();
    viewport()->update();
}

void KRContainerOutlineView::resizeEvent(QResizeEvent* event)
{
    QAbstractItemView::resizeEvent(event);
    // Rows are measured against the viewport's width, so a new width can change their heights.
    markGridDirty();
    updateGeometries();
}

bool KRContainerOutlineView::event(QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest) {
        // A row view changed its size: measure the rows again.
        markGridDirty();
        updateGeometries();
    }
    // The base class still gets the request, after the rows have their new places.
    return QAbstractItemView::event(event);
}
