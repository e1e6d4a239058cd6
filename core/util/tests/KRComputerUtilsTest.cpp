/*
 * Checks the facts the program reads about its machine: console user, accounts, system version,
 * disk figures, uptime and running processes. Environment variables replace the real console user
 * and system version, and each lookup test starts real child processes under chosen names. Some
 * values live for the whole process, namely the cached version number and the start time, so the
 * order of calls matters for them.
 */
#include <gtest/gtest.h>

#include "core/util/KRComputerUtils.h"
#include "platform/ProcessTable.h"
#include "testing/ChildProcess.h"
#include "testing/FakeConsoleUser.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <unistd.h>

TEST(KRComputerUtils, ConsoleUserComesFromTheOverride)
{
    struct Case {
        const char* value;
        uid_t uid;
        gid_t gid;
        QString name;
    };
    // Three forms are accepted: an account name, a number, and name:uid:gid. A bare number without
    // an account serves as user id, group id and name at once; an unknown name counts as nobody.
    const Case cases[] = {
        {"", uid_t(-1), gid_t(-1), QString()},       // nobody at the console
        {"root", 0, 0, QStringLiteral("root")},
        {"0", 0, 0, QStringLiteral("root")},
        {"alice:1234:1235", 1234, 1235, QStringLiteral("alice")}, // a user without an account
        {"54321", 54321, 54321, QStringLiteral("54321")},         // an id without an account
        {"no-such-account-here", uid_t(-1), gid_t(-1), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        qputenv("KAVRO_CONSOLE_USER", c.value);
        EXPECT_EQ(KRComputerUtils::getCurrentConsoleUserUID(), c.uid);
        EXPECT_EQ(KRComputerUtils::getCurrentConsoleUserGID(), c.gid);
        EXPECT_EQ(KRComputerUtils::getUserName(), c.name);
    }
    {
        // The replacement lasts for this block only; the check after it expects the last value of
        // the loop again.
        const FakeConsoleUser nobody = FakeConsoleUser::nobody();
        EXPECT_TRUE(KRComputerUtils::getUserName().isNull());
    }
    EXPECT_EQ(qgetenv("KAVRO_CONSOLE_USER"), QByteArray("no-such-account-here")); // restored
}

TEST(KRComputerUtils, AccountLookups)
{
    EXPECT_EQ(KRComputerUtils::getUidForUserName(QStringLiteral("root")), 0u);
    EXPECT_EQ(KRComputerUtils::getGidForUserName(QStringLiteral("root")), 0u);
    // Zero is the real id of root, so a failed lookup is reported as the highest id instead.
    EXPECT_EQ(KRComputerUtils::getUidForUserName(QStringLiteral("no-such-account-here")), uid_t(-1));
    EXPECT_EQ(KRComputerUtils::getGidForUserName(QString()), gid_t(-1));
}

TEST(KRComputerUtils, OSVersionTextsAndNumbers)
{
    // The number is read by its hex digits: 10, then 4, then 9. The last part has a single digit,
    // which is why 10.4.11 cannot be shown in full.
    EXPECT_EQ(KRComputerUtils::getOSVersion(0x1049), QStringLiteral("Mac OS X 10.4.9"));
    EXPECT_EQ(KRComputerUtils::getOSVersion(0), QStringLiteral("Mac OS X 0.0.0"));
    // The host behaves as 10.5 unless told otherwise; 10.4.11 reads as 10.4.9.
    qunsetenv("KAVRO_OS_VERSION");
    EXPECT_EQ(KRComputerUtils::getOSVersion(), QStringLiteral("Mac OS X 10.5.8"));
    qputenv("KAVRO_OS_VERSION", "10.4.11");
    EXPECT_EQ(KRComputerUtils::getOSVersion(), QStringLiteral("Mac OS X 10.4.9"));
    // The text follows the variable on each call, but the number is kept from its first read. That
    // read has to happen while 10.4.11 is set, so no earlier call in this process may have asked
    // for it.
    EXPECT_EQ(KRComputerUtils::getOSVersionNumeric(), 0x1049u); // first read is cached
    qputenv("KAVRO_OS_VERSION", "10.5");
    EXPECT_EQ(KRComputerUtils::getOSVersionNumeric(), 0x1049u);
    EXPECT_EQ(KRComputerUtils::getSoftwareVersion(), QStringLiteral("2.2.145.0"));
}

TEST(KRComputerUtils, DiskFigures)
{
    const QVariant missing;
    // Capacity is in kilobytes and free space in bytes: 100 - 51200 / 1024 = 50.
    EXPECT_EQ(KRComputerUtils::getDiskUsage(100ULL, 51200ULL).toULongLong(), 50u);
    EXPECT_EQ(KRComputerUtils::getDiskUsage(missing, 51200ULL).toULongLong(), 0u);
    EXPECT_EQ(KRComputerUtils::getDiskUsage(100ULL, missing).toULongLong(), 0u);
    // 4096 bytes are 4 KB against a capacity of 1 KB. The result stops at 0, where an unsigned
    // subtraction would wrap to a huge number.
    EXPECT_EQ(KRComputerUtils::getDiskUsage(1ULL, 4096ULL).toULongLong(), 0u); // more free than capacity

    const QVariant capacity = KRComputerUtils::getDiskCapacity();
    const QVariant free = KRComputerUtils::getDiskFree();
    ASSERT_TRUE(capacity.isValid());
    ASSERT_TRUE(free.isValid());
    EXPECT_GT(capacity.toULongLong(), 0u);
    // Multiplied by 1024 to bring the capacity to bytes, the unit of the free space.
    EXPECT_LE(free.toULongLong(), capacity.toULongLong() * 1024);
    EXPECT_LE(KRComputerUtils::getDiskUsage().toULongLong(), capacity.toULongLong());
}

TEST(KRComputerUtils, MachineFactsAndDescription)
{
    EXPECT_GT(KRComputerUtils::getNumberOfCPUs().toInt(), 0);
    EXPECT_GT(KRComputerUtils::getMemoryCapacity().toInt(), 0);
    EXPECT_FALSE(KRComputerUtils::getMachineArchitecture().isEmpty());
    EXPECT_EQ(KRComputerUtils::getThermalStatus(), QStringLiteral("Unknown"));
    // An unknown parameter answers nil text and the number 0, never nil.
    EXPECT_TRUE(KRComputerUtils::getStringSysParam(99, 1).isNull());
    EXPECT_EQ(KRComputerUtils::getIntSysParam(99, 1), QVariant(qint32(0)));

    const QString description = KRComputerUtils::getComputerDescription();
    // Each field is followed by a blank, the last one included, so the pattern ends with one.
    const QRegularExpression shape(QStringLiteral(
        "^\\[KRComputer name = .+\\] \\[Manufacturer = .+\\] \\[Machine Architecture = .+\\] "
        "\\[Number of CPUs = \\d+\\] \\[Available CPUs = \\d+\\] \\[CPU Frequency = \\d+\\] "
        "\\[Bus Frequency = \\d+\\] $"));
    EXPECT_TRUE(shape.match(description).hasMatch()) << description.toStdString();
}

TEST(KRComputerUtils, UptimeCountsFromTheStartTime)
{
    // Holds only as long as nothing earlier in this process has set the start time.
    EXPECT_EQ(KRComputerUtils::getUptime(), 0); // not set yet
    // Uptime counts whole seconds, so 5.5 seconds read as 5 and leave half a second for the call
    // itself.
    KRComputerUtils::setStartTime(QDateTime::currentDateTimeUtc().addMSecs(-5500));
    EXPECT_EQ(KRComputerUtils::getUptime(), 5);
}

// Processes under a name of our choice: copies of sleep in a folder that any user may
// enter, started under this test's root unless told otherwise.
class ProcessLookup : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        // A temporary folder is open to its owner alone by default, and a child running as another
        // user could not reach its program there.
        QFile::setPermissions(m_folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                   | QFile::ReadOther | QFile::ExeOther
                                                   | QFile::ReadGroup | QFile::ExeGroup);
    }

    // Runs a copy of sleep under the given name and returns its process id once its environment
    // can be read. The root goes into the child's environment because the lookup tells processes
    // apart by it.
    pid_t start(const QString& name, uid_t uid = geteuid(), const QByteArray& root = qgetenv("KAVRO_ROOT"))
    {
        const QString program = m_folder.path() + QLatin1Char('/') + name;
        // A second start under the same name reuses the copy already made.
        if (!QFile::exists(program))
            QFile::copy(QStringLiteral("/usr/bin/sleep"), program);
        ChildProcess::Options options;
        options.environment.insert("KAVRO_ROOT", root);
        // The user is switched only when it differs from the current one.
        if (uid != geteuid())
            options.dropUid = uid;
        auto process = std::make_unique<ChildProcess>();
        EXPECT_TRUE(process->start(program, {QStringLiteral("60")}, options));
        const pid_t pid = pid_t(process->pid());
        // The kernel shows the new environment a moment after the exec has begun.
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        // Tries up to 500 times with 2 ms between, about a second at most. An empty read means the
        // environment is not there yet; the file is closed so that the next round can open it
        // again.
        for (int i = 0; i < 500 && (!environ.open(QIODevice::ReadOnly) || environ.readAll().isEmpty()); ++i) {
            environ.close();
            QThread::msleep(2);
        }
        m_processes.push_back(std::move(process));
        return pid;
    }

    QTemporaryDir m_folder{QStringLiteral("/tmp/kavro-names-XXXXXX")};
    // Declared after the folder, so the child objects are destroyed before the folder with their
    // programs is removed.
    std::vector<std::unique_ptr<ChildProcess>> m_processes;
};

TEST_F(ProcessLookup, FindsProcessesByName)
{
    pid_t pids[4] = {};
    // Start values that cannot be right, to show that the call sets both even when it finds
    // nothing.
    size_t count = 99;
    int error = -1;
    EXPECT_EQ(GetAllPIDsForProcessName("kr-sleeper", pids, 4, &count, &error, true), kPIDsNoneFound);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(GetPIDForProcessName("kr-sleeper"), -1);

    const pid_t first = start(QStringLiteral("kr-sleeper"));
    EXPECT_EQ(GetPIDForProcessName("kr-sleeper"), first);
    const pid_t second = start(QStringLiteral("kr-sleeper"));
    start(QStringLiteral("kr-other")); // another name is not counted

    // The error pointer may be null, unlike the name, the array and the count.
    ASSERT_EQ(GetAllPIDsForProcessName("kr-sleeper", pids, 4, &count, nullptr, true), kPIDsFound);
    ASSERT_EQ(count, 2u);
    // Compared as sets, because the order in which the processes are found does not matter.
    EXPECT_EQ(QSet<pid_t>({pids[0], pids[1]}), QSet<pid_t>({first, second}));
    // Two matches do not fit into one place, and the call says so instead of returning a shortened
    // list as a success.
    EXPECT_EQ(GetAllPIDsForProcessName("kr-sleeper", pids, 1, &count, nullptr, true), kPIDsArrayTooSmall);
    EXPECT_EQ(GetPIDForProcessName("kr-sleeper"), -1); // two copies: no single answer

    EXPECT_EQ(GetAllPIDsForProcessName(nullptr, pids, 4, &count, nullptr, true), kPIDsMissingArgument);
    EXPECT_EQ(GetAllPIDsForProcessName("kr-sleeper", nullptr, 4, &count, nullptr, true), kPIDsMissingArgument);
    EXPECT_EQ(GetAllPIDsForProcessName("kr-sleeper", pids, 0, &count, nullptr, true), kPIDsMissingArgument);
    EXPECT_EQ(GetAllPIDsForProcessName("kr-sleeper", pids, 4, nullptr, nullptr, true), kPIDsMissingArgument);
}

TEST_F(ProcessLookup, LongNamesMatchOnTheKernelsFifteenCharacters)
{
    const pid_t pid = start(QStringLiteral("kr-a-very-long-sleeper-name"));
    EXPECT_EQ(GetPIDForProcessName("kr-a-very-long-sleeper-name"), pid);
    EXPECT_EQ(GetPIDForProcessName("kr-a-very-long-"), pid);
    EXPECT_EQ(GetPIDForProcessName("kr-a-very-long-other-tail"), pid); // same first 15
    // One character short of the 15 the kernel keeps, so it finds nothing: the cut names are
    // compared whole, not as prefixes.
    EXPECT_EQ(GetPIDForProcessName("kr-a-very-long"), -1);
}

TEST_F(ProcessLookup, SeesOnlyProcessesOfItsOwnRoot)
{
    // Same program and same user; only the root differs, and that alone hides it.
    start(QStringLiteral("kr-sleeper"), geteuid(), "/elsewhere");
    EXPECT_EQ(GetPIDForProcessName("kr-sleeper"), -1);
    const pid_t mine = start(QStringLiteral("kr-sleeper"));
    EXPECT_EQ(GetPIDForProcessName("kr-sleeper"), mine);
}

TEST_F(ProcessLookup, SkipsTheConsoleUsersProcessesOnRequest)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to start processes of another user";
    FakeConsoleUser console("root", 0, 0);
    // Started before the console user's copy; the last check depends on the scan meeting this one
    // first.
    const pid_t other = start(QStringLiteral("kr-sleeper"), 65534);
    start(QStringLiteral("kr-sleeper")); // the console user's

    pid_t pids[4] = {};
    size_t count = 0;
    // The last argument decides whether the console user's processes count: false leaves one
    // match, true gives both.
    ASSERT_EQ(GetAllPIDsForProcessName("kr-sleeper", pids, 4, &count, nullptr, false), kPIDsFound);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(pids[0], other);
    EXPECT_EQ(GetAllPIDsForProcessName("kr-sleeper", pids, 4, &count, nullptr, true), kPIDsFound);
    EXPECT_EQ(count, 2u);
    // The array is full before the scan gets to the console user's process.
    EXPECT_EQ(GetAllPIDsForProcessName("kr-sleeper", pids, 1, &count, nullptr, false), kPIDsArrayTooSmall);
}

TEST_F(ProcessLookup, AnotherCopyIsOneBesideTheAsker)
{
    // The test process takes the name itself, so there is already one match: the asker, which must
    // not count as another copy.
    ASSERT_TRUE(ProcessTable::setOwnName("kr-self-check"));
    EXPECT_FALSE(KRComputerUtils::existsRunningProcessWithName("kr-self-check"));
    start(QStringLiteral("kr-self-check"));
    EXPECT_TRUE(KRComputerUtils::existsRunningProcessWithName("kr-self-check"));
}
