// Stopping and restarting the daemons: systemctl stop and start of both units through the
// root runner, nothing else run as root whatever folder the command names, and every
// failure (a refused authentication, pkexec missing, systemctl failing, a daemon program
// missing) told to the user for what it is and answered as a failure; a cancelled
// authentication is answered as a failure without an alert.
#include "ActivatedMainController.h"
#include "AlertRecorder.h"

#include "client/shell/KRLocalizedFormat.h"
#include "client/shell/KavroMainController.h"
#include "client/shell/StartupItemContextCommand.h"
#include "platform/AuthorizationRecordingRunner.h"
#include "platform/Paths.h"
#include "privileged/RootAuthorization.h"
#include "testing/LogRecorder.h"
#include "testing/QtPrinters.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using ToolRun = AuthorizationRecordingRunner::Run;

// The whole command line is compared, including the order of the units and the "--" that ends
// systemctl's options, so a changed argument fails the tests.
const ToolRun kStop{"/usr/bin/systemctl", {"stop", "--", "com.kavro.KavroService.service", "com.kavro.KavroMonitor.service"}};
const ToolRun kStart{"/usr/bin/systemctl",
                 {"start", "--", "com.kavro.KavroService.service", "com.kavro.KavroMonitor.service"}};

// Looks the key up in the command's own translation context; the same key under another context
// would not be found.
QString text(const char* key)
{
    return QCoreApplication::translate("StartupItemContextCommand", key);
}

// Puts a recording runner into the process-wide Authorization, so that the commands under test go
// through their usual path while no systemctl is started. Both singletons outlive a test, which is
// why TearDown sets them back.
class DaemonCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RootAuthorization::getInstance()->setForm(RootAuthorization::ClientForm);
        auto recording = std::make_unique<AuthorizationRecordingRunner>();
        // The pointer is taken before the move, after which Authorization owns the runner and this
        // fixture only borrows it.
        runner = recording.get();
        Authorization::getInstance()->setRunner(std::move(recording));
        bin = Paths::location(Paths::BinFolder);
        installDaemons(true);
    }
    void TearDown() override
    {
        // The borrowed runner pointer must not be used after this, as its owner lets go of it
        // here.
        Authorization::getInstance()->setRunner(nullptr);
        RootAuthorization::getInstance()->setForm(RootAuthorization::InstallerForm);
    }
    // Makes the daemon programs present or absent in the bin folder. Empty files are enough
    // because nothing here runs them. A removal may find no file, so its result is not checked.
    void installDaemons(bool installed)
    {
        QDir().mkpath(bin);
        for (const char* name : {"KavroService", "KavroMonitor"}) {
            QFile program(bin + QLatin1Char('/') + QLatin1String(name));
            if (installed)
                ASSERT_TRUE(program.open(QIODevice::WriteOnly));
            else
                program.remove();
        }
    }
    // The alert for missing daemon programs, in AlertRecorder's "title|message|button" form. The
    // monitor's path fills the first placeholder and the service's the second.
    QString servicesError() const
    {
        return text("KRServicesError") + QLatin1Char('|')
            + KRLocalizedFormat::fill(text("KRCouldNotStartServices"),
                                      {bin + QStringLiteral("/KavroMonitor"), bin + QStringLiteral("/KavroService")})
            + QLatin1Char('|') + text("KROk");
    }

    AuthorizationRecordingRunner* runner = nullptr;
    QString bin;
};

TEST_F(DaemonCommandsTest, TheCommandRunsOnlySystemctlOnTheTwoUnitsWhateverFolderItNames)
{
    // It has to exist before a command is executed: a modal alert waits for a button, and the
    // recorder's timer is what presses it.
    AlertRecorder alerts;
    // A folder of the user's, even one whose name looks like a command, is never run.
    const QString usersFolder = QDir::homePath() + QStringLiteral("/bin; rm -rf ~");
    for (const bool start : {true, false}) {
        auto command = StartupItemContextCommand::startupItemContextCommandWithDaemonPath(bin, usersFolder, start);
        ASSERT_TRUE(command);
        EXPECT_TRUE(command->execute());
        EXPECT_TRUE(command->getWasCommandExecuted());
    }
    // Equality with the two fixed command lines also proves that no part of the user's folder name
    // reached them.
    EXPECT_EQ(runner->runs(), (QList<ToolRun>{kStart, kStop}));
    EXPECT_TRUE(alerts.alerts().isEmpty());

    // Without a daemon folder nothing is run and nothing is answered as done.
    auto empty = StartupItemContextCommand::startupItemContextCommand();
    EXPECT_FALSE(empty->execute());
    EXPECT_FALSE(empty->getWasCommandExecuted());
    // Still the two runs of the loop above, so the empty command added none.
    EXPECT_EQ(runner->runs().size(), 2);
}

TEST_F(DaemonCommandsTest, EachFailureIsToldForWhatItIsAndIsNoSuccess)
{
    const QString missingPrograms = servicesError();
    const auto told = [](const QString& message) {
        return QStringLiteral("Kavro Services|%1|OK").arg(message);
    };
    struct Case {
        const char* name;
        Authorization::Result authorization;
        Authorization::RunStatus systemctl;
        bool installed;
        QList<ToolRun> runs;
        QStringList alerts;
    };
    // A status with a detail: the alert is expected to add the detail after "exited with status 5:
    // ", whereas the silent failure below ends at its status number.
    Authorization::RunStatus unitMissing = AuthorizationRecordingRunner::exited(5);
    unitMissing.detail = "Failed to start com.kavro.KavroService.service: Unit com.kavro.KavroService.service not found.";
    // In the first four cases the authorization fails, so the list of runs is empty and the
    // systemctl result given there is never used. In the last one systemctl succeeds, and the
    // missing programs alone make the command fail.
    const Case cases[] = {
        // The user dismissed the password dialog: nothing to tell.
        {"cancelled authentication", Authorization::CancelledByUser, AuthorizationRecordingRunner::exited(0), true, {}, {}},
        {"refused authentication", Authorization::AuthenticationFailed, AuthorizationRecordingRunner::exited(0), true, {},
         {told("Kavro could not start its services. An administrator's authentication failed, so nothing was changed.")}},
        {"polkit unreachable", Authorization::AuthorityUnreachable, AuthorizationRecordingRunner::exited(0), true, {},
         {told("Kavro could not start its services. The system's authorisation service (polkit) could not be reached, "
               "so no administrator could be asked and nothing was changed. Check that polkit is installed and running, "
               "then try again.")}},
        {"pkexec missing", Authorization::LauncherMissing, AuthorizationRecordingRunner::exited(0), true, {},
         {told("Kavro could not start its services. Kavro asks for an administrator's password through /usr/bin/pkexec, "
               "which is not installed. Install the pkexec package, then try again.")}},
        {"systemctl fails, saying why", Authorization::Authorized, unitMissing, true, {kStart},
         {told("Kavro could not start its services. systemctl failed: exited with status 5: Failed to start "
               "com.kavro.KavroService.service: Unit com.kavro.KavroService.service not found.")}},
        {"systemctl fails silently", Authorization::Authorized, AuthorizationRecordingRunner::exited(1), true, {kStart},
         {told("Kavro could not start its services. systemctl failed: exited with status 1")}},
        // The request still goes out; the alert names both programs, the monitor first.
        {"daemons missing", Authorization::Authorized, AuthorizationRecordingRunner::exited(0), false, {kStart},
         {missingPrograms}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case begins unauthorized, so that its own start result decides and not a grant kept
        // from an earlier round.
        Authorization::getInstance()->deauthorize();
        runner->clearRuns();
        runner->setStartResult(c.authorization);
        // Capturing the case by reference is enough: the next round replaces the handler, and
        // nothing is run after the loop.
        runner->setHandler([&](const ToolRun&) { return c.systemctl; });
        installDaemons(c.installed);
        AlertRecorder alerts;
        auto command = StartupItemContextCommand::startupItemContextCommandWithDaemonPath(bin, bin, true);
        EXPECT_FALSE(command->execute());
        EXPECT_EQ(runner->runs(), c.runs);
        EXPECT_EQ(alerts.alerts(), c.alerts);
        // This flag covers each way of not getting authorized, a cancelled dialog and a missing
        // pkexec included, but not a failure of systemctl after the authorization.
        EXPECT_EQ(command->getAuthentificationFailed(), c.authorization != Authorization::Authorized);
    }
}

TEST_F(DaemonCommandsTest, RestartStopsARunningServiceFirstAndStopsAtTheFirstFailure)
{
    // Must come before activatedMainController(), which advances the test clock to let the service
    // checker make its first check.
    Clock::useTestClock();
    KavroMainController* controller = activatedMainController();
    AlertRecorder alerts;
    LogRecorder log;

    // Not running: only the start, then the status item (not installed here: logged).
    controller->serviceNotStarted();
    controller->onRestartServices();
    EXPECT_EQ(runner->runs(), QList<ToolRun>{kStart});
    EXPECT_TRUE(log.hasMessage(QStringLiteral("Unable to create a FSRef for KavroStatusItem. Error code = 2")));

    // Running: stop, then start.
    controller->serviceNotConnectedToServer();
    runner->clearRuns();
    // A service that runs without a connection to its server counts as running, so the restart
    // begins with a stop.
    controller->onRestartServices();
    EXPECT_EQ(runner->runs(), (QList<ToolRun>{kStop, kStart}));
    EXPECT_TRUE(alerts.alerts().isEmpty());

    // A stop that fails ends the restart: told once, nothing started.
    runner->clearRuns();
    // Only the stop fails. A start would succeed and be recorded, so a restart that went on after
    // the failed stop would show up as a second run.
    runner->setHandler([](const ToolRun& run) {
        return AuthorizationRecordingRunner::exited(run.arguments.first() == "stop" ? 5 : 0);
    });
    controller->onRestartServices();
    EXPECT_EQ(runner->runs(), QList<ToolRun>{kStop});
    // A single entry: the failure is told by the stop and not repeated by the restart around it.
    EXPECT_EQ(alerts.alerts(),
              QStringList{"Kavro Services|Kavro could not stop its services. systemctl failed: exited with status 5|OK"});

    // Stop is a stop whatever the state.
    runner->clearRuns();
    // The recorder still holds the alert of the failed stop, which the last check would otherwise
    // count.
    alerts.clear();
    // An empty handler takes the failing stop away; if it stayed, this stop would fail too and
    // raise an alert.
    runner->setHandler({});
    controller->onStopServices();
    EXPECT_EQ(runner->runs(), QList<ToolRun>{kStop});
    EXPECT_TRUE(alerts.alerts().isEmpty());
    // The clock is shared by the whole process, so later tests would otherwise run on one that
    // moves only when advanced.
    Clock::useSystemClock();
}

}
