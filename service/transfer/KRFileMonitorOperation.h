#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

class FolderEvents;
class KRFileTransferProcessor;
class KRUploadOperation;

// Watches the file of one upload attempt for writes, growth and removal, on the transfer
// thread's event queue. The queue is read when the upload asks (at each progress report
// and at its end), so no thread is started per upload; the kernel keeps the events until
// then. Only one file is watched at a time, because only one upload runs at a time.
class KRFileMonitorOperation {
public:
    KRFileMonitorOperation();
    // Ends the watch.
    ~KRFileMonitorOperation();
    KRFileMonitorOperation(const KRFileMonitorOperation&) = delete;
    KRFileMonitorOperation& operator=(const KRFileMonitorOperation&) = delete;

    // Neither is owned.
    void setTransferProcessor(KRFileTransferProcessor* processor) { m_processor = processor; }
    void setUploadOperation(KRUploadOperation* upload) { m_upload = upload; }

    // Registers the watch on the file the upload opened as fileFd: the entry name of the
    // open folder folderFd, which must still be that file once the watch is in place, or
    // the file counts as changed. path is for the log. A symbolic link (no fileFd), or a
    // watch the queue cannot take, leaves the upload without a watch.
    void monitorFile(int folderFd, const QByteArray& name, int fileFd, const QString& path);
    // Reads what the watch saw so far, then ends it.
    void stop();
    // Whether the file changed since the watch began (up to stop).
    bool wasTriggered();
    // The same for a progress report of bytesSent: the queue is looked at only when the
    // bytes moved since the last look or a quarter of a second went by, as libcurl reports
    // many times for each buffer while it waits.
    bool wasTriggeredAtProgress(quint64 bytesSent);

private:
    // Reads the events that wait; under m_lock.
    void readEventsLocked();
    void removeWatchLocked();

    KRFileTransferProcessor* m_processor = nullptr;
    KRUploadOperation* m_upload = nullptr;
    std::mutex m_lock; // the watch
    std::shared_ptr<FolderEvents> m_queue;
    int m_fd = -1; // the watch on the queue
    std::atomic<bool> m_wasTriggered{false};
    // The last look at the queue for a progress report; under m_lock.
    std::optional<quint64> m_lookedAtBytes;
    std::chrono::steady_clock::time_point m_lookedAt;
};
