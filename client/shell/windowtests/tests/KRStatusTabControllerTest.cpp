// The Status tab: its alert list (at most 100, newest first, duplicates ignored, the
// problem-files alert on top), its Tasks menu's rules, the free-space line's colour and
// pie, and a selection that survives a new sort.
#include "client/controls/KRTableView.h"
#include "client/shell/KRPieView.h"
#include "client/shell/KRShellHooks.h"
#include "client/shell/KRStatusTabController.h"
#include "client/shell/KRMainMenu.h"

#include <QAction>
#include <QLabel>
#include <QItemSelectionModel>

#include <gtest/gtest.h>

namespace {

// A fixed moment, so that the order of the alerts doesn't depend on the time of the run.
const QDateTime kStart = QDateTime::fromSecsSinceEpoch(1200000000, Qt::UTC);

// One number sets the id, the first argument and the time: spaceAlert(99) is "A-99", says 99% and
// lies 99 seconds after the start. A higher number is therefore newer, and two calls with the same
// number make separate objects for the same alert.
AlertInfo spaceAlert(int n)
{
    AlertInfo alert = AlertInfo::alertInfoWithClassId(QStringLiteral("KavroNode.DiskSpaceLow"),
                                                      QVariantList{QString::number(n), QStringLiteral("120")});
    alert.setFakeId(QStringLiteral("A-%1").arg(n));
    alert.setTimeStamp(kStart.addSecs(n));
    return alert;
}

// Dated 1000 seconds before the start and so older than the space alerts, which would put it last
// in a list sorted newest first. Seeing it on top proves the special rule and not the sort.
AlertInfo problemFilesAlert()
{
    AlertInfo alert = AlertInfo::alertInfoWithClassId(QStringLiteral("WatchedFolder.ProblemFilesDetected"),
                                                      QVariantList{QStringLiteral("501"), QStringLiteral("7"),
                                                                   QStringLiteral("Documents")});
    alert.setFakeId(QStringLiteral("P-1"));
    alert.setTimeStamp(kStart.addSecs(-1000));
    return alert;
}

QStringList fakeIds(const KRStatusTabController& tab)
{
    QStringList ids;
    for (const AlertFormatter& record : tab.alerts())
        ids.append(record.getAlertInfo().getFakeId());
    return ids;
}

void selectRow(KRStatusTabController& tab, int row)
{
    tab.alertsTable()->selectRow(row);
}

// Uses the table's row as an index into alerts(), which holds as long as both keep the same order.
// No selection gives an empty id.
QString selectedId(KRStatusTabController& tab)
{
    const QModelIndexList rows = tab.alertsTable()->selectionModel()->selectedRows();
    return rows.isEmpty() ? QString() : tab.alerts().at(rows.first().row()).getAlertInfo().getFakeId();
}

// Builds the items afresh and maps each tag to whether the item is enabled now, so the result
// follows the list and the selection at the time of the call. Separators are left out.
QMap<int, bool> menuState(KRStatusTabController& tab)
{
    QMap<int, bool> state;
    for (QAction* item : tab.buildTasksMenuItems(&tab))
        if (!item->isSeparator())
            state.insert(KRMainMenu::tagOf(item), tab.validateMenuItem(item));
    return state;
}

TEST(KRStatusTabControllerTest, TheListKeepsTheNewestHundredAndIgnoresKnownAlerts)
{
    KRStatusTabController tab;
    // Added oldest first, which makes the list reverse the order of arrival; 100 alerts fill it
    // without pushing one out.
    for (int n = 0; n < 100; ++n)
        tab.newAlertAvailable(spaceAlert(n));
    ASSERT_EQ(tab.alerts().size(), 100);
    EXPECT_EQ(fakeIds(tab).first(), QStringLiteral("A-99"));
    EXPECT_EQ(fakeIds(tab).last(), QStringLiteral("A-0"));
    // The row shows the alert's formatted message.
    EXPECT_EQ(tab.alertsTable()->model()->index(0, 1).data().toString(),
              QStringLiteral("Only 99% of the appliance's disk is free (120 MB)."));

    // The 101st alert: the oldest, A-0, has to make room.
    tab.newAlertAvailable(spaceAlert(100));
    EXPECT_EQ(tab.alerts().size(), 100);
    EXPECT_EQ(fakeIds(tab).first(), QStringLiteral("A-100"));
    EXPECT_FALSE(fakeIds(tab).contains(QStringLiteral("A-0")));

    // An alert already listed, a change of one not listed: nothing happens.
    const QStringList before = fakeIds(tab);
    tab.newAlertAvailable(spaceAlert(50));
    // A-0 was pushed out above, and a change reported for it must not bring it back.
    tab.alertChanged(spaceAlert(0));
    EXPECT_EQ(fakeIds(tab), before);

    // The alert passed in is a new object, so the tab has to find the listed one by what it holds.
    tab.alertDeleted(spaceAlert(50));
    EXPECT_EQ(tab.alerts().size(), 99);
    EXPECT_FALSE(fakeIds(tab).contains(QStringLiteral("A-50")));
    tab.allAlertsDeleted();
    EXPECT_TRUE(tab.alerts().isEmpty());
}

TEST(KRStatusTabControllerTest, TheProblemFilesAlertStaysOnTopAndDecidesTheMenu)
{
    KRStatusTabController tab;
    tab.newAlertAvailable(problemFilesAlert());
    // The 7 is the second argument of the alert.
    EXPECT_EQ(tab.problemFilesNumber()->text(), QStringLiteral("Files that could not be backed up: 7"));
    EXPECT_FALSE(tab.problemFilesNumber()->isHidden());
    // Alone: nothing to dismiss; the problem-files window only with its hook.
    EXPECT_EQ(menuState(tab), (QMap<int, bool>{{2, false}, {3, false}, {4, false}, {5, false}, {7, false}}));
    KRShellHooks::getInstance()->showProblemFiles = [](const QString&, const QString&) {};
    EXPECT_TRUE(menuState(tab).value(7));
    // The hooks are shared by the whole process. One left set would enable item 7 in later tests,
    // and the check for the lone alert above relies on its absence.
    KRShellHooks::getInstance()->showProblemFiles = nullptr;

    tab.newAlertAvailable(spaceAlert(1));
    tab.newAlertAvailable(spaceAlert(2));
    // Choosing the same column twice reverses its direction, so the four sorts cover both columns
    // both ways.
    for (int column : {0, 0, 1, 1}) {
        tab.sortByColumn(column);
        EXPECT_EQ(fakeIds(tab).first(), QStringLiteral("P-1")) << column;
    }
    // Item 5 needs another alert besides the problem-files one but no selection; item 4 needs a
    // selected row that isn't the problem-files row.
    EXPECT_TRUE(menuState(tab).value(5));
    EXPECT_FALSE(menuState(tab).value(4)); // no selection
    selectRow(tab, 0);
    EXPECT_FALSE(menuState(tab).value(4)); // the problem-files row
    selectRow(tab, 1);
    EXPECT_TRUE(menuState(tab).value(4));

    // Another alert first: the count line goes.
    tab.alertDeleted(problemFilesAlert());
    EXPECT_TRUE(tab.problemFilesNumber()->isHidden());
}

TEST(KRStatusTabControllerTest, TheSelectedAlertStaysSelectedThroughSortsAndNewAlerts)
{
    KRStatusTabController tab;
    for (int n = 1; n <= 3; ++n)
        tab.newAlertAvailable(spaceAlert(n));
    // Newest first, the rows are A-3, A-2, A-1, so row 1 is A-2.
    selectRow(tab, 1);
    ASSERT_EQ(selectedId(tab), QStringLiteral("A-2"));
    tab.sortByColumn(0); // the same column: ascending now
    EXPECT_EQ(fakeIds(tab), (QStringList{"A-1", "A-2", "A-3"}));
    EXPECT_EQ(selectedId(tab), QStringLiteral("A-2"));
    tab.newAlertAvailable(spaceAlert(4));
    EXPECT_EQ(selectedId(tab), QStringLiteral("A-2"));
}

TEST(KRStatusTabControllerTest, FreeSpaceIsColouredByWhatIsLeft)
{
    // The colour follows the amount free and not the percentage: 150 of 2000 is 7.5 percent and
    // stays black, while 100 of 1000 is 10 percent and turns red. With nothing free and nothing
    // used the total is zero, and the tab must still show 0.0 and red.
    struct Case {
        qint64 free, used;
        QColor colour;
        QString percentage;
    } cases[] = {
        {100, 900, QColor::fromRgbF(0.8f, 0, 0, 1), "10.0"},
        {200, 800, QColor::fromRgbF(0, 0.5f, 0, 1), "20.0"},
        {150, 1850, QColor::fromRgbF(0, 0, 0, 1), "7.5"},
        {0, 0, QColor::fromRgbF(0.8f, 0, 0, 1), "0.0"},
    };
    KRStatusTabController tab;
    for (const Case& c : cases) {
        ApplianceInfo info;
        info.setDiskFree(c.free);
        info.setDiskUsed(c.used);
        tab.setApplianceInfo(info);
        EXPECT_EQ(tab.serverFree()->palette().color(QPalette::WindowText), c.colour) << c.free;
        // Just the end of the text is compared; the amount in front of the percentage is left
        // open.
        EXPECT_TRUE(tab.serverFree()->text().endsWith(QStringLiteral("(%1%)").arg(c.percentage)))
            << tab.serverFree()->text().toStdString();
        // A second pie filled with the expected percentage supplies the angle, so this test
        // doesn't depend on how the pie turns percent into degrees.
        KRPieView expected;
        expected.setFillPercent(c.percentage.toFloat());
        EXPECT_EQ(tab.pie()->getEndAngle(), expected.getEndAngle()) << c.free;
    }
}

} // namespace
