// The scheduler with its own database, a recording service and an event source the
// test feeds.
#include "monitor/core/tests/SchedulerTestSupport.h"

#include "testing/LogRecorder.h"
#include "testing/PrivateMount.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"

#include "monitor/core/KRMonitor.h"
#include "monitor/scan/KRFolder.h"
#include "platform/Clock.h"

#include <QElapsedTimer>

#include <list>

#include <sys/mount.h>

namespace {

// Checks which roots the scheduler accepts, which folder it queues next and how its thread starts
// and stops. Most tests call the scheduler from the test thread and compare its queue as text, so
// nothing runs behind them; the last two start the real thread. Roots live in real folders and in
// a database that each test opens fresh, while a recording service keeps the calls the scheduler
// makes. Tests that depend on dates freeze the clock at this fixed instant and move it by hand.
const QDateTime kStart = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);

class Monitor : public SchedulerFixture {
protected:
    // The monitor goes first because its environment points to the history and the service of the
    // fixture, and the base class closes that database last.
    void TearDown() override
    {
        m_monitor.reset();
        Clock::useSystemClock();
        SchedulerFixture::TearDown();
    }

    // A second call replaces the monitor and ends the earlier one, so a reference from the first
    // call must not be used afterwards.
    KRMonitor& monitor(FakeEventSource* events = nullptr, double timeUnit = 0.01)
    {
        KRRootFolder::Environment env = environment(events);
        env.timeUnit = timeUnit;
        m_monitor = std::make_unique<KRMonitor>(env);
        return *m_monitor;
    }

    int rowCount() { return int(m_history.getRootFolders().value_or(QList<KRRootFolderItem>()).size()); }

    // One text per waiting context in queue order: subscription id, colon, relative path, and a
    // mark for a deep sync. The top folder of root Q queued deep reads "Q: deep".
    QStringList queue() const
    {
        QStringList out;
        for (const KRMonitor::SyncContext& context : m_monitor->syncQueue())
            out << QStringLiteral("%1:%2%3")
                       .arg(context.rootFolder->getSubscriptionId(), context.folder->getRelPath(),
                            QLatin1String(context.deepSync ? " deep" : ""));
        return out;
    }

    // Outlive the monitor that uses them.
    FakeEventSource& events(bool kqueue) { return m_events.emplace_back(kqueue); }

    // A list never moves its elements, so the raw pointer the environment takes stays valid when a
    // later call adds another source.
    std::list<FakeEventSource> m_events;
    std::unique_ptr<KRMonitor> m_monitor;
};

} // namespace

TEST_F(Monitor, AddFolderAnswersAddedClashOrInvalid)
{
    KRMonitor& m = monitor();
    const QString a = folder(QStringLiteral("a"));
    struct Case {
        const char* name;
        KRMonitoredFolder record;
        qint32 expected;
    };
    // The cases build on each other, since they all go to one monitor. Root A makes the inner,
    // outer and upper-case paths clash; a download-only root (type 1) may lie inside it. Root F
    // has a folder of its own but names SHARE-A, the share id that monitored() gave to A, and
    // clashes through that alone.
    const Case cases[] = {
        {"a backup", monitored(QStringLiteral("A"), a), 0},
        {"inside it", monitored(QStringLiteral("B"), folder(QStringLiteral("a/inner"))), 53},
        {"around it", monitored(QStringLiteral("C"), QDir::homePath()), 53},
        {"the same, in other case", monitored(QStringLiteral("D"), a.toUpper()), 53},
        {"inside it, download only", monitored(QStringLiteral("E"), folder(QStringLiteral("a/inner")), 1), 0},
        {"a share already watched", monitored(QStringLiteral("F"), folder(QStringLiteral("f")), 0, 1,
                                              QStringLiteral("SHARE-A")), 53},
        {"another share", monitored(QStringLiteral("G"), folder(QStringLiteral("g")), 0, 1), 0},
        {"no id", monitored(QString(), folder(QStringLiteral("h"))), 2},
        {"no path", monitored(QStringLiteral("I"), QString()), 2},
    };
    int rows = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(m.addFolder(c.record), c.expected) << c.name;
        // Adds one only where 0 is expected, so the count goes to 1 at A, 2 at E and 3 at G, and a
        // refused folder must leave no row.
        rows += c.expected == 0;
        EXPECT_EQ(rowCount(), rows) << c.name;
    }
    EXPECT_EQ(m.rootFolders().size(), rows);

    // A database failure answers its own code and adds nothing.
    m_history.closeDb(true);
    const qint32 failed = m.addFolder(monitored(QStringLiteral("J"), folder(QStringLiteral("j"))));
    EXPECT_NE(failed, 0);
    EXPECT_NE(failed, 53);
    // Memory and database stay in step: a root whose row could not be written is not kept in the
    // list either.
    EXPECT_EQ(m.rootFolders().size(), rows);
}

TEST_F(Monitor, RootLookupsAndExclusions)
{
    KRMonitor& m = monitor();
    const QString docs = folder(QStringLiteral("Docs"));
    ASSERT_EQ(m.addFolder(monitored(QStringLiteral("Sub-1"), docs)), 0);
    // Both ids are matched without regard to case, while the paths and ids returned keep their
    // stored spelling.
    EXPECT_EQ(m.getFolderWithSubscriptionId(QStringLiteral("SUB-1"))->getPath(), docs);
    EXPECT_EQ(m.getFolderWithMonitorId(QStringLiteral("mon-sub-1"))->getId(), QStringLiteral("Sub-1"));
    EXPECT_FALSE(m.getFolderWithSubscriptionId(QStringLiteral("other")).has_value());
    EXPECT_FALSE(m.getFolders().has_value()); // no session started

    m.modifyExcludedFolders({QVariantMap{{QStringLiteral("excludedRelpath"), QStringLiteral("Private")}}},
                            QStringLiteral("sub-1"));
    EXPECT_TRUE(m.isFolderInsideExcludedFolders(docs + QStringLiteral("/Private")));
    EXPECT_FALSE(m.isFolderInsideExcludedFolders(docs + QStringLiteral("/Public")));
    EXPECT_FALSE(m.isFolderInsideExcludedFolders(QStringLiteral("/elsewhere/Private")));

    EXPECT_EQ(m.updateFolderWithSubscriptionId(QStringLiteral("SUB-1"), 2), 0);
    EXPECT_EQ(m_history.getRootFolders()->value(0).getSubscriptionType(), 2);
    // An id that no root has answers 0 just as success does, so the return value does not tell
    // whether anything was changed or removed.
    EXPECT_EQ(m.updateFolderWithSubscriptionId(QStringLiteral("unknown"), 1), 0);
    EXPECT_EQ(m.removeFolderWithSubscriptionId(QStringLiteral("unknown")), 0);
}

TEST_F(Monitor, TheQueueKeepsOneContextPerFolderAndDateAndRunsOnlyDueOnes)
{
    Clock::useTestClock(kStart);
    KRMonitor& m = monitor();
    ASSERT_EQ(m.addFolder(monitored(QStringLiteral("Q"), folder(QStringLiteral("q")))), 0);
    ASSERT_EQ(m.addFolder(monitored(QStringLiteral("R"), folder(QStringLiteral("r")))), 0);
    KRFolder* q = m.rootFolderWithSubscriptionId(QStringLiteral("Q"))->getFolder();
    KRFolder* r = m.rootFolderWithSubscriptionId(QStringLiteral("R"))->getFolder();
    const QDateTime later = kStart.addSecs(60);

    m.enqueueSyncFolder(q, false, KRMonitor::distantPast());
    // The same folder and date as the line above: no second entry, but the waiting one turns deep.
    // The later date in the next call makes an entry of its own, and the null folder is ignored,
    // which leaves three.
    m.enqueueSyncFolder(q, true, KRMonitor::distantPast());
    m.enqueueSyncFolder(q, false, later);
    m.enqueueSyncFolder(r, false, later);
    m.enqueueSyncFolder(nullptr, true, later);
    EXPECT_EQ(queue(), (QStringList{"Q: deep", "Q:", "R:"}));

    ASSERT_TRUE(m.dequeueSyncContext().has_value());
    EXPECT_FALSE(m.dequeueSyncContext().has_value()); // the others are not due yet
    Clock::advance(60);
    // Exactly 60 seconds on, both remaining contexts are due; Q was queued before R and goes
    // first.
    EXPECT_EQ(m.dequeueSyncContext()->rootFolder->getSubscriptionId(), QStringLiteral("Q"));

    // A removed root takes its contexts along, and its folders are not queued again.
    EXPECT_EQ(m.removeFolderWithSubscriptionId(QStringLiteral("r")), 0);
    EXPECT_EQ(queue(), QStringList());
    m.enqueueSyncFolder(r, true, KRMonitor::distantPast());
    EXPECT_EQ(queue(), QStringList());
    EXPECT_EQ(rowCount(), 1);
}

TEST_F(Monitor, RequestsForAFolderNeedTheExactIdAndARelativePath)
{
    KRMonitor& m = monitor();
    ASSERT_EQ(m.addFolder(monitored(QStringLiteral("Req"), folder(QStringLiteral("req")))), 0);
    m.requestSynchronizationForFolder(QStringLiteral("REQ"), QStringLiteral("/"), true);
    m.requestSynchronizationForFolder(QStringLiteral("Req"), QString(), true);
    m.requestSynchronizationForFolder(QString(), QStringLiteral("/"), true);
    m.requestSynchronizationForFolder(QStringLiteral("Req"), QStringLiteral("no/such/folder"), true);
    // Nothing is queued by an id in the wrong case, a missing path, a missing id or a folder that
    // is not in the tree. Unlike the lookups, a request compares ids exactly.
    EXPECT_EQ(queue(), QStringList());
    m.requestSynchronizationForFolder(QStringLiteral("Req"), QStringLiteral(""), false);
    m.requestSynchronizationForFolder(QStringLiteral("Req"), QStringLiteral("/"), true);
    EXPECT_EQ(queue(), QStringList{"Req: deep"});
}

TEST_F(Monitor, TheStoredRootsAreBroughtInLineWithTheAppliancesList)
{
    KRMonitor& m = monitor();
    for (const char* id : {"KEEP", "GONE"}) {
        KRRootFolderItem row = KRRootFolderItem::rootFolderWithMonitoredFolder(
            monitored(QLatin1String(id), folder(QLatin1String(id))));
        ASSERT_EQ(m_history.addRootFolder(row), 0);
    }
    const QString goneTable = m_history.hashFilesTableNameForRootFolder(QStringLiteral("GONE"));
    m.setMonitoredFoldersReceivedFromDromo({monitored(QStringLiteral("KEEP"), folder(QStringLiteral("KEEP"))),
                                            monitored(QStringLiteral("NEW"), folder(QStringLiteral("NEW")))});
    m.grabFoldersFromHistory();

    QStringList ids;
    for (const auto& root : m.rootFolders())
        ids << root->getSubscriptionId();
    // KEEP is in both lists and stays, GONE is only stored and is dropped, NEW is only listed and
    // is added.
    EXPECT_EQ(ids, (QStringList{"KEEP", "NEW"}));
    QStringList stored;
    const QList<KRRootFolderItem> rows = m_history.getRootFolders().value_or(QList<KRRootFolderItem>());
    for (const KRRootFolderItem& row : rows)
        stored << row.getId();
    EXPECT_EQ(stored, (QStringList{"KEEP", "NEW"}));
    // sqlite_master names every table of the database, so no row here means that GONE has no file
    // table left behind.
    EXPECT_EQ(rawRows(m_history.getDbPath(),
                      QStringLiteral("SELECT name FROM sqlite_master WHERE name='%1'").arg(goneTable)),
              QStringList());

    // An appliance that lists nothing leaves nothing.
    m.abort();
    m.setMonitoredFoldersReceivedFromDromo({});
    m.grabFoldersFromHistory();
    EXPECT_TRUE(m.rootFolders().isEmpty());
    EXPECT_EQ(rowCount(), 0);
}

TEST_F(Monitor, ADueRootComesBeforeEventsAndTiesGoToTheEarlierRoot)
{
    // With the clock standing still, the two roots cannot differ in age, and neither has been
    // synced, so only their order in the list decides.
    Clock::useTestClock(kStart);
    FakeEventSource& events = this->events(false);
    KRMonitor& m = monitor(&events);
    ASSERT_EQ(m.addFolder(monitored(QStringLiteral("First"), folder(QStringLiteral("first")))), 0);
    ASSERT_EQ(m.addFolder(monitored(QStringLiteral("Second"), folder(QStringLiteral("second")))), 0);
    auto second = m.rootFolderWithSubscriptionId(QStringLiteral("Second"));
    events.push(KRFSChangeInfo(static_cast<KRScanRootFolder*>(second.get()), QStringLiteral(""), second->getPath()));

    m.chooseAndEnqueue();
    EXPECT_EQ(queue(), QStringList{"First: deep"});
    // Every root was told to the service once, as mounted.
    EXPECT_EQ(callsOf(QStringLiteral("reinstantiateSubscription:")),
              (QStringList{"reinstantiateSubscription:|First", "reinstantiateSubscription:|Second"}));
}

TEST_F(Monitor, EventRecordsNameTheFolderOfALiveRoot)
{
    struct Case {
        const char* name;
        bool kqueue;
    };
    // The second round builds a new monitor on the same database; it can add Ev again because the
    // first round removed it.
    for (const Case& c : {Case{"whole-root source", false}, Case{"per-folder source", true}}) {
        SCOPED_TRACE(c.name);
        FakeEventSource& events = this->events(c.kqueue);
        KRMonitor& m = monitor(&events);
        // Roots that cannot be synchronised now are never chosen: only events queue.
        KRMonitoredFolder record = monitored(QStringLiteral("Ev"), folder(QStringLiteral("ev")));
        record.setMountName(QDir::homePath() + QStringLiteral("/not-mounted"));
        ASSERT_EQ(m.addFolder(record), 0);
        auto root = m.rootFolderWithSubscriptionId(QStringLiteral("Ev"));
        // The two kinds of source describe a change differently: a per-folder one hands over the
        // folder itself, a whole-root one the root with a relative and a full path.
        KRFSChangeInfo change = c.kqueue ? KRFSChangeInfo(root->getFolder(), QString(), QString())
                                         : KRFSChangeInfo(static_cast<KRScanRootFolder*>(root.get()),
                                                          QStringLiteral("/"), root->getPath());
        change.forceDeepSync();
        events.push(change);
        m.chooseAndEnqueue();
        EXPECT_EQ(queue(), QStringList{"Ev: deep"});

        // A record of a root that has left the list queues nothing.
        KRFSChangeInfo stale = change;
        // The pointer held in this test keeps the root object alive, so the record must be refused
        // because the root is no longer listed, not because it is gone.
        ASSERT_EQ(m.removeFolderWithSubscriptionId(QStringLiteral("Ev")), 0);
        events.push(stale);
        m.chooseAndEnqueue();
        EXPECT_EQ(queue(), QStringList());
    }
}

TEST_F(Monitor, AVolumeLostAndBackIsSuspendedAndReinstatedOnceEach)
{
    const QString volume = folder(QStringLiteral("vol"));
    QString reason;
    if (!mountPrivately("tmpfs", QFile::encodeName(volume), &reason, "size=1m"))
        GTEST_SKIP() << "no private mount here: " << reason.toStdString();
    ASSERT_TRUE(QDir().mkpath(volume + QStringLiteral("/backup")));
    ASSERT_TRUE(QDir().mkpath(volume + QStringLiteral("/download")));
    KRMonitor& m = monitor();
    ASSERT_EQ(m.addFolder(monitored(QStringLiteral("BK"), volume + QStringLiteral("/backup"))), 0);
    ASSERT_EQ(m.addFolder(monitored(QStringLiteral("DL"), volume + QStringLiteral("/download"), 1)), 0);
    m.chooseAndEnqueue();
    ASSERT_EQ(::umount2(QFile::encodeName(volume).constData(), MNT_DETACH), 0);
    m.chooseAndEnqueue();
    m.chooseAndEnqueue();
    ASSERT_TRUE(mountPrivately("tmpfs", QFile::encodeName(volume), &reason, "size=1m"));
    m.chooseAndEnqueue();
    m.chooseAndEnqueue();
    // The first pass reports the state as it is; a download-only root is never asked.
    EXPECT_EQ(callsOf(QStringLiteral("suspendSubscription:")), QStringList{"suspendSubscription:|BK"});
    // One call comes from the first pass and one from the pass after the remount; the repeated
    // passes add none.
    EXPECT_EQ(callsOf(QStringLiteral("reinstantiateSubscription:")),
              (QStringList{"reinstantiateSubscription:|BK", "reinstantiateSubscription:|BK"}));
}

TEST_F(Monitor, TheThreadWaitsTwentySecondsThenScansAndStopsPromptly)
{
    Clock::useTestClock(kStart);
    FakeEventSource& events = this->events(true);
    KRMonitor& m = monitor(&events);
    m.setMonitoredFoldersReceivedFromDromo({monitored(QStringLiteral("T"), folder(QStringLiteral("t")))});
    m.start();
    EXPECT_EQ(events.resets(), 1);
    ASSERT_TRUE(m.getFolders().has_value());
    EXPECT_EQ(m.getFolders()->size(), 1);
    EXPECT_TRUE(m.isThreadRunning());

    QThread::msleep(300); // many start-delay checks, but no time has passed
    EXPECT_TRUE(callsOf(QStringLiteral("fileMonitorBeginScanning:")).isEmpty());
    // 19.5 seconds are still too few; the half second added below makes exactly 20, and the scan
    // begins.
    Clock::advance(19.5);
    QThread::msleep(100);
    EXPECT_TRUE(callsOf(QStringLiteral("fileMonitorBeginScanning:")).isEmpty());
    Clock::advance(0.5);
    ASSERT_TRUE(waitFor([&] { return !callsOf(QStringLiteral("fileMonitorBeginScanning:")).isEmpty(); }));
    // The worker must be idle before the pause, or a scan still running would mix with the checks
    // below.
    ASSERT_TRUE(waitFor([&] { return m.getWorkerFolder() == nullptr; }));

    // Paused, it still answers its roots; stopped, it has none.
    m.pause(true);
    EXPECT_EQ(m.getFolders()->size(), 1);
    LogRecorder log;
    m.start(); // a second start ends the first thread
    EXPECT_EQ(log.lines().filter(QStringLiteral("Ending the thread")).size(), 1);
    EXPECT_FALSE(m.isPaused());
    m.stop();
    EXPECT_FALSE(m.isThreadRunning());
    EXPECT_FALSE(m.getFolders().has_value());
    EXPECT_TRUE(m.rootFolders().isEmpty());
}

TEST_F(Monitor, AStopDuringTheStartDelayReturnsWithinHalfASecond)
{
    // The time unit is 1.0 here, not the fixture's 0.01, so the stop has to cut short a wait that
    // was not scaled down for the test.
    KRMonitor& m = monitor(nullptr, 1.0);
    m.start();
    QThread::msleep(100);
    QElapsedTimer timer;
    timer.start();
    m.stop();
    EXPECT_LT(timer.elapsed(), 500);
    EXPECT_FALSE(m.isThreadRunning());
}
