/*
 * Tests the row geometry of the container outlines, from the bare grid up to the grouped view and
 * its gradient fills. The grid tests work on plain heights. The outline tests fill a Rows fixture,
 * which is both the model's holder and the controller's delegate, attach it and read back
 * positions, selections or key handling. Rows is declared before the outline there, so the outline
 * dies first, while its model and delegate still exist.
 */
#include "client/controls/KRTableView.h"
#include "client/views/KRContainerController.h"
#include "client/views/KRContainerGrid.h"
#include "client/views/KRContainerOutlineView.h"
#include "client/views/KRGroupGradientCache.h"
#include "client/views/KRGroupingOutlineView.h"
#include "client/views/KRInternalInconsistency.h"

#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QPointer>
#include <QStandardItemModel>
#include <QTest>

namespace {

KRContainerGrid gridOf(const QList<double>& heights, double spacing = 1)
{
    KRContainerGrid grid;
    grid.setSpacing(spacing);
    grid.recalculate(heights);
    return grid;
}

// Rows of given heights, each a widget of that height, under given parents.
struct Rows : KRContainerControllerDelegate {
    QStandardItemModel model;
    // The outline keeps the views it adopted; the others go with the rows.
    QList<QPointer<QWidget>> views;
    // Plain pointers for lookup; they are not cleared when a widget dies, so deletion goes through
    // views instead.
    QHash<QStandardItem*, QWidget*> viewOfItem;

    // A null parent puts the item at the top level. The widget has no parent yet, so it belongs to
    // this fixture until the outline adopts it.
    QStandardItem* add(QStandardItem* parent, int height)
    {
        auto* item = new QStandardItem(QString::number(height));
        (parent ? parent : model.invisibleRootItem())->appendRow(item);
        auto* view = new QWidget;
        view->resize(100, height);
        views.append(view);
        viewOfItem.insert(item, view);
        return item;
    }
    QWidget* viewForItem(KRContainerOutlineView*, const QModelIndex& item) override
    {
        return viewOfItem.value(model.itemFromIndex(item));
    }
    ~Rows() override
    {
        // By now the outline may have deleted the widgets it adopted; their QPointers are then
        // null, and deleting null does nothing.
        for (const QPointer<QWidget>& view : views)
            delete view.data();
    }
};

struct EnterCounter : QObject, KREnterKeyDelegate {
    int count = 0;
    void onEnterKey(QObject*) override { ++count; }
};

} // namespace

TEST(KRContainerGrid, RowsFollowEachOtherWithTheSpacing)
{
    const KRContainerGrid grid = gridOf({40, 20, 60});
    EXPECT_EQ(grid.originOfRow(0), 0);
    EXPECT_EQ(grid.originOfRow(1), 41);
    EXPECT_EQ(grid.originOfRow(2), 62);

    struct RectCase {
        int row;
        QRectF rect;
    };
    // A row's rectangle includes the gap below it, so row 0 is 41 high. Row 5 lies past the end
    // and starts at 40 + 1 + 20 + 1 + 60 = 122, without a last gap; a negative row gives an empty
    // rectangle.
    for (const RectCase& c : {RectCase{0, QRectF(0, 0, 300, 41)}, RectCase{1, QRectF(0, 41, 300, 21)},
                              RectCase{2, QRectF(0, 62, 300, 61)}, RectCase{5, QRectF(0, 122, 300, 60)},
                              RectCase{-1, QRectF()}})
        EXPECT_EQ(grid.rectOfRow(c.row, 300), c.rect) << c.row;

    struct PointCase {
        double y;
        int row;
    };
    // A point above the grid counts as row 0, one below it as no row. The gap belongs to the row
    // above it, so 40.9 is still row 0, and the last row ends at 62 + 61 = 123.
    for (const PointCase& c : {PointCase{-10, 0}, PointCase{0, 0}, PointCase{40.9, 0}, PointCase{41, 1},
                               PointCase{41.5, 1}, PointCase{122.9, 2}, PointCase{123, -1}, PointCase{500, -1}})
        EXPECT_EQ(grid.rowAtPoint(QPointF(5, c.y)), c.row) << c.y;

    struct RangeCase {
        QRectF rect;
        KRContainerGrid::Range range;
    };
    // A range is the first row and a count: 30 to 50 crosses the border at 41 and meets rows 0 and
    // 1, hence {0, 2}.
    for (const RangeCase& c : {RangeCase{QRectF(0, 0, 10, 10), {0, 1}}, RangeCase{QRectF(0, 30, 10, 20), {0, 2}},
                               RangeCase{QRectF(0, 45, 10, 200), {1, 2}}, RangeCase{QRectF(0, 200, 10, 10), {0, 0}}})
        EXPECT_EQ(grid.rowsInRect(c.rect), c.range) << c.rect.y();

    // Half the spacing, truncated, above the cell: 1 gives 0, 3 gives 1.
    EXPECT_EQ(grid.frameOfCell(QRectF(3, 0, 90, 17), 1), QRectF(3, 41, 90, 20));
    EXPECT_EQ(grid.frameOfCell(QRectF(3, 7, 90, 17), 3), QRectF(3, 7, 90, 17)) << "outside the grid";
    // Row 1 starts at 40 + 3 = 43, and half of 3, truncated, moves the cell to 44; its height is
    // the row's 20, whatever height came in.
    EXPECT_EQ(gridOf({40, 20}, 3).frameOfCell(QRectF(0, 0, 90, 0), 1), QRectF(0, 44, 90, 20));
}

TEST(KRContainerGrid, EmptyGridAndHeightChanges)
{
    KRContainerGrid empty = gridOf({});
    EXPECT_EQ(empty.rectOfRow(0, 300), QRectF());
    EXPECT_EQ(empty.rowAtPoint(QPointF(0, 0)), -1);
    EXPECT_EQ(empty.rowsInRect(QRectF(0, 0, 100, 100)), KRContainerGrid::Range{});

    KRContainerGrid grid = gridOf({40, 20, 60});
    // Growing row 0 by 10 moves the later origins from 41 and 62 to 51 and 72.
    grid.setHeightOfRow(0, 50);
    EXPECT_EQ(grid.originOfRow(1), 51);
    EXPECT_EQ(grid.originOfRow(2), 72);
    for (auto [row, height, reason] : {std::tuple{3, 10.0, "Invalid row index"}, std::tuple{-1, 10.0, "Invalid row index"},
                                       std::tuple{1, 0.0, "Invalid height"}}) {
        try {
            grid.setHeightOfRow(row, height);
            ADD_FAILURE() << row;
        } catch (const KRException& e) {
            EXPECT_EQ(e.name(), NSInternalInconsistencyException);
            EXPECT_EQ(e.reason(), QString::fromLatin1(reason));
        }
    }
    EXPECT_EQ(grid.originOfRow(2), 72) << "a refused change moves nothing";
}

TEST(KRContainerOutlineView, MeasuresItsRowViewsAndPlacesThem)
{
    Rows rows;
    KRContainerOutlineView outline;
    outline.resize(300, 400);
    KRContainerController* controller = KRContainerController::outlineControllerWithColumn(&outline);
    controller->setDelegate(&rows);
    rows.add(nullptr, 40);
    rows.add(nullptr, 20);
    rows.add(nullptr, 60);
    outline.setModel(&rows.model);
    outline.show();
    ASSERT_EQ(outline.numberOfRows(), 3);
    EXPECT_EQ(outline.rectOfRow(1), QRectF(0, 41, outline.viewport()->width(), 21));
    EXPECT_EQ(outline.rowAtPoint(QPointF(5, 41.5)), 1);
    EXPECT_EQ(rows.views[2]->parentWidget(), outline.viewport()) << "a row view is adopted by the outline";
    // The row is 61 high with its gap, but the widget gets its own 60.
    EXPECT_EQ(rows.views[2]->geometry(), QRect(0, 62, outline.viewport()->width(), 60));

    // The first question after a recomputation answers every row, the next only those met.
    outline.recalculateGrid();
    EXPECT_EQ(outline.rowsInRect(QRectF(0, 45, 10, 5)), (KRContainerGrid::Range{0, 3}));
    // 45 to 50 lies inside row 1, which spans 41 to 62.
    EXPECT_EQ(outline.rowsInRect(QRectF(0, 45, 10, 5)), (KRContainerGrid::Range{1, 1}));

    // A row view that grows is measured again at the next layout.
    rows.views[0]->resize(100, 30);
    outline.invalidateGrid();
    // 30 + 1: row 1 moves up once row 0's smaller widget is measured.
    EXPECT_EQ(rows.views[1]->y(), 31);
}

// The rows selected as the controller's delegate sees them at each change.
struct SelectionRows : Rows {
    QList<int> seen;
    // Reads the selected row inside the callback, so a notification sent before the outline
    // updated it would record the old row.
    void selectionDidChange(KRContainerOutlineView* outline) override { seen.append(outline->selectedRow()); }
};

TEST(KRContainerOutlineView, TheLastRowChosenIsTheSelectedRowItsObserversSee)
{
    SelectionRows rows;
    KRContainerOutlineView outline;
    KRContainerController::outlineControllerWithColumn(&outline)->setDelegate(&rows);
    for (int height : {20, 20, 20})
        rows.add(nullptr, height);
    outline.setModel(&rows.model);
    outline.show();
    // Drops any changes reported while the outline was being set up.
    rows.seen.clear();
    outline.selectRowIndexes({1}, false);
    outline.selectRowIndexes({0}, true);
    // A row chosen again, extending the selection, becomes the selected row; once more, nothing changes.
    outline.selectRowIndexes({1}, true);
    outline.selectRowIndexes({1}, true);
    EXPECT_EQ(rows.seen, (QList<int>{1, 0, 1}));
    EXPECT_EQ(outline.selectedRowIndexes(), (QList<int>{0, 1}));
}

TEST(KRContainerOutlineView, ReturnAndEnterGoToTheEnterDelegateOnly)
{
    Rows rows;
    rows.add(nullptr, 20);
    rows.add(nullptr, 20);
    KRContainerOutlineView outline;
    KRContainerController::outlineControllerWithColumn(&outline)->setDelegate(&rows);
    outline.setModel(&rows.model);
    outline.setCurrentIndex(rows.model.index(0, 0));
    EnterCounter enter;
    outline.setEnterDelegate(&enter);
    QTest::keyClick(&outline, Qt::Key_Return);
    QTest::keyClick(&outline, Qt::Key_Enter);
    EXPECT_EQ(enter.count, 2);
    QTest::keyClick(&outline, Qt::Key_Down);
    EXPECT_EQ(outline.currentIndex(), rows.model.index(1, 0)) << "other keys keep their handling";
    EXPECT_EQ(enter.count, 2);
    QObject notAnEnterDelegate;
    // A plain QObject can be set but gets no key, and the former delegate is no longer called
    // either.
    outline.setEnterDelegate(&notAnEnterDelegate);
    QTest::keyClick(&outline, Qt::Key_Return);
    EXPECT_EQ(enter.count, 2);
}

TEST(KRGroupingOutlineView, LevelsShiftRowsByTheirGaps)
{
    Rows rows;
    QStandardItem* first = rows.add(nullptr, 20);
    rows.add(first, 20);
    rows.add(first, 20);
    rows.add(nullptr, 20);
    rows.add(nullptr, 20);
    KRGroupingOutlineView outline;
    outline.resize(300, 400);
    KRContainerController::outlineControllerWithColumn(&outline)->setDelegate(&rows);
    outline.setModel(&rows.model);
    outline.expandItem(rows.model.index(0, 0));
    outline.recalculateGrid();
    ASSERT_EQ(outline.numberOfRows(), 5);
    const QList<int> levels = {0, 1, 1, 0, 0};
    // Going down a level adds 2 before the first child, and two neighbouring top-level rows get 5
    // more between them, so the last shift is 2 + 5 = 7. Nothing is added between rows 2 and 3,
    // where the level falls.
    const QList<double> shifts = {0, 2, 2, 2, 7};
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(outline.levelForRow(row), levels[row]);
        // A height of 20 plus the spacing of 1 gives 21 a row; row 4 starts at 84 + 7 = 91.
        EXPECT_EQ(outline.grid().originOfRow(row), row * 21 + shifts[row]) << row;
    }

    // Boxes: the first group spans its three rows and their gaps, each box 2 shorter.
    outline.setHighlightedRow(2);
    using Box = KRGroupingOutlineView::GroupBox;
    const double width = outline.viewport()->width();
    // Row 2 is a child, yet its whole group is highlighted. The first box is 65 - 2 = 63 high; the
    // boxes of single rows are 21 - 2 = 19.
    EXPECT_EQ(outline.groupBoxes(), (QList<Box>{{QRectF(0, 0, width, 21 + 23 + 21 - 2), true, true},
                                                {QRectF(0, 65, width, 19), false, false},
                                                {QRectF(0, 91, width, 19), false, false}}));
    outline.setHighlightedRow(-1);
    for (const Box& box : outline.groupBoxes())
        EXPECT_FALSE(box.highlighted) << "no row highlighted: every group has the grey border";
    const auto grey = outline.borderColors(Box{});
    EXPECT_EQ(grey.first, QColor::fromRgbF(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(grey.second, QColor::fromRgbF(0.75f, 0.75f, 0.75f));
}

TEST(KRGroupingOutlineView, OneTopLevelRowIsOneBoxWithoutGap)
{
    Rows rows;
    rows.add(nullptr, 30);
    KRGroupingOutlineView outline;
    outline.resize(200, 100);
    KRContainerController::outlineControllerWithColumn(&outline)->setDelegate(&rows);
    outline.setModel(&rows.model);
    outline.recalculateGrid();
    // The height of 30 plus 1 for the spacing, less 2, gives 29.
    EXPECT_EQ(outline.groupBoxes(),
              (QList<KRGroupingOutlineView::GroupBox>{{QRectF(0, 0, outline.viewport()->width(), 29), false, false}}));
}

TEST(KRGroupGradientCache, OneFillPerBaseColourUntilAKindsColourChanges)
{
    // Fills left by an earlier test in the process would change the counts below.
    KRGroupGradientCache::reset();
    const QColor grey = QColor::fromRgbF(0.8f, 0.8f, 0.8f);
    const QImage* first = KRGroupGradientCache::imageFor(KRGroupGradientCache::Normal, grey);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(KRGroupGradientCache::keyFor(grey), "0.800.800.80");
    // 1 x 64 from the base - 0.1 at the top to the base + 0.1 at the bottom.
    EXPECT_EQ(first->size(), QSize(1, 64));
    // 0.8 - 0.1 = 0.7, and 0.7 * 255 = 178.5 becomes 178; at the bottom 0.9 gives 229.
    EXPECT_EQ(first->pixel(0, 0), qRgb(178, 178, 178));
    EXPECT_EQ(first->pixel(0, 63), qRgb(229, 229, 229));
    EXPECT_EQ(KRGroupGradientCache::imageFor(KRGroupGradientCache::Normal, grey), first) << "built once";

    // Each kind starts with no colour, so its first fill empties the cache; then the
    // three kinds keep their fills side by side.
    const QColor focused = QColor::fromRgbF(0.1f, 0.3f, 0.9f);
    const QColor unfocused = QColor::fromRgbF(0.7f, 0.8f, 0.9f);
    EXPECT_NE(KRGroupGradientCache::imageFor(KRGroupGradientCache::AlternateSelected, focused), nullptr);
    EXPECT_NE(KRGroupGradientCache::imageFor(KRGroupGradientCache::Selected, unfocused), nullptr);
    // The Selected fill emptied the cache of the others, so it stands alone.
    EXPECT_EQ(KRGroupGradientCache::slotsUsed(), 1);
    // The first pass rebuilds the two lost fills; the second must find all three without emptying
    // anything.
    for (int pass = 0; pass < 2; ++pass) {
        KRGroupGradientCache::imageFor(KRGroupGradientCache::Normal, grey);
        KRGroupGradientCache::imageFor(KRGroupGradientCache::AlternateSelected, focused);
        KRGroupGradientCache::imageFor(KRGroupGradientCache::Selected, unfocused);
    }
    EXPECT_EQ(KRGroupGradientCache::slotsUsed(), 3);
    // A new selection colour empties the whole cache.
    EXPECT_NE(KRGroupGradientCache::imageFor(KRGroupGradientCache::Selected, focused), nullptr);
    // The focused colour was already cached for another kind, yet the change of Selected's colour
    // drops those fills too.
    EXPECT_EQ(KRGroupGradientCache::slotsUsed(), 1);
    KRGroupGradientCache::reset();
}
