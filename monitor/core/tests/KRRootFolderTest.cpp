// One monitored root on real folders, with its own database and a recording service.
#include "monitor/core/tests/SchedulerTestSupport.h"

#include "testing/LogRecorder.h"
#include "testing/PrivateMount.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"

#include "monitor/scan/KRFolder.h"
#include "platform/Clock.h"

#include <sys/mount.h>
#include <sys/stat.h>

namespace {

// Follows one root through its life: created or attached from a stored record, asked whether it is
// due, synced in the background, stamped or aborted. needsSync() reports a deleted or recreated
// folder once, and mountNotificationType() a mount change once, so the order of the calls in a
// test is part of what it checks. A finished sync sets the last sync date in the root and the
// stamp in its database row, and may first wait for the service to say that the upload is over.
// The time tests freeze the clock at this instant.
const QDateTime kStart = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);

class RootFolder : public SchedulerFixture {
protected:
    // The clock is shared by the whole process, so a test clock left in place would reach the next
    // test.
    void TearDown() override
    {
        Clock::useSystemClock();
        SchedulerFixture::TearDown();
    }

    // A root read back from the database: stamped, synced now in this run, settled.
    std::shared_ptr<KRRootFolder> stampedRoot(const KRMonitoredFolder& record, FakeEventSource* events)
    {
        auto root = KRRootFolder::rootFolder(environment(events));
        KRRootFolderItem item = KRRootFolderItem::rootFolderWithMonitoredFolder(record);
        item.setSyncStamp(Clock::now());
        item.setAddedDate(Clock::now());
        root->attach(item);
        // Stamp and last sync date are separate: a root with the stamp alone still counts as not
        // synced in this run.
        root->setLastSynchDate(Clock::now());
        root->needsSync(); // the rights of the never-scanned top folder are taken once
        return root;
    }
};

// A failed ASSERT leaves only this function, not the calling test, so the test goes on without the
// file. The destructor of QFile writes out and closes the file on return.
void writeFile(const QString& path, const QByteArray& content = "data")
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

TEST_F(RootFolder, TimeMakesARootDueOnlyWithTheBuiltInWatcher)
{
    struct Case {
        const char* name;
        bool kqueueSource;
        int priority; // 0: not watched by the built-in watcher
        double scanTime;
        int notDueAt;
        int dueAt;
    };
    // The edges differ: a watched root is not yet due at 180 seconds but is at 181, while scan
    // times of 60 and 0 are due exactly at 60 and 120. A due time of -1 marks the plug-in case,
    // for which no due time is checked.
    const Case cases[] = {
        {"kqueued", true, 1, 0, 180, 181},
        {"scan time", true, 0, 60, 59, 60},
        {"scan time 0 waits the shortest interval", true, 0, 0, 119, 120},
        {"plug-in: never by time", false, 1, 60, 100000, -1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clock::useTestClock(kStart);
        FakeEventSource events(c.kqueueSource);
        ++n;
        KRMonitoredFolder record = monitored(QStringLiteral("T%1").arg(n), folder(QStringLiteral("time%1").arg(n)));
        record.setOriginalPriority(c.priority);
        record.setScanTime(c.scanTime);
        auto root = stampedRoot(record, &events);
        // Both are needed: a descriptor-based source and a priority other than 0.
        EXPECT_EQ(root->getUsesKQueue(), c.kqueueSource && c.priority != 0);
        EXPECT_FALSE(root->needsSync());
        Clock::advance(c.notDueAt);
        EXPECT_FALSE(root->needsSync());
        if (c.dueAt > 0) {
            // The clock already stands at the not-due time, so only the difference is added, such
            // as 1 second from 180 to 181.
            Clock::advance(c.dueAt - c.notDueAt);
            EXPECT_TRUE(root->needsSync());
        }
    }
}

TEST_F(RootFolder, ADeletedAndRecreatedRootIsDueOnceEachButAGroupChangeIsNot)
{
    const QString path = folder(QStringLiteral("come-and-go"));
    auto root = stampedRoot(monitored(QStringLiteral("D1"), path), nullptr);
    EXPECT_FALSE(root->needsSync());

    // The owner keeps the read right: no reason to scan.
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid_t(-1), 12345), 0);
    // The -1 above left the owner as it was and only the group became 12345; setting a foreign
    // group takes privileges the test process must have.
    EXPECT_FALSE(root->needsSync());

    LogRecorder log;
    ASSERT_TRUE(QDir(path).removeRecursively());
    // Seeing the deletion uses it up: the second question answers no until the folder is back, and
    // the return is reported once in the same way.
    EXPECT_TRUE(root->needsSync());
    EXPECT_FALSE(root->getExists());
    EXPECT_FALSE(root->needsSync());
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_TRUE(root->needsSync());
    EXPECT_FALSE(root->needsSync());
    EXPECT_EQ(log.lines().filter(QStringLiteral("got deleted")).size(), 1);
    EXPECT_EQ(log.lines().filter(QStringLiteral("got recreated")).size(), 1);
}

TEST_F(RootFolder, CreateChecksItsRecordAndDownloadSubscriptionsAreNeverScanned)
{
    auto root = KRRootFolder::rootFolder(environment());
    KRMonitoredFolder noId = monitored(QString(), folder(QStringLiteral("noid")));
    // 2 is the answer for an incomplete record, and no row may be written for it.
    EXPECT_EQ(root->create(noId), 2);
    EXPECT_EQ(root->create(monitored(QStringLiteral("X"), QString())), 2);
    EXPECT_EQ(m_history.getRootFolders()->size(), 0);

    auto backup = KRRootFolder::rootFolder(environment());
    ASSERT_EQ(backup->create(monitored(QStringLiteral("B"), folder(QStringLiteral("b")))), 0);
    EXPECT_NE(backup->getFolder(), nullptr);
    EXPECT_EQ(backup->folderWithRelPath(QStringLiteral("/")), backup->getFolder());
    EXPECT_TRUE(backup->makesSenseToSync());
    EXPECT_TRUE(m_history.getRootFolders()->value(0).getAddedDate().isValid());

    auto downloadOnly = KRRootFolder::rootFolder(environment());
    ASSERT_EQ(downloadOnly->create(monitored(QStringLiteral("DO"), folder(QStringLiteral("do")), 1)), 0);
    // A download-only subscription (type 1) gets no folder tree, since nothing of it is scanned.
    EXPECT_EQ(downloadOnly->getFolder(), nullptr);
    EXPECT_FALSE(downloadOnly->makesSenseToSync());
    // Becoming a backup gives it the tree its scans need.
    EXPECT_TRUE(downloadOnly->updateSubscriptionType(0));
    EXPECT_NE(downloadOnly->getFolder(), nullptr);
    // Index 1 because the backup root above took the first row; the new type must reach the
    // database, not only the object.
    EXPECT_EQ(m_history.getRootFolders()->value(1).getSubscriptionType(), 0);

    auto downloadFirst = KRRootFolder::rootFolder(environment());
    ASSERT_EQ(downloadFirst->create(monitored(QStringLiteral("DF"), folder(QStringLiteral("df")), 2)), 0);
    EXPECT_FALSE(downloadFirst->makesSenseToSync());
}

TEST_F(RootFolder, ExclusionsAndHiddenFoldersMatchAsTheScanNeeds)
{
    const QString path = folder(QStringLiteral("ex"));
    auto root = KRRootFolder::rootFolder(environment());
    ASSERT_EQ(root->create(monitored(QStringLiteral("E"), path)), 0);
    EXPECT_TRUE(root->modifyExcludedFolders({QVariantMap{{QStringLiteral("excludedRelpath"), QStringLiteral("Photos")}}},
                                            QStringLiteral("E")));
    EXPECT_TRUE(root->containsExcludedFolder(QStringLiteral("Photos")));
    // This check is exact about case, while containsExcludedFile() below accepts photos for the
    // excluded Photos.
    EXPECT_FALSE(root->containsExcludedFolder(QStringLiteral("photos")));
    EXPECT_TRUE(root->containsExcludedFile(path + QStringLiteral("/photos")));
    EXPECT_TRUE(root->containsExcludedFile(path + QStringLiteral("/Photos/2020")));
    // A match has to end at a path separator, so Photos covers Photos/2020 but not Photos2.
    EXPECT_FALSE(root->containsExcludedFile(path + QStringLiteral("/Photos2")));
    EXPECT_EQ(m_history.getRootFolders()->value(0).getExcludedFolders().size(), 1);

    root->addInvisibleFolder(QStringLiteral("a/b"));
    // Both spellings are added, so the cases below hold whether or not case counts in this list.
    root->addInvisibleFolder(QStringLiteral("A/B"));
    const std::pair<const char*, bool> cases[] = {{"a/b", true}, {"A/B/c", true}, {"a/bc", false}, {"a", false}};
    for (const auto& [relPath, hidden] : cases)
        EXPECT_EQ(root->hasFolderInvisibleParent(QLatin1String(relPath)), hidden) << relPath;
    root->addInvisibleFolder(QString(QLatin1String("")));
    EXPECT_TRUE(root->hasFolderInvisibleParent(QStringLiteral("anything")));
}

TEST_F(RootFolder, PriorityPutsUnstampedThenUnsyncedThenLeastRecentlySyncedFirst)
{
    Clock::useTestClock(kStart);
    // A negative syncedAt leaves the last sync date unset, and the two times are seconds after
    // kStart.
    auto make = [&](const char* id, bool stamped, int addedAt, int syncedAt) {
        auto root = KRRootFolder::rootFolder(environment());
        KRRootFolderItem item = KRRootFolderItem::rootFolderWithMonitoredFolder(
            monitored(QLatin1String(id), folder(QLatin1String(id))));
        if (stamped)
            item.setSyncStamp(kStart);
        item.setAddedDate(kStart.addSecs(addedAt));
        root->attach(item);
        if (syncedAt >= 0)
            root->setLastSynchDate(kStart.addSecs(syncedAt));
        return root;
    };
    auto unstampedOld = make("p1", false, 0, -1);
    auto unstampedNew = make("p2", false, 10, -1);
    auto stampedUnsynced = make("p3", true, 0, -1);
    auto syncedEarly = make("p4", true, 0, 5);
    auto syncedLate = make("p5", true, 0, 50);
    EXPECT_EQ(unstampedOld->scanPriorityCompare(*stampedUnsynced), -1);
    // p3 was added 10 seconds before p2 and still comes after it: the missing stamp outweighs the
    // age.
    EXPECT_EQ(stampedUnsynced->scanPriorityCompare(*unstampedNew), 1);
    EXPECT_EQ(unstampedOld->scanPriorityCompare(*unstampedNew), -1);
    EXPECT_EQ(stampedUnsynced->scanPriorityCompare(*syncedLate), -1);
    EXPECT_EQ(syncedLate->scanPriorityCompare(*stampedUnsynced), 1);
    // 5 seconds against 50: the root whose sync lies further back goes first.
    EXPECT_EQ(syncedEarly->scanPriorityCompare(*syncedLate), -1);
    EXPECT_EQ(syncedEarly->scanPriorityCompare(*syncedEarly), 0);
}

TEST_F(RootFolder, AMissingMountPointIsReportedOnceAndNeverScanned)
{
    LogRecorder log;
    KRMonitoredFolder record = monitored(QStringLiteral("M"), folder(QStringLiteral("offline")));
    record.setMountName(QDir::homePath() + QStringLiteral("/no-such-volume"));
    auto root = KRRootFolder::rootFolder(environment());
    ASSERT_EQ(root->create(record), 0);
    EXPECT_FALSE(root->makesSenseToSync());
    // The answers are 1 for a volume that is away, 2 for one that is there and 0 when nothing
    // changed since the last question.
    EXPECT_EQ(root->mountNotificationType(), 1);
    EXPECT_EQ(root->mountNotificationType(), 0);

    root->syncFolder(nullptr);
    EXPECT_FALSE(root->getIsWorking());
    // The refused scan still sets both dates, so the root counts as synced and does not stay ahead
    // of those that still wait.
    EXPECT_TRUE(root->getLastSynchDate().isValid());
    EXPECT_TRUE(m_history.getRootFolders()->value(0).getSyncStamp().isValid());
    EXPECT_TRUE(log.lines().contains(QStringLiteral("KRRootFolder|INFO|Aborted scanning folder '%1' because doesn't "
                                                    "make sense to sync!")
                                         .arg(record.getPath())));
    EXPECT_TRUE(callsOf(QStringLiteral("fileMonitorBeginScanning:")).isEmpty());
}

TEST_F(RootFolder, AVolumeThatComesAndGoesIsReportedOnceEachWay)
{
    const QString volume = folder(QStringLiteral("volume"));
    QString reason;
    if (!mountPrivately("tmpfs", QFile::encodeName(volume), &reason, "size=1m"))
        GTEST_SKIP() << "no private mount here: " << reason.toStdString();
    const QString path = volume + QStringLiteral("/data");
    ASSERT_TRUE(QDir().mkpath(path));
    KRMonitoredFolder record = monitored(QStringLiteral("V"), path);
    // Makes sure that the record was made against the private mount and not the volume around it.
    ASSERT_EQ(record.getMountName(), volume);
    auto root = KRRootFolder::rootFolder(environment());
    ASSERT_EQ(root->create(record), 0);

    EXPECT_EQ(root->mountNotificationType(), 2);
    EXPECT_EQ(root->mountNotificationType(), 0);
    ASSERT_EQ(::umount2(QFile::encodeName(volume).constData(), MNT_DETACH), 0);
    EXPECT_FALSE(root->makesSenseToSync());
    EXPECT_EQ(root->mountNotificationType(), 1);
    EXPECT_EQ(root->mountNotificationType(), 0);
    ASSERT_TRUE(mountPrivately("tmpfs", QFile::encodeName(volume), &reason, "size=1m"));
    EXPECT_EQ(root->mountNotificationType(), 2);
    // The new tmpfs is empty, so the data folder is gone, yet the root may be synced: the mount
    // decides, not the folder.
    EXPECT_TRUE(root->makesSenseToSync());
}

// A whole sync: the scan's report, the wait for the service's upload, the stamp.
TEST_F(RootFolder, ASyncReportsWaitsForTheUploadAndThenStamps)
{
    const QString path = folder(QStringLiteral("sync"));
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        writeFile(path + QLatin1Char('/') + QLatin1String(name));
    auto root = KRRootFolder::rootFolder(environment());
    ASSERT_EQ(root->create(monitored(QStringLiteral("S"), path)), 0);

    root->syncFolder(nullptr);
    // The worker reports first and then waits for the service, so the root is still working when
    // the changes are in.
    ASSERT_TRUE(waitFor([&] { return !callsOf(QStringLiteral("fileMonitorHasChanges:")).isEmpty(); }));
    EXPECT_TRUE(root->getIsWorking());
    EXPECT_EQ(callsOf(QStringLiteral("fileMonitorBeginScanning:")), QStringList{"fileMonitorBeginScanning:subscriptionId:|" + path + "|S"});
    EXPECT_EQ(callsOf(QStringLiteral("filesForUploadNumber:")).size(), 1);
    EXPECT_TRUE(callsOf(QStringLiteral("filesForUploadNumber:")).value(0).startsWith(QStringLiteral("filesForUploadNumber:monitoredFolder:|3|")));
    // Not stamped while the service has not said the upload is over.
    EXPECT_FALSE(m_history.getRootFolders()->value(0).getSyncStamp().isValid());

    // The test plays the service's part here and ends the wait.
    root->serviceDidEndUploadScannedFiles();
    ASSERT_TRUE(waitFor([&] { return !root->getIsWorking(); }));
    EXPECT_TRUE(m_history.getRootFolders()->value(0).getSyncStamp().isValid());
    EXPECT_TRUE(root->getLastSynchDate().isValid());

    // Nothing to report: stamped at once, the service neither told nor waited for.
    LogRecorder log;
    auto empty = KRRootFolder::rootFolder(environment());
    ASSERT_EQ(empty->create(monitored(QStringLiteral("S2"), folder(QStringLiteral("empty")))), 0);
    empty->syncFolder(nullptr);
    ASSERT_TRUE(waitFor([&] { return !empty->getIsWorking(); }));
    EXPECT_TRUE(empty->getLastSynchDate().isValid());
    EXPECT_EQ(callsOf(QStringLiteral("filesForUploadNumber:")).size(), 1);
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("KRRootFolder|INFO|No changes found through scanning, do not notify kavro service")));
}

TEST_F(RootFolder, AnAbortEndsTheWaitForTheServiceWithoutAStamp)
{
    const QString path = folder(QStringLiteral("aborted"));
    writeFile(path + QStringLiteral("/a.txt"));
    auto root = KRRootFolder::rootFolder(environment());
    ASSERT_EQ(root->create(monitored(QStringLiteral("AB"), path)), 0);
    root->syncFolder(nullptr);
    // Waits until the files are reported, so that the abort meets a root waiting for the service.
    ASSERT_TRUE(waitFor([&] { return !callsOf(QStringLiteral("filesForUploadNumber:")).isEmpty(); }));
    root->abort();
    // No waitFor() here: abort() comes back only when the work has ended.
    EXPECT_FALSE(root->getIsWorking());
    EXPECT_FALSE(root->getLastSynchDate().isValid());
    EXPECT_FALSE(m_history.getRootFolders()->value(0).getSyncStamp().isValid());
    // An aborted root starts no sync again.
    root->syncFolder(nullptr);
    EXPECT_FALSE(root->getIsWorking());
}

TEST_F(RootFolder, ALocalShareWithoutWritePermissionIsStampedWithoutAScan)
{
    // The service now answers no to what it is asked, here whether the share may be written to.
    m_service.setAnswer(false);
    auto root = KRRootFolder::rootFolder(environment());
    ASSERT_EQ(root->create(monitored(QStringLiteral("LS"), folder(QStringLiteral("share")), 0, 1)), 0);
    root->syncFolder(nullptr);
    EXPECT_FALSE(root->getIsWorking());
    EXPECT_TRUE(root->getLastSynchDate().isValid());
    // The question goes out with the share id, not the subscription id.
    EXPECT_EQ(callsOf(QStringLiteral("hasShareWritePermission:")), QStringList{"hasShareWritePermission:|SHARE-LS"});
    EXPECT_TRUE(callsOf(QStringLiteral("fileMonitorBeginScanning:")).isEmpty());
}
