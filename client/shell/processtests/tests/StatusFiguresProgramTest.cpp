// The shell's tabs through the program, the real daemons and an appliance that counts its
// computers itself: this computer's first connection counts it among them, the Status and
// Activity tabs' tables are written in the window's font, the status strip shows a whole
// path where it has room for it, and the service goes on polling the appliance while the
// program runs. (A program whose setup wizard was never completed disconnects the session
// on purpose, until the wizard's end connects again: no poll then is no fault.)
#include "client/testing/KavroProgramFixture.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

namespace {

using ShellTabs = KavroProgram;

TEST_F(ShellTabs, TheFirstConnectionCountsThisComputerAmongTheAppliancesComputers)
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

TEST_F(ShellTabs, TheTablesUseTheWindowsFontAndTheStripShowsAWholePathWithRoomForIt)
{
    startRigSession();
    if (IsSkipped() || HasFatalFailure())
        return;
    QJsonObject shown;
    ASSERT_TRUE(waitForState(4, kConnectedTabs, &shown)) << QJsonDocument(shown).toJson().toStdString();
    const QString font = shown.value("font").toString();
    ASSERT_FALSE(font.isEmpty());
    EXPECT_EQ(widgetNamed(shown, QStringLiteral("Alerts")).value("font").toString(), font);

    // A backup makes activities naming its files.
    const QString folder = m_home + QStringLiteral("/Documents");
    BackupRig::makeSampleFolder(folder, 1, false);
    ASSERT_TRUE(giveToUser(folder));
    ASSERT_EQ(m_rig.runClient({"register", "add-folder", folder}), 0);
    // The status strip's last activity, a path in the window's width of room, shows whole.
    ASSERT_TRUE(waitForProgram(
        [&](const QJsonObject& d) {
            return widgetNamed(d, QStringLiteral("Last activity")).value("fullText").toString().contains(folder);
        },
        60000, &shown))
        << QJsonDocument(widgetNamed(shown, QStringLiteral("Last activity"))).toJson().toStdString();
    QJsonObject lastActivity = widgetNamed(shown, QStringLiteral("Last activity"));
    EXPECT_EQ(lastActivity.value("text").toString(), lastActivity.value("fullText").toString());
    EXPECT_TRUE(lastActivity.value("fits").toBool());
    // So too when the strip comes back with the session.
    ASSERT_EQ(m_rig.runClient({"register", "disconnect"}), 0);
    ASSERT_TRUE(waitForState(3, kNotConnectedTabs, &shown)) << QJsonDocument(shown).toJson().toStdString();
    ASSERT_EQ(m_rig.runClient(
                  {"register", "connect", "SIM-0042", "wait", "serviceDidConnectToDromo:", testBudgetSeconds(120)}),
              0);
    ASSERT_TRUE(waitForState(4, kConnectedTabs, &shown)) << QJsonDocument(shown).toJson().toStdString();
    lastActivity = widgetNamed(shown, QStringLiteral("Last activity"));
    EXPECT_EQ(lastActivity.value("text").toString(), lastActivity.value("fullText").toString());
    EXPECT_TRUE(lastActivity.value("fits").toBool()) << QJsonDocument(lastActivity).toJson().toStdString();
    keepScreenshot(QStringLiteral("Status-strip-after-reconnection"));

    // The Activity tab, the fifth segment of the connected set, newest first.
    shown = dump(QStringLiteral("4"));
    ASSERT_TRUE(waitForProgram(
        [](const QJsonObject& d) {
            return d.value("selectedTab").toInt() == 6 && !widgetNamed(d, QStringLiteral("Activities")).isEmpty();
        },
        30000, &shown));
    EXPECT_EQ(widgetNamed(shown, QStringLiteral("Activities")).value("font").toString(), font);
    keepScreenshot(QStringLiteral("Activity-newest-first"));
}

} // namespace

namespace {

using IdleSession = KavroProgram;

// The service's polls of the appliance in a span: client.getWork as the simulator saw it.
qsizetype pollsIn(BackupRig& rig)
{
    return rig.simulator().requestedMethods().count(QStringLiteral("client.getWork"));
}

TEST_F(IdleSession, ThePollsGoOnWhileTheProgramRunsAsTheConsoleUser)
{
    startRigSession();
    if (IsSkipped() || HasFatalFailure())
        return;
    QJsonObject shown;
    ASSERT_TRUE(waitForState(4, kConnectedTabs, &shown, 120000)) << QJsonDocument(shown).toJson().toStdString();
    // Nothing to do: the appliance answers each poll with a sleep of 200 ms, and the
    // service asks again at once, for as long as the session runs, whatever the program
    // shows meanwhile.
    for (const QString& segment : {QStringLiteral("Backup and Restore"), QStringLiteral("Activity"), QStringLiteral("Status")}) {
        const qsizetype before = pollsIn(m_rig);
        dump(segment);
        m_rig.waitUntil([] { return false; }, 10000);
        const qsizetype polls = pollsIn(m_rig) - before;
        EXPECT_GE(polls, 10) << "in 10 s with the " << segment.toStdString() << " tab shown";
    }
    EXPECT_TRUE(m_kavro.isRunning());
}

} // namespace
