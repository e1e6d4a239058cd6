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

#include <log4cxx/logger.h>

namespace {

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
    const FileChangeInfo* change(const QString& path)
    {
        for (const auto& batch : batches)
            for (const FileChangeInfo& change : batch)
                if (change.getId() == path)
                    return &change;
        return nullptr;
    }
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
        processor.setSleepUnit(0.001);
        processor.setDromoIpSource([] { return QStringLiteral("10.0.0.1"); });
        fake.processor = &processor;
    }
    ~Fixture() { processor.abort(); }

    void scan(bool deep = true, KRFolder* node = nullptr)
    {
        KRFolder* start = node ? node : fake.top.get();
        processor.setDeepSync(deep);
        processor.scanWillBegin();
        start->syncForRootFolderItem(fake.item, deep, false);
        processor.scanDidEndForFolder(start);
        processor.reportProblemFiles();
    }
    void report()
    {
        if (!processor.hasChanges())
            return;
        processor.begin();
        ASSERT_TRUE(waitFor([this] { return !processor.isWorking(); }, 30000));
    }
    // The service has backed up everything reported so far.
    void backUpEverything()
    {
        QList<KRFileItem> rows;
        ASSERT_TRUE(db.getUnfinishedFiles(rows, "SUB1"));
        for (KRFileItem& row : rows)
            row.setBackupState(KRFileItem::kStateBackedUp);
        ASSERT_TRUE(db.updateFileItems(rows, "SUB1", KRHistoryManager::kFileBackupState));
    }
    KRFileItem row(const QString& relPath) { return db.getFileByPath(relPath, "SUB1").value_or(KRFileItem()); }

    QByteArray path;
    FakeRoot fake;
    KRHistoryManager db;
    RecordingSink sink;
    KRChangesProcessor processor;
};

qint32 localStamp(qint64 utc)
{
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
    EXPECT_EQ(f.sink.change("gone.txt")->getPosixPermissions(), qint32(0xA0000000u | 0100600));
    EXPECT_EQ(f.sink.change("edit.txt")->getLastAccessTime(), localStamp(1500000000));
    EXPECT_EQ(f.sink.change("edit.txt")->getSubscriptionId(), "SUB1");
    EXPECT_EQ(f.row("sub/lock.txt").getBackupState(), KRFileItem::kStateToReport);
    EXPECT_EQ(f.sink.problems.size(), 1); // sent also when there are none
    EXPECT_EQ(f.sink.problemOwner, QStringLiteral("SUB1/%1").arg(::geteuid()));

    f.backUpEverything();
    f.sink.clear();
    makeFile(f.path + "/edit.txt", "one more", 0644, 1600000000);
    ASSERT_EQ(::chmod((f.path + "/attr.txt").constData(), 0604), 0);
    ASSERT_EQ(::unlink((f.path + "/gone.txt").constData()), 0);
    MacMetadata locked;
    locked.fileInfo = MacMetadata::kLockedBit;
    ASSERT_TRUE(FileCatalog::writeMetadata(f.path + "/sub/lock.txt", locked));
    setDate(f.path + "/sub/lock.txt", 1500000000);
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    f.scan();
    f.report();

    EXPECT_EQ(f.sink.changeList(), (QStringList{"1 edit.txt", "3 gone.txt", "5 attr.txt", "5 sub/lock.txt"}));
    EXPECT_EQ(f.sink.change("attr.txt")->getPosixPermissions(), qint32(0xA0000000u | 0100604));
    EXPECT_EQ(f.sink.change("sub/lock.txt")->getPosixPermissions(), qint32(0xA0000000u | 0x01000000u | 0100640));
    EXPECT_EQ(f.sink.change("edit.txt")->getLastAccessTime(), localStamp(1600000000));
    EXPECT_GE(f.sink.change("gone.txt")->getLastAccessTime(), localStamp(before)); // a delete carries "now"
    EXPECT_EQ(f.row("edit.txt").getTimestamp(), 1600000000.0);
    EXPECT_EQ(f.row("edit.txt").getSize(), 8u);
    EXPECT_EQ(f.row("gone.txt").getFileChangeType(), KRFileItem::kChangeDelete);
    EXPECT_EQ(f.row("attr.txt").getFileChangeType(), KRFileItem::kChangeAttributes);
    EXPECT_EQ(f.row("attr.txt").getBackupState(), KRFileItem::kStateToReport);
    EXPECT_EQ(f.processor.getNumberOfFileItems(), 0);
}

TEST(KRChangesProcessor, WorkerReportsInBatchesOf64)
{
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
        LogRecorder log;
        f.report();
        EXPECT_EQ(f.sink.batchSizes(), c.batches) << c.files;
        EXPECT_EQ(log.lines().filter("Grabbed").size(), c.grabs) << c.files;
        EXPECT_EQ(log.lines().filter("worker thread will be finished").size(), 1) << c.files;
    }
}

TEST(KRChangesProcessor, AddedFilesAreWrittenAndQueuedInBlocksOf5000)
{
    Fixture f("many");
    for (int folder = 0; folder < 12; ++folder) {
        const QByteArray sub = f.path + "/d" + QByteArray::number(folder);
        makeFolder(sub);
        for (int i = 0; i < 1000; ++i)
            makeFile(sub + "/f" + QByteArray::number(i), "x", 0644, 0);
    }
    const log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("KRChangesProcessor");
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
    EXPECT_EQ(rawRows(f.db.getDbPath(), "SELECT count(*) FROM AuxPresentFiles"), QStringList{"integer:0"});
}
