// The status strip with the process-wide service link to a fake service.
#include "client/controls/NSCatTextField.h"
#include "client/shell/KRActivityFormatterBuilder.h"
#include "client/shell/KRLocalizedFormat.h"
#include "client/shell/KRPieView.h"
#include "client/shell/KRStatusBarViewController.h"
#include "client/shell/ServiceAccessPoint.h"
#include "client/shell/ServiceCallBackAccessPoint.h"
#include "client/testing/FakeKavroService.h"
#include "client/testing/StatusStripFixture.h"
#include "core/util/KRConversionUtilities.h"
#include "platform/Clock.h"
#include "platform/Codable.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace {

// The strip with the service access point linked to a fake service.
class KRStatusBarViewControllerTest : public StatusStripFixture {
protected:
    void SetUp() override
    {
        service = FakeKavroService::start();
        ASSERT_TRUE(service);
        ASSERT_TRUE(ServiceAccessPoint::getInstance()->tryConnectToServer());
        showStrip();
    }
    void TearDown() override
    {
        strip.reset();
        service.reset();
        waitFor([] { return !ServiceAccessPoint::getInstance()->isConnected(); });
    }

    std::unique_ptr<FakeKavroService> service;
};

} // namespace

TEST_F(KRStatusBarViewControllerTest, OnlyTheConnectedStateShowsTheLinesAndFollowsTheServicesEvents)
{
    EXPECT_EQ(strip->getServiceState(), KRStatusBarViewController::Unknown);
    EXPECT_TRUE(field("KRSVBCFilesToBackUp")->isHidden());
    EXPECT_EQ(field("KRSVBCApplianceFreeSpace")->text(), QString());
    for (int state : {1, 2, 3, 7}) {
        strip->setServiceState(KRStatusBarViewController::Connected);
        strip->setServiceState(KRStatusBarViewController::Connected);
        EXPECT_TRUE(strip->followsServiceEvents());
        EXPECT_FALSE(field("KRSVBCFilesToBackUp")->isHidden());
        EXPECT_FALSE(field("KRSVBCLastActivity")->isHidden());

        strip->setServiceState(state);
        EXPECT_EQ(strip->getServiceState(), state);
        EXPECT_FALSE(strip->followsServiceEvents()) << state;
        EXPECT_TRUE(field("KRSVBCFilesToBackUp")->isHidden()) << state;
        EXPECT_TRUE(field("KRSVBCLastActivity")->isHidden()) << state;
    }
    // Each entry into the connected state updates again.
    EXPECT_EQ(service->calls().count(QStringLiteral("getNumberOfFilesOutOfSynch")), 8);
}

TEST_F(KRStatusBarViewControllerTest, EnteringTheConnectedStateShowsTheServicesFigures)
{
    const KRActivityInfo first = backedUp(QStringLiteral("/home/u/a.txt"));
    const KRActivityInfo last = backedUp(QStringLiteral("/home/u/b.txt"));
    service->setNumberOfFilesOutOfSynch(12);
    service->setActivities({codableVariant(first), codableVariant(last)});
    service->setApplianceInfo(appliance(200, 800));
    strip->setServiceState(KRStatusBarViewController::Connected);

    EXPECT_EQ(strip->getFileInBackups(), 12);
    EXPECT_EQ(field("KRSVBCFilesToBackUp")->text(), KRLocalizedFormat::fill(text("KRSVBCFileBackupsFormatter"), {"12"}));
    EXPECT_EQ(NSCatTextField::fullStringValue(field("KRSVBCLastActivity")),
              KRLocalizedFormat::fill(text("KRSVBCLastActivityFormatter"), {messageOf(last)}));
    EXPECT_TRUE(messageOf(last).contains(QStringLiteral("b.txt")));
    EXPECT_FLOAT_EQ(strip->getView()->findChild<KRPieView*>()->getEndAngle(), 72);

    // A service that fails leaves 0 files and no activity; the free space keeps its text.
    const QString freeSpace = field("KRSVBCApplianceFreeSpace")->text();
    service->setFailing(true);
    strip->setServiceState(KRStatusBarViewController::Connected);
    EXPECT_EQ(strip->getFileInBackups(), 0);
    EXPECT_EQ(NSCatTextField::fullStringValue(field("KRSVBCLastActivity")),
              KRLocalizedFormat::fill(text("KRSVBCLastActivityFormatter"), {text("KRSVBCNone")}));
    EXPECT_EQ(field("KRSVBCApplianceFreeSpace")->text(), freeSpace);
}

TEST_F(KRStatusBarViewControllerTest, TheServicesEventsReachTheStripOnlyWhileConnected)
{
    strip->setServiceState(KRStatusBarViewController::Connected);
    KRServiceEvents* events = ServiceAccessPoint::getInstance()->events();
    emit events->numberOfFilesOutOfSynchChanged(QVariant(5));
    EXPECT_EQ(strip->getFileInBackups(), 5);
    strip->setServiceState(KRStatusBarViewController::NotConnected);
    emit events->numberOfFilesOutOfSynchChanged(QVariant(9));
    EXPECT_EQ(strip->getFileInBackups(), 5);
}

TEST_F(KRStatusBarViewControllerTest, AStripWhoseWindowIsGoneStillLeavesTheServicesEvents)
{
    strip->setServiceState(KRStatusBarViewController::Connected);
    auto* window = new QWidget;
    strip->getView()->setParent(window);
    delete window;
    EXPECT_EQ(strip->getView(), nullptr);
    strip.reset();
    // Nothing is left to reach.
    emit ServiceAccessPoint::getInstance()->events()->numberOfFilesOutOfSynchChanged(QVariant(3));
}
