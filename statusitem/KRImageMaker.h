#pragma once

#include "core/protocols/KRImageMakerProtocol.h"
#include "core/records/MetadataInfo.h"

#include <QList>
#include <QVariantList>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// Makes the thumbnails and previews the service asks for, on a low-priority thread of its own
// while the appliance session runs, and hands them to the service in batches.
class KRImageMaker : public KRImageMakerProtocol {
public:
    KRImageMaker();
    ~KRImageMaker() override;
    KRImageMaker(const KRImageMaker&) = delete;
    KRImageMaker& operator=(const KRImageMaker&) = delete;

    void run();
    // Working, but with no thread taking from the queue: for tests of the queue.
    void runWithoutWorker() { m_isWorking = true; }
    // Waits for the worker to finish the picture in hand; what is queued or made is dropped.
    void stop();
    bool isWorking() const { return m_isWorking; }

    void addImageRequest(const KRImageRequestInfo& request) override;
    void addImageRequests(const QVariantList& requests) override;
    void purgeImageRequestsWithShareId(const QString& shareId) override;

    // The thumbnail and preview records of one request, each only when its JPEG exists.
    static void makeMetadataForRequest(const KRImageRequestInfo& request, std::optional<MetadataInfo>* metadataThumbnail,
                                       std::optional<MetadataInfo>* metadataPreview);
    // Hands the results made so far to this thread's link to the service.
    void flushAlreadyMadeFiles();

    QList<KRImageRequestInfo> queuedRequests() const;
    QVariantList processedMetadata() const { return m_processedMetadata; }
    void appendProcessedMetadata(const QVariant& metadata) { m_processedMetadata.append(metadata); }

    static constexpr double kThreadPriority = 0.1;
    static constexpr quint64 kFlushTicks = 1000;

private:
    void threadProc();
    // Sleeps for the interval, or less when stop() asks the worker to end.
    void pause(double seconds);

    QList<KRImageRequestInfo> m_workingRequests; // guarded by m_queueLock
    QVariantList m_processedMetadata; // MetadataInfo; the worker's own while it runs
    mutable std::mutex m_queueLock;
    std::mutex m_threadLock; // held by a worker for its whole run
    std::atomic<bool> m_isWorking{false};
    std::mutex m_pauseLock;
    std::condition_variable m_pauseWake;
    std::vector<std::thread> m_threads;
};
