/*
 * Drives a details outline in a real, shown window and checks sorting, scrolling, selection,
 * column order, tool tips and accessibility. A fixture joins the outline, its controller, a
 * counting delegate and a tree of generated file nodes. The tests act through mouse clicks or
 * direct calls on the outline, then read the result back from the model, the selection, the header
 * or the delegate's counters. Each test builds its own fixture, so counters start at zero, but
 * within one test they add up from step to step.
 */
#include "client/shell/KRShellResources.h"
#include "client/testing/DetailsListing.h"
#include "client/testing/XvfbTestEnvironment.h"
#include "client/views/KRDetailsController.h"
#include "client/views/KRDetailsControllerDelegate.h"
#include "client/views/KRDetailsModel.h"
#include "client/views/KRDetailsOutlineView.h"
#include "client/views/windowtests/tests/ViewsWindowTest.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"
#include "testing/WindowWaits.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Stands in for the panel's owner and counts each callback, so a test can tell how often the panel
// called it. The one menu it hands out is a member, which lets a test compare addresses to see
// that this menu came back.
struct DetailsOwner : KRDetailsControllerDelegate {
    QMenu menu;
    int menus = 0, continues = 0, resets = 0, flagResets = 0;
    QMenu* refreshTasksMenu() override
    {
        ++menus;
        return &menu;
    }
    void selectionContinues() override { ++continues; }
    void resetSelection() override { ++resets; }
    void resetSelectionFlags() override { ++flagResets; }
};

// A details panel in a window of its own, shown and active.
class DetailsPanel {
public:
    explicit DetailsPanel(int files)
    {
        // The texts are installed before the outline and its controller are created, so whatever
        // they look up while being built is found.
        KRShellResources::installTexts();
        auto* layout = new QVBoxLayout(&window);
        outline = new KRDetailsOutlineView;
        layout->addWidget(outline);
        controller = KRDetailsController::outlineControllerWithColumn(outline);
        controller->setDelegate(&owner);
        root = KRDetailsNode::node();
        for (const KRDetailsNodePtr& node : DetailsListing::nodes(files))
            root->addChild(node);
        controller->setRootNode(root);
        outline->setHeaderText(QStringLiteral(":^Documents:^ on laptop"), QStringLiteral(":^"));
        // These widths take 260 + 190 + 90 = 540 of the window's 720 pixels, which leaves room for
        // the type column to be seen and clicked without scrolling sideways.
        outline->setColumnWidth(KRDetailsModel::NameColumn, 260);
        outline->setColumnWidth(KRDetailsModel::DateModifiedColumn, 190);
        outline->setColumnWidth(KRDetailsModel::SizeColumn, 90);
        window.resize(720, 480);
        window.show();
        window.activateWindow();
    }

    // Gives the centre of the row's first cell in viewport coordinates, as the mouse events and
    // menuForEvent() expect. It works for top-level rows, and the row must be scrolled into view
    // for a click to reach it.
    QPoint rowPoint(int row) const
    {
        return outline->visualRect(controller->model()->index(row, 0)).center();
    }
    QStringList selectedTexts() const
    {
        // selectedRows() yields one index per selected row, in no promised order. Sorting the
        // texts makes the result comparable with a fixed list.
        QStringList texts;
        for (const QModelIndex& index : outline->selectionModel()->selectedRows())
            texts.append(controller->model()->detailsNode(index)->text());
        texts.sort();
        return texts;
    }
    QString textOfRow(int row) const { return controller->model()->detailsNode(controller->model()->index(row, 0))->text(); }

    QWidget window;
    // The layout makes the outline a child of the window, which deletes it. This pointer does not
    // own it.
    KRDetailsOutlineView* outline;
    KRDetailsController* controller;
    DetailsOwner owner;
    KRDetailsNodePtr root;
};

// Clicks 10 pixels inside the section's left edge, because a press on the border between two
// sections would start a resize instead of a sort. The section's viewport position already allows
// for sideways scrolling and moved columns.
void clickHeader(KRDetailsOutlineView* outline, int column)
{
    QHeaderView* header = outline->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 10, header->height() / 2));
}

} // namespace

TEST(DetailsPanelWindow, TenThousandFilesSortByEveryColumnAndScroll)
{
    KAVRO_REQUIRE_XVFB();
    DetailsPanel panel(10000);
    ASSERT_TRUE(waitForWindowActive(&panel.window));
    KRDetailsModel* model = panel.controller->model();
    ASSERT_EQ(model->rowCount(), 10000);

    for (int column = 0; column < KRDetailsModel::ColumnCount; ++column) {
        // The comparator is looked up by a name built from the column's identifier: an identifier
        // "name" gives "nameComparison:". A new column therefore needs a comparator that follows
        // this pattern.
        const KRDetailsNode::Comparator comparator =
            KRDetailsNode::comparatorNamed(KRDetailsModel::identifierOfColumn(column) + QStringLiteral("Comparison:"));
        // The same header is clicked twice. The first click on a column must sort it ascending and
        // the second must reverse it, so the order of the two values matters.
        for (const bool ascending : {true, false}) {
            clickHeader(panel.outline, column);
            EXPECT_EQ(panel.outline->header()->sortIndicatorSection(), column);
            EXPECT_EQ(panel.outline->header()->sortIndicatorOrder(), ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
            // The rows as shown are in the column's order.
            int outOfOrder = 0;
            for (int row = 1; row < model->rowCount(); ++row) {
                const KRDetailsNode* later = model->detailsNode(model->index(row, 0));
                const KRDetailsNode* earlier = model->detailsNode(model->index(row - 1, 0));
                // The comparator is called on the later row with the earlier one as its argument.
                // In ascending order -1 means the later row belongs before the earlier one, and in
                // descending order 1 means the same. Equal rows give 0 and pass both ways.
                // Counting the misplaced pairs keeps a broken sort to one failure message instead
                // of up to 9,999.
                if ((later->*comparator)(*earlier) == (ascending ? -1 : 1))
                    ++outOfOrder;
            }
            EXPECT_EQ(outOfOrder, 0) << column << " " << ascending;
            panel.outline->scrollToTop();
            EXPECT_EQ(panel.outline->indexAt(QPoint(5, 5)).row(), 0);
            if (ascending) {
                ASSERT_TRUE(keepScreenshot(&panel.window, QStringLiteral("views-details-panel-%1.png")
                                                              .arg(KRDetailsModel::identifierOfColumn(column))));
            }
        }
    }

    // Scrolled to the end, the last row is shown.
    QScrollBar* bar = panel.outline->verticalScrollBar();
    bar->setValue(bar->maximum());
    // The whole rectangle of the last row's first cell must lie inside the viewport, so a row cut
    // off at the bottom edge fails. The next check makes sure that the view really moved, since
    // the first row must no longer fit.
    const QRect lastRow = panel.outline->visualRect(model->index(model->rowCount() - 1, 0));
    EXPECT_TRUE(panel.outline->viewport()->rect().contains(lastRow)) << lastRow.y();
    EXPECT_FALSE(panel.outline->viewport()->rect().contains(panel.outline->visualRect(model->index(0, 0))));
    ASSERT_TRUE(keepScreenshot(&panel.window, QStringLiteral("views-details-panel-scrolled.png")));

    // A file's versions show below it, in the appliance's order, under every sort.
    panel.outline->scrollToTop();
    panel.controller->sortByColumn(QStringLiteral("name"), true);
    int withVersions = 0;
    // Finds the first child that has children of its own and is not a folder, that is, a file with
    // versions. The loop has no upper bound, so the generated listing must hold at least one such
    // file. The position found among the root's children is then used as a model row, which holds
    // because sorting leaves both in the same order.
    while (!panel.root->childAtIndex(withVersions)->childrenCount()
           || static_cast<KRDetailsNode&>(*panel.root->childAtIndex(withVersions)).isFolder())
        ++withVersions;
    const QModelIndex file = model->index(withVersions, 0);
    panel.outline->scrollTo(file, QAbstractItemView::PositionAtTop);
    panel.outline->expand(file);
    EXPECT_EQ(model->rowCount(file), panel.root->childAtIndex(withVersions)->childrenCount());
    panel.outline->selectionModel()->select(file, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    panel.outline->setFocus();
    ASSERT_TRUE(keepScreenshot(&panel.window, QStringLiteral("views-details-panel-versions.png")));
}

TEST(DetailsPanelWindow, RightClickSelectsTheClickedRowAloneAndOpensTheTasksMenu)
{
    KAVRO_REQUIRE_XVFB();
    DetailsPanel panel(10);
    ASSERT_TRUE(waitForWindowActive(&panel.window));
    QItemSelectionModel* selection = panel.outline->selectionModel();
    KRDetailsModel* model = panel.controller->model();

    // No selection: a right click selects nothing and still asks for the menu.
    EXPECT_EQ(panel.outline->menuForEvent(panel.rowPoint(2)), &panel.owner.menu);
    EXPECT_FALSE(selection->hasSelection());
    EXPECT_EQ(panel.owner.menus, 1);

    // The range names cells of the first column only, and the Rows flag widens it to full rows.
    // Rows 1, 2 and 3 are selected.
    selection->select(QItemSelection(model->index(1, 0), model->index(3, 0)),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    panel.outline->menuForEvent(panel.rowPoint(2));
    EXPECT_EQ(panel.selectedTexts().size(), 3) << "a selected row keeps the whole selection";
    // Row 5 lies outside the selected rows 1 to 3, so the right click replaces them with row 5
    // alone.
    panel.outline->menuForEvent(panel.rowPoint(5));
    EXPECT_EQ(panel.selectedTexts(), QStringList{panel.textOfRow(5)});
    // One request for each call so far: without a selection, on selected row 2 and on unselected
    // row 5.
    EXPECT_EQ(panel.owner.menus, 3);
    EXPECT_TRUE(panel.outline->hasFocus());

    // Below the last row the selection stays.
    panel.outline->menuForEvent(QPoint(5, panel.outline->viewport()->height() - 2));
    // Ten rows leave free space at the bottom of the viewport, so a point 2 pixels above its lower
    // edge hits no row. More rows or a lower window would put a row there and change what is
    // tested.
    EXPECT_EQ(panel.selectedTexts(), QStringList{panel.textOfRow(5)});

    // A click on a selected row, or with Shift, continues the selection.
    QTest::mouseClick(panel.outline->viewport(), Qt::LeftButton, {}, panel.rowPoint(5));
    EXPECT_EQ(panel.owner.continues, 1);
    QTest::mouseClick(panel.outline->viewport(), Qt::LeftButton, {}, panel.rowPoint(7));
    // Row 7 was not selected and no modifier was held, so this click starts a new selection and
    // the count stays at 1.
    EXPECT_EQ(panel.owner.continues, 1);
    QTest::mouseClick(panel.outline->viewport(), Qt::LeftButton, Qt::ShiftModifier, panel.rowPoint(8));
    EXPECT_EQ(panel.owner.continues, 2);

    panel.outline->selectAll();
    EXPECT_EQ(panel.selectedTexts().size(), 10);
    // Selecting everything counts as one more continuation, from 2 to 3. The two reset counters
    // are read here for the first time, so their value of 1 covers the whole test up to this point
    // and not selectAll() alone.
    EXPECT_EQ(panel.owner.continues, 3);
    EXPECT_EQ(panel.owner.flagResets, 1);
    EXPECT_EQ(panel.owner.resets, 1);
}

TEST(DetailsPanelWindow, TheNameColumnStaysFirst)
{
    KAVRO_REQUIRE_XVFB();
    DetailsPanel panel(3);
    QHeaderView* header = panel.outline->header();
    // moveSection() takes visual positions, while logicalIndex() tells which column stands at one.
    // Moving position 0 to 2 turns name, date, size, type into date, size, name, type; the outline
    // then puts the name back in front, which restores the first order.
    header->moveSection(0, 2);
    EXPECT_EQ(header->logicalIndex(0), int(KRDetailsModel::NameColumn)) << "dragged away, it comes back";
    EXPECT_EQ(header->logicalIndex(1), int(KRDetailsModel::DateModifiedColumn));
    // Type moves from position 3 to 0 and pushes the name to 1. With the name put back, the order
    // is name, type, date, size.
    header->moveSection(3, 0);
    EXPECT_EQ(header->logicalIndex(0), int(KRDetailsModel::NameColumn));
    EXPECT_EQ(header->logicalIndex(1), int(KRDetailsModel::TypeColumn)) << "the dragged column stays second";
    // This move does not touch position 0, so nothing is corrected: date and size change places
    // and date ends up last.
    header->moveSection(2, 3);
    EXPECT_EQ(header->logicalIndex(3), int(KRDetailsModel::DateModifiedColumn)) << "other moves stay";
}

TEST(DetailsPanelWindow, ACellThatDoesNotFitHasItsTextAsToolTip)
{
    KAVRO_REQUIRE_XVFB();
    DetailsPanel panel(3);
    KRDetailsModel* model = panel.controller->model();
    const QModelIndex row = model->index(0, 0);
    const KRDetailsNode* node = model->detailsNode(row);
    const QFontMetricsF metrics(node->getFont());

    const QString size = KRDetailsModel::sizeText(*node);
    const double sizeWidth = metrics.horizontalAdvance(size);
    // The two widths lie on either side of the limit for a tool tip. For a text 50 pixels wide the
    // first is int(53.6) - 2 = 51, which must give a tip, and the second is 57, which must not.
    // Both come from the measured text, so the test does not depend on a particular font.
    panel.outline->setColumnWidth(KRDetailsModel::SizeColumn, int(sizeWidth / 1.05 + 6) - 2);
    EXPECT_EQ(panel.controller->toolTipForTableColumn(KRDetailsModel::SizeColumn, row), size);
    panel.outline->setColumnWidth(KRDetailsModel::SizeColumn, int(sizeWidth + 7));
    EXPECT_TRUE(panel.controller->toolTipForTableColumn(KRDetailsModel::SizeColumn, row).isNull());

    // A name exactly as wide as the room left beside the icon gets none.
    const double nameWidth = metrics.horizontalAdvance(KRDetailsModel::nameText(*node));
    // 42 pixels are added to the rounded-up name width: a name of 99.3 pixels gets a column of
    // 142. At the width of 50 used below, only 8 pixels would be left for the name, so the tip
    // must appear.
    panel.outline->setColumnWidth(KRDetailsModel::NameColumn, int(std::ceil(nameWidth)) + 42);
    EXPECT_TRUE(panel.controller->toolTipForTableColumn(KRDetailsModel::NameColumn, row).isNull());
    panel.outline->setColumnWidth(KRDetailsModel::NameColumn, 50);
    EXPECT_EQ(panel.controller->toolTipForTableColumn(KRDetailsModel::NameColumn, row), KRDetailsModel::nameText(*node));
}

// A deleted file's row tells assistive technology that it is deleted, as its strike line
// tells the eye; its version rows do not. Names too long for their column are cut in their
// middle, and the rows take the window's font.
TEST(DetailsPanelWindow, ADeletedRowSaysSoAndLongNamesAreCutInTheirMiddle)
{
    KAVRO_REQUIRE_XVFB();
    DetailsPanel panel(3);
    KRDetailsModel* model = panel.controller->model();
    KRDetailsNode* node = model->detailsNode(model->index(0, 0));
    // The item info is copied, changed and set back on the node. The reload then makes the outline
    // read the row again.
    ItemInfo deleted = *node->itemInfo();
    deleted.setIsDeleted(true);
    node->setItemInfo(deleted);
    panel.outline->reloadData();
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(panel.outline);
    ASSERT_TRUE(table && table->tableInterface());
    const auto description = [&](int row, int column) {
        QAccessibleInterface* cell = table->tableInterface()->cellAt(row, column);
        // A missing cell returns a visible marker, not an empty string. Otherwise the check that
        // row 1 has no description would also pass when there is no cell at all.
        return cell ? cell->text(QAccessible::Description) : QStringLiteral("<no cell>");
    };
    for (int column = 0; column < KRDetailsModel::ColumnCount; ++column) {
        EXPECT_EQ(description(0, column), QStringLiteral("Deleted")) << column;
        // Nothing is expanded, so row 1 is the next file in the listing, which was not marked as
        // deleted.
        EXPECT_EQ(description(1, column), QString()) << column;
    }

    // Qt cuts long texts at their right end by default, so the outline has to set this mode
    // itself.
    EXPECT_EQ(panel.outline->textElideMode(), Qt::ElideMiddle);
    EXPECT_FALSE(model->data(model->index(1, 0), Qt::FontRole).isValid()) << "the view's own font";
}
