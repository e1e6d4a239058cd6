/*
 * Runs the client's main window: it builds the window, menu bar and tab bar, then keeps them in
 * step with the state of the background service. The constructor does all the building, and the
 * first activation of the application starts a polling timer. Each poll asks the service whether
 * it can be reached and has a session, and moves the controller to not started, not connected or
 * connected. Each of these states has its own set of tabs, built by one shared routine that also
 * shows or hides the status strip. Once polling has stopped, service events carry the later
 * changes, and a lost connection starts the polling again. Menu items, tabs and the strip all read
 * the same state, configuration and out-of-sync count held here.
 */
#include "client/shell/KavroMainController.h"

#include "client/controls/KRCenteredSegmentedControl.h"
#include "client/controls/KRColorWell.h"
#include "client/controls/KRIdMenuItem.h"
#include "client/controls/KRWindowFrameAutosave.h"
#include "client/controls/RoundedBox.h"
#include "client/shell/KRActivityTabController.h"
#include "client/shell/KRBaseTabController.h"
#include "client/shell/KRFinderRequestTargets.h"
#include "client/shell/KRApplication.h"
#include "client/shell/KRMainMenu.h"
#include "client/shell/KRServiceFailure.h"
#include "client/shell/KRShellHooks.h"
#include "client/shell/KRStatusBarViewController.h"
#include "client/shell/KRStatusTabController.h"
#include "client/shell/KRStatusbarAccessPoint.h"
#include "client/shell/KRTabScope.h"
#include "client/shell/KRTasksMenu.h"
#include "client/shell/KRViewLogController.h"
#include "client/shell/KRWindowsMenu.h"
#include "client/shell/ServiceAccessPoint.h"
#include "client/shell/UserPreferences.h"
#include "core/protocols/KRConnectionProtocol.h"
#include "core/util/KRComputerUtils.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <ctime>

KR_DEFINE_LOGGER("KavroMainController")

namespace {

// Set by the constructor and cleared by the destructor. It owns nothing by itself: it only lets
// getInstance() find the object.
KavroMainController* s_instance = nullptr;


}

KavroMainController* KavroMainController::getInstance()
{
    // Main thread only: created once, on first request, and kept until the process ends.
    if (!s_instance)
        s_instance = new KavroMainController;
    return s_instance;
}

// The order of the steps matters: the window and its menus must exist before awakeFromNib() runs,
// because that takes the support menu out of the bar and sizes the window. The timer is created
// here but not started; startServiceChecker() does that.
KavroMainController::KavroMainController() : m_serviceEvents(ServiceAccessPoint::getInstance()->events())
{
    // Set before anything else is built. getInstance() assigns the pointer only after the
    // constructor returns, so without this line a call to it from an object built below would find
    // null and construct a second controller.
    s_instance = this;
    m_userName = KRComputerUtils::getUserName();
    // The cast gives null when there is no application object or it is not a GUI one; the
    // controller then runs without quit, activation and screen events.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QCoreApplication::aboutToQuit, this, &KavroMainController::applicationWillFinish);
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationDidBecomeActive();
        });
        // Shared by the screens present now and those plugged in later, so that a change of the
        // usable area of either kind leads to the same window check. Qt drops the connection when
        // a screen object is destroyed.
        auto followScreen = [this](QScreen* screen) {
            connect(screen, &QScreen::availableGeometryChanged, this,
                    &KavroMainController::applicationDidChangeScreenParameters);
        };
        for (QScreen* screen : QGuiApplication::screens())
            followScreen(screen);
        connect(application, &QGuiApplication::screenAdded, this, followScreen);
    }
    NotificationCenter* center = NotificationCenter::defaultCenter();
    // Pairs each notification name with the method it runs. The methods take no argument, so the
    // wrapper below drops the notification. A further key command of this kind needs only a row
    // here.
    const std::pair<const char*, void (KavroMainController::*)()> observed[] = {
        {"supportKeyPressedNotification", &KavroMainController::supportMenuSwitch},
        {"switchKVBKeyPressedNotification", &KavroMainController::onSwitchToAnotherKVB},
        {"viewLogsKeyPressedNotification", &KavroMainController::onViewLogs},
    };
    // The pointer to the method is copied out of the entry, because the closure outlives this
    // local table. The returned tokens are kept so that the destructor can remove the observers.
    for (const auto& entry : observed) {
        const auto method = entry.second;
        m_observations.append(center->addObserver(QString::fromLatin1(entry.first), nullptr,
                                                  [this, method](const NotificationCenter::Notification&) {
                                                      (this->*method)();
                                                  }));
    }
    m_observations.append(center->addObserver(kBackupControllerDidAwake, nullptr,
                                              [this](const NotificationCenter::Notification&) {
                                                  backupControllerDidAwake();
                                              }));
    m_observations.append(center->addObserver(kShareControllerDidAwake, nullptr,
                                              [this](const NotificationCenter::Notification&) {
                                                  shareControllerDidAwake();
                                              }));
    followServiceEvents();
    // A single timer serves both rhythms. startServiceChecker() starts it as a one-shot; the first
    // tick clears the flag and restarts it as a repeating timer. That tick still goes on to run a
    // check, unless a modal window is open. Ticks during a modal window are skipped, not queued.
    m_checker = std::make_unique<ClockTimer>([this] {
        if (m_checkerFirstTick) {
            // The first check comes 0.1 s after the start, then one every 0.25 s.
            m_checkerFirstTick = false;
            // This restart must come before daemonChecker(), which may stop the timer once it
            // knows the state. In the opposite order the restart would undo that stop.
            m_checker->start(0.25, true);
        }
        // Held while a modal window runs, as a default-mode timer would be.
        if (RunLoop::modalSessionCount() == 0)
            daemonChecker();
    });
    buildMainWindow();
    awakeFromNib();
}

void KavroMainController::followServiceEvents()
{
    using E = KRServiceEvents;
    using C = KavroMainController;
    // All connections go through this one scope member, so they are held together and not one by
    // one.
    KRServiceEventsScope& events = m_serviceEvents;
    events.follow(&E::serviceWillConnectToDromo, this, &C::serviceWillConnectToDromo);
    events.follow(&E::serviceDidConnectToDromo, this, &C::serviceDidConnectToDromo);
    events.follow(&E::serviceFailedToConnectToDromo, this, &C::serviceFailedToConnectToDromo);
    events.follow(&E::serviceInProgressToConnectToDromo, this, &C::serviceInProgressToConnectToDromo);
    events.follow(&E::sessionEnded, this, &C::sessionEnded);
    events.follow(&E::newDeviceDetected, this, &C::newDeviceDetected);
    events.follow(&E::numberOfFilesOutOfSynchChanged, this, &C::numberOfFilesOutOfSynchChanged);
    events.follow(&E::connectionToServiceDidDie, this, &C::connectionToServiceDidDie);
    events.follow(&E::contextualMenuAddFoldersToBackup, this, &C::contextualMenuAddFoldersToBackup);
    events.follow(&E::contextualMenuAddSharesViaWeb, this, &C::contextualMenuAddSharesViaWeb);
    events.follow(&E::contextualMenuAddSharesViaLAN, this, &C::contextualMenuAddSharesViaLAN);
    events.follow(&E::contextualMenuViewFolder, this, &C::contextualMenuViewFolder);
    events.follow(&E::loginFunction, this, &C::loginFunction);
    events.follow(&E::logoutFunction, this, &C::logoutFunction);
}

KavroMainController::~KavroMainController()
{
    // The observer closures capture this object, so they have to leave the notification center
    // before it is gone; a later notification would otherwise call into freed memory.
    for (NotificationCenter::Token token : m_observations)
        NotificationCenter::defaultCenter()->removeObserver(token);
    if (s_instance == this)
        s_instance = nullptr;
}

void KavroMainController::buildMainWindow()
{
    // Created without a parent, so no Qt parent deletes it. The menus, tab pages and status strip
    // are all built inside it.
    m_wndMain = new QMainWindow;
    m_wndMain->setObjectName(QStringLiteral("KavroMainWindow"));
    m_wndMain->setAccessibleName(QStringLiteral("Kavro main window"));
    m_wndMain->setWindowTitle(tr("KRKavroClient"));
    // Wide enough for every column of the backup details, within the screen.
    KRWindowFrameAutosave::attach(m_wndMain, QStringLiteral("KavroMainWindow"), QSize(1280, 900));
    auto* central = new QWidget(m_wndMain);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(0);
    // The row has a fixed height and no layout: the segmented control is placed by its own
    // centerAndResize(), which buildOptions() calls after each change of tabs.
    auto* selectorRow = new QWidget(central);
    selectorRow->setFixedHeight(34);
    m_selectionControl = new KRCenteredSegmentedControl(selectorRow);
    m_selectionControl->setAccessibleName(QStringLiteral("Tabs"));
    m_selectionControl->setDrawBase(false);
    m_selectionControl->setExpanding(false);
    layout->addWidget(selectorRow);
    m_tabViews = new QStackedWidget(central);
    m_tabViews->setAccessibleName(QStringLiteral("Tab pages"));
    // The stretch factor 1 gives the pages all the spare height. The strip below has a fixed
    // height, so hiding it hands its 56 pixels to the pages.
    layout->addWidget(m_tabViews, 1);
    m_roundedBox = new RoundedBox(central);
    m_roundedBox->setAccessibleName(QStringLiteral("Status strip"));
    m_roundedBox->setFixedHeight(56);
    auto* boxLayout = new QVBoxLayout(m_roundedBox);
    boxLayout->setContentsMargins(6, 4, 6, 4);
    // An empty holder: the real status view is put into it at the first activation, once its
    // controller exists.
    m_statusBarFakeView = new QWidget(m_roundedBox);
    boxLayout->addWidget(m_statusBarFakeView);
    layout->addWidget(m_roundedBox);
    m_wndMain->setCentralWidget(central);

    // Fires for changes made by the user and by selectTab() alike. buildOptions() blocks it while
    // it replaces the tabs.
    connect(m_selectionControl, &QTabBar::currentChanged, this, [this](int) { segControlClicked(); });
    // QTabBar sends no currentChanged for a click on the tab already selected, so that case is
    // caught here. Qt emits tabBarClicked before it moves the selection, so a click on another tab
    // fails the comparison and is handled once, by currentChanged. A click beside the tabs gives
    // -1.
    connect(m_selectionControl, &QTabBar::tabBarClicked, this, [this](int index) {
        // A click on the selected segment switches to it again.
        if (index >= 0 && index == m_selectionControl->currentIndex())
            segControlClicked();
    });

    m_statusTab = new KRStatusTabController(this);
    m_activityTab = new KRActivityTabController(this);
    // Comes last, since the menu bar belongs to the window made above.
    buildMainMenu();
}

void KavroMainController::buildMainMenu()
{
    m_mainMenu = new KRMainMenu(m_wndMain->menuBar(), this);
    KRApplication* application = KRApplication::getInstance();
    application->setMainWindow(m_wndMain);
    KRShellHooks* hooks = KRShellHooks::getInstance();
    // Attaches the validator and returns the item, so that the call can be wrapped around
    // addAction(). Items without it keep whatever enabled state they are given directly.
    auto validated = [this](QAction* item) {
        KRMainMenu::setValidator(item, [this](QAction* action) { return validateMenuItem(action); });
        return item;
    };

    QMenu* applicationMenu = m_mainMenu->addMenu(tr("KRKavro"), KRMainMenu::ApplicationMenu);
    connect(applicationMenu->addAction(tr("KRAboutKavro")), &QAction::triggered, application,
            &KRApplication::orderFrontStandardAboutPanel);
    QAction* preferences = validated(applicationMenu->addAction(tr("KRPreferences")));
    KRMainMenu::setTag(preferences, KRMainMenu::PreferencesItem);
    connect(preferences, &QAction::triggered, application, &KRApplication::onPreferences);
    QAction* toggle = applicationMenu->addAction(tr("KRShowSupportMenu"));
    KRMainMenu::setTag(toggle, KRMainMenu::SupportMenuToggleItem);
    toggle->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+D")));
    toggle->setShortcutContext(Qt::WidgetShortcut); // shown only; the application object handles the keys
    connect(toggle, &QAction::triggered, this, &KavroMainController::supportMenuSwitch);
    QAction* update = applicationMenu->addAction(tr("KRCheckForUpdates"));
    KRMainMenu::setTag(update, KRMainMenu::SoftwareUpdateItem);
    connect(update, &QAction::triggered, this, &KavroMainController::onUpdateKavro);
    // Starts disabled, because no device is known yet. serviceConnectedToServer() has the command
    // updated once there is one.
    setItemAction(update, false);
    QAction* setup = applicationMenu->addAction(tr("KRSoftwareSetup"));
    // The enabled state is taken from the hook at the moment the menu is built, so a hook has to
    // be in place before this controller is created to count here. The same holds for the online
    // help, stop and restart items below.
    setup->setEnabled(bool(hooks->softwareSetupController));
    connect(setup, &QAction::triggered, this, &KavroMainController::onSoftwareSetup);
    applicationMenu->addSeparator();
    QAction* quit = applicationMenu->addAction(tr("KRQuitKavro"));
    quit->setShortcut(QKeySequence::Quit);
    // Queued, so that the quit runs from the event loop after the menu has finished handling the
    // click, and not inside that handling.
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    m_mainMenu->addTasksMenu(tr("KRTasks"));

    QMenu* windowMenu = m_mainMenu->addMenu(tr("KRWindow"), 6);
    connect(windowMenu->addAction(tr("KRKavro")), &QAction::triggered, application, &KRApplication::onWindowKavro);
    // Made after the first item of the menu, so that the window list it appends each time stands
    // below that item. The controller is its parent and deletes it.
    new KRWindowsMenu(windowMenu, this);

    QMenu* helpMenu = m_mainMenu->addMenu(tr("KRHelp"), 7);
    connect(helpMenu->addAction(tr("KRKavroHelp")), &QAction::triggered, application, &KRApplication::showHelp);
    QAction* onlineHelp = helpMenu->addAction(tr("KROnlineHelp"));
    onlineHelp->setEnabled(bool(hooks->openHelpTopic));
    connect(onlineHelp, &QAction::triggered, this, &KavroMainController::onOnlineHelp);

    // The support menu stands in the bar only while shown (Ctrl+Shift+D).
    QMenu* supportMenu = m_mainMenu->addMenu(tr("KRSupport"), KRMainMenu::SupportMenu);
    QAction* viewLogs = supportMenu->addAction(tr("KRViewLogs"));
    viewLogs->setShortcut(QKeySequence(QStringLiteral("Ctrl+T")));
    // As with the support menu toggle, the keys are only displayed by the item; the command is
    // also reached through viewLogsKeyPressedNotification, which the constructor observes.
    viewLogs->setShortcutContext(Qt::WidgetShortcut);
    connect(viewLogs, &QAction::triggered, this, &KavroMainController::onViewLogs);
    QAction* report = supportMenu->addAction(tr("KRGenerateDiagnosticReport"));
    connect(report, &QAction::triggered, this, &KavroMainController::onGenerateDiagnosticReport);
    QAction* switchAppliance = supportMenu->addAction(tr("KRSwitchToAnotherKVB"));
    KRMainMenu::setTag(switchAppliance, KRMainMenu::SwitchApplianceItem);
    connect(switchAppliance, &QAction::triggered, this, &KavroMainController::onSwitchToAnotherKVB);
    QAction* outOfSync = validated(supportMenu->addAction(tr("KRShowFilesOutOfSync")));
    KRMainMenu::setTag(outOfSync, KRMainMenu::FilesOutOfSyncItem);
    supportMenu->addSeparator();
    QAction* stopServices = supportMenu->addAction(tr("KRKavroStopServices"));
    stopServices->setEnabled(bool(hooks->stopServices));
    // The hook is looked up again at the click and tested, so an emptied hook makes the command do
    // nothing instead of calling an empty std::function, which would throw.
    connect(stopServices, &QAction::triggered, this, [] {
        if (const auto& stop = KRShellHooks::getInstance()->stopServices)
            stop();
    });
    QAction* restartServices = supportMenu->addAction(tr("KRKavroRestartServices"));
    restartServices->setEnabled(bool(hooks->restartServices));
    connect(restartServices, &QAction::triggered, this, [] {
        if (const auto& restart = KRShellHooks::getInstance()->restartServices)
            restart();
    });
    // A menu appears in the bar through its menuAction(). Keeping that action lets
    // supportMenuSwitch() insert and remove the whole menu without rebuilding it.
    m_supportMenuItem = supportMenu->menuAction();
}

void KavroMainController::awakeFromNib()
{
    // Taking the action out of the bar hides the menu but destroys neither of them, so the items
    // stay valid and can still be enabled or disabled while it is hidden.
    m_mainMenu->menuBar()->removeAction(m_supportMenuItem);
    resizeWindowFrameIfNeeded();
    m_viewLogController = KRViewLogController::controller(this);
    m_roundedBox->setGradientStartColor(KRColorWell::colorWithRed(244, 243, 249));
    m_roundedBox->setGradientEndColor(KRColorWell::colorWithRed(216, 215, 223));
    m_roundedBox->setDrawsGradientBackground(true);
}

QString KavroMainController::getUserName() const
{
    // Falls back to a fresh lookup when the name read in the constructor was empty; the result of
    // that lookup is not stored.
    return m_userName.isEmpty() ? KRComputerUtils::getUserName() : m_userName;
}

QList<KRTab> KavroMainController::tabs() const
{
    // Read from the data stored on each segment, so the list follows the order in the bar and
    // there is no second list to keep in step.
    QList<KRTab> shown;
    for (int i = 0; i < m_selectionControl->count(); ++i)
        shown.append(m_selectionControl->tabData(i).value<KRTab>());
    return shown;
}

std::optional<KRTab> KavroMainController::selectedTab() const
{
    // Looks for the key of the page now in front. The map also holds pages of tab sets that are
    // not in the bar at present, so the answer comes from the stack and not from the segmented
    // control. No value is returned while the stack is empty.
    for (auto page = m_pages.cbegin(); page != m_pages.cend(); ++page)
        if (page.value() == m_tabViews->currentWidget())
            return page.key();
    return std::nullopt;
}

void KavroMainController::selectTab(KRTab tab)
{
    // A tab that is not in the current set gives -1 and is ignored, as is the one already
    // selected. Otherwise the change of index emits currentChanged, and segControlClicked() does
    // the actual switch.
    const qsizetype index = tabs().indexOf(tab);
    if (index < 0 || index == m_selectionControl->currentIndex())
        return;
    m_selectionControl->setCurrentIndex(int(index));
}

void KavroMainController::setKavroConfiguration(const std::optional<KRKavroConfiguration>& configuration)
{
    m_kavroConfiguration = configuration;
}

void KavroMainController::showMainWindow()
{
    // Called before the early returns below, so the access point hears of every request, even one
    // that leaves the window as it is.
    KRStatusbarAccessPoint::getInstance()->clientOpened();
    // The copied-installation alert stays in front.
    if (m_kavroRestoredPanelIsVisible)
        return;
    // A minimized window (which may still count as the active one) is brought back, or it
    // would stay out of sight; an active window is left as it is.
    if (m_wndMain->isMinimized())
        m_wndMain->setWindowState(m_wndMain->windowState() & ~Qt::WindowMinimized);
    else if (m_wndMain->isActiveWindow())
        return;
    // Reached when the window was minimized, hidden or merely behind others. Showing alone would
    // not bring a window that is already visible to the front, hence the raise and the activation.
    m_wndMain->show();
    m_wndMain->raise();
    m_wndMain->activateWindow();
    m_wndMain->update();
}

// --- The service checker ---------------------------------------------------------------

void KavroMainController::startServiceChecker()
{
    KR_LOG_INFO(QStringLiteral("Starting service checker."));
    // Checking differs from the three outcomes that daemonChecker() tests for, so whichever one it
    // finds counts as a change and rebuilds the window, even if it equals the state before the
    // restart.
    m_serviceState = Checking;
    // Must be set before the start: the timer's closure uses it to switch from this one-shot of
    // 0.1 s to the repeating 0.25 s.
    m_checkerFirstTick = true;
    m_checker->start(0.1, false);
}

bool KavroMainController::serviceCheckerRunning() const
{
    return m_checker->isActive();
}

// One poll of the service. A state handler runs only when the outcome differs from the current
// state, so repeated polls with the same answer do not rebuild the tabs or lose the user's
// selection.
void KavroMainController::daemonChecker()
{
    try {
        if (m_checkerTicks == 0)
            KR_LOG_INFO(QStringLiteral("Checking for connection to KavroService or to a Dromo. Current date = %1")
                            .arg(Clock::now().toString(Qt::ISODate)));
        // Counts 0 to 19 and wraps, and a line is logged only at 0. At one tick each 0.25 s that
        // makes one line in about 5 s.
        m_checkerTicks = (m_checkerTicks + 1) % 20;
        ServiceAccessPoint* service = ServiceAccessPoint::getInstance();
        if (!service->tryConnectToServer()) {
            // The handler runs once per outage, but the timer is left running in this branch, so a
            // service that comes up later is noticed by a following tick.
            if (m_serviceState != NotStarted) {
                showMainWindow();
                serviceNotStarted();
            }
            return;
        }
        // Sent on each poll that reaches the service, and before the session is queried, so the
        // service knows whether the setup has been seen before the answer is acted on.
        service->forward(&KRConnectionProtocol::setCanConnectToDromos,
                         UserPreferences::getInstance()->getSoftwareSetupWasSeen());
        if (service->forward(&KRConnectionProtocol::isSessionStarted)) {
            if (m_serviceState != Connected) {
                // Polling ends once a session is found, as it does below when there is none. From
                // then on service events report changes, and connectionToServiceDidDie() starts
                // the polling again.
                m_checker->stop();
                serviceConnectedToServer(service->forward(&KRConnectionProtocol::getSelectedDromo));
            }
        } else if (m_serviceState != NotConnected) {
            m_checker->stop();
            serviceNotConnectedToServer();
        }
    } catch (const KRException&) {
        // The next tick tries again.
    }
}

// --- State changes ---------------------------------------------------------------------

void KavroMainController::setItemAction(QAction* item, bool enabled)
{
    // Callers pass the result of a lookup by tag straight in; a null item is skipped.
    if (item)
        item->setEnabled(enabled);
}

void KavroMainController::fillServiceMenuForNotStarted()
{
    // The not-started Status tab has no controller: its item is the shell's.
    if (!m_tabScope || m_tabScope->tab() != KRTab::NotStartedStatus)
        return;
    // The items are made by a closure that receives their parent from the scope, so they belong to
    // the shown tab and not to this controller. segControlClicked() drops the scope at the next
    // switch.
    m_tabScope->showTasksItems(this, [this](QObject* parent) {
        KRIdMenuItem* restart = KRIdMenuItem::menuItem(parent);
        restart->setText(tr("KRKavroRestartServices"));
        KRMainMenu::setTag(restart, KRMainMenu::RestartServicesItem);
        restart->setEnabled(bool(KRShellHooks::getInstance()->restartServices));
        connect(restart, &QAction::triggered, this, [] {
            if (const auto& restartServices = KRShellHooks::getInstance()->restartServices)
                restartServices();
        });
        return QList<QAction*>{restart};
    });
}

void KavroMainController::setStatusStripState(int state)
{
    // There is no strip controller before the first activation, and controller() may return none;
    // the state is then not passed on.
    if (m_statusBarViewController)
        m_statusBarViewController->setServiceState(state);
}

void KavroMainController::serviceNotStarted()
{
    // State and configuration are set before the tabs are built, because building them shows a tab
    // that may read both. fillServiceMenuForNotStarted() has to come after the build, since it
    // adds to the scope the build creates.
    m_serviceState = NotStarted;
    m_kavroConfiguration.reset();
    buildNotStartedOptions();
    setStatusStripState(NotStarted);
    setItemAction(KRMainMenu::itemWithTag(m_mainMenu->submenuWithTag(KRMainMenu::SupportMenu),
                                          KRMainMenu::SwitchApplianceItem),
                  false);
    setItemAction(KRMainMenu::itemWithTag(m_mainMenu->submenuWithTag(KRMainMenu::ApplicationMenu),
                                          KRMainMenu::SoftwareUpdateItem),
                  false);
    fillServiceMenuForNotStarted();
}

void KavroMainController::serviceNotConnectedToServer()
{
    // Runs before the state changes, as in the connected case, so that the copied-installation
    // check precedes any rebuilding of the tabs.
    checkIfKavroWasRestoredFromAnotherComputer();
    m_serviceState = NotConnected;
    m_kavroConfiguration.reset();
    buildNotConnectedOptions();
    // A count left from the former session would keep the out-of-sync item of the support menu
    // enabled; validateMenuItem() disables it at 0.
    m_noFilesOutOfSync = 0;
    setStatusStripState(NotConnected);
    displaySoftwareSetupPanel(false);
    setItemAction(KRMainMenu::itemWithTag(m_mainMenu->submenuWithTag(KRMainMenu::ApplicationMenu),
                                          KRMainMenu::SoftwareUpdateItem),
                  false);
}

void KavroMainController::serviceConnectedToServer(const std::optional<KRKavroConfiguration>& configuration)
{
    KRServiceFailure::guard([&] {
        checkIfKavroWasRestoredFromAnotherComputer();
        // Both a poll and the serviceDidConnectToDromo event can report the same connection. An
        // equal serial number while already connected means a repeat, and returning here keeps the
        // tabs and the user's selection. A missing configuration on either side is not taken as a
        // repeat.
        if (m_serviceState == Connected && configuration && m_kavroConfiguration
            && configuration->getSerial() == m_kavroConfiguration->getSerial())
            return;
        ServiceAccessPoint* service = ServiceAccessPoint::getInstance();
        // With the setup not yet seen, the connection is given up before the state, configuration
        // or tabs change, so the window never shows the connected set.
        if (!UserPreferences::getInstance()->getSoftwareSetupWasSeen()) {
            // The wizard's end connects again.
            service->forward(&KRConnectionProtocol::disconnectFromDromo, true);
            return;
        }
        // From here the order matters: the new state and configuration come first, since the tabs
        // built next are shown at once.
        m_serviceState = Connected;
        m_kavroConfiguration = configuration;
        buildConnectedOptions(configuration);
        m_noFilesOutOfSync = int(service->forward(&KRConnectionProtocol::getNumberOfFilesOutOfSynch));
        setStatusStripState(Connected);
        displaySoftwareSetupPanel(false);
        performSoftwareSetupIfWasProcessed();
        setItemAction(KRMainMenu::itemWithTag(m_mainMenu->submenuWithTag(KRMainMenu::SupportMenu),
                                              KRMainMenu::SwitchApplianceItem),
                      true);
        if (configuration)
            runSoftwareUpdateReminder(*configuration);
        else
            updateSoftwareUpdateCommand(configuration);
        // Waiting folders are handed on only now, with the connected state and tabs in place. They
        // are copied out and the member is cleared before the call, so that whatever it triggers
        // does not find the same folders waiting again.
        if (m_newFoldersToBackup) {
            const QStringList folders = *m_newFoldersToBackup;
            m_newFoldersToBackup.reset();
            if (!folders.isEmpty())
                contextualMenuAddFoldersToBackup(folders);
        }
    });
}

void KavroMainController::updateKavroRelatedThings()
{
    const QString name = m_kavroConfiguration ? m_kavroConfiguration->getHumanName() : QString();
    // Both values go into one arg() call, which fills the places in a single pass; a device name
    // that itself contains %1 is therefore shown unchanged. Without a configuration the name part
    // stays empty.
    m_wndMain->setWindowTitle(QStringLiteral("%1 - %2").arg(tr("KRKavroClient"), name));
    updateSoftwareUpdateCommand(m_kavroConfiguration);
}

// --- Tab sets ----------------------------------------------------------------------------

KRBaseTabController* KavroMainController::tabController(KRTab tab) const
{
    // The two tabs built in the constructor are returned directly. The others come from factories
    // registered in the shell hooks, which are called at each request: once for the page and again
    // at each switch to the tab. A factory therefore has to return the same controller each time,
    // or the controller shown would not be the one that made the cached page.
    switch (tab) {
    case KRTab::Status:
        return m_statusTab;
    case KRTab::ActivityLog:
        return m_activityTab;
    case KRTab::NotStartedStatus:
        return nullptr;
    default: {
        const auto make = KRShellHooks::getInstance()->tabControllers.value(tab);
        return make ? make() : nullptr;
    }
    }
}

QWidget* KavroMainController::pageForTab(KRTab tab)
{
    // Pages are made on first use and kept across changes of state, so returning to a tab set
    // reuses them. A placeholder is kept in the same way and is not replaced if a controller is
    // registered afterwards.
    if (QWidget* page = m_pages.value(tab))
        return page;
    QWidget* page = nullptr;
    if (tab == KRTab::NotStartedStatus) {
        page = new QWidget;
        auto* layout = new QVBoxLayout(page);
        auto* label = new QLabel(tr("KRServiceNotRunning"), page);
        label->setObjectName(QStringLiteral("serviceNotRunning"));
        label->setAccessibleName(QStringLiteral("Service not running"));
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        layout->addStretch();
        layout->addWidget(label);
        auto* help = new QPushButton(tr("KRRestartServicesHelp"), page);
        help->setAccessibleName(QStringLiteral("Restart services help"));
        help->setEnabled(bool(KRShellHooks::getInstance()->openHelpTopic));
        connect(help, &QPushButton::clicked, this, &KavroMainController::onRestartServicesHelp);
        layout->addWidget(help, 0, Qt::AlignHCenter);
        layout->addStretch();
    } else if (KRBaseTabController* controller = tabController(tab)) {
        page = controller->tabPage(m_tabViews);
    }
    if (!page) {
        // A tab another component provides, not in this build: an empty page.
        page = new QWidget;
        page->setAccessibleName(QStringLiteral("Unavailable tab %1").arg(int(tab)));
        // buildOptions() reads this mark to disable the segment.
        page->setProperty("unavailable", true);
    }
    page->setProperty("tabIdentifier", QString::number(int(tab)));
    // The stack becomes the owner of the page here, including those created above without a
    // parent. The map only points to it.
    m_tabViews->addWidget(page);
    m_pages.insert(tab, page);
    return page;
}

// Replaces the whole set of segments and then shows the first one. The selection is not carried
// over, so callers should run it only on a real change of state.
void KavroMainController::buildOptions(const QList<QPair<KRTab, const char*>>& segments)
{
    {
        // Removing and adding tabs moves the current index several times. Without the blocker each
        // move would run segControlClicked() on a half-filled bar, possibly before a new tab has
        // its data. It ends with this block, and a single explicit call below does the switch.
        const QSignalBlocker blocker(m_selectionControl);
        while (m_selectionControl->count() > 0)
            m_selectionControl->removeTab(0);
        for (const auto& [tag, labelKey] : segments) {
            // The label key was only marked for translation by the callers; the text is looked up
            // here, in the same context name.
            const int index = m_selectionControl->addTab(QCoreApplication::translate("KavroMainController", labelKey));
            m_selectionControl->setTabData(index, QVariant::fromValue(tag));
            // A tab whose page this build lacks is shown and cannot be chosen.
            m_selectionControl->setTabEnabled(index, !pageForTab(tag)->property("unavailable").toBool());
        }
        m_selectionControl->adjustSize();
        m_selectionControl->centerAndResize();
        m_selectionControl->setCurrentIndex(0);
    }
    // Only the connected set begins with Status. The sets beginning with Discovery or
    // NotStartedStatus hide the strip.
    const bool connected = !segments.isEmpty() && segments.first().first == KRTab::Status;
    // isHidden() tells whether the strip itself was hidden. isVisible() would also be false
    // whenever the main window is not on screen, and the strip would then be handled wrongly at
    // start.
    if (connected && m_roundedBox->isHidden())
        statusBarRefresh(true);
    else if (!connected && !m_roundedBox->isHidden())
        statusBarRefresh(false);
    segControlClicked();
}

void KavroMainController::buildConnectedOptions(const std::optional<KRKavroConfiguration>&)
{
    updateKavroRelatedThings();
    // QT_TRANSLATE_NOOP leaves the key as it is and only lets the translation tools collect it.
    // Status must stay first, since buildOptions() recognizes the connected set by it.
    buildOptions({{KRTab::Status, QT_TRANSLATE_NOOP("KavroMainController", "KRStatus")},
                  {KRTab::BackupRestore, QT_TRANSLATE_NOOP("KavroMainController", "KRBackupRestore")},
                  {KRTab::WebAccess, QT_TRANSLATE_NOOP("KavroMainController", "KRWebAccess")},
                  {KRTab::Sharing, QT_TRANSLATE_NOOP("KavroMainController", "KRSharing")},
                  {KRTab::ActivityLog, QT_TRANSLATE_NOOP("KavroMainController", "KRActivityLog")}});
}

void KavroMainController::buildNotConnectedOptions()
{
    m_wndMain->setWindowTitle(tr("KRKavroClient"));
    buildOptions({{KRTab::Discovery, QT_TRANSLATE_NOOP("KavroMainController", "KRDiscovery")},
                  {KRTab::ActivityLog, QT_TRANSLATE_NOOP("KavroMainController", "KRActivityLog")}});
}

void KavroMainController::buildNotStartedOptions()
{
    m_wndMain->setWindowTitle(tr("KRKavroClient"));
    buildOptions({{KRTab::NotStartedStatus, QT_TRANSLATE_NOOP("KavroMainController", "KRStatus")}});
}

// Does every switch of tab, whether by click, by selectTab() or after a new set is built. The old
// tab is hidden while its scope still exists, then the scope goes, and only then is the new one
// created, so two scopes never overlap.
void KavroMainController::segControlClicked()
{
    // The tab shown so far is hidden, and everything its scope held goes with the scope.
    if (m_shownTab)
        m_shownTab->hide();
    // Cleared here because the new tab may have no controller, as with NotStartedStatus; otherwise
    // the next switch would hide the old one a second time.
    m_shownTab = nullptr;
    m_tabScope.reset();
    const int index = m_selectionControl->currentIndex();
    if (index < 0)
        return;
    const KRTab tab = m_selectionControl->tabData(index).value<KRTab>();
    // The scope exists before the controller is shown, which receives a plain pointer to it. That
    // pointer is valid only until the next switch, when this member is reset.
    m_tabScope = std::make_unique<KRTabScope>(
        tab, KRTabScope::Window{ServiceAccessPoint::getInstance()->events(), m_mainMenu->tasksMenu(), m_wndMain});
    if (KRBaseTabController* controller = tabController(tab)) {
        m_shownTab = controller;
        controller->showInScope(m_tabScope.get());
    }
    if (QWidget* page = m_pages.value(tab))
        m_tabViews->setCurrentWidget(page);
    // Sent last, so that receivers calling selectedTab() already get the new tab.
    emit tabShown(tab);
}

void KavroMainController::statusBarRefresh(bool show)
{
    // The box takes its height from the tab pages when shown and gives it back when hidden.
    m_roundedBox->setVisible(show);
    m_tabViews->update();
}

// Shrinks the window to the usable screen size and centers it along an axis where it lies outside.
// Example with 1920 by 1080 usable: a 1280 wide window at x = 1000 would end at 2280, so x becomes
// (1920 - 1280) * 0.5 = 320. A frame that already fits is left untouched.
void KavroMainController::resizeWindowFrameIfNeeded()
{
    QScreen* screen = m_wndMain->screen() ? m_wndMain->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const int W = screen->availableGeometry().width();
    const int H = screen->availableGeometry().height();
    QRect frame = m_wndMain->geometry();
    int x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
    bool changed = false;
    if (w > W) {
        w = W;
        changed = true;
    }
    if (h > H) {
        h = H;
        changed = true;
    }
    // Tested after the width was cut, so a window wider than the screen ends up at x = 0 when it
    // did not start there: the difference W - w is then 0.
    if (x < 0 || x + w > W) {
        x = qMax(0, int((W - w) * 0.5));
        changed = true;
    }
    // A negative y is always corrected: -20 with a height of 900 on 1080 becomes 90. With y at 0
    // or more, the frame is set only if a step above altered it.
    if (y < 0)
        y = qMax(0, int((H - h) * 0.5));
    else if (!changed)
        return;
    m_wndMain->setGeometry(x, y, w, h);
    m_wndMain->update();
}

// --- Service events ----------------------------------------------------------------------

void KavroMainController::serviceWillConnectToDromo(const KRKavroConfiguration&) {}

void KavroMainController::serviceDidConnectToDromo(const KRKavroConfiguration& configuration)
{
    serviceConnectedToServer(configuration);
    // Posted after the controller has taken in the connection, so observers that ask it find the
    // new state. It is also posted when the call above returned early for a repeated report.
    NotificationCenter::defaultCenter()->postNotification(QStringLiteral("serviceDidConnectToDromo"), nullptr);
}

void KavroMainController::serviceFailedToConnectToDromo(const KRKavroConfiguration&, const KRActivityInfo&)
{
    // Avoids rebuilding the tabs, and so losing the user's selection, when the window already
    // shows the not-connected set.
    if (m_serviceState != NotConnected)
        serviceNotConnectedToServer();
}

void KavroMainController::serviceInProgressToConnectToDromo(const KRKavroConfiguration&, int percentage)
{
    KR_LOG_INFO(QStringLiteral("Connection to device progress = %1").arg(percentage));
}

void KavroMainController::sessionEnded()
{
    KR_LOG_INFO(QStringLiteral("The session with Kavro Home Box ended."));
    serviceNotConnectedToServer();
}

void KavroMainController::newDeviceDetected(const KRKavroConfiguration& configuration)
{
    // Reports about other devices, or any report while no configuration is held, are ignored.
    // Devices are matched by serial number, because the name may be just what has changed.
    if (!m_kavroConfiguration || configuration.getSerial() != m_kavroConfiguration->getSerial())
        return;
    KR_LOG_INFO(QStringLiteral("Our connected device with serial = %1 and name %2 is updated. Updated Dromo related "
                               "things.")
                    .arg(configuration.getSerial(), configuration.getHumanName()));
    // Stored first, since the title and the update command are refreshed from this member. The
    // tabs are not rebuilt.
    m_kavroConfiguration = configuration;
    updateKavroRelatedThings();
}

void KavroMainController::numberOfFilesOutOfSynchChanged(const QVariant& number)
{
    // The count is read when the menu item is validated, so nothing needs refreshing here. A value
    // that is not a number becomes 0, which disables the item.
    m_noFilesOutOfSync = number.toInt();
}

void KavroMainController::connectionToServiceDidDie(const NotificationCenter::Notification&)
{
    KR_LOG_WARN(QStringLiteral("Connection with Kavro Service is dead."));
    // Nothing is rebuilt yet: the present tabs stay until the first poll finds out whether the
    // service is gone or merely lost its connection.
    startServiceChecker();
}

// --- Application events ------------------------------------------------------------------

void KavroMainController::applicationDidFinishLaunching()
{
    KRStatusbarAccessPoint::getInstance();
}

// Runs at each activation, but everything after the time zone call is done only at the first. That
// first run shows the not-started tabs as a starting picture, creates the status strip's content
// and starts polling, which soon replaces the tabs if the service answers.
void KavroMainController::applicationDidBecomeActive()
{
    // Dates follow a changed system time zone.
    ::tzset();
    if (m_firstActivationDone)
        return;
    buildNotStartedOptions();
    if (!m_statusBarViewController) {
        m_statusBarViewController = KRStatusBarViewController::controller(this);
        // The controller may be missing; the holder then stays empty, and the next steps go on
        // without it.
        if (m_statusBarViewController) {
            QWidget* view = m_statusBarViewController->getView();
            auto* layout = new QVBoxLayout(m_statusBarFakeView);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(view);
        }
    }
    m_wndMain->setWindowFilePath(QCoreApplication::applicationFilePath());
    startServiceChecker();
    m_firstActivationDone = true;
}

bool KavroMainController::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    // A minimized window is tested separately, since it may still be counted among the visible
    // ones. The result is false in either case.
    if (!hasVisibleWindows || m_wndMain->isMinimized())
        showMainWindow();
    return false;
}

void KavroMainController::applicationDidChangeScreenParameters()
{
    KR_LOG_INFO(QStringLiteral("Application did change screen params. Resizing window."));
    resizeWindowFrameIfNeeded();
}

void KavroMainController::applicationWillFinish()
{
    KRServiceFailure::guard([&] {
        ServiceAccessPoint::getInstance()->unregisterCallBackObjectFromServer();
        UserPreferences::getInstance()->save();
    });
}

// --- Menu commands -----------------------------------------------------------------------

bool KavroMainController::validateMenuItem(QAction* item) const
{
    // Decides by tag and not by text, so translated labels do not matter. An item with a tag not
    // listed here is enabled.
    switch (KRMainMenu::tagOf(item)) {
    case KRMainMenu::PreferencesItem:
        return m_serviceState != NotStarted && bool(KRShellHooks::getInstance()->showPreferences);
    case KRMainMenu::FilesOutOfSyncItem:
        return m_noFilesOutOfSync != 0;
    default:
        return true;
    }
}

void KavroMainController::supportMenuSwitch()
{
    QMenuBar* bar = m_mainMenu->menuBar();
    QAction* toggle = KRMainMenu::itemWithTag(m_mainMenu->submenuWithTag(KRMainMenu::ApplicationMenu),
                                              KRMainMenu::SupportMenuToggleItem);
    if (m_supportMenuShown) {
        bar->removeAction(m_supportMenuItem);
        toggle->setText(tr("KRShowSupportMenu"));
    } else {
        const QList<QAction*> items = bar->actions();
        // With the support menu out, the bar holds the four menus built in buildMainMenu(), at
        // indexes 0 to 3. Index 4 then gives null, and insertAction() appends at the end; with
        // more menus in the bar it would go before the fifth.
        bar->insertAction(items.value(4, nullptr), m_supportMenuItem);
        toggle->setText(tr("KRHideSupportMenu"));
    }
    // The flag has to agree with the bar, from which awakeFromNib() took the menu at start, so
    // both are changed only here.
    m_supportMenuShown = !m_supportMenuShown;
}

void KavroMainController::onSwitchToAnotherKVB()
{
    KRServiceFailure::guard([&] {
        if (m_kavroConfiguration) {
            ServiceAccessPoint* service = ServiceAccessPoint::getInstance();
            // Sent before the disconnect, so that the service already knows the user asked for it
            // when the session ends. Without a configuration there is nothing to disconnect, and
            // the command does nothing.
            service->forward(&KRConnectionProtocol::setIsDisconnectedByTheUser, true);
            service->forward(&KRConnectionProtocol::disconnectFromDromo, true);
        }
    });
}

void KavroMainController::onViewLogs()
{
    KRServiceFailure::guard([&] {
        // awakeFromNib() already asked for the controller; this tries again if it got none then.
        if (!m_viewLogController)
            m_viewLogController = KRViewLogController::controller(this);
        if (m_viewLogController)
            m_viewLogController->show();
    });
}

void KavroMainController::onOnlineHelp()
{
    if (const auto& open = KRShellHooks::getInstance()->openHelpTopic)
        open(QStringLiteral("top"));
}

void KavroMainController::onRestartServicesHelp()
{
    if (const auto& open = KRShellHooks::getInstance()->openHelpTopic)
        open(QStringLiteral("noService"));
}

void KavroMainController::onGenerateDiagnosticReport()
{
    // The support-report tool stands beside the client.
    const QString tool = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("GetKavroInfo"));
    // Started detached, so the tool keeps running if the client quits. The result tells only
    // whether it could be launched, not whether the report was made; a failure is logged and not
    // shown to the user.
    if (!QProcess::startDetached(tool, {}))
        KR_LOG_ERROR(QStringLiteral("Error launching the GetKavroInfo report tool."));
}
