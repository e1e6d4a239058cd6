#pragma once

#include "core/protocols/KRFileTransferManagerAsyncProtocol.h"
#include "core/records/FileChangeInfo.h"
#include "core/records/KRFileTransferInformation.h"
#include "core/records/KRMonitoredFolder.h"

#include <QList>
#include <mutex>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class ClientServlet;
class ClockTimer;
class Connection;
class QThread;
class KRChangeReporter;
class KRSubscriptionLookup;
class KRTransferThread;
class KRUploadSessionListener;
class KRFolderTransferManager;
class KRRestoreOrderSource;

// The way every file transfer enters the transfer engine, and the counters of the one
// upload session at a time: when the monitor daemon's scan of a backed-up folder found
// files to upload, the session counts them until all are completed and the change
// reporter is idle (or everything has been idle for three minutes). A 3.0 s timer ends
// the session and paces the reporter against the queues. The transfer thread and the
// reporter update the counters through the oneway messages served on
// "KavroFileTransferManagerConnection", handled one at a time on a thread of their own.
class KRFileTransferManager : public KRFileTransferManagerAsyncProtocol {
public:
    static inline const QString kConnectionName = QStringLiteral("KavroFileTransferManagerConnection");
    static constexpr double kSyncTimerInterval = 3.0;      // seconds, repeating
    static constexpr double kIdleLimitMinutes = 3.0;
    static constexpr double kTicksPerMinute = 3600.0;
    static constexpr quint32 kPauseQueueLength = 128;      // more than this pauses the reporter
    static constexpr quint32 kResumeUploadQueueLength = 31; // at most this resumes it...
    static constexpr quint32 kResumeLowPriorityJobs = 9;   // ...with at most this many low jobs
    static constexpr qint32 kInitialNumberOfChanges = 16;

    // Operation types of the queueing calls.
    enum OperationType : qint32 { Upload = 0, Download = 1, LocalDelete = 2 };

    using TransferThreadFactory = std::function<std::shared_ptr<KRTransferThread>()>;
    using ChangeReporterFactory = std::function<std::shared_ptr<KRChangeReporter>()>;
    using LowPriorityJobCounter = std::function<quint32()>;

    // The single instance; its creation serves the connection name.
    static KRFileTransferManager* getInstance();

    // Serves the connection name while it lives (when the name is free). Tests make
    // their own; the service uses getInstance().
    KRFileTransferManager();
    ~KRFileTransferManager() override;
    KRFileTransferManager(const KRFileTransferManager&) = delete;
    KRFileTransferManager& operator=(const KRFileTransferManager&) = delete;

    // Wiring, done by the service core before start. Without a factory there is no
    // transfer thread or reporter; without a counter the low-priority queue counts 0.
    void setTransferThreadFactory(TransferThreadFactory factory);
    void setChangeReporterFactory(ChangeReporterFactory factory);
    void setLowPriorityJobCounter(LowPriorityJobCounter counter);
    void setUploadSessionListener(std::shared_ptr<KRUploadSessionListener> listener);
    void setSubscriptionLookup(std::shared_ptr<KRSubscriptionLookup> lookup);
    // The progress store told at a session's end; none: KRFolderTransferManager's instance.
    void setFolderTransferManager(KRFolderTransferManager* folderTransferManager);

    // Whether the connection name is served by this object.
    bool isServingConnection() const;

    void setClientServlet(std::shared_ptr<ClientServlet> servlet);
    bool start();
    void stop();
    bool isWorking() const;

    // Opens the upload session of a scanned folder with the number of files to upload.
    void monitoredFolder(const KRMonitoredFolder& folder, qint64 hasFilesForUpload);
    void addTransfer(const KRFileTransferInformation& transfer, qint32 operationType);
    void addTransfers(const QList<KRFileTransferInformation>& transfers, qint32 operationType);
    // A restore order, queued for download; false when no transfer thread takes it (no
    // session), the order then left on disk for the next one.
    bool addRestoreOrder(std::shared_ptr<KRRestoreOrderSource> order);
    void addChanges(const QList<FileChangeInfo>& changes, const QString& subscriptionId);
    qint32 purgeTransfersForSubscriptionId(const QString& subscriptionId);
    qint32 unpurgeTransferForSubscriptionId(const QString& subscriptionId);
    void setCurrentNumberOfChanges(qint32 number);
    qint32 getCurrentNumberOfChanges() const;
    // The open session's folder ids and file tables; nothing while no session is open.
    std::optional<QVariantMap> getCurrentUploadContext();

    qint32 getNumberOfFilesOutOfSynch() const;
    bool fileTransferProcessorIdle();
    bool fileTransferReporterIdle();

    // Ends the open upload session (the session timer's call).
    void serviceDidUploadScannedFiles(bool completed);
    // One tick of the session timer.
    void syncTimerProc();
    // Whether the session timer runs.
    bool hasSyncTimer() const;

    QString getCurrentSubscription() const;
    QString getCurrentLocalPath() const;
    QString getCurrentShareId() const;
    QString getCurrentMonitorId() const;
    // Copies of the two file tables ("_" + relative path to "1").
    QVariantMap getCompletedFiles() const;
    QVariantMap getAlreadyProcessedFiles() const;
    QStringList getPurgedSubscriptions() const;
    qint32 getTotalFilesFromFolder() const { return m_totalFilesFromFolder; }
    qint32 getTotalFilesCompleted() const { return m_totalFilesCompleted; }

    // KRFileTransferManagerAsyncProtocol
    void increaseNumberOfCompletedFiles(qint32 number) override;
    void decreaseNumberOfCompletedFiles(qint32 number) override;
    void increaseNumberOfTotalFiles(qint32 number) override;
    void decreaseNumberOfTotalFiles(qint32 number) override;
    void increaseNumberOfIgnoredFiles(qint32 number) override;
    void decreaseNumberOfIgnoredFiles(qint32 number) override;
    void updateWithCompletedFile(const QString& relativePath) override;
    void updateWithCompletedFiles(const QStringList& relativePaths) override;

private:
    void serveConnection();
    // The relative path of a queued upload inside the session folder.
    QString relativePathInSession(const QString& filePath) const;
    bool isPurged(const QString& subscriptionId) const;
    // Ends the reporter and the timer of the open session (under m_lock).
    void endReporterAndTimerLocked();
    // Empties the file tables and the counters and drops the session folder (under m_lock).
    void clearSessionLocked();
    void startSyncTimerLocked();
    void stopSyncTimerLocked();
    void tellClientFilesOutOfSynch(qint64 number) const;
    KRFolderTransferManager* folderTransferManager() const;
    void logCompletedEqualsTotal() const;

    // Guards the session fields: folder, reporter, timer, transfer thread, purged list,
    // working flag and the collaborators.
    mutable std::recursive_mutex m_lock;
    QStringList m_purgedSubscriptions;
    std::optional<KRMonitoredFolder> m_currentFolder;
    QVariantMap m_filesAlreadyProcessed;
    // The counter lock: total, completed and the completed-files table. Whether a session
    // is open, as the counters see it, is mirrored here, so the counter messages never
    // take m_lock (whose holders take this lock second).
    mutable std::recursive_mutex m_counterLock;
    QVariantMap m_filesCompleted;
    bool m_countersLive = false;
    std::shared_ptr<ClientServlet> m_clientServlet;
    // Read without a lock by the timer and the client's queries.
    std::atomic<qint32> m_totalFilesFromFolder{0};
    std::atomic<qint32> m_totalFilesCompleted{0};
    std::atomic<qint32> m_currentNoOfChanges{kInitialNumberOfChanges};
    bool m_isWorking = false;
    std::shared_ptr<KRTransferThread> m_fileTransferProcessor;
    std::shared_ptr<KRChangeReporter> m_fileTransferReporter;
    ClockTimer* m_syncTimer = nullptr;
    // Bumped whenever the timer is stopped, so a tick already on its way does nothing.
    std::shared_ptr<std::atomic<quint64>> m_syncTimerGeneration = std::make_shared<std::atomic<quint64>>(0);

    TransferThreadFactory m_transferThreadFactory;
    ChangeReporterFactory m_changeReporterFactory;
    LowPriorityJobCounter m_lowPriorityJobCounter;
    std::shared_ptr<KRUploadSessionListener> m_sessionListener;
    std::shared_ptr<KRSubscriptionLookup> m_subscriptionLookup;
    KRFolderTransferManager* m_folderTransferManager = nullptr;

    // The served name and the thread that serves its messages.
    QThread* m_connectionThread = nullptr;
    QObject* m_connectionContext = nullptr; // lives in m_connectionThread
    std::shared_ptr<Connection> m_connection;
};
