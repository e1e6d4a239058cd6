// KavroService started as a process under the test's own root.
#include <gtest/gtest.h>

#include "testing/ChildProcess.h"
#include "testing/QtPrinters.h"
#include "testing/LoopbackNetwork.h"
#include "testing/SystemLogReader.h"
#include "testing/WaitFor.h"

#include "core/util/KRComputerUtils.h"
#include "core/util/KRLoggerCfg.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "service/transfer/KRWorkFolderNotes.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimeZone>

#include <functional>
#include <memory>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const QString kBinary = QStringLiteral(KAVRO_BINARY_DIR "/service/KavroService");

// Started processes can be slow to show up on a loaded machine.
bool waitUntil(const std::function<bool()>& condition)
{
    return waitFor(condition, 20000);
}

QString root()
{
    return qEnvironmentVariable("KAVRO_ROOT");
}

QString logFolder()
{
    return Paths::location(Paths::DaemonLogFolder);
}

QString logFile()
{
    return logFolder() + QStringLiteral("/KavroService.log");
}

QString levelFile()
{
    return logFolder() + QStringLiteral("/KavroServiceLogLevel.plist");
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString procLink(pid_t pid, const char* entry)
{
    return QFileInfo(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry))).symLinkTarget();
}

const QString kStartLine = QStringLiteral("----Kavro Service started as %1----").arg(kBinary);
const QString kRetrying = QStringLiteral("There is already a Kavro Server process running on this machine!! retrying");
const QString kExiting = QStringLiteral("There is already a Kavro Server process running on this machine!!. Exiting.");

class KavroServiceProcess : public ::testing::Test {
protected:
    // The service searches for appliances once it runs: on a network of the test's own
    // where one can be made.
    void SetUp() override
    {
        QString reason;
        if (::geteuid() == 0)
            m_network.enter(&reason);
    }

    ChildProcess* start(const QMap<QByteArray, QByteArray>& extra = {}, std::optional<rlim_t> openFileLimit = {})
    {
        ChildProcess::Options options;
        options.environment.insert("KAVRO_OS_VERSION", QByteArray());
        options.environment.insert(extra);
        options.openFileLimit = openFileLimit;
        auto process = std::make_unique<ChildProcess>();
        EXPECT_TRUE(process->start(kBinary, {}, options));
        m_processes.push_back(std::move(process));
        return m_processes.back().get();
    }

    // Started: its start line is in the system log and its log file exists.
    bool waitForStart(ChildProcess* process)
    {
        return m_syslog.waitFor(pid_t(process->pid()), kStartLine)
            && waitUntil([] { return QFile::exists(logFile()); });
    }

    static bool terminate(ChildProcess* process)
    {
        return process->signal(SIGTERM) && process->waitForExit(testBudget(5000)) && process->exitCode() == 0;
    }

    LoopbackNetwork m_network;
    SystemLogReader m_syslog;
    std::vector<std::unique_ptr<ChildProcess>> m_processes;
};

} // namespace

// "Max open files" of /proc/<pid>/limits: the soft and the hard limit.
QStringList descriptorLimits(pid_t pid)
{
    for (const QByteArray& line : contentOf(QStringLiteral("/proc/%1/limits").arg(pid)).split('\n')) {
        if (line.startsWith("Max open files"))
            return QString::fromLatin1(line.mid(14)).split(QLatin1Char(' '), Qt::SkipEmptyParts).mid(0, 2);
    }
    return {};
}

TEST_F(KavroServiceProcess, StartsLogsAndEndsOnSigterm)
{
    // Started with a low soft limit of open files: it raises its own to the hard one.
    ChildProcess* service = start({}, 256);
    const pid_t pid = pid_t(service->pid());
    ASSERT_TRUE(waitForStart(service));
    EXPECT_EQ(m_syslog.messagesOf(pid), QStringList{kStartLine}); // before any log file existed
    const QStringList limits = descriptorLimits(pid);
    ASSERT_EQ(limits.size(), 2);
    EXPECT_EQ(limits[0], limits[1]);

    const QVariantMap stored = PropertyList::readFile(levelFile()).toMap();
    EXPECT_EQ(stored.value(kLogLevel).toInt(), 40);
    EXPECT_EQ(stored.value(kMaxFileSize).toInt(), 3);
    EXPECT_EQ(stored.value(kRevertTime).toInt(), 24);

    // Named for the single-instance check; on 10.5 neither forked nor detached.
    EXPECT_EQ(contentOf(QStringLiteral("/proc/%1/comm").arg(pid)), QByteArray("Kavro Service\n"));
    EXPECT_NE(procLink(pid, "fd/1"), QStringLiteral("/dev/null"));
    EXPECT_TRUE(service->isRunning());

    // Broken connections and traps never end it.
    ::kill(pid, SIGPIPE);
    ::kill(pid, SIGTRAP);
    EXPECT_FALSE(service->waitForExit(300));
    EXPECT_TRUE(terminate(service));
    EXPECT_FALSE(m_syslog.messagesOf(pid).contains(QStringLiteral("Kavro Service exits.")));
}

TEST_F(KavroServiceProcess, AppliesAStoredLevelUntilItExpires)
{
    const QString startedLine = QStringLiteral("Kavro Service started from");
    struct Case {
        const char* name;
        int ageHours;
        bool infoLogged;
    };
    for (const Case c : {Case{"within the revert time", 23, true}, Case{"expired", 25, false}}) {
        SCOPED_TRACE(c.name);
        QDir().mkpath(logFolder());
        QFile::remove(logFile());
        // Level files keep dates to the second.
        const QDateTime stamp = QDateTime::fromSecsSinceEpoch(
            QDateTime::currentSecsSinceEpoch() - c.ageHours * 3600, QTimeZone::utc());
        ASSERT_TRUE(PropertyList::writeFile(levelFile(), QVariantMap{{kDate, stamp}, {kLogLevel, 20}}, 0644));

        ChildProcess* service = start();
        ASSERT_TRUE(waitForStart(service));
        if (c.infoLogged)
            EXPECT_TRUE(waitUntil([&] { return contentOf(logFile()).contains(startedLine.toUtf8()); }));
        else
            QThread::msleep(300);
        EXPECT_TRUE(terminate(service));
        EXPECT_EQ(contentOf(logFile()).contains(startedLine.toUtf8()), c.infoLogged);

        const QVariantMap stored = PropertyList::readFile(levelFile()).toMap();
        EXPECT_EQ(stored.value(kLogLevel).toInt(), c.infoLogged ? 20 : 40);
        EXPECT_EQ(stored.value(kDate).toDateTime() == stamp, c.infoLogged);
    }
}

TEST_F(KavroServiceProcess, SecondCopyRefusesWhileTheFirstRuns)
{
    ChildProcess* first = start();
    ASSERT_TRUE(waitForStart(first));

    QElapsedTimer timer;
    timer.start();
    ChildProcess* second = start();
    const pid_t secondPid = pid_t(second->pid());
    ASSERT_TRUE(second->waitForExit(testBudget(10000)));
    EXPECT_GE(timer.elapsed(), 1800); // ten checks 0.2 s apart
    EXPECT_EQ(second->exitCode(), 255); // exit(-1)
    QStringList expected(10, kRetrying);
    expected << kExiting;
    EXPECT_EQ(m_syslog.messagesOf(secondPid), expected);
    EXPECT_TRUE(first->isRunning());

    // A copy started while the first is ending goes on once only it is left.
    ChildProcess* third = start();
    const pid_t thirdPid = pid_t(third->pid());
    ASSERT_TRUE(waitUntil([&] { return m_syslog.messagesOf(thirdPid).size() >= 2; }));
    // Held while the first ends, however long a slow build takes for that: its next check
    // finds only itself.
    ASSERT_TRUE(third->signal(SIGSTOP));
    EXPECT_TRUE(terminate(first));
    ASSERT_TRUE(third->signal(SIGCONT));
    ASSERT_TRUE(m_syslog.waitFor(thirdPid, kStartLine));
    const QStringList lines = m_syslog.messagesOf(thirdPid);
    EXPECT_LT(lines.count(kRetrying), 10);
    EXPECT_FALSE(lines.contains(kExiting));
    EXPECT_TRUE(terminate(third));
}

TEST_F(KavroServiceProcess, RemovesTheWorkFoldersAKilledRestoreLeft)
{
    // One restore was killed with its work folder in place; in another folder the user has
    // a folder of that name of their own.
    const QString left = root() + QStringLiteral("/home/user/Documents");
    const QString users = root() + QStringLiteral("/home/user/Pictures");
    for (const QString& folder : {left, users}) {
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/.kavro_unzip_folder")));
        QFile fork(folder + QStringLiteral("/.kavro_unzip_folder/.kavro_df"));
        ASSERT_TRUE(fork.open(QIODevice::WriteOnly));
        ASSERT_FALSE(KRWorkFolderNotes::add(folder).isEmpty());
    }
    ASSERT_EQ(::chown(QFile::encodeName(users + QStringLiteral("/.kavro_unzip_folder")).constData(), 41234, 41234), 0);

    ChildProcess* service = start();
    ASSERT_TRUE(waitForStart(service));
    // Every note is used once.
    EXPECT_TRUE(waitUntil([] { return QDir(Paths::location(Paths::DaemonTemporaryFolder)).isEmpty(); }));
    EXPECT_FALSE(QFileInfo::exists(left + QStringLiteral("/.kavro_unzip_folder")));
    EXPECT_TRUE(QFile::exists(users + QStringLiteral("/.kavro_unzip_folder/.kavro_df")));
    EXPECT_TRUE(terminate(service));
}

TEST_F(KavroServiceProcess, CopiesUnderAnotherRootAreNotThisOne)
{
    const QString otherRoot = root() + QStringLiteral("/other");
    QDir().mkpath(otherRoot);
    ChildProcess* elsewhere = start({{"KAVRO_ROOT", QFile::encodeName(otherRoot)}});
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(otherRoot + QStringLiteral("/var/log/kavro/KavroService.log")); }));

    ChildProcess* service = start();
    ASSERT_TRUE(waitForStart(service));
    EXPECT_EQ(m_syslog.messagesOf(pid_t(service->pid())), QStringList{kStartLine});
    EXPECT_TRUE(terminate(service));
    EXPECT_TRUE(terminate(elsewhere));
}

TEST_F(KavroServiceProcess, DetachesBefore10_5)
{
    const QString workingFolder = root() + QStringLiteral("/work");
    QDir().mkpath(workingFolder);
    ChildProcess::Options tiger;
    tiger.environment.insert("KAVRO_OS_VERSION", "10.4.11");
    tiger.workingFolder = workingFolder;
    auto launcher = std::make_unique<ChildProcess>();
    ASSERT_TRUE(launcher->start(kBinary, {}, tiger));
    ASSERT_TRUE(launcher->waitForExit(testBudget(5000))); // the launching process returns at once
    EXPECT_EQ(launcher->exitCode(), 0);

    pid_t child = -1;
    ASSERT_TRUE(waitUntil([&] { return (child = GetPIDForProcessName("Kavro Service")) > 0; }));
    // Not our child: ends with the test whatever happens.
    const std::unique_ptr<void, std::function<void(void*)>> reaper(&child, [child](void*) { ::kill(child, SIGKILL); });
    EXPECT_NE(child, pid_t(launcher->pid()));
    ASSERT_TRUE(m_syslog.waitFor(child, kStartLine));
    for (const char* stream : {"fd/0", "fd/1", "fd/2"})
        EXPECT_EQ(procLink(child, stream), QStringLiteral("/dev/null")) << stream;
    EXPECT_EQ(procLink(child, "cwd"), workingFolder);
    EXPECT_EQ(getsid(child), child);

    // Before 10.5 SIGTERM keeps its default action.
    ::kill(child, SIGTERM);
    EXPECT_TRUE(waitUntil([&] {
        const QByteArray stat = contentOf(QStringLiteral("/proc/%1/stat").arg(child));
        return stat.isEmpty() || stat.contains(") Z ");
    }));
}

TEST_F(KavroServiceProcess, FoundByItsNameOrByALongerExecutableName)
{
    // A copy whose file name is longer than the kernel keeps, and unlike its own name.
    const QString copy = root() + QStringLiteral("/bin/kavro-service-longer-name");
    QDir().mkpath(root() + QStringLiteral("/bin"));
    ASSERT_TRUE(QFile::copy(kBinary, copy));
    auto service = std::make_unique<ChildProcess>();
    ASSERT_TRUE(service->start(copy));
    const pid_t pid = pid_t(service->pid());
    ASSERT_TRUE(waitUntil([&] { return contentOf(QStringLiteral("/proc/%1/comm").arg(pid)) == "Kavro Service\n"; }));
    EXPECT_EQ(GetPIDForProcessName("Kavro Service"), pid);
    EXPECT_EQ(GetPIDForProcessName("kavro-service-longer-name"), pid);
    EXPECT_EQ(GetPIDForProcessName("kavro-service-other-name"), -1);
    // Its name is set before it takes SIGTERM: the end is asked for once it has started.
    ASSERT_TRUE(m_syslog.waitFor(pid, QStringLiteral("----Kavro Service started as %1----").arg(copy)));
    EXPECT_TRUE(terminate(service.get()));
}
