#pragma once

#include "core/records/KRMonitoredFolder.h"
#include "monitor/core/KRFileStateRootFolder.h"
#include "monitor/db/KRRootFolderItem.h"
#include "monitor/scan/KRChangeReportSink.h"
#include "monitor/scan/KRFolderEventRegistry.h"
#include "monitor/scan/KRScanRootFolder.h"

#include <QDateTime>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class KRChangesProcessor;
class KRFSEventsMonitorProtocol;
class KRHistoryManager;
class KRMonitorManagerDelegateProtocol;
class KRThread;

// What the root reaches outside itself. Null members fall back to the daemon's
// single instances (the events front-end may be absent).
struct KRRootFolderEnvironment {
    KRMonitorManagerDelegateProtocol* service = nullptr;
    KRFSEventsMonitorProtocol* events = nullptr;
    bool useDefaultEvents = true;
    KRHistoryManager* history = nullptr;
    std::function<void(KRFolder*, bool, const QDateTime&)> enqueue;
    std::function<QString()> dromoIp;
    // Scales the real waits (1.0 in the daemon); tests shorten them.
    double timeUnit = 1.0;
};

// The monitor's live object for one monitored root: its record, its folder tree and its
// changes processor. It decides whether the root needs a sync and whether one makes
// sense, runs each sync on a thread of its own, reports the scan's outcome to the
// service, waits for the service's upload and stamps the root when the sync has ended.
//
// Locking: m_itemLock guards the record (exclusions, subscription type, sync stamp);
// m_lock guards the dates, the invisible folders and the tree's creation; m_threadLock
// orders starting the sync thread against waiting for its end. None of them is held
// while the sync thread waits.
class KRRootFolder : public KRScanRootFolder, public KRFileStateRootFolder {
public:
    using Environment = KRRootFolderEnvironment;

    // With no floor a root with scan time 0 would be due at every pass of the monitor.
    static constexpr double kMinimumScanInterval = 120.0;
    static constexpr int kKQueueScanInterval = 180;

    explicit KRRootFolder(Environment environment = {});
    static std::shared_ptr<KRRootFolder> rootFolder(Environment environment = {});
    ~KRRootFolder() override;
    KRRootFolder(const KRRootFolder&) = delete;
    KRRootFolder& operator=(const KRRootFolder&) = delete;

    qint32 create(const KRMonitoredFolder& folder);
    void attach(const KRRootFolderItem& item);
    qint32 destroy();
    bool updateSubscriptionType(qint32 type);
    bool modifyExcludedFolders(const QVariantList& entries, const QString& subscriptionId);

    bool makesSenseToSync() override;
    bool needsSync();
    // Null: a deep sync of the whole root.
    void syncFolder(KRFolder* folder);
    void serviceDidEndUploadScannedFiles();
    void abort();
    qint32 mountNotificationType();
    int scanPriorityCompare(const KRRootFolder& other) const;

    // KRScanRootFolder and KRFileStateRootFolder
    bool getIsAborted() const override { return m_isAborted; }
    QString getPath() const override;
    bool volumeIgnoresOwnership() const override { return m_volumeIgnoresOwnership; }
    bool containsExcludedFolder(const QString& relPath) const override;
    bool containsExcludedFile(const QString& folderPath) const override;
    void addInvisibleFolder(const QString& relPath) override;
    bool hasFolderInvisibleParent(const QString& relPath) const override;
    void updateFolderSize(quint64 bytes) override { m_folderSize += bytes; }
    KRScanCollector* getChangesProcessor() override;
    KRFolder* getFolder() override { return m_folderPtr.load(); }
    KRFolderEventRegistry* getEventRegistry() override;
    bool getUsesKQueue() const override { return m_usesKQueue; }
    void setUsesKQueue(bool usesKQueue) override { m_usesKQueue = usesKQueue; }
    void setLastSynchDate(const QDateTime& date) override;
    void setScanTime(double seconds) override;
    void enqueueSyncFolder(KRFolder* folder, bool deepSync, const QDateTime& date) override;
    KRRootFolderItem getRootFolderItem() const override;
    KRFolder* folderWithRelPath(const QString& relPath) override;
    void addSynchronizedFile(const KRFileItem& item) override;

    KRChangesProcessor* changesProcessor() const { return m_changesProcessor.get(); }
    void setFolderSize(quint64 bytes) { m_folderSize = bytes; }
    quint64 getFolderSize() const { return m_folderSize; }
    void setIsPaused(bool paused);
    bool getExists() const { return m_exists; }
    bool getIsWorking() const { return m_isWorking; }
    void setIsWorking(bool working) { m_isWorking = working; }
    QDateTime getLastSynchDate() const;
    QString getSubscriptionId() const;
    qint32 getSubscriptionType() const;

private:
    class EventRegistry : public KRFolderEventRegistry {
    public:
        KRFSEventsMonitorProtocol* events = nullptr;
        bool implementsKQueue() override;
        bool isFileDescriptorAdded(int fd) override;
        bool isPathAdded(const QString& path) override;
        int addPath(const QString& path, void* userData, bool* isMonitorFull) override;
        void removeFileDescriptor(int fd) override;
    };
    class ServiceSink : public KRChangeReportSink {
    public:
        KRMonitorManagerDelegateProtocol* service = nullptr;
        void fileMonitorHasChanges(const QList<FileChangeInfo>& changes, const QString& subscriptionId,
                                   const QStringList& ignoredFiles) override;
        void addTransfers(const QList<KRFileTransferInformation>& transfers, qint32 operationType) override;
        void updateProblemFiles(const QList<KRProblemFileInfo>& problemFiles, const QString& subscriptionId,
                                const QString& ownerId) override;
    };

    KRMonitorManagerDelegateProtocol* service() const;
    KRHistoryManager* history() const;
    bool kqueueInUse() const;
    bool isMounted() const;
    void makeTree();
    void syncThread(KRFolder* folder, bool deep);
    void reportChanges();
    void stamp(const QDateTime& now);
    // Waits up to seconds (scaled); false as soon as the root is aborted.
    bool sleep(double seconds);

    Environment m_environment;
    EventRegistry m_registry;
    ServiceSink m_sink;

    mutable std::mutex m_itemLock;
    KRRootFolderItem m_rootFolderItem;

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::unique_ptr<KRFolder> m_folder;
    std::atomic<KRFolder*> m_folderPtr{nullptr};
    QDateTime m_lastSynchDate;
    QStringList m_invisibleFolders;

    std::unique_ptr<KRChangesProcessor> m_changesProcessor;
    std::mutex m_threadLock;
    std::unique_ptr<KRThread> m_syncThread;

    std::atomic<bool> m_exists{true};
    std::atomic<bool> m_isAborted{false};
    std::atomic<bool> m_isPaused{false};
    std::atomic<bool> m_usesKQueue{false};
    std::atomic<bool> m_isWorking{false};
    std::atomic<bool> m_volumeIgnoresOwnership{false};
    std::atomic<qint32> m_mountState{0};
    std::atomic<quint64> m_folderSize{0};
};
