// The Web Access tab in the main window: offered with a session, it fills the main menu's
// Tasks menu with its items and shows the service's web state when chosen.
#include "client/controls/NSCatTextField.h"
#include "client/shell/KRMainMenu.h"
#include "client/shell/KRShellHooks.h"
#include "client/shell/KRShellResources.h"
#include "client/shell/KavroMainController.h"
#include "client/shell/ServiceAccessPoint.h"
#include "client/shell/UserPreferences.h"
#include "client/testing/FakeKavroService.h"
#include "client/views/KRGroupingOutlineView.h"
#include "client/webaccess/KRWebAccessTabController.h"
#include "platform/Clock.h"
#include "platform/Codable.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

// The same configuration serves as the service's selected one and as the one reported connected,
// so both carry the serial "S-1".
KRKavroConfiguration den()
{
    KRKavroConfiguration configuration;
    configuration.setSerialVal(QStringLiteral("S-1"));
    configuration.setUniqueId(QStringLiteral("S-1"));
    configuration.setHumanName(QStringLiteral("Den"));
    return configuration;
}

// Separators become "-", so one list comparison checks the items, their order and their grouping.
QStringList itemTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* item : menu->actions())
        texts << (item->isSeparator() ? QStringLiteral("-") : item->text());
    return texts;
}

}

// Runs the real main controller against a fake service. The order matters: texts, clock and the
// tab hook first, then the service's records, then activation, connection and the choice of the
// tab.
TEST(WebAccessInMainWindow, ChosenWithASessionItShowsTheWebStateAndFillsTheTasksMenu)
{
    KRShellResources::installTexts();
    // From here time moves by the Clock::advance() calls below instead of by real waiting, until
    // the system clock is put back at the end.
    Clock::useTestClock();
    UserPreferences::getInstance()->setSoftwareSetupWasSeen(true);
    KRWebAccessTabController tab;
    // The hook hands out the address of a local variable, captured by reference. The tab must
    // therefore outlive the controller's use of it, and the entry is removed before the test
    // returns.
    KRShellHooks::getInstance()->tabControllers.insert(KRTab::WebAccess, [&] { return &tab; });
    std::unique_ptr<FakeKavroService> service = FakeKavroService::start();
    ASSERT_TRUE(service);
    UserInfo ann;
    ann.setId(QStringLiteral("u1"));
    ann.setName(QStringLiteral("Ann"));
    ann.setClientId(QStringLiteral("c1"));
    ClientInfo desktop;
    desktop.setId(QStringLiteral("c1"));
    desktop.setName(QStringLiteral("Ann's Desktop"));
    ShareInfo documents;
    documents.setId(QStringLiteral("s1"));
    documents.setName(QStringLiteral("Documents"));
    documents.setLocalCreatorId(QStringLiteral("u1"));
    documents.setRemoteUsers(QStringList{QStringLiteral("ann@example.com")});
    ApplianceInfo appliance;
    appliance.setServiceState(QStringLiteral("ServiceOK"));
    KRWebUserInfo web;
    web.setEmail(QStringLiteral("ann@example.com"));
    web.setWebUserStatus(2);
    // The service gets all its records before the controller is activated, so that the first data
    // the client fetches is already complete.
    service->setApplianceInfo(appliance);
    service->setRemoteUser(web);
    service->setPresentUser(ann);
    // The ids tie the records together: user "u1" sits on computer "c1" and created share "s1",
    // which is shared with the web account's own address.
    service->setPresentClient(desktop);
    service->setClients({codableVariant(desktop)});
    service->setLocalUsers({codableVariant(ann)});
    service->setShares({codableVariant(documents)});
    service->setSessionStarted(true);
    service->setSelectedDromo(den());

    KavroMainController* controller = KavroMainController::getInstance();
    controller->applicationDidBecomeActive();
    Clock::advance(0.1);
    // Time is moved in two steps, 0.1 and then 0.25 seconds, so work that the first step schedules
    // can come due in the second. The connection is reported after both.
    Clock::advance(0.25);
    controller->serviceDidConnectToDromo(den());
    controller->selectTab(KRTab::WebAccess);
    EXPECT_EQ(controller->selectedTab(), KRTab::WebAccess);
    EXPECT_TRUE(tab.isTabItemSelected());
    // Expected texts are looked up by key in the tab's own translation context, so rewording a
    // text does not break the test.
    EXPECT_EQ(tab.connectionTextField()->text(), QCoreApplication::translate("KRWebAccessTabController", "KRWACConnectedOK"));
    EXPECT_EQ(NSCatTextField::fullStringValue(tab.accountTextField()), QStringLiteral("ann@example.com"));
    // One row for the user Ann and one for her folder Documents.
    EXPECT_EQ(tab.outlineView()->numberOfRows(), 2);

    QMenu* tasks = controller->mainMenu()->submenuWithTag(KRMainMenu::ServiceCommandsMenu);
    const auto t = [](const char* key) { return QCoreApplication::translate("KRWebAccessTabController", key); };
    // Nine commands in four groups with three separators between them, twelve entries in all. The
    // whole list is compared, so an additional item in the menu fails the test as well.
    EXPECT_EQ(itemTexts(tasks), (QStringList{t("KRWACTroubleshoot"), t("KRWACChangeAccount"), t("KRWACResendEmail"), "-",
                                             t("KRWACEnableAccess"), t("KRWACDisableAccess"), "-", t("KRWACEnableAll"),
                                             t("KRWACDisableAll"), "-", t("KRWACAutoEnableWebAccess"),
                                             t("KRWACDisableWebAccess")}));
    // Beside the other client artefacts.
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../artefacts/Kavro");
    QDir().mkpath(folder);
    controller->kavroMainWindow()->grab().save(folder + QStringLiteral("/WebAccessTab-main-window.png"));

    // Leaving the tab hides it: its items leave the Tasks menu.
    controller->selectTab(KRTab::Status);
    // The tasks pointer taken earlier is read again here: the menu object stays and its contents
    // change.
    EXPECT_FALSE(tab.isTabItemSelected());
    EXPECT_FALSE(itemTexts(tasks).contains(t("KRWACTroubleshoot")));
    // The hooks object is shared by the whole process and would otherwise keep a function that
    // refers to the destroyed tab.
    KRShellHooks::getInstance()->tabControllers.remove(KRTab::WebAccess);
    service.reset();
    // The client notices the end of the service with a delay. Waiting for it keeps a half-closed
    // connection from reaching into whatever runs next in this process.
    waitFor([] { return !ServiceAccessPoint::getInstance()->isConnected(); });
    Clock::useSystemClock();
}
