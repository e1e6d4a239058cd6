/*
 * Runs the changes processor on real folders and a real database, with a recording sink at the
 * receiving end. The usual path is to build a tree, scan it, let the worker report, and compare
 * the sink and the stored rows with what is expected. Marking the rows as backed up in between
 * makes the next scan show new changes alone. Tests that must step in during a scan drive its
 * bracket by hand: scan kind, scanWillBegin(), the walk, scanDidEndForFolder(). The clock is
 * shared by the whole process, so a test that replaces it puts the system clock back.
 */
#include "ScanTestSupport.h"

#include "core/util/KRTimeZoneConverter.h"
#include "core/util/NSCatFileManager.h"
#include "monitor/db/KRHistoryManager.h"
#include "monitor/db/tests/HistoryTestSupport.h"
#include "monitor/scan/KRChangeReportSink.h"
#include "monitor/scan/KRChangesProcessor.h"
#include "platform/Clock.h"
#include "platform/FileCatalog.h"
#include "testing/LogRecorder.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"

#include <QElapsedTimer>
#include <QThread>

#include <log4cxx/logger.h>

#include <thread>

namespace {

// Keeps what the processor reports, in the order of the calls. The lock is there because reports
// come from the worker while the test thread may be reading. One batch is one call of
// fileMonitorHasChanges(), so the batch sizes show how the worker divided its queue.
class RecordingSink : public KRChangeReportSink {
public:
    void fileMonitorHasChanges(const QList<FileChangeInfo>& changes, const QString& subscriptionId,
                               const QStringList& ignoredFiles) override
    {
        QMutexLocker lock(&m_lock);
        batches.append(changes);
        ignored.append(ignoredFiles);
        subscriptionIds.append(subscriptionId);
    }
    void addTransfers(const QList<KRFileTransferInformation>& list, qint32 operationType) override
    {
        QMutexLocker lock(&m_lock);
        transfers += list;
        operationTypes.append(operationType);
    }
    void updateProblemFiles(const QList<KRProblemFileInfo>& list, const QString& subscriptionId,
                            const QString& ownerId) override
    {
        QMutexLocker lock(&m_lock);
        problems.append(list);
        problemOwner = subscriptionId + QLatin1Char('/') + ownerId;
    }
    QList<int> batchSizes()
    {
        QMutexLocker lock(&m_lock);
        QList<int> sizes;
        for (const auto& batch : batches)
            sizes << int(batch.size());
        return sizes;
    }
    // "<type> <path>" of every reported change, sorted.
    QStringList changeList()
    {
        QMutexLocker lock(&m_lock);
        QStringList list;
        for (const auto& batch : batches)
            for (const FileChangeInfo& change : batch)
                list << QStringLiteral("%1 %2").arg(change.getChangeType()).arg(change.getId());
        list.sort();
        return list;
    }
    // Returns a pointer into the recorded batches and takes no lock, so it is meant for the time
    // after report() has returned. The pointer is dead after clear(), and nullptr means that the
    // path was not reported.
    const FileChangeInfo* change(const QString& path)
    {
        for (const auto& batch : batches)
            for (const FileChangeInfo& change : batch)
                if (change.getId() == path)
                    return &change;
        return nullptr;
    }
    // The subscription ids, operation types and problem owner are kept, so they cover the sink's
    // whole life and not the time since the last clear().
    void clear()
    {
        QMutexLocker lock(&m_lock);
        batches.clear();
        ignored.clear();
        transfers.clear();
        problems.clear();
    }

    QMutex m_lock;
    QList<QList<FileChangeInfo>> batches;
    QList<QStringList> ignored;
    QStringList subscriptionIds;
    QList<KRFileTransferInformation> transfers;
    QList<qint32> operationTypes;
    QList<QList<KRProblemFileInfo>> problems;
    QString problemOwner;
};

// A root with its own database, processor and recording sink; the scan bracket and the
// worker run as the root folder's sync thread runs them.
struct Fixture {
    explicit Fixture(const char* name) : path(testRoot(name)), fake(path)
    {
        fake.item.setMountName(NSCatFileManager::mountPathForFolder(fake.getPath()));
        fake.item.setMonitorId("MON1");
        fake.item.setShareId("SHARE1");
        EXPECT_TRUE(db.openDb(freshDatabasePath(QString::fromLatin1(name) + ".data"), 0));
        EXPECT_EQ(db.addRootFolder(fake.item), 0);
        processor.setRootFolderItem(fake.item);
        processor.setRootFolder(&fake);
        processor.setHistoryManager(&db);
        processor.setReportSink(&sink);
        // The worker's waits are counted in this unit. A settle time of four units then lasts 4
        // ms, so files written a moment ago do not hold a test up for seconds.
        processor.setSleepUnit(0.001);
        processor.setDromoIpSource([] { return QStringLiteral("10.0.0.1"); });
        // The walk finds its collector through the root, so the root has to know the processor
        // before the first scan.
        fake.processor = &processor;
    }
    // Ends the worker while the database, the sink and the root it uses still exist.
    ~Fixture() { processor.abort(); }

    void scan(bool deep = true, KRFolder* node = nullptr)
    {
        // A start node limits the walk to that part of the tree; without one it begins at the top.
        // The scan kind is set before the bracket opens, and the comparison with the database
        // comes with scanDidEndForFolder(), so changes are queued by the time this returns but not
        // yet reported.
        KRFolder* start = node ? node : fake.top.get();
        processor.setDeepSync(deep);
        processor.scanWillBegin();
        start->syncForRootFolderItem(fake.item, deep, false);
        processor.scanDidEndForFolder(start);
        processor.reportProblemFiles();
    }
    void report()
    {
        // With nothing queued no worker is started. Otherwise this returns when the worker has
        // ended, or fails after 30 s. A failed ASSERT leaves this method alone, and the calling
        // test runs on.
        if (!processor.hasChanges())
            return;
        processor.begin();
        ASSERT_TRUE(waitFor([this] { return !processor.isWorking(); }, 30000));
    }
    // The service has backed up everything reported so far.
    void backUpEverything()
    {
        // Writes the backup state column and nothing else, so dates and permissions stay as the
        // scan stored them. Without this step a row stays unfinished and the next full scan queues
        // it again even if its file has not changed.
        QList<KRFileItem> rows;
        ASSERT_TRUE(db.getUnfinishedFiles(rows, "SUB1"));
        for (KRFileItem& row : rows)
            row.setBackupState(KRFileItem::kStateBackedUp);
        ASSERT_TRUE(db.updateFileItems(rows, "SUB1", KRHistoryManager::kFileBackupState));
    }
    // A missing row comes back as a default record. A test that a row does not exist must
    // therefore ask the database itself.
    KRFileItem row(const QString& relPath) { return db.getFileByPath(relPath, "SUB1").value_or(KRFileItem()); }

    // The order of the members matters: the root is built from the path, and the processor,
    // declared last, is destroyed first.
    QByteArray path;
    FakeRoot fake;
    KRHistoryManager db;
    RecordingSink sink;
    KRChangesProcessor processor;
};

qint32 localStamp(qint64 utc)
{
    // Reports carry the converted stamp while the rows keep the UTC seconds, so expected report
    // dates go through the same converter and row dates are compared directly.
    return qint32(KRTimeZoneConverter::getInstance()->UTCTimeStampToUTCLocalTimestamp(utc));
}

}

TEST(KRChangesProcessor, FixtureTreeReportsAddEditAttributeChangeAndDelete)
{
    Fixture f("fixture");
    makeFile(f.path + "/edit.txt", "one", 0644, 1500000000);
    makeFile(f.path + "/attr.txt", "two", 0644, 1500000000);
    makeFile(f.path + "/gone.txt", "three", 0600, 1500000000);
    makeFolder(f.path + "/sub");
    makeFile(f.path + "/sub/lock.txt", "four", 0640, 1500000000);
    f.scan();
    f.report();
    EXPECT_EQ(f.sink.changeList(), (QStringList{"2 attr.txt", "2 edit.txt", "2 gone.txt", "2 sub/lock.txt"}));
    // The mode is reported whole, file type included: 0100600 is a regular file with mode 0600.
    EXPECT_EQ(f.sink.change("gone.txt")->getPosixPermissions(), qint32(0xA0000000u | 0100600));
    EXPECT_EQ(f.sink.change("edit.txt")->getLastAccessTime(), localStamp(1500000000));
    EXPECT_EQ(f.sink.change("edit.txt")->getSubscriptionId(), "SUB1");
    EXPECT_EQ(f.row("sub/lock.txt").getBackupState(), KRFileItem::kStateToReport);
    EXPECT_EQ(f.sink.problems.size(), 1); // sent also when there are none
    EXPECT_EQ(f.sink.problemOwner, QStringLiteral("SUB1/%1").arg(::geteuid()));

    f.backUpEverything();
    f.sink.clear();
    makeFile(f.path + "/edit.txt", "one more", 0644, 1600000000);
    // A chmod leaves the modification date alone, so this file must come back as type 5, an
    // attribute change, and not as type 1, an edit.
    ASSERT_EQ(::chmod((f.path + "/attr.txt").constData(), 0604), 0);
    ASSERT_EQ(::unlink((f.path + "/gone.txt").constData()), 0);
    MacMetadata locked;
    locked.fileInfo = MacMetadata::kLockedBit;
    ASSERT_TRUE(FileCatalog::writeMetadata(f.path + "/sub/lock.txt", locked));
    // The date is set again to that of the first scan. The lock bit is then the one difference
    // from the row, and the file cannot pass for an edited one.
    setDate(f.path + "/sub/lock.txt", 1500000000);
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    f.scan();
    f.report();

    EXPECT_EQ(f.sink.changeList(), (QStringList{"1 edit.txt", "3 gone.txt", "5 attr.txt", "5 sub/lock.txt"}));
    EXPECT_EQ(f.sink.change("attr.txt")->getPosixPermissions(), qint32(0xA0000000u | 0100604));
    // The locked file has the additional bit 0x01000000 in its report, next to an unchanged mode
    // of 0640.
    EXPECT_EQ(f.sink.change("sub/lock.txt")->getPosixPermissions(), qint32(0xA0000000u | 0x01000000u | 0100640));
    EXPECT_EQ(f.sink.change("edit.txt")->getLastAccessTime(), localStamp(1600000000));
    EXPECT_GE(f.sink.change("gone.txt")->getLastAccessTime(), localStamp(before)); // a delete carries "now"
    EXPECT_EQ(f.row("edit.txt").getTimestamp(), 1600000000.0);
    // "one more" has 8 characters, so the row has taken over the size of the new content and not
    // kept the 3 of "one".
    EXPECT_EQ(f.row("edit.txt").getSize(), 8u);
    EXPECT_EQ(f.row("gone.txt").getFileChangeType(), KRFileItem::kChangeDelete);
    EXPECT_EQ(f.row("attr.txt").getFileChangeType(), KRFileItem::kChangeAttributes);
    EXPECT_EQ(f.row("attr.txt").getBackupState(), KRFileItem::kStateToReport);
    EXPECT_EQ(f.processor.getNumberOfFileItems(), 0);
}

TEST(KRChangesProcessor, WorkerReportsInBatchesOf64)
{
    // 130 files make 64 + 64 + 2, so three grabs. Exactly 64 files must make one grab, with no
    // empty one after it.
    const struct {
        int files;
        QList<int> batches;
        int grabs;
    } cases[] = {{130, {64, 64, 2}, 3}, {64, {64}, 1}, {1, {1}, 1}};
    for (const auto& c : cases) {
        Fixture f(("batches" + std::to_string(c.files)).c_str());
        for (int i = 0; i < c.files; ++i)
            makeFile(f.path + "/f" + QByteArray::number(i));
        f.scan();
        // Recording starts after the scan, so the lines counted are those of the worker.
        LogRecorder log;
        f.report();
        EXPECT_EQ(f.sink.batchSizes(), c.batches) << c.files;
        EXPECT_EQ(log.lines().filter("Grabbed").size(), c.grabs) << c.files;
        EXPECT_EQ(log.lines().filter("worker thread will be finished").size(), 1) << c.files;
    }
}

// A batch waits only until its newest change is 4 s old: files changed long ago are
// checked at once, a file being written settles, and a date ahead of the clock waits no
// longer than 4 s.
TEST(KRChangesProcessor, ABatchWaitsUntilItsNewestChangeIsFourSecondsOld)
{
    KRChangesProcessor processor;
    const double now = 2000000000;
    // The test clock stands still until it is advanced, which is why the delays can be compared
    // exactly. In the mixed batch the newest file is 1 s old, so 4 - 1 = 3 s remain whatever the
    // age of the others.
    Clock::useTestClock(QDateTime::fromSecsSinceEpoch(qint64(now), Qt::UTC));
    const auto batch = [](std::initializer_list<double> stamps) {
        QList<KRFileItem> items;
        for (const double stamp : stamps) {
            KRFileItem item;
            item.setTimestamp(stamp);
            items.append(item);
        }
        return items;
    };
    const struct {
        QList<KRFileItem> batch;
        double delay;
    } cases[] = {
        {batch({}), 0.0},
        {batch({0.0}), 0.0},                  // no date known
        {batch({now - 86400, now - 3600}), 0.0}, // a first backup's files
        {batch({now - 4}), 0.0},
        {batch({now - 3600, now - 1, now - 60}), 3.0},
        {batch({now - 2}), 2.0},
        {batch({now}), 4.0},
        {batch({now + 600}), 4.0}, // written "in the future": the whole settle time, no more
    };
    for (const auto& c : cases)
        EXPECT_EQ(processor.settleDelay(c.batch), c.delay) << c.batch.size();
    // At now + 2.5 the file dated now - 1 is 3.5 s old and has 0.5 s left; another half second
    // brings it to 4 s and the delay to zero.
    Clock::advance(2.5);
    EXPECT_EQ(processor.settleDelay(batch({now - 1})), 0.5);
    Clock::advance(0.5);
    EXPECT_EQ(processor.settleDelay(batch({now - 1})), 0.0);
    // The settle time follows the worker's wait unit.
    processor.setSleepUnit(0.25);
    // The clock is at now + 3, so this file is 1 s old and 3 s short of four. The expected wait is
    // 1.0 all the same, which is four units of 0.25 s.
    EXPECT_EQ(processor.settleDelay(batch({now + 2})), 1.0);
    Clock::useSystemClock();
}

TEST(KRChangesProcessor, AddedFilesAreWrittenAndQueuedInBlocksOf5000)
{
    Fixture f("many");
    // No folder fills a block by itself. 12 folders of 1000 files give 5000 + 5000 + 2000, so
    // blocks have to collect files across folders and the last, partial one must be handed over at
    // the end of the scan.
    for (int folder = 0; folder < 12; ++folder) {
        const QByteArray sub = f.path + "/d" + QByteArray::number(folder);
        makeFolder(sub);
        for (int i = 0; i < 1000; ++i)
            makeFile(sub + "/f" + QByteArray::number(i), "x", 0644, 0);
    }
    const log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("KRChangesProcessor");
    // The lines about blocks are logged at debug level. A null level afterwards makes the logger
    // inherit its parent's again, so other tests do not run with debug output.
    logger->setLevel(log4cxx::Level::getDebug());
    LogRecorder log;
    f.scan();
    logger->setLevel(nullptr);
    EXPECT_EQ(log.lines().filter("Adding "),
              (QStringList{"KRChangesProcessor|DEBUG|Adding 5000 items to processor for root folder " + f.fake.getPath(),
                           "KRChangesProcessor|DEBUG|Adding 5000 items to processor for root folder " + f.fake.getPath(),
                           "KRChangesProcessor|DEBUG|Adding 2000 items to processor for root folder " + f.fake.getPath()}));
    EXPECT_EQ(log.lines().filter("Number of added files = 12000").size(), 1);
    EXPECT_EQ(f.processor.getNumberOfFileItems(), 12000);
    // The table of present files must be empty again after the scan.
    EXPECT_EQ(rawRows(f.db.getDbPath(), "SELECT count(*) FROM AuxPresentFiles"), QStringList{"integer:0"});
}

// A first scan writes its files straight to the root's table. Rows the service writes to
// the empty table while the scan runs are compared as any scan compares them.
TEST(KRChangesProcessor, AFirstScanComparesRowsTheServiceWroteDuringIt)
{
    Fixture f("firstScanMeanwhile");
    makeFile(f.path + "/new.txt", "abc", 0640, 1500000000);
    makeFolder(f.path + "/sub");
    makeFile(f.path + "/sub/new.txt", "de", 0600, 1500000001);
    // A name outside ASCII, given as its UTF-8 bytes, has to survive the way through the block,
    // the database and the queue.
    makeFile(f.path + "/sub/\xc3\xa9t\xc3\xa9", "f", 0600, 1500000001);
    makeFile(f.path + "/restored", "v2", 0644, 1500000100);
    makeFile(f.path + "/reset", "v1", 0644, 1500000000);
    const auto serviceRow = [&](const char* path, double timestamp, qint32 state) {
        KRFileItem item;
        item.setPath(QString::fromLatin1(path));
        item.setParentId(KRFolder::computeHash(""));
        item.setTimestamp(timestamp);
        item.setPOSIXPermissions(0100644);
        item.setBackupState(state);
        item.setURL("");
        item.setTransaction("");
        ASSERT_TRUE(f.db.addFileItem(item, "SUB1"));
    };
    LogRecorder log;
    // The bracket is driven by hand because the service's rows must arrive after scanWillBegin()
    // and before the walk, a gap that scan() does not offer.
    f.processor.setDeepSync(true);
    f.processor.scanWillBegin();
    serviceRow("restored", 1500000000, KRFileItem::kStateBackedUp); // edited since its restore
    serviceRow("vanished", 1500000000, KRFileItem::kStateBackedUp); // gone before the listing
    serviceRow("reset", 1500000000, KRFileItem::kStateToReport); // to be backed up again
    f.fake.top->syncForRootFolderItem(f.fake.item, true, false);
    f.processor.scanDidEndForFolder(f.fake.top.get());
    const QList<KRFileItem> queued = f.processor.queuedFileItems();
    // Each entry reads "<change type> <backup state> <path>". "restored" is an edit, since the
    // disk is 100 s newer than its row; "vanished" has a row and no file, so it is a delete;
    // "reset" matches its row but is still to be reported, so it is queued as unfinished. That
    // leaves three real adds, the two new.txt and the accented name, which is the count the log
    // must show.
    QStringList order;
    for (const KRFileItem& item : queued)
        order << QStringLiteral("%1 %2 %3").arg(item.getFileChangeType()).arg(item.getBackupState()).arg(item.getPath());
    order.sort();
    EXPECT_EQ(order, (QStringList{"1 1 restored", "2 1 new.txt", "2 1 reset", "2 1 sub/new.txt",
                                  QString::fromUtf8("2 1 sub/\xc3\xa9t\xc3\xa9"), "3 1 vanished"}));
    EXPECT_EQ(log.lines().filter("Number of added files = 3").size(), 1);
    EXPECT_EQ(log.lines().filter("Number of unfinished files = 1").size(), 1);
    EXPECT_EQ(log.lines().filter("Failed").size(), 0);
    // The rows written are those the added files always had.
    EXPECT_EQ(rawRows(f.db.getDbPath(), QStringLiteral("SELECT Path,ParentId,Timestamp,LastUploadTimestamp,"
                                                       "POSIXPermissions,MacAttributes,FileChangeType,BackupState,URL,"
                                                       "FileTransaction,FileSize FROM %1 WHERE Path LIKE '%new.txt' "
                                                       "ORDER BY Path")
                                            .arg(f.db.hashFilesTableNameForRootFolder("SUB1"))),
              (QStringList{"text:_new.txt|text:#" + KRFolder::computeHash("") +
                               "|integer:1500000000|null:|integer:33184|integer:0|integer:2|integer:1|text:|text:|integer:3",
                           "text:_sub/new.txt|text:#" + KRFolder::computeHash("sub") +
                               "|integer:1500000001|null:|integer:33152|integer:0|integer:2|integer:1|text:|text:|integer:2"}));
    EXPECT_EQ(rawRows(f.db.getDbPath(), "SELECT count(*) FROM AuxPresentFiles"), QStringList{"integer:0"});
}

// A first scan killed after some of its blocks were written: the next scan, with the
// processor's queue lost, reports every file once.
TEST(KRChangesProcessor, AFirstScanKilledMidwayLosesNothing)
{
    Fixture f("firstScanKilled");
    QStringList paths;
    for (int folder = 0; folder < 3; ++folder) {
        const QByteArray sub = "d" + QByteArray::number(folder);
        makeFolder(f.path + "/" + sub);
        for (int i = 0; i < 3000; ++i) {
            makeFile(f.path + "/" + sub + "/f" + QByteArray::number(i), "x", 0644, 0);
            paths << QString::fromLatin1(sub + "/f" + QByteArray::number(i));
        }
    }
    // Scanned but not reported, so all 9000 rows are written and the queue exists in this
    // processor's memory alone.
    f.scan();
    // Only the first block reached the disk.
    QList<KRFileItem> rows;
    ASSERT_TRUE(f.db.getUnfinishedFiles(rows, "SUB1"));
    ASSERT_EQ(rows.size(), 9000);
    QStringList unwritten;
    // Rows 0 to kItemsFlushNumber stay, and the later ones are deleted, which leaves the table as
    // a scan stopped after its first block would.
    for (qsizetype i = KRChangesProcessor::kItemsFlushNumber + 1; i < rows.size(); ++i)
        unwritten << rows.at(i).getPath();
    ASSERT_TRUE(f.db.deleteFilesByPath(unwritten, "SUB1"));

    // A second processor on the same database has an empty queue, as after a restart. The tree is
    // made anew as well, so that nothing remembered from the first walk can help.
    KRChangesProcessor restarted;
    restarted.setRootFolderItem(f.fake.item);
    restarted.setRootFolder(&f.fake);
    restarted.setHistoryManager(&f.db);
    f.fake.processor = &restarted;
    f.fake.top = KRFolder::topFolder(&f.fake);
    restarted.setDeepSync(true);
    restarted.scanWillBegin();
    f.fake.top->syncForRootFolderItem(f.fake.item, true, false);
    restarted.scanDidEndForFolder(f.fake.top.get());
    // The root outlives the second processor, so it is pointed back at the fixture's own before
    // that one goes out of scope.
    f.fake.processor = &f.processor;

    QStringList queued;
    for (const KRFileItem& item : restarted.queuedFileItems()) {
        // Files with a surviving row come back as unfinished and the others as new, yet both must
        // be queued as adds. The sorted comparison then shows that no path is missing or doubled.
        EXPECT_EQ(item.getFileChangeType(), KRFileItem::kChangeAdd) << item.getPath().toStdString();
        queued << item.getPath();
    }
    queued.sort();
    paths.sort();
    EXPECT_EQ(queued, paths);
    // 9000 rows, and not more, shows that the surviving ones were not inserted a second time.
    EXPECT_EQ(rawRows(f.db.getDbPath(), QStringLiteral("SELECT count(*),min(BackupState),max(BackupState) FROM %1")
                                            .arg(f.db.hashFilesTableNameForRootFolder("SUB1"))),
              QStringList{"integer:9000|integer:1|integer:1"});
}

// Edits of files uploaded a short while ago wait size / 200 MiB hours, at most a day.
TEST(KRChangesProcessor, SmartSizeHoldsBackRecentlyUploadedLargeFiles)
{
    Fixture f("smart");
    const double now = 2000000000;
    Clock::useTestClock(QDateTime::fromSecsSinceEpoch(qint64(now), Qt::UTC));
    // For 100 MiB the wait is 100 / 200 of an hour, 1800 s. "medium" has waited 600 s of it and
    // "old" 3600 s, so the first is held back and the second is not. 10 GiB would give 51.2 hours,
    // which the cap cuts to 24.
    const struct {
        const char* name;
        quint64 lastSize;
        double lastUpload;
        bool heldBack;
    } cases[] = {
        {"medium", 100ull << 20, now - 600, true},  // 30 minutes: due in 20
        {"huge", 10ull << 30, now - 600, true},     // capped at one day
        {"old", 100ull << 20, now - 3600, false},   // waited long enough
        {"future", 100ull << 20, now + 600, false}, // the clock went back: reported now
    };
    for (const auto& c : cases) {
        makeFile(f.path + "/" + c.name, "old", 0644, 1500000000);
        KRFileItem row;
        row.setPath(QString::fromLatin1(c.name));
        row.setParentId(KRFolder::computeHash(""));
        row.setTimestamp(1500000000);
        row.setPOSIXPermissions(0100644);
        row.setSize(c.lastSize);
        row.setLastUploadTimestamp(c.lastUpload);
        row.setBackupState(KRFileItem::kStateBackedUp);
        ASSERT_TRUE(f.db.addFileItem(row, "SUB1"));
        ASSERT_TRUE(f.db.updateFileItem(row, "SUB1", KRHistoryManager::kFileLastUploadTimestamp));
        // The new content is dated later than the row, so all four files are edits and the upload
        // date alone decides which are held back.
        makeFile(f.path + "/" + c.name, "new", 0644, 1600000000);
    }
    LogRecorder log;
    f.scan();
    QStringList queued;
    for (const KRFileItem& item : f.processor.queuedFileItems())
        queued << item.getPath();
    EXPECT_EQ(queued, (QStringList{"old", "future"}));
    // Two files are held back but one deep sync of the root is queued, for the earlier of the two
    // due dates. "medium" is due at now - 600 + 1800 = now + 1200, long before "huge".
    EXPECT_EQ(f.fake.enqueued, (QList<FakeRoot::Enqueued>{{"", true}}));
    EXPECT_EQ(f.fake.enqueuedDates, QList<QDateTime>{QDateTime::fromSecsSinceEpoch(qint64(now) + 1200, Qt::UTC)});
    EXPECT_EQ(log.lines().filter("Smartsize cannot be applied").size(), 1);
    // Held-back rows keep their state, so the next scan finds them again.
    EXPECT_EQ(f.row("medium").getBackupState(), KRFileItem::kStateBackedUp);
    EXPECT_EQ(f.row("medium").getTimestamp(), 1500000000.0);
    EXPECT_EQ(f.row("old").getTimestamp(), 1600000000.0);

    // Only the capped file left: it is due a day after its upload.
    f.fake.clear();
    // "medium" fell due at now + 1200, so at now + 1800 it no longer decides the date of the next
    // sync.
    Clock::useTestClock(QDateTime::fromSecsSinceEpoch(qint64(now) + 1800, Qt::UTC));
    f.scan();
    EXPECT_EQ(f.fake.enqueuedDates, QList<QDateTime>{QDateTime::fromSecsSinceEpoch(qint64(now) - 600 + 86400, Qt::UTC)});
    Clock::useSystemClock();
}

// The service's own writes come back as changes at the next scan: only edits made by
// the user after the service's write are reported.
TEST(KRChangesProcessor, EchoesOfTheServicesOwnWritesAreDropped)
{
    Fixture f("echo");
    for (const char* name : {"stable", "near", "later", "attr"})
        makeFile(f.path + "/" + name, "v1", 0644, 1500000000);
    makeFile(f.path + "/removed", "v1", 0644, 1500000000);
    f.scan();
    f.report();
    f.backUpEverything();
    f.sink.clear();

    // What the service wrote, and what the disk then shows.
    const auto written = [&](const char* name, double timestamp) {
        // A write is announced with its path and time stamp, and these are what the scan has to
        // recognise its echo by.
        KRFileItem item;
        item.setPath(QString::fromLatin1(name));
        item.setTimestamp(timestamp);
        f.processor.addSynchronizedFile(item);
    };
    // The disk is 1 s ahead of the announced write here and 50 s ahead for "later". The first
    // difference still counts as the service's own write, the second as an edit by the user.
    makeFile(f.path + "/near", "v2", 0644, 1500000100);
    written("near", 1500000099); // within a second: the service's own write
    makeFile(f.path + "/later", "v2", 0644, 1500000300);
    written("later", 1500000250); // the user edited it after the download
    makeFile(f.path + "/added", "v1", 0644, 1500000000);
    written("added", 1500000000); // its deletion by the service is under way
    ASSERT_EQ(::unlink((f.path + "/removed").constData()), 0);
    written("removed", 1500000000); // being rewritten by the service: missing for a moment
    ASSERT_EQ(::chmod((f.path + "/attr").constData(), 0600), 0);
    written("attr", 1500000000);
    makeFile(f.path + "/stable", "v2", 0644, 1500000400); // not the service's: reported
    LogRecorder log;
    f.scan();
    f.report();

    EXPECT_EQ(f.sink.changeList(), (QStringList{"1 later", "1 stable"}));
    // The dropped echoes must leave their rows backed up, or the next scan would queue them as
    // unfinished. "removed" keeps its row although the file is missing, and "added" must not get
    // one.
    EXPECT_EQ(f.row("near").getBackupState(), KRFileItem::kStateBackedUp);
    EXPECT_EQ(f.row("attr").getBackupState(), KRFileItem::kStateBackedUp);
    EXPECT_EQ(f.row("removed").getBackupState(), KRFileItem::kStateBackedUp);
    EXPECT_FALSE(f.db.getFileByPath("added", "SUB1").has_value());
    EXPECT_EQ(f.row("later").getTimestamp(), 1500000300.0);
    EXPECT_EQ(log.lines().filter("will be reported because the user made an edit").size(), 1);
    EXPECT_EQ(log.lines().filter("will be skipped because").size(), 0);

    // Each write counts for one scan only.
    makeFile(f.path + "/removed", "v1", 0644, 1500000000);
    ASSERT_EQ(::unlink((f.path + "/added").constData()), 0);
    makeFile(f.path + "/near", "v3", 0644, 1500000500);
    // "later" and "stable" were reported but not yet backed up. Without this they would be queued
    // again and blur the result.
    f.backUpEverything();
    f.sink.clear();
    f.scan();
    f.report();
    EXPECT_EQ(f.sink.changeList(), QStringList{"1 near"});
}

TEST(KRChangesProcessor, ShallowScanComparesOnlyTheFoldersItVisited)
{
    Fixture f("shallowDiff");
    makeFolder(f.path + "/A/deeper");
    makeFolder(f.path + "/B");
    for (const char* file : {"A/a", "A/deeper/d", "B/b", "B/unfinished"})
        makeFile(f.path + "/" + file);
    f.scan();
    f.report();
    f.backUpEverything();
    // Turns one row of B back to unfinished while its file stays unchanged, so that the scan of A
    // can show that it leaves the unfinished rows of other folders alone too.
    KRFileItem unfinished = f.row("B/unfinished");
    unfinished.setBackupState(KRFileItem::kStateToReport);
    ASSERT_TRUE(f.db.updateFileItem(unfinished, "SUB1", KRHistoryManager::kFileBackupState));
    f.sink.clear();

    for (const char* file : {"A/a", "A/deeper/d", "B/b"})
        ASSERT_EQ(::unlink((f.path + "/" + file).constData()), 0);
    KRFolder* a = f.fake.top->childWithRelPath("A");
    ASSERT_TRUE(a);
    // The shallow scan visits A and nothing below it. Of the three deleted files it may miss A/a
    // alone, because it has not looked at A/deeper or B and cannot tell whether their files are
    // gone.
    f.scan(false, a);
    f.report();
    EXPECT_EQ(f.sink.changeList(), QStringList{"3 A/a"});

    f.sink.clear();
    f.scan(true);
    f.report();
    // A/a appears a second time because its delete was reported but not marked as backed up, so
    // its row is still unfinished.
    EXPECT_EQ(f.sink.changeList(), (QStringList{"2 B/unfinished", "3 A/a", "3 A/deeper/d", "3 B/b"}));
}

TEST(KRChangesProcessor, FilesOfAFolderThatCouldNotBeListedAreNotDeleted)
{
    Fixture f("unlisted");
    makeFolder(f.path + "/locked/deeper");
    makeFile(f.path + "/locked/kept.txt");
    makeFile(f.path + "/locked/deeper/also.txt");
    makeFile(f.path + "/lockedness.txt");
    makeFile(f.path + "/gone.txt");
    f.scan();
    f.report();
    f.backUpEverything();
    f.sink.clear();

    // The next pass cannot list "locked" (a fresh tree, as after a restart, so "deeper"
    // is not known either); "gone.txt" really went.
    ASSERT_EQ(::unlink((f.path + "/gone.txt").constData()), 0);
    f.fake.top = KRFolder::topFolder(&f.fake);
    f.processor.setDeepSync(true);
    f.processor.scanWillBegin();
    // The folder is handed over as "LOCKED" while the rows say "locked", so rows in it and below
    // it must be matched without regard to case. No walk takes place: the calls up to
    // scanDidEndForFolder() are all that the processor learns of this pass.
    f.processor.addUnlistedFolder(KRFolder::computeHash("LOCKED"), "LOCKED");
    // The record comes from the row itself, so it is equal to what is stored and yields no change.
    f.processor.addPresentFiles({f.row("lockedness.txt")});
    f.processor.scanDidEndForFolder(f.fake.top.get());
    f.report();
    EXPECT_EQ(f.sink.changeList(), QStringList{"3 gone.txt"});
    EXPECT_EQ(f.row("locked/kept.txt").getBackupState(), KRFileItem::kStateBackedUp);
    EXPECT_EQ(f.row("locked/deeper/also.txt").getBackupState(), KRFileItem::kStateBackedUp);
}

TEST(KRChangesProcessor, RequestedUploadsGoToTheTransferQueueWithTheCurrentAddress)
{
    Fixture f("transfer");
    // The host is compared whole. The third and fifth hosts begin with the current address but are
    // longer, so they have to be replaced. Port, path and query must come through unchanged in all
    // five.
    const struct {
        const char* url;
        const char* sent;
    } cases[] = {
        {"http://10.0.0.1/up?t=1", "http://10.0.0.1/up?t=1"},
        {"http://10.0.0.1:8080/up?t=2", "http://10.0.0.1:8080/up?t=2"},
        {"http://10.0.0.12/up?t=3", "http://10.0.0.1/up?t=3"},      // not a prefix match
        {"http://10.0.0.9:8080/a/b?t=4", "http://10.0.0.1:8080/a/b?t=4"}, // the port stays
        {"http://10.0.0.1.evil/up?t=5", "http://10.0.0.1/up?t=5"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The blank and the question mark test the two forms of the name: the absolute path keeps
        // them as on disk, while the relative path is converted to one that Windows accepts.
        const QString name = QStringLiteral("f%1 x?.txt").arg(++n);
        makeFile(f.path + "/" + name.toUtf8(), "data", 0644, 1500000000);
        KRFileItem row;
        row.setPath(name);
        row.setTimestamp(1500000000);
        row.setFileChangeType(KRFileItem::kChangeEdit);
        // An edit in the requested state whose file is present calls for an upload, so these rows
        // go to the transfers and no change batch is reported for them.
        row.setBackupState(KRFileItem::kStateRequested);
        row.setURL(QString::fromLatin1(c.url));
        row.setTransaction(QStringLiteral("T%1").arg(n));
        ASSERT_TRUE(f.db.addFileItem(row, "SUB1"));
        ASSERT_TRUE(f.db.updateFileItem(row, "SUB1", KRHistoryManager::kFileURL | KRHistoryManager::kFileTransaction));
    }
    f.scan();
    f.report();
    ASSERT_EQ(f.sink.transfers.size(), 5);
    // A single entry means that all five transfers came in one call.
    EXPECT_EQ(f.sink.operationTypes, QList<qint32>{0});
    for (int i = 0; i < 5; ++i) {
        const KRFileTransferInformation& transfer = f.sink.transfers.at(i);
        const QString name = QStringLiteral("f%1 x?.txt").arg(i + 1);
        EXPECT_EQ(transfer.transferOperation(), 0);
        EXPECT_EQ(transfer.filePath(), f.fake.getPath() + "/" + name);
        EXPECT_EQ(transfer.monitorId(), "MON1");
        EXPECT_EQ(transfer.shareId(), "SHARE1");
        EXPECT_EQ(transfer.fileChangeType(), KRFileItem::kChangeEdit);
        ASSERT_TRUE(transfer.fileGetInfo().has_value());
        EXPECT_EQ(transfer.fileGetInfo()->liaisonUrl(), QString::fromLatin1(cases[i].sent)) << i;
        EXPECT_EQ(transfer.fileGetInfo()->transaction(), QStringLiteral("T%1").arg(i + 1));
        EXPECT_EQ(transfer.fileGetInfo()->subscriptionId(), "SUB1");
        EXPECT_EQ(transfer.fileGetInfo()->relpath(), NSCatFileManager::convertToWindowsLegalPath(name));
        EXPECT_EQ(f.row(name).getURL(), QString::fromLatin1(cases[i].sent)) << i; // stored rewritten
    }
    EXPECT_TRUE(f.sink.batches.isEmpty());

    // No known address: the URL stays as the appliance gave it.
    f.processor.setDromoIpSource([] { return QString(); });
    KRFileItem item;
    item.setPath("f1 x?.txt");
    item.setURL("http://10.0.0.7:81/up?t=9");
    EXPECT_EQ(f.processor.convertFileItemToTransferInfo(item).fileGetInfo()->liaisonUrl(), "http://10.0.0.7:81/up?t=9");
    EXPECT_EQ(item.getURL(), "http://10.0.0.7:81/up?t=9");
}

TEST(KRChangesProcessor, PauseServiceEndAndAbortStopTheWorkerWithoutCycling)
{
    // Paused with fewer than 64 waiting: the worker ends and drops them; their rows keep
    // state 1, so the next scan queues them again as unfinished.
    {
        Fixture f("pausedFew");
        for (int i = 0; i < 10; ++i)
            makeFile(f.path + "/f" + QByteArray::number(i));
        f.scan();
        // Paused before the worker starts, so it meets the pause with 10 files waiting, fewer than
        // a batch.
        f.processor.pause(true);
        f.report();
        EXPECT_TRUE(f.sink.batches.isEmpty());
        EXPECT_EQ(f.processor.getNumberOfFileItems(), 0);
        EXPECT_EQ(f.row("f3").getBackupState(), KRFileItem::kStateToReport);
        f.scan();
        EXPECT_EQ(f.processor.getNumberOfFileItems(), 10);
    }
    // Paused with a full batch waiting: the worker waits, and goes on when resumed.
    {
        Fixture f("pausedMany");
        for (int i = 0; i < 100; ++i)
            makeFile(f.path + "/f" + QByteArray::number(i));
        f.scan();
        f.processor.pause(true);
        LogRecorder log;
        // Started directly, since report() would wait for an end that does not come during the
        // pause. 100 ms are many wait units of 1 ms, enough for a worker that ignored the pause to
        // have grabbed a batch.
        f.processor.begin();
        QThread::msleep(100);
        EXPECT_TRUE(f.processor.isWorking());
        EXPECT_TRUE(log.lines().filter("Grabbed").isEmpty());
        f.processor.pause(false);
        ASSERT_TRUE(waitFor([&] { return !f.processor.isWorking(); }, 30000));
        EXPECT_EQ(f.sink.batchSizes(), (QList<int>{64, 36}));
    }
    // The service says the uploads are over: the worker ends after its current cycle.
    {
        Fixture f("serviceEnd");
        // Dated ahead of the clock: every batch waits its whole settle time.
        for (int i = 0; i < 200; ++i)
            makeFile(f.path + "/f" + QByteArray::number(i), "data", 0644, time_t(QDateTime::currentSecsSinceEpoch() + 3600));
        f.scan();
        // Four units of 0.05 s make the first batch settle for 0.2 s, which leaves time for the
        // service's message to arrive during that cycle. The batch of 64 is still reported, and
        // the other 136 files are dropped from the queue.
        f.processor.setSleepUnit(0.05);
        f.processor.begin();
        f.processor.setServiceDidEndUploadScannedFiles(true);
        ASSERT_TRUE(waitFor([&] { return !f.processor.isWorking(); }, 30000));
        EXPECT_EQ(f.sink.batchSizes(), QList<int>{64});
        EXPECT_EQ(f.processor.getNumberOfFileItems(), 0);
    }
    // Abort returns only once the worker has ended, without waiting out its pauses.
    {
        Fixture f("abort");
        for (int i = 0; i < 10; ++i)
            makeFile(f.path + "/f" + QByteArray::number(i), "data", 0644, time_t(QDateTime::currentSecsSinceEpoch() + 3600));
        f.scan();
        // With a unit of 60 s the settle time is four minutes. Ending within 10 s is possible only
        // if abort() interrupts the wait.
        f.processor.setSleepUnit(60);
        QElapsedTimer timer;
        timer.start();
        // begin() has a thread of its own, so the test can wait for the worker to be active and
        // call abort() while it is. The join comes before the checks, because the lambda refers to
        // the fixture.
        std::thread starter([&] { f.processor.begin(); });
        ASSERT_TRUE(waitFor([&] { return f.processor.isWorking(); }));
        f.processor.abort();
        starter.join();
        EXPECT_FALSE(f.processor.isWorking());
        EXPECT_LT(timer.elapsed(), 10000);
        EXPECT_TRUE(f.sink.batches.isEmpty());
    }
}

TEST(KRChangesProcessor, AbortDuringTheComparisonIsLoggedOnceWithTheScanKind)
{
    Fixture f("abortCompare");
    makeFile(f.path + "/a");
    f.processor.setDeepSync(false);
    f.processor.scanWillBegin();
    f.fake.top->syncForRootFolderItem(f.fake.item, false, false);
    // Called between the walk and the comparison, so scanDidEndForFolder() is the step that meets
    // the abort. The file found by the walk must not reach the queue, and the log names the scan
    // kind set at the start, here a shallow one.
    f.processor.abort();
    LogRecorder log;
    f.processor.scanDidEndForFolder(f.fake.top.get());
    EXPECT_EQ(log.lines().filter("Exception reason = Synchronization aborted.. Deep sync = NO").size(), 1);
    EXPECT_EQ(f.processor.getNumberOfFileItems(), 0);
}
