// KavroMonitor started as a process under the test's own root, with a stand-in for
// KavroService where the link is concerned.
#include <gtest/gtest.h>

#include "testing/ChildProcess.h"
#include "testing/QtPrinters.h"
#include "testing/SystemLogReader.h"
#include "testing/WaitFor.h"

#include "core/protocols/KRMonitorManagerProtocol.h"
#include "core/util/KRComputerUtils.h"
#include "core/util/KRConnectionAuthenticator.h"
#include "core/util/KRConstants.h"
#include "core/util/KRLoggerCfg.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <functional>
#include <future>
#include <map>
#include <memory>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const QString kBinary = QStringLiteral(KAVRO_BINARY_DIR "/monitor/KavroMonitor");
const QString kFakeService = QStringLiteral(KAVRO_BINARY_DIR "/monitor/fake_kavro_service");
const QString kRetrying = QStringLiteral("There is already a Kavro Monitor process running on this machine!! retrying");
const QString kExiting = QStringLiteral("There is already a Kavro Monitor process running on this machine!!. Exiting.");
const QString kServiceDied = QStringLiteral("Service is closing because Kavro Service died");

// Started processes can be slow to show up on a loaded machine.
bool waitUntil(const std::function<bool()>& condition)
{
    return waitFor(condition, 20000);
}

QString logFile()
{
    return Paths::location(Paths::DaemonLogFolder) + QStringLiteral("/KavroMonitor.log");
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList logLines()
{
    return QString::fromUtf8(contentOf(logFile())).split(QLatin1Char('\n'));
}

QString procLink(pid_t pid, const char* entry)
{
    return QFileInfo(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry))).symLinkTarget();
}

// The nice value, field 19 of /proc/<pid>/stat (counted after the command in brackets).
int niceOf(pid_t pid)
{
    const QByteArray stat = contentOf(QStringLiteral("/proc/%1/stat").arg(pid));
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.value(16).toInt();
}

QString statusField(pid_t pid, const QString& field)
{
    for (const QString& line : QString::fromUtf8(contentOf(QStringLiteral("/proc/%1/status").arg(pid))).split('\n'))
        if (line.startsWith(field + QLatin1Char(':')))
            return line.section(QLatin1Char(':'), 1).trimmed();
    return {};
}

// The monitor's server as the service reaches it; null while nobody serves the name.
std::shared_ptr<KRMonitorManagerProtocol> monitorProxy()
{
    auto connection = Connection::connectionWithRegisteredName(kKavroMonitorConnectionName);
    if (!connection)
        return nullptr;
    connection->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
    return connection->rootProxy<KRMonitorManagerProtocol>();
}

class KavroMonitorProcess : public ::testing::Test {
protected:
    void TearDown() override
    {
        m_processes.clear();
    }

    ChildProcess* start(const QString& program, const QStringList& arguments = {})
    {
        ChildProcess::Options options;
        options.environment.insert("KAVRO_OS_VERSION", QByteArray());
        auto process = std::make_unique<ChildProcess>();
        EXPECT_TRUE(process->start(program, arguments, options));
        m_processes.push_back(std::move(process));
        return m_processes.back().get();
    }

    // Started: it serves its name.
    ChildProcess* startMonitor()
    {
        ChildProcess* monitor = start(kBinary);
        EXPECT_TRUE(waitUntil([] { return monitorProxy() != nullptr; }));
        return monitor;
    }

    // Info lines from the next start on.
    static void logInfo()
    {
        QDir().mkpath(Paths::location(Paths::DaemonLogFolder));
        const QString levelFile = Paths::location(Paths::DaemonLogFolder) + QStringLiteral("/KavroMonitorLogLevel.plist");
        const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
        ASSERT_TRUE(PropertyList::writeFile(levelFile, QVariantMap{{kDate, now}, {kLogLevel, 20}}, 0644));
    }

    // Reads its output until the line has come.
    bool waitForLine(ChildProcess* process, const QByteArray& line)
    {
        QByteArrayList& lines = m_output[process];
        return waitUntil([&] {
            for (QByteArray next = process->readLine(10); !next.isNull(); next = process->readLine(0))
                lines << next;
            return lines.contains(line);
        });
    }
    // Every line of its output so far.
    QByteArrayList outputOf(ChildProcess* process)
    {
        return m_output[process] + process->readAvailable().split('\n');
    }

    static bool terminate(ChildProcess* process)
    {
        return process->signal(SIGTERM) && process->waitForExit(testBudget(5000)) && process->exitCode() == 0;
    }

    SystemLogReader m_syslog;
    std::vector<std::unique_ptr<ChildProcess>> m_processes;
    std::map<ChildProcess*, QByteArrayList> m_output;
};

} // namespace

TEST_F(KavroMonitorProcess, ServesItsNameAndEndsInOrderOnSigterm)
{
    logInfo();
    ChildProcess* monitor = startMonitor();
    const pid_t pid = pid_t(monitor->pid());
    EXPECT_EQ(monitorProxy()->getLogLevel(), 20);
    EXPECT_FALSE(monitorProxy()->getFolders().isValid());

    // Named for the single-instance check, its own file mode, and on 10.5 neither forked,
    // detached nor reniced.
    EXPECT_EQ(contentOf(QStringLiteral("/proc/%1/comm").arg(pid)), QByteArray("Kavro Monitor\n"));
    EXPECT_EQ(statusField(pid, QStringLiteral("Umask")), QStringLiteral("0022"));
    EXPECT_EQ(niceOf(pid), getpriority(PRIO_PROCESS, 0));
    EXPECT_NE(procLink(pid, "fd/1"), QStringLiteral("/dev/null"));

    // Ignored signals neither end nor stop it.
    for (int ignored : {SIGTRAP, SIGCHLD, SIGTSTP, SIGTTOU, SIGTTIN})
        ::kill(pid, ignored);
    EXPECT_FALSE(monitor->waitForExit(300));
    EXPECT_NE(statusField(pid, QStringLiteral("State")).left(1), QStringLiteral("T")); // not stopped
    EXPECT_EQ(monitorProxy()->getLogLevel(), 20);

    // SIGTERM at once, not at the end of the 10-second slice.
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(terminate(monitor));
    EXPECT_LT(timer.elapsed(), 5000);
    const QStringList lines = logLines();
    const qsizetype stopping = lines.indexOf(QRegularExpression(QStringLiteral(".*Kavro Monitor is stopping on SIGTERM$")));
    EXPECT_GE(stopping, 0);
    EXPECT_GT(lines.indexOf(QRegularExpression(QStringLiteral(".*Kavro Monitor stopped$"))), stopping);
    EXPECT_EQ(m_syslog.messagesOf(pid), QStringList());
}

TEST_F(KavroMonitorProcess, SigtermEndsItWhileARequestWaits)
{
    ChildProcess* monitor = startMonitor();
    // No service: the request keeps the server's thread retrying.
    auto waiting = std::async(std::launch::async, [] {
        try {
            monitorProxy()->serviceDOWasCreated();
            return QString();
        } catch (const KRException& e) {
            return e.name();
        }
    });
    ASSERT_TRUE(waitUntil([] { return contentOf(logFile()).contains("Connection to service DO failed"); }));
    EXPECT_TRUE(terminate(monitor));
    EXPECT_EQ(waiting.get(), QStringLiteral("NSObjectInaccessibleException"));
}

TEST_F(KavroMonitorProcess, EndsWithAnErrorWhenItsNameIsTaken)
{
    // Unreachable, a monitor is of no use: it ends, and its supervisor starts it again.
    auto taken = Connection::registerName(kKavroMonitorConnectionName);
    ASSERT_TRUE(taken);
    ChildProcess* monitor = start(kBinary);
    ASSERT_TRUE(monitor->waitForExit(testBudget(10000)));
    EXPECT_EQ(monitor->exitCode(), 255);
    const QString log = QString::fromUtf8(contentOf(logFile()));
    EXPECT_TRUE(log.contains(QStringLiteral("Exception caught in main()"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Unable to register the name KavroMonitorManager")));
}

TEST_F(KavroMonitorProcess, SecondCopyRefusesWhileTheFirstRuns)
{
    ChildProcess* first = startMonitor();

    QElapsedTimer timer;
    timer.start();
    ChildProcess* second = start(kBinary);
    const pid_t secondPid = pid_t(second->pid());
    ASSERT_TRUE(second->waitForExit(testBudget(10000)));
    EXPECT_GE(timer.elapsed(), 900); // ten checks 0.1 s apart
    EXPECT_EQ(second->exitCode(), 255); // exit(-1)
    QStringList expected(10, kRetrying);
    expected << kExiting;
    EXPECT_EQ(m_syslog.messagesOf(secondPid), expected);

    // The first one goes on serving.
    EXPECT_TRUE(first->isRunning());
    EXPECT_EQ(monitorProxy()->getLogLevel(), 40);

    // A copy started while the first is ending goes on once only it is left.
    ChildProcess* third = start(kBinary);
    const pid_t thirdPid = pid_t(third->pid());
    ASSERT_TRUE(waitUntil([&] { return m_syslog.messagesOf(thirdPid).size() >= 2; }));
    // Held while the first ends, however long a slow build takes for that: its next check
    // finds only itself.
    ASSERT_TRUE(third->signal(SIGSTOP));
    EXPECT_TRUE(terminate(first));
    ASSERT_TRUE(third->signal(SIGCONT));
    ASSERT_TRUE(waitUntil([] { return monitorProxy() != nullptr; }));
    const QStringList lines = m_syslog.messagesOf(thirdPid);
    EXPECT_LT(lines.count(kRetrying), 10);
    EXPECT_FALSE(lines.contains(kExiting));
    EXPECT_TRUE(terminate(third));
}

TEST_F(KavroMonitorProcess, DetachesAndLowersItsPriorityBefore10_5)
{
    const QString workingFolder = qEnvironmentVariable("KAVRO_ROOT") + QStringLiteral("/work");
    QDir().mkpath(workingFolder);
    ChildProcess::Options tiger;
    tiger.environment.insert("KAVRO_OS_VERSION", "10.4.11");
    tiger.workingFolder = workingFolder;
    ChildProcess launcher;
    ASSERT_TRUE(launcher.start(kBinary, {}, tiger));
    ASSERT_TRUE(launcher.waitForExit(testBudget(5000))); // the launching process returns at once
    EXPECT_EQ(launcher.exitCode(), 0);

    pid_t child = -1;
    ASSERT_TRUE(waitUntil([&] { return (child = GetPIDForProcessName("Kavro Monitor")) > 0; }));
    // Not our child: ends with the test whatever happens.
    const std::unique_ptr<void, std::function<void(void*)>> reaper(&child, [child](void*) { ::kill(child, SIGKILL); });
    ASSERT_TRUE(waitUntil([] { return monitorProxy() != nullptr; }));
    for (const char* stream : {"fd/0", "fd/1", "fd/2"})
        EXPECT_EQ(procLink(child, stream), QStringLiteral("/dev/null")) << stream;
    EXPECT_EQ(procLink(child, "cwd"), workingFolder);
    EXPECT_EQ(getsid(child), child);
    EXPECT_EQ(niceOf(child), 10);

    // SIGTERM ends it on every version.
    ::kill(child, SIGTERM);
    EXPECT_TRUE(waitUntil([&] {
        const QByteArray stat = contentOf(QStringLiteral("/proc/%1/stat").arg(child));
        return stat.isEmpty() || stat.contains(") Z ");
    }));
}

TEST_F(KavroMonitorProcess, LinksBackWhenTheServiceStartsAndDiesWithIt)
{
    logInfo();
    ChildProcess* monitor = startMonitor();
    const pid_t pid = pid_t(monitor->pid());
    ChildProcess* service = start(kFakeService, {QStringLiteral("--link-monitor")});
    ASSERT_TRUE(waitForLine(service, "linked"));
    const QString log = QString::fromUtf8(contentOf(logFile()));
    EXPECT_TRUE(log.contains(QStringLiteral("-----Service distant object has been created----")));
    EXPECT_TRUE(log.contains(QStringLiteral("Connection to service distant object succeeded proxy=")));
    EXPECT_FALSE(log.contains(QStringLiteral("Connection to service DO failed")));

    service->signal(SIGKILL);
    ASSERT_TRUE(monitor->waitForExit(testBudget(10000)));
    // At once, with the status of an end of its own: systemd then keeps no failed unit.
    EXPECT_EQ(monitor->exitSignal(), 0);
    EXPECT_EQ(monitor->exitCode(), std::optional<int>(0));
    EXPECT_EQ(m_syslog.messagesOf(pid), QStringList{kServiceDied});
}

TEST_F(KavroMonitorProcess, WaitsForAServiceThatRegistersLateRetryingEveryHalfSecond)
{
    logInfo();
    ChildProcess* monitor = startMonitor();
    const pid_t pid = pid_t(monitor->pid());
    QElapsedTimer timer;
    timer.start();
    auto linking = std::async(std::launch::async, [] { monitorProxy()->serviceDOWasCreated(); });
    // The stand-in serves its name only after 1.5 s.
    ChildProcess* service = start(kFakeService, {QStringLiteral("--register-after"), QStringLiteral("1500")});
    ASSERT_EQ(linking.wait_for(std::chrono::milliseconds(testBudget(20000))), std::future_status::ready);
    const qint64 elapsed = timer.elapsed();
    EXPECT_GE(elapsed, 1500);
    EXPECT_TRUE(waitForLine(service, "ready"));

    // One failed attempt and one waiting line every 0.5 s until the name was there.
    const QRegularExpression stamp(QStringLiteral("^ERROR - (\\S+ \\S+) .*Connection to service DO failed$"));
    QList<QDateTime> attempts;
    int waitingLines = 0;
    for (const QString& line : logLines()) {
        const QRegularExpressionMatch match = stamp.match(line);
        if (match.hasMatch())
            attempts << QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz"));
        waitingLines += line.endsWith(QStringLiteral("waiting for kavro service"));
    }
    ASSERT_GE(attempts.size(), 3);
    EXPECT_LE(attempts.size(), elapsed / 500 + 1);
    EXPECT_EQ(waitingLines, attempts.size());
    for (qsizetype i = 1; i < attempts.size(); ++i)
        EXPECT_GE(attempts.at(i - 1).msecsTo(attempts.at(i)), 490) << i;

    // The service ends: so does the monitor, at once, after its console line.
    service->signal(SIGTERM);
    ASSERT_TRUE(monitor->waitForExit(testBudget(10000)));
    EXPECT_EQ(monitor->exitCode(), std::optional<int>(0));
    EXPECT_EQ(m_syslog.messagesOf(pid), QStringList{kServiceDied});
}

// A scripted service drives the real monitor through two whole sessions, every message
// of the protocol answered as the service expects.
TEST_F(KavroMonitorProcess, AScriptedServiceDrivesTwoWholeSessions)
{
    logInfo();
    ChildProcess* monitor = startMonitor();
    const QString root = QDir::homePath() + QStringLiteral("/Backed up");
    ASSERT_TRUE(QDir().mkpath(root));
    const QString db = Paths::location(Paths::HistoryFolder) + QStringLiteral("/FilesSCRIPTED.data");
    ASSERT_TRUE(QDir().mkpath(Paths::location(Paths::HistoryFolder)));
    ChildProcess* service = start(kFakeService, {QStringLiteral("--link-monitor"), QStringLiteral("--drive-session"), db, root});
    ASSERT_TRUE(waitForLine(service, "session 2 done"));

    const QStringList session{
        "getFolders nil",
        "createMonitor YES",
        "startMonitor YES",
        "getFolders [SUB1]",
        "addFolder 0",
        "addFolder 53",
        "addFolder 2",
        "updateFolderWithSubscriptionId:withSubscriptionType: 0",
        "getFolderWithSubscriptionId: " + root,
        "getFolderWithMonitorId: SUB2",
        "isRootFolderWorkingForSubscriptionId: NO",
        "needsReport:filePath:shareType: NO",
        "containsFolderPath:isContained:isChild: nil NO NO",
        "isFolderInsideExcludedFolders: YES",
        "getLogLevel 20",
        "getFolders [SUB1,SUB2]",
        "removeFolderWithSubscriptionId: 0",
        "stopMonitor YES",
        "getFolders nil",
        "startMonitor YES",
        "startMonitor YES",
        "getFolders [SUB1]",
        "destroyMonitor YES",
        "getFolders nil",
    };
    QStringList results;
    for (const QByteArray& line : outputOf(service))
        if (line.startsWith("result "))
            results << QString::fromUtf8(line.mid(7));
    EXPECT_EQ(results, session + session);
    EXPECT_TRUE(monitor->isRunning());

    // Each start ran one monitor thread, and each stop ended it.
    const QStringList lines = logLines();
    EXPECT_EQ(lines.filter(QStringLiteral("Starting the worker thread")).size(), 6);
    EXPECT_EQ(lines.filter(QStringLiteral("Ending the thread")).size(), 6);
    EXPECT_TRUE(terminate(monitor));
}
