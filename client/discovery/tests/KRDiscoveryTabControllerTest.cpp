// The Discovery tab against a fake service: the list of known appliances and its texts,
// appliances appearing and changing, selecting one and the connection's pages, the
// rescan's six ticks, the Tasks menu's rules by page, the network sheet, and the events
// as the callback object hands them on. A screenshot of each page is kept.
#include "DiscoveryTestSupport.h"
#include "client/testing/TabScopeFixture.h"

#include "client/controls/NSCatTextField.h"
#include "client/controls/KRShadowTextField.h"
#include "client/discovery/KRDiscoveryInfoController.h"
#include "client/discovery/KRDiscoveryListController.h"
#include "client/discovery/KRDiscoveryTabController.h"
#include "client/discovery/KRDromoListView.h"
#include "client/discovery/KRDromoViewController.h"
#include "client/discovery/KRQuickSetupController.h"
#include "client/shell/KRMainMenu.h"
#include "client/shell/ServiceAccessPoint.h"
#include "client/shell/ServiceCallBackAccessPoint.h"
#include "client/testing/FakeKavroService.h"
#include "core/protocols/KRConnectionProtocol.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "testing/LogRecorder.h"
#include "testing/WaitFor.h"

#include <QAction>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Builds the failure reason that leads to the upgrade page. The arguments go by position: the
// protocol this client speaks, the protocols the appliance offers and, optionally, a download
// location. With two the tab shows UpdateNoURL, with three UpdateURL.
KRActivityInfo upgradeRequired(const QVariantList& arguments)
{
    KRActivityInfo reason;
    reason.setClassId(ConnectionError_UpgradeRequired);
    reason.setArguments(arguments);
    return reason;
}

// Gives each test its own fake service and its own tab, while ServiceAccessPoint and the clock are
// shared by the whole process and must be put back afterwards. Tests drive the tab by calling it
// directly, by switching tabs through switchTo, or by emitting service events through shown.
class KRDiscoveryTabControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the tab exists, so that the rescan's seconds pass by Clock::advance and no
        // test has to wait for them.
        Clock::useTestClock();
        service = FakeKavroService::start();
        ASSERT_TRUE(service);
        ASSERT_TRUE(ServiceAccessPoint::getInstance()->tryConnectToServer());
        tab = std::make_unique<KRDiscoveryTabController>();
        tab->view()->resize(640, 420);
        tab->view()->show();
    }
    void TearDown() override
    {
        // The order matters: shown works on the tab, so it lets go of it before the tab is
        // destroyed, and the service outlives the tab that calls it.
        shown.hide();
        tab.reset();
        service.reset();
        // The access point is a singleton and notices the lost connection a little later. Waiting
        // for that lets the next SetUp connect to its own service instead of finding the old
        // connection still up.
        waitFor([] { return !ServiceAccessPoint::getInstance()->isConnected(); });
        Clock::useSystemClock();
    }

    // As the main window switches to the tab (or to another tab: it is hidden).
    void switchTo(KRTab shownTab)
    {
        // Showing the tab while it is already shown counts as selecting it again. The tests rely
        // on this to have the list read anew after setKnownDevices and to return from another page
        // to the list.
        if (shownTab == KRTab::Discovery)
            shown.show(*tab, KRTab::Discovery);
        else
            shown.hide();
    }

    // The calls the service received since the last look. A query answered means the
    // one-way messages sent before it were served (one connection serves in order).
    QStringList newCalls()
    {
        // This query is itself recorded as a call, the last one, so it is taken off the copy
        // below. The count kept still includes it. Example: after calls A, B and the query, A and
        // B are returned and 3 is kept; after C and another query, mid(3) of A, B, query, C gives
        // just C.
        ServiceAccessPoint::getInstance()->forward(&KRConnectionProtocol::getLastRescanTicks);
        QStringList all = service->calls();
        all.removeLast();
        const QStringList fresh = all.mid(m_seenCalls);
        m_seenCalls = int(all.size()) + 1;
        return fresh;
    }

    // Configure, Select and Refresh enabled?
    QList<bool> menuState()
    {
        // The answers come in the order of the tags 2, 3, 4, not in the menu's own order, which is
        // 3, 2, 4. An item missing from the menu makes the list shorter, so a comparison with
        // three values fails then too.
        QList<bool> state;
        const QList<QAction*> items = tab->buildTasksMenuItems(false, tab.get());
        for (int tag : {2, 3, 4})
            for (QAction* item : items)
                if (KRMainMenu::tagOf(item) == tag)
                    state.append(tab->validateMenuItem(item));
        // The items were built for this check alone and are in no menu, so they are deleted here.
        qDeleteAll(items);
        return state;
    }

    QString listInfo() const { return tab->listController()->discoveryInfo()->text(); }
    QString listTip() const { return tab->listController()->discoverySelectTip()->text(); }
    // Names the page shown: "list", or the info controller's sub page. Connecting and failing to
    // connect share the sub page "Connecting", so tests tell these two apart by discoveryState.
    QString page() const
    {
        return tab->shownPage() == tab->listController()->getView() ? QStringLiteral("list")
                                                                      : tab->infoController()->selectedSubPage();
    }
    QString rowName(int row) const
    {
        return NSCatTextField::fullStringValue(
            tab->outlineView()->itemAtRow(row)->getDromoViewController()->nameField());
    }

    std::unique_ptr<FakeKavroService> service;
    std::unique_ptr<KRDiscoveryTabController> tab;
    TabScopeFixture shown;
    // How many entries of the service's call record were already looked at, with newCalls' own
    // queries counted in.
    int m_seenCalls = 0;
};

}

TEST_F(KRDiscoveryTabControllerTest, SelectingTheTabListsTheKnownAppliancesByNameWithTheirCountsTexts)
{
    switchTo(KRTab::Discovery);
    EXPECT_TRUE(tab->isTabItemSelected());
    EXPECT_EQ(page(), QStringLiteral("list"));
    EXPECT_EQ(tab->outlineView()->numberOfRows(), 0);
    EXPECT_EQ(listInfo(), QStringLiteral("No Kavro appliance was found on your network."));
    EXPECT_EQ(listTip(), QStringLiteral("Make sure the appliance is turned on and connected, then choose Refresh."));
    // With no row there is nothing to configure or select, but Refresh stays available as the way
    // to find an appliance.
    EXPECT_EQ(menuState(), (QList<bool>{false, false, true}));

    service->setKnownDevices({appliance(QStringLiteral("S-1"), QStringLiteral("Den"))});
    switchTo(KRTab::Discovery);
    EXPECT_EQ(tab->rowSerials(), QStringList{QStringLiteral("S-1")});
    EXPECT_EQ(tab->selectedSerial(), QStringLiteral("S-1"));
    EXPECT_EQ(listInfo(), QStringLiteral("One Kavro appliance was found on your network."));
    EXPECT_EQ(listTip(), QStringLiteral("Select it and press Return to connect to it."));
    EXPECT_EQ(menuState(), (QList<bool>{true, true, true}));

    service->setKnownDevices({appliance(QStringLiteral("S-1"), QStringLiteral("Den")),
                              appliance(QStringLiteral("S-2"), QStringLiteral("attic"), QStringLiteral("10.0.0.2")),
                              appliance(QStringLiteral("S-3"), QStringLiteral("Basement"), QStringLiteral("10.0.0.3"))});
    switchTo(KRTab::Discovery);
    // Names are sorted without regard to case: attic, Basement, Den. By character code the
    // lower-case "attic" would come last.
    EXPECT_EQ(tab->rowSerials(), (QStringList{"S-2", "S-3", "S-1"}));
    // The first row is selected, although S-1 was selected before the tab was chosen again: that
    // choice is not carried over to the new list.
    EXPECT_EQ(tab->selectedSerial(), QStringLiteral("S-2"));
    EXPECT_EQ(listInfo(), QStringLiteral("Several Kavro appliances were found on your network."));
    EXPECT_EQ(listTip(), QStringLiteral("Select the one you want to use and press Return to connect to it."));

    // The tab's Tasks menu, in the main menu (with Return for Select) and in its own pop-up.
    QMenu* tasks = shown.tasksMenu();
    QList<int> tags;
    for (QAction* item : tasks->actions())
        tags.append(KRMainMenu::tagOf(item));
    // Select, Configure, Refresh, by their tags.
    EXPECT_EQ(tags, (QList<int>{3, 2, 4}));
    EXPECT_EQ(tasks->actions().first()->shortcut(), QKeySequence(Qt::Key_Return));
    EXPECT_EQ(tab->actionMenu()->actions().size(), 3);
    // Return belongs to the item in the main menu; the pop-up's copy of Select carries no
    // shortcut.
    EXPECT_TRUE(tab->actionMenu()->actions().first()->shortcut().isEmpty());

    // Another tab: the tab's items leave the Tasks menu.
    switchTo(KRTab::ActivityLog);
    EXPECT_FALSE(tab->isTabItemSelected());
    EXPECT_TRUE(tasks->actions().isEmpty());
}

TEST_F(KRDiscoveryTabControllerTest, AnApplianceAppearsOrChangesInPlaceAndTheSelectionFollowsIt)
{
    service->setKnownDevices({appliance(QStringLiteral("S-1"), QStringLiteral("Den")),
                              appliance(QStringLiteral("S-2"), QStringLiteral("Loft"))});
    switchTo(KRTab::Discovery);
    // A row other than the first, so that a selection falling back to the first row would be
    // noticed.
    tab->outlineView()->selectRow(1);
    ASSERT_EQ(tab->selectedSerial(), QStringLiteral("S-2"));

    tab->newDeviceDetected(appliance(QStringLiteral("S-3"), QStringLiteral("Attic")));
    // Attic sorts before Den and Loft, which pushes S-2 from row 1 to row 2. The selection is
    // expected to follow the serial, not the row number.
    EXPECT_EQ(tab->rowSerials(), (QStringList{"S-3", "S-1", "S-2"}));
    EXPECT_EQ(tab->selectedSerial(), QStringLiteral("S-2"));
    EXPECT_EQ(listInfo(), QStringLiteral("Several Kavro appliances were found on your network."));

    // The same record again changes nothing: the same rows, the same views.
    QWidget* denView = tab->outlineView()->itemAtRow(1)->getView();
    tab->newDeviceDetected(appliance(QStringLiteral("S-1"), QStringLiteral("Den")));
    EXPECT_EQ(tab->rowSerials(), (QStringList{"S-3", "S-1", "S-2"}));
    // Comparing the view's pointer shows that the row was kept, not rebuilt with equal contents.
    EXPECT_EQ(tab->outlineView()->itemAtRow(1)->getView(), denView);

    // A changed record renames its row in place; the selected appliance stays selected.
    tab->newDeviceDetected(appliance(QStringLiteral("S-2"), QStringLiteral("Cellar"), QStringLiteral("10.9.9.9")));
    // Cellar falls between Attic and Den, so the renamed S-2 moves up from row 2 to row 1 and
    // takes the selection with it.
    EXPECT_EQ(tab->rowSerials(), (QStringList{"S-3", "S-2", "S-1"}));
    EXPECT_EQ(rowName(1), QStringLiteral("Cellar"));
    EXPECT_EQ(tab->outlineView()->itemAtRow(1)->getDromoViewController()->ipField()->text(),
              QStringLiteral("IP address: 10.9.9.9"));
    EXPECT_EQ(tab->selectedSerial(), QStringLiteral("S-2"));

    // On any other page the records are ignored.
    tab->serviceInProgressToConnectToDromo(appliance(QStringLiteral("S-1"), QStringLiteral("Den")), 10);
    tab->newDeviceDetected(appliance(QStringLiteral("S-4"), QStringLiteral("Garage")));
    EXPECT_EQ(tab->rowSerials(), (QStringList{"S-3", "S-2", "S-1"}));

    // With no appliance before, the first one brings the one-appliance texts.
    service->setKnownDevices({});
    // Selecting the tab leaves the connecting page and reads the now empty list; on the connecting
    // page the next record would be ignored.
    switchTo(KRTab::Discovery);
    tab->newDeviceDetected(appliance(QStringLiteral("S-4"), QStringLiteral("Garage")));
    EXPECT_EQ(listInfo(), QStringLiteral("One Kavro appliance was found on your network."));
    EXPECT_EQ(listTip(), QStringLiteral("Select it and press Return to connect to it."));
}

TEST_F(KRDiscoveryTabControllerTest, SelectingConnectsAndTheConnectionsProgressFailureAndUpgradePagesFollow)
{
    service->setKnownDevices({appliance(QStringLiteral("S-1"), QStringLiteral("Den")),
                              appliance(QStringLiteral("S-2"), QStringLiteral("Loft"))});
    switchTo(KRTab::Discovery);
    // Drops the calls made by connecting and by selecting the tab, so that the next look shows
    // just what onDromoSelect sends.
    newCalls();

    {
        LogRecorder log;
        tab->onDromoSelect(QStringLiteral("S-9"));
        EXPECT_TRUE(log.hasMessage(QStringLiteral("kavroConfig is null")));
    }
    // For an unknown serial no connectToDromo goes out, yet the permission to connect is still
    // withdrawn and given back. Without the closing 1 the service would be left forbidden to
    // connect.
    EXPECT_EQ(newCalls(), (QStringList{"setCanConnectToDromos:0", "setCanConnectToDromos:1"}));
    // The states are compared by number in these tests: 0 the list, 1 connecting, 2 failed to
    // connect, 3 upgrade required, 4 rescan.
    EXPECT_EQ(tab->discoveryState(), 0);

    tab->onDromoSelect(QStringLiteral("S-2"));
    // The connect request stands between withdrawing the permission and giving it back, and the
    // order is checked along with the calls.
    EXPECT_EQ(newCalls(), (QStringList{"setCanConnectToDromos:0", "connectToDromo:S-2", "setCanConnectToDromos:1"}));
    EXPECT_EQ(tab->discoveryState(), 1);
    EXPECT_EQ(page(), QStringLiteral("Connecting"));
    EXPECT_EQ(menuState(), (QList<bool>{false, false, false}));
    // Connecting: no second select, no rescan.
    tab->onDromoSelect(QStringLiteral("S-1"));
    {
        LogRecorder log;
        tab->onDromoRefresh();
        EXPECT_TRUE(log.hasMessage(QStringLiteral("Skip rescan cause we are in progress of connecting")));
    }
    // Covers both attempts above: the second select did not even touch the permission to connect,
    // and the refresh sent no doDiscovery.
    EXPECT_TRUE(newCalls().isEmpty());

    tab->serviceInProgressToConnectToDromo(appliance(QStringLiteral("S-2"), QStringLiteral("Loft")), 60);
    EXPECT_EQ(tab->infoController()->progress()->value(), 60);

    // A failure without a reason: the cannot-connect page, from which one may select again.
    tab->serviceFailedToConnectToDromo(appliance(QStringLiteral("S-2"), QStringLiteral("Loft")), KRActivityInfo());
    EXPECT_EQ(tab->discoveryState(), 2);
    EXPECT_EQ(page(), QStringLiteral("Connecting"));
    EXPECT_TRUE(tab->infoController()->cannotConnectInfo()->text().contains(QStringLiteral("Loft.")));
    EXPECT_EQ(tab->infoController()->connectingError()->text(), QStringLiteral("Make sure the appliance is turned on and connected to your network, then try again."));
    // The failure page allows everything again, so the user can retry, choose another appliance or
    // rescan from there.
    EXPECT_EQ(menuState(), (QList<bool>{true, true, true}));
    EXPECT_EQ(tab->selectedSerial(), QStringLiteral("S-2"));

    // Upgrade required: without a download location, then with one.
    tab->serviceFailedToConnectToDromo(appliance(QStringLiteral("S-1"), QStringLiteral("Den")),
                                       upgradeRequired({QStringLiteral("2.1"), QStringLiteral("1.8,2.0")}));
    EXPECT_EQ(tab->discoveryState(), 3);
    EXPECT_EQ(page(), QStringLiteral("UpdateNoURL"));
    // The sentence is put together from the first argument, the appliance's name and the second
    // argument, which is shown as it came, commas included.
    EXPECT_EQ(tab->infoController()->updateNoURLFirstTextField()->text(),
              QStringLiteral("This version of Kavro speaks protocol 2.1, which Den does not offer (it offers 1.8,2.0). Update Kavro to use this appliance."));
    // S-2 was selected until now: a failure selects the appliance it tells of.
    EXPECT_EQ(tab->selectedSerial(), QStringLiteral("S-1"));
    tab->serviceFailedToConnectToDromo(
        appliance(QStringLiteral("S-1"), QStringLiteral("Den")),
        upgradeRequired({QStringLiteral("2.1"), QStringLiteral("2.0"), QStringLiteral("https://example.com/k.deb")}));
    // The same failure with a third argument, the download location, changes the sub page while
    // the state stays 3.
    EXPECT_EQ(page(), QStringLiteral("UpdateURL"));
    EXPECT_EQ(menuState(), (QList<bool>{true, true, true}));

    // Any other failure is a failure to connect; a progress event leaves the failure page.
    KRActivityInfo other;
    other.setClassId(QStringLiteral("ConnectionError.Refused"));
    tab->serviceFailedToConnectToDromo(appliance(QStringLiteral("S-1"), QStringLiteral("Den")), other);
    // The reason does have a class id, but not the one for an upgrade, so the tab goes from state
    // 3 back to 2.
    EXPECT_EQ(tab->discoveryState(), 2);
    tab->serviceInProgressToConnectToDromo(appliance(QStringLiteral("S-1"), QStringLiteral("Den")), 5);
    EXPECT_EQ(tab->discoveryState(), 1);

    // Selecting the tab again shows the list, whatever page was shown.
    switchTo(KRTab::Discovery);
    EXPECT_EQ(page(), QStringLiteral("list"));
    EXPECT_EQ(tab->discoveryState(), 0);
}

TEST_F(KRDiscoveryTabControllerTest, ARescanRunsSixTicksASecondApartThenListsTheApplianceKnownThen)
{
    service->setKnownDevices({appliance(QStringLiteral("S-1"), QStringLiteral("Den"))});
    switchTo(KRTab::Discovery);
    newCalls();
    tab->onDromoRefresh();
    // The refresh shows the rescan page and asks the service, no more. The ticks wait for the
    // service's deviceDiscovery event below.
    EXPECT_EQ(newCalls(), QStringList{QStringLiteral("doDiscovery")});
    EXPECT_EQ(tab->discoveryState(), 4);
    EXPECT_EQ(page(), QStringLiteral("Rescan"));
    // Refresh stays enabled during a rescan, unlike while connecting.
    EXPECT_EQ(menuState(), (QList<bool>{false, false, true}));
    tab->onDromoSelect(QStringLiteral("S-1"));
    EXPECT_TRUE(newCalls().isEmpty());

    // The service's new request starts the ticks and empties the list.
    tab->deviceDiscovery();
    EXPECT_EQ(tab->outlineView()->numberOfRows(), 0);
    QList<int> bar;
    // The bar lags one step behind the ticks: tick n sets it to (n - 1) * 20, so the first leaves
    // it at 0 and the fifth reaches 80.
    for (int tick = 0; tick < 5; ++tick) {
        Clock::advance(1.0);
        bar.append(tab->infoController()->rescanProgressBar()->value());
    }
    EXPECT_EQ(bar, (QList<int>{0, 20, 40, 60, 80}));
    EXPECT_EQ(tab->discoveryState(), 4);
    // Changed between the fifth and the sixth tick: S-5 can be listed below only if the appliances
    // are read when the rescan ends, not when it starts.
    service->setKnownDevices({appliance(QStringLiteral("S-1"), QStringLiteral("Den")),
                              appliance(QStringLiteral("S-5"), QStringLiteral("New"))});
    Clock::advance(1.0);
    EXPECT_EQ(tab->infoController()->rescanProgressBar()->value(), 100);
    EXPECT_EQ(tab->discoveryState(), 0);
    EXPECT_EQ(tab->rowSerials(), (QStringList{"S-1", "S-5"}));
    EXPECT_FALSE(tab->rescanTimerRunning());
}

TEST_F(KRDiscoveryTabControllerTest, SelectingTheTabDuringARecentRescanShowsTheRescanPage)
{
    switchTo(KRTab::Discovery);
    tab->deviceDiscovery();
    // The first of the six ticks; the count at the end of this test includes it.
    Clock::advance(1.0);
    // Away and back: the list, while the ticks go on.
    switchTo(KRTab::Discovery);
    EXPECT_EQ(tab->discoveryState(), 0);
    EXPECT_TRUE(tab->rescanTimerRunning());
    // Back again within 5 s of the service's request: the rescan page at 0 %.
    service->setLastRescanTicks(qint32(quint32(Clock::ticks()) - 4 * 60));
    switchTo(KRTab::Discovery);
    EXPECT_EQ(tab->discoveryState(), 4);
    EXPECT_EQ(tab->infoController()->rescanProgressBar()->value(), 0);
    switchTo(KRTab::Discovery); // state 4 now: the list
    EXPECT_EQ(tab->discoveryState(), 0);
    // Exactly 5 s back is no longer recent. The tab was on the list before, so it is the age of
    // the request, not the switch away from the rescan page, that gives the list here.
    service->setLastRescanTicks(qint32(quint32(Clock::ticks()) - 5 * 60));
    switchTo(KRTab::Discovery);
    EXPECT_EQ(tab->discoveryState(), 0);
    // The timer goes on from its count: the sixth tick ends it.
    Clock::advance(4.0);
    // One tick came before the switches and four now, which makes five. Had a switch restarted the
    // count, the timer would still be running after the next second.
    EXPECT_TRUE(tab->rescanTimerRunning());
    Clock::advance(1.0);
    EXPECT_FALSE(tab->rescanTimerRunning());
}

TEST_F(KRDiscoveryTabControllerTest, ReturnAndDoubleClickSelectOnlyOnTheListOfTheSelectedTab)
{
    service->setKnownDevices({appliance(QStringLiteral("S-1"), QStringLiteral("Den")),
                              appliance(QStringLiteral("S-2"), QStringLiteral("Loft"))});
    switchTo(KRTab::Discovery);
    // The list was filled and S-1 selected before leaving, so the tab being hidden is all that can
    // keep Return from connecting.
    switchTo(KRTab::ActivityLog);
    newCalls();
    tab->onEnterKey();
    EXPECT_TRUE(newCalls().isEmpty());
    switchTo(KRTab::Discovery);
    newCalls();
    QTest::keyClick(tab->outlineView(), Qt::Key_Return);
    // Looked up with contains, as the calls changing the permission to connect surround this one.
    EXPECT_TRUE(newCalls().contains(QStringLiteral("connectToDromo:S-1")));
    EXPECT_EQ(tab->discoveryState(), 1);

    // Back to the list first: while connecting, a further select is ignored.
    switchTo(KRTab::Discovery);
    newCalls();
    // The click goes to the second row's own view while the first row is selected, so S-2 shows
    // that the row clicked is the one connected to.
    QTest::mouseDClick(tab->outlineView()->itemAtRow(1)->getView(), Qt::LeftButton);
    EXPECT_TRUE(newCalls().contains(QStringLiteral("connectToDromo:S-2")));
}

TEST_F(KRDiscoveryTabControllerTest, ConfigureOpensTheNetworkSheetAndOnlyOkSendsTheEditedCopy)
{
    KRKavroConfiguration den = appliance(QStringLiteral("S-1"), QStringLiteral("Den"), QStringLiteral("10.0.0.9"));
    den.setAddrType(QStringLiteral("DHCP Client"));
    den.setDnsViaDhcp(QStringLiteral("true"));
    service->setKnownDevices({den});
    QWidget window;
    window.show();
    shown.setWindow(&window);
    switchTo(KRTab::Discovery);
    newCalls();

    // Cancel comes first and OK second, with the calls looked at once after both. The single
    // configureDevice expected below thus also proves that Cancel sent nothing.
    for (const bool ok : {false, true}) {
        // Queued before the sheet is opened, because opening it blocks in its own event loop until
        // a button is pressed; the timer fires inside that loop.
        QTimer::singleShot(0, [ok, &window] {
            auto* sheet = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(sheet);
            EXPECT_EQ(sheet->parentWidget(), &window);
            auto* name = sheet->findChild<QLineEdit*>();
            name->setText(QStringLiteral("Study"));
            for (QPushButton* button : sheet->findChildren<QPushButton*>())
                if (button->accessibleName() == (ok ? QStringLiteral("OK") : QStringLiteral("Cancel")))
                    button->click();
        });
        tab->onDiscoveryMenuAction(KRDiscoveryTabController::ConfigureItem);
    }
    // The edited name is the one difference from the record. Address type, address and the DNS
    // setting pass through unchanged, and fields that were not set arrive empty.
    EXPECT_EQ(newCalls(), QStringList{QStringLiteral("configureDevice:S-1|Study|DHCP Client|10.0.0.9|||true||")});
    EXPECT_EQ(den.getHumanName(), QStringLiteral("Den"));

    LogRecorder log;
    // An unknown serial is logged and opens no sheet; no timer is waiting here to answer one.
    tab->onDromoConfigureWithId(QStringLiteral("S-9"));
    EXPECT_TRUE(log.hasMessage(QStringLiteral("Invalid kavroConfig value while trying to configure a Dromo")));
    EXPECT_TRUE(newCalls().isEmpty());
}

TEST_F(KRDiscoveryTabControllerTest, TheServicesEventsReachTheTabWhileItIsSelected)
{
    switchTo(KRTab::Discovery);
    // Events are emitted here as signals, where the other tests call the tab's methods directly,
    // so the link between the two is what is tested.
    KRServiceEvents& events = shown.events();
    emit events.newDeviceDetected(appliance(QStringLiteral("S-7"), QStringLiteral("Porch")));
    EXPECT_EQ(tab->rowSerials(), QStringList{QStringLiteral("S-7")});
    emit events.serviceFailedToConnectToDromo(appliance(QStringLiteral("S-7"), QStringLiteral("Porch")),
                                            upgradeRequired({QStringLiteral("2.1"), QStringLiteral("2.0")}));
    EXPECT_EQ(tab->discoveryState(), 3);
    emit events.serviceInProgressToConnectToDromo(appliance(QStringLiteral("S-7"), QStringLiteral("Porch")), 30);
    EXPECT_EQ(tab->discoveryState(), 1);
    emit events.deviceDiscovery();
    // The service's own request brings up the rescan page without the user choosing Refresh, even
    // from the connecting page.
    EXPECT_EQ(tab->discoveryState(), 4);
    EXPECT_TRUE(tab->rescanTimerRunning());

    switchTo(KRTab::ActivityLog);
    emit events.serviceInProgressToConnectToDromo(appliance(QStringLiteral("S-7"), QStringLiteral("Porch")), 30);
    // This same event set state 1 while the tab was selected. The state staying at 4 shows that a
    // hidden tab no longer receives it.
    EXPECT_EQ(tab->discoveryState(), 4);
}
