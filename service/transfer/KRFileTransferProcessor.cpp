#include "service/transfer/KRFileTransferProcessor.h"

#include "core/util/KRLog.h"
#include "platform/Clock.h"
#include "platform/FolderEvents.h"
#include "service/protocol/XmlRpcCommManager.h"
#include "service/transfer/KRFileTransferOperation.h"
#include "service/transfer/KRFileTransferOperationFactory.h"
#include "service/transfer/KRTransferLinks.h"

#include <QThread>

#include <cstdlib>

KR_DEFINE_LOGGER("KRFileTransferProcessor")

namespace {

// Subscription ids match only as equal texts; a missing id matches nothing.
bool sameSubscription(const QString& a, const QString& b)
{
    return !a.isNull() && !b.isNull() && a == b;
}

void removeSubscription(QList<KRFileTransferInformation>& queue, const QString& subscriptionId)
{
    queue.removeIf([&](const KRFileTransferInformation& record) {
        return sameSubscription(record.subscriptionId(), subscriptionId);
    });
}

template <typename Queued>
void removeSubscription(QList<Queued>& queue, const QString& subscriptionId)
{
    queue.removeIf([&](const Queued& queued) {
        if (queued.order) {
            // An order's own entries are left out as it is read.
            queued.order->purge(subscriptionId);
            return false;
        }
        return sameSubscription(queued.transfer.subscriptionId(), subscriptionId);
    });
}

}

KRFileTransferProcessor::KRFileTransferProcessor() = default;

KRFileTransferProcessor::~KRFileTransferProcessor()
{
    stop();
    KRThread::join();
}

void KRFileTransferProcessor::setOperationFactory(std::shared_ptr<KRFileTransferOperationFactory> factory)
{
    std::lock_guard locker(m_lock);
    m_factory = std::move(factory);
}

void KRFileTransferProcessor::setTransferLinks(std::shared_ptr<KRTransferLinks> links)
{
    std::lock_guard locker(m_lock);
    m_links = std::move(links);
}

void KRFileTransferProcessor::setClientServlet(std::shared_ptr<ClientServlet> servlet)
{
    std::lock_guard locker(m_lock);
    m_clientServlet = std::move(servlet);
}

std::shared_ptr<ClientServlet> KRFileTransferProcessor::clientServlet() const
{
    std::lock_guard locker(m_lock);
    return m_clientServlet;
}

void KRFileTransferProcessor::start()
{
    if (isInitialized())
        return; // one run per object: each appliance session gets a new one
    m_abortThread = false;
    auto queue = std::make_shared<FolderEvents>();
    {
        std::lock_guard locker(m_lock);
        if (queue->isValid())
            m_kd = queue;
    }
    if (!queue->isValid())
        KR_LOG_ERROR(QStringLiteral("Kqueue is not available. The write in files during backup will not be observed."));
    runWithSelector([this] { processorThread(); }, kThreadPriority);
}

void KRFileTransferProcessor::stop()
{
    m_abortThread = true;
    std::shared_ptr<KRFileTransferOperation> current;
    std::shared_ptr<FolderEvents> queue;
    {
        std::lock_guard locker(m_lock);
        current = m_currentJob;
        queue = std::move(m_kd);
        m_kd.reset();
    }
    // Cancelled outside the lock: a threaded operation is waited for, and it may ask
    // this object for its queue meanwhile.
    if (current)
        current->cancel();
    m_jobQueued = true;
    m_wait.wake();
    // A watch that still holds the queue keeps it until it lets go.
    queue.reset();
}

void KRFileTransferProcessor::wakeForJob()
{
    m_jobQueued = true;
    m_wait.wake();
}

void KRFileTransferProcessor::pushJob(const KRFileTransferInformation& transfer, qint32 jobKind)
{
    {
        std::lock_guard locker(m_lock);
        if (m_abortThread)
            return;
        if (jobKind == DownloadAndDeleteJob)
            m_downloadTransferQueue.append(QueuedDownload{transfer, nullptr});
        else
            m_uploadTransferQueue.append(transfer);
    }
    wakeForJob();
}

void KRFileTransferProcessor::pushJobs(const QList<KRFileTransferInformation>& transfers, qint32 jobKind)
{
    {
        std::lock_guard locker(m_lock);
        if (m_abortThread)
            return;
        if (jobKind == DownloadAndDeleteJob) {
            for (const KRFileTransferInformation& transfer : transfers)
                m_downloadTransferQueue.append(QueuedDownload{transfer, nullptr});
        } else {
            m_uploadTransferQueue.append(transfers);
        }
    }
    wakeForJob();
}

void KRFileTransferProcessor::pushOrder(std::shared_ptr<KRRestoreOrderSource> order)
{
    {
        std::lock_guard locker(m_lock);
        if (m_abortThread || !order)
            return;
        m_downloadTransferQueue.append(QueuedDownload{KRFileTransferInformation(), std::move(order)});
    }
    wakeForJob();
}

quint32 KRFileTransferProcessor::numberOfUploadTransfers()
{
    std::lock_guard locker(m_lock);
    return quint32(m_uploadTransferQueue.size());
}

quint32 KRFileTransferProcessor::numberOfDownloadTransfers()
{
    std::lock_guard locker(m_lock);
    return quint32(m_downloadTransferQueue.size());
}

void KRFileTransferProcessor::purge(const QString& subscriptionId)
{
    std::lock_guard locker(m_lock);
    m_needToPurge = true;
    // The running operation stops at its next progress report; nobody waits for it.
    if (m_currentJob && sameSubscription(m_currentJob->subscriptionId(), subscriptionId))
        m_currentJob->setCancelledFlag(true);
    removeSubscription(m_downloadTransferQueue, subscriptionId);
    removeSubscription(m_uploadTransferQueue, subscriptionId);
    m_needToPurge = false;
}

std::shared_ptr<KRFileTransferOperation> KRFileTransferProcessor::currentJob() const
{
    std::lock_guard locker(m_lock);
    return m_currentJob;
}

quint32 KRFileTransferProcessor::idleTime()
{
    const qint32 difference = qint32(quint32(Clock::ticks()) - m_lastActivityCount.load());
    return quint32(std::llabs(qint64(difference)));
}

std::shared_ptr<FolderEvents> KRFileTransferProcessor::sharedKqueue() const
{
    std::lock_guard locker(m_lock);
    return m_kd;
}

bool KRFileTransferProcessor::hasJobs()
{
    std::lock_guard locker(m_lock);
    return !m_downloadTransferQueue.isEmpty() || !m_uploadTransferQueue.isEmpty();
}

void KRFileTransferProcessor::processorThread()
{
    KR_LOG_INFO(QStringLiteral("Worker thread will begin"));
    const auto finish = [this] {
        {
            std::lock_guard locker(m_lock);
            // The orders stay on disk for the next session.
            m_downloadTransferQueue.clear();
            m_uploadTransferQueue.clear();
            m_currentJob.reset();
        }
        m_currentOrder.reset();
        m_uploadRoot.close();
        m_downloadFolder.close();
        XmlRpcCommManager::getInstance()->removeThreadCURLComm(QThread::currentThread());
        KR_LOG_INFO(QStringLiteral("Worker thread will exit"));
    };
    try {
        runCycles();
    } catch (...) {
        // An operation let a failure out: the thread ends as if stopped, so that nothing
        // waits in its queues for ever and the counters see it idle; the thread base
        // logs the failure.
        m_abortThread = true;
        m_lastActivityCount = quint32(Clock::ticks());
        m_isIdle = true;
        finish();
        throw;
    }
    finish();
}

void KRFileTransferProcessor::runCycles()
{
    std::shared_ptr<KRTransferLinks> links;
    {
        std::lock_guard locker(m_lock);
        links = m_links;
    }
    const std::shared_ptr<KRTransferCountersLink> countersProxy = links ? links->connectToCounters() : nullptr;
    const std::shared_ptr<KRTransferServiceLink> serviceProxy = links ? links->connectToService() : nullptr;

    while (!m_abortThread) {
        m_lastActivityCount = quint32(Clock::ticks());
        m_isIdle = true;
        if (!hasJobs()) {
            // The batch is over.
            m_uploadRoot.close();
            m_downloadFolder.close();
        }
        // A job queued wakes the wait at once: the order of a restore or an upload does not
        // wait for the rest of a step.
        for (;;) {
            m_jobQueued = bool(m_abortThread);
            if (hasJobs() || m_abortThread)
                break;
            m_wait.waitSteps(1, m_jobQueued);
        }
        m_isIdle = false;
        if (!m_abortThread && !m_needToPurge)
            popJob();

        bool pause = false;
        std::shared_ptr<KRFileTransferOperation> operation = currentJob();
        if (operation) {
            operation->setFileTransferProcessor(this);
            operation->setClientServlet(clientServlet());
            operation->setServiceProxy(serviceProxy);
            operation->setTransferManagerProxy(countersProxy);
            operation->setTransferLinks(links);
            bool ran = false;
            while (!m_abortThread) {
                operation->action();
                ran = true;
                if (!operation->needsRetry())
                    break;
                waitSteps(kRetryWaitSteps);
            }
            // A transfer a stop cut short or left waiting for a retry is done again at the
            // next session.
            const bool ended = ran && !operation->isCancelled() && !operation->needsRetry();
            pause = operation->httpErrorCode() == kHttpNotFound || operation->CURLcode() == kCurlMalformedURL;
            {
                std::lock_guard locker(m_lock);
                m_currentJob.reset();
            }
            operation.reset();
            if (m_currentOrder && ended)
                m_currentOrder->finished();
        }
        m_currentOrder.reset();
        if (pause)
            waitSteps(kNotFoundPauseSteps);
        if (m_needToPurge)
            waitSteps(kPurgePauseSteps);
    }
}

void KRFileTransferProcessor::popJob()
{
    std::unique_lock locker(m_lock);
    m_currentJob.reset();
    m_currentOrder.reset();
    while (!m_downloadTransferQueue.isEmpty()) {
        if (const std::shared_ptr<KRRestoreOrderSource> order = m_downloadTransferQueue.first().order) {
            // Reading the order's next transfer may wait for the monitor daemon: not under
            // the lock, which a stop or a purge takes meanwhile. Only this thread takes
            // from the queue, so the order is still first afterwards unless stopped.
            locker.unlock();
            const std::optional<KRFileTransferInformation> transfer = m_abortThread ? std::nullopt : order->next();
            locker.lock();
            if (m_abortThread)
                return;
            if (!transfer) {
                m_downloadTransferQueue.removeFirst();
                order->complete();
                continue;
            }
            KR_LOG_INFO(QStringLiteral("Download Job found for file %1").arg(transfer->filePath()));
            if (m_factory) {
                m_currentJob = m_factory->makeDownloadOperation(*transfer);
                m_currentOrder = order;
            }
            return;
        }
        const KRFileTransferInformation record = m_downloadTransferQueue.takeFirst().transfer;
        switch (record.transferOperation()) {
        case KRFileTransferInformation::Download:
            KR_LOG_INFO(QStringLiteral("Download Job found for file %1").arg(record.filePath()));
            if (m_factory)
                m_currentJob = m_factory->makeDownloadOperation(record);
            break;
        case KRFileTransferInformation::LocalDelete:
            KR_LOG_INFO(QStringLiteral("Delete Job found for file %1").arg(record.filePath()));
            if (m_factory)
                m_currentJob = m_factory->makeDeleteOperation(record);
            break;
        default:
            KR_LOG_ERROR(QStringLiteral("Unknown job = %1 found for file %2")
                             .arg(record.transferOperation())
                             .arg(record.filePath()));
            break;
        }
        break;
    }
    if (!m_currentJob && !m_uploadTransferQueue.isEmpty()) {
        const KRFileTransferInformation record = m_uploadTransferQueue.takeFirst();
        // One line per file of a backup: chatter.
        KR_LOG_DEBUG(QStringLiteral("Upload Job found for file %1").arg(record.filePath()));
        if (m_factory)
            m_currentJob = m_factory->makeUploadOperation(record);
    }
}
