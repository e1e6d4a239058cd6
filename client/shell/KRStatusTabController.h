#pragma once

#include "client/controls/KRTableView.h"
#include "client/shell/AlertFormatter.h"
#include "client/shell/KRBaseTabController.h"
#include "core/records/AlertInfo.h"
#include "core/records/ApplianceInfo.h"
#include "core/records/KRKavroConfiguration.h"

#include <QDateTime>
#include <QList>
#include <QPointer>

#include <optional>

class KRPieView;
class KRTableView;
class QAction;
class QLabel;
class QMenu;
class QStandardItemModel;
class QWidget;
class RoundedBox;

// The Status tab (tag 1): the selected appliance's name, clients, files and free space
// (text and pie), this computer's files still to back up, the last completed backup, the
// problem-files count and the appliance's alerts, newest first. Follows the service's
// events while shown; rebuilt from the service's caches each time it shows.
class KRStatusTabController : public KRBaseTabController, public KREnterKeyDelegate {
    Q_OBJECT
public:
    static constexpr int kMaxAlertsKept = 100;
    static constexpr const char* kProblemFilesClass = "WatchedFolder.ProblemFilesDetected";

    explicit KRStatusTabController(QObject* parent = nullptr);

    QWidget* view() const { return m_view; }
    QWidget* tabPage(QWidget*) override { return m_view; }

    void refreshStatusTab();
    const QList<AlertFormatter>& alerts() const { return m_alerts; }
    KRTableView* alertsTable() const { return m_alertsTable; }
    QLabel* problemFilesNumber() const { return m_problemFilesNumber; }
    QLabel* serverFree() const { return m_serverFree; }
    KRPieView* pie() const { return m_pieServerFree; }

    // The Tasks menu's items, each validated by its tag.
    QList<QAction*> buildTasksMenuItems(QObject* parent);
    bool validateMenuItem(const QAction* item) const;
    void onTasksMenuAction(int tag);

    // Sorting by a column ("date", "description", "summary"), as a click on its header.
    void sortByColumn(int column);
    void onEnterKey(QObject* sender) override;
    void viewAlert(const AlertFormatter& record);

    // The free-space line's colour for free megabytes and the free percentage.
    static QColor serverFreeColor(qint64 freeMegabytes, double percentage);

    // Service events.
    void setApplianceInfo(const ApplianceInfo& info);
    void numberOfFilesOutOfSynchChanged(const QVariant& number);
    void lastCompletedDateChanged(const QVariant& date);
    void newDeviceDetected(const KRKavroConfiguration& configuration);
    void newAlertAvailable(const AlertInfo& alert);
    void alertChanged(const AlertInfo& alert);
    void alertDeleted(const AlertInfo& alert);
    void allAlertsDeleted();

protected:
    void itemWillBeSelected() override;
    void itemWillBeDeselected() override;

private:
    void buildView();
    void internalSetApplianceInfo(const std::optional<ApplianceInfo>& info);
    void internalSetKavroConfiguration(const std::optional<KRKavroConfiguration>& configuration);
    void internalSetAlerts(const QVariantList& alerts);
    void internalSetLastCompletedDate(const QDateTime& date);
    void internalSetNumberOfCompletedFiles(qint64 count);
    void updateApplianceInfoRelated();
    void updateKavroConfigurationRelated();
    void updateAlertsRelated();
    void updateLastCompletedDateRelated();
    void updateNumberOfCompletedFilesRelated();
    void reloadTable();
    void addTasksMenu();
    void handleDismissAlert();
    void handleDismissAllAlerts();
    void handleViewAlert();
    void showProblemFiles(const AlertFormatter& record);
    std::optional<AlertFormatter> selectedAlert() const;
    bool firstIsProblemFiles() const;

    QWidget* m_view = nullptr;
    QLabel* m_dromoSelected = nullptr;
    QLabel* m_numClients = nullptr;
    QLabel* m_numFiles = nullptr;
    QLabel* m_serverFree = nullptr;
    KRPieView* m_pieServerFree = nullptr;
    QLabel* m_filesRemaining = nullptr;
    QLabel* m_lastCompleted = nullptr;
    KRTableView* m_alertsTable = nullptr;
    QStandardItemModel* m_model = nullptr;
    QLabel* m_alertsTitle = nullptr;
    QLabel* m_alertsNoAlert = nullptr;
    RoundedBox* m_leftRoundedBox = nullptr;
    RoundedBox* m_rightRoundedBox = nullptr;
    QLabel* m_problemFilesNumber = nullptr;
    QMenu* m_actionMenu = nullptr;
    bool m_insideViewAlert = false;

    QString m_selectedRowId;
    std::optional<ApplianceInfo> m_applianceInfo;
    std::optional<KRKavroConfiguration> m_kavro;
    QList<AlertFormatter> m_alerts;
    QDateTime m_lastCompletedDate;
    qint64 m_numberOfCompletedFiles = 0;
    int m_lastClickedColumn = 0;
    AlertFormatter::Comparison m_columnSortSelector = &AlertFormatter::dateComparison;
    bool m_bSortAscending = false;
};
