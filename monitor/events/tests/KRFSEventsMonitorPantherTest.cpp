/*
 * Runs the built-in per-folder monitor against real folders and checks which nodes its polls
 * answer, how its descriptor budget is counted and when it says it is full. The monitor is a
 * single instance for the process, so the fixture resets it before a test and afterwards gives
 * back the descriptors and destroys the queue. Tests change the disk first and then drain the
 * polls with one helper. The small budget needs a lower process limit and is therefore tried in a
 * child process.
 */
#include <gtest/gtest.h>

#include "monitor/events/KRFSEventsMonitorPanther.h"
#include "platform/FolderEvents.h"
#include "testing/QtPrinters.h"
#include "testing/TemporaryFolder.h"

#include <chrono>
#include <QDir>
#include <QFile>

#include <sys/resource.h>
#include <unistd.h>

namespace {

class PantherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The event queue exists only after a reset; without it addPath would refuse every folder
        // as full.
        monitor->reset(3.0);
        // Every event is queued by the time a poll looks: a short wait tells "none".
        KRFSEventsMonitorPanther::setPollTimeoutForTesting(50);
    }
    void TearDown() override
    {
        KRFSEventsMonitorPanther::setPollTimeoutForTesting(KRFSEventsMonitorPanther::kPollTimeoutMs);
        // The budget outlives the test, so descriptors still held here would be missing from the
        // next one. The poll time and the watch limit are put back for the same reason.
        for (int descriptor : handedOut)
            monitor->removeFileDescriptor(descriptor);
        monitor->destroy();
        FolderEvents::setWatchLimitForTesting(-1);
    }

    QString path(const QString& relative) const { return dir.path() + QLatin1Char('/') + relative; }
    void mkdir(const QString& relative) { ASSERT_TRUE(QDir().mkpath(path(relative))); }
    void write(const QString& relative, const QByteArray& data = "x")
    {
        // Appending makes a missing file, which changes the folder's entries, but only adds
        // contents to an existing one. The tests use both effects.
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        file.write(data);
    }
    int watch(const QString& relative, void* node, bool* full = nullptr)
    {
        const int descriptor = monitor->addPath(path(relative), node, full);
        // Refused folders answer -1 and have nothing to give back.
        if (descriptor != -1)
            handedOut << descriptor;
        return descriptor;
    }
    void giveBack(int descriptor)
    {
        // Taken off the list so that TearDown does not return it again. A descriptor that is not
        // on the list still reaches the monitor, which lets a test give one back twice.
        handedOut.removeAll(descriptor);
        monitor->removeFileDescriptor(descriptor);
    }
    // The nodes of the next polls, until one answers none.
    QList<void*> poll()
    {
        QList<void*> nodes;
        for (;;) {
            const std::optional<KRFSChangeInfo> change = monitor->pollForChanges();
            // A quiet poll answers a record without a node, so both forms of "none" end the loop.
            if (!change || !change->userData())
                return nodes;
            EXPECT_TRUE(change->relPath().isNull());
            EXPECT_TRUE(change->rootFolderPath().isNull());
            // Whoever expects deep scans sets deepExpected before polling; the check then covers
            // each record drained.
            EXPECT_EQ(change->deepSync(), deepExpected);
            nodes << change->userData();
        }
    }

    KRFSEventsMonitorPanther* monitor = KRFSEventsMonitorPanther::getInstance();
    TemporaryFolder dir;
    QList<int> handedOut;
    bool deepExpected = false;
    int a = 0, b = 0, sub = 0;
};

TEST_F(PantherTest, EntryChangesOfAWatchedFolderGiveItsNode)
{
    EXPECT_TRUE(monitor->implementsKQueue());
    EXPECT_FALSE(monitor->isPathAdded(path("a")));
    mkdir("a/sub");
    mkdir("b");
    write("b/file");
    // Starts as true to show that a successful registration clears the flag.
    bool full = true;
    const int da = watch("a", &a, &full);
    EXPECT_GE(da, 0);
    EXPECT_FALSE(full);
    EXPECT_TRUE(monitor->isFileDescriptorAdded(da));
    watch("b", &b);
    watch("a/sub", &sub);

    struct Case {
        const char* what;
        std::function<void()> act;
        QList<void*> nodes;
    };
    // The order matters: the third case moves b/file to a/sub/file, which the last one then only
    // appends to, and b/made is created before it is removed. Five new files in b make one record,
    // and the move answers the source folder before the target. The folder a is not answered for
    // what happens in a/sub.
    const QList<Case> cases{
        {"a file created", [&] { write("a/new"); }, {&a}},
        {"a folder written many times gives one event", [&] { for (int i = 0; i < 5; ++i) write(QStringLiteral("b/%1").arg(i)); }, {&b}},
        {"a file moved from one folder to another", [&] { QFile::rename(path("b/file"), path("a/sub/file")); }, {&b, &sub}},
        {"a folder made", [&] { QDir().mkpath(path("b/made")); }, {&b}},
        {"a folder removed", [&] { QDir().rmdir(path("b/made")); }, {&b}},
        {"file contents changed", [&] { write("a/sub/file", "more"); }, {}},
    };
    for (const Case& c : cases) {
        c.act();
        // Draining after each action leaves nothing behind for the next case.
        EXPECT_EQ(poll(), c.nodes) << c.what;
    }
}

TEST_F(PantherTest, APollWithNothingToSayWaitsASecondAndAnswersNoNode)
{
    mkdir("a");
    watch("a", &a);
    // Undoes the fixture's 50 ms, since the real waiting time is what is measured here.
    KRFSEventsMonitorPanther::setPollTimeoutForTesting(KRFSEventsMonitorPanther::kPollTimeoutMs);
    const auto before = std::chrono::steady_clock::now();
    const std::optional<KRFSChangeInfo> change = monitor->pollForChanges();
    const auto waited = std::chrono::steady_clock::now() - before;
    ASSERT_TRUE(change.has_value());
    EXPECT_EQ(change->userData(), nullptr);
    // 50 ms below the full second, which leaves room for timer rounding.
    EXPECT_GE(waited, std::chrono::milliseconds(950));
}

TEST_F(PantherTest, FoldersThatCannotBeWatchedLeaveTheBudgetAlone)
{
    write("file");
    const int available = monitor->getCurrentNrOfAvailableDescriptors();
    // Neither a plain file nor a missing path can be watched, but that must not look like an
    // exhausted monitor, or the root would fall back to timed scans for one bad path.
    for (const char* bad : {"file", "missing"}) {
        bool full = true;
        EXPECT_EQ(watch(bad, &a, &full), -1) << bad;
        EXPECT_FALSE(full) << bad;
    }
    EXPECT_EQ(monitor->getCurrentNrOfAvailableDescriptors(), available);
}

TEST_F(PantherTest, GivingBackCountsOnceAndOnlyForWhatWasHandedOut)
{
    mkdir("a");
    const int available = monitor->getCurrentNrOfAvailableDescriptors();
    const int descriptor = watch("a", &a);
    EXPECT_EQ(monitor->getCurrentNrOfAvailableDescriptors(), available - 1);
    giveBack(descriptor);
    EXPECT_EQ(monitor->getCurrentNrOfAvailableDescriptors(), available);
    // Neither a second return nor -1 may raise the count, or the budget would grow beyond what is
    // really free.
    giveBack(descriptor); // closed already
    giveBack(-1);
    EXPECT_EQ(monitor->getCurrentNrOfAvailableDescriptors(), available);
    // The folder's watch went with its descriptor, so a new entry no longer makes a record.
    write("a/f");
    EXPECT_EQ(poll(), QList<void*>{});
}

TEST_F(PantherTest, WithoutAQueueEveryRegistrationIsFull)
{
    mkdir("a");
    // TearDown destroys the monitor once more, so a second destroy has to be harmless.
    monitor->destroy();
    bool full = false;
    EXPECT_EQ(watch("a", &a, &full), -1);
    EXPECT_TRUE(full);
    const std::optional<KRFSChangeInfo> change = monitor->pollForChanges();
    ASSERT_TRUE(change.has_value());
    EXPECT_EQ(change->userData(), nullptr);
}

TEST_F(PantherTest, TheSystemRunningOutOfWatchesIsFullToo)
{
    mkdir("a");
    mkdir("b");
    // One watch in all: a takes it, and b is refused although the descriptor budget still has
    // room.
    FolderEvents::setWatchLimitForTesting(1);
    bool full = true;
    EXPECT_GE(watch("a", &a, &full), 0);
    EXPECT_FALSE(full);
    EXPECT_EQ(watch("b", &b, &full), -1);
    EXPECT_TRUE(full);
}

TEST_F(PantherTest, TheRaisedLimitGivesTheLargeBudget)
{
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    // 3800 descriptors plus the 200 kept for the rest of the process make 4000; with a lower hard
    // limit the large budget cannot be reached.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 4000)
        GTEST_SKIP() << "the hard limit is below 4000";
    EXPECT_EQ(monitor->getDescriptorsAllowedNr(), 3800);
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_GE(limit.rlim_cur, rlim_t(4000));
}

// With a hard limit below 4000 the budget stays 240: the 241st folder is refused as full
// without anything being opened, and one given back makes room again.
TEST(PantherBudget, TheSmallBudgetIsFullAtItsEnd)
{
    // This style starts the test program anew for the child, so the monitor is not yet made there.
    // A forked copy could hold an instance that had already raised the limit.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The limits are lowered before the first getInstance, which settles the budget. The exit
    // codes 2 to 6 tell which step failed, and 0 means all of them held.
    EXPECT_EXIT(
        {
            rlimit limit{};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_max = 2048;
            limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 1024);
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                ::_exit(2);
            KRFSEventsMonitorPanther* monitor = KRFSEventsMonitorPanther::getInstance();
            if (monitor->getDescriptorsAllowedNr() != 240)
                ::_exit(3);
            monitor->reset(3.0);
            TemporaryFolder dir;
            int node = 0;
            QList<int> descriptors;
            for (int i = 0; i < 241; ++i) {
                const QString folder = dir.path() + QStringLiteral("/%1").arg(i);
                QDir().mkpath(folder);
                bool full = false;
                const int descriptor = monitor->addPath(folder, &node, &full);
                // Indexes 0 to 239 use up the 240 descriptors; index 240 is the 241st folder and
                // must be refused with the full flag set.
                if (i < 240 && (descriptor == -1 || full))
                    ::_exit(4);
                if (i == 240 && (descriptor != -1 || !full))
                    ::_exit(5);
                descriptors << descriptor;
            }
            monitor->removeFileDescriptor(descriptors.first());
            bool full = true;
            if (monitor->addPath(dir.path() + QStringLiteral("/240"), &node, &full) == -1 || full)
                ::_exit(6);
            ::_exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(PantherTest, AnOverflowedQueueGivesTheTopFoldersADeepScan)
{
    QFile limitFile(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
    ASSERT_TRUE(limitFile.open(QIODevice::ReadOnly));
    const int queueLimit = limitFile.readAll().trimmed().toInt();
    mkdir("a/sub");
    mkdir("b");
    watch("a", &a);
    watch("a/sub", &sub);
    watch("b", &b);
    // Nothing polls while the files come and go: the kernel's queue overflows.
    // A queue too large to fill here is overflowed through the test hook instead.
    if (queueLimit > 65536)
        FolderEvents::injectOverflowForTesting();
    // A round makes and removes a file, so at least two events. With a limit of 16384 that is 8208
    // rounds and 16416 events, just more than the queue holds.
    for (int i = 0; queueLimit <= 65536 && i < queueLimit / 2 + 16; ++i) {
        const QString file = path(QStringLiteral("a/sub/f%1").arg(i));
        QFile(file).open(QIODevice::WriteOnly);
        ASSERT_TRUE(QFile::remove(file));
    }
    deepExpected = true;
    QList<void*> nodes = poll();
    // The order of the answers is not part of the promise, so both lists are sorted by address.
    // The folder a/sub is missing on purpose: the deep scan of a covers it.
    std::sort(nodes.begin(), nodes.end());
    QList<void*> expected{&a, &b};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(nodes, expected);
}

}
