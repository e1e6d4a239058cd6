// The Status tab's figures through the program, the real daemons and an appliance that
// counts its computers itself: this computer's first connection counts it among them.
#include "client/testing/KavroProgramFixture.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using StatusFigures = KavroProgram;

TEST_F(StatusFigures, TheFirstConnectionCountsThisComputerAmongTheAppliancesComputers)
{
    // No fixed count: the appliance tells how many computers it knows.
    m_rig.setApplianceInfo(QJsonObject{{"name", "Basement"}});
    startRigSession();
    if (IsSkipped() || HasFatalFailure())
        return;
    QJsonObject shown;
    ASSERT_TRUE(waitForState(4, kConnectedTabs, &shown)) << QJsonDocument(shown).toJson().toStdString();
    EXPECT_EQ(widgetNamed(shown, QStringLiteral("Clients")).value("text").toString(),
              QStringLiteral("Computers backed up: 1"));
    keepScreenshot(QStringLiteral("Status-first-connection"));
}

} // namespace
