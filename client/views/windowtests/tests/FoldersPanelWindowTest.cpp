/*
 * Builds a small tree of users and their backups, shows it in a grouping outline and checks the
 * order, nesting, placement and highlighting of its rows. The tree is sorted before the model
 * receives it, and the outline then gets its row views and painters from a delegate that also
 * follows the selection. A line edit beside the outline takes the focus away, so the same selected
 * row can be checked in both its focused and unfocused look.
 */
#include "client/controls/KRGradientView.h"
#include "client/testing/XvfbTestEnvironment.h"
#include "client/views/KRBackupController.h"
#include "client/views/KRBackupNode.h"
#include "client/views/KRCommonUserController.h"
#include "client/views/KRContainerController.h"
#include "client/views/KRFoldersPanelRows.h"
#include "client/views/KRGroupingOutlineView.h"
#include "client/views/KRNodeTreeModel.h"
#include "client/views/windowtests/tests/ViewsWindowTest.h"
#include "client/shell/KRShellResources.h"
#include "testing/WaitFor.h"
#include "testing/WindowWaits.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

namespace {

// The owner of a folders panel, as a tab is: the selected row's group is highlighted.
struct PanelOwner : KRFoldersPanelRows {
    using KRFoldersPanelRows::KRFoldersPanelRows;
    void selectionDidChange(KRContainerOutlineView* outline) override
    {
        const QModelIndexList selected = outline->selectionModel()->selectedRows();
        // The cast holds only for a KRGroupingOutlineView, so this owner must not be given another
        // kind of outline. An empty selection passes -1, which stands for no highlighted row.
        static_cast<KRGroupingOutlineView*>(outline)->setHighlightedRow(
            selected.isEmpty() ? -1 : outline->rowForItem(selected.first()));
    }
};

KRBackupNodePtr userRow(const QString& user, const QString& computer, bool present)
{
    KRBackupNodePtr node = KRBackupNode::node();
    // The id joins user and computer without a separator, as in "annlaptop". Rows added here need
    // pairs that stay distinct when joined.
    node->setId(user + computer);
    node->setUserController(KRCommonUserController::controller());
    node->userController()->getView()->setCreatedByText(user, computer, present);
    return node;
}

KRBackupNodePtr backupRow(const QString& name, unsigned percent, bool uploading)
{
    KRBackupNodePtr node = KRBackupNode::node();
    node->setId(name);
    ShareInfo share;
    share.setName(name);
    node->setShareInfo(share);
    node->setFolderController(KRBackupController::controller());
    // The plain pointer stays usable because the node keeps the controller it was just given.
    KRBackupController* row = node->folderController().get();
    row->setShareName(name);
    row->setIsProgressHidden(!uploading);
    row->setIsDoingUpload(!uploading);
    row->setProgress(percent);
    // A fixed time, so the row's text does not change with the clock from run to run.
    row->setBackUpState(percent, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    // Adding 1 keeps the first value above zero even at 0 percent. At 35 percent it is 2048 * 36 =
    // 73,728.
    row->setFolderState(2048 * (percent + 1), 10, 2);
    row->setLocalPathState(QStringLiteral("/home/ann/") + name);
    row->setSharedState(false);
    // Both refreshes come after the row's state has been set, so that they work from the final
    // values.
    row->refreshHeaderView();
    row->refreshDetailsView();
    return node;
}

} // namespace

TEST(FoldersPanelWindow, GroupsRowsAndShowsTheSelectionByFocus)
{
    KAVRO_REQUIRE_XVFB();
    KRShellResources::installTexts();
    KRBackupNodePtr root = KRBackupNode::node();
    KRBackupNodePtr you = userRow("ann", "laptop", true);
    you->addChild(backupRow("Photos 10", 100, false));
    you->addChild(backupRow("Photos 9", 35, true));
    KRBackupNodePtr other = userRow("bob", "desktop", false);
    other->addChild(backupRow("Music", 100, false));
    // Users and backups are added out of order on purpose: bob before ann, and Photos 10 before
    // Photos 9. The sorts below must do real work for the row checks to pass.
    root->addChild(other);
    root->addChild(you);
    root->addChild(userRow("carl", "server", false));
    root->sortByShareName(true);
    // The empty second argument is the present user's id. Without it ann's group gets no special
    // place, even though her row was created as present.
    root->sortByUserCompName(true, QString());

    QWidget window;
    window.setWindowTitle(QStringLiteral("Folders panel"));
    auto* layout = new QVBoxLayout(&window);
    auto* outline = new KRGroupingOutlineView;
    outline->setAccessibleName(QStringLiteral("folders"));
    auto* elsewhere = new QLineEdit;
    elsewhere->setAccessibleName(QStringLiteral("elsewhere"));
    layout->addWidget(outline);
    layout->addWidget(elsewhere);
    KRNodeTreeModel model;
    model.setRoot(root);
    PanelOwner owner(&model);
    KRContainerController::outlineControllerWithColumn(outline)->setDelegate(&owner);
    outline->setModel(&model);
    // Only the top level needs expanding, as backups have no children here. The three users and
    // their three backups then make the six rows expected below.
    for (int row = 0; row < model.rowCount(); ++row)
        outline->expandItem(model.index(row, 0));
    window.resize(520, 560);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(waitForWindowActive(&window));

    ASSERT_EQ(outline->numberOfRows(), 6);
    // The levels read as bob with one backup, ann with two and carl with none. Row 3 is therefore
    // the first backup in ann's group.
    const QList<int> levels = {0, 1, 0, 1, 1, 0};
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(outline->levelForRow(row), levels[row]) << row;
    // The present user's rows do not come first here: no present user id was given.
    auto* photos9 = static_cast<KRBackupNode*>(model.nodeForIndex(outline->itemAtRow(3)));
    // Numbers within names are compared by value. A plain text comparison would put Photos 10
    // first, because "1" sorts before "9".
    EXPECT_EQ(photos9->shareInfo()->getName(), "Photos 9") << "Photos 9 before Photos 10";
    KRGradientView* photos9Row = photos9->folderController()->getView();
    EXPECT_EQ(photos9Row->parentWidget(), outline->viewport());
    // The row's widget is a child of the viewport, so its position equals the grid's origin only
    // while the outline is scrolled to the top.
    EXPECT_EQ(photos9Row->y(), int(outline->grid().originOfRow(3))) << "not scrolled";

    outline->setFocus();
    outline->selectionModel()->select(outline->itemAtRow(3), QItemSelectionModel::ClearAndSelect);
    ASSERT_TRUE(waitFor([&] { return outline->hasFocus(); }));
    // The selection reaches the owner's selectionDidChange(), which turns the selected index into
    // row 3 and sets it as the highlighted row. Group box 1 is the second group, ann's, which
    // holds that row.
    EXPECT_EQ(outline->getHighlightedRow(), 3);
    EXPECT_EQ(photos9Row->getHighlighted(), 1) << "selected in the focused outline";
    EXPECT_TRUE(outline->groupBoxes().at(1).highlighted);
    ASSERT_TRUE(keepScreenshot(&window, QStringLiteral("views-folders-panel-focused.png")));

    // Only the focus moves and the selection stays as it was, so the change from 1 to 2 comes from
    // the focus alone.
    elsewhere->setFocus();
    ASSERT_TRUE(waitFor([&] { return elsewhere->hasFocus(); }));
    EXPECT_EQ(photos9Row->getHighlighted(), 2) << "selected while the focus is elsewhere";
    ASSERT_TRUE(keepScreenshot(&window, QStringLiteral("views-folders-panel-unfocused.png")));

    // A user row is painted, not a widget, and never selected.
    EXPECT_EQ(owner.viewForItem(outline, outline->itemAtRow(0)), nullptr);
    // Row 0 is bob's user row. It must have a painter because it has no view, or nothing would
    // draw it.
    EXPECT_NE(owner.painterForItem(outline, outline->itemAtRow(0)), nullptr);
}
