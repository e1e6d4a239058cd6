/*
 * Collects file changes in a queue and reports them to the appliance in batches from a thread of
 * its own. Other threads append under m_lock; the reporter thread waits until a batch is
 * permitted, copies the front of the queue, drops what the share's permissions refuse, sends the
 * rest through the servlet and only then removes the batch. A failed report therefore loses
 * nothing and keeps the order. Wiring and queue share m_lock, which is released during calls to
 * the appliance, the service and the counters. The links must be set before start(), since the
 * counters are connected once, as the thread begins.
 */
#include "service/transfer/KRFileTransferReporter.h"

#include "core/records/KRErrorInfo.h"
#include "core/records/ShareInfo.h"
#include "core/util/KRLog.h"
#include "core/util/NSCatFileManager.h"
#include "platform/Clock.h"
#include "service/protocol/ClientServlet.h"
#include "service/protocol/XmlRpcCommManager.h"
#include "service/transfer/KRReporterLinks.h"

#include <QThread>

#include <cstdlib>
#include <optional>

KR_DEFINE_LOGGER("KRFileTransferReporter")

namespace {

enum ChangeType : qint32 { ChangeEdit = 1, ChangeAdd = 2, ChangeDelete = 3, ChangeAttributes = 5 };

// The share permission a change type needs; none for a type the filter does not know.
std::optional<qint32> neededPermission(qint32 changeType)
{
    // Edits and attribute changes need the same permission. An empty answer lets the change
    // through in filterBatch(), it does not refuse it.
    switch (changeType) {
    case ChangeAdd:
        return ShareInfo::PermissionAddFiles;
    case ChangeEdit:
    case ChangeAttributes:
        return ShareInfo::PermissionEditFiles;
    case ChangeDelete:
        return ShareInfo::PermissionRemoveFiles;
    default:
        return std::nullopt;
    }
}

QString describedChanges(const QList<FileChangeInfo>& changes)
{
    QStringList descriptions;
    for (const FileChangeInfo& change : changes)
        descriptions << change.description();
    return descriptions.join(QStringLiteral(",\n"));
}

}

KRFileTransferReporter::KRFileTransferReporter() = default;

KRFileTransferReporter::~KRFileTransferReporter()
{
    // The thread uses this object's members, so it has to end before they are destroyed; stop()
    // only signals, and the join does the waiting.
    stop();
    KRThread::join();
}

void KRFileTransferReporter::setReporterLinks(std::shared_ptr<KRReporterLinks> links)
{
    std::lock_guard locker(m_lock);
    m_links = std::move(links);
}

void KRFileTransferReporter::setMonitoredFolder(const KRMonitoredFolder& folder)
{
    std::lock_guard locker(m_lock);
    m_currentFolder = folder.copy();
}

KRMonitoredFolder KRFileTransferReporter::monitoredFolder() const
{
    std::lock_guard locker(m_lock);
    return m_currentFolder;
}

QString KRFileTransferReporter::subscriptionId() const
{
    std::lock_guard locker(m_lock);
    return m_currentFolder.getId();
}

QString KRFileTransferReporter::shareId() const
{
    std::lock_guard locker(m_lock);
    return m_currentFolder.getShareId();
}

void KRFileTransferReporter::setClientServlet(std::shared_ptr<ClientServlet> servlet)
{
    std::lock_guard locker(m_lock);
    m_clientServlet = std::move(servlet);
}

std::shared_ptr<ClientServlet> KRFileTransferReporter::clientServlet() const
{
    std::lock_guard locker(m_lock);
    return m_clientServlet;
}

void KRFileTransferReporter::start()
{
    if (isInitialized())
        return; // one run per object: each upload session gets a new one
    m_abortThread = false;
    m_totalReports = 0;
    {
        std::lock_guard locker(m_lock);
        // Changes pushed before start() are discarded here, so push only afterwards.
        m_changesQueue.clear();
    }
    runWithSelector([this] { reporterThread(); }, kThreadPriority);
}

void KRFileTransferReporter::stop()
{
    // The flag is set before the wake, so that the woken thread finds it set and leaves its loops
    // instead of waiting again.
    m_abortThread = true;
    m_wait.wake();
}

void KRFileTransferReporter::pushTransferInfo(const FileChangeInfo& change)
{
    std::lock_guard locker(m_lock);
    // Tested under the same lock as the append. The thread clears the queue under that lock once
    // the flag is set, so no change can slip in after the final clearing.
    if (m_abortThread)
        return;
    m_changesQueue.append(std::make_shared<PendingChange>(PendingChange{change}));
}

void KRFileTransferReporter::pushTransfersInfo(const QList<FileChangeInfo>& changes)
{
    std::lock_guard locker(m_lock);
    if (m_abortThread)
        return;
    for (const FileChangeInfo& change : changes)
        m_changesQueue.append(std::make_shared<PendingChange>(PendingChange{change}));
}

bool KRFileTransferReporter::isThereAReport() const
{
    std::lock_guard locker(m_lock);
    return !m_changesQueue.isEmpty();
}

quint32 KRFileTransferReporter::idleTime()
{
    // The unsigned subtraction survives a wrap of the tick counter: a last activity at 4294967290
    // and a present count of 4 give 10. Widening to 64 bits before taking the absolute value keeps
    // the most negative 32-bit difference from overflowing.
    const qint32 difference = qint32(quint32(Clock::ticks()) - m_lastActivityCount.load());
    return quint32(std::llabs(qint64(difference)));
}

bool KRFileTransferReporter::readyToReport() const
{
    // A pause holds back the next batch here too, not only after a report: a reporter
    // paused while it waits for the appliance must not report once permission comes.
    return m_currentNoOfChanges > 0 && m_canReportChanges && !m_isPaused && isThereAReport();
}

void KRFileTransferReporter::reporterThread()
{
    const auto finish = [this] {
        m_isIdle = true;
        {
            std::lock_guard locker(m_lock);
            m_changesQueue.clear();
        }
        XmlRpcCommManager::getInstance()->removeThreadCURLComm(QThread::currentThread());
        KR_LOG_INFO(QStringLiteral("Reporter thread will exit"));
    };
    try {
        runCycles();
    } catch (...) {
        // The thread ends as if stopped, so nothing waits in its queue for ever and the
        // counters see it idle; the thread base logs the failure.
        m_abortThread = true;
        m_lastActivityCount = quint32(Clock::ticks());
        finish();
        throw;
    }
    finish();
}

// Each pass waits for permission, handles at most one batch, then waits again. Idle is true only
// during the first of these waits; the pause after a report still counts as busy.
void KRFileTransferReporter::runCycles()
{
    std::shared_ptr<KRReporterLinks> links;
    {
        std::lock_guard locker(m_lock);
        links = m_links;
    }
    const std::shared_ptr<KRReporterCountersLink> countersProxy = links ? links->connectToCounters() : nullptr;
    KR_LOG_INFO(QStringLiteral("Reporter thread will begin"));

    while (!m_abortThread) {
        // Taken once per pass, before the wait, so idleTime() grows from the moment the waiting
        // began.
        m_lastActivityCount = quint32(Clock::ticks());
        m_isIdle = true;
        while (!readyToReport() && !m_abortThread)
            waitSteps(1);
        m_isIdle = false;

        QList<PendingPtr> batch;
        {
            std::lock_guard locker(m_lock);
            const qint32 size = m_currentNoOfChanges;
            // The batch is copied, not taken, so its records stay queued until the report
            // succeeds. The limit is read again here because it may have changed since
            // readyToReport(); at zero or below the batch stays empty and the pass does nothing.
            if (!m_abortThread && size > 0)
                batch = m_changesQueue.mid(0, std::min<qsizetype>(size, m_changesQueue.size()));
        }
        if (!batch.isEmpty()) {
            // Counted before filtering, because refused changes must leave the queue too. With 12
            // queued, a limit of 5 and 2 refused, 3 are sent, 5 are removed, 7 remain and the
            // total grows by 3.
            const qsizetype taken = batch.size();
            const QList<PendingPtr> toSend = filterBatch(batch, countersProxy.get());

            KRErrorInfo error;
            if (!toSend.isEmpty()) {
                QList<FileChangeInfo> changes;
                for (const PendingPtr& pending : toSend) {
                    // The queue and the batch share the same entries, so this mark survives a
                    // failed report and keeps a path from being converted a second time on the
                    // next attempt.
                    if (!pending->pathConverted) {
                        pending->change.setId(NSCatFileManager::convertToWindowsLegalPath(pending->change.getId()));
                        pending->pathConverted = true;
                    }
                    changes.append(pending->change);
                }
                // Described only when the debug line is written: the descriptions cost a
                // quarter of the reporter's work and are otherwise thrown away.
                KR_LOG_DEBUG(QStringLiteral("Reporting %1 changes: (\n%2\n)")
                                 .arg(changes.size())
                                 .arg(describedChanges(changes)));
                // Fetched anew for each batch, so a replaced servlet serves the next one, while
                // the held pointer keeps this one alive during the call.
                const std::shared_ptr<ClientServlet> servlet = clientServlet();
                if (servlet)
                    servlet->reportChanges(subscriptionId(), &changes, &error);
                else
                    error.setOtherError(-1); // no appliance session: try again later
            }

            if (error.getWhatErrors() != 0) {
                // The queue keeps the records; the next permitted cycle takes them again.
                KR_LOG_ERROR(QStringLiteral("Error reporting changes for subscriptionId = %1. Error info = %2")
                                 .arg(subscriptionId(), error.description()));
            } else {
                {
                    std::lock_guard locker(m_lock);
                    // Pushes only append, so the batch is still at the front even if changes
                    // arrived during the report.
                    m_changesQueue.remove(0, std::min(taken, m_changesQueue.size()));
                }
                m_totalReports += quint32(toSend.size());
                KR_LOG_INFO(QStringLiteral("Total number of changes reported till now is %1").arg(m_totalReports));
            }
            // One permission covers one batch, whether it was sent, failed or was refused
            // entirely; the next batch needs a new one.
            m_canReportChanges = false;
            waitSteps(kReportWaitSteps);
            while ((m_isPaused || m_currentNoOfChanges <= 0) && !m_abortThread)
                waitSteps(1);
        }
        XmlRpcCommManager::getInstance()->removeThreadCURLComm(QThread::currentThread());
    }
}

// Answers the changes the share permits, in their queued order, and tells the counters how many
// were newly refused. The queue itself is left alone; runCycles() removes the refused entries
// together with the sent ones.
QList<KRFileTransferReporter::PendingPtr> KRFileTransferReporter::filterBatch(const QList<PendingPtr>& batch,
                                                                              KRReporterCountersLink* counters)
{
    std::shared_ptr<KRReporterLinks> links;
    {
        std::lock_guard locker(m_lock);
        links = m_links;
    }
    const std::shared_ptr<KRReporterServiceLink> service = links ? links->connectToService() : nullptr;
    // Looked up for every batch, so a change of the share's permissions applies from the next
    // batch on, including to records kept after a failure.
    const std::optional<ShareInfo> share = service ? service->shareForId(shareId()) : std::nullopt;
    if (!share)
        return batch; // an unknown share filters nothing

    QList<PendingPtr> allowed;
    qint32 newlyIgnored = 0;
    for (const PendingPtr& pending : batch) {
        const std::optional<qint32> needed = neededPermission(pending->change.getChangeType());
        if (!needed) {
            KR_LOG_ERROR(QStringLiteral("Unknown file change type for change info:\n%1").arg(pending->change.description()));
            allowed.append(pending);
        } else if ((share->getSharePermission() & *needed) == 0) {
            KR_LOG_INFO(QStringLiteral("File %1 will not be reported because the folder's permissions don't let us to do this")
                            .arg(pending->change.getId()));
            // A batch taken again after a failed report holds it again: counted once.
            if (!pending->countedAsIgnored) {
                pending->countedAsIgnored = true;
                ++newlyIgnored;
            }
        } else {
            allowed.append(pending);
        }
    }
    // Reported once per batch as a sum, and not at all when a repeated batch holds only refusals
    // already counted.
    if (newlyIgnored > 0 && counters)
        counters->increaseNumberOfIgnoredFiles(newlyIgnored);
    return allowed;
}
