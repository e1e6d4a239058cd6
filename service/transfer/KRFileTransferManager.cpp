/*
 * Runs the service's upload sessions. start() makes the transfer thread, monitoredFolder() opens a
 * session for one folder with a change reporter and a repeating tick, and the tick paces the
 * reporter and ends the session. Jobs and changes go to the two workers through the add methods;
 * counts come back as messages served on a separate thread. m_lock guards the workers and the
 * session, m_counterLock the counters and the completed files. Where both are held, m_lock is
 * taken first, and the counter messages take only m_counterLock. Methods ending in Locked expect
 * the caller to hold m_lock.
 */
#include "service/transfer/KRFileTransferManager.h"

#include "core/util/KRConnectionAuthenticator.h"
#include "core/util/KRLog.h"
#include "core/util/NSCatDictionary.h"
#include "core/util/NSCatFileManager.h"
#include "core/util/NSCatMutableDictionary.h"
#include "core/util/NSCatString.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/ipc/Connection.h"
#include "service/core/KRClientBridge.h"
#include "service/core/KRServiceDataStore.h"
#include "service/core/KRSubscriptionLookup.h"
#include "service/transfer/KRChangeReporter.h"
#include "service/transfer/KRFolderTransferManager.h"
#include "service/transfer/KRTransferThread.h"
#include "service/transfer/KRUploadSessionListener.h"

#include <QCoreApplication>
#include <mutex>
#include <QThread>

#include <algorithm>
#include <limits>

KR_DEFINE_LOGGER("KRFileTransferManager")

namespace {

// The value stored under each path in the processed and completed maps. The lookups only test
// whether a valid value is there, so the keys carry the information.
const QString kProcessedMark = QStringLiteral("1");

// The counters are signed 32-bit and wrap like them, without undefined behaviour.
qint32 wrappingAdd(qint32 a, qint32 b)
{
    // The sum is formed in unsigned arithmetic, where overflow is defined: 2147483647 + 1 gives
    // -2147483648.
    return qint32(quint32(a) + quint32(b));
}

qint32 wrappingSubtract(qint32 a, qint32 b)
{
    return qint32(quint32(a) - quint32(b));
}

// Divides as double, so part minutes are kept when the idle time is compared with
// kIdleLimitMinutes.
double minutesOf(quint32 ticks)
{
    return double(ticks) / KRFileTransferManager::kTicksPerMinute;
}

} // namespace

// Creates the manager on first use under a lock, so that two threads asking at once get the same
// instance. The constructor runs inside that lock and must not call getInstance() itself.
KRFileTransferManager* KRFileTransferManager::getInstance()
{
    static std::mutex creationLock;
    static KRFileTransferManager* instance = nullptr;
    std::lock_guard guard(creationLock);
    if (!instance) {
        instance = new KRFileTransferManager();
        // The instance lives as long as the process; its serving thread ends with the
        // application, before the statics it uses go.
        qAddPostRoutine([] {
            // The post routine is a plain function pointer, so the lambda captures nothing and
            // reaches the instance through the static. The wait is bounded to one second, so a
            // stuck message cannot hold up the exit for longer.
            if (QThread* thread = instance->m_connectionThread) {
                thread->quit();
                thread->wait(1000);
            }
        });
    }
    return instance;
}

KRFileTransferManager::KRFileTransferManager()
{
    serveConnection();
}

KRFileTransferManager::~KRFileTransferManager()
{
    // The workers are joined first, while the connection still serves, so counts they send as they
    // finish still find a receiver.
    stop();
    if (m_connectionThread) {
        // Nothing is served once the name is gone and the thread has ended.
        RunLoop::performAndWait(m_connectionContext, [this] {
            if (m_connection)
                m_connection->invalidate();
            m_connection.reset();
        });
        // The context object may be deleted from here only because its thread has ended by then;
        // the order quit, wait, delete must stay.
        m_connectionThread->quit();
        m_connectionThread->wait();
        delete m_connectionContext;
        delete m_connectionThread;
    }
}

void KRFileTransferManager::serveConnection()
{
    // The counter messages are handled one at a time on a thread of their own, so the
    // transfer thread and the reporter never wait for the counters.
    m_connectionThread = new QThread;
    m_connectionThread->setObjectName(QStringLiteral("KavroFTMConn"));
    m_connectionContext = new QObject;
    m_connectionContext->moveToThread(m_connectionThread);
    m_connectionThread->start();
    // The call returns once the lambda has run, so the constructor ends with the name registered
    // or the failure logged. Capturing this is sound for the same reason.
    RunLoop::performAndWait(m_connectionContext, [this] {
        QString error;
        auto connection = Connection::registerName(kConnectionName, Connection::Scope::InProcess, &error);
        if (!connection) {
            // The workers then find no counters and their messages are lost.
            KR_LOG_ERROR(QStringLiteral("Could not serve %1: %2").arg(kConnectionName, error));
            return;
        }
        // The connection wants a shared pointer, but the manager is not its to delete, so the
        // deleter does nothing. The destructor therefore has to invalidate the connection before
        // the object goes.
        connection->setRootObject<KRFileTransferManagerAsyncProtocol>(
            std::shared_ptr<KRFileTransferManagerAsyncProtocol>(this, [](KRFileTransferManagerAsyncProtocol*) {}));
        connection->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
        connection->enableMultipleThreads();
        m_connection = connection;
    });
}

bool KRFileTransferManager::isServingConnection() const
{
    std::lock_guard guard(m_lock);
    return m_connection && m_connection->isValid();
}

// ---------------------------------------------------------------- wiring

void KRFileTransferManager::setTransferThreadFactory(TransferThreadFactory factory)
{
    std::lock_guard guard(m_lock);
    m_transferThreadFactory = std::move(factory);
}

// Asked once per session, in monitoredFolder(), so a change leaves an open session's reporter
// alone.
void KRFileTransferManager::setChangeReporterFactory(ChangeReporterFactory factory)
{
    std::lock_guard guard(m_lock);
    m_changeReporterFactory = std::move(factory);
}

// Called at each tick, outside m_lock. Without a counter the number of low priority jobs is taken
// as 0, which neither pauses the reporter nor keeps it paused.
void KRFileTransferManager::setLowPriorityJobCounter(LowPriorityJobCounter counter)
{
    std::lock_guard guard(m_lock);
    m_lowPriorityJobCounter = std::move(counter);
}

void KRFileTransferManager::setUploadSessionListener(std::shared_ptr<KRUploadSessionListener> listener)
{
    std::lock_guard guard(m_lock);
    m_sessionListener = std::move(listener);
}

void KRFileTransferManager::setSubscriptionLookup(std::shared_ptr<KRSubscriptionLookup> lookup)
{
    std::lock_guard guard(m_lock);
    m_subscriptionLookup = std::move(lookup);
}

void KRFileTransferManager::setFolderTransferManager(KRFolderTransferManager* folderTransferManager)
{
    std::lock_guard guard(m_lock);
    m_folderTransferManager = folderTransferManager;
}

// Falls back to the shared instance when none was set.
KRFolderTransferManager* KRFileTransferManager::folderTransferManager() const
{
    return m_folderTransferManager ? m_folderTransferManager : KRFolderTransferManager::getInstance();
}

// Handed to the transfer thread in start() and to each reporter in monitoredFolder(); workers
// already made are not told of a change. stop() drops the servlet, so it has to be set again
// before the next start().
void KRFileTransferManager::setClientServlet(std::shared_ptr<ClientServlet> servlet)
{
    std::lock_guard guard(m_lock);
    m_clientServlet = std::move(servlet);
}

// ---------------------------------------------------------------- session start and stop

bool KRFileTransferManager::start()
{
    std::lock_guard guard(m_lock);
    if (m_isWorking)
        return true;
    {
        std::lock_guard counters(m_counterLock);
        m_totalFilesFromFolder = 0;
        m_totalFilesCompleted = 0;
        m_filesCompleted.clear();
        // Completed counts are ignored until monitoredFolder() has set a total to measure them
        // against.
        m_countersLive = false;
    }
    m_currentNoOfChanges = kInitialNumberOfChanges;
    m_filesAlreadyProcessed.clear();
    m_purgedSubscriptions.clear();
    m_fileTransferProcessor = m_transferThreadFactory ? m_transferThreadFactory() : nullptr;
    if (m_fileTransferProcessor) {
        m_fileTransferProcessor->setClientServlet(m_clientServlet);
        m_fileTransferProcessor->start();
    } else {
        KR_LOG_ERROR(QStringLiteral("No transfer thread: transfers will not be carried out"));
    }
    m_isWorking = true;
    return true;
}

// Ends the session and both workers, waiting for their threads. They are joined with m_lock held,
// so code they run on the way out must not wait for that lock; the counter messages are fit for
// this, as they take only m_counterLock.
void KRFileTransferManager::stop()
{
    std::lock_guard guard(m_lock);
    if (!m_isWorking)
        return;
    KR_LOG_INFO(QStringLiteral("Begin stop"));
    endReporterAndTimerLocked();
    if (m_fileTransferProcessor) {
        m_fileTransferProcessor->stop();
        m_fileTransferProcessor->join();
        m_fileTransferProcessor.reset();
    }
    clearSessionLocked();
    m_purgedSubscriptions.clear();
    m_clientServlet.reset();
    m_isWorking = false;
    KR_LOG_INFO(QStringLiteral("End stop"));
}

bool KRFileTransferManager::isWorking() const
{
    std::lock_guard guard(m_lock);
    return m_isWorking;
}

// Leaves no reporter and no tick behind, and does nothing where there are none. The session's
// folder and counters stay, so callers can still read them before clearSessionLocked().
void KRFileTransferManager::endReporterAndTimerLocked()
{
    if (m_fileTransferReporter) {
        m_fileTransferReporter->stop();
        m_fileTransferReporter->join();
        m_fileTransferReporter.reset();
    }
    stopSyncTimerLocked();
}

// Forgets the folder and zeroes the counters. Completed counts that arrive late are then dropped,
// as m_countersLive is false, and do not leak into the next session.
void KRFileTransferManager::clearSessionLocked()
{
    m_currentFolder.reset();
    m_filesAlreadyProcessed.clear();
    std::lock_guard counters(m_counterLock);
    m_filesCompleted.clear();
    m_totalFilesFromFolder = 0;
    m_totalFilesCompleted = 0;
    m_countersLive = false;
}

void KRFileTransferManager::startSyncTimerLocked()
{
    // The timer belongs to the calling thread (in the service, the thread serving the
    // service's own connection) and ticks there.
    const auto generation = m_syncTimerGeneration;
    // The tick compares the generation it was made with against the current one. A timer made at
    // generation 4 works while the counter reads 4; stopping it raises the counter to 5, and a
    // tick still on its way returns at once.
    const quint64 mine = generation->load();
    m_syncTimer = new ClockTimer([this, generation, mine] {
        if (generation->load() == mine)
            syncTimerProc();
    });
    m_syncTimer->start(kSyncTimerInterval, true);
}

void KRFileTransferManager::stopSyncTimerLocked()
{
    ClockTimer* timer = m_syncTimer;
    if (!timer)
        return;
    // Cleared before the timer is disposed of, so hasSyncTimer() answers false and a second stop
    // finds nothing to do, even if the deletion is still to come.
    m_syncTimer = nullptr;
    // A tick already on its way finds another generation and does nothing.
    ++*m_syncTimerGeneration;
    if (timer->thread() == QThread::currentThread()) {
        timer->stop();
        // Possibly stopped from inside its own tick: deleted once that has returned.
        timer->deleteLater();
        return;
    }
    // Another thread owns it. Its tick may be waiting for our lock, so it is stopped
    // and deleted by its own thread, without waiting here.
    if (Clock::isTestClock())
        timer->stop();
    RunLoop::perform(timer, [timer] {
        timer->stop();
        delete timer;
    });
}

bool KRFileTransferManager::hasSyncTimer() const
{
    std::lock_guard guard(m_lock);
    return m_syncTimer != nullptr;
}

// ---------------------------------------------------------------- upload session

void KRFileTransferManager::monitoredFolder(const KRMonitoredFolder& folder, qint64 hasFilesForUpload)
{
    std::lock_guard guard(m_lock);
    if (!m_isWorking)
        return;
    // A new scan of a folder starts only after the previous session ended; should one
    // still be open, its reporter and timer end first.
    endReporterAndTimerLocked();

    // The counter has 32 bits: a negative number becomes 0 and one above 2147483647 becomes
    // 2147483647. With 0 the session is complete from the start, and the first tick that finds the
    // reporter idle ends it.
    const qint32 total = qint32(std::clamp<qint64>(hasFilesForUpload, 0, std::numeric_limits<qint32>::max()));
    m_filesAlreadyProcessed.clear();
    {
        std::lock_guard counters(m_counterLock);
        m_totalFilesCompleted = 0;
        m_filesCompleted.clear();
        m_totalFilesFromFolder = total;
        m_countersLive = true;
    }
    m_currentFolder = folder.copy();
    tellClientFilesOutOfSynch(total);

    m_fileTransferReporter = m_changeReporterFactory ? m_changeReporterFactory() : nullptr;
    if (m_fileTransferReporter) {
        // The reporter gets its settings before start(), including the last number of changes the
        // appliance accepted, which may have arrived before this session opened.
        m_fileTransferReporter->setMonitoredFolder(*m_currentFolder);
        m_fileTransferReporter->setClientServlet(m_clientServlet);
        m_fileTransferReporter->setCurrentNoOfChanges(m_currentNoOfChanges);
        m_fileTransferReporter->start();
    }
    startSyncTimerLocked();
}

// One tick of the session. It checks for completion first, then for a timeout, and only then paces
// the reporter by the length of the queues; the first case that applies decides.
void KRFileTransferManager::syncTimerProc()
{
    // The counters are read without a lock; the workers are taken under it, so a session
    // ending meanwhile cannot pull them away mid-tick.
    std::shared_ptr<KRTransferThread> processor;
    std::shared_ptr<KRChangeReporter> reporter;
    LowPriorityJobCounter lowPriorityJobs;
    {
        std::lock_guard guard(m_lock);
        processor = m_fileTransferProcessor;
        reporter = m_fileTransferReporter;
        lowPriorityJobs = m_lowPriorityJobCounter;
    }
    // Asked after m_lock is released, so the counter may take its time or call back into the
    // manager.
    const quint32 lowJobs = lowPriorityJobs ? lowPriorityJobs() : 0;

    if (m_totalFilesFromFolder == m_totalFilesCompleted) {
        // Equal counts alone do not end the session: a reporter that is still busy may raise the
        // total. It is unpaused instead, if few low priority jobs wait, so that it can finish and
        // a later tick can end the session.
        if (!reporter || reporter->isIdle()) {
            serviceDidUploadScannedFiles(true);
            return;
        }
        if (lowJobs <= kResumeLowPriorityJobs)
            reporter->setIsPaused(false);
        return;
    }

    // A missing transfer thread counts as idle for long enough. The session times out only when
    // both workers are idle now and have each been so for kIdleLimitMinutes; one busy worker keeps
    // it open.
    const bool processorIdleLong = !processor
        || (processor->isIdle() && minutesOf(processor->idleTime()) >= kIdleLimitMinutes);
    if (processorIdleLong && reporter && reporter->isIdle() && minutesOf(reporter->idleTime()) >= kIdleLimitMinutes) {
        KR_LOG_WARN(QStringLiteral("The current upload session timed out. Breaking upload session."));
        serviceDidUploadScannedFiles(false);
        return;
    }
    if (!reporter)
        return;
    const quint32 uploads = processor ? processor->numberOfUploadTransfers() : 0;
    // Pausing takes one queue above kPauseQueueLength; resuming takes both queues at or below
    // their own resume limits. A paused reporter therefore stays paused while either queue is
    // still above its resume limit.
    if (reporter->isPaused()) {
        if (uploads <= kResumeUploadQueueLength && lowJobs <= kResumeLowPriorityJobs) {
            KR_LOG_WARN(QStringLiteral("Unpausing FileTransferReporter"));
            reporter->setIsPaused(false);
        }
    } else if (uploads > kPauseQueueLength || lowJobs > kPauseQueueLength) {
        KR_LOG_WARN(QStringLiteral("Pausing FileTransferReporter"));
        reporter->setIsPaused(true);
    }
}

// Ends the session and reports the folder's result; completed is false after a timeout, and the
// progress record is then sent as it stands without being forced to complete. The work is in two
// parts: the state changes under m_lock, then the folder checks without it.
void KRFileTransferManager::serviceDidUploadScannedFiles(bool completed)
{
    KRMonitoredFolder folder;
    std::shared_ptr<KRSubscriptionLookup> lookup;
    KRFolderTransferManager* progress = folderTransferManager();
    {
        std::lock_guard guard(m_lock);
        KR_LOG_INFO(QStringLiteral("The files are uploaded. The upload session will be finished."));
        // A purge or stop may have ended the session after the tick took its copies; there is
        // nothing left to report then. The same test makes a second call harmless.
        if (!m_currentFolder)
            return;
        endReporterAndTimerLocked();
        KRServiceDataStore::getInstance()->setLastCompletedDate(Clock::now());
        if (m_sessionListener)
            m_sessionListener->serviceDidUploadScannedFiles();
        tellClientFilesOutOfSynch(0);

        // The copy outlives clearSessionLocked() below; from the end of this block on,
        // m_currentFolder may be empty or belong to the next session.
        folder = *m_currentFolder;
        const QString subscriptionId = folder.getId();
        if (auto info = progress->getFolderUploadTransferInformation(subscriptionId)) {
            if (completed) {
                info->forceComplete();
                progress->setFolderTransferInformation(*info, subscriptionId);
            }
            if (const auto bridge = KRClientBridge::clientBridge())
                bridge->uploadProgressForFolder(*info);
        }
        lookup = m_subscriptionLookup;
        // The session ends here, before the monitor is asked below: while this thread waits
        // for its answer it serves the monitor's requests, which may open the next session.
        clearSessionLocked();
    }

    // An empty folder is complete with size 0. The owner is the cached folder's; the
    // session's own copy stands in when the service no longer has it.
    const QString subscriptionId = folder.getId();
    std::optional<KRMonitoredFolder> cached;
    if (lookup)
        cached = lookup->getFolderWithSubscriptionId(subscriptionId);
    const KRMonitoredFolder& owner = cached ? *cached : folder;
    const uid_t ownerId = uid_t(owner.getOwnerId().toUInt());
    const bool ignoresOwnership = owner.getVolumeIgnoresOwnership().toBool();
    // Works on the copied folder and the found owner, as the lock is no longer held. The size and
    // finish date are stored before the completion check below, so that it sees them.
    if (NSCatFileManager::directorySizeIsZero(folder.getPath(), true, true, ownerId, ignoresOwnership)) {
        if (auto info = progress->getFolderUploadTransferInformation(subscriptionId)) {
            info->setFinishDate(Clock::now());
            info->setFolderSize(quint64(0));
            progress->setFolderUploadTransferInformation(*info, subscriptionId);
        }
    }
    progress->checkAndSendFolderTransferCompletedNotification(subscriptionId);
}

// ---------------------------------------------------------------- queueing

QString KRFileTransferManager::relativePathInSession(const QString& filePath) const
{
    return NSCatString::relativePathTo(filePath, m_currentFolder->getPath());
}

bool KRFileTransferManager::isPurged(const QString& subscriptionId) const
{
    return m_purgedSubscriptions.contains(subscriptionId);
}

// Queues one job. An upload has to belong to the open session and is marked as processed; a
// download or local delete is taken for whatever subscription it names, session or not. Jobs of a
// purged subscription are refused.
void KRFileTransferManager::addTransfer(const KRFileTransferInformation& transfer, qint32 operationType)
{
    std::lock_guard guard(m_lock);
    if (!m_isWorking)
        return;
    KR_LOG_DEBUG(QStringLiteral("Adding file %1 to the queue").arg(transfer.filePath()));
    if (isPurged(transfer.subscriptionId())) {
        KR_LOG_ERROR(QStringLiteral("The subscription for file at path %1 is purged. Do not add file").arg(transfer.filePath()));
        return;
    }
    switch (operationType) {
    case Upload:
        if (!m_currentFolder || !m_currentFolder->caseInsensitiveEqualsId(transfer.subscriptionId()))
            return;
        if (m_fileTransferProcessor)
            m_fileTransferProcessor->pushJob(transfer, KRTransferThread::UploadJob);
        NSCatMutableDictionary::setValue(m_filesAlreadyProcessed, QVariant(kProcessedMark),
                                         relativePathInSession(transfer.filePath()));
        return;
    case Download:
    case LocalDelete:
        if (m_fileTransferProcessor)
            m_fileTransferProcessor->pushJob(transfer, KRTransferThread::DownloadAndDeleteJob);
        return;
    default:
        return;
    }
}

// Queues a batch, dropping unsuitable entries one by one and passing on the rest in their order
// with a single push. Here a LocalDelete is treated like an upload: it needs the open session and
// is marked as processed.
void KRFileTransferManager::addTransfers(const QList<KRFileTransferInformation>& transfers, qint32 operationType)
{
    std::lock_guard guard(m_lock);
    if (!m_isWorking)
        return;
    KR_LOG_INFO(QStringLiteral("Adding %1 files to the queue").arg(transfers.size()));
    if (operationType != Upload && operationType != Download && operationType != LocalDelete)
        return;
    QList<KRFileTransferInformation> accepted;
    accepted.reserve(transfers.size());
    for (const KRFileTransferInformation& transfer : transfers) {
        const QString subscriptionId = transfer.subscriptionId();
        if (isPurged(subscriptionId))
            continue;
        if (operationType != Download) {
            if (!m_currentFolder || !m_currentFolder->caseInsensitiveEqualsId(subscriptionId))
                continue;
            NSCatMutableDictionary::setValue(m_filesAlreadyProcessed, QVariant(kProcessedMark),
                                             relativePathInSession(transfer.filePath()));
        }
        accepted.append(transfer);
    }
    if (!accepted.isEmpty() && m_fileTransferProcessor)
        m_fileTransferProcessor->pushJobs(accepted, operationType == Upload ? KRTransferThread::UploadJob
                                                                            : KRTransferThread::DownloadAndDeleteJob);
}

// False means that the order was not taken, because the manager is stopped or has no transfer
// thread, and the caller must deal with it.
bool KRFileTransferManager::addRestoreOrder(std::shared_ptr<KRRestoreOrderSource> order)
{
    std::lock_guard guard(m_lock);
    if (!m_isWorking || !m_fileTransferProcessor)
        return false;
    m_fileTransferProcessor->pushOrder(std::move(order));
    return true;
}

// Changes for a subscription other than the open session's are dropped without a message, for
// instance those found just before the session ended.
void KRFileTransferManager::addChanges(const QList<FileChangeInfo>& changes, const QString& subscriptionId)
{
    std::lock_guard guard(m_lock);
    if (m_isWorking && m_currentFolder && m_currentFolder->caseInsensitiveEqualsId(subscriptionId)
        && m_fileTransferReporter)
        m_fileTransferReporter->pushTransfersInfo(changes);
}

// Drops the waiting transfers of a subscription and, if its session is open, ends that session and
// refuses further jobs until unpurgeTransferForSubscriptionId() or a restart. Holding m_lock
// throughout keeps addTransfer() from slipping a job in between the steps. The result is 0 in each
// case.
qint32 KRFileTransferManager::purgeTransfersForSubscriptionId(const QString& subscriptionId)
{
    std::lock_guard guard(m_lock);
    if (!m_isWorking)
        return 0;
    KR_LOG_INFO(QStringLiteral("Purging files for subscription %1").arg(subscriptionId));
    bool endedSession = false;
    if (m_currentFolder && m_currentFolder->caseInsensitiveEqualsId(subscriptionId)) {
        endReporterAndTimerLocked();
        if (!m_purgedSubscriptions.contains(subscriptionId))
            m_purgedSubscriptions.append(subscriptionId);
        clearSessionLocked();
        endedSession = true;
    }
    if (m_fileTransferProcessor)
        m_fileTransferProcessor->purge(subscriptionId);
    // Sent only when a session was cut short, as the client then still shows its old count.
    if (endedSession)
        tellClientFilesOutOfSynch(0);
    return 0;
}

qint32 KRFileTransferManager::unpurgeTransferForSubscriptionId(const QString& subscriptionId)
{
    std::lock_guard guard(m_lock);
    m_purgedSubscriptions.removeAll(subscriptionId);
    return 0;
}

QStringList KRFileTransferManager::getPurgedSubscriptions() const
{
    std::lock_guard guard(m_lock);
    return m_purgedSubscriptions;
}

void KRFileTransferManager::setCurrentNumberOfChanges(qint32 number)
{
    // The previous value only picks the log line: 0 is a warning that changes are held back, 50
    // after 0 a warning that they resume, and 50 after 50 mere debug output.
    const qint32 previous = m_currentNoOfChanges;
    if (number == 0)
        KR_LOG_WARN(QStringLiteral("Number of changes which Dromo accepts is = %1").arg(number));
    else if (previous != 0)
        KR_LOG_DEBUG(QStringLiteral("Number of changes which the Dromo accepts is = %1").arg(number));
    else
        KR_LOG_WARN(QStringLiteral("Dromo resumed the accept of changes. Number of changes is= %1").arg(number));
    // Stored before the lock is taken: a session opening at this moment either reads the new
    // number in monitoredFolder() or has its reporter updated below.
    m_currentNoOfChanges = number;

    // The appliance paces the reports: each getChanges with a size above 0 allows one.
    std::lock_guard guard(m_lock);
    if (m_fileTransferReporter) {
        m_fileTransferReporter->setCurrentNoOfChanges(number);
        m_fileTransferReporter->setCanReportChanges(number != 0);
    }
}

qint32 KRFileTransferManager::getCurrentNumberOfChanges() const
{
    return m_currentNoOfChanges;
}

// A snapshot of the open session, or nullopt without one. m_lock stays held while m_counterLock is
// taken, so the folder and its completed files belong to the same session.
std::optional<QVariantMap> KRFileTransferManager::getCurrentUploadContext()
{
    std::lock_guard guard(m_lock);
    if (!m_currentFolder)
        return std::nullopt;
    QVariantMap context{
        {QStringLiteral("subscriptionId"), m_currentFolder->getId()},
        {QStringLiteral("localPath"), m_currentFolder->getPath()},
        {QStringLiteral("shareId"), m_currentFolder->getShareId()},
        {QStringLiteral("monitorId"), m_currentFolder->getMonitorId()},
        {QStringLiteral("ownerId"), m_currentFolder->getOwnerId()},
        {QStringLiteral("groupId"), m_currentFolder->getGroupId()},
        {QStringLiteral("filesAlreadyProcessed"), m_filesAlreadyProcessed},
    };
    std::lock_guard counters(m_counterLock);
    context.insert(QStringLiteral("filesCompleted"), m_filesCompleted);
    return context;
}

// ---------------------------------------------------------------- queries

qint32 KRFileTransferManager::getNumberOfFilesOutOfSynch() const
{
    return wrappingSubtract(m_totalFilesFromFolder, m_totalFilesCompleted);
}

// No transfer thread counts as idle, so a caller waiting for the work to end is not held up by its
// absence.
bool KRFileTransferManager::fileTransferProcessorIdle()
{
    std::lock_guard guard(m_lock);
    return !m_fileTransferProcessor || m_fileTransferProcessor->isIdle();
}

bool KRFileTransferManager::fileTransferReporterIdle()
{
    std::lock_guard guard(m_lock);
    return !m_fileTransferReporter || m_fileTransferReporter->isIdle();
}

// Like the three getters after it, answers a null string when no session is open.
QString KRFileTransferManager::getCurrentSubscription() const
{
    std::lock_guard guard(m_lock);
    return m_currentFolder ? m_currentFolder->getId() : QString();
}

QString KRFileTransferManager::getCurrentLocalPath() const
{
    std::lock_guard guard(m_lock);
    return m_currentFolder ? m_currentFolder->getPath() : QString();
}

QString KRFileTransferManager::getCurrentShareId() const
{
    std::lock_guard guard(m_lock);
    return m_currentFolder ? m_currentFolder->getShareId() : QString();
}

QString KRFileTransferManager::getCurrentMonitorId() const
{
    std::lock_guard guard(m_lock);
    return m_currentFolder ? m_currentFolder->getMonitorId() : QString();
}

QVariantMap KRFileTransferManager::getCompletedFiles() const
{
    std::lock_guard counters(m_counterLock);
    return m_filesCompleted;
}

QVariantMap KRFileTransferManager::getAlreadyProcessedFiles() const
{
    std::lock_guard guard(m_lock);
    return m_filesAlreadyProcessed;
}

// ---------------------------------------------------------------- counter messages

void KRFileTransferManager::tellClientFilesOutOfSynch(qint64 number) const
{
    if (const auto bridge = KRClientBridge::clientBridge())
        bridge->numberOfFilesOutOfSynchChanged(number);
}

void KRFileTransferManager::logCompletedEqualsTotal() const
{
    KR_LOG_INFO(QStringLiteral("The number of completed files is the same as total files from folder"));
}

// Counts files as done and tells the client the new difference. Counts outside a session are
// dropped. Reaching the total is only logged here: the next tick notices it and ends the session.
void KRFileTransferManager::increaseNumberOfCompletedFiles(qint32 number)
{
    std::lock_guard counters(m_counterLock);
    if (!m_countersLive)
        return;
    m_totalFilesCompleted = wrappingAdd(m_totalFilesCompleted, number);
    if (m_totalFilesCompleted == m_totalFilesFromFolder)
        logCompletedEqualsTotal();
    tellClientFilesOutOfSynch(getNumberOfFilesOutOfSynch());
}

void KRFileTransferManager::decreaseNumberOfCompletedFiles(qint32 number)
{
    // The difference is taken under the lock, so both counters fit together, but sent after its
    // release, so a slow client does not hold up others who need the counters.
    qint32 outOfSynch;
    {
        std::lock_guard counters(m_counterLock);
        m_totalFilesCompleted = wrappingSubtract(m_totalFilesCompleted, number);
        outOfSynch = getNumberOfFilesOutOfSynch();
    }
    tellClientFilesOutOfSynch(outOfSynch);
}

void KRFileTransferManager::increaseNumberOfTotalFiles(qint32 number)
{
    qint32 outOfSynch;
    {
        std::lock_guard counters(m_counterLock);
        m_totalFilesFromFolder = wrappingAdd(m_totalFilesFromFolder, number);
        outOfSynch = getNumberOfFilesOutOfSynch();
    }
    tellClientFilesOutOfSynch(outOfSynch);
}

void KRFileTransferManager::decreaseNumberOfTotalFiles(qint32 number)
{
    qint32 outOfSynch;
    {
        std::lock_guard counters(m_counterLock);
        m_totalFilesFromFolder = wrappingSubtract(m_totalFilesFromFolder, number);
        // Lowering the total can complete a session as well: with 8 of 10 files done, taking 2
        // away makes the counts equal.
        if (m_totalFilesCompleted == m_totalFilesFromFolder)
            logCompletedEqualsTotal();
        outOfSynch = getNumberOfFilesOutOfSynch();
    }
    tellClientFilesOutOfSynch(outOfSynch);
}

// An ignored file needs no upload, so it counts as completed. Zero is skipped to spare the client
// a message that changes nothing.
void KRFileTransferManager::increaseNumberOfIgnoredFiles(qint32 number)
{
    if (number != 0)
        increaseNumberOfCompletedFiles(number);
}

void KRFileTransferManager::decreaseNumberOfIgnoredFiles(qint32 number)
{
    if (number != 0)
        decreaseNumberOfCompletedFiles(number);
}

// Counts a file once, however often it is reported. The lookup, the mark and the count share one
// hold of m_counterLock, which increaseNumberOfCompletedFiles() takes again, so the mutex has to
// stay recursive.
void KRFileTransferManager::updateWithCompletedFile(const QString& relativePath)
{
    std::lock_guard counters(m_counterLock);
    if (NSCatDictionary::valueForFileNameKey(m_filesCompleted, relativePath).isValid())
        return;
    NSCatMutableDictionary::setValue(m_filesCompleted, QVariant(kProcessedMark), relativePath);
    increaseNumberOfCompletedFiles(1);
}

void KRFileTransferManager::updateWithCompletedFiles(const QStringList& relativePaths)
{
    std::lock_guard counters(m_counterLock);
    qint32 added = 0;
    // Each path is marked at once, so a repeat within the list is skipped too: for a, b, a with b
    // already completed, added ends at 1.
    for (const QString& path : relativePaths) {
        if (NSCatDictionary::valueForFileNameKey(m_filesCompleted, path).isValid())
            continue;
        NSCatMutableDictionary::setValue(m_filesCompleted, QVariant(kProcessedMark), path);
        ++added;
    }
    // One call for the whole batch gives the client one message instead of one per file, and none
    // if nothing was new.
    if (added > 0)
        increaseNumberOfCompletedFiles(added);
}
