/*
 * Drives one monitored root from its database record to a finished upload. A caller first gives it
 * a record through create or attach, then asks needsSync, which also refreshes what is known about
 * the root on disk. It then calls syncFolder, whose thread scans the tree into the changes
 * processor, tells the service and polls until the upload is confirmed. The record, the dates and
 * the thread have a mutex each, and the flags shared between threads are atomics. An abort is one
 * flag plus a wake-up, followed by joining the thread.
 */
#include "monitor/core/KRRootFolder.h"

#include "core/protocols/KRMonitorManagerDelegateProtocol.h"
#include "core/util/KRComputerUtils.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "core/util/KRThread.h"
#include "core/util/NSCatFileManager.h"
#include "core/util/NSCatString.h"
#include "monitor/core/KRMonitorDelegateProxy.h"
#include "monitor/db/KRHistoryManager.h"
#include "monitor/events/KRFSEventsMonitorManager.h"
#include "monitor/scan/KRChangesProcessor.h"
#include "monitor/scan/KRFolder.h"
#include "platform/Clock.h"
#include "platform/Codable.h"

#include <QFile>

#include <chrono>
#include <cmath>
#include <sys/stat.h>

KR_DEFINE_LOGGER("KRRootFolder")

namespace {

// Subscription types 1 and 2 are not scanned, see makesSenseToSync. Only type 1 also goes without
// a folder tree, see attach.
constexpr qint32 kDownloadOnly = 1;
constexpr qint32 kDownloadFirst = 2;
constexpr qint32 kLocalShare = 1;

const char* yesNo(bool value)
{
    return value ? "YES" : "NO";
}

// The service protocol takes its lists as QVariantList, so typed records are encoded one by one
// here, in their order. An empty list stays an empty list.
template <typename T>
QVariantList wrapped(const QList<T>& records)
{
    QVariantList list;
    list.reserve(records.size());
    for (const T& record : records)
        list.append(codableVariant(record));
    return list;
}

}

// The front-end as the scan sees it; with no front-end nothing is watched.
bool KRRootFolder::EventRegistry::implementsKQueue()
{
    return events && events->implementsKQueue();
}

bool KRRootFolder::EventRegistry::isFileDescriptorAdded(int fd)
{
    return events && events->isFileDescriptorAdded(fd);
}

bool KRRootFolder::EventRegistry::isPathAdded(const QString& path)
{
    return events && events->isPathAdded(path);
}

// With no front-end the answer is -1 and isMonitorFull is not written, so the caller has to give
// it a value first.
int KRRootFolder::EventRegistry::addPath(const QString& path, void* userData, bool* isMonitorFull)
{
    return events ? events->addPath(path, userData, isMonitorFull) : -1;
}

void KRRootFolder::EventRegistry::removeFileDescriptor(int fd)
{
    if (events)
        events->removeFileDescriptor(fd);
}

void KRRootFolder::ServiceSink::fileMonitorHasChanges(const QList<FileChangeInfo>& changes,
                                                      const QString& subscriptionId, const QStringList& ignoredFiles)
{
    service->fileMonitorHasChanges(wrapped(changes), subscriptionId, ignoredFiles);
}

void KRRootFolder::ServiceSink::addTransfers(const QList<KRFileTransferInformation>& transfers, qint32 operationType)
{
    service->addTransfers(wrapped(transfers), operationType);
}

void KRRootFolder::ServiceSink::updateProblemFiles(const QList<KRProblemFileInfo>& problemFiles,
                                                   const QString& subscriptionId, const QString& ownerId)
{
    service->updateProblemFiles(wrapped(problemFiles), subscriptionId, ownerId);
}

// The environment's gaps are filled before anything is handed on, so the registry and the sink see
// the final front-end and service. The processor receives plain pointers to this object and to
// m_sink; m_sink is declared before the processor and is therefore destroyed after it.
KRRootFolder::KRRootFolder(Environment environment)
    : m_environment(std::move(environment)), m_changesProcessor(std::make_unique<KRChangesProcessor>())
{
    if (!m_environment.events && m_environment.useDefaultEvents)
        m_environment.events = KRFSEventsMonitorManager::getInstance();
    m_registry.events = m_environment.events;
    m_sink.service = service();
    m_changesProcessor->setRootFolder(this);
    m_changesProcessor->setReportSink(&m_sink);
    m_changesProcessor->setHistoryManager(history());
    m_changesProcessor->setSleepUnit(0.5 * m_environment.timeUnit);
    if (m_environment.dromoIp)
        m_changesProcessor->setDromoIpSource(m_environment.dromoIp);
}

std::shared_ptr<KRRootFolder> KRRootFolder::rootFolder(Environment environment)
{
    return std::make_shared<KRRootFolder>(std::move(environment));
}

KRRootFolder::~KRRootFolder()
{
    // The sync thread and the processor's worker use this object until they end.
    m_isAborted = true;
    m_wake.notify_all();
    m_changesProcessor->abort();
    std::unique_lock locker(m_threadLock);
    if (m_syncThread)
        m_syncThread->join();
}

KRMonitorManagerDelegateProtocol* KRRootFolder::service() const
{
    return m_environment.service ? m_environment.service : KRMonitorDelegateProxy::getInstance();
}

KRHistoryManager* KRRootFolder::history() const
{
    return m_environment.history ? m_environment.history : KRHistoryManager::getInstance();
}

// Tells whether the front-end works with kqueue at all. m_usesKQueue is the narrower question,
// whether this root is watched that way, and needsSync picks its interval by both.
bool KRRootFolder::kqueueInUse() const
{
    return m_environment.events && m_environment.events->implementsKQueue();
}

// Answers 0 on success, 2 for an empty path or id, and otherwise the history's own error code. The
// record is stored before it is attached, so a failed insert leaves this object without record and
// tree.
qint32 KRRootFolder::create(const KRMonitoredFolder& folder)
{
    if (folder.getPath().isEmpty() || folder.getId().isEmpty()) {
        KR_LOG_ERROR(QStringLiteral("Create folder %1 failed. Invalid params").arg(folder.getPath()));
        return 2;
    }
    KRRootFolderItem item = KRRootFolderItem::rootFolderWithMonitoredFolder(folder);
    item.setAddedDate(Clock::now());
    const int result = history()->addRootFolder(item);
    if (result != 0) {
        KR_LOG_ERROR(QStringLiteral("Failed to add root folder item %1 to db. Error code = %2")
                         .arg(item.getPath())
                         .arg(result));
        return result;
    }
    attach(item);
    // m_exists and the ownership flag are the baselines needsSync compares with. Taking them from
    // the real state now keeps its first pass from mistaking a starting value for a change.
    m_exists = NSCatFileManager::folderExistsAtPath(item.getPath());
    KR_LOG_INFO(QStringLiteral("%1 exists = %2").arg(item.getPath(), QLatin1String(yesNo(m_exists))));
    m_volumeIgnoresOwnership = folder.getVolumeIgnoresOwnership().toBool();
    KR_LOG_INFO(QStringLiteral("%1 ignoresOwnership = %2")
                    .arg(item.getPath(), QLatin1String(yesNo(m_volumeIgnoresOwnership))));
    return 0;
}

// Takes over a record without writing it to the history; create stores it first and then comes
// here. A root with original priority 0 is left out of kqueue even when the front-end offers it,
// and is then rescanned by its scan time.
void KRRootFolder::attach(const KRRootFolderItem& item)
{
    {
        std::unique_lock locker(m_itemLock);
        m_rootFolderItem = item;
    }
    m_usesKQueue = kqueueInUse() && item.getOriginalPriority() != 0;
    if (item.getSubscriptionType() != kDownloadOnly)
        makeTree();
    m_changesProcessor->setRootFolderItem(item);
}

// A second call keeps the existing tree, so a pointer from getFolder stays good as long as this
// object lives. The atomic copy lets getFolder read it without m_lock. KRFolder::topFolder runs
// with m_lock held and must not call back into methods here that take it, because std::mutex is
// not recursive.
void KRRootFolder::makeTree()
{
    std::unique_lock locker(m_lock);
    if (m_folder)
        return;
    m_folder = KRFolder::topFolder(this);
    m_folderPtr = m_folder.get();
}

// Removes only the stored record. The sync thread, the watches and the tree stay as they are;
// abort is what ends those.
qint32 KRRootFolder::destroy()
{
    return history()->removeRootFolder(getRootFolderItem());
}

bool KRRootFolder::updateSubscriptionType(qint32 type)
{
    bool stored;
    {
        // The change and its database write share one lock, so two callers cannot store their
        // types in the opposite order to memory. The new type holds in memory even when the write
        // fails; false only tells that it was not stored.
        std::unique_lock locker(m_itemLock);
        m_rootFolderItem.setSubscriptionType(type);
        stored = history()->updateRootFolder(m_rootFolderItem, KRHistoryManager::kRootSubscriptionType);
    }
    // A DownloadOnly root has no tree; one that becomes a backup needs one before its scan.
    if (type != kDownloadOnly)
        makeTree();
    if (!stored)
        KR_LOG_ERROR(QStringLiteral("Failed to update subscription type for folder %1").arg(getPath()));
    return stored;
}

bool KRRootFolder::modifyExcludedFolders(const QVariantList& entries, const QString&)
{
    bool stored;
    {
        std::unique_lock locker(m_itemLock);
        m_rootFolderItem.setExcludedFolders(entries);
        stored = history()->updateRootFolder(m_rootFolderItem, KRHistoryManager::kRootExcludedFolders);
    }
    if (!stored)
        KR_LOG_ERROR(QStringLiteral("Failed to excluded folders for folder %1").arg(getPath()));
    return stored;
}

QString KRRootFolder::getPath() const
{
    std::unique_lock locker(m_itemLock);
    return m_rootFolderItem.getPath();
}

QString KRRootFolder::getSubscriptionId() const
{
    std::unique_lock locker(m_itemLock);
    return m_rootFolderItem.getId();
}

qint32 KRRootFolder::getSubscriptionType() const
{
    std::unique_lock locker(m_itemLock);
    return m_rootFolderItem.getSubscriptionType();
}

KRRootFolderItem KRRootFolder::getRootFolderItem() const
{
    std::unique_lock locker(m_itemLock);
    return m_rootFolderItem;
}

QDateTime KRRootFolder::getLastSynchDate() const
{
    std::unique_lock locker(m_lock);
    return m_lastSynchDate;
}

void KRRootFolder::setLastSynchDate(const QDateTime& date)
{
    std::unique_lock locker(m_lock);
    m_lastSynchDate = date;
}

// Sets the interval needsSync uses for a root outside kqueue. Only the record in memory changes
// here.
void KRRootFolder::setScanTime(double seconds)
{
    std::unique_lock locker(m_itemLock);
    m_rootFolderItem.setScanTime(seconds);
}

// Without an enqueue callback in the environment the request is dropped silently.
void KRRootFolder::enqueueSyncFolder(KRFolder* folder, bool deepSync, const QDateTime& date)
{
    if (m_environment.enqueue)
        m_environment.enqueue(folder, deepSync, date);
}

KRScanCollector* KRRootFolder::getChangesProcessor()
{
    return m_changesProcessor.get();
}

// Null tells the scan that there is no front-end, so it need not ask the registry path by path.
KRFolderEventRegistry* KRRootFolder::getEventRegistry()
{
    return m_registry.events ? &m_registry : nullptr;
}

void KRRootFolder::addSynchronizedFile(const KRFileItem& item)
{
    m_changesProcessor->addSynchronizedFile(item);
}

void KRRootFolder::setIsPaused(bool paused)
{
    m_isPaused = paused;
    m_changesProcessor->pause(paused);
}

// Compares the whole relative path, case included: an excluded "a/b" matches "a/b" but not
// "a/b/c". Paths below an exclusion are the matter of containsExcludedFile.
bool KRRootFolder::containsExcludedFolder(const QString& relPath) const
{
    std::unique_lock locker(m_itemLock);
    for (const QVariant& entry : m_rootFolderItem.getExcludedFolders())
        if (entry.toMap().value(QStringLiteral("excludedRelpath")).toString() == relPath)
            return true;
    return false;
}

bool KRRootFolder::containsExcludedFile(const QString& folderPath) const
{
    std::unique_lock locker(m_itemLock);
    // The path is read from the record directly, since getPath would lock m_itemLock a second
    // time. Exclusions are stored relative to the root, so root "/r" and entry "a/b" are tested as
    // "/r/a/b" against the absolute folderPath.
    const QString root = m_rootFolderItem.getPath();
    for (const QVariant& entry : m_rootFolderItem.getExcludedFolders()) {
        const QString relPath = entry.toMap().value(QStringLiteral("excludedRelpath")).toString();
        if (NSCatString::isChildFolder(folderPath, root + QLatin1Char('/') + relPath))
            return true;
    }
    return false;
}

// Names differing only in case count as one folder, in line with the comparison in
// hasFolderInvisibleParent. The list belongs to one scan: syncThread empties it before the next.
void KRRootFolder::addInvisibleFolder(const QString& relPath)
{
    std::unique_lock locker(m_lock);
    for (const QString& folder : std::as_const(m_invisibleFolders))
        if (folder.compare(relPath, Qt::CaseInsensitive) == 0)
            return;
    m_invisibleFolders.append(relPath);
}

bool KRRootFolder::hasFolderInvisibleParent(const QString& relPath) const
{
    std::unique_lock locker(m_lock);
    for (const QString& folder : m_invisibleFolders) {
        // An entry for the root itself hides everything below it.
        if (folder.isEmpty() || folder == QLatin1String("/"))
            return true;
        if (relPath.compare(folder, Qt::CaseInsensitive) == 0)
            return true;
        // The character after the prefix must be a slash, or a sibling with a longer name would
        // match. With "Docs" listed, "docs/a" has a slash at index 4 and matches, while "Docs2/a"
        // has a "2" there and does not.
        if (relPath.size() > folder.size() && relPath.at(folder.size()) == QLatin1Char('/')
            && relPath.left(folder.size()).compare(folder, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

KRFolder* KRRootFolder::folderWithRelPath(const QString& relPath)
{
    KRFolder* top = getFolder();
    // Null and empty differ here: a null path names no folder, an empty one names the top folder.
    if (!top || relPath.isNull())
        return nullptr;
    if (relPath.isEmpty() || relPath == QLatin1String("/"))
        return top;
    return top->folderWithRelPath(relPath);
}

// An existing directory is not enough, since a plain folder can stand where the volume would be
// mounted; it must be a mount point too.
bool KRRootFolder::isMounted() const
{
    const QString mountPoint = getRootFolderItem().getMountName();
    return NSCatFileManager::folderExistsAtPath(mountPoint) && NSCatFileManager::isValidMountPoint(mountPoint);
}

// Gates the scan in syncFolder: both download types are refused first, then a volume that is not
// mounted, then a path on an unmounted sparse image.
bool KRRootFolder::makesSenseToSync()
{
    const KRRootFolderItem item = getRootFolderItem();
    const qint32 type = item.getSubscriptionType();
    if (type == kDownloadOnly || type == kDownloadFirst)
        return false;
    if (!isMounted())
        return false;
    uid_t userId = uid_t(item.getOwnerId());
    gid_t groupId = gid_t(item.getGroupId());
    return !NSCatFileManager::isPathOnUnmountedSparseImage(item.getPath(), &userId, &groupId);
}

// The answer is true when any reason for a deep scan is found, and the first reason among the
// early checks skips the later ones. The call changes state: ownership, rights and existence are
// stored as the new baseline at once, so such a change is reported by one call only and the caller
// has to act on that answer.
bool KRRootFolder::needsSync()
{
    const KRRootFolderItem item = getRootFolderItem();
    const QString path = item.getPath();
    bool answer = false;

    const bool ignores = KRComputerUtils::doesFolderVolumeIgnoreOwnership(QFile::encodeName(item.getMountName()));
    if (ignores != m_volumeIgnoresOwnership) {
        m_volumeIgnoresOwnership = ignores;
        KR_LOG_INFO(QStringLiteral("Ignore ownership changed for root folder %1. Soon we will do a deep scan on it.")
                        .arg(path));
        answer = true;
    }
    const QDateTime lastSynch = getLastSynchDate();
    if (!answer && !lastSynch.isValid()) {
        KR_LOG_INFO(QStringLiteral("Root folder %1 was never synched in this monitor session. Soon we will do a "
                                   "deep scan on it.")
                        .arg(path));
        answer = true;
    }
    if (!answer && !item.getSyncStamp().isValid()) {
        KR_LOG_INFO(QStringLiteral("Root folder %1 was never synched. Soon we will do a deep scan on it.").arg(path));
        answer = true;
    }
    // Rescans by elapsed time apply only while the front-end works with kqueue. With another
    // front-end this block is skipped, and elapsed time alone does not make a root due.
    if (!answer && kqueueInUse() && lastSynch.isValid()) {
        // Whole seconds are compared, and the absolute value keeps a clock set back from giving a
        // negative age. A kqueued root is due after more than 180: 180.9 becomes 180 and waits,
        // 181 is due. Other roots are due on reaching their scan time, or 120 when that is 0 or
        // less.
        const double seconds = std::fabs(std::trunc(double(lastSynch.msecsTo(Clock::now())) / 1000.0));
        if (m_usesKQueue) {
            if (seconds > kKQueueScanInterval) {
                KR_LOG_DEBUG(QStringLiteral("Folder is kqueued. Time to scan it because scan interval is %1")
                                 .arg(seconds, 8, 'f', 2));
                answer = true;
            }
        } else if (seconds >= (item.getScanTime() > 0 ? item.getScanTime() : kMinimumScanInterval)) {
            KR_LOG_DEBUG(QStringLiteral("Folder is not kqueued. Time to scan it because scan interval is %1")
                             .arg(seconds, 8, 'f', 2));
            answer = true;
        }
    }

    // These run on every call: they keep exists and the root's rights up to date.
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    // lstat does not follow links, so a symbolic link or a file at the root's path takes the else
    // branch and counts as a deleted root.
    if (!native.isEmpty() && ::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        KRFolder* top = getFolder();
        if (top) {
            const uid_t owner = uid_t(item.getOwnerId());
            // The mask drops the file type bits, so a directory's 040755 is compared as 0755.
            const FSPermissionInfo now{quint32(st.st_uid), quint32(st.st_gid), quint16(st.st_mode & 07777)};
            const FSPermissionInfo held{top->getUserId(), top->getGroupId(), top->getPosixPermissions()};
            const bool ignoresNow = m_volumeIgnoresOwnership;
            // What counts is whether the owner's read access differs, not whether the mode does. A
            // change that leaves it as it was triggers no scan and is not copied into the tree.
            if (NSCatFileManager::hasUserReadRightsOnFileWithPermissions(owner, now, ignoresNow, true)
                != NSCatFileManager::hasUserReadRightsOnFileWithPermissions(owner, held, ignoresNow, true)) {
                top->setPosixPermissions(now.mode);
                top->setUserId(now.userID);
                top->setGroupId(now.groupID);
                KR_LOG_INFO(QStringLiteral("Rights changed on root folder path %1. Soon we will do a deep scan on it.")
                                .arg(path));
                answer = true;
            }
        }
        if (!m_exists) {
            KR_LOG_INFO(QStringLiteral("Root folder %1 got recreated. Soon we will do a deep scan on it.").arg(path));
            answer = true;
        }
        m_exists = true;
    } else {
        if (m_exists) {
            KR_LOG_INFO(QStringLiteral("Root folder %1 got deleted. Soon we will do a deep scan on it.").arg(path));
            answer = true;
        }
        m_exists = false;
    }
    return answer;
}

// Records a sync's end twice: in the stored record, which outlives the daemon, and in the session
// date. The inner scope releases m_itemLock before setLastSynchDate takes m_lock, so the two are
// not held together.
void KRRootFolder::stamp(const QDateTime& now)
{
    {
        std::unique_lock locker(m_itemLock);
        m_rootFolderItem.setSyncStamp(now);
        history()->updateRootFolder(m_rootFolderItem, KRHistoryManager::kRootSyncStamp);
    }
    setLastSynchDate(now);
}

bool KRRootFolder::sleep(double seconds)
{
    // The unit scales the wait: 2.0 seconds with a timeUnit of 0.01 gives 20000 microseconds. The
    // flag is tested before waiting, so an aborted root returns at once.
    const auto wait = std::chrono::microseconds(std::llround(seconds * m_environment.timeUnit * 1e6));
    std::unique_lock locker(m_lock);
    m_wake.wait_for(locker, wait, [this] { return bool(m_isAborted); });
    return !m_isAborted;
}

void KRRootFolder::syncFolder(KRFolder* folder)
{
    // An aborted root is on its way out: no scan, no stamp, no question to the service.
    if (m_isAborted)
        return;
    const QDateTime now = Clock::now();
    if (!makesSenseToSync()) {
        // A skipped sync is stamped too. Without the dates needsSync would find the root never
        // synched and ask again on its next pass.
        stamp(now);
        KR_LOG_INFO(QStringLiteral("Aborted scanning folder '%1' because doesn't make sense to sync!").arg(getPath()));
        return;
    }
    const KRRootFolderItem item = getRootFolderItem();
    if (item.getShareType() == kLocalShare && !service()->hasShareWritePermission(item.getShareId())) {
        stamp(now);
        m_changesProcessor->clearSynchronizedFiles();
        return;
    }
    KRFolder* target = folder ? folder : getFolder();
    if (!target)
        return;
    {
        std::unique_lock locker(m_threadLock);
        // The flag is tested again under m_threadLock. abort sets it before taking this lock to
        // join, so either it is seen here or abort finds the new thread and waits for it.
        if (m_isAborted)
            return;
        // One sync thread per root at a time. The join waits for the earlier sync to end,
        // including its wait for the service's upload.
        if (m_syncThread) {
            m_syncThread->join();
            m_syncThread.reset();
        }
        // Set after the join, because the earlier thread clears it as its last step, and before
        // the start, so that getIsWorking does not answer false while the new thread is still
        // coming up.
        m_isWorking = true;
        m_syncThread = std::make_unique<KRThread>();
        m_syncThread->runWithSelector([this, target, deep = !folder] { syncThread(target, deep); }, 0.3);
    }
    sleep(1.0);
}

void KRRootFolder::syncThread(KRFolder* folder, bool deep)
{
    try {
        {
            // The folders hidden in the last scan may be readable now, so each scan collects them
            // afresh.
            std::unique_lock locker(m_lock);
            m_invisibleFolders.clear();
        }
        const KRRootFolderItem item = getRootFolderItem();
        const QString relPath = folder->getRelPath();
        // With root "/r", relative path "a/b" gives "/r/a/b"; an empty one gives "/r" with no
        // trailing slash.
        const QString fullPath = relPath.isEmpty() ? item.getPath() : item.getPath() + QLatin1Char('/') + relPath;
        const QString kind = QLatin1String(deep ? "Deep" : "Shallow");
        KR_LOG_INFO(QStringLiteral("%1 synching folder %2").arg(kind, fullPath));
        m_changesProcessor->setDeepSync(deep);
        m_changesProcessor->setVolumeIgnoresOwnership(m_volumeIgnoresOwnership);
        service()->fileMonitorBeginScanning(fullPath, item.getId());
        bool calculateSize = false;
        // Only a deep scan visits enough to measure the root. The sum restarts at 0 because
        // updateFolderSize adds to it; without a calculation the previous value is kept and
        // reported again at the scan's end.
        if (deep && service()->hasFolderSizeToBeCalculatedForFolderWithSubscriptionId(item.getId())) {
            m_folderSize = 0;
            calculateSize = true;
        }
        m_changesProcessor->scanWillBegin();
        folder->syncForRootFolderItem(item, deep, calculateSize);
        m_changesProcessor->scanDidEndForFolder(folder);
        // Sent before reportChanges, which can block for as long as the upload takes.
        service()->fileMonitorEndScanning(fullPath, item.getId(), item.getPath(), m_folderSize);
        reportChanges();
        KR_LOG_DEBUG(QStringLiteral("%1 synchronization ended folder %2. ChangesProcessor state: isAborted= %3, "
                                    "serviceDidEndUploadScannedFiles= %4")
                         .arg(kind, fullPath)
                         .arg(int(m_changesProcessor->isAborted()))
                         .arg(int(m_changesProcessor->getServiceDidEndUploadScannedFiles())));
    } catch (const KRException& e) {
        // A KRException ends this sync but not the thread's orderly exit: m_isWorking is still
        // cleared below. If it comes before the end of reportChanges, the stamp there is skipped.
        KR_LOG_EXCEPTION(e);
    }
    m_isWorking = false;
}

// Runs on the sync thread. Problem files are reported even when nothing changed, and with no file
// items the root is stamped at once, without waiting for the service.
void KRRootFolder::reportChanges()
{
    const int n = m_changesProcessor->getNumberOfFileItems();
    KR_LOG_DEBUG(QStringLiteral("Total number of files = %1").arg(n));
    m_changesProcessor->reportProblemFiles();
    if (n == 0) {
        KR_LOG_INFO(QStringLiteral("No changes found through scanning, do not notify kavro service"));
    } else {
        if (m_changesProcessor->hasChanges()) {
            // The service learns the number before the processor's worker starts to deliver.
            service()->filesForUploadNumber(n, getRootFolderItem().toMonitoredFolder());
            KR_LOG_DEBUG(QStringLiteral("Sent filesForUploadNumber to service"));
            m_changesProcessor->begin();
            // Both tests are needed: the worker can be busy with no items left, or idle with some
            // still waiting.
            while (m_changesProcessor->isWorking() || m_changesProcessor->getNumberOfFileItems() != 0) {
                if (m_isAborted || m_changesProcessor->getServiceDidEndUploadScannedFiles())
                    break;
                sleep(2.0);
            }
        }
        KR_LOG_INFO(QStringLiteral("Waiting for the service to confirm that upload is over..."));
        // Only the service's confirmation or an abort ends this wait. It also runs when hasChanges
        // was false but file items were counted.
        while (!m_changesProcessor->getServiceDidEndUploadScannedFiles()) {
            if (m_isAborted)
                break;
            sleep(2.0);
        }
        KR_LOG_INFO(QStringLiteral("Upload is over."));
    }
    // An aborted sync leaves the dates untouched, so it does not pass for a completed one.
    if (!m_isAborted)
        stamp(Clock::now());
}

void KRRootFolder::serviceDidEndUploadScannedFiles()
{
    m_changesProcessor->setServiceDidEndUploadScannedFiles(true);
    // The sync thread need not sleep out its poll.
    std::unique_lock locker(m_lock);
    m_wake.notify_all();
}

// Blocks until the sync thread has ended, so it must not be called on that thread.
void KRRootFolder::abort()
{
    const QString path = getPath();
    KR_LOG_INFO(QStringLiteral("Aborting for folder %1- Step 1 - Enter").arg(path));
    {
        // sleep tests the flag under this same lock, so the wake-up cannot fall between its test
        // and its wait.
        std::unique_lock locker(m_lock);
        m_isAborted = true;
        m_wake.notify_all();
    }
    m_changesProcessor->abort();
    KR_LOG_INFO(QStringLiteral("Aborting for folder %1- Step 2 - Aborted changes processor").arg(path));
    // With kqueue the descriptors are closed folder by folder through the tree; another front-end
    // is told to drop the root's path.
    if (kqueueInUse()) {
        if (KRFolder* top = getFolder(); top && m_usesKQueue)
            top->closeFileDescForAllChildren();
    } else if (m_environment.events) {
        m_environment.events->removePath(path);
    }
    {
        std::unique_lock locker(m_threadLock);
        if (m_syncThread)
            m_syncThread->join();
    }
    KR_LOG_INFO(QStringLiteral("Aborting for folder %1- Step 2 - Aborted sync thread. Everything OK. Exiting").arg(path));
}

// Answers 2 when the volume has become mounted, 1 when it has gone and 0 for no change.
// m_mountState holds other codes: 0 unknown, 1 mounted, 2 not mounted. From 0, a mounted volume
// answers 2, the next call finds 1 and answers 0, and once it is gone the answer is 1. The
// exchange lets a single caller see each change.
qint32 KRRootFolder::mountNotificationType()
{
    const bool mounted = isMounted();
    const qint32 before = m_mountState.exchange(mounted ? 1 : 2);
    if (mounted)
        return before == 1 ? 0 : 2;
    return before == 2 ? 0 : 1;
}

// A negative result puts this root first. Roots never stamped come before stamped ones; among the
// stamped, those not synched in this session come first, then the longest waiting. When the dates
// do not apply on either side, the root added earlier wins.
int KRRootFolder::scanPriorityCompare(const KRRootFolder& other) const
{
    const KRRootFolderItem mine = getRootFolderItem();
    const KRRootFolderItem theirs = other.getRootFolderItem();
    const bool myStamp = mine.getSyncStamp().isValid();
    const bool theirStamp = theirs.getSyncStamp().isValid();
    if (myStamp != theirStamp)
        return myStamp ? 1 : -1;
    if (myStamp) {
        const QDateTime myLast = getLastSynchDate();
        const QDateTime theirLast = other.getLastSynchDate();
        if (myLast.isValid() != theirLast.isValid())
            return myLast.isValid() ? 1 : -1;
        if (myLast.isValid())
            return myLast < theirLast ? -1 : (theirLast < myLast ? 1 : 0);
    }
    const QDateTime myAdded = mine.getAddedDate();
    const QDateTime theirAdded = theirs.getAddedDate();
    return myAdded < theirAdded ? -1 : (theirAdded < myAdded ? 1 : 0);
}
