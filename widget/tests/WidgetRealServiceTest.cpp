// The widget's script against the real KavroService with the appliance simulator: the
// figures of the open session, and the link's death and return.
#include "widget/plugin/WidgetPlugin.h"
#include "widget/tests/WidgetScript.h"

#include "platform/Clock.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"
#include "testing/endtoend/BackupRigFixture.h"

#include <gtest/gtest.h>

namespace {

class WidgetRealService : public BackupRigFixture {
protected:
    void SetUp() override
    {
        BackupRigFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Clock::useTestClock();
    }
    void TearDown() override { Clock::useSystemClock(); }
};

TEST_F(WidgetRealService, TheSessionsFiguresAndTheLinksDeath)
{
    WidgetScript script;
    ASSERT_TRUE(script.isReady()) << script.errors().toStdString();
    const QVariantMap figures = script.figures();
    EXPECT_EQ(figures.value("isConnected"), 1);
    EXPECT_EQ(figures.value("getServiceStateText"), "Kavro Service started and connected");
    EXPECT_EQ(figures.value("getDromoName"), "Basement");
    EXPECT_EQ(figures.value("getComputersBackedUp"), "1");
    EXPECT_EQ(figures.value("getFilesRemaining"), "0");
    EXPECT_EQ(figures.value("getLastCompleted"), "none");
    EXPECT_EQ(figures.value("getNeededWidth"), 168);
    // The simulator's disk of 1 TiB, with nothing stored yet.
    EXPECT_EQ(figures.value("getFreeSpaceValueAsString"), "1024.00 GB (100.00 %)");

    // The service dies: the checker looks for it again and finds it gone.
    rig.killService();
    ASSERT_TRUE(waitFor([&] { return script.figures().value("isConnected") == 0; }, 30000));
    EXPECT_EQ(script.figures().value("getDromoName"), "");
    EXPECT_EQ(script.figures().value("getFreeSpaceValueAsString"), "");

    // It comes back with its session; the next check finds it.
    QString reason;
    ASSERT_TRUE(rig.restartDaemons(&reason)) << reason.toStdString();
    ASSERT_TRUE(rig.waitForSession(testBudget(120000), &reason)) << reason.toStdString();
    EXPECT_TRUE(waitFor(
        [&] {
            Clock::advance(WidgetPlugin::kCheckSeconds);
            return script.figures().value("isConnected") == 1;
        },
        30000));
    EXPECT_EQ(script.figures().value("getServiceStateText"), "Kavro Service started and connected");
}

} // namespace
