#pragma once

#include "client/discovery/KRDromoNode.h"
#include "client/shell/KRBaseTabController.h"
#include "core/records/KRActivityInfo.h"
#include "core/records/KRKavroConfiguration.h"

#include <QHash>
#include <QList>

#include <memory>

class ClockTimer;
class KRDiscoveryInfoController;
class KRDiscoveryListController;
class KRDromoListView;
class QAction;
class QMenu;
class QWidget;

// The Discovery tab (tag 7), shown while the service runs without a session: the
// appliances the service's discovery found, sorted by name; selecting one asks the
// service to connect to it, Configure opens its network sheet, Refresh rescans. Its page
// shows the list or the information page (connecting, cannot connect, upgrade required,
// rescanning) by state. Follows the service's events while shown; main thread only.
class KRDiscoveryTabController : public KRBaseTabController {
    Q_OBJECT
public:
    // The page shown.
    enum DiscoveryState { ListState = 0, ConnectingState = 1, FailedState = 2, UpgradeState = 3, RescanState = 4 };
    // The Tasks menu's tags.
    enum MenuTag { ConfigureItem = 2, SelectItem = 3, RefreshItem = 4 };

    static KRDiscoveryTabController* getInstance();
    // Tests: a tab of their own.
    explicit KRDiscoveryTabController(QObject* parent = nullptr);
    ~KRDiscoveryTabController() override;

    QWidget* view() const { return m_view; }
    QWidget* tabPage(QWidget*) override { return m_view; }

    // User actions.
    void onDiscoveryMenuAction(int tag);
    bool validateMenuItem(const QAction* item) const;
    void onDromoSelect(const QString& serial);
    void onDromoRefresh();
    void onDromoConfigureWithId(const QString& serial);
    // The appliance's network sheet over the window.
    void onDromoConfigureWithKavroConfiguration(const std::optional<KRKavroConfiguration>& configuration,
                                                QWidget* window);
    void onEnterKey();
    void doubleActionOnDromo();
    void selectDromoWithConfiguration(const KRKavroConfiguration& configuration);

    // The three items of the Tasks menu; key equivalents only when asked.
    QList<QAction*> buildTasksMenuItems(bool withKeys, QObject* parent);

    int discoveryState() const { return m_discoveryState; }
    KRDiscoveryListController* listController() const { return m_discoveryListController.get(); }
    KRDiscoveryInfoController* infoController() const { return m_discoveryInfoController.get(); }
    KRDromoListView* outlineView() const { return m_kavrosOutlineView; }
    QMenu* actionMenu() const { return m_actionMenu; }
    // The page now in the placeholder: the list's or the information page's view.
    QWidget* shownPage() const;
    bool rescanTimerRunning() const;
    // The serial of the selected row's appliance; null when none.
    QString selectedSerial() const;
    QStringList rowSerials() const;

    // Service events.
    void serviceInProgressToConnectToDromo(const KRKavroConfiguration& configuration, int percentage);
    void serviceFailedToConnectToDromo(const KRKavroConfiguration& configuration, const KRActivityInfo& reason);
    void newDeviceDetected(const KRKavroConfiguration& configuration);
    void deviceDiscovery();

protected:
    void itemWillBeSelected() override;
    void itemWillBeDeselected() override;

private:
    void awakeFromNib();
    void refreshDromosTab();
    void setListTexts(int count);
    void showDiscoveryList();
    void showDiscoveryInfo();
    void showPage(QWidget* page);
    void showItemKVBList();
    void showItemConnecting(int percentage);
    void showItemUpdateURL(const QString& url, const QString& clientVersion, const QString& dromoVersion,
                           const QString& dromoName);
    void showItemConnectionFailed(const QString& device, const QString& errorMessage);
    void showItemRescan(int step);
    void createRescanTimer();
    void destroyRescanTimer();
    void rescanTimer();
    void reloadOutline();

    QWidget* m_view = nullptr;
    QWidget* m_discoveryFakeView = nullptr;
    std::unique_ptr<KRDiscoveryListController> m_discoveryListController;
    std::unique_ptr<KRDiscoveryInfoController> m_discoveryInfoController;
    KRDromoListView* m_kavrosOutlineView = nullptr;
    QMenu* m_actionMenu = nullptr;
    KRDromoNodePtr m_dromosRootNode;
    QHash<QString, KRKavroConfiguration> m_dromos;
    std::unique_ptr<ClockTimer> m_rescanTimer;
    int m_rescanCount = 0;
    int m_discoveryState = ListState;
};
