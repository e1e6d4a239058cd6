// GetKavroInfo as a program against the real daemons and the appliance simulator: run
// as a normal user, and as the console user, whose paired appliance shows only its key's
// fingerprint. Crash reports and journals come from stand-ins of the system's tools.
#include "testing/endtoend/BackupRigFixture.h"

#include "platform/Paths.h"
#include "report/tests/ReportHeadings.h"
#include "testing/ChildProcess.h"
#include "testing/QtPrinters.h"
#include "testing/TemporaryRoot.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kUserUid = 47113;
// The rig's appliance and the first 16 hex digits of its key's SHA-256.
const QString kSerial = QStringLiteral("SIM-0042");
const QByteArray kKeyHex = "a0b1c2d3e4f5061728394a5b6c7d8e9f";
const QString kKeyFingerprint = QStringLiteral("9B5C853A397DE2EF");

// Stand-ins of the core-dump tool (five crashes of the monitor) and of the journal.
const QByteArray kCoredumpctl = R"(#!/bin/sh
case "$*" in
  "--no-pager --json=short list")
    echo '[{"time":1000,"pid":11,"exe":"/opt/kavro/bin/KavroMonitor"},{"time":5000,"pid":15,"exe":"/opt/kavro/bin/KavroMonitor"},'
    echo '{"time":3000,"pid":13,"exe":"/opt/kavro/bin/KavroMonitor"},{"time":2000,"pid":12,"exe":"/opt/kavro/bin/KavroMonitor"},'
    echo '{"time":4000,"pid":14,"exe":"/opt/kavro/bin/KavroMonitor"}]' ;;
  "--no-pager info "*) echo "crash report of process $3" ;;
  *) exit 1 ;;
esac
)";
const QByteArray kJournalctl = "#!/bin/sh\necho \"journal: $*\"\n";

class GetKavroInfoProcess : public BackupRigFixture {
protected:
    void SetUp() override
    {
        BackupRigFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(tools.isValid());
        for (const auto& [name, script] : {std::pair{"coredumpctl", kCoredumpctl}, std::pair{"journalctl", kJournalctl}}) {
            QFile file(tools.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(script);
            file.close();
            ::chmod(QFile::encodeName(file.fileName()).constData(), 0755);
        }
        ::chmod(QFile::encodeName(tools.path()).constData(), 0755);
    }

    // Runs the tool to its end as the user with that home; the report it left, unpacked.
    QByteArray report(const QString& home, std::optional<uid_t> uid)
    {
        ChildProcess::Options options;
        options.environment = {{"HOME", QFile::encodeName(home)},
                               {"XDG_CONFIG_HOME", QByteArray()},
                               {"XDG_DATA_HOME", QByteArray()},
                               {"XDG_STATE_HOME", QByteArray()},
                               {"PATH", QFile::encodeName(tools.path()) + ":/usr/bin:/bin"}};
        options.dropUid = uid;
        options.input = false;
        ChildProcess tool;
        EXPECT_TRUE(tool.start(QStringLiteral(KAVRO_BINARY_DIR "/report/GetKavroInfo"), {"--batch"}, options));
        EXPECT_TRUE(tool.waitForExit(testBudget(120000)));
        EXPECT_EQ(tool.exitCode(), 0);
        const QString archive = home + "/Desktop/KavroReport.txt.zip";
        EXPECT_FALSE(QFile::exists(home + "/Desktop/KavroReport.txt"));
        struct stat info {};
        EXPECT_EQ(::stat(QFile::encodeName(archive).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0444u);
        if (uid) {
            EXPECT_EQ(info.st_uid, *uid);
        }
        QByteArray text;
        EXPECT_EQ(ChildProcess::run(QStringLiteral("unzip"), {"-p", archive}, 60000, &text), 0);
        return text;
    }

    QTemporaryDir tools;
};

TEST_F(GetKavroInfoProcess, ANormalUsersReportAndTheConsoleUsersReport)
{
    if (!ChildProcess::reachableByOtherUsers(QStringLiteral(KAVRO_BINARY_DIR)))
        GTEST_SKIP() << "the build folder cannot be reached by another user";
    QTemporaryDir workspace;
    const QString source = workspace.filePath("Documents");
    BackupRig::makeSampleFolder(source, 3, false);
    ASSERT_EQ(rig.runClient({"add-folder", source}), 0);
    ASSERT_TRUE(rig.waitUntil([&] { return !rig.backupOf(source).subscriptionId.isEmpty(); }, testBudget(120000)));

    // A user who is neither root nor at the console: the service keeps its stores to
    // itself and the daemons' logs are not this user's to read; the report says so.
    const QString userHome = Paths::location(Paths::HomeFolder) + "/other-user";
    ASSERT_TRUE(QDir().mkpath(userHome));
    ASSERT_EQ(::chown(QFile::encodeName(userHome).constData(), kUserUid, kUserUid), 0);
    ASSERT_TRUE(TemporaryRoot::openDownTo(Paths::location(Paths::RootRuntimeFolder)));
    ASSERT_TRUE(TemporaryRoot::openDownTo(userHome));
    const QByteArray mine = report(userHome, kUserUid);
    EXPECT_EQ(reportHeadings(mine),
              (QStringList{"Report Information", "Hardware Information", "Software Information", "Network Information",
                           "Firewall Information", "Running Applications", "Services(Root Processes)", "Memory snapshot",
                           "Kavro Software Information", "KavroMonitor Crash log from /opt/kavro/bin/KavroMonitor (process 13)",
                           "KavroMonitor Crash log from /opt/kavro/bin/KavroMonitor (process 14)",
                           "KavroMonitor Crash log from /opt/kavro/bin/KavroMonitor (process 15)",
                           "Kavro Crash log from /opt/kavro/bin/KavroMonitor (process 13)",
                           "Kavro Crash log from /opt/kavro/bin/KavroMonitor (process 14)",
                           "Kavro Crash log from /opt/kavro/bin/KavroMonitor (process 15)", "Kavro Service Log",
                           "Kavro Service 1 Log", "Kavro Monitor Log", "Kavro Monitor 1 Log", "Kavro Client Log",
                           "Kavro Client 1 Log", "KavroStatusItem Log", "KavroStatusItem 1 Log", "system.log", "console.log",
                           "ann/console.log", "0/console.log"}));
    EXPECT_TRUE(mine.contains("------------------------ KavroMonitor Crash log from /opt/kavro/bin/KavroMonitor (process 13) "
                              "-------------------\n\ncrash report of process 13\n"));
    const QString daemonLogs = Paths::location(Paths::DaemonLogFolder);
    EXPECT_TRUE(mine.contains((daemonLogs + "/KavroService.log cannot be read by this user.\n").toUtf8()));
    EXPECT_TRUE(mine.contains(("------------------------ Kavro Client Log -------------------\n\n" + userHome
                               + "/.local/state/kavro/Kavro.log not found.\n")
                                  .toUtf8()));
    EXPECT_TRUE(mine.contains("\tThe paired dromos cannot be listed: KavroService did not answer (NSFailedAuthenticationException"));
    EXPECT_FALSE(mine.contains(kSerial.toUtf8()));
    EXPECT_TRUE(mine.contains("------------------------ system.log -------------------\n\njournal: --no-pager -q -n 1000 --system\n"));

    // The console user: the paired appliance with the fingerprint of its key, never the key.
    const QString consoleHome = Paths::location(Paths::HomeFolder) + "/console-user";
    ASSERT_TRUE(QDir().mkpath(consoleHome));
    const QByteArray console = report(consoleHome, std::nullopt);
    EXPECT_TRUE(console.contains(("\n\tDromo Id: " + kSerial + "\n\t\tPrivate Key: SHA-256 " + kKeyFingerprint
                                  + "\n\t\tSoftware Version: ")
                                     .toUtf8()))
        << console.constData();
    EXPECT_TRUE(console.contains("\tBelow are the monitored folders. Their number is 1\n\n"));
    EXPECT_TRUE(console.contains(source.toUtf8()));
    EXPECT_FALSE(console.toLower().contains(kKeyHex));
    EXPECT_EQ(reportHeadings(console).indexOf("Kavro Software Information"), 8);
}

} // namespace
