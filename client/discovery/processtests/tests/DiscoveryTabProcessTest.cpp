// The Discovery tab against the real KavroService and KavroMonitor with the appliance
// simulator (BackupRig): after the user leaves the session, a second appliance is heard on
// a rescan and is gone once turned off, a connection the appliance refuses shows the
// cannot-connect page, and an appliance offering only older protocols the upgrade page.
// An appliance given a new address is listed where it answers while the service checks it
// there, and its session comes back on its own. A screenshot of each is kept under
// build/artefacts/Kavro/.
#include "client/controls/KRShadowTextField.h"
#include "client/discovery/KRDiscoveryInfoController.h"
#include "client/discovery/KRDiscoveryListController.h"
#include "client/discovery/KRDiscoveryTabController.h"
#include "client/discovery/KRDromoListView.h"
#include "client/discovery/KRDromoNode.h"
#include "client/shell/KRShellResources.h"
#include "client/shell/ServiceAccessPoint.h"
#include "client/testing/Screenshots.h"
#include "client/testing/TabScopeFixture.h"
#include "client/testing/XvfbTestEnvironment.h"
#include "core/protocols/KRConnectionProtocol.h"
#include "platform/NotificationCenter.h"
#include "testing/WaitFor.h"
#include "testing/endtoend/BackupRig.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

const QString kRigAppliance = QStringLiteral("SIM-0042");

class DiscoveryTabProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KAVRO_REQUIRE_XVFB();
        KRShellResources::installTexts();
        QString reason;
        if (!rig.start(&reason)) {
            if (rig.isUnavailableHere())
                GTEST_SKIP() << reason.toStdString();
            FAIL() << reason.toStdString();
        }
        ASSERT_TRUE(rig.waitForSession(testBudget(120000), &reason)) << reason.toStdString();
        ASSERT_TRUE(ServiceAccessPoint::getInstance()->tryConnectToServer());
    }

    // The tab's state and rows once the condition holds, serving the events meanwhile.
    bool waitForTab(const std::function<bool()>& condition, int milliseconds = 60000)
    {
        return rig.waitUntil(
            [&] {
                QApplication::processEvents();
                return condition();
            },
            testBudget(milliseconds));
    }
    void keep(const QString& name) { EXPECT_TRUE(saveScreenshot(tab->view(), name)); }
    QString describe() const
    {
        return QStringLiteral("state %1, rows %2").arg(tab->discoveryState()).arg(tab->rowSerials().join(QLatin1Char(',')));
    }

    BackupRig rig{QStringLiteral(KAVRO_BINARY_DIR), QStringLiteral(KAVRO_SOURCE_DIR)};
    std::unique_ptr<KRDiscoveryTabController> tab;
};

// The appliance announces itself every 2 s, as it may unasked.
class MovedApplianceTabTest : public DiscoveryTabProcessTest {
protected:
    void SetUp() override
    {
        rig.setApplianceAnnounceInterval(2.0);
        DiscoveryTabProcessTest::SetUp();
    }

    // Whether the service told of that event since the index.
    bool toldSince(qsizetype first, const char* selector)
    {
        const QList<QJsonObject> events = rig.events();
        for (qsizetype i = first; i < events.size(); ++i)
            if (events.at(i).value("selectorName").toString() == QLatin1String(selector))
                return true;
        return false;
    }
    // The events since the index, one line each, for a failure's message.
    std::string eventsSince(qsizetype first)
    {
        QStringList lines;
        const QList<QJsonObject> events = rig.events();
        for (qsizetype i = first; i < events.size(); ++i)
            lines << QString::fromUtf8(QJsonDocument(events.at(i)).toJson(QJsonDocument::Compact)).left(300);
        return lines.join(QLatin1Char('\n')).toStdString();
    }
};

}

TEST_F(DiscoveryTabProcessTest, TheTabFollowsTheAppliancesOnTheNetworkAndTheConnectionsOutcome)
{
    ServiceAccessPoint* service = ServiceAccessPoint::getInstance();
    // The user leaves the session; the service stays without one.
    service->forward(&KRConnectionProtocol::setCanConnectToDromos, false);
    service->forward(&KRConnectionProtocol::disconnectFromDromo, true);
    tab = std::make_unique<KRDiscoveryTabController>();
    tab->view()->resize(640, 420);
    tab->view()->show();
    // Shown as the main window shows it, with the events the client's link delivers.
    TabScopeFixture shown(nullptr, service->events());
    shown.show(*tab, KRTab::Discovery);
    ASSERT_TRUE(waitForTab([&] { return tab->rowSerials() == QStringList{kRigAppliance}; })) << describe().toStdString();

    // A second appliance is heard on a rescan.
    QString reason;
    QJsonObject loft = BackupRig::discoveryAnswer(QStringLiteral("L0F7"), QStringLiteral("Loft"), QStringLiteral("192.0.2.7"));
    ASSERT_TRUE(rig.setDiscoveredAppliances({loft}, false, &reason)) << reason.toStdString();
    tab->onDromoRefresh();
    EXPECT_EQ(tab->discoveryState(), KRDiscoveryTabController::RescanState);
    ASSERT_TRUE(waitForTab([&] {
        return tab->discoveryState() == KRDiscoveryTabController::ListState
            && tab->rowSerials() == QStringList{kRigAppliance, QStringLiteral("L0F7")};
    })) << describe().toStdString();
    keep(QStringLiteral("Discovery-Process-TwoAppliances"));

    // Turned off, it is gone after the next rescan.
    loft.insert(QStringLiteral("silent"), true);
    ASSERT_TRUE(rig.setDiscoveredAppliances({loft}, false, &reason)) << reason.toStdString();
    tab->onDromoRefresh();
    ASSERT_TRUE(waitForTab([&] {
        return tab->discoveryState() == KRDiscoveryTabController::ListState && tab->rowSerials() == QStringList{kRigAppliance};
    })) << describe().toStdString();

    // The appliance refuses the session: the cannot-connect page.
    rig.simulator().setMethodActions(QStringLiteral("login.getSession"), QJsonArray{QJsonObject{{"http", 403}}});
    tab->onDromoSelect(kRigAppliance);
    ASSERT_TRUE(waitForTab([&] { return tab->discoveryState() == KRDiscoveryTabController::FailedState; }))
        << describe().toStdString();
    EXPECT_TRUE(tab->infoController()->cannotConnectInfo()->text().contains(QStringLiteral("Basement.")));
    keep(QStringLiteral("Discovery-Process-Refused"));

    // Only older protocols: the upgrade page, without a download location.
    rig.simulator().setMethodActions(QStringLiteral("login.getSession"), {});
    rig.simulator().setProtocolVersions(QJsonArray{"1.0", "2.0"});
    tab->onDromoSelect(kRigAppliance);
    ASSERT_TRUE(waitForTab([&] { return tab->discoveryState() == KRDiscoveryTabController::UpgradeState; }))
        << describe().toStdString();
    EXPECT_EQ(tab->infoController()->selectedSubPage(), QStringLiteral("UpdateNoURL"));
    EXPECT_TRUE(tab->infoController()->updateNoURLFirstTextField()->text().contains(QStringLiteral("1.0,2.0")));
    keep(QStringLiteral("Discovery-Process-UpgradeRequired"));

    // The appliance speaks the protocol again: the connection goes through.
    rig.simulator().setProtocolVersions(QJsonArray{"2.1"});
    tab->onDromoSelect(kRigAppliance);
    EXPECT_TRUE(waitForTab([&] { return service->forward(&KRConnectionProtocol::isSessionStarted); }, 120000));
    EXPECT_EQ(tab->discoveryState(), KRDiscoveryTabController::ConnectingState);
}

// The appliance starts again on another address (a new lease) while its session runs. The
// service tries the address where its key was checked, and once that failed, the new one,
// where the key check passes: the session is back within a minute, without the user. A
// rescan meanwhile lists the appliance where it answers, rather than no appliance at all.
TEST_F(MovedApplianceTabTest, AnApplianceAtANewAddressIsListedThereAndItsSessionComesBack)
{
    ServiceAccessPoint* service = ServiceAccessPoint::getInstance();
    tab = std::make_unique<KRDiscoveryTabController>();
    tab->view()->resize(640, 420);
    tab->view()->show();
    TabScopeFixture shown(nullptr, service->events());
    shown.show(*tab, KRTab::Discovery);

    const QString former = rig.simulator().address();
    const qsizetype seen = rig.events().size();
    QString reason;
    ASSERT_TRUE(rig.moveAppliance(&reason)) << reason.toStdString();
    QElapsedTimer sinceTheMove;
    sinceTheMove.start();
    const QString moved = rig.simulator().address();
    ASSERT_NE(moved, former);

    // The former address failed once, as the tab shows; the new one waits for the connect
    // timer's next try.
    ASSERT_TRUE(waitForTab([&] {
        return toldSince(seen, "serviceFailedToConnectToDromo:reason:")
            && tab->discoveryState() == KRDiscoveryTabController::FailedState;
    })) << describe().toStdString() << "\n" << eventsSince(seen);
    tab->onDromoRefresh();
    ASSERT_TRUE(waitForTab([&] { return tab->discoveryState() != KRDiscoveryTabController::RescanState; }))
        << describe().toStdString();
    ASSERT_EQ(tab->discoveryState(), KRDiscoveryTabController::ListState)
        << describe().toStdString() << "\n" << eventsSince(seen);
    EXPECT_EQ(tab->rowSerials(), QStringList{kRigAppliance}) << describe().toStdString();
    if (tab->rowSerials().size() == 1) {
        const KRDromoNodePtr row = tab->listController()->getKavrosOutlineView()->itemAtRow(0);
        EXPECT_EQ(row->getKavroConfiguration()->getIpAddress(), moved);
    }
    EXPECT_EQ(tab->listController()->discoveryInfo()->text(),
              QStringLiteral("One Kavro appliance was found on your network."));
    keep(QStringLiteral("Discovery-Process-MovedAppliance"));

    const int left = testBudget(60000) - int(sinceTheMove.elapsed());
    EXPECT_TRUE(rig.waitUntil(
        [&] {
            QApplication::processEvents();
            if (!service->forward(&KRConnectionProtocol::isSessionStarted))
                return false;
            const std::optional<KRKavroConfiguration> selected = service->forward(&KRConnectionProtocol::getSelectedDromo);
            return selected && selected->getIpAddress() == moved;
        },
        qMax(left, 0)))
        << "no session at " << moved.toStdString() << " within a minute of the move; " << describe().toStdString()
        << "\n" << rig.serviceLogExcerpt(moved).toStdString();
}
