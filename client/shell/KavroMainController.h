#pragma once

#include "core/records/KRActivityInfo.h"
#include "core/records/KRKavroConfiguration.h"
#include "client/shell/KRServiceEventsScope.h"
#include "client/shell/KRSoftwareSetupWizard.h"
#include "client/shell/KRTab.h"
#include "platform/NotificationCenter.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

class ClockTimer;
class KRBaseTabController;
class KRCenteredSegmentedControl;
class KRMainMenu;
class KRStatusBarViewController;
class KRViewLogController;
class KRStatusTabController;
class KRActivityTabController;
class KRTabScope;
class QAction;
class QMainWindow;
class QStackedWidget;
class QWidget;
class RoundedBox;

// The main window and the client's connection states: looks for KavroService until it
// answers, shows the tab set of the state (not started, not connected, connected),
// follows the service's session events and the link's death, keeps the window on screen,
// serves the main menu's commands, and on quit unregisters and saves the preferences.
// It also hands the first-run wizard's answers to the service once a session runs, reminds
// of a newer client, warns of an installation copied from another computer, carries out
// the file manager's requests (kept until their tab is ready), takes folders opened on the
// program, follows logins and logouts, and stops and restarts the daemons.
class KavroMainController : public QObject, public KRSoftwareSetupDelegate {
    Q_OBJECT
public:
    // The connection states; the status strip takes the same numbers.
    enum State { Checking = 1, NotStarted = 2, NotConnected = 3, Connected = 4 };

    static KavroMainController* getInstance();
    ~KavroMainController() override;

    QMainWindow* kavroMainWindow() const { return m_wndMain; }
    QString getUserName() const;
    int serviceState() const { return m_serviceState; }
    int numberOfFilesOutOfSync() const { return m_noFilesOutOfSync; }
    KRMainMenu* mainMenu() const { return m_mainMenu; }
    KRCenteredSegmentedControl* selectionControl() const { return m_selectionControl; }
    QStackedWidget* tabViews() const { return m_tabViews; }
    RoundedBox* roundedBox() const { return m_roundedBox; }
    KRStatusTabController* statusTab() const { return m_statusTab; }
    KRActivityTabController* activityTab() const { return m_activityTab; }
    // The tabs of the set shown, from the left, and the tab shown (nothing before the first set).
    QList<KRTab> tabs() const;
    std::optional<KRTab> selectedTab() const;
    // Shows that tab as a click on its segment does; nothing when it is shown already or is
    // not in the set shown.
    void selectTab(KRTab tab);

signals:
    // A tab was shown, anew when its segment was clicked again.
    void tabShown(KRTab tab);

public:
    void setKavroConfiguration(const std::optional<KRKavroConfiguration>& configuration);
    std::optional<KRKavroConfiguration> getKavroConfiguration() const { return m_kavroConfiguration; }
    void showMainWindow();

    // The service checker.
    void startServiceChecker();
    void daemonChecker();
    bool serviceCheckerRunning() const;

    void serviceNotStarted();
    void serviceNotConnectedToServer();
    void serviceConnectedToServer(const std::optional<KRKavroConfiguration>& configuration);

    void buildConnectedOptions(const std::optional<KRKavroConfiguration>& configuration);
    void buildNotConnectedOptions();
    void buildNotStartedOptions();
    void segControlClicked();
    void statusBarRefresh(bool show);
    void resizeWindowFrameIfNeeded();

    // Service events.
    void serviceWillConnectToDromo(const KRKavroConfiguration& configuration);
    void serviceDidConnectToDromo(const KRKavroConfiguration& configuration);
    void serviceFailedToConnectToDromo(const KRKavroConfiguration& configuration, const KRActivityInfo& reason);
    void serviceInProgressToConnectToDromo(const KRKavroConfiguration& configuration, int percentage);
    void sessionEnded();
    void newDeviceDetected(const KRKavroConfiguration& configuration);
    void numberOfFilesOutOfSynchChanged(const QVariant& number);
    void connectionToServiceDidDie(const NotificationCenter::Notification& notification);
    void contextualMenuAddFoldersToBackup(const QVariant& folderList);
    void contextualMenuAddSharesViaWeb(const QVariant& folderList);
    void contextualMenuAddSharesViaLAN(const QVariant& folderList);
    void contextualMenuViewFolder(const QVariant& folder, const QVariant& shareId, const QVariant& subscriptionId,
                                  const QVariant& shareType);
    void loginFunction(const QVariant& userName, const QVariant& uid);
    void logoutFunction();

    // Application events.
    void applicationDidFinishLaunching();
    void applicationDidBecomeActive();
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    void applicationDidChangeScreenParameters();
    void applicationWillFinish();

    // Menu commands.
    bool validateMenuItem(QAction* item) const;
    void supportMenuSwitch();
    bool supportMenuShown() const { return m_supportMenuShown; }
    void onSwitchToAnotherKVB();
    void onViewLogs();
    void onOnlineHelp();
    void onRestartServicesHelp();
    void onGenerateDiagnosticReport();
    void onStopServices();
    void onRestartServices();
    void onSoftwareSetup();
    void onUpdateKavro();

    // The first-run setup wizard and its answers.
    void displaySoftwareSetupPanel(bool force);
    void controllerClosedWindow(KRSoftwareSetupWizard* sender) override;
    void performSoftwareSetupIfWasProcessed();
    void performSoftwareSetup();
    void checkIfKavroWasRestoredFromAnotherComputer();

    // The client's version against an offered one: 1 when the text names a newer version,
    // -1 an older one, 0 the same. Raises "NSRangeException" when a part it needs is missing.
    static int compareCurrentWithVersion(const QString& version);
    // The calendar day of the common era (1 January of year 1 is day 1).
    static qint64 dayNumber(const QDate& date);
    void runSoftwareUpdateReminder(const KRKavroConfiguration& configuration);

    // The file manager's requests waiting for their tab ("option" and its values; empty
    // when nothing waits), and the folders opened outside a session.
    QVariantMap finderOptionContext() const { return m_finderOptionContext; }
    std::optional<QStringList> newFoldersToBackup() const { return m_newFoldersToBackup; }
    void backupControllerDidAwake();
    void shareControllerDidAwake();
    void applicationOpenFiles(const QStringList& paths);
    // The program started again while it runs (KRClientInstance): the client comes to the
    // front as a reopened application does, and the folders are taken as opened on it.
    void applicationLaunchedAgain(const QStringList& folders);
    QStringList validateFolders(const QStringList& paths) const;

private:
    KavroMainController();
    void awakeFromNib();
    void buildMainWindow();
    void buildMainMenu();
    QWidget* pageForTab(KRTab tab);
    // The controller of a tab (none for the not-started Status tab, nor for a tab this build lacks).
    KRBaseTabController* tabController(KRTab tab) const;
    void buildOptions(const QList<QPair<KRTab, const char*>>& segments);
    void followServiceEvents();
    void updateKavroRelatedThings();
    void showSoftwareSetupWithKnownDevices();
    void updateSoftwareUpdateCommand(const std::optional<KRKavroConfiguration>& configuration);
    void openStatusItem();
    void addFoldersToBackup(const QStringList& folders);
    void addShares(const QStringList& folders, bool viaLocal);
    void prepareForFinderRequest(const QString& logLine);
    void setItemAction(QAction* item, bool enabled);
    void fillServiceMenuForNotStarted();
    void setStatusStripState(int state);

    KRCenteredSegmentedControl* m_selectionControl = nullptr;
    QStackedWidget* m_tabViews = nullptr;
    QMainWindow* m_wndMain = nullptr;
    QWidget* m_statusBarFakeView = nullptr;
    RoundedBox* m_roundedBox = nullptr;
    int m_serviceState = Checking;
    KRStatusBarViewController* m_statusBarViewController = nullptr;
    std::optional<KRKavroConfiguration> m_kavroConfiguration;
    KRViewLogController* m_viewLogController = nullptr;
    QAction* m_supportMenuItem = nullptr;
    QString m_userName;
    int m_noFilesOutOfSync = 0;

    KRMainMenu* m_mainMenu = nullptr;
    KRStatusTabController* m_statusTab = nullptr;
    KRActivityTabController* m_activityTab = nullptr;
    QMap<KRTab, QWidget*> m_pages;
    // The tab shown and its scope.
    QPointer<KRBaseTabController> m_shownTab;
    std::unique_ptr<KRTabScope> m_tabScope;
    KRServiceEventsScope m_serviceEvents;
    std::unique_ptr<ClockTimer> m_checker;
    bool m_checkerFirstTick = false;
    int m_checkerTicks = 0;
    bool m_supportMenuShown = false;
    bool m_firstActivationDone = false;
    QList<NotificationCenter::Token> m_observations;

    KRSoftwareSetupWizard* m_setupController = nullptr;
    std::unique_ptr<ClockTimer> m_setupWizardTimer;
    QVariantMap m_finderOptionContext;
    std::optional<QStringList> m_newFoldersToBackup;
    bool m_kavroRestoredPanelIsVisible = false;
};
