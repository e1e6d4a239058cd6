/*
 * Runs the 10.5 monitor through the manager against real folder trees and compares what comes out
 * of the poll as short texts. A test changes files, lets the main loop read the events, moves a
 * hand-driven clock past the stream latency and then drains the pending changes. That order
 * matters: events not yet read when the clock moves are not yet waiting on a latency. Changes made
 * while preparing a tree are drained first wherever they would show up in the expected result.
 */
#include "monitor/plugins/tests/FolderWatchFixture.h"

#include "testing/LogRecorder.h"

#include <QSocketNotifier>

namespace {

class LeopardTest : public FolderWatchFixture {
protected:
    void SetUp() override
    {
        // The test clock is in place before the module loads and a stream is made, so latencies
        // run on time that moves only through Clock::advance, until TearDown restores the system
        // clock.
        Clock::useTestClock();
        load(KAVRO_LEOPARD_PLUGIN, KRFSEventsMonitorManager::leopardPluginName(), "10.5.8", 2);
        // The latency has to be set before addPath, because a stream takes it over when it is
        // made.
        manager.reset(3.0);
        mkdir(QStringLiteral("root"));
        manager.addPath(path(QStringLiteral("root")), &rootNode, nullptr);
    }

    // The kernel has queued every event of the calls made so far: the main loop reads
    // them, and the streams answer once their latency has passed.
    void pump()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Advances by the same 3.0 seconds that SetUp passes to reset(), so a test that picks another
    // latency has to pump and advance by itself. Called without using the result, it discards the
    // changes of the preparation.
    QStringList settle()
    {
        pump();
        Clock::advance(3.0);
        return pollAll();
    }

    // Its address serves as the root's user data. It must not be null, since pollAll stops at a
    // change without user data; the value is not read.
    int rootNode = 0;
};

TEST_F(LeopardTest, EventsGiveTheFoldersThatChanged)
{
    mkdir(QStringLiteral("root/a/b"));
    write(QStringLiteral("root/a/b/old"));
    mkdir(QStringLiteral("outside"));
    settle();

    struct Case {
        const char* what;
        std::function<void()> act;
        QStringList expected;
    };
    // The cases share one tree and run in order: the rename makes a/c, which the next two cases
    // use. In the last ordering case f2 makes the root pending, a goes right after it, then n goes
    // right after the root and so before a; a/4 finds a already pending, which leaves the root's
    // count at 2. A parent that changes after its child is simply appended and counts nothing, as
    // in "root:a/c:0", "root:a:0".
    const QList<Case> cases{
        {"a file made in the root itself", [&] { write("root/f"); }, {"root::0"}},
        {"contents changed deep inside", [&] { write("root/a/b/old", "more"); }, {"root:a/b:0"}},
        {"two events in one folder", [&] { write("root/a/1"); write("root/a/2"); }, {"root:a:0"}},
        {"a folder renamed", [&] { rename("root/a/b", "root/a/c"); }, {"root:a:0"}},
        {"inside the renamed folder", [&] { write("root/a/c/g"); }, {"root:a/c:0"}},
        {"a file and then its folder removed",
         [&] { remove("root/a/c/g"); remove("root/a/c/old"); remove("root/a/c"); },
         {"root:a/c:0", "root:a:0"}},
        {"a new folder with a file in it", [&] { mkdir("root/n"); write("root/n/f"); }, {"root::1", "root:n:0"}},
        {"subfolders right after their pending parent",
         [&] { write("root/f2"); write("root/a/3"); write("root/n/g"); write("root/a/4"); },
         {"root::2", "root:n:0", "root:a:0"}},
        {"a name that is not UTF-8", [&] { touchRaw("root/a/\xff\xfe"); }, {"root:a:0"}},
        {"inside a folder whose name is not UTF-8",
         [&] { ASSERT_EQ(::mkdir(QFile::encodeName(path("root/a")) + "/bad\xff", 0755), 0); touchRaw("root/a/bad\xff/f"); },
         {"root:a:0"}},
        {"under no watched root", [&] { write("outside/f"); }, {}},
    };
    for (const Case& c : cases) {
        c.act();
        EXPECT_EQ(settle(), c.expected) << c.what;
    }
}

TEST_F(LeopardTest, ChangesComeOnlyOnceTheLatencyHasPassed)
{
    write("root/f");
    pump();
    Clock::advance(2.9);
    EXPECT_EQ(pollAll(), QStringList{});
    Clock::advance(0.1);
    EXPECT_EQ(pollAll(), QStringList{"root::0"});

    // A stream keeps the latency it was made with.
    manager.reset(1.0);
    // The root is added again so that its new stream is made with 1.0; one second is then enough
    // where the first stream needed three.
    manager.addPath(path(QStringLiteral("root")), &rootNode, nullptr);
    write("root/g");
    pump();
    Clock::advance(1.0);
    EXPECT_EQ(pollAll(), QStringList{"root::0"});
}

TEST_F(LeopardTest, TwentySubfoldersFollowTheirFolderTheTwentyFirstMakesADeepScan)
{
    // All subfolders exist beforehand, so the writes below change the subfolders alone and not p
    // or q as well.
    for (int i = 1; i <= 22; ++i) {
        mkdir(QStringLiteral("root/p/s%1").arg(i));
        mkdir(QStringLiteral("root/q/s%1").arg(i));
    }
    settle();

    write("root/p/f");
    QStringList expected{"root:p:20"};
    for (int i = 1; i <= 20; ++i) {
        write(QStringLiteral("root/p/s%1/f").arg(i));
        expected.insert(1, QStringLiteral("root:p/s%1:0").arg(i)); // each right after p
    }
    EXPECT_EQ(settle(), expected);

    // The 21st subfolder takes q over the limit of 20: the subfolders pending until then disappear
    // into its deep scan, and the 22nd adds neither an entry nor to the count, which stays 21.
    write("root/q/f");
    for (int i = 1; i <= 22; ++i)
        write(QStringLiteral("root/q/s%1/f").arg(i));
    EXPECT_EQ(settle(), QStringList{"root:q:21"});
}

TEST_F(LeopardTest, AnOverflowedQueueGivesEveryRootADeepScan)
{
    QFile limitFile(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
    ASSERT_TRUE(limitFile.open(QIODevice::ReadOnly));
    const int queueLimit = limitFile.readAll().trimmed().toInt();
    int otherNode = 0;
    mkdir(QStringLiteral("other"));
    manager.addPath(path(QStringLiteral("other")), &otherNode, nullptr);
    mkdir(QStringLiteral("root/a"));
    settle();
    write("root/a/g");
    pump();
    Clock::advance(3.0); // pending now, and replaced below

    LogRecorder log;
    // Nothing reads while the files come and go: the kernel's queue overflows.
    // A queue too large to fill here is overflowed through the test hook instead.
    if (queueLimit > 65536)
        FolderEvents::injectOverflowForTesting();
    // A round queues at least a create and a delete, under a new name so that the kernel cannot
    // merge them with earlier ones. With a limit of 16384 that is 8208 rounds and at least 16416
    // events.
    for (int i = 0; queueLimit <= 65536 && i < queueLimit / 2 + 16; ++i) {
        const QByteArray file = QFile::encodeName(path(QStringLiteral("other/f%1").arg(i)));
        QFile(QString::fromUtf8(file)).open(QIODevice::WriteOnly);
        ASSERT_EQ(::unlink(file.constData()), 0);
    }
    pump();
    EXPECT_TRUE(log.lines().contains(
        "KRFSEventsMonitorLeopard|INFO|Events were dropped. Scheduling a deep scan for all monitored folders."));
    Clock::advance(3.0); // what was read before the overflow adds nothing
    QStringList changes = pollAll();
    // The roots sit in a hash, so the order of their deep scans is not fixed.
    changes.sort();
    EXPECT_EQ(changes, (QStringList{"other::21", "root::21"}));
}

TEST_F(LeopardTest, ARootThatIsMovedOrReplacedGetsANewStream)
{
    mkdir(QStringLiteral("root/a"));
    settle();
    rename("root", "moved");
    mkdir(QStringLiteral("root"));
    pump();
    // Far less than the 3.0 second latency, so the root's change has to arrive without waiting for
    // it.
    Clock::advance(0.1);
    EXPECT_TRUE(manager.isPathAdded(path(QStringLiteral("root"))));
    EXPECT_EQ(pollAll(), QStringList{"root::0"});
    write("root/f");
    // The new stream follows the path and not the folder that moved away, so this write must add
    // nothing to the result.
    write("moved/a/f");
    EXPECT_EQ(settle(), QStringList{"root::0"});
}

TEST_F(LeopardTest, AFolderInsideAWatchedRootMakesNoStream)
{
    mkdir(QStringLiteral("root/a"));
    settle();
    int innerNode = 0;
    // Starts as true because a call that wrote false would otherwise go unnoticed.
    bool full = true;
    EXPECT_EQ(manager.addPath(path(QStringLiteral("root/a")), &innerNode, &full), -1);
    EXPECT_TRUE(full); // left untouched
    EXPECT_FALSE(manager.isPathAdded(path(QStringLiteral("root/a"))));
    write("root/a/f");
    EXPECT_EQ(settle(), QStringList{"root:a:0"});
}

TEST_F(LeopardTest, DestroyLeavesNoStreamRootOrPendingChange)
{
    mkdir(QStringLiteral("other"));
    int otherNode = 0;
    manager.addPath(path(QStringLiteral("other")), &otherNode, nullptr);
    write("root/f");
    write("other/f");
    pump();
    Clock::advance(3.0);
    manager.destroy();
    EXPECT_FALSE(manager.isPathAdded(path(QStringLiteral("root"))));
    EXPECT_FALSE(manager.isPathAdded(path(QStringLiteral("other"))));
    // Polled directly, as pollAll would also give an empty list for a change with null user data.
    EXPECT_FALSE(manager.pollForChanges().has_value());
    write("root/g");
    EXPECT_EQ(settle(), QStringList{});
}

TEST_F(LeopardTest, RunningOutOfWatchesSetsTheFullFlag)
{
    mkdir(QStringLiteral("second/a"));
    mkdir(QStringLiteral("second/b"));
    const QString second = path(QStringLiteral("second"));
    int node = 0;
    // Room for exactly its three folders, then for one less: watched, but not whole.
    for (const int missing : {0, 1}) {
        // The three folders are second, a and b. One watch short, the root is still added and the
        // flag alone tells that part of it goes unseen; the return value is -1 either way.
        FolderEvents::setWatchLimitForTesting(FolderEvents::watchCountForTesting() + 3 - missing);
        bool full = false;
        EXPECT_EQ(manager.addPath(second, &node, &full), -1);
        EXPECT_EQ(full, bool(missing));
        EXPECT_TRUE(manager.isPathAdded(second));
        // Without this the second round would meet a root that is already watched and make no new
        // stream.
        manager.removePath(second);
    }
}

TEST_F(LeopardTest, AStreamThatCannotStartLeavesTheRootUnwatched)
{
    struct Case {
        const char* what;
        int watchLimit;
        bool full;
    };
    mkdir(QStringLiteral("empty"));
    // Both failures log the same line and return -1, so the flag is what tells a lack of watches
    // from a missing folder. Unlike a root that is partly watched, one without even its own watch
    // is not kept.
    for (const Case& c : {Case{"missing folder", -1, false}, Case{"no watch left", 0, true}}) {
        LogRecorder log;
        FolderEvents::setWatchLimitForTesting(c.watchLimit);
        const QString root = path(c.full ? QStringLiteral("empty") : QStringLiteral("missing"));
        int node = 0;
        bool full = false;
        EXPECT_EQ(manager.addPath(root, &node, &full), -1) << c.what;
        EXPECT_EQ(full, c.full) << c.what;
        EXPECT_FALSE(manager.isPathAdded(root)) << c.what;
        EXPECT_TRUE(log.lines().contains("KRFSEventsMonitorLeopard|ERROR|FSEventStreamStart failed.")) << c.what;
    }
}

}
