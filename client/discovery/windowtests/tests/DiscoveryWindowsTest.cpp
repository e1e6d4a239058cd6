// The Discovery tab in the main window and the setup wizard on a real X server, with the
// English texts: the main window shows the tab while the service runs without a session,
// the shell runs the wizard through its hook on first start, and a screenshot of each
// page and step is kept under build/artefacts/Kavro/.
#include "client/discovery/KRDiscoveryInfoController.h"
#include "client/discovery/KRDiscoveryTabController.h"
#include "client/discovery/KRDromoListView.h"
#include "client/discovery/KRSoftwareSetupController.h"
#include "client/shell/KRShellHooks.h"
#include "client/shell/KRShellResources.h"
#include "client/shell/KavroMainController.h"
#include "client/shell/ServiceAccessPoint.h"
#include "client/shell/UserPreferences.h"
#include "client/testing/FakeKavroService.h"
#include "client/testing/Screenshots.h"
#include "client/testing/XvfbTestEnvironment.h"
#include "platform/Clock.h"
#include "platform/Codable.h"
#include "testing/WaitFor.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Makes a record in which the serial also serves as unique id, so the serial alone is enough to
// find an appliance again in the tab.
KRKavroConfiguration appliance(const QString& serial, const QString& name, const QString& ip)
{
    KRKavroConfiguration configuration;
    configuration.setSerialVal(serial);
    configuration.setUniqueId(serial);
    configuration.setHumanName(name);
    configuration.setIpAddress(ip);
    configuration.setAddrType(QStringLiteral("DHCP Client"));
    configuration.setDnsViaDhcp(QStringLiteral("true"));
    return configuration;
}

// The order and the capitals matter. "Living Room" comes first here, but the tab lists "basement"
// first, which a plain comparison by character code would not do, since capitals sort before small
// letters.
const QList<KRKavroConfiguration> kAppliances{
    appliance(QStringLiteral("KVB-100234"), QStringLiteral("Living Room"), QStringLiteral("192.168.1.20")),
    appliance(QStringLiteral("KVB-100877"), QStringLiteral("basement"), QStringLiteral("192.168.1.31")),
};

// Pending events are handled first, so that layout and painting asked for just before are done
// when the picture is taken. A failed save does not stop the test.
void keep(QWidget* window, const QString& name)
{
    QApplication::processEvents();
    EXPECT_TRUE(saveScreenshot(window, name)) << name.toStdString();
}

class DiscoveryWindowsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { KRShellResources::installTexts(); }
    void SetUp() override
    {
        // Skipping in SetUp() keeps the test body from running, but TearDown() is still called.
        if (!XvfbTestEnvironment::unavailableReason().isEmpty())
            GTEST_SKIP() << "no X server for window tests: " << XvfbTestEnvironment::unavailableReason().toStdString();
        // Set before the service starts; from here on the tests move this clock themselves with
        // Clock::advance().
        Clock::useTestClock();
        service = FakeKavroService::start();
        ASSERT_TRUE(service);
        service->setKnownDevices(kAppliances);
    }
    void TearDown() override
    {
        // After a skip or a failed start the pointer is null and reset() does nothing.
        service.reset();
        // The access point is shared by all tests. Waiting until it has noticed the loss keeps the
        // next test from starting on the connection to the old service.
        waitFor([] { return !ServiceAccessPoint::getInstance()->isConnected(); });
        Clock::useSystemClock();
    }
    std::unique_ptr<FakeKavroService> service;
};

}

TEST_F(DiscoveryWindowsTest, TheMainWindowShowsEachPageOfTheDiscoveryTab)
{
    // Marks the wizard as already seen, so that the shell shows its tabs and does not start the
    // setup.
    UserPreferences::getInstance()->setSoftwareSetupWasSeen(true);
    KRShellHooks::getInstance()->tabControllers[KRTab::Discovery] = [] { return KRDiscoveryTabController::getInstance(); };
    KavroMainController* controller = KavroMainController::getInstance();
    controller->applicationDidBecomeActive();
    Clock::advance(0.1);
    ASSERT_EQ(controller->serviceState(), KavroMainController::NotConnected);
    EXPECT_EQ(controller->tabs(), (QList<KRTab>{KRTab::Discovery, KRTab::ActivityLog}));
    EXPECT_EQ(controller->selectedTab(), KRTab::Discovery);
    KRDiscoveryTabController* tab = KRDiscoveryTabController::getInstance();
    QMainWindow* window = controller->kavroMainWindow();
    EXPECT_EQ(tab->rowSerials(), (QStringList{"KVB-100877", "KVB-100234"}));
    keep(window, QStringLiteral("Discovery-List"));

    // The network sheet over the main window, then cancelled.
    QTimer::singleShot(50, [&] {
        auto* sheet = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(sheet);
        keep(sheet, QStringLiteral("Discovery-NetworkSheet"));
        sheet->reject();
    });
    tab->onDiscoveryMenuAction(KRDiscoveryTabController::ConfigureItem);

    tab->onDromoSelect(QStringLiteral("KVB-100234"));
    tab->serviceInProgressToConnectToDromo(kAppliances.at(0), 40);
    keep(window, QStringLiteral("Discovery-Connecting"));
    // An activity record with nothing set leads to the general failure page; the class id set
    // below selects the upgrade page instead.
    tab->serviceFailedToConnectToDromo(kAppliances.at(0), KRActivityInfo());
    keep(window, QStringLiteral("Discovery-ConnectionFailed"));
    KRActivityInfo upgrade;
    upgrade.setClassId(ConnectionError_UpgradeRequired);
    upgrade.setArguments(QVariantList{QStringLiteral("2.1"), QStringLiteral("1.8,2.0")});
    tab->serviceFailedToConnectToDromo(kAppliances.at(1), upgrade);
    keep(window, QStringLiteral("Discovery-UpgradeRequired"));
    // Same error with a third argument, the download location, which gives the page its other
    // form. The first form had only two arguments.
    upgrade.setArguments(QVariantList{QStringLiteral("2.1"), QStringLiteral("2.0"), QStringLiteral("https://www.example.com/kavro.deb")});
    tab->serviceFailedToConnectToDromo(kAppliances.at(1), upgrade);
    keep(window, QStringLiteral("Discovery-UpgradeRequiredWithLocation"));
    tab->onDromoRefresh();
    tab->deviceDiscovery();
    // The rescan is looked at twice: after 3 seconds its page still stands, and after 3 more, 6 in
    // all, the tab is back at the list.
    Clock::advance(3.0);
    EXPECT_EQ(tab->infoController()->selectedSubPage(), QStringLiteral("Rescan"));
    keep(window, QStringLiteral("Discovery-Rescan"));
    Clock::advance(3.0);
    EXPECT_EQ(tab->discoveryState(), KRDiscoveryTabController::ListState);
}

TEST_F(DiscoveryWindowsTest, EveryStepOfTheWizardWithTheRestorePasswordMasked)
{
    std::unique_ptr<KRSoftwareSetupController> wizard = KRSoftwareSetupController::controller();
    wizard->setReachabilityCheck([](const QString&) { return true; });
    wizard->runWithDevices({});
    wizard->nextButton()->click();
    keep(wizard->window(), QStringLiteral("Setup-1-FindNoAppliance"));
    // A visible wizard ignores runWithDevices(), so it is hidden before the run with appliances.
    wizard->window()->hide();

    QVariantList devices;
    // The wizard takes its appliances as a list of variants, so each record is wrapped first.
    for (const KRKavroConfiguration& configuration : kAppliances)
        devices.append(codableVariant(configuration));
    wizard->runWithDevices(devices);
    keep(wizard->window(), QStringLiteral("Setup-0-Welcome"));
    wizard->nextButton()->click();
    ASSERT_EQ(wizard->currentStep(), KRSoftwareSetupController::FindStep);
    keep(wizard->window(), QStringLiteral("Setup-1-Find"));
    // No row was selected here. Next works all the same because a run that starts with appliances
    // has one chosen from the beginning.
    wizard->nextButton()->click();
    keep(wizard->window(), QStringLiteral("Setup-3-Name"));
    wizard->nextButton()->click();
    const QString password = QStringLiteral("correct horse");
    wizard->passwordField()->setText(password);
    // Both fields get the same text; otherwise the password step would refuse Next and the later
    // pictures would show the wrong step.
    wizard->confirmPasswordField()->setText(password);
    // The screenshot shows the fields masked.
    EXPECT_EQ(wizard->passwordField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(wizard->confirmPasswordField()->echoMode(), QLineEdit::Password);
    keep(wizard->window(), QStringLiteral("Setup-4-Password"));
    wizard->nextButton()->click();
    wizard->emailField()->setText(QStringLiteral("ann@example.com"));
    keep(wizard->window(), QStringLiteral("Setup-5-WebAccount"));
    wizard->nextButton()->click();
    keep(wizard->window(), QStringLiteral("Setup-6-Folders"));
    wizard->nextButton()->click();
    ASSERT_EQ(wizard->currentStep(), KRSoftwareSetupController::ThankYouStep);
    keep(wizard->window(), QStringLiteral("Setup-7-ThankYou"));
    wizard->nextButton()->click();
    EXPECT_TRUE(wizard->isSetupFinished());
    EXPECT_EQ(wizard->getPassword(), password);
    EXPECT_EQ(wizard->getEmail(), QStringLiteral("ann@example.com"));
    // "basement" is second in kAppliances but first in the sorted list, so the choice made at the
    // start is the first row shown.
    EXPECT_EQ(wizard->getKavroServerName(), QStringLiteral("basement"));
}

TEST_F(DiscoveryWindowsTest, OnFirstStartTheShellRunsTheWizardWithTheKnownAppliances)
{
    UserPreferences::getInstance()->setSoftwareSetupWasSeen(false);
    // As the client's start fills the hook: the main controller keeps the wizard it makes.
    KRShellHooks::getInstance()->softwareSetupController = [] { return KRSoftwareSetupController::controller().release(); };
    KavroMainController* controller = KavroMainController::getInstance();
    controller->applicationDidBecomeActive();
    // The connection is made before the controller is told that there is no session, because the
    // controller then asks the service for the known appliances.
    ASSERT_TRUE(ServiceAccessPoint::getInstance()->tryConnectToServer());
    controller->serviceNotConnectedToServer();
    // The main controller waits a moment before it asks the service.
    Clock::advance(2.0);
    QWidget* wizard = nullptr;
    // The wizard is made inside the shell and the test holds no pointer to it, so it is looked for
    // among the top-level windows until one with its accessible name is visible.
    ASSERT_TRUE(waitFor([&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->accessibleName() == QStringLiteral("Setup wizard") && window->isVisible())
                wizard = window;
        return wizard != nullptr;
    }));
    auto* list = wizard->findChild<KRDromoListView*>();
    ASSERT_TRUE(list);
    // Two rows match the two records given to the fake service in SetUp(); the recorded call below
    // confirms that they were asked for.
    EXPECT_EQ(list->numberOfRows(), 2);
    EXPECT_TRUE(service->calls().contains(QStringLiteral("getAllKnownDevices")));
    // Hidden and not closed: with the preference still false, closing would ask whether to quit.
    wizard->hide();
    // The hooks and the preference are shared by the process, so both are put back for whatever
    // runs next.
    KRShellHooks::getInstance()->softwareSetupController = nullptr;
    UserPreferences::getInstance()->setSoftwareSetupWasSeen(true);
}
