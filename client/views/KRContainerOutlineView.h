#pragma once

#include "client/views/KRContainerGrid.h"

#include <QAbstractItemView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>

class KRContainerControllerDelegate;

// The outline whose rows are whole views of different heights: the items of a tree
// model, flattened as far as they are expanded, each shown by the row its controller
// supplies (a widget placed over the row, or a painter). Every geometric answer comes
// from the row grid, which is measured from the rows themselves and recomputed at the
// next layout after a reload, a model change, an expand or a collapse. Main thread only.
class KRContainerOutlineView : public QAbstractItemView {
    Q_OBJECT
public:
    explicit KRContainerOutlineView(QWidget* parent = nullptr);
    ~KRContainerOutlineView() override;

    void setModel(QAbstractItemModel* model) override;
    // The controller answers for the rows (KRContainerController sets itself).
    void setController(KRContainerControllerDelegate* controller);
    KRContainerControllerDelegate* controller() const { return m_controller; }
    // Return and Enter go to it when it is a KREnterKeyDelegate (KRTableView.h); not owned.
    void setEnterDelegate(QObject* enterDelegate) { m_enterDelegate = enterDelegate; }

    void setCleanOnDraw(bool clean) { m_cleanOnDraw = clean; }
    bool getCleanOnDraw() const { return m_cleanOnDraw; }
    // Inter-cell spacing height (1 at creation).
    void setIntercellSpacingHeight(double spacing);
    double intercellSpacingHeight() const { return m_grid.spacing(); }
    double indentationPerLevel() const { return m_indentationPerLevel; }

    // Rows as shown: the visible items in order and their levels (0 for top level).
    int numberOfRows() const { return int(m_rows.size()); }
    QModelIndex itemAtRow(int row) const;
    int rowForItem(const QModelIndex& item) const;
    int levelForRow(int row) const;

    // With its children: every expandable descendant too.
    void expandItem(const QModelIndex& item, bool expandChildren = false);
    void collapseItem(const QModelIndex& item);
    bool isItemExpanded(const QModelIndex& item) const;

    // The selection by shown rows: the current row when it is selected, else the first
    // selected; -1 for none.
    int selectedRow() const;
    QList<int> selectedRowIndexes() const;
    void selectRowIndexes(const QList<int>& rows, bool extend);
    void deselectAll();
    void scrollRowToVisible(int row);
    // What a row says: its painter's text, or the texts its row view shows, top to bottom,
    // one a line.
    QString textOfRow(int row) const;

    // Reads the tree again: a KRNodeTreeModel is told its tree changed, so the expanded
    // and selected items that stay keep their state.
    void reloadData();
    // A row view changed its size: the rows are measured again and placed.
    void invalidateGrid();
    void recalculateGridIfNeeded();
    virtual void recalculateGrid();
    bool isGridCalculated() const { return m_gridCalculated; }
    const KRContainerGrid& grid() const { return m_grid; }
    void setHeightOfRow(int row, double height) { m_grid.setHeightOfRow(row, height); }
    double maxHeightInRow(int row) const;

    // Geometry in the outline's content coordinates (y down, not scrolled).
    QRectF rectOfRow(int row);
    int rowAtPoint(const QPointF& point) const;
    KRContainerGrid::Range rowsInRect(const QRectF& rect);
    QRectF frameOfCellAtRow(int row) const;

    // The highlight a selected row shows: 1 while the outline has the focus of the active
    // window, 2 otherwise; 0 for a row not selected.
    int highlightStateForRow(int row) const;
    // Places every row widget at its cell and hands it its highlight state.
    void placeRowViews();

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

signals:
    void rowsLaidOut();

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;

    void reset() override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;

    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

    // Drawn before the rows, in content coordinates (the painter is translated).
    virtual void drawBackground(QPainter& painter, const QRectF& dirty);
    void markGridDirty();
    QStyleOptionViewItem rowOption(int row) const;

    KRContainerGrid m_grid;
    bool m_gridCalculated = false;
    bool m_cleanOnDraw = true;
    bool m_redrawAll = false;

private:
    void rebuildRows();
    void appendRows(const QModelIndex& parent, int level);
    void modelStructureChanged();
    void layoutChangedInModel();

    QList<QPersistentModelIndex> m_rows;
    QList<int> m_levels;
    QSet<QPersistentModelIndex> m_expanded;
    KRContainerControllerDelegate* m_controller = nullptr;
    // Selection changes told to the controller so far.
    quint64 m_selectionChanges = 0;
    QPointer<QObject> m_controllerObject;
    QPointer<QObject> m_enterDelegate;
    double m_indentationPerLevel = 16;
    bool m_rebuildPending = false;
};
