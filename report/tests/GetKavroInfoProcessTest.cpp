// GetKavroInfo as a program against the real daemons and the appliance simulator: run
// as a normal user, as the console user, whose paired appliance shows only its key's
// fingerprint, and as root with a hostile user's home. Crash reports and journals come from
// stand-ins of the system's tools.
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
constexpr uid_t kSecondUserUid = 47114;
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

// The text under a heading of the report, up to the next heading.
QByteArray sectionOf(const QByteArray& report, const QByteArray& heading)
{
    const QByteArray line = "------------------------ " + heading + " -------------------\n";
    const qsizetype start = report.indexOf(line);
    if (start < 0)
        return {};
    const qsizetype from = start + line.size();
    const qsizetype end = report.indexOf("\n------------------------ ", from);
    return report.mid(from, end < 0 ? -1 : end + 1 - from);
}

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

    // A program named so that it can be told apart in the process table, running as that user.
    void startTask(ChildProcess& task, const QString& name, uid_t uid)
    {
        const QString program = tools.filePath(name);
        ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
        ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0755), 0);
        ChildProcess::Options options;
        options.dropUid = uid;
        options.input = false;
        options.output = ChildProcess::Stream::Discard;
        options.killedWithTheTest = true;
        ASSERT_TRUE(task.start(program, {"600"}, options));
    }

    // Runs the tool to its end with that home, as that user (else as root); the report it
    // left for its owner, unpacked.
    QByteArray report(const QString& home, std::optional<uid_t> uid, uid_t owner)
    {
        ChildProcess tool;
        EXPECT_TRUE(start(tool, home, uid));
        EXPECT_TRUE(tool.waitForExit(testBudget(120000)));
        EXPECT_EQ(tool.exitCode(), 0);
        const QString archive = home + "/Desktop/KavroReport.txt.zip";
        EXPECT_FALSE(QFile::exists(home + "/Desktop/KavroReport.txt"));
        struct stat info {};
        EXPECT_EQ(::lstat(QFile::encodeName(archive).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0400u);
        EXPECT_EQ(info.st_uid, owner);
        QByteArray text;
        EXPECT_EQ(ChildProcess::run(QStringLiteral("unzip"), {"-p", archive}, testBudget(60000), &text), 0);
        return text;
    }

    bool start(ChildProcess& tool, const QString& home, std::optional<uid_t> uid)
    {
        ChildProcess::Options options;
        options.environment = {{"HOME", QFile::encodeName(home)},
                               {"XDG_CONFIG_HOME", QByteArray()},
                               {"XDG_DATA_HOME", QByteArray()},
                               {"XDG_STATE_HOME", QByteArray()},
                               {"PATH", QFile::encodeName(tools.path()) + ":/usr/bin:/bin"}};
        options.dropUid = uid;
        options.input = false;
        return tool.start(QStringLiteral(KAVRO_BINARY_DIR "/report/GetKavroInfo"), {"--batch"}, options);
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
    const QByteArray mine = report(userHome, kUserUid, kUserUid);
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
    const QByteArray console = report(consoleHome, std::nullopt, 0);
    EXPECT_TRUE(console.contains(("\n\tDromo Id: " + kSerial + "\n\t\tPrivate Key: SHA-256 " + kKeyFingerprint
                                  + "\n\t\tSoftware Version: ")
                                     .toUtf8()))
        << console.constData();
    EXPECT_TRUE(console.contains("\tBelow are the monitored folders. Their number is 1\n\n"));
    EXPECT_TRUE(console.contains(source.toUtf8()));
    EXPECT_FALSE(console.toLower().contains(kKeyHex));
    EXPECT_EQ(reportHeadings(console).indexOf("Kavro Software Information"), 8);
}

// Root runs the tool with a hostile user's home, as sudo -E or su -m leave it (support asks
// for root so that the daemons' logs are included). The user's links lead root nowhere, the
// report is the user's alone, and it lists that user's processes and root's, never a second
// user's.
TEST_F(GetKavroInfoProcess, ARootRunForAUserFollowsNoneOfTheirLinksAndShowsNoOtherUser)
{
    if (!ChildProcess::reachableByOtherUsers(tools.path()))
        GTEST_SKIP() << "the tools folder cannot be reached by another user";
    const QString keyStore = Paths::location(Paths::ProductSupportFolder) + "/Config.plist";
    QFile store(keyStore);
    ASSERT_TRUE(store.open(QIODevice::ReadOnly)) << keyStore.toStdString();
    const QByteArray storeBytes = store.readAll();
    ASSERT_FALSE(storeBytes.isEmpty());

    const QString home = Paths::location(Paths::HomeFolder) + "/hostile-user";
    const QString logs = home + "/.local/state/kavro";
    ASSERT_TRUE(QDir().mkpath(logs));
    ASSERT_TRUE(QDir().mkpath(home + "/Desktop"));
    for (const QString& folder : {home, home + "/.local", home + "/.local/state", logs, home + "/Desktop"})
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), kUserUid, kUserUid), 0);
    ASSERT_TRUE(TemporaryRoot::openDownTo(home));
    // The client's log points at the key store; the status item's is a hard link to it, as a
    // system without protected hard links lets a user make.
    ASSERT_EQ(::symlink(QFile::encodeName(keyStore).constData(), QFile::encodeName(logs + "/Kavro.log").constData()), 0);
    ASSERT_EQ(::lchown(QFile::encodeName(logs + "/Kavro.log").constData(), kUserUid, kUserUid), 0);
    ASSERT_EQ(::link(QFile::encodeName(keyStore).constData(), QFile::encodeName(logs + "/KavroStatusItem.log").constData()),
              0);

    ChildProcess usersTask;
    ChildProcess secondUsersTask;
    startTask(usersTask, QStringLiteral("annstask"), kUserUid);
    startTask(secondUsersTask, QStringLiteral("bobstask"), kSecondUserUid);
    if (HasFatalFailure())
        return;

    const QByteArray text = report(home, std::nullopt, kUserUid);
    ASSERT_FALSE(text.isEmpty());
    for (const QByteArray& line : storeBytes.split('\n')) {
        const QByteArray content = line.trimmed();
        if (content.size() >= 16 && !content.startsWith("<?xml") && !content.startsWith("<!DOCTYPE")) {
            EXPECT_FALSE(text.contains(content)) << content.constData();
        }
    }
    for (const char* name : {"Kavro.log", "KavroStatusItem.log"}) {
        EXPECT_TRUE(text.contains((logs + '/' + name + " is left out: it is a link or not the user's own file.\n").toUtf8()))
            << name;
    }
    // What root was asked for: the daemons' logs.
    EXPECT_FALSE(sectionOf(text, "Kavro Service Log").trimmed().isEmpty());
    EXPECT_FALSE(sectionOf(text, "Kavro Service Log").contains("cannot be read"));

    EXPECT_TRUE(sectionOf(text, "Running Applications").contains("      annstask\n")) << text.constData();
    EXPECT_FALSE(text.contains("bobstask"));
    auto hasRowOf = [](const QByteArray& snapshot, qint64 pid) {
        for (const QByteArray& row : snapshot.split('\n'))
            if (row.trimmed().startsWith(QByteArray::number(pid) + ' '))
                return true;
        return false;
    };
    const QByteArray snapshot = sectionOf(text, "Memory snapshot");
    EXPECT_TRUE(hasRowOf(snapshot, usersTask.pid())) << snapshot.constData();
    EXPECT_FALSE(hasRowOf(snapshot, secondUsersTask.pid())) << snapshot.constData();
    EXPECT_FALSE(snapshot.contains(QByteArray::number(kSecondUserUid)));
    QFile kthreadd(QStringLiteral("/proc/2/status"));
    if (kthreadd.open(QIODevice::ReadOnly) && kthreadd.readAll().contains("Kthread:\t1")) {
        EXPECT_FALSE(sectionOf(text, "Services(Root Processes)").contains("      kthreadd\n"));
    }

    // A desktop that points into a root-owned folder: nothing is written, there or anywhere.
    ASSERT_TRUE(QDir(home + "/Desktop").removeRecursively());
    const QString rootsFolder = Paths::location(Paths::ProductSupportFolder);
    ASSERT_EQ(::symlink(QFile::encodeName(rootsFolder).constData(), QFile::encodeName(home + "/Desktop").constData()), 0);
    ASSERT_EQ(::lchown(QFile::encodeName(home + "/Desktop").constData(), kUserUid, kUserUid), 0);
    const auto everything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    const QStringList before = QDir(rootsFolder).entryList(everything);
    ChildProcess tool;
    ASSERT_TRUE(start(tool, home, std::nullopt));
    ASSERT_TRUE(tool.waitForExit(testBudget(120000)));
    EXPECT_EQ(tool.exitCode(), 1);
    EXPECT_EQ(QDir(rootsFolder).entryList(everything), before);
    EXPECT_EQ(QDir(home).entryList(everything), (QStringList{".local", "Desktop"}));
}

} // namespace
