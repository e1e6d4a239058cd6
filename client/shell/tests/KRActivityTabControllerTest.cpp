// The Activity tab: at most 200 activities after an addition, the oldest dropped first,
// several at once, the "no activity" label, taking back a file's backing-up activity,
// sorting by message and the Clear item's rule.
#include "client/controls/KRTableView.h"
#include "client/shell/KRActivityTabController.h"
#include "client/shell/KRMainMenu.h"
#include "client/testing/TabScopeFixture.h"
#include "platform/Codable.h"

#include <QAction>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A fixed base in place of the current time makes the order by date the same on every run.
const QDateTime kStart = QDateTime::fromSecsSinceEpoch(1200000000, Qt::UTC);

// The number sets the id, the default path and the time together, so a higher n is a newer
// activity: backingUp(7) is B-7, seven seconds after the base. An empty file name selects the
// default path.
KRActivityInfo backingUp(int n, const QString& file = QString())
{
    KRActivityInfo activity = KRActivityInfo::activityInfoWithClassId(QStringLiteral("Activity.FileBackingUp"));
    activity.setId(QStringLiteral("B-%1").arg(n));
    activity.setArguments(QStringList{file.isEmpty() ? QStringLiteral("/home/ann/f%1.txt").arg(n) : file});
    activity.setTimeStamp(kStart.addSecs(n));
    return activity;
}

// Covers from up to but not including to, oldest first, in the encoded form that setActivities is
// given: (0, 3) yields B-0, B-1 and B-2.
QVariantList backingUpList(int from, int to)
{
    QVariantList list;
    for (int n = from; n < to; ++n)
        list.append(codableVariant(backingUp(n)));
    return list;
}

// Keeps the order of the tab's own list, so comparing the result checks sorting as well as
// content.
QStringList ids(const KRActivityTabController& tab)
{
    QStringList result;
    for (const ActivityFormatter& record : tab.activities())
        result.append(record.getActivityInfo().getId());
    return result;
}

// Builds the menu items anew at each call and asks the tab about the first one, so the answer
// reflects the list as it is now.
bool clearEnabled(KRActivityTabController& tab)
{
    return tab.validateMenuItem(tab.buildTasksMenuItems(&tab).first());
}

// Checks both sides of the limit: 199 and one more make 200, so B-0 stays, while 200 and one more
// make 201, so B-0 goes.
TEST(KRActivityTabControllerTest, AnAdditionKeepsTheNewestTwoHundred)
{
    struct Case {
        int listed;
        qsizetype after;
        bool oldestKept;
    } cases[] = {{199, 200, true}, {200, 200, false}};
    for (const Case& c : cases) {
        KRActivityTabController tab;
        tab.setActivities(backingUpList(0, c.listed));
        tab.newActivityAvailable(backingUp(1000));
        EXPECT_EQ(tab.activities().size(), c.after) << c.listed;
        EXPECT_EQ(ids(tab).first(), QStringLiteral("B-1000"));
        EXPECT_EQ(ids(tab).contains(QStringLiteral("B-0")), c.oldestKept) << c.listed;
    }
}

// 198 listed and five added make 203, so exactly three have to go.
TEST(KRActivityTabControllerTest, SeveralNewActivitiesDropTheOldestAsTheyCome)
{
    KRActivityTabController tab;
    tab.setActivities(backingUpList(0, 198));
    tab.newActivitiesAvailable({backingUp(1001), backingUp(1002), backingUp(1003), backingUp(1004), backingUp(1005)});
    ASSERT_EQ(tab.activities().size(), 200);
    // The additions were passed oldest first and are listed newest first, so they appear in
    // reverse.
    EXPECT_EQ(ids(tab).mid(0, 5), (QStringList{"B-1005", "B-1004", "B-1003", "B-1002", "B-1001"}));
    // The three oldest former ones made room.
    for (const char* dropped : {"B-0", "B-1", "B-2"})
        EXPECT_FALSE(ids(tab).contains(QString::fromLatin1(dropped))) << dropped;
    EXPECT_TRUE(ids(tab).contains(QStringLiteral("B-3")));
    // Row 0 is the newest activity and column 1 its message, which ties the table's model to the
    // list checked above.
    EXPECT_EQ(tab.activityTable()->model()->index(0, 1).data().toString(),
              QStringLiteral("/home/ann/f1005.txt is being backed up."));
}

// The label and the table are never shown together here. isHidden reads each widget's own flag, so
// the test works although no window is open; isVisible would be false for both.
TEST(KRActivityTabControllerTest, AnEmptyListShowsTheLabelAndDisablesClearing)
{
    KRActivityTabController tab;
    EXPECT_FALSE(tab.activityNoActivity()->isHidden());
    EXPECT_TRUE(tab.activityTable()->isHidden());
    EXPECT_FALSE(clearEnabled(tab));
    tab.newActivitiesAvailable({backingUp(1)});
    EXPECT_TRUE(tab.activityNoActivity()->isHidden());
    EXPECT_FALSE(tab.activityTable()->isHidden());
    EXPECT_TRUE(clearEnabled(tab));
    tab.allActivitiesDeleted();
    EXPECT_FALSE(tab.activityNoActivity()->isHidden());
    EXPECT_FALSE(clearEnabled(tab));
}

// An id that is not listed leaves the list as it was, and a listed one takes out that entry alone,
// without disturbing the order of the others.
TEST(KRActivityTabControllerTest, ABackingUpActivityIsTakenBackByItsId)
{
    KRActivityTabController tab;
    tab.setActivities(backingUpList(0, 3));
    tab.removeFileBackingUpActivity(backingUp(7));
    EXPECT_EQ(tab.activities().size(), 3);
    tab.removeFileBackingUpActivity(backingUp(1));
    EXPECT_EQ(ids(tab), (QStringList{"B-2", "B-0"}));
}

// The shown tab follows each of the service's activity events, and a hidden one none of them.
TEST(KRActivityTabControllerTest, TheShownTabFollowsEachActivityEvent)
{
    // Each case emits one signal on the events object and names the list that a shown tab must
    // then have.
    const struct {
        const char* event;
        std::function<void(KRServiceEvents&)> post;
        QStringList expected;
    } cases[] = {
        {"a new activity", [](KRServiceEvents& events) { emit events.newActivityAvailable(backingUp(5)); },
         {"B-5", "B-2", "B-1", "B-0"}},
        {"new activities",
         [](KRServiceEvents& events) { emit events.newActivitiesAvailable({backingUp(5), backingUp(6)}); },
         {"B-6", "B-5", "B-2", "B-1", "B-0"}},
        {"a backing-up activity taken back",
         [](KRServiceEvents& events) { emit events.removeFileBackingUpActivity(backingUp(1)); }, {"B-2", "B-0"}},
        {"all activities deleted", [](KRServiceEvents& events) { emit events.allActivitiesDeleted(); }, {}},
    };
    const QStringList listed{"B-2", "B-1", "B-0"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        KRActivityTabController tab;
        // Declared after the tab, so it is destroyed first, while the tab it was showing still
        // exists.
        TabScopeFixture window;
        window.show(tab, KRTab::ActivityLog);
        tab.setActivities(backingUpList(0, 3));
        ASSERT_EQ(ids(tab), listed);
        c.post(window.events());
        EXPECT_EQ(ids(tab), c.expected);

        // The first half changed the list, so it is reset before hiding; the same event must now
        // leave it alone.
        tab.setActivities(backingUpList(0, 3));
        window.hide();
        c.post(window.events());
        EXPECT_EQ(ids(tab), listed) << "hidden";
    }
}

TEST(KRActivityTabControllerTest, SortingByMessageKeepsTheSelection)
{
    KRActivityTabController tab;
    // Dates and paths are ordered differently: by date the rows are B-3, B-2, B-1, and by path
    // B-3, B-1, B-2.
    tab.newActivitiesAvailable({backingUp(1, QStringLiteral("/b")), backingUp(2, QStringLiteral("/c")),
                                backingUp(3, QStringLiteral("/a"))});
    tab.activityTable()->selectRow(1); // B-2, the middle one by date
    tab.sortByColumn(1);
    EXPECT_EQ(ids(tab), (QStringList{"B-3", "B-1", "B-2"}));
    const QModelIndexList rows = tab.activityTable()->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    // The selection follows the activity and not the row number: B-2 was in row 1 and is now in
    // row 2.
    EXPECT_EQ(rows.first().row(), 2);
    // "/0" sorts before "/a", so the addition enters at the top by the chosen column and pushes
    // the selected B-2 from row 2 to row 3.
    tab.newActivityAvailable(backingUp(4, QStringLiteral("/0")));
    EXPECT_EQ(ids(tab), (QStringList{"B-4", "B-3", "B-1", "B-2"}));
    EXPECT_EQ(tab.activityTable()->selectionModel()->selectedRows().first().row(), 3);
}

// File names can contain characters that read as tags, and both the cell and its tool tip must
// show them literally.
TEST(KRActivityTabControllerTest, AMessageThatLooksLikeMarkupShowsAsItIs)
{
    KRActivityTabController tab;
    tab.newActivityAvailable(backingUp(1, QStringLiteral("/home/ann/<b>x</b><img src=\"/etc/passwd\">")));
    const QString message = QStringLiteral("/home/ann/<b>x</b><img src=\"/etc/passwd\"> is being backed up.");
    const QModelIndex cell = tab.activityTable()->model()->index(0, 1);
    EXPECT_EQ(cell.data().toString(), message);
    // A tool tip is shown as markup when it looks like markup.
    const QString toolTip = cell.data(Qt::ToolTipRole).toString();
    QTextDocument shown;
    // Follows the choice Qt makes for a tool tip, so an escaped text and a plain one both pass as
    // long as the reader sees the message itself.
    if (Qt::mightBeRichText(toolTip))
        shown.setHtml(toolTip);
    else
        shown.setPlainText(toolTip);
    EXPECT_EQ(shown.toPlainText(), message);
}

TEST(KRActivityTabControllerTest, TheMessageColumnFollowsTheTablesWidth)
{
    KRActivityTabController tab;
    tab.newActivityAvailable(backingUp(1));
    KRTableView* table = tab.activityTable();
    // Filled when the table shows, and again at each new width, 6 points short of its edge.
    tab.view()->resize(900, 400);
    tab.view()->show();
    // Starts at the width already set, then grows and shrinks, since a column that only ever
    // widens would pass the first two.
    for (const int width : {900, 1200, 700}) {
        tab.view()->resize(width, 400);
        // Lets pending layout and resize events run before the columns are measured.
        QCoreApplication::processEvents();
        EXPECT_EQ(table->columnWidth(0) + table->columnWidth(1), table->viewport()->width() - 6) << width;
    }
}

} // namespace
