#pragma once

#include "core/records/KRFileTransferInformation.h"

#include <QList>
#include <QString>

#include <memory>

class ClientServlet;
class KRRestoreOrderSource;

// The transfer thread as the upload-session counters drive it: one per appliance
// session, started and stopped by the counters, which alone queue and purge transfers.
class KRTransferThread {
public:
    // Queue kinds: downloads and local deletes run before uploads.
    enum JobKind : qint32 { DownloadAndDeleteJob = 0, UploadJob = 1 };

    virtual ~KRTransferThread() = default;

    virtual void setClientServlet(std::shared_ptr<ClientServlet> servlet) = 0;
    virtual void start() = 0;
    // Asks the thread to end; join() then waits for it.
    virtual void stop() = 0;
    virtual void join() = 0;

    virtual void pushJob(const KRFileTransferInformation& transfer, qint32 jobKind) = 0;
    virtual void pushJobs(const QList<KRFileTransferInformation>& transfers, qint32 jobKind) = 0;
    // A restore order, queued for download: its transfers are made as the thread comes to them.
    virtual void pushOrder(std::shared_ptr<KRRestoreOrderSource> order) = 0;
    // Drops the subscription's queued transfers and cancels its running one.
    virtual void purge(const QString& subscriptionId) = 0;

    virtual quint32 numberOfUploadTransfers() = 0;
    virtual bool isIdle() = 0;
    // Ticks (1/60 s) since the thread began waiting for its current job.
    virtual quint32 idleTime() = 0;
};
