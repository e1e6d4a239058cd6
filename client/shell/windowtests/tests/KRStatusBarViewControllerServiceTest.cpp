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

#include <functional>
#include <memory>

namespace {

// The strip with the service access point linked to a fake service.
class KRStatusBarViewControllerTest : public StatusStripFixture {
protected:
    // The link is made before the strip is shown, so the tests can enter the connected state at
    // once. A failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        service = FakeKavroService::start();
        ASSERT_TRUE(service);
        ASSERT_TRUE(ServiceAccessPoint::getInstance()->tryConnectToServer());
        showStrip();
    }
    // The strip goes first, while the link it may be following still exists. The wait lets the
    // link drop before the next SetUp connects to a new fake; its result isn't checked, so a
    // timeout here is no failure by itself.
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
    // A round enters the connected state twice and then leaves it for another value, which must
    // both hide the lines and end the following of events.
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
    // Two activities with different files, so that the test can tell which end of the list the
    // strip takes: the last one, b.txt.
    service->setActivities({codableVariant(first), codableVariant(last)});
    service->setApplianceInfo(appliance(200, 800));
    // The figures have to be in the fake before this call, because entering the state is what
    // fetches them.
    strip->setServiceState(KRStatusBarViewController::Connected);

    EXPECT_EQ(strip->getFileInBackups(), 12);
    EXPECT_EQ(field("KRSVBCFilesToBackUp")->text(), KRLocalizedFormat::fill(text("KRSVBCFileBackupsFormatter"), {"12"}));
    EXPECT_EQ(NSCatTextField::fullStringValue(field("KRSVBCLastActivity")),
              KRLocalizedFormat::fill(text("KRSVBCLastActivityFormatter"), {messageOf(last)}));
    // The expected line above is built with the same helper, so this makes sure that its message
    // really names the file.
    EXPECT_TRUE(messageOf(last).contains(QStringLiteral("b.txt")));
    // 200 free of 200 + 800 is 20 percent, and 20 percent of 360 degrees is 72.
    EXPECT_FLOAT_EQ(strip->getView()->findChild<KRPieView*>()->getEndAngle(), 72);

    // A service that fails leaves 0 files and no activity; the free space keeps its text.
    const QString freeSpace = field("KRSVBCApplianceFreeSpace")->text();
    service->setFailing(true);
    // The strip is already connected; setting the state again makes it ask the service that now
    // fails.
    strip->setServiceState(KRStatusBarViewController::Connected);
    EXPECT_EQ(strip->getFileInBackups(), 0);
    EXPECT_EQ(NSCatTextField::fullStringValue(field("KRSVBCLastActivity")),
              KRLocalizedFormat::fill(text("KRSVBCLastActivityFormatter"), {text("KRSVBCNone")}));
    EXPECT_EQ(field("KRSVBCApplianceFreeSpace")->text(), freeSpace);
}

// Each event the strip follows changes its line while connected, and no longer once it is not.
TEST_F(KRStatusBarViewControllerTest, TheServicesEventsReachTheStripOnlyWhileConnected)
{
    // The tests emit on this object directly, so the events reach the strip without a message from
    // the fake service.
    KRServiceEvents* events = ServiceAccessPoint::getInstance()->events();
    const auto freeSpace = [&] { return field("KRSVBCApplianceFreeSpace")->text(); };
    const auto filesToBackUp = [&] { return QString::number(strip->getFileInBackups()); };
    const auto lastActivity = [&] { return NSCatTextField::fullStringValue(field("KRSVBCLastActivity")); };
    const auto lastActivityOf = [&](const char* path) {
        return KRLocalizedFormat::fill(text("KRSVBCLastActivityFormatter"), {messageOf(backedUp(QString::fromLatin1(path)))});
    };
    // The readers are functions because each is called several times, before and after a post. The
    // expected text belongs to the first value; the second one differs, so that it would show if
    // it got through.
    const struct {
        const char* event;
        std::function<void(int)> post; // the first or the second of two different values
        std::function<QString()> shown;
        // For the free space, 200 free and 800 used give 200 * 1024 for the conversion from KB and
        // 200 / 1000 = 20.0 percent.
        QString expected;
    } cases[] = {
        {"the appliance's figures",
         [&](int n) { emit events->setApplianceInfo(n == 1 ? appliance(200, 800) : appliance(100, 900)); }, freeSpace,
         KRLocalizedFormat::fill(QCoreApplication::translate("KRStatusTabController", "KRStatusServerDiskFree"),
                                 {KRConversionUtilities::convertTruncatedKBytesToAproperlyWithMeasureUnit(QVariant(200 * 1024)),
                                  QStringLiteral("20.0")})},
        {"the files to back up", [&](int n) { emit events->numberOfFilesOutOfSynchChanged(QVariant(n == 1 ? 5 : 9)); },
         filesToBackUp, QStringLiteral("5")},
        {"a new activity",
         [&](int n) { emit events->newActivityAvailable(backedUp(n == 1 ? QStringLiteral("/home/u/a.txt") : QStringLiteral("/home/u/b.txt"))); },
         lastActivity, lastActivityOf("/home/u/a.txt")},
        {"new activities",
         [&](int n) { emit events->newActivitiesAvailable({backedUp(n == 1 ? QStringLiteral("/home/u/c.txt") : QStringLiteral("/home/u/d.txt"))}); },
         lastActivity, lastActivityOf("/home/u/c.txt")},
    };
    // Both activity rows read the same line, and so they use four different files: what the third
    // row leaves behind can't pass for the result of the fourth.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        strip->setServiceState(KRStatusBarViewController::Connected);
        // Read after entering the state, since that call updates the lines by itself.
        const QString before = c.shown();
        // The line is read straight after the post with no event loop in between, so the strip
        // must handle the event within the emit.
        c.post(1);
        // Guards against a line that already showed the expected text and never changed.
        EXPECT_NE(c.shown(), before);
        EXPECT_EQ(c.shown(), c.expected);
        strip->setServiceState(KRStatusBarViewController::NotConnected);
        c.post(2);
        // For the files to back up, 5 was shown and 9 is posted after leaving the state, so 5 must
        // remain.
        EXPECT_EQ(c.shown(), c.expected);
    }
}

TEST_F(KRStatusBarViewControllerTest, AStripWhoseWindowIsGoneStillLeavesTheServicesEvents)
{
    // Connected first, so that there is a subscription to leave behind.
    strip->setServiceState(KRStatusBarViewController::Connected);
    auto* window = new QWidget;
    strip->getView()->setParent(window);
    // A QWidget deletes its children, so the strip's view goes with the window while the strip
    // itself lives on.
    delete window;
    EXPECT_EQ(strip->getView(), nullptr);
    // The strip has to leave the events without going through its view. Nothing is compared after
    // the emit below: a strip still subscribed would be called after its destruction. The second
    // reset in TearDown finds the pointer empty and does nothing.
    strip.reset();
    // Nothing is left to reach.
    emit ServiceAccessPoint::getInstance()->events()->numberOfFilesOutOfSynchChanged(QVariant(3));
}
