#pragma once

#include "core/util/KRThread.h"

#include <QString>

#include <atomic>
#include <memory>

class FolderEvents;
class KRFileTransferProcessor;
class KRUploadOperation;

// Watches the file of one upload attempt for writes, growth and removal, on the transfer
// thread's event queue, from a short-lived thread of its own. Only one file is watched at
// a time, because only one upload runs at a time.
class KRFileMonitorOperation : public KRThread {
public:
    static constexpr double kThreadPriority = 0.15;
    static constexpr int kWaitMilliseconds = 200;

    KRFileMonitorOperation();
    // Stops the watch thread and waits for it.
    ~KRFileMonitorOperation() override;

    // Neither is owned.
    void setTransferProcessor(KRFileTransferProcessor* processor) { m_processor = processor; }
    void setUploadOperation(KRUploadOperation* upload) { m_upload = upload; }

    // Registers the watch and starts the watch thread. Raises "TransferOperation
    // Exception" with a "failureReason" for a missing file or a folder (4), or a file that
    // cannot be opened (6). A symbolic link, or a watch the queue cannot take, leaves the
    // upload without a watch.
    void monitorFile(const QString& path);
    // Asks the watch thread to end, wakes it and waits for it.
    void stop();
    bool wasTriggered() const { return m_wasTriggered; }

private:
    void action(const QString& path);

    KRFileTransferProcessor* m_processor = nullptr;
    KRUploadOperation* m_upload = nullptr;
    std::shared_ptr<FolderEvents> m_queue;
    int m_fd = -1; // the watch on the queue
    // An eventfd that ends the current wait at once: without it each upload's end
    // waited out the rest of a 0.2 s wait.
    int m_wake = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_wasTriggered{false};
};
