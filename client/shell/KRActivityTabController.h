#pragma once

#include "client/shell/ActivityFormatter.h"
#include "client/shell/KRBaseTabController.h"
#include "core/records/KRActivityInfo.h"

#include <QList>

class KRTableView;
class QAction;
class QLabel;
class QMenu;
class QStandardItemModel;
class QWidget;

// The Activity tab (tag 6): the service's activities, newest first, each with its date,
// severity image and message; at most 200 after an addition. Follows the service's events
// while shown; rebuilt from the service each time it shows.
class KRActivityTabController : public KRBaseTabController {
    Q_OBJECT
public:
    static constexpr int kMaxActivitiesKept = 200;

    explicit KRActivityTabController(QObject* parent = nullptr);

    QWidget* view() const { return m_view; }
    QWidget* tabPage(QWidget*) override { return m_view; }

    void refreshActivityTab();
    void setActivities(const QVariantList& activities);
    const QList<ActivityFormatter>& activities() const { return m_activities; }
    KRTableView* activityTable() const { return m_activityTable; }
    QLabel* activityNoActivity() const { return m_activityNoActivity; }
    int refreshCounter() const { return m_refreshCounter; }

    QList<QAction*> buildTasksMenuItems(QObject* parent);
    bool validateMenuItem(const QAction* item) const;
    void onTasksMenuAction(int tag);
    // Sorting by a column ("date", "summary"), as a click on its header.
    void sortByColumn(int column);

    // Service events.
    void newActivityAvailable(const KRActivityInfo& activity);
    void newActivitiesAvailable(const QList<KRActivityInfo>& activities);
    void removeFileBackingUpActivity(const KRActivityInfo& activity);
    void allActivitiesDeleted();

protected:
    void itemWillBeSelected() override;

private:
    void setupActivityTable();
    void updateActivitiesRelated();
    void sortByColumnSelector();
    void reloadTable();
    // allRows: fitted to every message again, as after 20 additions.
    void fitSummaryColumn(bool allRows);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void addTasksMenu();
    void handleDismissAllActivities();
    void dropOldestWhenFull();

    QWidget* m_view = nullptr;
    KRTableView* m_activityTable = nullptr;
    QStandardItemModel* m_model = nullptr;
    QLabel* m_activityNoActivity = nullptr;
    QMenu* m_actionMenu = nullptr;
    int m_lastClickedColumn = 0;
    ActivityFormatter::Comparison m_columnSortSelector = &ActivityFormatter::dateComparison;
    bool m_bSortAscending = false;
    QString m_selectedRowId;
    QList<ActivityFormatter> m_activities;
    int m_refreshCounter = 0;
};
