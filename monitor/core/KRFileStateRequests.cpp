/*
 * Answers requests about single files by writing their rows in the history database and, where a
 * file has to be looked at again, queueing its folder for a scan. Requests with a local path share
 * one route: take the scheduler, find the root by subscription id, make the path relative to that
 * root, then read or write the row under the root's id. Batches arrive as lists of maps, and
 * entries that lack a needed key are passed over. Completions go to the root being synchronised at
 * that moment; filesGet writes by subscription id and needs no scheduler.
 */
#include "monitor/core/KRFileStateRequests.h"

#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "core/util/NSCatFileManager.h"
#include "core/util/NSCatString.h"
#include "monitor/db/KRHistoryManager.h"
#include "monitor/scan/KRFolder.h"
#include "platform/Clock.h"
#include "platform/FileCatalog.h"

#include <QFile>
#include <QHash>
#include <mutex>

#include <cmath>
#include <optional>
#include <sys/stat.h>

// These requests are the scheduler's; their lines carry its name.
KR_DEFINE_LOGGER("KRMonitor")

namespace {

// The share type for which needsReport also stores a row for a file the database does not know
// yet.
constexpr qint32 kLocalShare = 1;

void schedulerNotAvailable(const char* operation)
{
    KR_LOG_ERROR(QStringLiteral("KRMonitor::%1 - the folder scheduler is not available").arg(QLatin1String(operation)));
}

// Due at once: the scheduler's own requests come before anything dated.
QDateTime distantPast()
{
    // The same value on each call, which matters to the queue: KRMonitor::enqueueSyncFolder merges
    // two entries for a folder when their dates are equal.
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

// A value the service left out or sent as the null object.
bool hasValue(const QVariantMap& entry, const QString& key)
{
    // A missing key gives an invalid variant. An empty text that is not null passes as a value.
    const QVariant value = entry.value(key);
    return value.isValid() && !value.isNull();
}

}

KRFileStateRequests* KRFileStateRequests::getInstance()
{
    // Never deleted, so a request that is still running while the process exits keeps a valid
    // object.
    static KRFileStateRequests* instance = new KRFileStateRequests(KRHistoryManager::getInstance());
    return instance;
}

KRFileStateRequests::KRFileStateRequests(KRHistoryManager* historyManager) : m_historyManager(historyManager) {}

void KRFileStateRequests::setScheduler(std::shared_ptr<KRFileStateScheduler> scheduler)
{
    std::unique_lock locker(m_schedulerLock);
    m_scheduler = std::move(scheduler);
}

std::shared_ptr<KRFileStateScheduler> KRFileStateRequests::getScheduler() const
{
    std::unique_lock locker(m_schedulerLock);
    // The copy shares ownership, so a request keeps its scheduler alive to the end even if
    // setScheduler replaces it meanwhile.
    return m_scheduler;
}

QString KRFileStateRequests::parentRelPath(const QString& relPath)
{
    const QString path = NSCatString::normalizedRelativePath(relPath);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // "docs/a.txt" has its last slash at 4 and gives "docs"; "a.txt" has none and gives an empty
    // text that is not null, since null means failure in relativePathInRoot.
    return slash < 0 ? QString(QLatin1String("")) : path.left(slash);
}

QString KRFileStateRequests::parentIdOfPath(const QString& relPath)
{
    // The folder id, computed as the folder tree computes it.
    return KRFolder::computeHash(parentRelPath(relPath));
}

QString KRFileStateRequests::relativePathInRoot(const QString& filePath, const QString& rootPath)
{
    if (rootPath.isEmpty() || !NSCatString::isChildFolder(filePath, rootPath))
        return QString();
    // Drops as many leading components as the root has: for root /data/docs and file
    // /data/docs/x/y.txt, "x" and "y.txt" remain and are joined to "x/y.txt".
    const QStringList inside = NSCatString::pathComponents(filePath).mid(NSCatString::pathComponents(rootPath).size());
    if (inside.isEmpty())
        return QString(); // the root itself is no file
    // "." and ".." would name a row for a file elsewhere, possibly outside the root.
    if (inside.contains(QStringLiteral(".")) || inside.contains(QStringLiteral("..")))
        return QString();
    return inside.join(QLatin1Char('/'));
}

// Queues the file's own folder for a shallow synchronisation. If the tree has no node for that
// folder yet, the top node is queued deep instead, so that the scan can come upon the folder.
// Nothing is queued for a root that makes no sense to sync; the caller's answer or row change
// stands all the same.
void KRFileStateRequests::enqueueFileFolder(KRFileStateScheduler& scheduler, KRFileStateRootFolder& root,
                                            const QString& relPath)
{
    if (!root.makesSenseToSync())
        return;
    if (KRFolder* folder = root.folderWithRelPath(parentRelPath(relPath)))
        scheduler.enqueueSyncFolder(folder, false, distantPast());
    else
        scheduler.enqueueSyncFolder(root.getFolder(), true, distantPast());
}

// Decides from the row first and from the disk second. A backed-up row conflicts when the file's
// time differs or its attributes could not be had; a row in another state conflicts unless it
// records a delete. Without a row, an existing file that is no folder needs a report.
bool KRFileStateRequests::needsReport(const QString& subscriptionId, const QString& filePath, qint32 shareType)
{
    const std::shared_ptr<KRFileStateScheduler> scheduler = getScheduler();
    if (!scheduler) {
        schedulerNotAvailable("needsReport");
        return false;
    }
    if (filePath.isNull())
        return false;

    const QByteArray localPath = QFile::encodeName(filePath);
    struct stat followed {};
    // stat follows symbolic links: a link to a folder counts as a folder, and a link whose target
    // is gone counts as missing.
    bool exists = ::stat(localPath.constData(), &followed) == 0;
    const bool isFolder = exists && S_ISDIR(followed.st_mode);
    std::optional<CatalogInfo> attributes;
    if (exists && !isFolder)
        attributes = FileCatalog::catalogInfo(localPath);

    const std::shared_ptr<KRFileStateRootFolder> root = scheduler->rootFolderForSubscriptionId(subscriptionId);
    if (!root)
        return false;
    const KRRootFolderItem rootItem = root->getRootFolderItem();

    if (attributes) {
        FSPermissionInfo permissions;
        permissions.userID = attributes->ownerId;
        permissions.groupID = attributes->groupId;
        permissions.mode = quint16(attributes->mode & 0xFFFF);
        // A file the root's owner may not read is one the scan cannot see either.
        if (!NSCatFileManager::hasUserReadRightsOnFileWithPermissions(rootItem.getOwnerId(), permissions,
                                                                      root->volumeIgnoresOwnership(), false)) {
            // Both are cleared because each serves a different branch: empty attributes make a
            // backed-up row conflict, and exists = false keeps a file without a row from being
            // reported.
            attributes.reset();
            exists = false;
        }
    }

    const QString relPath = relativePathInRoot(filePath, root->getPath());
    if (relPath.isNull()) {
        KR_LOG_ERROR(QStringLiteral("File %1 does not lie in the root folder %2").arg(filePath, root->getPath()));
        return false;
    }

    if (const std::optional<KRFileItem> row = m_historyManager->getFileByPath(relPath, rootItem.getId())) {
        bool conflict;
        if (row->getBackupState() == KRFileItem::kStateBackedUp) {
            // Stays true when there are no attributes to compare, as for a file that is missing,
            // unreadable or now a folder.
            conflict = true;
            if (attributes) {
                // Compared in whole seconds: 1700000000750 ms becomes 1700000000.75 and then
                // 1700000000, which must equal the row's timestamp exactly.
                const double seconds = std::floor(double(attributes->modificationDate.toMSecsSinceEpoch()) / 1000.0);
                conflict = seconds != row->getTimestamp();
            }
        } else {
            // In any other state the local change has not been completed yet, so it conflicts
            // whatever the file's time is.
            conflict = row->getFileChangeType() != KRFileItem::kChangeDelete;
        }
        if (!conflict) {
            KR_LOG_INFO(QStringLiteral("Version conflict NOT DETECTED on file %1").arg(filePath));
            return false;
        }
        KR_LOG_INFO(QStringLiteral("Version conflict DETECTED on file %1").arg(filePath));
        enqueueFileFolder(*scheduler, *root, relPath);
        return true;
    }

    if (!exists || isFolder)
        return false;
    if (shareType != kLocalShare)
        return true;
    // From here on the path has a row, so the next call for it is decided by the row branch above.
    KRFileItem item;
    item.setPath(relPath);
    item.setParentId(parentIdOfPath(relPath));
    item.setFileChangeType(KRFileItem::kChangeAdd);
    item.setBackupState(KRFileItem::kStateBackedUp);
    item.setURL(QLatin1String(""));
    item.setTransaction(QLatin1String(""));
    m_historyManager->addFileItem(item, rootItem.getId());
    return true;
}

void KRFileStateRequests::updateFile(const QString& filePath, const QString& subscriptionId,
                                     const QDateTime& dateModified, const QVariant& posixPermissions,
                                     const QVariant& macAttributes, const QVariant& isDeleted)
{
    // Only null texts are turned away here; an empty path goes on to relativePathInRoot.
    if (filePath.isNull() || subscriptionId.isNull())
        return;
    const std::shared_ptr<KRFileStateScheduler> scheduler = getScheduler();
    if (!scheduler) {
        schedulerNotAvailable("updateFile");
        return;
    }
    // Held for the whole request, so that no scan of the root runs between the record
    // for the changes processor and the row.
    std::unique_lock folders(scheduler->getFoldersLock());
    const std::shared_ptr<KRFileStateRootFolder> root = scheduler->rootFolderForSubscriptionId(subscriptionId);
    if (!root)
        return;
    const QString rootId = root->getRootFolderItem().getId();
    const QString relPath = relativePathInRoot(filePath, root->getPath());
    if (relPath.isNull()) {
        KR_LOG_ERROR(QStringLiteral("File %1 does not lie in the root folder %2").arg(filePath, root->getPath()));
        return;
    }

    KRFileItem item;
    item.setPath(relPath);
    // A variant without a value converts to false, so a request that leaves the flag out is taken
    // as a write.
    if (isDeleted.toBool()) {
        // For a delete the changes processor gets an item with nothing but the path set.
        root->addSynchronizedFile(item);
        m_historyManager->removeFileByPath(relPath, rootId);
        return;
    }
    item.setParentId(parentIdOfPath(relPath));
    // Milliseconds become seconds with the fraction kept: 1500 gives 1.5. A missing or invalid
    // date is stored as 0.
    item.setTimestampAsObject(dateModified.isValid() ? double(dateModified.toMSecsSinceEpoch()) / 1000.0 : 0.0);
    item.setPOSIXPermissionsAsObject(posixPermissions);
    item.setMacAttributesAsObject(macAttributes);
    item.setBackupState(KRFileItem::kStateBackedUp);
    item.setURL(QLatin1String(""));
    item.setTransaction(QLatin1String(""));
    root->addSynchronizedFile(item);
    // The mask 0x1F6 has bits 1 to 8 set except bit 3, the change type, so a change type already
    // in the row survives the update.
    m_historyManager->addOrUpdateFileItem(item, rootId, kWrittenMask);
}

void KRFileStateRequests::resetFileBackupState(const QString& filePath, const QString& subscriptionId)
{
    if (filePath.isNull() || subscriptionId.isNull())
        return;
    const std::shared_ptr<KRFileStateScheduler> scheduler = getScheduler();
    if (!scheduler) {
        schedulerNotAvailable("resetFileBackupState");
        return;
    }
    // Held until the folder is queued, so that the row and the queue entry change together. The
    // lock is recursive, which lets the scheduler take it again inside enqueueSyncFolder.
    std::unique_lock folders(scheduler->getFoldersLock());
    const std::shared_ptr<KRFileStateRootFolder> root = scheduler->rootFolderForSubscriptionId(subscriptionId);
    if (!root)
        return;
    const QString relPath = relativePathInRoot(filePath, root->getPath());
    if (relPath.isNull()) {
        KR_LOG_ERROR(QStringLiteral("File %1 does not lie in the root folder %2").arg(filePath, root->getPath()));
        return;
    }
    KRFileItem item;
    item.setPath(relPath);
    item.setBackupState(KRFileItem::kStateToReport);
    item.setURL(QLatin1String(""));
    item.setTransaction(QLatin1String(""));
    // The item carries little more than a path and a state. A wider mask would write its unset
    // timestamp and permissions over those of the row.
    m_historyManager->updateFileItem(item, root->getRootFolderItem().getId(), kStateMask);
    // Queued after the row is written, so that the scan finds the file marked for reporting.
    enqueueFileFolder(*scheduler, *root, relPath);
}

void KRFileStateRequests::setCompletedFiles(const QVariantList& files)
{
    // Taken once, so the uploads of one message share a single upload time.
    const double now = double(Clock::now().toMSecsSinceEpoch()) / 1000.0;
    try {
        const std::shared_ptr<KRFileStateScheduler> scheduler = getScheduler();
        if (!scheduler) {
            schedulerNotAvailable("setCompletedFiles");
            return;
        }
        // Only the root being synchronised takes completions: its changes processor is
        // the one that waits for them.
        const std::shared_ptr<KRFileStateRootFolder> worker = scheduler->getWorkerFolder();
        if (!worker)
            return;
        const KRRootFolderItem rootItem = worker->getRootFolderItem();
        const QString monitorId = rootItem.getMonitorId();

        QStringList deleted;
        QList<KRFileItem> uploaded;
        QList<KRFileItem> others;
        for (const QVariant& file : files) {
            const QVariantMap entry = file.toMap();
            // An entry without a monitor id or a path names no file of this root.
            if (!hasValue(entry, QStringLiteral("monId")) || !hasValue(entry, QStringLiteral("relPath")))
                continue;
            // Monitor ids are compared without regard to case. Entries of other roots are dropped,
            // not kept for later.
            if (entry.value(QStringLiteral("monId")).toString().compare(monitorId, Qt::CaseInsensitive) != 0)
                continue;
            const QString relPath = NSCatString::normalizedRelativePath(entry.value(QStringLiteral("relPath")).toString());
            const int changeType = entry.value(QStringLiteral("changeType")).toInt();
            // A completed delete removes the row; there is no file left whose state could be kept.
            if (changeType == KRFileItem::kChangeDelete) {
                deleted << relPath;
                continue;
            }
            KRFileItem item;
            item.setPath(relPath);
            item.setBackupState(KRFileItem::kStateBackedUp);
            item.setURL(QLatin1String(""));
            item.setTransaction(QLatin1String(""));
            // Adds and edits get an upload time through kCompletedMask, which is kStateMask plus
            // 0x400. Other change types are marked as backed up and keep the upload time they had.
            if (changeType == KRFileItem::kChangeEdit || changeType == KRFileItem::kChangeAdd) {
                item.setLastUploadTimestampAsObject(now);
                uploaded << item;
            } else {
                others << item;
            }
        }
        // The three groups are written by separate calls, so a KRException from one leaves the
        // earlier ones done and skips the later ones.
        if (!deleted.isEmpty())
            m_historyManager->deleteFilesByPath(deleted, rootItem.getId());
        if (!uploaded.isEmpty())
            m_historyManager->updateFileItems(uploaded, rootItem.getId(), kCompletedMask);
        if (!others.isEmpty())
            m_historyManager->updateFileItems(others, rootItem.getId(), kStateMask);
    } catch (const KRException&) {
        // A oneway message has nobody to tell.
    }
}

void KRFileStateRequests::filesGet(const QVariantList& files)
{
    // Keeps the ids in the order they first came, which the hash does not. Entries for A, B, A
    // give the list A, B and two items under A.
    QStringList subscriptions;
    QHash<QString, QList<KRFileItem>> requested;
    for (const QVariant& file : files) {
        const QVariantMap entry = file.toMap();
        if (!hasValue(entry, QStringLiteral("url")) || !hasValue(entry, QStringLiteral("relPath"))
            || !hasValue(entry, QStringLiteral("subscriptionId")))
            continue;
        KRFileItem item;
        item.setPath(NSCatString::normalizedRelativePath(entry.value(QStringLiteral("relPath")).toString()));
        item.setURL(entry.value(QStringLiteral("url")).toString());
        // The transaction is optional: without one the text is empty and the entry still counts.
        item.setTransaction(entry.value(QStringLiteral("transaction")).toString());
        item.setBackupState(KRFileItem::kStateRequested);
        const QString subscriptionId = entry.value(QStringLiteral("subscriptionId")).toString();
        // Must be asked before the line below, whose operator[] creates the key; the other way
        // round no id would enter the list.
        if (!requested.contains(subscriptionId))
            subscriptions << subscriptionId;
        requested[subscriptionId] << item;
    }
    // One update for each subscription, with the subscription id standing where the other requests
    // pass the id of the root's item.
    for (const QString& subscriptionId : subscriptions)
        m_historyManager->updateFileItems(requested.value(subscriptionId), subscriptionId, kStateMask);
}
