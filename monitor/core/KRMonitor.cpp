/*
 * Keeps the list of monitored roots and a queue of folders to synchronise, and runs one worker
 * thread that works the queue off. A pass of the thread chooses a root that needs a sync or else
 * one file-system change, queues its folder and then runs the due entries one after another. Other
 * threads edit the same list and queue under the recursive folders lock; m_lock guards the Dromo
 * data, the current sync and the wake-up for an abort. Where both are held, the folders lock is
 * taken first. Stopping drops the roots, and the next start reads them from the history database
 * again.
 */
#include "monitor/core/KRMonitor.h"

#include "core/protocols/KRMonitorManagerDelegateProtocol.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "core/util/KRThread.h"
#include "core/util/KRTimeZoneConverter.h"
#include "core/util/NSCatString.h"
#include "monitor/core/KRMonitorDelegateProxy.h"
#include "monitor/db/KRHistoryManager.h"
#include "monitor/events/KRFSEventsMonitorManager.h"
#include "monitor/scan/KRFolder.h"
#include "platform/Clock.h"

#include <chrono>
#include <cmath>

KR_DEFINE_LOGGER("KRMonitor")

namespace {

constexpr qint32 kDownloadOnly = 1;
constexpr qint32 kDownloadFirst = 2;
// Compared with two different fields: the share type in addFolder and the subscription type in
// chooseRootFolder.
constexpr qint32 kLocalBackup = 0;

// In seconds. The values given to sleep() are scaled by the environment's time unit; kStartDelay
// is compared with the monotonic clock as it stands.
constexpr double kStartDelay = 20.0;
constexpr double kStartDelayCheck = 0.5;
constexpr double kPauseBeforeSync = 2.0;
constexpr double kWorkingPoll = 1.0;
constexpr double kPassSleep = 1.0;

// Both ids have to agree. A folder that comes back with the same share id but a new monitor id
// therefore counts as a different folder.
bool sameIds(const KRMonitoredFolder& a, const KRMonitoredFolder& b)
{
    return a.getShareId() == b.getShareId() && a.getMonitorId() == b.getMonitorId();
}

}

std::shared_ptr<KRMonitor> KRMonitor::getInstance()
{
    // The shared pointer lives on the heap and is never deleted, so the destructor, which aborts
    // and joins threads, does not run for this instance at process exit.
    static std::once_flag once;
    static std::shared_ptr<KRMonitor>* instance = nullptr;
    std::call_once(once, [] { instance = new std::shared_ptr<KRMonitor>(std::make_shared<KRMonitor>()); });
    return *instance;
}

KRMonitor::KRMonitor(KRRootFolder::Environment environment) : m_environment(std::move(environment))
{
    // An event source given by the environment is used from the beginning; without one, start()
    // may put the default manager here.
    m_events = m_environment.events;
}

KRMonitor::~KRMonitor()
{
    // The roots' threads call back into this object until they end.
    abort();
}

QDateTime KRMonitor::distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

KRHistoryManager* KRMonitor::history() const
{
    return m_environment.history ? m_environment.history : KRHistoryManager::getInstance();
}

KRMonitorManagerDelegateProtocol* KRMonitor::service() const
{
    return m_environment.service ? m_environment.service : KRMonitorDelegateProxy::getInstance();
}

KRRootFolder::Environment KRMonitor::rootEnvironment()
{
    KRRootFolder::Environment environment = m_environment;
    // The roots get the monitor's own source and are told not to use a default one, so that
    // registration and polling meet in the same place.
    environment.events = events();
    environment.useDefaultEvents = false;
    // Both callbacks capture this, so a root may call them only while the monitor exists.
    environment.enqueue = [this](KRFolder* folder, bool deep, const QDateTime& date) {
        enqueueSyncFolder(folder, deep, date);
    };
    environment.dromoIp = [this] { return dromoIp(); };
    return environment;
}

// Waits for the scaled time or until abort() wakes it, and returns false when the monitor is
// aborted. Callers use the result to leave early.
bool KRMonitor::sleep(double seconds)
{
    // With a time unit of 1, 0.5 s becomes 500000 microseconds; with 0.01 it becomes 5000.
    const auto wait = std::chrono::microseconds(std::llround(seconds * m_environment.timeUnit * 1e6));
    std::unique_lock locker(m_lock);
    // The predicate is tested before waiting, so a sleep begun after the abort returns at once.
    // abort() sets the flag under the same lock, so its notification cannot fall between test and
    // wait.
    m_wake.wait_for(locker, wait, [this] { return bool(m_isAborted); });
    return !m_isAborted;
}

// Only stores the list. It is compared with the database when start() calls
// grabFoldersFromHistory, so it has to be set before the start it is meant for.
void KRMonitor::setMonitoredFoldersReceivedFromDromo(const QList<KRMonitoredFolder>& folders)
{
    std::unique_lock locker(m_lock);
    m_monitoredFoldersReceivedFromDromo = folders;
}

void KRMonitor::setDromoIp(const QString& dromoIp)
{
    std::unique_lock locker(m_lock);
    m_dromoIp = dromoIp;
}

QString KRMonitor::dromoIp() const
{
    std::unique_lock locker(m_lock);
    return m_dromoIp;
}

bool KRMonitor::isThreadRunning() const
{
    std::unique_lock locker(m_threadLock);
    return m_thread && m_thread->isRunning();
}

void KRMonitor::start()
{
    // At most one monitor thread: a second start ends the first session.
    if (isThreadRunning())
        abort();
    {
        // Cleared only after the old session has ended; earlier, its thread would see the flag go
        // false again and carry on.
        std::unique_lock locker(m_lock);
        m_isAborted = false;
        m_isPaused = false;
    }
    KR_LOG_INFO(QStringLiteral("Starting..."));
    KRTimeZoneConverter::getInstance()->initialize();
    if (!m_environment.events && m_environment.useDefaultEvents)
        m_events = KRFSEventsMonitorManager::getInstance();
    if (KRFSEventsMonitorProtocol* source = events())
        source->reset(3.0);
    // Done before the thread exists, so that its first pass finds the complete list.
    grabFoldersFromHistory();
    {
        std::unique_lock locker(m_threadLock);
        // A thread that has already ended is not reported as running and so was not joined by an
        // abort() above. It is joined here before its object is replaced.
        if (m_thread)
            m_thread->join();
        m_thread = std::make_unique<KRThread>();
        m_thread->runWithSelector([this] { threadProc(); }, 0.15);
    }
    // Set last: until then getFolders answers with no value, which a caller can tell from an empty
    // list.
    m_isSessionStarted = true;
}

void KRMonitor::stop()
{
    KR_LOG_INFO(QStringLiteral("Stopping..."));
    // Cleared before the roots go, so that getFolders does not hand out a half-emptied list as the
    // real one.
    m_isSessionStarted = false;
    abort();
}

// Ends the session in a fixed order: raise the flag, abort the roots, join the thread, empty the
// lists, destroy the event source, release the roots. It must not be called on the monitor thread,
// which it joins, nor with the folders lock held, which that thread may need in order to finish.
void KRMonitor::abort()
{
    KR_LOG_INFO(QStringLiteral("Aborting - Step 1 - Enter"));
    QList<std::shared_ptr<KRRootFolder>> roots;
    {
        std::unique_lock folders(m_foldersLock);
        {
            std::unique_lock locker(m_lock);
            m_isAborted = true;
            m_wake.notify_all();
        }
        roots = m_folders;
    }
    // Outside the folders lock: an aborting root waits for threads that queue folders.
    for (const auto& root : roots)
        root->abort();
    KR_LOG_INFO(QStringLiteral("Aborting - Step 2 - Aborted all folders"));
    {
        std::unique_lock locker(m_threadLock);
        // Possible only after the roots were aborted: doSync stays in its loop until its root
        // stops working, whatever the abort flag says.
        if (m_thread)
            m_thread->join();
    }
    KR_LOG_INFO(QStringLiteral("Aborting - Step 3 - Thread lock obtained"));
    QList<std::shared_ptr<KRRootFolder>> released;
    QList<std::shared_ptr<KRRootFolder>> late;
    {
        std::unique_lock folders(m_foldersLock);
        for (const auto& root : std::as_const(m_folders))
            if (!roots.contains(root))
                late.append(root);
        // Holds references to the roots beyond the clearing below, so that none is destroyed under
        // the folders lock or while the event source can still hold pointers into its tree.
        released = m_folders + m_retiredFolders;
        m_folders.clear();
        m_workingFolders.clear();
        m_retiredFolders.clear();
    }
    // A root added while the others were aborted; removed roots were aborted on removal.
    for (const auto& root : late)
        root->abort();
    if (KRFSEventsMonitorProtocol* source = events())
        source->destroy();
    // Roots that nobody else holds are destroyed here, after the event source and outside the
    // locks.
    released.clear();
    KR_LOG_INFO(QStringLiteral("Aborting - Step 4 - Abort succeeded. Removed folders from file system monitoring."));
}

// Passes a change of the pause state on to the roots. The thread reads the flag once at the start
// of a pass, so entries already being worked off are not held back by it.
void KRMonitor::pause(bool paused)
{
    KR_LOG_INFO(QStringLiteral("Pausing = %1").arg(int(paused)));
    if (paused != m_isPaused) {
        std::unique_lock folders(m_foldersLock);
        for (const auto& root : std::as_const(m_folders))
            root->setIsPaused(paused);
        m_isPaused = paused;
    }
    KR_LOG_INFO(QStringLiteral("Paused succeeded"));
}

void KRMonitor::grabFoldersFromHistory()
{
    // No result from the database is treated like an empty table.
    const QList<KRRootFolderItem> rows = history()->getRootFolders().value_or(QList<KRRootFolderItem>());
    {
        std::unique_lock folders(m_foldersLock);
        for (const KRRootFolderItem& row : rows) {
            auto root = KRRootFolder::rootFolder(rootEnvironment());
            // attach takes up a root that already has a row; create, in addFolder, is for a new
            // one.
            root->attach(row);
            m_folders.append(root);
        }
    }
    // After the folders lock is released, because this may remove roots, and an aborting root
    // waits for threads that need the lock.
    rebuildSyncState(rows);
}

// Returns the folders of the first list that are missing from the second, in their order. With A,
// B and B, C the result is A.
QList<KRMonitoredFolder> KRMonitor::findMonitoredFoldersWhichExistsIn(const QList<KRMonitoredFolder>& first,
                                                                      const QList<KRMonitoredFolder>& second)
{
    QList<KRMonitoredFolder> result;
    for (const KRMonitoredFolder& folder : first) {
        bool found = false;
        for (const KRMonitoredFolder& other : second)
            if (sameIds(folder, other)) {
                found = true;
                break;
            }
        if (!found)
            result.append(folder);
    }
    return result;
}

void KRMonitor::rebuildSyncState(const QList<KRRootFolderItem>& rows)
{
    QList<KRMonitoredFolder> stored;
    for (const KRRootFolderItem& row : rows)
        stored.append(row.toMonitoredFolder());
    QList<KRMonitoredFolder> fromDromo;
    {
        std::unique_lock locker(m_lock);
        // Copied, so that m_lock is free again before addFolder takes the folders lock; holding it
        // would reverse the order used in abort().
        fromDromo = m_monitoredFoldersReceivedFromDromo;
    }
    // With A, B stored and B, C received, C is added here and A is removed below. If nothing was
    // received, the stored roots are all removed.
    for (const KRMonitoredFolder& folder : findMonitoredFoldersWhichExistsIn(fromDromo, stored))
        addFolder(folder);
    for (const KRMonitoredFolder& folder : findMonitoredFoldersWhichExistsIn(stored, fromDromo))
        removeFolderWithSubscriptionId(folder.getId());
}

std::optional<QList<KRMonitoredFolder>> KRMonitor::getFolders()
{
    if (!m_isSessionStarted)
        return std::nullopt;
    QList<KRMonitoredFolder> folders;
    std::unique_lock locker(m_foldersLock);
    for (const auto& root : std::as_const(m_folders))
        folders.append(root->getRootFolderItem().toMonitoredFolder());
    return folders;
}

QList<std::shared_ptr<KRRootFolder>> KRMonitor::rootFolders() const
{
    std::unique_lock locker(m_foldersLock);
    // A copy of the list. Its shared pointers keep the roots alive after the lock is gone, even if
    // one is removed meanwhile.
    return m_folders;
}

// Returns 0 on success, 53 when the folder clashes with a present root, or the code create gave.
// The folders lock is held from the check to the append, so two requests for one folder cannot
// both pass.
qint32 KRMonitor::addFolder(const KRMonitoredFolder& folder)
{
    std::unique_lock folders(m_foldersLock);
    KR_LOG_INFO(QStringLiteral("Adding folder to backup:\n%1").arg(folder.description()));
    // A missing subscription type counts as 0 and is checked for clashes like the others.
    const qint32 type = folder.getSubscriptionType().isValid() ? folder.getSubscriptionType().toInt() : 0;
    if (type != kDownloadOnly) {
        const qint32 shareType = folder.getShareType().toInt();
        for (const auto& root : std::as_const(m_folders)) {
            const KRRootFolderItem item = root->getRootFolderItem();
            // Download-only roots are left out on both sides: a new one is not checked, and a
            // present one blocks nobody.
            if (item.getSubscriptionType() == kDownloadOnly)
                continue;
            // Shares clash by share id. Local backups clash by path in either direction: with
            // /data/docs present, both /data and /data/docs/old are refused.
            if (shareType != kLocalBackup) {
                if (item.getShareId() == folder.getShareId()) {
                    KR_LOG_ERROR(QStringLiteral("Share \"%1\" is already present in the db").arg(folder.getShareId()));
                    return 53;
                }
            } else if (!folder.getPath().isEmpty() && NSCatString::isChildOrParent(folder.getPath(), item.getPath())) {
                KR_LOG_ERROR(
                    QStringLiteral("Path \"%1\" is already added as \"%2\"").arg(folder.getPath(), item.getPath()));
                return 53;
            }
        }
    }
    auto root = KRRootFolder::rootFolder(rootEnvironment());
    // Appended only after this succeeds, so a root that failed never reaches the thread or a
    // lookup.
    const qint32 result = root->create(folder);
    if (result != 0) {
        KR_LOG_ERROR(QStringLiteral("Error adding folder %1").arg(folder.getPath()));
        return result;
    }
    m_folders.append(root);
    return 0;
}

qint32 KRMonitor::removeFolderWithSubscriptionId(const QString& subscriptionId)
{
    KR_LOG_INFO(QStringLiteral("Removing folder with subscription id = %1").arg(subscriptionId));
    std::shared_ptr<KRRootFolder> removed;
    {
        std::unique_lock folders(m_foldersLock);
        for (qsizetype i = 0; i < m_folders.size(); ++i)
            if (m_folders.at(i)->getSubscriptionId().compare(subscriptionId, Qt::CaseInsensitive) == 0) {
                removed = m_folders.takeAt(i);
                break;
            }
        // An unknown id is no error, so a repeated removal also answers 0.
        if (!removed)
            return 0;
        // Queue entries hold a plain pointer to a node of this root and must not be run after the
        // removal.
        m_workingFolders.removeIf([&](const SyncContext& context) { return context.rootFolder == removed; });
        // Kept until abort(), because event records may still carry pointers to folders of this
        // tree.
        m_retiredFolders.append(removed);
    }
    // Out of the list first, so the monitor thread cannot choose it while it is aborted.
    removed->abort();
    removed->destroy();
    return 0;
}

qint32 KRMonitor::updateFolderWithSubscriptionId(const QString& subscriptionId, qint32 subscriptionType)
{
    KR_LOG_INFO(QStringLiteral("Updating folder with subscriptionId = %1").arg(subscriptionId));
    // The root is called without the folders lock; the shared pointer keeps it alive if it is
    // removed at the same time.
    if (auto root = rootFolderWithSubscriptionId(subscriptionId))
        root->updateSubscriptionType(subscriptionType);
    return 0;
}

void KRMonitor::modifyExcludedFolders(const QVariantList& entries, const QString& subscriptionId)
{
    KR_LOG_INFO(QStringLiteral("Modifying excluded folders for subscriptionId = %1").arg(subscriptionId));
    if (auto root = rootFolderWithSubscriptionId(subscriptionId))
        root->modifyExcludedFolders(entries, subscriptionId);
}

bool KRMonitor::isFolderInsideExcludedFolders(const QString& path)
{
    if (path.isEmpty())
        return false;
    std::unique_lock folders(m_foldersLock);
    for (const auto& root : std::as_const(m_folders)) {
        const QString rootPath = root->getPath();
        // The first root that contains the path decides and later ones are not asked. For root
        // /data/docs and path /data/docs/old/x the question put to it is "old/x".
        if (NSCatString::isChildFolder(path, rootPath))
            return root->containsExcludedFolder(NSCatString::relativePathTo(path, rootPath));
    }
    return false;
}

// Ids are compared without regard to case, and a null id finds nothing. The root is returned after
// the lock is released, so it may have left the list by the time it is used.
std::shared_ptr<KRRootFolder> KRMonitor::rootFolderWithSubscriptionId(const QString& subscriptionId)
{
    if (subscriptionId.isNull())
        return nullptr;
    std::unique_lock folders(m_foldersLock);
    for (const auto& root : std::as_const(m_folders))
        if (root->getSubscriptionId().compare(subscriptionId, Qt::CaseInsensitive) == 0)
            return root;
    return nullptr;
}

std::shared_ptr<KRFileStateRootFolder> KRMonitor::rootFolderForSubscriptionId(const QString& subscriptionId)
{
    return rootFolderWithSubscriptionId(subscriptionId);
}

std::optional<KRMonitoredFolder> KRMonitor::getFolderWithSubscriptionId(const QString& subscriptionId)
{
    if (auto root = rootFolderWithSubscriptionId(subscriptionId))
        return root->getRootFolderItem().toMonitoredFolder();
    return std::nullopt;
}

std::optional<KRMonitoredFolder> KRMonitor::getFolderWithMonitorId(const QString& monitorId)
{
    if (monitorId.isNull())
        return std::nullopt;
    std::unique_lock folders(m_foldersLock);
    for (const auto& root : std::as_const(m_folders)) {
        const KRRootFolderItem item = root->getRootFolderItem();
        if (item.getMonitorId().compare(monitorId, Qt::CaseInsensitive) == 0)
            return item.toMonitoredFolder();
    }
    return std::nullopt;
}

void KRMonitor::requestSynchronizationForFolder(const QString& subscriptionId, const QString& relpath, bool deepSync)
{
    if (subscriptionId.isNull() || relpath.isNull())
        return;
    std::unique_lock folders(m_foldersLock);
    for (const auto& root : std::as_const(m_folders)) {
        if (root->getSubscriptionId() != subscriptionId || !root->makesSenseToSync())
            continue;
        // A path the tree does not know queues nothing; there is no fallback to the whole root as
        // in KRFileStateRequests::enqueueFileFolder.
        if (KRFolder* folder = root->folderWithRelPath(relpath)) {
            enqueueSyncFolder(folder, deepSync, distantPast());
            return;
        }
    }
}

// Compares addresses and never reads through the pointer, so one that belongs to no listed root
// simply gives null.
std::shared_ptr<KRRootFolder> KRMonitor::rootOfScanRoot(const KRScanRootFolder* scanRoot) const
{
    std::unique_lock folders(m_foldersLock);
    for (const auto& root : m_folders)
        if (static_cast<const KRScanRootFolder*>(root.get()) == scanRoot)
            return root;
    return nullptr;
}

// Adds a folder to the queue or merges it with an equal entry. The folder must still exist when it
// is passed in, since its root is read from it.
void KRMonitor::enqueueSyncFolder(KRFolder* folder, bool deepSync, const QDateTime& scheduledDate)
{
    if (!folder)
        return;
    std::unique_lock folders(m_foldersLock);
    // A folder of a root that has left the list is not synchronised any more.
    std::shared_ptr<KRRootFolder> root = rootOfScanRoot(folder->getRootFolder());
    if (!root)
        return;
    // Same folder and same date make one entry, and deep wins: shallow then deep leaves one deep
    // entry, and deep then shallow does too. Entries with different dates stay separate.
    for (SyncContext& context : m_workingFolders)
        if (context.folder == folder && context.scheduledDate == scheduledDate) {
            if (!context.deepSync && deepSync)
                context.deepSync = true;
            return;
        }
    // The entry also owns the root, which keeps the tree behind the plain folder pointer alive.
    m_workingFolders.append(SyncContext{folder, root, deepSync, scheduledDate});
    KR_LOG_INFO(QStringLiteral("Folder %1 enqueued").arg(folder->getFullPath()));
}

QList<KRMonitor::SyncContext> KRMonitor::syncQueue() const
{
    std::unique_lock folders(m_foldersLock);
    return m_workingFolders;
}

std::optional<KRMonitor::SyncContext> KRMonitor::dequeueSyncContext()
{
    const QDateTime now = Clock::now();
    std::unique_lock folders(m_foldersLock);
    // Takes the first due entry in queue order, not the earliest date. With F due at 12:00 queued
    // before G, which is due at once, 11:59 yields G and 12:01 yields F.
    for (qsizetype i = 0; i < m_workingFolders.size(); ++i)
        if (m_workingFolders.at(i).scheduledDate <= now)
            return m_workingFolders.takeAt(i);
    return std::nullopt;
}

// Runs one entry to its end on the monitor thread. The root works on its own meanwhile, and this
// method waits for it by polling.
void KRMonitor::doSync(const SyncContext& context)
{
    try {
        KR_LOG_DEBUG(QStringLiteral(">>>>>>>>>>>>>>>>>>>>> entering sync >>>>>>>>>>>>>>>>>>>>>"));
        {
            std::unique_lock locker(m_lock);
            // Makes the root known as the worker, which completions and the upload notice look up
            // while the sync runs.
            m_syncContext = context;
        }
        // A deep entry passes null instead of its node, so it makes no difference to this call
        // which folder was queued.
        context.rootFolder->syncFolder(context.deepSync ? nullptr : context.folder);
        // The result of sleep is not used: after an abort it returns at once and the loop turns
        // until the root has stopped, so the context is not cleared under a working root.
        while (context.rootFolder->getIsWorking())
            sleep(kWorkingPoll);
        KR_LOG_DEBUG(QStringLiteral(">>>>>>>>>>>>>>>>>>>>> ended sync >>>>>>>>>>>>>>>>>>>>>"));
    } catch (const KRException& e) {
        KR_LOG_ERROR(QStringLiteral("Exception caught.\nException name = %1.\nException reason = %2.")
                         .arg(e.name(), e.reason()));
    }
    // Outside the try block, so the worker is also cleared after a KRException.
    std::unique_lock locker(m_lock);
    m_syncContext.reset();
}

std::shared_ptr<KRRootFolder> KRMonitor::workerRootFolder()
{
    std::unique_lock locker(m_lock);
    return m_syncContext ? m_syncContext->rootFolder : nullptr;
}

std::shared_ptr<KRFileStateRootFolder> KRMonitor::getWorkerFolder()
{
    return workerRootFolder();
}

void KRMonitor::serviceDidUploadScannedFiles()
{
    // A notice that comes when no sync is running has no receiver and is dropped.
    if (auto root = workerRootFolder())
        root->serviceDidEndUploadScannedFiles();
}

// Goes through the whole list even after finding a candidate, because the mount notices to the
// service are sent on the way.
std::shared_ptr<KRRootFolder> KRMonitor::chooseRootFolder()
{
    std::unique_lock folders(m_foldersLock);
    std::shared_ptr<KRRootFolder> candidate;
    for (const auto& root : std::as_const(m_folders)) {
        const qint32 type = root->getSubscriptionType();
        if (type == kLocalBackup || type == kDownloadFirst) {
            switch (root->mountNotificationType()) {
            case 1:
                service()->suspendSubscription(root->getSubscriptionId());
                break;
            case 2:
                service()->reinstantiateSubscription(root->getSubscriptionId());
                break;
            default:
                break;
            }
        }
        // The tests run from left to right, so a root is asked whether it needs a sync only if it
        // would displace the candidate. When the comparison gives 0 the earlier root stays.
        if ((!candidate || candidate->scanPriorityCompare(*root) > 0) && root->makesSenseToSync()
            && root->needsSync())
            candidate = root;
    }
    return candidate;
}

// Queues at most one folder in a pass. A root that needs a sync comes first; the event source is
// not polled in that pass, so its changes wait for a later one.
void KRMonitor::chooseAndEnqueue()
{
    KRFolder* folder = nullptr;
    bool deep = false;
    if (auto root = chooseRootFolder()) {
        folder = root->getFolder();
        deep = true;
    } else if (KRFSEventsMonitorProtocol* source = events()) {
        const std::optional<KRFSChangeInfo> change = source->pollForChanges();
        if (change && change->userData()) {
            if (!change->relPath().isNull()) {
                // A whole-root source: the user data is the root.
                std::unique_lock folders(m_foldersLock);
                // The pointer must have been stored as a KRScanRootFolder, because a cast from
                // void does not adjust the address. A root no longer in the list gives null, and
                // the change is dropped.
                if (auto root = rootOfScanRoot(static_cast<KRScanRootFolder*>(change->userData())))
                    folder = root->folderWithRelPath(change->relPath());
            } else {
                // A per-folder source: the user data is the watched folder, whose tree
                // outlives the session's event records.
                folder = static_cast<KRFolder*>(change->userData());
            }
            deep = change->deepSync();
        }
    }
    // The folders lock is not held between the choice and this call, so enqueueSyncFolder checks
    // again that the root is still listed.
    if (folder)
        enqueueSyncFolder(folder, deep, distantPast());
}

void KRMonitor::threadProc()
{
    KR_LOG_INFO(QStringLiteral("Starting the worker thread"));
    const double started = Clock::monotonicSeconds();
    // Waits in short steps and measures the total by the clock, not by counting them: about 40
    // steps of 0.5 s for the 20 s when the time unit is 1.
    while (!m_isAborted && Clock::monotonicSeconds() - started < kStartDelay)
        sleep(kStartDelayCheck);
    KR_LOG_INFO(QStringLiteral("-- Starting the job. We slept %1 seconds --")
                    .arg(Clock::monotonicSeconds() - started, 2, 'f', 4));
    while (!m_isAborted) {
        try {
            if (!m_isPaused) {
                chooseAndEnqueue();
                // Goes on until nothing is due. Folders queued by other threads during a sync are
                // therefore taken in the same pass, before the next root is chosen.
                while (!m_isAborted) {
                    const std::optional<SyncContext> context = dequeueSyncContext();
                    if (!context)
                        break;
                    // An abort during this pause loses the entry just taken, which is no harm as
                    // abort() empties the queue anyway.
                    if (!sleep(kPauseBeforeSync))
                        break;
                    doSync(*context);
                }
            }
        } catch (const KRException& e) {
            // The thread goes on with the next pass.
            KR_LOG_EXCEPTION(e);
        }
        // Outside the try block, so that a paused pass or one that failed also waits before the
        // next, instead of turning without a break.
        sleep(kPassSleep);
    }
    KR_LOG_INFO(QStringLiteral("Ending the thread"));
}
