// The first-run wizard of the real program, with the real daemons and the appliance
// simulator in their own network, where the desktop user may not ping the appliance: the
// user may not open a ping socket (the kernel's default ping_group_range), or the appliance
// drops echo requests. The name step still passes, the appliance answering on its HTTP
// port as it answers the service; the steps done then carry their check marks.
#include "client/testing/KavroProgramFixture.h"

#include <gtest/gtest.h>

namespace {

class WizardReachability : public KavroProgram {
protected:
    void SetUp() override
    {
        prepareUser(false);
        if (IsSkipped() || HasFatalFailure())
            return;
        startRigSession();
    }

    // Sets a network setting of the rig's network, where the program runs.
    static void setNetwork(const QString& setting)
    {
        ASSERT_EQ(ChildProcess::run(QStringLiteral("sysctl"), {"-q", "-w", setting}, testBudget(10000)), 0) << setting.toStdString();
    }

    static QJsonObject wizardIn(const QJsonObject& dump)
    {
        const QList<QJsonObject> wizards = windowsNamed(dump, QStringLiteral("Setup wizard"));
        return wizards.isEmpty() ? QJsonObject() : wizards.first();
    }
    bool waitForStep(const QString& title, QJsonObject* shown)
    {
        return waitForProgram(
            [&](const QJsonObject& d) { return textsIn(wizardIn(d), QStringLiteral("Step title")).value(0) == title; },
            60000, shown);
    }

    // From Welcome over the name step (one appliance: no Find step) to the password step.
    void passTheNameStep(const QString& screenshot)
    {
        startProgram();
        if (HasFatalFailure())
            return;
        QJsonObject shown;
        ASSERT_TRUE(waitForStep(QStringLiteral("Welcome to Kavro"), &shown)) << QJsonDocument(shown).toJson().toStdString();
        act(QStringLiteral("Setup wizard"), {{QStringLiteral("Next"), QString()}});
        ASSERT_TRUE(waitForStep(QStringLiteral("Name your appliance"), &shown)) << QJsonDocument(shown).toJson().toStdString();
        act(QStringLiteral("Setup wizard"), {{QStringLiteral("Next"), QString()}});
        // The echo goes unanswered for up to 4 s before the connection is tried.
        ASSERT_TRUE(waitForStep(QStringLiteral("Choose a privacy password"), &shown))
            << QJsonDocument(shown.value("windows").toArray()).toJson().toStdString();
        keepWindow(wizardIn(shown), screenshot);
    }
};

TEST_F(WizardReachability, TheNameStepPassesWhereTheUserMayNotOpenAPingSocket)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    setNetwork(QStringLiteral("net.ipv4.ping_group_range=1 0"));
    passTheNameStep(QStringLiteral("Wizard-no-ping-socket"));
}

TEST_F(WizardReachability, TheNameStepPassesWhereTheApplianceDropsEchoRequests)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    setNetwork(QStringLiteral("net.ipv4.ping_group_range=0 2147483647"));
    setNetwork(QStringLiteral("net.ipv4.icmp_echo_ignore_all=1"));
    passTheNameStep(QStringLiteral("Wizard-echo-dropped"));
}

} // namespace
