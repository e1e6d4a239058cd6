#include "monitor/plugins/tests/FolderWatchFixture.h"

#include "testing/LogRecorder.h"
#include "testing/WaitFor.h"

#include <dlfcn.h>

namespace {

class TigerTest : public FolderWatchFixture {
protected:
    void SetUp() override
    {
        Clock::useTestClock();
        load(KAVRO_TIGER_PLUGIN, KRFSEventsMonitorManager::tigerPluginName(), "10.4.8", 1);
        manager.reset(3.0);
        mkdir(QStringLiteral("marker"));
        mkdir(QStringLiteral("root"));
        manager.addPath(path(QStringLiteral("marker")), &markerNode, nullptr);
        manager.addPath(path(QStringLiteral("root")), &rootNode, nullptr);
    }

    // Acts while the events wait unread, so that they are read in one go, then lets the
    // latency timer run until a change made last, in the marker root, comes out. Answers
    // the other changes, oldest first.
    QStringList settle(const std::function<void()>& act = {})
    {
        FolderEvents::holdReadsForTesting(true);
        if (act)
            act();
        write(QStringLiteral("marker/f%1").arg(++markers));
        FolderEvents::holdReadsForTesting(false);
        QStringList changes;
        bool marked = false;
        waitFor([&] {
            Clock::advance(3.0);
            while (const std::optional<KRFSChangeInfo> change = manager.pollForChanges()) {
                if (change->userData() == &markerNode) {
                    marked = true;
                    continue;
                }
                if (change->rootFolderPath() == path(QStringLiteral("root"))) {
                    EXPECT_EQ(change->userData(), &rootNode);
                }
                changes << text(*change);
            }
            return marked;
        });
        EXPECT_TRUE(marked);
        return changes;
    }

    int rootNode = 0;
    int markerNode = 0;
    int markers = 0;
};

TEST_F(TigerTest, EventsGiveTheFoldersThatChanged)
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
        {"a name that is not UTF-8", [&] { touchRaw("root/a/\xff\xfe"); }, {"root:a:0"}},
        {"inside a folder whose name is not UTF-8",
         [&] { ASSERT_EQ(::mkdir(QFile::encodeName(path("root/a")) + "/bad\xff", 0755), 0); touchRaw("root/a/bad\xff/f"); },
         {"root:a:0"}},
        {"under no watched root", [&] { write("outside/f"); }, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(settle(c.act), c.expected) << c.what;
}

TEST_F(TigerTest, NineteenSubfoldersStayPendingTheTwentiethMakesADeepScan)
{
    for (int i = 1; i <= 21; ++i) {
        mkdir(QStringLiteral("root/p/s%1").arg(i));
        mkdir(QStringLiteral("root/q/s%1").arg(i));
    }
    settle();
    // One event each: a file made, nothing written.
    const auto touch = [&](const QString& relative) { QFile(path(relative)).open(QIODevice::WriteOnly); };
    QStringList expected{"root:p:21", "root:q:19"};
    for (int i = 1; i <= 19; ++i)
        expected << QStringLiteral("root:q/s%1:0").arg(i);
    // The deep scan of p takes its pending subfolders along.
    EXPECT_EQ(settle([&] {
                  touch("root/p/f");
                  for (int i = 1; i <= 21; ++i)
                      touch(QStringLiteral("root/p/s%1/f").arg(i));
                  touch("root/q/f");
                  for (int i = 1; i <= 19; ++i)
                      touch(QStringLiteral("root/q/s%1/f").arg(i));
              }),
              expected);
}

TEST_F(TigerTest, DroppedEventsGiveEveryRootOneDeepScan)
{
    mkdir(QStringLiteral("other/x"));
    int otherNode = 0;
    manager.addPath(path(QStringLiteral("other")), &otherNode, nullptr);
    mkdir(QStringLiteral("root/a"));
    settle();
    LogRecorder log;
    // Read in one go with the overflow. Every test loads the module afresh and earlier
    // copies in this process log the line too, so it does not say that this copy has
    // read the overflow yet: changes read apart from it and flushed before it would be
    // shallow ones of their own.
    FolderEvents::holdReadsForTesting(true);
    write("root/a/f");
    write("other/x/f");
    FolderEvents::injectOverflowForTesting();
    FolderEvents::holdReadsForTesting(false);
    ASSERT_TRUE(waitFor([&] { return log.lines().contains("KRFSEventsMonitorTiger|INFO|Events were dropped"); }));

    // Pending or later changes below a deep scan are merged into it.
    QStringList deep;
    bool markerDeep = false;
    waitFor([&] {
        Clock::advance(3.0);
        while (const std::optional<KRFSChangeInfo> change = manager.pollForChanges()) {
            EXPECT_TRUE(change->deepSync()) << text(*change).toStdString();
            EXPECT_EQ(change->relPath(), QString(""));
            if (change->userData() == &markerNode)
                markerDeep = true;
            else
                deep << text(*change).section(QLatin1Char(':'), 0, 1);
        }
        return markerDeep && deep.size() == 2;
    });
    deep.sort();
    EXPECT_EQ(deep, (QStringList{"other:", "root:"}));
    EXPECT_TRUE(markerDeep);
    manager.removePath(path(QStringLiteral("other")));
}

// The changes read together with the overflow happened before its deep scans can start:
// taking the deep scans at once leaves nothing of them to come out later as shallow ones.
// Many changes make the read long, so that the deep scans are taken while it runs.
TEST_F(TigerTest, ChangesReadWithDroppedEventsComeOutOnlyInsideTheDeepScan)
{
    constexpr int kFolders = 200;
    for (int i = 0; i < kFolders; ++i)
        mkdir(QStringLiteral("root/d%1").arg(i));
    settle();
    LogRecorder log;
    FolderEvents::holdReadsForTesting(true);
    for (int i = 0; i < kFolders; ++i)
        for (int j = 0; j < 10; ++j)
            write(QStringLiteral("root/d%1/f%2").arg(i).arg(j));
    FolderEvents::injectOverflowForTesting();
    FolderEvents::holdReadsForTesting(false);

    QStringList taken;
    const bool rootTaken = waitFor([&] {
        while (const std::optional<KRFSChangeInfo> change = manager.pollForChanges()) {
            EXPECT_TRUE(change->deepSync()) << text(*change).toStdString();
            taken << text(*change).section(QLatin1Char(':'), 0, 1);
        }
        return taken.contains(QStringLiteral("root:"));
    });
    ASSERT_TRUE(rootTaken) << taken.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(waitFor([&] { return log.lines().contains("KRFSEventsMonitorTiger|INFO|Events were dropped"); }));
    EXPECT_EQ(settle(), QStringList{});
}

TEST_F(TigerTest, AFolderInsideAWatchedRootAddsNothing)
{
    mkdir(QStringLiteral("root/a"));
    settle();
    int innerNode = 0;
    bool full = true;
    EXPECT_EQ(manager.addPath(path(QStringLiteral("root/a")), &innerNode, &full), -1);
    EXPECT_FALSE(full);
    EXPECT_FALSE(manager.isPathAdded(path(QStringLiteral("root/a"))));
    EXPECT_TRUE(manager.isPathAdded(path(QStringLiteral("root"))));
    EXPECT_FALSE(manager.isFileDescriptorAdded(3));
    EXPECT_EQ(settle([&] { write("root/a/f"); }), QStringList{"root:a:0"}); // with the root's user data
}

TEST_F(TigerTest, ARemovedRootDropsItsChangesAndIsNoLongerWatched)
{
    write("root/f");
    Clock::advance(3.0);
    manager.removePath(path(QStringLiteral("root")));
    EXPECT_FALSE(manager.isPathAdded(path(QStringLiteral("root"))));
    EXPECT_EQ(settle([&] { write("root/g"); }), QStringList{});
}

TEST_F(TigerTest, ARootThatIsReplacedIsWatchedAgainAndScannedWhole)
{
    mkdir(QStringLiteral("root/a"));
    settle();
    EXPECT_EQ(settle([&] {
                  rename("root", "moved");
                  mkdir(QStringLiteral("root/b"));
              }),
              QStringList{"root::21"});
    EXPECT_EQ(settle([&] {
                  write("root/b/f");
                  write("moved/a/f");
              }),
              QStringList{"root:b:0"});
}

TEST_F(TigerTest, RunningOutOfWatchesSetsTheFullFlag)
{
    mkdir(QStringLiteral("second/a"));
    mkdir(QStringLiteral("second/b"));
    const QString second = path(QStringLiteral("second"));
    int node = 0;
    // Room for exactly its three folders, then for one less.
    for (const int missing : {0, 1}) {
        FolderEvents::setWatchLimitForTesting(FolderEvents::watchCountForTesting() + 3 - missing);
        bool full = !missing;
        EXPECT_EQ(manager.addPath(second, &node, &full), -1);
        EXPECT_EQ(full, bool(missing));
        EXPECT_TRUE(manager.isPathAdded(second));
        manager.removePath(second);
    }
    // With no watch at all it is still a root, watched once there is room again.
    FolderEvents::setWatchLimitForTesting(0);
    bool full = false;
    manager.addPath(second, &node, &full);
    EXPECT_TRUE(full);
    EXPECT_TRUE(manager.isPathAdded(second));
    FolderEvents::setWatchLimitForTesting(-1);
    settle();
    EXPECT_EQ(settle([&] { write("second/a/f"); }), QStringList{"second:a:0"});
    manager.removePath(second);
}

// The event source that cannot be opened: ten tries, then the built-in monitor.
TEST(TigerStart, TenFailedOpeningsFallBackToTheBuiltInMonitor)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const QString installed =
                installFolderWatch(KAVRO_TIGER_PLUGIN, KRFSEventsMonitorManager::tigerPluginName());
            void* module = ::dlopen(QFile::encodeName(installed).constData(), RTLD_NOW);
            auto setDelay = reinterpret_cast<void (*)(double)>(
                ::dlsym(module, "KRFSEventsMonitorTiger_setRetryDelayForTesting"));
            if (!setDelay)
                ::_exit(2);
            setDelay(0.01);
            FolderEvents::setStartFailuresForTesting(10, ENOENT);
            qputenv("KAVRO_OS_VERSION", "10.4.11");
            LogRecorder log;
            KRFSEventsMonitorManager manager;
            if (!manager.init() || manager.getVersion() != 0)
                ::_exit(3);
            QStringList expected{"KRFSEventsMonitorManager|INFO|Loading file system plugin for Tiger"};
            for (int i = 0; i < 10; ++i)
                expected << "KRFSEventsMonitorTiger|ERROR|FSEVENTERR_DEVOPEN_FAIL_NO_SUCH_DEVICE"
                         << "KRFSEventsMonitorTiger|WARN|FSEvent driver could not be opened... retrying";
            expected << "KRFSEventsMonitorManager|ERROR|File system plugin load failed!"
                     << "KRFSEventsMonitorManager|ERROR|Falling back to Panther plugin..."
                     << "KRFSEventsMonitorManager|INFO|Loading file system plugin for Panther"
                     << "KRFSEventsMonitorManager|INFO|File system plugin for Panther loaded.";
            QStringList seen = log.lines();
            seen.removeIf([](const QString& line) { return line.contains("|DEBUG|"); });
            if (seen != expected) {
                fprintf(stderr, "%s\n", qPrintable(seen.join('\n')));
                ::_exit(4);
            }
            ::_exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}
