#pragma once

#include "core/records/FileChangeInfo.h"
#include "core/records/KRFileTransferInformation.h"
#include "core/records/KRProblemFileInfo.h"
#include "monitor/db/KRFileItem.h"
#include "monitor/db/KRRootFolderItem.h"
#include "monitor/scan/KRPresentFilesWriter.h"
#include "monitor/scan/KRQueuedFileItem.h"
#include "monitor/scan/KRScanCollector.h"

#include <QHash>
#include <QList>
#include <mutex>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class KRChangeReportSink;
class KRFolder;
class KRHistoryManager;
class KRScanRootFolder;
class KRThread;

// A root's changes processor. At the end of every scan it compares the present files
// with the root's file table, writes the differences, holds back edits of large files
// uploaded a short while ago, queues what must be reported and drops the echoes of the
// service's own writes. Its worker then takes the queue in batches, checks each file
// once more and reports, hands on or corrects it.
//
// Locking: m_lock guards the queue, the synchronized files and the problem files; the
// worker waits on m_wake (pause, abort, the service's end of uploads) instead of
// cycling. Calls to the service and to the database are made without m_lock held.
// m_threadLock orders starting the worker against waiting for its end in abort.
class KRChangesProcessor : public KRScanCollector {
public:
    static constexpr int kItemsFlushNumber = 5000;
    static constexpr int kChangesFlushValue = 64;
    static constexpr double kSmartSizeBytesPerHour = 209715200.0;
    static constexpr double kSmartSizeMaxDelay = 86400.0;
    // A batch is checked once its newest change is this many sleep units (4 s) old, so
    // that files still being written settle; files changed long ago are checked at once.
    static constexpr int kSettleSleepUnits = 8;

    KRChangesProcessor();
    // Aborts and waits for a running worker.
    ~KRChangesProcessor() override;
    KRChangesProcessor(const KRChangesProcessor&) = delete;
    KRChangesProcessor& operator=(const KRChangesProcessor&) = delete;

    void setRootFolderItem(const KRRootFolderItem& item);
    KRRootFolderItem rootFolderItem() const;
    void setRootFolder(KRScanRootFolder* rootFolder) { m_rootFolder = rootFolder; }
    void setVolumeIgnoresOwnership(bool value) { m_volumeIgnoresOwnership = value; }
    bool volumeIgnoresOwnership() const { return m_volumeIgnoresOwnership; }
    void setDeepSync(bool deepSync) { m_deepSync = deepSync; }
    // The database (the single instance unless set) and where reports go.
    void setHistoryManager(KRHistoryManager* historyManager) { m_historyManager = historyManager; }
    void setReportSink(KRChangeReportSink* sink) { m_sink = sink; }
    // The appliance's address as the monitor knows it, for the URLs of requested uploads.
    void setDromoIpSource(std::function<QString()> source) { m_dromoIp = std::move(source); }
    // The unit of the worker's waits (0.5 s); tests shorten it.
    void setSleepUnit(double seconds) { m_sleepUnit = seconds; }
    // Seconds a batch still waits before its check: until its newest modification time
    // is kSettleSleepUnits old by Clock::now(), never longer than that.
    double settleDelay(const QList<KRFileItem>& batch) const;

    void begin();
    void abort();
    void pause(bool paused);
    bool isWorking() const { return m_isWorking; }
    bool isAborted() const { return m_isAborted; }
    bool getServiceDidEndUploadScannedFiles() const { return m_serviceDidEndUploadScannedFiles; }
    void setServiceDidEndUploadScannedFiles(bool value);

    // The scan bracket.
    void scanWillBegin();
    void addPresentFiles(QList<KRFileItem>&& files) override;
    void addSynchedFolderId(const QString& folderId) override;
    void addProblemFile(const KRProblemFileInfo& problemFile) override;
    void addUnlistedFolder(const QString& folderId, const QString& relPath) override;
    void scanDidEndForFolder(KRFolder* folder);

    // The queue and the reports.
    void addFileItems(const QList<KRFileItem>& items);
    void addFileItems(QList<KRFileItem>&& items);
    void addFileItem(const KRFileItem& item);
    int getNumberOfFileItems() const;
    bool hasChanges() const { return getNumberOfFileItems() != 0; }
    QList<KRFileItem> queuedFileItems() const;
    void reportProblemFiles();
    void addSynchronizedFile(const KRFileItem& item);
    void clearSynchronizedFiles();

    FileChangeInfo convertFileItemToFileChangeInfo(const KRFileItem& item) const;
    // May rewrite the item's URL to the appliance's current address (and store it).
    KRFileTransferInformation convertFileItemToTransferInfo(KRFileItem& item);

private:
    KRHistoryManager* history() const;
    QString rootId() const;
    void raiseIfAborted() const;
    void detectDirtyFilesForFolder(KRFolder* folder);
    // Takes up to count records from the front of a list being queued.
    using BlockSource = std::function<std::vector<KRQueuedFileItem>(qsizetype count)>;
    // Writes and queues total records block by block, moving them into the queue.
    void queueInBlocks(qsizetype total, const BlockSource& take,
                       const std::function<bool(QList<KRFileItem>&)>& write, const QString& failure);
    void queueInBlocks(QList<KRFileItem>& list, const std::function<bool(QList<KRFileItem>&)>& write,
                       const QString& failure);
    void addQueuedItems(std::vector<KRQueuedFileItem>&& items);
    void smartSizeFilter(QList<KRFileItem>& items, KRFolder* folder);
    void postScanningProcessing();
    void flushPresentFiles();
    // On the writer's thread: a first scan's block written to the root's table, its rows
    // kept to be queued at the scan's end.
    void writeFirstScanBlock(const QList<KRFileItem>& block);
    // Moves the records of a first scan's written files to added, in their order.
    void takeFirstScanRecords(std::deque<KRQueuedFileItem>& added);
    void worker();
    // Waits count sleep units; false as soon as the processor is aborted.
    bool sleep(int count) { return sleepSeconds(count * m_sleepUnit); }
    bool sleepSeconds(double seconds);
    bool isVolumeMounted() const;

    mutable std::mutex m_lock;
    std::condition_variable_any m_wake;
    // Compact records: a first scan queues one for every file of the root.
    std::deque<KRQueuedFileItem> m_items;
    QList<KRProblemFileInfo> m_problemFiles;
    QHash<QString, KRFileItem> m_synchronizedFiles;

    mutable std::mutex m_itemLock; // the root record
    KRRootFolderItem m_rootFolderItem;
    std::mutex m_threadLock; // the worker thread's start and end
    std::unique_ptr<KRThread> m_thread;
    std::atomic<bool> m_isPaused{false};
    std::atomic<bool> m_isWorking{false};
    std::atomic<bool> m_isAborted{false};
    std::atomic<bool> m_serviceDidEndUploadScannedFiles{false};
    std::atomic<bool> m_deepSync{false};
    std::atomic<bool> m_volumeIgnoresOwnership{false};
    int m_numberOfFilesProcessedDebug = 0;

    // Owned by the sync thread during a scan.
    QList<KRFileItem> m_presentFiles;
    QStringList m_foldersInvolvedInSync;
    QSet<QString> m_unlistedFolderIds;
    QStringList m_unlistedFolderKeys;
    // The root's table was empty as the scan began.
    std::atomic<bool> m_firstScan{false};
    // A first scan's block of files: their queue records, made on the scan's thread so that
    // the scan's memory holds them, and the row id the writer's thread wrote each under
    // (0: not written).
    struct FirstScanBlock {
        std::vector<KRQueuedFileItem> records;
        std::vector<qint64> rowIds;
    };
    std::deque<FirstScanBlock> m_firstScanBlocks;
    // The row ids of the blocks handed to the writer, in their order.
    std::mutex m_rowIdsLock;
    std::deque<std::vector<qint64>*> m_rowIdsToFill;

    KRHistoryManager* m_historyManager = nullptr;
    KRChangeReportSink* m_sink = nullptr;
    KRScanRootFolder* m_rootFolder = nullptr;
    std::function<QString()> m_dromoIp;
    double m_sleepUnit = 0.5;
    // Declared last: it ends, with its thread, before anything its writes use.
    std::unique_ptr<KRPresentFilesWriter> m_presentFilesWriter;
};
