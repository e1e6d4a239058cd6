#pragma once

#include "core/records/KRMonitoredFolder.h"
#include "monitor/core/KRFileStateScheduler.h"
#include "monitor/core/KRRootFolder.h"
#include "monitor/db/KRRootFolderItem.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

class KRThread;

// The daemon's scheduler: it holds the monitored roots of the session and, on a thread
// of its own, chooses which root or folder is synchronised next and runs the
// synchronisations one at a time.
//
// Locking: m_foldersLock (recursive) guards the root list and the sync queue; m_lock
// guards the running context. A root's abort waits for its sync thread, which may queue
// folders under m_foldersLock, so roots are taken out of the list under the lock and
// aborted outside it.
class KRMonitor : public KRFileStateScheduler {
public:
    struct SyncContext {
        KRFolder* folder = nullptr;
        std::shared_ptr<KRRootFolder> rootFolder;
        bool deepSync = false;
        QDateTime scheduledDate;
    };

    static std::shared_ptr<KRMonitor> getInstance();
    // Tests make their own with their own service, event source and database.
    explicit KRMonitor(KRRootFolder::Environment environment = {});
    ~KRMonitor() override;
    KRMonitor(const KRMonitor&) = delete;
    KRMonitor& operator=(const KRMonitor&) = delete;

    static QDateTime distantPast();

    void start();
    void stop();
    void abort();
    void pause(bool paused);
    bool isPaused() const { return m_isPaused; }
    bool isSessionStarted() const { return m_isSessionStarted; }
    bool isThreadRunning() const;
    void setMonitoredFoldersReceivedFromDromo(const QList<KRMonitoredFolder>& folders);
    void setDromoIp(const QString& dromoIp);
    QString dromoIp() const;

    // Null while no session is started.
    std::optional<QList<KRMonitoredFolder>> getFolders();
    qint32 addFolder(const KRMonitoredFolder& folder);
    qint32 removeFolderWithSubscriptionId(const QString& subscriptionId);
    qint32 updateFolderWithSubscriptionId(const QString& subscriptionId, qint32 subscriptionType);
    void modifyExcludedFolders(const QVariantList& entries, const QString& subscriptionId);
    bool isFolderInsideExcludedFolders(const QString& path);
    std::shared_ptr<KRRootFolder> rootFolderWithSubscriptionId(const QString& subscriptionId);
    std::optional<KRMonitoredFolder> getFolderWithSubscriptionId(const QString& subscriptionId);
    std::optional<KRMonitoredFolder> getFolderWithMonitorId(const QString& monitorId);
    QList<std::shared_ptr<KRRootFolder>> rootFolders() const;

    void requestSynchronizationForFolder(const QString& subscriptionId, const QString& relpath, bool deepSync);
    void serviceDidUploadScannedFiles();
    QList<SyncContext> syncQueue() const;

    // KRFileStateScheduler
    std::recursive_mutex& getFoldersLock() override { return m_foldersLock; }
    std::shared_ptr<KRFileStateRootFolder> rootFolderForSubscriptionId(const QString& subscriptionId) override;
    void enqueueSyncFolder(KRFolder* folder, bool deepSync, const QDateTime& scheduledDate) override;
    std::shared_ptr<KRFileStateRootFolder> getWorkerFolder() override;
    std::shared_ptr<KRRootFolder> workerRootFolder();

    // Inner steps, public for the tests.
    static QList<KRMonitoredFolder> findMonitoredFoldersWhichExistsIn(const QList<KRMonitoredFolder>& first,
                                                                     const QList<KRMonitoredFolder>& second);
    void rebuildSyncState(const QList<KRRootFolderItem>& rows);
    void grabFoldersFromHistory();
    std::optional<SyncContext> dequeueSyncContext();
    void doSync(const SyncContext& context);
    // One choice of the monitor thread: a root due for a deep sync, else one event.
    void chooseAndEnqueue();

private:
    KRRootFolder::Environment rootEnvironment();
    KRHistoryManager* history() const;
    KRMonitorManagerDelegateProtocol* service() const;
    KRFSEventsMonitorProtocol* events() const { return m_events; }
    std::shared_ptr<KRRootFolder> chooseRootFolder();
    std::shared_ptr<KRRootFolder> rootOfScanRoot(const KRScanRootFolder* scanRoot) const;
    void threadProc();
    // Waits up to seconds (scaled by the time unit); false as soon as the monitor is aborted.
    bool sleep(double seconds);

    KRRootFolder::Environment m_environment;
    std::atomic<KRFSEventsMonitorProtocol*> m_events{nullptr};

    mutable std::recursive_mutex m_foldersLock;
    QList<std::shared_ptr<KRRootFolder>> m_folders;
    QList<SyncContext> m_workingFolders;
    // Removed roots stay alive until the session ends: the event source may still hand
    // out their folders.
    QList<std::shared_ptr<KRRootFolder>> m_retiredFolders;

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::optional<SyncContext> m_syncContext;
    QList<KRMonitoredFolder> m_monitoredFoldersReceivedFromDromo;
    QString m_dromoIp;

    mutable std::mutex m_threadLock;
    std::unique_ptr<KRThread> m_thread;
    std::atomic<bool> m_isAborted{false};
    std::atomic<bool> m_isPaused{false};
    std::atomic<bool> m_isSessionStarted{false};
};
