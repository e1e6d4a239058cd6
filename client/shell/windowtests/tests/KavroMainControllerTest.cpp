// The main window controller: the tab set of each connection state as the service checker
// and the service's events move it, the status strip's box, the window kept on screen, the
// support menu's toggle, the menus' validation and what quitting leaves behind.
#include "client/controls/KRCenteredSegmentedControl.h"
#include "client/controls/RoundedBox.h"
#include "client/shell/KRMainMenu.h"
#include "client/shell/KavroMainController.h"
#include "client/shell/ServiceAccessPoint.h"
#include "client/shell/UserPreferences.h"
#include "client/testing/FakeKavroService.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "testing/LogRecorder.h"
#include "testing/WaitFor.h"

#include <QAction>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStackedWidget>
#include <QTabBar>

#include <gtest/gtest.h>

namespace {

KRKavroConfiguration appliance(const QString& serial, const QString& name)
{
    KRKavroConfiguration configuration;
    configuration.setSerialVal(serial);
    configuration.setUniqueId(serial);
    configuration.setHumanName(name);
    return configuration;
}

QList<bool> segmentsEnabled(KavroMainController* controller)
{
    QList<bool> enabled;
    for (int i = 0; i < controller->selectionControl()->count(); ++i)
        enabled.append(controller->selectionControl()->isTabEnabled(i));
    return enabled;
}

QList<int> itemTags(QMenu* menu)
{
    QList<int> tags;
    for (QAction* item : menu->actions())
        tags.append(KRMainMenu::tagOf(item));
    return tags;
}

class KavroMainControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::useTestClock();
        UserPreferences::getInstance()->setSoftwareSetupWasSeen(true);
        controller = KavroMainController::getInstance();
        // Every switch of tabs.
        switches = QObject::connect(controller, &KavroMainController::tabShown,
                                    [this](KRTab tab) { selected.append(tab); });
    }
    void TearDown() override
    {
        QObject::disconnect(switches);
        service.reset();
        waitFor([] { return !ServiceAccessPoint::getInstance()->isConnected(); });
        Clock::useSystemClock();
    }

    // The service's death reaches the controller as the callback object's deferred event.
    void killService()
    {
        service->stop();
        ASSERT_TRUE(waitFor([] { return !ServiceAccessPoint::getInstance()->isConnected(); }));
        Clock::advance(0.5);
    }

    KavroMainController* controller = nullptr;
    std::unique_ptr<FakeKavroService> service;
    QMetaObject::Connection switches;
    QList<KRTab> selected;
};

TEST_F(KavroMainControllerTest, TheTabSetFollowsTheServiceAndItsSession)
{
    QMenu* serviceMenu = controller->mainMenu()->submenuWithTag(KRMainMenu::ServiceCommandsMenu);
    const int boxHeight = controller->roundedBox()->height();

    // At the first activation: the not-started set, and the first check 0.1 s later.
    controller->applicationDidBecomeActive();
    EXPECT_EQ(controller->tabs(), QList<KRTab>{KRTab::NotStartedStatus});
    EXPECT_EQ(controller->serviceState(), 1);
    EXPECT_EQ(selected, QList<KRTab>{KRTab::NotStartedStatus});
    Clock::advance(0.05);
    EXPECT_EQ(controller->serviceState(), 1);
    Clock::advance(0.05);
    EXPECT_EQ(controller->serviceState(), 2);
    EXPECT_TRUE(controller->kavroMainWindow()->isVisible());
    EXPECT_EQ(itemTags(serviceMenu), QList<int>{KRMainMenu::RestartServicesItem});
    EXPECT_TRUE(controller->roundedBox()->isHidden());
    // The checker goes on without building the tabs again, and says so once every 20
    // checks (5 s): the first check wrote the line, the 21st writes it again.
    selected.clear();
    {
        LogRecorder log;
        DebugLevel verbose("KavroMainController");
        Clock::advance(0.25 * 19);
        const auto checkingLines = [&] {
            return log.lines().filter(QStringLiteral("Checking for connection to KavroService or to a Dromo.")).size();
        };
        EXPECT_EQ(checkingLines(), 0);
        Clock::advance(0.25);
        EXPECT_EQ(checkingLines(), 1);
    }
    EXPECT_TRUE(controller->serviceCheckerRunning());
    EXPECT_EQ(controller->serviceState(), 2);
    EXPECT_TRUE(selected.isEmpty());

    // The service answers without a session: Discovery (not in this build) and Activity Log.
    service = FakeKavroService::start();
    ASSERT_TRUE(service);
    Clock::advance(0.25);
    EXPECT_EQ(controller->serviceState(), 3);
    EXPECT_EQ(controller->tabs(), (QList<KRTab>{KRTab::Discovery, KRTab::ActivityLog}));
    EXPECT_EQ(segmentsEnabled(controller), (QList<bool>{false, true}));
    EXPECT_FALSE(controller->serviceCheckerRunning());
    EXPECT_TRUE(waitFor([&] { return service->calls().contains(QStringLiteral("setCanConnectToDromos:1")); }));
    EXPECT_EQ(controller->kavroMainWindow()->windowTitle(), QStringLiteral("Kavro"));

    // A session: the connected set with the status strip, whose box the tab pages give up.
    controller->kavroMainWindow()->centralWidget()->layout()->activate();
    const int pagesWithoutStrip = controller->tabViews()->height();
    service->setSessionStarted(true);
    service->setSelectedDromo(appliance(QStringLiteral("S-1"), QStringLiteral("Den")));
    controller->serviceDidConnectToDromo(appliance(QStringLiteral("S-1"), QStringLiteral("Den")));
    EXPECT_EQ(controller->serviceState(), 4);
    EXPECT_EQ(controller->tabs(), (QList<KRTab>{KRTab::Status, KRTab::BackupRestore, KRTab::WebAccess,
                                                KRTab::Sharing, KRTab::ActivityLog}));
    EXPECT_EQ(segmentsEnabled(controller), (QList<bool>{true, false, false, false, true}));
    EXPECT_EQ(controller->selectedTab(), KRTab::Status);
    EXPECT_FALSE(controller->roundedBox()->isHidden());
    controller->kavroMainWindow()->centralWidget()->layout()->activate();
    EXPECT_EQ(controller->tabViews()->height(), pagesWithoutStrip - boxHeight);
    EXPECT_EQ(controller->kavroMainWindow()->windowTitle(), QStringLiteral("Kavro - Den"));

    // The same appliance again changes nothing; another one rebuilds the set.
    selected.clear();
    controller->serviceDidConnectToDromo(appliance(QStringLiteral("S-1"), QStringLiteral("Den")));
    EXPECT_TRUE(selected.isEmpty());
    controller->serviceDidConnectToDromo(appliance(QStringLiteral("S-2"), QStringLiteral("Attic")));
    EXPECT_EQ(selected, QList<KRTab>{KRTab::Status});
    EXPECT_EQ(controller->kavroMainWindow()->windowTitle(), QStringLiteral("Kavro - Attic"));

    // A rename of the session's appliance shows; a report of another one does not.
    controller->newDeviceDetected(appliance(QStringLiteral("S-9"), QStringLiteral("Garage")));
    controller->newDeviceDetected(appliance(QStringLiteral("S-2"), QStringLiteral("Loft")));
    EXPECT_EQ(controller->kavroMainWindow()->windowTitle(), QStringLiteral("Kavro - Loft"));

    // A failed connection moves to 3 once; the session's end rebuilds 3 even when in it.
    controller->serviceFailedToConnectToDromo(appliance(QStringLiteral("S-2"), QString()), KRActivityInfo());
    EXPECT_EQ(controller->serviceState(), 3);
    selected.clear();
    controller->serviceFailedToConnectToDromo(appliance(QStringLiteral("S-2"), QString()), KRActivityInfo());
    EXPECT_TRUE(selected.isEmpty());
    controller->sessionEnded();
    EXPECT_EQ(selected, QList<KRTab>{KRTab::Discovery});
    EXPECT_TRUE(controller->roundedBox()->isHidden());

    // The link dies: the checker starts again and the tabs stay until it decides.
    killService();
    EXPECT_EQ(controller->serviceState(), 1);
    EXPECT_EQ(controller->tabs(), (QList<KRTab>{KRTab::Discovery, KRTab::ActivityLog}));
    Clock::advance(0.1);
    EXPECT_EQ(controller->serviceState(), 2);
    EXPECT_EQ(controller->tabs(), QList<KRTab>{KRTab::NotStartedStatus});

    // Back with a session: the checker goes straight to the connected set.
    service = FakeKavroService::start();
    ASSERT_TRUE(service);
    service->setSessionStarted(true);
    service->setSelectedDromo(appliance(QStringLiteral("S-1"), QStringLiteral("Den")));
    Clock::advance(0.25);
    EXPECT_EQ(controller->serviceState(), 4);
    EXPECT_FALSE(controller->serviceCheckerRunning());

    // A click on the visible tab switches to it again (deselected, then selected).
    selected.clear();
    emit controller->selectionControl()->tabBarClicked(0);
    EXPECT_EQ(selected, QList<KRTab>{KRTab::Status});
    controller->selectTab(KRTab::ActivityLog);
    EXPECT_EQ(controller->selectedTab(), KRTab::ActivityLog);
    // A tab outside the set shown is not shown.
    controller->selectTab(KRTab::Discovery);
    EXPECT_EQ(controller->selectedTab(), KRTab::ActivityLog);

    // Quitting unregisters the client and writes the preferences changed since the last save.
    UserPreferences* preferences = UserPreferences::getInstance();
    preferences->setUpdateRemainderInterval(preferences->getUpdateRemainderInterval() + 7);
    ASSERT_TRUE(preferences->isDirty());
    controller->applicationWillFinish();
    EXPECT_FALSE(preferences->isDirty());
    EXPECT_EQ(UserPreferences(preferences->prefsPath()).getUpdateRemainderInterval(),
              preferences->getUpdateRemainderInterval());
    EXPECT_TRUE(waitFor([&] { return service->calls().contains(QStringLiteral("unregisterClient")); }));
}

TEST_F(KavroMainControllerTest, ASessionBeforeTheSetupWizardWasCompletedIsDisconnected)
{
    // The first activation comes first, as in the program: left to the window manager, it
    // could come during a wait below and bring back the not-started tab set.
    controller->applicationDidBecomeActive();
    service = FakeKavroService::start();
    ASSERT_TRUE(service);
    ASSERT_TRUE(ServiceAccessPoint::getInstance()->tryConnectToServer());
    controller->sessionEnded();
    UserPreferences::getInstance()->setSoftwareSetupWasSeen(false);
    controller->serviceConnectedToServer(appliance(QStringLiteral("S-1"), QStringLiteral("Den")));
    UserPreferences::getInstance()->setSoftwareSetupWasSeen(true);
    EXPECT_EQ(controller->serviceState(), 3);
    // A one-way message: recorded when the service has read it.
    EXPECT_TRUE(waitFor([&] { return service->calls().contains(QStringLiteral("disconnectFromDromo:1")); }));
    EXPECT_EQ(controller->tabs(), (QList<KRTab>{KRTab::Discovery, KRTab::ActivityLog}));
}

TEST_F(KavroMainControllerTest, TheWindowIsKeptOnTheScreen)
{
    QMainWindow* window = controller->kavroMainWindow();
    const QRect screen = window->screen()->availableGeometry();
    const int W = screen.width(), H = screen.height();
    struct Case {
        QRect frame;
        QRect expected;
    } cases[] = {
        // Inside: left alone.
        {{10, 20, 500, 350}, {10, 20, 500, 350}},
        // Wider than the screen: narrowed and centred across.
        {{10, 20, W + 50, 350}, {0, 20, W, 350}},
        // Past the right edge: centred across.
        {{W - 100, 20, 500, 350}, {(W - 500) / 2, 20, 500, 350}},
        // Above the screen: centred down, even with nothing else changed.
        {{10, -40, 500, 350}, {10, (H - 350) / 2, 500, 350}},
        // Taller than the screen: shortened.
        {{10, 0, 500, H + 10}, {10, 0, 500, H}},
    };
    for (const Case& c : cases) {
        window->setGeometry(c.frame);
        controller->resizeWindowFrameIfNeeded();
        EXPECT_EQ(window->geometry(), c.expected) << c.frame.x() << "," << c.frame.y();
    }
}

TEST_F(KavroMainControllerTest, TheSupportMenuComesAndGoesWithItsToggle)
{
    QMenuBar* bar = controller->mainMenu()->menuBar();
    QAction* support = controller->mainMenu()->menuBarItemWithTag(KRMainMenu::SupportMenu);
    QAction* toggle = KRMainMenu::itemWithTag(controller->mainMenu()->submenuWithTag(KRMainMenu::ApplicationMenu),
                                              KRMainMenu::SupportMenuToggleItem);
    ASSERT_FALSE(bar->actions().contains(support));
    // As Ctrl+Shift+D does.
    NotificationCenter::defaultCenter()->postNotification(QStringLiteral("supportKeyPressedNotification"), nullptr);
    EXPECT_EQ(bar->actions().indexOf(support), qMin(4, int(bar->actions().size()) - 1));
    EXPECT_EQ(toggle->text(), QStringLiteral("Hide Support Menu"));
    controller->supportMenuSwitch();
    EXPECT_FALSE(bar->actions().contains(support));
    EXPECT_EQ(toggle->text(), QStringLiteral("Show Support Menu"));
}

TEST_F(KavroMainControllerTest, MenuItemsAreValidatedByTag)
{
    QMenu* support = controller->mainMenu()->submenuWithTag(KRMainMenu::SupportMenu);
    QAction* outOfSync = KRMainMenu::itemWithTag(support, KRMainMenu::FilesOutOfSyncItem);
    controller->numberOfFilesOutOfSynchChanged(0);
    KRMainMenu::validate(support);
    EXPECT_FALSE(outOfSync->isEnabled());
    controller->numberOfFilesOutOfSynchChanged(3);
    KRMainMenu::validate(support);
    EXPECT_TRUE(outOfSync->isEnabled());
    // The preferences need the service and a preferences panel, which this build lacks.
    QAction* preferences = KRMainMenu::itemWithTag(controller->mainMenu()->submenuWithTag(KRMainMenu::ApplicationMenu),
                                                   KRMainMenu::PreferencesItem);
    EXPECT_FALSE(controller->validateMenuItem(preferences));
}

} // namespace
