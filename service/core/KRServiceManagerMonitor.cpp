// The monitor daemon's callbacks: changes and transfers go to the transfer engine, scans
// to the folder progress, problem files to their store and the client; the permission,
// folder-size and deleted-folder questions are answered from the session.
#include "service/core/KRServiceManager.h"

#include "core/records/AlertInfo.h"
#include "core/records/FFolderInfo.h"
#include "core/records/FileChangeInfo.h"
#include "core/records/KRActivityInfo.h"
#include "core/records/KRErrorInfo.h"
#include "core/records/KRFileTransferInformation.h"
#include "core/records/KRProblemFileInfo.h"
#include "core/util/KRLog.h"
#include "platform/Clock.h"
#include "service/core/KRActivityManager.h"
#include "service/core/KRAlertManager.h"
#include "service/core/KRApplianceSessions.h"
#include "service/core/KRClientBridge.h"
#include "service/core/KRProblemFilesManager.h"
#include "service/core/KRServiceDataStore.h"
#include "service/protocol/UserServlet.h"
#include "service/transfer/KRFileTransferManager.h"
#include "service/transfer/KRFolderTransferManager.h"
#include "service/work/KRClientWorker.h"
#include "service/work/KRWorkCapsule.h"
#include "service/work/KRWorkMethodNames.h"

// Turns what the folder monitor reports into work for the session's managers. Callbacks that feed
// those managers check inSession() and drop the report outside a session. Lists arrive as variants
// and pass through recordsOf before the transfer engine or the problem-files store sees them.
// Problem files run as a chain: updateProblemFiles compares the owner's count before and after,
// and a difference goes through sendProblemFilesNumberToClient to the client and to the owner's
// alert. Suspending and resuming share changeSubscriptionState, which queues the change on the
// client worker and updates the session cache.
KR_DEFINE_LOGGER("KRServiceManager")

namespace {

// The records of a list that arrived by copy; anything else in it is skipped.
template <class R>
QList<R> recordsOf(const QVariantList& values)
{
    // The result can be shorter than the input: three values with one stray string among them give
    // two records.
    QList<R> records;
    records.reserve(values.size());
    for (const QVariant& value : values)
        if (const R* record = codableFromVariant<R>(value))
            records.append(*record);
    return records;
}

// An owner without a stored list counts as zero, so updateProblemFiles sees no difference between
// no list and an empty one.
qsizetype problemFilesCount(KRProblemFilesManager* problems, const QString& ownerId)
{
    const auto files = problems->getProblemFilesFromOwnerId(ownerId);
    return files ? files->size() : 0;
}

void tellClientUploadProgress(const KRFolderTransferInformation& info)
{
    if (const auto bridge = KRClientBridge::clientBridge())
        bridge->uploadProgressForFolder(info);
}

} // namespace

// The m_sessions test covers a manager without sessions: callers get an empty optional instead of
// a null dereference and need only check the result.
std::optional<SubscriptionInfo> KRServiceManager::subscriptionForId(const QString& subscriptionId) const
{
    if (!m_sessions || subscriptionId.isNull())
        return std::nullopt;
    return m_sessions->subscriptionForId(subscriptionId);
}

std::optional<ShareInfo> KRServiceManager::shareForId(const QString& shareId) const
{
    if (!m_sessions || shareId.isNull())
        return std::nullopt;
    return m_sessions->shareForId(shareId);
}

// The client message and the alert follow different rules: only the console user's count goes to
// the bridge, while the alert is kept for whichever owner is passed in. With no alert present, a
// count of 3 adds one, a following 5 modifies it, and 0 removes it.
void KRServiceManager::sendProblemFilesNumberToClient(qint32 count, const QString& subscriptionId,
                                                      const QString& ownerId)
{
    // The client shows the console user's own problem files only.
    if (const auto bridge = KRClientBridge::clientBridge())
        if (ownerId == QString::number(dataStore()->getCurrentUserId()))
            bridge->newProblemFilesFound(count, ownerId);

    KRAlertManager* alerts = alertManager();
    const std::optional<AlertInfo> existing = alerts->getProblemFilesAlertForOwnerId(ownerId);
    // Zero is settled before the subscription lookup, so an alert can be removed even when its
    // subscription or share is no longer in the session.
    if (count == 0) {
        if (existing)
            alerts->removeAlert(*existing);
        return;
    }

    const std::optional<SubscriptionInfo> subscription = subscriptionForId(subscriptionId);
    const std::optional<ShareInfo> share = subscription ? shareForId(subscription->getShareId()) : std::nullopt;
    if (!subscription || !share)
        return;

    // Starting from the existing alert keeps the fields that are not set below. The count belongs
    // to the owner as a whole, but the share name is that of the subscription which caused this
    // call.
    AlertInfo alert = existing ? *existing : AlertInfo::alertInfoWithClassId(kProblemFilesAlertClassId, QVariant());
    alert.setArguments(QVariantList{ownerId, QString::number(count), share->getName()});
    alert.setTimeStamp(KRAlertManager::timeStampNow());
    alert.setId(subscription->getMonitorId());
    if (existing)
        alerts->modifyAlert(alert);
    else
        alerts->addAlert(alert);
}

void KRServiceManager::fileMonitorHasChanges(const QVariantList& changes, const QString& subscriptionId,
                                             const QStringList& ignoredFiles)
{
    KR_LOG_INFO(QStringLiteral("Got %1 changes for subscriptionId = %2. Ignored files = %3")
                    .arg(changes.size())
                    .arg(subscriptionId)
                    .arg(ignoredFiles.size()));
    if (!inSession() || subscriptionId.isNull())
        return;
    KRFileTransferManager* transfers = fileTransferManager();
    // Files the monitor leaves out count as done with in the upload session.
    if (!ignoredFiles.isEmpty())
        transfers->updateWithCompletedFiles(ignoredFiles);
    if (!changes.isEmpty())
        transfers->addChanges(recordsOf<FileChangeInfo>(changes), subscriptionId);
}

void KRServiceManager::fileMonitorDidAddFolder(const QVariant&)
{
}

void KRServiceManager::fileMonitorDidRemoveFolder(const QVariant&)
{
}

void KRServiceManager::fileMonitorBeginScanning(const QString& folderPath, const QString& subscriptionId)
{
    KR_LOG_DEBUG(QStringLiteral("---------- BEGIN SCANNING FOR FOLDER %1 ----------").arg(folderPath));
    if (!inSession())
        return;
    // An upload of the folder still under way: the client shows its progress again. For a
    // new folder this is the client's first report, before any byte: no start date yet.
    const auto info = folderTransferManager()->getFolderUploadTransferInformation(subscriptionId);
    // A record without a valid finish date is an upload still running; a finished folder is
    // scanned again without a progress report.
    if (info && !info->getFinishDate().isValid())
        tellClientUploadProgress(*info);
}

// Within a session a finished scan adds an activity, but its size is used only while the folder's
// size is still unknown. A first scan reporting 5000 stores 5000; a later one reporting 6000 stops
// at the check below, because the size is known by then.
void KRServiceManager::fileMonitorEndScanning(const QString& folderPath, const QString& subscriptionId,
                                              const QString&, quint64 folderSize)
{
    if (subscriptionId.isNull())
        return;
    KR_LOG_DEBUG(QStringLiteral("---------- END SCANNING FOR FOLDER %1 ----------").arg(folderPath));
    if (!inSession())
        return;
    activityManager()->addActivity(KRActivityInfo::activityInfoWithClassId(
        QStringLiteral("Activity.Scan"), Clock::now(), folderPath, QString(), false));

    if (!hasFolderSizeToBeCalculatedForFolderWithSubscriptionId(subscriptionId))
        return;
    KRFolderTransferManager* progress = folderTransferManager();
    progress->setFolderSize(folderSize, subscriptionId, QVariant(true));
    // The record is fetched after setFolderSize, so writing it back with a finish date does not
    // undo the size just stored.
    if (folderSize == 0) {
        // An empty folder is complete at once.
        if (auto info = progress->getFolderUploadTransferInformation(subscriptionId)) {
            info->setFinishDate(Clock::now());
            progress->setFolderUploadTransferInformation(*info, subscriptionId);
        }
    }
}

void KRServiceManager::filesForUploadNumber(qint64 numberOfFiles, const KRMonitoredFolder& monitoredFolder)
{
    if (inSession())
        fileTransferManager()->monitoredFolder(monitoredFolder, numberOfFiles);
}

// The result is 0 whether the transfers were passed on or dropped for want of a session, so it
// carries no information about them.
qint32 KRServiceManager::addTransfers(const QVariantList& transfers, qint32 operationType)
{
    if (inSession())
        fileTransferManager()->addTransfers(recordsOf<KRFileTransferInformation>(transfers), operationType);
    return 0;
}

// Only a changed count is reported. If the owner had 3 problem files and has 5 afterwards, 5 is
// sent; if one file replaces another and the count stays 3, the store is updated but nothing is
// sent.
void KRServiceManager::updateProblemFiles(const QVariantList& problemFiles, const QString& subscriptionId,
                                          const QString& ownerId)
{
    if (subscriptionId.isNull() || ownerId.isNull() || !inSession())
        return;
    KRProblemFilesManager* problems = problemFilesManager();
    const qsizetype oldCount = problemFilesCount(problems, ownerId);

    // Stays zero when the share does not allow adding files. An owner with 3 stored files is then
    // reported with 0, which also removes the alert, while the store itself is left as it was.
    qsizetype newCount = 0;
    const std::optional<SubscriptionInfo> subscription = subscriptionForId(subscriptionId);
    const std::optional<ShareInfo> share = subscription ? shareForId(subscription->getShareId()) : std::nullopt;
    // Only a share that is found and lacks the permission blocks the update; when the subscription
    // or share is unknown, the problem files are still stored.
    if (share && !(share->getSharePermission() & ShareInfo::PermissionAddFiles)) {
        KR_LOG_INFO(QStringLiteral("Do not update problem files because folder has no write permission. Correcting "
                                   "the problem file names would have no effect."));
    } else {
        const qint32 updated = problems->updateProblemFiles(recordsOf<KRProblemFileInfo>(problemFiles), ownerId);
        KR_LOG_DEBUG(QStringLiteral("Total number of problem files:%1/from which updated:%2").arg(oldCount).arg(updated));
        newCount = problemFilesCount(problems, ownerId);
    }
    if (newCount != oldCount)
        sendProblemFilesNumberToClient(qint32(newCount), subscriptionId, ownerId);
}

// Stricter than the test in updateProblemFiles, which looks at adding alone: here adding and
// editing must both be allowed. No session or an unknown share means no permission.
bool KRServiceManager::hasShareWritePermission(const QString& shareId)
{
    if (!inSession())
        return false;
    const std::optional<ShareInfo> share = shareForId(shareId);
    constexpr qint32 needed = ShareInfo::PermissionAddFiles | ShareInfo::PermissionEditFiles;
    // Comparing with the whole mask matters: a plain non-zero test would accept a share that
    // allows adding but not editing.
    const bool hasPermission = share && (share->getSharePermission() & needed) == needed;
    KR_LOG_INFO(QStringLiteral("Share %1 %2 Write permission")
                    .arg(share ? share->getName() : QString(),
                         hasPermission ? QStringLiteral("HAS") : QStringLiteral("DOESN'T HAVE")));
    return hasPermission;
}

bool KRServiceManager::hasFolderSizeToBeCalculatedForFolderWithSubscriptionId(const QString& subscriptionId)
{
    if (!inSession())
        return false;
    const auto info = folderTransferManager()->getFolderUploadTransferInformation(subscriptionId);
    if (!info)
        return false;
    // An unset size is ruled out first, because toULongLong would turn it into 0, which reads like
    // a real size. Only the explicit unknown marker asks for a calculation.
    const QVariant size = info->getFolderSize();
    return size.isValid() && !size.isNull() && size.toULongLong() == KRFolderTransferManager::kUnknownFolderSize;
}

// State 0 suspends; any other value is logged as activation, and the two callers below pass 0 and
// 1. A null id, an unknown subscription or a state already in place ends the call without queuing
// work.
void KRServiceManager::changeSubscriptionState(const QString& subscriptionId, qint32 state)
{
    const bool suspend = state == 0;
    if (subscriptionId.isNull()) {
        KR_LOG_ERROR(QStringLiteral("NULL subscriptionId"));
        return;
    }
    const std::optional<SubscriptionInfo> subscription = subscriptionForId(subscriptionId);
    if (!subscription) {
        KR_LOG_ERROR(QStringLiteral("Unable to find subscription with id %1").arg(subscriptionId));
        return;
    }
    const QString path = subscription->getLocalPath();
    if (subscription->getState() == state) {
        KR_LOG_INFO((suspend ? QStringLiteral("Subscription for path %1 is already Suspended. Do not notify Dromo")
                             : QStringLiteral("Subscription for path %1 is already Active. Do not notify Dromo"))
                        .arg(path));
        return;
    }
    KR_LOG_INFO((suspend ? QStringLiteral("Subscription for path %1 is Active. Suspend it.")
                         : QStringLiteral("Subscription for path %1 is Suspended. Activate it."))
                    .arg(path));

    // The change is made on a copy, so the queued work and the cache receive the same complete
    // record, with the fields not touched here unchanged.
    SubscriptionInfo changed = *subscription;
    changed.setState(state);
    changed.setAction(2);
    clientWorker()->addWork(KRWorkCapsule::workCapsuleWithMethodName(
        kMethodSetSubscriptionInfo, QVariantList{codableVariant(changed)}, KRWorkCapsule::kPriorityHigh));
    // The cache takes the new state without waiting for the queued work, so a repeated request
    // finds the state already set and returns early. m_sessions needs no check here:
    // subscriptionForId found the subscription through it.
    m_sessions->setSubscription(changed);
}

void KRServiceManager::suspendSubscription(const QString& subscriptionId)
{
    changeSubscriptionState(subscriptionId, 0);
}

void KRServiceManager::reinstantiateSubscription(const QString& subscriptionId)
{
    changeSubscriptionState(subscriptionId, 1);
}

bool KRServiceManager::isSubfolderDeleted(const QString& shareId, const QString& relpath)
{
    // The local shared_ptr keeps the servlet alive during the request. Without sessions or a
    // servlet the question cannot be asked, and the folder counts as not deleted.
    const std::shared_ptr<UserServlet> servlet = m_sessions ? m_sessions->getUserServlet() : nullptr;
    if (!servlet)
        return false;
    KRErrorInfo error;
    const std::optional<FFolderInfo> folder = servlet->getFolderInfo(shareId, relpath, &error);
    if (!error.hasError())
        return false;
    return folder && folder->getIsDeleted();
}
