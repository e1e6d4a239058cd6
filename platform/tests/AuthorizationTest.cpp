// Authorisation once per process, the launcher's status, the runner's request framing, and
// systemctl's arguments for the daemons' units, with a recording runner in place of root.
#include <gtest/gtest.h>

#include "platform/Authorization.h"
#include "platform/AuthorizationProtocol.h"
#include "platform/AuthorizationRecordingRunner.h"
#include "platform/LaunchControl.h"
#include "testing/QtPrinters.h"

#include <string>
#include <vector>

namespace {

using Recorded = AuthorizationRecordingRunner::Run;

// Authorization is one instance for the whole process and outlives a test, so each test puts in a
// fresh runner and TearDown takes it out again, with its recorded runs, handler and start result.
class WithRecordingRunner : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto runner = std::make_unique<AuthorizationRecordingRunner>();
        // Taken before the move, which leaves runner empty; from then on m_runner only borrows the
        // object.
        m_runner = runner.get();
        Authorization::getInstance()->setRunner(std::move(runner));
    }
    void TearDown() override { Authorization::getInstance()->setRunner(nullptr); }

    AuthorizationRecordingRunner* m_runner = nullptr;
};

}

TEST(AuthorizationLauncher, OnlyADismissedDialogIsACancellation)
{
    EXPECT_EQ(Authorization::resultOfLauncherStatus(126), Authorization::CancelledByUser);
    // Status 0 is in the list too: a launcher that has ended, even with success, gives no
    // authorisation.
    for (int status : {0, 1, 2, 125, 127, 255})
        EXPECT_EQ(Authorization::resultOfLauncherStatus(status), Authorization::AuthenticationFailed) << status;
}

TEST(AuthorizationProtocolFraming, RequestsDecodeToExactlyTheirFields)
{
    // The embedded zero byte and the empty last field survive because each field is stored with
    // its length, not with an end mark.
    const std::vector<std::string> fields = {"/usr/bin/rm", "-Rdf", "--", std::string("/a\0b", 4), ""};
    const std::string request = AuthorizationProtocol::encodeRequest(fields);
    // The request opens with a four-byte big-endian length that does not count itself. Here the
    // body is 4 bytes of field count, 5 lengths of 4 bytes and 11 + 4 + 2 + 4 + 0 bytes of text,
    // 45 in all, so the request has 49.
    ASSERT_EQ(AuthorizationProtocol::readBigEndian(request.data()), request.size() - 4);
    std::vector<std::string> decoded;
    ASSERT_TRUE(AuthorizationProtocol::decodeBody(std::string_view(request).substr(4), &decoded));
    EXPECT_EQ(decoded, fields);

    const std::string body = request.substr(4);
    std::string countTooHigh = body;
    // Byte 3 is the low byte of the count, so 5 fields become 6 and the body ends before the
    // sixth.
    countTooHigh[3] = char(countTooHigh[3] + 1);
    std::string lengthTooHigh = body;
    // Byte 7 is the low byte of the first field's length, 11 made 12. The first field then
    // swallows a byte of the next length, which reads as 00 00 04 2d, or 1069, far more than is
    // left.
    lengthTooHigh[7] = char(lengthTooHigh[7] + 1);
    // A count of zero is refused as well. The last case relies on the final field being empty: the
    // body ends with that field's four length bytes, and dropping two leaves half a length.
    const struct {
        const char* what;
        std::string body;
    } malformed[] = {
        {"empty", ""},
        {"no fields", std::string(4, '\0')},
        {"a field short", countTooHigh},
        {"a field longer than the body", lengthTooHigh},
        {"bytes left over", body + "x"},
        {"cut inside a length", body.substr(0, body.size() - 2)},
    };
    for (const auto& c : malformed)
        EXPECT_FALSE(AuthorizationProtocol::decodeBody(c.body, &decoded)) << c.what;
}

TEST_F(WithRecordingRunner, AuthorisesOnceAndOnlyRunsWhenAuthorised)
{
    Authorization* authorization = Authorization::getInstance();
    EXPECT_FALSE(authorization->isAuthorized());
    // Running without authorisation does not ask for it on the way: nothing is recorded and the
    // runner is not even started.
    EXPECT_EQ(authorization->run("/usr/bin/rm", {"-Rdf", "--", "/x"}).kind, Authorization::RunStatus::NotAuthorized);
    EXPECT_TRUE(m_runner->runs().isEmpty());
    EXPECT_EQ(m_runner->starts(), 0);

    EXPECT_EQ(authorization->authorize(), Authorization::Authorized);
    EXPECT_EQ(authorization->authorize(), Authorization::Authorized);
    EXPECT_EQ(m_runner->starts(), 1);
    EXPECT_TRUE(authorization->run("/usr/bin/rm", {"-Rdf", "--", "/x"}).succeeded());

    authorization->deauthorize();
    EXPECT_FALSE(authorization->isAuthorized());
    // After deauthorize() the next call has to start the runner again, and the refused start
    // counts as well, which makes two.
    m_runner->setStartResult(Authorization::CancelledByUser);
    EXPECT_EQ(authorization->authorize(), Authorization::CancelledByUser);
    EXPECT_FALSE(authorization->isAuthorized());
    EXPECT_EQ(m_runner->starts(), 2);
}

TEST_F(WithRecordingRunner, LaunchControlRunsSystemctlOnTheUnits)
{
    const QStringList units = {"com.kavro.KavroService.service", "com.kavro.KavroMonitor.service"};
    const QByteArray systemctl = "/usr/bin/systemctl";
    // Nothing here authorises first: LaunchControl does so itself, and the four calls share one
    // start.
    EXPECT_TRUE(LaunchControl::start(units));
    EXPECT_TRUE(LaunchControl::stop(units));
    EXPECT_TRUE(LaunchControl::load(units[0]));
    EXPECT_TRUE(LaunchControl::unload(units[1]));
    // Four calls give five runs, since load() has systemd reload before it enables the unit. The
    // "--" ends the options, so a name with a leading dash is not taken for one.
    EXPECT_EQ(m_runner->runs(),
              (QList<Recorded>{
                  {systemctl, {"start", "--", units[0].toUtf8(), units[1].toUtf8()}},
                  {systemctl, {"stop", "--", units[0].toUtf8(), units[1].toUtf8()}},
                  {systemctl, {"daemon-reload"}},
                  {systemctl, {"enable", "--now", "--", units[0].toUtf8()}},
                  {systemctl, {"disable", "--now", "--", units[1].toUtf8()}},
              }));
    EXPECT_EQ(m_runner->starts(), 1);

    // A failed reload enables nothing; a refused authorisation runs nothing.
    m_runner->clearRuns();
    m_runner->setHandler([](const Recorded&) { return AuthorizationRecordingRunner::exited(1); });
    EXPECT_FALSE(LaunchControl::load(units[0]));
    EXPECT_EQ(m_runner->runs(), (QList<Recorded>{{systemctl, {"daemon-reload"}}}));
    // Without this the authorisation from the calls above would still hold and the new start
    // result would go unused.
    Authorization::getInstance()->deauthorize();
    m_runner->setStartResult(Authorization::AuthenticationFailed);
    m_runner->clearRuns();
    EXPECT_FALSE(LaunchControl::start(units));
    EXPECT_EQ(LaunchControl::perform(LaunchControl::Stop, units).kind, Authorization::RunStatus::NotAuthorized);
    EXPECT_TRUE(m_runner->runs().isEmpty());
}

// systemctl complains of a unit it has not loaded: a removed unit that ended cleanly is
// never asked to be reset, one that failed is.
TEST_F(WithRecordingRunner, LaunchControlResetsOnlyTheUnitsSystemdHoldsAsFailed)
{
    const QStringList units = {"com.kavro.KavroService.service", "com.kavro.KavroMonitor.service"};
    const QByteArray systemctl = "/usr/bin/systemctl";
    // Units are asked about one at a time, since is-failed on several names gives a single exit
    // status that does not tell which of them failed.
    const QList<Recorded> questions = {{systemctl, {"is-failed", "--quiet", "--", units[0].toUtf8()}},
                                       {systemctl, {"is-failed", "--quiet", "--", units[1].toUtf8()}}};
    // With nothing failed there is nothing to reset, which counts as success. The resets are what
    // must follow the two questions: none, or one command for all failed units.
    const struct {
        const char* what;
        QList<QByteArray> failed;
        bool resetSucceeds;
        bool result;
        QList<Recorded> resets;
    } cases[] = {
        {"none failed", {}, true, true, {}},
        {"one failed", {units[1].toUtf8()}, true, true, {{systemctl, {"reset-failed", "--", units[1].toUtf8()}}}},
        {"both failed, not reset",
         {units[0].toUtf8(), units[1].toUtf8()},
         false,
         false,
         {{systemctl, {"reset-failed", "--", units[0].toUtf8(), units[1].toUtf8()}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_runner->clearRuns();
        // is-failed exits with 0 when the unit has failed, so 0 means yes here; the unit is the
        // last argument.
        m_runner->setHandler([&c](const Recorded& run) {
            if (run.arguments.first() == "is-failed")
                return AuthorizationRecordingRunner::exited(c.failed.contains(run.arguments.last()) ? 0 : 1);
            return AuthorizationRecordingRunner::exited(c.resetSucceeds ? 0 : 1);
        });
        EXPECT_EQ(LaunchControl::resetFailed(units), c.result);
        EXPECT_EQ(m_runner->runs(), questions + c.resets);
    }
}

TEST(LaunchControlUnits, AUnitIsNamedAfterItsLabelAndRunsItsProgramAsRoot)
{
    EXPECT_EQ(LaunchControl::unitName(QStringLiteral("com.kavro.KavroService")),
              QStringLiteral("com.kavro.KavroService.service"));
    // The description is for people; systemd would expand a "%" in it.
    EXPECT_EQ(LaunchControl::unitText(QStringLiteral("Backup service at 100%"),
                                      QStringLiteral("/opt/kavro/bin/Kavro \"Service\" 100%$\\"), 5),
              QByteArray("[Unit]\n"
                         "Description=Backup service at 100%%\n"
                         "StartLimitIntervalSec=0\n"
                         "\n"
                         "[Service]\n"
                         "Type=simple\n"
                         "ExecStart=\"/opt/kavro/bin/Kavro \\\"Service\\\" 100%%$$\\\\\"\n"
                         "Restart=always\n"
                         "RestartSec=1\n"
                         "Nice=5\n"
                         "User=root\n"
                         "Group=root\n"
                         "CapabilityBoundingSet=CAP_CHOWN CAP_DAC_OVERRIDE CAP_DAC_READ_SEARCH CAP_FOWNER CAP_FSETID "
                         "CAP_NET_RAW CAP_SYS_NICE\n"
                         "NoNewPrivileges=yes\n"
                         "DevicePolicy=closed\n"
                         "PrivateMounts=yes\n"
                         "ProtectClock=yes\n"
                         "ProtectControlGroups=yes\n"
                         "ProtectKernelLogs=yes\n"
                         "ProtectKernelModules=yes\n"
                         "ProtectKernelTunables=yes\n"
                         "RestrictNamespaces=yes\n"
                         "RestrictRealtime=yes\n"
                         "RestrictSUIDSGID=yes\n"
                         "ProtectHostname=yes\n"
                         "LockPersonality=yes\n"
                         "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK\n"
                         "SystemCallArchitectures=native\n"
                         "SystemCallFilter=@system-service\n"
                         "SystemCallErrorNumber=EPERM\n"
                         "\n"
                         "[Install]\n"
                         "WantedBy=multi-user.target\n"));
}
