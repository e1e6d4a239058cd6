#pragma once

#include "core/records/KRFileTransferInformation.h"
#include "core/util/KRThread.h"
#include "service/transfer/KRDownloadFolder.h"
#include "service/transfer/KRRestoreOrderSource.h"
#include "service/transfer/KRStepWait.h"
#include "service/transfer/KRTransferThread.h"
#include "service/transfer/KRUploadRoot.h"

#include <QList>
#include <mutex>
#include <QString>

#include <atomic>
#include <memory>

class ClientServlet;
class FolderEvents;
class KRFileTransferOperation;
class KRFileTransferOperationFactory;
class KRTransferLinks;

// The transfer thread: carries out every queued upload, download and local delete, one
// operation at a time on itself. Downloads and deletes always go before uploads. An
// operation runs again 10 s later for as long as it asks for it; after a transfer the
// appliance did not know (HTTP 404) or a malformed URL the thread pauses 3 s. Waiting for
// a job, it looks at its queues every 0.5 s and as soon as one is queued.
//
// The upload-session counters create, start and stop it (one per appliance session; it
// is never restarted) and are the only ones that queue and purge records. It also owns
// the event queue on which each upload watches the file it sends.
class KRFileTransferProcessor : public KRThread, public KRTransferThread {
public:
    static constexpr double kThreadPriority = 0.15;
    static constexpr double kWaitStepSeconds = 0.5;
    static constexpr quint32 kRetryWaitSteps = 20;      // 10 s
    static constexpr quint32 kNotFoundPauseSteps = 6;   // 3 s after HTTP 404 or a malformed URL
    static constexpr quint32 kPurgePauseSteps = 4;      // 2 s after a cycle that saw a purge
    static constexpr qint32 kHttpNotFound = 404;
    static constexpr qint32 kCurlMalformedURL = 3;

    KRFileTransferProcessor();
    // Stops the thread and waits for it.
    ~KRFileTransferProcessor() override;
    KRFileTransferProcessor(const KRFileTransferProcessor&) = delete;
    KRFileTransferProcessor& operator=(const KRFileTransferProcessor&) = delete;

    // Wiring, before start: how records become operations (none: nothing runs), and how
    // the operations reach the counters and the service manager (none: no reports).
    void setOperationFactory(std::shared_ptr<KRFileTransferOperationFactory> factory);
    void setTransferLinks(std::shared_ptr<KRTransferLinks> links);

    void setClientServlet(std::shared_ptr<ClientServlet> servlet) override;
    std::shared_ptr<ClientServlet> clientServlet() const;

    void start() override;
    // Asks the thread to end and cancels the running operation; join() then waits.
    void stop() override;
    void join() override { KRThread::join(); }

    // Kind 0 queues for download and delete, any other for upload. Dropped while stopping.
    void pushJob(const KRFileTransferInformation& transfer, qint32 jobKind) override;
    void pushJobs(const QList<KRFileTransferInformation>& transfers, qint32 jobKind) override;
    void pushOrder(std::shared_ptr<KRRestoreOrderSource> order) override;
    quint32 numberOfUploadTransfers() override;
    // Queued downloads and deletes; a restore order counts once.
    quint32 numberOfDownloadTransfers();
    // Cancels the subscription's running operation and drops its queued records.
    void purge(const QString& subscriptionId) override;

    bool isAborted() const { return m_abortThread; }
    bool isIdle() override { return m_isIdle; }
    std::shared_ptr<KRFileTransferOperation> currentJob() const;
    // Ticks (1/60 s) since the thread began waiting for its current job.
    quint32 idleTime() override;

    // The event queue of the uploads' file watches; null when there is none (not started,
    // stopped, or it could not be made). Holding it keeps it usable after a stop.
    std::shared_ptr<FolderEvents> sharedKqueue() const;
    // The backed-up folder of the uploads queued one after another, closed when the
    // queue runs dry.
    KRUploadRoot& uploadRoot() { return m_uploadRoot; }
    // The folder the downloads queued one after another put their files into, kept while
    // they go into the same one and closed when the queue runs dry.
    KRDownloadFolder& downloadFolder() { return m_downloadFolder; }

    // Tests: the step the thread waits in now, 0 while it does not wait (KRStepWait).
    quint64 waitingStep() const { return m_wait.waitingStep(); }

private:
    void processorThread();
    void runCycles();
    void popJob();
    bool hasJobs();
    bool waitSteps(quint32 steps) { return m_wait.waitSteps(steps, m_abortThread); }
    // Wakes the wait for a job, and only it (a retry wait runs its whole length).
    void wakeForJob();

    // One place of the download and delete queue: a record, or a restore order read as it goes.
    struct QueuedDownload {
        KRFileTransferInformation transfer;
        std::shared_ptr<KRRestoreOrderSource> order;
    };

    std::atomic<bool> m_abortThread{false};
    // Ends the wait for a job early: a job queued, or a stop.
    std::atomic<bool> m_jobQueued{false};
    std::atomic<bool> m_needToPurge{false};
    std::atomic<bool> m_isIdle{true};
    mutable std::mutex m_lock; // the queues, the current operation, the wiring, the event queue
    QList<KRFileTransferInformation> m_uploadTransferQueue;
    QList<QueuedDownload> m_downloadTransferQueue;
    std::shared_ptr<KRFileTransferOperation> m_currentJob;
    // The restore order the current operation comes from (transfer thread only).
    std::shared_ptr<KRRestoreOrderSource> m_currentOrder;
    std::atomic<quint32> m_lastActivityCount{0};
    std::shared_ptr<ClientServlet> m_clientServlet;
    std::shared_ptr<FolderEvents> m_kd;
    std::shared_ptr<KRFileTransferOperationFactory> m_factory;
    std::shared_ptr<KRTransferLinks> m_links;
    KRStepWait m_wait{kWaitStepSeconds};
    KRUploadRoot m_uploadRoot;
    KRDownloadFolder m_downloadFolder;
};
