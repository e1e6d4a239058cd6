// Switching the main window's tabs: after every switch the Tasks menu holds the shown tab's
// items, an opening of it prepares and validates once, and a hidden tab neither refills it
// nor has its selection rewritten by it. The real Backup and Restore and Sharing tabs on
// the main window, over the browser's recording service.
#include "client/browser/KRBackupTabController.h"
#include "client/browser/tests/BrowserFixture.h"
#include "client/sharing/KRShareTabController.h"
#include "client/shell/KRMainMenu.h"
#include "client/shell/KRShellHooks.h"
#include "client/shell/KavroMainController.h"
#include "client/shell/ServiceAccessPoint.h"
#include "client/shell/UserPreferences.h"
#include "client/shell/tests/ActivatedMainController.h"
#include "client/testing/FakeKavroService.h"
#include "core/protocols/KRClientEvents.h"
#include "platform/Clock.h"
#include "platform/ipc/IpcRuntime.h"
#include "testing/WaitFor.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

class TabSwitchTest : public BrowserTest {
protected:
    void SetUp() override
    {
        BrowserTest::SetUp();
        Clock::useTestClock();
        UserPreferences::getInstance()->setSoftwareSetupWasSeen(true);
        UserPreferences::getInstance()->setSoftwareSetupWasProcessed(true);
        KRShellHooks* hooks = KRShellHooks::getInstance();
        hooks->tabControllers.insert(KRTab::BackupRestore, [] { return KRBackupTabController::getInstance(); });
        hooks->tabControllers.insert(KRTab::Sharing, [] { return KRShareTabController::getInstance(); });
        fake = FakeKavroService::start();
        ASSERT_TRUE(fake);
        ASSERT_TRUE(ServiceAccessPoint::getInstance()->tryConnectToServer());
        controller = activatedMainController();
        KRKavroConfiguration appliance;
        appliance.setSerialVal(QStringLiteral("S-1"));
        appliance.setHumanName(QStringLiteral("Den"));
        fake->setSessionStarted(true);
        fake->setSelectedDromo(appliance);
        controller->serviceConnectedToServer(appliance);
        ASSERT_EQ(controller->selectedTab(), KRTab::Status);
        tasks = controller->mainMenu()->submenuWithTag(KRMainMenu::ServiceCommandsMenu);
    }
    void TearDown() override
    {
        controller->serviceNotStarted();
        fake.reset();
        waitFor([] { return !ServiceAccessPoint::getInstance()->isConnected(); });
        Clock::useSystemClock();
        BrowserTest::TearDown();
    }

    // The Tasks menu's first item: the key of a browser tab's item, else its text.
    QString firstItem() const
    {
        if (tasks->actions().isEmpty())
            return QString();
        QAction* first = tasks->actions().first();
        return first->objectName().isEmpty() ? first->text() : first->objectName();
    }
    // Opens the Tasks menu once; answers how many times its items were validated.
    int validationsOfOneOpening()
    {
        int validations = 0;
        QAction probe;
        KRMainMenu::setValidator(&probe, [&](QAction*) {
            ++validations;
            return true;
        });
        tasks->addAction(&probe);
        emit tasks->aboutToShow();
        tasks->removeAction(&probe);
        return validations;
    }

    // Posts a share's change as the service does, and waits until the client has it.
    void postShareChange(const QString& shareId)
    {
        int seen = 0;
        DistributedNotificationCenter::Token observer = 0;
        // Observed after the client's own receiver: once seen here, the receiver has it.
        DistributedNotificationCenter::defaultCenter()->addObserver(
            KRClientEvents::kNotificationName, [&](const DistributedNotificationCenter::Notification&) { ++seen; },
            {IpcRuntime::rootUid()}, &observer);
        ShareInfo share = records::share(shareId, shareId, QStringLiteral("me"));
        share.setAction(1);
        FakeKavroService::postEvent(QStringLiteral("setShareInfo:"), {{QStringLiteral("info"), share.hashtable()}});
        EXPECT_TRUE(waitFor([&] { return seen == 1; }));
        DistributedNotificationCenter::defaultCenter()->removeObserver(observer);
    }
    static bool holdsShare(const KRCommonTabController* tab, const QString& shareId)
    {
        return RecordArray::withId<ShareInfo>(tab->sharingRecords().shares, shareId).has_value();
    }

    std::unique_ptr<FakeKavroService> fake;
    KavroMainController* controller = nullptr;
    QMenu* tasks = nullptr;
};

} // namespace

TEST_F(TabSwitchTest, TheTasksMenuHoldsTheShownTabsItemsAndOneOpeningValidatesOnce)
{
    const QString statusItems = firstItem();
    ASSERT_FALSE(statusItems.isEmpty());
    struct Step {
        KRTab tab;
        QString firstItem;
    };
    const QList<Step> steps{
        {KRTab::BackupRestore, QStringLiteral("KRCCNewBackup")}, {KRTab::Sharing, QStringLiteral("KRSCNewShareWeb")},
        {KRTab::BackupRestore, QStringLiteral("KRCCNewBackup")}, {KRTab::Status, statusItems},
        {KRTab::Sharing, QStringLiteral("KRSCNewShareWeb")},     {KRTab::ActivityLog, QStringLiteral("Clear Activity List")},
        {KRTab::BackupRestore, QStringLiteral("KRCCNewBackup")}, {KRTab::Sharing, QStringLiteral("KRSCNewShareWeb")},
    };
    for (const Step& step : steps) {
        controller->selectTab(step.tab);
        EXPECT_EQ(firstItem(), step.firstItem) << int(step.tab);
        EXPECT_EQ(validationsOfOneOpening(), 1) << int(step.tab);
    }
}

TEST_F(TabSwitchTest, AHiddenTabNeitherRefillsTheTasksMenuNorIsPreparedByIt)
{
    KRBackupTabController* backup = KRBackupTabController::getInstance();
    controller->selectTab(KRTab::BackupRestore);
    controller->selectTab(KRTab::Sharing);
    ASSERT_EQ(firstItem(), QStringLiteral("KRSCNewShareWeb"));

    // A selection change in the hidden tab.
    backup->refreshTasksMenuForFolderNode(nullptr);
    EXPECT_EQ(firstItem(), QStringLiteral("KRSCNewShareWeb"));

    // Opening the menu leaves the hidden tab's selection as it was.
    const KRDetailsNodePtr row = KRDetailsNode::node();
    backup->setSelectedDetailsNodes({row});
    emit tasks->aboutToShow();
    EXPECT_EQ(backup->getSelectedDetailsNodes(), QList<KRDetailsNodePtr>{row});
}

TEST_F(TabSwitchTest, AnEventOnItsWayWhenATabIsHiddenNoLongerReachesIt)
{
    KRBackupTabController* backup = KRBackupTabController::getInstance();
    controller->selectTab(KRTab::BackupRestore);
    postShareChange(QStringLiteral("shown"));
    Clock::advance(0.5);
    EXPECT_TRUE(holdsShare(backup, QStringLiteral("shown")));

    // Hidden 0.2 s after the event came, half way to its delivery.
    postShareChange(QStringLiteral("late"));
    Clock::advance(0.2);
    controller->selectTab(KRTab::Sharing);
    Clock::advance(0.3);
    EXPECT_FALSE(holdsShare(backup, QStringLiteral("late")));
    // Nor does it reach the tab shown after it came: that tab read the service's caches.
    EXPECT_FALSE(holdsShare(KRShareTabController::getInstance(), QStringLiteral("late")));
}
