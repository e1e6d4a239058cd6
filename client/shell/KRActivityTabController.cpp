/*
 * Keeps a list of display records, m_activities, and mirrors it row for row into a two-column
 * table, with a label in its place while the list is empty. Selecting the tab follows the
 * service's events and fetches the full list; later events add or remove records. A change to the
 * list ends in updateActivitiesRelated, which sorts by the current column and has reloadTable
 * rebuild the rows, restore the selection by activity id and fit the summary column. Row n must
 * stay record n, since the selection handler looks records up by row.
 */
#include "client/shell/KRActivityTabController.h"

#include "client/controls/KRActionButtonCell.h"
#include "client/controls/KRImageTextCell.h"
#include "client/controls/KRSortArrowStyle.h"
#include "client/controls/KRTableView.h"
#include "client/shell/KRActivityFormatterBuilder.h"
#include "client/shell/KRLocalizedFormat.h"
#include "client/shell/KRMainMenu.h"
#include "client/shell/KRServiceFailure.h"
#include "client/shell/KRTabScope.h"
#include "client/shell/ServiceAccessPoint.h"
#include "core/protocols/KRActivityManagerProtocol.h"
#include "core/util/ArraySorting.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "platform/Codable.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QStandardItemModel>
#include <QVBoxLayout>

KR_DEFINE_LOGGER("KRActivityTabController")

namespace {

// A name's position is its column number in the table, so the header labels in setupActivityTable
// follow the same order. The names are what comparisonForColumn is asked with.
const QStringList kColumns{QStringLiteral("date"), QStringLiteral("summary")};

}

KRActivityTabController::KRActivityTabController(QObject* parent) : KRBaseTabController(parent)
{
    m_view = new QWidget;
    m_view->setAccessibleName(QStringLiteral("Activity tab"));
    auto* layout = new QVBoxLayout(m_view);
    auto* titleRow = new QHBoxLayout;
    auto* title = new QLabel(tr("KRActivityTitle"), m_view);
    title->setAccessibleName(QStringLiteral("Activity title"));
    auto* actionButton = new KRActionButtonCell(m_view);
    actionButton->setAccessibleName(QStringLiteral("Activity tasks"));
    m_actionMenu = new QMenu(actionButton);
    actionButton->setMenu(m_actionMenu);
    actionButton->setPopupMode(QToolButton::InstantPopup);
    connect(m_actionMenu, &QMenu::aboutToShow, m_actionMenu, [this] { KRMainMenu::validate(m_actionMenu); });
    titleRow->addWidget(title);
    titleRow->addStretch();
    titleRow->addWidget(actionButton);
    layout->addLayout(titleRow);
    m_activityNoActivity = new QLabel(tr("KRActivityNoActivity"), m_view);
    m_activityNoActivity->setAccessibleName(QStringLiteral("No activity"));
    m_activityNoActivity->setAlignment(Qt::AlignCenter);
    // Shares its place with the table below: updateActivitiesRelated shows the label for an empty
    // list and the table otherwise.
    layout->addWidget(m_activityNoActivity, 1);
    m_activityTable = new KRTableView(m_view);
    m_activityTable->setAccessibleName(QStringLiteral("Activities"));
    layout->addWidget(m_activityTable, 1);
    // Has to come before updateActivitiesRelated, which already removes and adds rows through the
    // m_model made here.
    setupActivityTable();
    updateActivitiesRelated();
}

void KRActivityTabController::setupActivityTable()
{
    m_model = new QStandardItemModel(0, kColumns.size(), this);
    m_model->setHorizontalHeaderLabels({tr("KRActivityColumnDate"), tr("KRActivityColumnSummary")});
    // Set before the column width and the selection connection further down: the view gets its
    // selection model together with the model, and a column must exist before its width can be
    // set.
    m_activityTable->setModel(m_model);
    m_activityTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_activityTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_activityTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_activityTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_activityTable->verticalHeader()->hide();
    m_activityTable->verticalHeader()->setDefaultSectionSize(24);
    m_activityTable->horizontalHeader()->setSortIndicatorShown(true);
    // Matches the starting values of m_lastClickedColumn (0) and m_bSortAscending (false). The
    // arrow is a sign only; the sorting is done on m_activities.
    m_activityTable->horizontalHeader()->setSortIndicator(0, Qt::DescendingOrder);
    m_activityTable->horizontalHeader()->setSectionsClickable(true);
    m_activityTable->setColumnWidth(0, 170);
    m_activityTable->setItemDelegate(new KRImageTextCell(m_activityTable));
    KRSortArrowStyle::applyTo(m_activityTable->horizontalHeader());
    connect(m_activityTable->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &KRActivityTabController::sortByColumn);
    // Remembers the activity's id instead of its row, because rows move with each new sort. No
    // selection, or a row past the end of the list, clears the id.
    connect(m_activityTable->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndexList rows = m_activityTable->selectionModel()->selectedRows();
        m_selectedRowId = rows.isEmpty() || rows.first().row() >= m_activities.size()
                              ? QString()
                              : m_activities.at(rows.first().row()).getActivityInfo().getId();
    });
    m_refreshCounter = 0;
    // The viewport is watched, not the table, because fitSummaryColumn measures the viewport's
    // width.
    m_activityTable->viewport()->installEventFilter(this);
}

void KRActivityTabController::itemWillBeSelected()
{
    using E = KRServiceEvents;
    using T = KRActivityTabController;
    // The scope must be set by now: it is used without the null check that addTasksMenu makes.
    KRServiceEventsScope& events = scope()->events();
    events.follow(&E::newActivityAvailable, this, &T::newActivityAvailable);
    events.follow(&E::newActivitiesAvailable, this, &T::newActivitiesAvailable);
    events.follow(&E::removeFileBackingUpActivity, this, &T::removeFileBackingUpActivity);
    events.follow(&E::allActivitiesDeleted, this, &T::allActivitiesDeleted);
    refreshActivityTab();
}

void KRActivityTabController::refreshActivityTab()
{
    KRServiceFailure::guard(
        [&] {
            // The request below is evaluated before setActivities is entered, so without this line
            // a request that throws would leave the old records in the list.
            m_activities.clear();
            setActivities(ServiceAccessPoint::getInstance()->forward(&KRActivityManagerProtocol::getAllActivities));
        },
        [&] {
            updateActivitiesRelated();
        });
    addTasksMenu();
}

void KRActivityTabController::setActivities(const QVariantList& activities)
{
    m_activities.clear();
    KRActivityFormatterBuilder* builder = KRActivityFormatterBuilder::getInstance();
    for (const QVariant& element : activities) {
        // An element that is no KRActivityInfo, or whose texts cannot be filled, is passed over
        // and the rest are still shown. The order of insertion is provisional, as
        // updateActivitiesRelated sorts the list.
        if (const auto* activity = codableFromVariant<KRActivityInfo>(element))
            if (std::optional<ActivityFormatter> record = builder->activityFormatterForActivity(*activity))
                m_activities.prepend(*record);
    }
    updateActivitiesRelated();
}

void KRActivityTabController::updateActivitiesRelated()
{
    const bool empty = m_activities.isEmpty();
    m_activityNoActivity->setVisible(empty);
    m_activityTable->setVisible(!empty);
    if (!empty)
        ArraySorting::sortUsingSelector(m_activities, m_columnSortSelector, m_bSortAscending);
    // Comes after the sort, since the rows are made in list order and are matched to records by
    // position.
    reloadTable();
}

void KRActivityTabController::reloadTable()
{
    const QString selected = m_selectedRowId;
    {
        // Removing rows changes the selection, and the handler from setupActivityTable would then
        // overwrite m_selectedRowId in the middle of the rebuild. The block ends with this scope.
        const QSignalBlocker blocker(m_activityTable->selectionModel());
        m_model->removeRows(0, m_model->rowCount());
        for (const ActivityFormatter& record : m_activities) {
            auto* date = new QStandardItem(record.getDate());
            date->setData(QIcon(QPixmap::fromImage(record.getListImage())), Qt::DecorationRole);
            auto* summary = new QStandardItem(record.getMessage());
            summary->setToolTip(KRLocalizedFormat::plainToolTip(record.getMessage()));
            m_model->appendRow({date, summary});
        }
        m_activityTable->clearSelection();
    }
    m_selectedRowId = selected;
    // The record may have moved to another row, so it is searched by id. If it is gone, nothing is
    // selected but the id is kept, and the row is selected again should that activity return.
    if (!selected.isEmpty()) {
        for (int row = 0; row < m_activities.size(); ++row) {
            if (m_activities.at(row).getActivityInfo().getId() == selected) {
                const QSignalBlocker blocker(m_activityTable->selectionModel());
                m_activityTable->selectRow(row);
                break;
            }
        }
    }
    fitSummaryColumn(false);
}

void KRActivityTabController::fitSummaryColumn(bool allRows)
{
    // The message column fits its longest message, or else fills the table to 6 points
    // short of its edge; it is fitted to all rows again after every 20 additions.
    const QFontMetrics metrics(m_activityTable->font());
    // The cell's own margins around its text.
    constexpr int kCellMargins = 12;
    const int room = m_activityTable->viewport()->width() - m_activityTable->columnWidth(0);
    // The present width is the lower limit unless it is set to 0 below, so an ordinary addition
    // can widen the column but not narrow it.
    int width = m_activityTable->columnWidth(1);
    if (m_refreshCounter >= 20 || m_activities.size() == 1) {
        // Fitted to all rows again: the column may shrink.
        width = 0;
        m_refreshCounter = 0;
    } else if (allRows) {
        width = 0;
    }
    for (const ActivityFormatter& record : m_activities)
        width = qMax(width, metrics.horizontalAdvance(record.getMessage()) + kCellMargins);
    // With a room of 500, a longest message of 300 gives a column of 494, while one of 700 keeps
    // its 700 and the table scrolls sideways.
    if (room > width - 6)
        width = room - 6;
    // The width can fall below zero when there is nothing to measure: with no records and a room
    // of 3 it would be -3.
    m_activityTable->setColumnWidth(1, qMax(width, 0));
}

// Passes true so that the column can shrink with the window; otherwise the old width would remain
// its lower limit. The event is only observed here and goes on to the base class.
bool KRActivityTabController::eventFilter(QObject* watched, QEvent* event)
{
    // The table's room changes with the window (and when it first shows): the column follows.
    if (watched == m_activityTable->viewport() && event->type() == QEvent::Resize)
        fitSummaryColumn(true);
    return KRBaseTabController::eventFilter(watched, event);
}

// Makes room for one addition: at 200 records the last one goes, and the new record brings the
// list back to 200. The list must be sorted newest first at this point, or the wrong record is
// lost.
void KRActivityTabController::dropOldestWhenFull()
{
    if (m_activities.size() > kMaxActivitiesKept - 1)
        m_activities.removeLast();
}

void KRActivityTabController::newActivityAvailable(const KRActivityInfo& activity)
{
    const std::optional<ActivityFormatter> record =
        KRActivityFormatterBuilder::getInstance()->activityFormatterForActivity(activity);
    // The list may be sorted by summary or oldest first, so it is put in date order for
    // dropOldestWhenFull. The order the user chose comes back in sortByColumnSelector.
    ArraySorting::sortUsingSelector(m_activities, &ActivityFormatter::dateComparison, false);
    dropOldestWhenFull();
    ++m_refreshCounter;
    if (record)
        m_activities.append(*record);
    else
        KR_LOG_ERROR(
            QStringLiteral("Unable to create activity formatter for activity: %1").arg(activity.description()));
    sortByColumnSelector();
}

void KRActivityTabController::newActivitiesAvailable(const QList<KRActivityInfo>& activities)
{
    ArraySorting::sortUsingSelector(m_activities, &ActivityFormatter::dateComparison, false);
    KRActivityFormatterBuilder* builder = KRActivityFormatterBuilder::getInstance();
    for (const KRActivityInfo& activity : activities) {
        const std::optional<ActivityFormatter> record = builder->activityFormatterForActivity(activity);
        dropOldestWhenFull();
        ++m_refreshCounter;
        // Put at the front because the next pass may drop the last record; at the end, a new
        // activity could push out the one added just before it.
        if (record)
            m_activities.prepend(*record);
        else
            KR_LOG_ERROR(
                QStringLiteral("Unable to create activity formatter for activity: %1").arg(activity.description()));
    }
    sortByColumnSelector();
}

// Sets the comparison for the last clicked column, then sorts and redraws. If comparisonForColumn
// gives none, the previous comparison stays in force.
void KRActivityTabController::sortByColumnSelector()
{
    if (ActivityFormatter::Comparison comparison
        = ActivityFormatter::comparisonForColumn(kColumns.value(m_lastClickedColumn)))
        m_columnSortSelector = comparison;
    updateActivitiesRelated();
}

void KRActivityTabController::removeFileBackingUpActivity(const KRActivityInfo& activity)
{
    // Matches by id and stops at the first hit, as the removal shifts the indexes after it. An
    // unknown id leaves the table as it is.
    for (qsizetype i = 0; i < m_activities.size(); ++i) {
        if (m_activities.at(i).getActivityInfo().getId() == activity.getId()) {
            m_activities.removeAt(i);
            updateActivitiesRelated();
            return;
        }
    }
}

void KRActivityTabController::allActivitiesDeleted()
{
    m_activities.clear();
    // Reaches the limit in fitSummaryColumn, so the redraw below measures the column afresh, drops
    // the width left by the deleted messages and sets the counter back to 0.
    m_refreshCounter = 20;
    updateActivitiesRelated();
}

void KRActivityTabController::sortByColumn(int column)
{
    if (column < 0 || column >= kColumns.size())
        return;
    // A second click on the same column reverses the order, and another column starts ascending.
    // From the initial date descending, a click on date gives ascending, then summary gives
    // ascending, and summary again descending.
    m_bSortAscending = column == m_lastClickedColumn ? !m_bSortAscending : true;
    m_lastClickedColumn = column;
    // Set here so that the arrow agrees with m_bSortAscending when the method is called without a
    // click as well.
    m_activityTable->horizontalHeader()->setSortIndicator(column,
                                                          m_bSortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
    sortByColumnSelector();
}

QList<QAction*> KRActivityTabController::buildTasksMenuItems(QObject* parent)
{
    // The item's title is a fixed text.
    auto* clear = new QAction(QStringLiteral("Clear Activity List"), parent);
    // Tag 2 is also what validateMenuItem and onTasksMenuAction test for, so the three change
    // together.
    KRMainMenu::setTag(clear, 2);
    KRMainMenu::setValidator(clear, [this](QAction* item) { return validateMenuItem(item); });
    connect(clear, &QAction::triggered, this, [this] { onTasksMenuAction(2); });
    return {clear};
}

bool KRActivityTabController::validateMenuItem(const QAction* item) const
{
    return KRMainMenu::tagOf(item) == 2 && m_model->rowCount() > 0;
}

void KRActivityTabController::onTasksMenuAction(int tag)
{
    if (tag == 2)
        handleDismissAllActivities();
}

void KRActivityTabController::handleDismissAllActivities()
{
    // The list is not touched here: the table is emptied in allActivitiesDeleted, when the
    // service's event arrives.
    KRServiceFailure::guard([&] {
        ServiceAccessPoint::getInstance()->forward(&KRActivityManagerProtocol::removeAllActivities);
    });
}

void KRActivityTabController::addTasksMenu()
{
    // Handed on as a function because two menus use it, and each call makes a separate action for
    // the parent it is given. Without a scope, just the tab's own menu is filled.
    const auto build = [this](QObject* parent) { return buildTasksMenuItems(parent); };
    if (scope())
        scope()->showTasksItems(this, build);
    KRMainMenu::fillActionMenu(m_actionMenu, build);
}
