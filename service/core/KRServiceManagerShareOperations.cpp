// The share and subscription changes the appliance pushes: the caches follow them, a new
// subscription becomes a working local folder (created, space-checked, watched by the
// monitor daemon, with its progress record) and a deleted one is undone.
#include "service/core/KRServiceManager.h"

#include "core/records/AlertInfo.h"
#include "core/records/KRActivityInfo.h"
#include "core/records/KRFolderTransferInformation.h"
#include "core/records/ShareInfo.h"
#include "core/records/SubscriptionInfo.h"
#include "core/records/UserInfo.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "core/util/NSCatFileManager.h"
#include "platform/Clock.h"
#include "platform/SystemInfo.h"
#include "platform/ipc/IpcRuntime.h"
#include "service/core/KRActivityException.h"
#include "service/core/KRActivityManager.h"
#include "service/core/KRAlertManager.h"
#include "service/core/KRApplianceSessions.h"
#include "service/core/KRClientProxy.h"
#include "service/core/KRBackupOwners.h"
#include "service/core/KRFolderOwners.h"
#include "service/core/KRProblemFilesManager.h"
#include "service/core/KRStatusBarManager.h"
#include "service/transfer/KRFileTransferManager.h"
#include "service/transfer/KRFolderTransferManager.h"
#include "service/transfer/KRSubscriptionPath.h"
#include "service/work/KRClientWorker.h"
#include "service/work/KRWorkMethodNames.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

// Each pushed record enters through setShareInfo or setSubscriptionInfo, which picks a handler by
// the record's action number and afterwards passes the record on to KRClientProxy. The handlers
// catch their own exceptions, so a failed change is logged and the record is still passed on. They
// share the session caches in m_sessions and the m_monitoredFolders map, which is touched under
// m_monitoredFoldersLock. A share has to be cached before a subscription that refers to it
// arrives, because adding the subscription looks the share up and fails without it. Requests back
// to the appliance are not made inline: they are queued as jobs on clientWorker().
KR_DEFINE_LOGGER("KRServiceManager")

namespace {

const QString kServiceException = QStringLiteral("Service Exception");
// The addFolder answer that makes handleAddSubscription report an "already added" activity instead
// of its general failure for the type.
constexpr qint32 kAlreadyWatched = 53;

// Compared with getType() of a subscription. DownloadFirst is a passing state:
// handleModifySubscription sees it end when a push brings Subscription for an id still cached as
// DownloadFirst.
enum SubscriptionType : qint32 { Subscription = 0, DownloadOnly = 1, DownloadFirst = 2 };

void logSubscriptionFailure(const QString& name, const QString& reason, const SubscriptionInfo& subscription)
{
    KR_LOG_ERROR(QStringLiteral("Exception caught.\nException name = %1.\nException reason = %2.\nSubscription info = %3")
                     .arg(name, reason, subscription.description()));
}

// Gives paths one Unicode form so that they can serve as map keys and be compared: "é" held as the
// single U+00E9 becomes "e" followed by U+0301, and two spellings of the same name then match.
QString decomposed(const QString& path)
{
    return path.normalized(QString::NormalizationForm_D);
}

// Trailing slashes go first, since the last section of a path ending in a slash is empty: "/a/b//"
// is cut to "/a/b" and gives "b". The loop stops at one character, so "/" stays whole and yields
// an empty name.
QString lastComponent(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed.section(QLatin1Char('/'), -1);
}

// A local folder the appliance names must be an absolute path that does not climb.
bool isPlainAbsolutePath(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    // Whole components are compared, so "/a/..b" passes while "/a/../b" does not. An empty path
    // has already failed the leading slash test.
    for (const QString& component : path.split(QLatin1Char('/')))
        if (component == QLatin1String(".") || component == QLatin1String(".."))
            return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------- helpers

void KRServiceManager::queuePushedIdJob(const QString& jobName, const QString& id)
{
    // An empty id or a missing session drops the job with a log line and no exception, so callers
    // carry on with their next step and need not check the id themselves.
    if (id.isEmpty() || !inSession()) {
        KR_LOG_ERROR(QStringLiteral("Cannot queue %1 for id %2: %3")
                         .arg(jobName, id, id.isEmpty() ? QStringLiteral("no id") : QStringLiteral("no session runs")));
        return;
    }
    clientWorker()->addWork(KRWorkCapsule::workCapsuleWithMethodName(jobName, {id}, KRWorkCapsule::kPriorityHigh));
}

// Does nothing without a file monitor. A KRException from the monitor is logged here, so in
// handleAddShare a failed request for one subscription does not stop the loop over the others or
// keep the share from being cached.
void KRServiceManager::requestPushedSynchronization(const QString& subscriptionId, const QString& relpath, bool deepSync)
{
    try {
        if (m_fileMonitor)
            m_fileMonitor->requestSynchronizationForFolder(subscriptionId, relpath, deepSync);
    } catch (const KRException& exception) {
        KR_LOG_EXCEPTION(exception);
    }
}

// ---------------------------------------------------------------- shares

void KRServiceManager::setShareInfo(const ShareInfo& share)
{
    KR_LOG_INFO(QStringLiteral("\n%1").arg(share.description()));
    switch (share.getAction()) {
    case 1:
        handleAddShare(share);
        break;
    case 2:
        handleModifyShare(share);
        break;
    case 3:
        handleDeleteShare(share);
        break;
    default:
        KR_LOG_ERROR(QStringLiteral("Unknown action for share:\n%1").arg(share.description()));
        break;
    }
    // Reached for an unknown action too, and after a handler that failed.
    KRClientProxy::getInstance()->setShareInfo(share);
}

// Serves new and changed shares alike. For share type 1 it goes through this client's
// subscriptions to the share: those with no local recipient left are given up, and those that have
// just gained write permission are synchronized. The share itself is cached last, whatever its
// type.
void KRServiceManager::handleAddShare(const ShareInfo& share)
{
    try {
        if (share.getShareType() == 1 && m_sessions) {
            const std::optional<UserInfo> user = m_sessions->getUserInfo();
            const std::optional<ClientInfo> client = m_sessions->getClientInfo();
            const QString userId = user ? user->getId() : QString();
            const QString clientId = client ? client->getId() : QString();
            const QString shareId = share.getId();
            for (const SubscriptionInfo& subscription : m_sessions->getSubscriptions()) {
                // Share ids are compared without regard to case, client ids exactly. Subscriptions
                // of other clients are left alone even when they belong to the same share.
                if (subscription.getClientId() != clientId
                    || subscription.getShareId().compare(shareId, Qt::CaseInsensitive) != 0)
                    continue;
                bool isMember = false;
                if (share.getLocalCreatorId() != userId)
                    isMember = share.containsUserId(userId, clientId);
                // One local user of this client among the recipients is enough to keep the
                // subscription, even when the current user is not among them.
                if (!isMember)
                    isMember = areLocalUsersPresentInShareList(share, clientId);

                if (!isMember) {
                    KR_LOG_INFO(QStringLiteral("Current client or user not found in the share recipients. Attempting "
                                               "to stop the synchronization/save operation."));
                    // Stays null for a type outside the three known ones; the unsubscribe job is
                    // then still queued, but no activity is shown.
                    QString activityClass;
                    if (subscription.getType() == DownloadOnly)
                        activityClass = Activity_ShareNoLongerAvailableDownloadState;
                    else if (subscription.getType() == Subscription || subscription.getType() == DownloadFirst)
                        activityClass = Activity_ShareNoLongerAvailableSyncState;
                    // This only queues the request. The subscription stays in the session cache
                    // here, and its local clean-up belongs to handleDeleteSubscription.
                    queuePushedIdJob(kMethodUnsubscribe, subscription.getId());
                    if (!activityClass.isNull())
                        activityManager()->addActivity(KRActivityInfo::activityInfoWithClassId(
                            activityClass, Clock::now(), QVariantList{share.getName()}, QString(), false));
                    continue;
                }
                // Write access means both bits together. Going from add alone to add and edit
                // triggers a synchronization; having both before and after does not. A share that
                // is not cached yet counts as mask 0, so a first push with both bits also triggers
                // one.
                constexpr qint32 writeBits = ShareInfo::PermissionAddFiles | ShareInfo::PermissionEditFiles;
                const qint32 newMask = share.getSharePermission();
                const std::optional<ShareInfo> cached = shareForId(shareId);
                const qint32 oldMask = cached ? cached->getSharePermission() : 0;
                if ((newMask & writeBits) == writeBits && (oldMask & writeBits) != writeBits) {
                    KR_LOG_DEBUG(QStringLiteral("Sync forced. Cause newly assigned write permissions:%1").arg(share.getRelpath()));
                    requestPushedSynchronization(subscription.getId(), QStringLiteral(""), true);
                }
            }
        }
        // Must follow the loop: the permission comparison reads the previous mask through
        // shareForId, and storing the new share first would make old and new look equal. An
        // exception in the loop skips this step, leaving the earlier cached share in place.
        if (m_sessions)
            m_sessions->setShare(share);
    } catch (...) {
        const auto [name, reason] = describeCurrentException();
        KR_LOG_ERROR(QStringLiteral("Exception caught.\nException name = %1.\nException reason = %2.\nShare info = %3")
                         .arg(name, reason, share.description()));
    }
}

void KRServiceManager::handleModifyShare(const ShareInfo& share)
{
    // The add path already copes with a cached share, since it compares the old permissions with
    // the new ones before storing.
    handleAddShare(share);
}

void KRServiceManager::handleDeleteShare(const ShareInfo& share)
{
    try {
        if (m_sessions)
            m_sessions->removeShare(share.getId());
        // The capsule built here is not run; it describes the queued metadata work for this share
        // that should be dropped, as the share it concerns is gone from the cache. Subscriptions
        // to the share are not touched.
        clientWorker()->removeWorks(
            KRWorkCapsule::workCapsuleWithMethodName(kMethodSetMetadata, {share.getId()}, KRWorkCapsule::kPriorityLow));
    } catch (...) {
        const auto [name, reason] = describeCurrentException();
        KR_LOG_ERROR(QStringLiteral("Exception caught.\nException name = %1.\nException reason = %2.\nShare info = %3")
                         .arg(name, reason, share.description()));
    }
}

bool KRServiceManager::areLocalUsersPresentInShareList(const ShareInfo& share, const QString& clientId)
{
    if (!m_sessions)
        return false;
    // Both conditions have to hold for the same user: belonging to this client and being listed in
    // the share for it.
    for (const UserInfo& user : m_sessions->getLocalUsers())
        if (user.getClientId() == clientId && share.containsUserId(user.getId(), clientId))
            return true;
    return false;
}

// ---------------------------------------------------------------- subscriptions

void KRServiceManager::setSubscriptionInfo(const SubscriptionInfo& subscription)
{
    KR_LOG_INFO(QStringLiteral("\n%1").arg(subscription.description()));
    switch (subscription.getAction()) {
    case 1:
        handleAddSubscription(subscription);
        break;
    case 2:
        handleModifySubscription(subscription);
        break;
    case 3:
        handleDeleteSubscription(subscription);
        break;
    default:
        KR_LOG_ERROR(QStringLiteral("Unknown action for subscription:\n%1").arg(subscription.description()));
        break;
    }
    // Comes after the handler, so the session caches have been dealt with by the time the proxy
    // gets the record. An add that returned early as a duplicate is passed on as well.
    KRClientProxy::getInstance()->setSubscriptionInfo(subscription);
}

// Works in a fixed order: find the share and the prepared folder record, check the path, settle
// ownership, make the folder, check space, register with the monitor, and only then cache the
// subscription and start its progress record. A throw at any of these steps lands in the outer
// catch, which reports the failure and queues a job to undo the subscription on the appliance.
void KRServiceManager::handleAddSubscription(const SubscriptionInfo& subscription)
{
    const QString subscriptionId = subscription.getId();
    const QString localPath = decomposed(subscription.getLocalPath());
    const QString monitorId = subscription.getMonitorId();
    const QString shareId = subscription.getShareId();
    const qint32 type = subscription.getType();
    // Stands before the try on purpose of effect: a repeated push for a known id must end here
    // quietly, because reaching the catch would queue a job that deletes a working subscription.
    if (subscriptionId.isNull() || subscriptionForId(subscriptionId))
        return;

    // Declared outside the try so that the catch can still use the share's name when a later step
    // fails.
    std::optional<ShareInfo> share;
    try {
        share = shareForId(shareId);
        if (!share)
            throw KRActivityException(kServiceException, QStringLiteral("Unable to find the share for the subscription."));

        // The folder record has to be in the map before the push arrives. DownloadOnly records are
        // filed under the share's subject, the others under the decomposed local path;
        // handleDeleteSubscription removes them by the same rule.
        const QString key = type == DownloadOnly ? share->getSubject() : localPath;
        std::optional<KRMonitoredFolder> found;
        {
            // The record is copied out so that the lock is released before the disk work and the
            // call to the monitor.
            std::lock_guard<std::mutex> guard(m_monitoredFoldersLock);
            const auto it = m_monitoredFolders.constFind(key);
            if (!key.isNull() && it != m_monitoredFolders.constEnd())
                found = it->copy();
        }
        if (!found)
            throw KRActivityException(kServiceException,
                                      QStringLiteral("Unable to find KRMonitoredFolder!. The key used is %1").arg(key));
        KRMonitoredFolder folder = *found;
        // A folder is made only where a user chose one: the restore's record must name the
        // subscription's own path.
        if (!isPlainAbsolutePath(localPath)
            || QDir::cleanPath(decomposed(folder.getPath())) != QDir::cleanPath(localPath))
            throw KRActivityException(kServiceException,
                                      QStringLiteral("The folder %1 of the subscription is not the one chosen: %2")
                                          .arg(localPath, folder.getPath()));

        // The folder is its maker's, whoever's record the path holds now; a subscription
        // nobody is recorded to have made is root's.
        const std::optional<uid_t> maker = KRBackupOwners::getInstance()->ownerOf(subscriptionId);
        // Owner and group change together, so that the folder is not made with one user's uid and
        // another's gid.
        if (maker && folder.getOwnerId().toUInt() != *maker) {
            folder.setOwnerId(QVariant::fromValue(quint32(*maker)));
            folder.setGroupId(QVariant::fromValue(quint32(SystemInfo::userWithId(*maker).gid)));
        }
        KRFolderOwners::getInstance()->setOwner(localPath, maker.value_or(IpcRuntime::rootUid()));
        // Completes the record before addFolder receives it below. Later calls to the monitor, for
        // updating and removing, name the folder by this subscription id.
        folder.setId(subscriptionId);
        folder.setMonitorId(monitorId);
        folder.setSubscriptionType(type);
        folder.setShareId(shareId);
        folder.setShareType(share->getShareType());
        KR_LOG_INFO(QStringLiteral("Monitored folder for subscription at path %1 is:\n%2").arg(localPath, folder.description()));

        // Names on disk keep the form the user's folder has: the folder is made at the
        // path the user chose, which the decomposed key only identifies.
        const QString diskPath = QDir::cleanPath(folder.getPath());
        const QString mountName = folder.getMountName();
        // The added slash keeps a mount from covering its neighbours: "/Volumes/Data" must not
        // accept "/Volumes/Data2/x". A mount of "/" already ends in a slash and is used as it is,
        // since "//" would match no cleaned path.
        const QString mountPrefix = mountName.endsWith(QLatin1Char('/')) ? mountName : mountName + QLatin1Char('/');
        // A folder that could not be made does not end the add by itself: it is logged below and
        // the later steps still run.
        bool created = false;
        if (!mountName.isEmpty() && (diskPath == mountName || diskPath.startsWith(mountPrefix))) {
            // Made as root for the folder's owner: walked without following a link, and
            // only where the owner could make it. The users' records always name their owner
            // (the commands set it); one without is the service's own.
            const auto idOf = [](const QVariant& id) {
                // An invalid id and kNoOwner both become 0, so a record without an owner has its
                // folder made as root.
                return id.isValid() && id.toUInt() != KRMonitoredFolder::kNoOwner ? id.toUInt() : 0u;
            };
            const uid_t uid = idOf(folder.getOwnerId());
            const gid_t gid = idOf(folder.getGroupId());
            // The result is an open descriptor, or negative on failure. Only the folder's
            // existence matters here, so the descriptor is closed at once; keeping it would leak
            // one for each added subscription.
            const int made = KRSubscriptionPath::openFolderAsUser(diskPath, mountName, uid, gid,
                                                                  KRSubscriptionPath::Missing::Create,
                                                                  NSCatFileManager::defaultPosixPermissions());
            created = made >= 0;
            if (created)
                ::close(made);
        }
        if (!created) {
            // The two messages tell an absent volume from a refusal on a volume that is there,
            // which includes a path lying outside the mount.
            if (mountName.isEmpty() || !QFileInfo::exists(mountName))
                KR_LOG_ERROR(QStringLiteral("Cannot create directory at path: %1 because the mount %2 doesn't exist.")
                                 .arg(localPath, mountName));
            else
                KR_LOG_ERROR(QStringLiteral("Cannot create directory at path: %1. THE MOUNT %2 EXIST.").arg(localPath, mountName));
        }

        // Lifts a purge such as the one handleDeleteSubscription places on an id, before any
        // transfers for this subscription are set up.
        fileTransferManager()->unpurgeTransferForSubscriptionId(subscriptionId);

        if (type == DownloadOnly || type == DownloadFirst) {
            const quint64 freeSpace = folder.getVolumeFreeSpace().toULongLong();
            // The share's size counts units of 1024 bytes, and a negative size is taken as 0. A
            // size of 2048 needs 2097152 bytes, so 2000000 free bytes are refused, while exactly
            // 2097152 are enough. A free space value that cannot be read converts to 0 and refuses
            // any share with a positive size.
            const quint64 needed = quint64(std::max<qint64>(share->getSize(), 0)) * 1024u;
            if (freeSpace < needed)
                throw KRActivityException(kServiceException, QStringLiteral("Not enought disk space to download!"), {},
                                          KRActivityInfo::activityInfoWithClassId(Activity_NotEnoughSpaceForFolder,
                                                                                  lastComponent(localPath), true));
        }

        // Without a monitor the answer is -1, so the add fails like any other refusal: an
        // unwatched folder is not accepted.
        const qint32 answer = m_fileMonitor ? m_fileMonitor->addFolder(folder) : -1;
        if (answer != 0) {
            KR_LOG_ERROR(QStringLiteral("Unable to add monitored folder to KavroMonitor. Monitored Folder is:\n%1")
                             .arg(folder.description()));
            // Left empty for every answer except kAlreadyWatched; the catch then chooses the
            // failure activity from the subscription type.
            KRActivityInfo activity;
            if (answer == kAlreadyWatched)
                activity = folder.getShareType().toInt() == 0
                    ? KRActivityInfo::activityInfoWithClassId(Activity_FolderAlreadyAdded, localPath, true)
                    : KRActivityInfo::activityInfoWithClassId(Activity_FailedToSynchronizeBecauseAlreadyAdded, QVariantList(), true);
            throw KRActivityException(kServiceException, QStringLiteral("Unable to add monitored folder to KavroMonitor!"), {},
                                      activity);
        }

        // Done after the monitor has accepted the folder, so on this path the cache and the
        // progress record do not describe a folder that was turned down.
        m_sessions->setSubscription(subscription);
        folderTransferManager()->addSubscription(subscription, *share);

        QString activityClass;
        // An original priority of 0 is announced as a backup at intervals, any other value as a
        // continuous one. A record with no priority set converts to 0 and counts as an interval
        // backup.
        if (type == Subscription)
            activityClass = folder.getOriginalPriority().toInt() == 0 ? Activity_AddedFolderToBackupWithTimeInterval
                                                                      : Activity_AddedFolderToBackupContinuously;
        else if (type == DownloadOnly || type == DownloadFirst)
            activityClass = Activity_FolderWillBeRestored;
        if (!activityClass.isNull())
            activityManager()->addActivity(KRActivityInfo::activityInfoWithClassId(activityClass, localPath));

        clientWorker()->addWork(
            KRWorkCapsule::workCapsuleWithMethodName(kMethodRequestSynchronization, {}, KRWorkCapsule::kPriorityHigh));
    } catch (...) {
        // The exception is thrown again inside a nested try so that its kind can be told apart: a
        // KRActivityException may bring its own activity, and everything else leaves this one
        // empty.
        KRActivityInfo activity;
        try {
            throw;
        } catch (const KRActivityException& exception) {
            logSubscriptionFailure(exception.name(), exception.reason(), subscription);
            activity = exception.getActivity();
        } catch (...) {
            const auto [name, reason] = describeCurrentException();
            logSubscriptionFailure(name, reason, subscription);
        }
        // Reporting and undoing can fail too. Catching that here keeps the exception from leaving
        // the handler, which would stop setSubscriptionInfo before it reaches the client proxy.
        try {
            // An activity brought by the exception wins over the general one: a full disk during
            // DownloadOnly shows Activity_NotEnoughSpaceForFolder, while a missing folder record
            // falls through to Activity_FailedToDownloadFolder.
            if (activity.getClassId().isEmpty()) {
                if (type == DownloadOnly)
                    // Without the share its name is unknown: the folder's own name stands in.
                    activity = KRActivityInfo::activityInfoWithClassId(
                        Activity_FailedToDownloadFolder,
                        QVariantList{share ? share->getName() : lastComponent(localPath), localPath}, true);
                else if (type == DownloadFirst)
                    activity = KRActivityInfo::activityInfoWithClassId(Activity_FailedToSynchronize, QVariantList{localPath}, true);
                else if (type == Subscription)
                    activity = KRActivityInfo::activityInfoWithClassId(Activity_FailedToAddBackup, QVariantList{localPath}, true);
            }
            if (!activity.getClassId().isEmpty())
                activityManager()->addActivity(activity);
            // Cached even though the add failed. The delete push that may follow then finds the
            // subscription and cleans up; with neither a cached entry nor a progress record,
            // handleDeleteSubscription returns at once.
            if (m_sessions)
                m_sessions->setSubscription(subscription);
            // Each type is undone through a different object, so each job takes a different id:
            // the share's, the subscription's or the monitor's. If that id is empty,
            // queuePushedIdJob logs it and queues nothing.
            if (type == DownloadOnly)
                queuePushedIdJob(kMethodDeleteShare, shareId);
            else if (type == DownloadFirst)
                queuePushedIdJob(kMethodUnsubscribe, subscriptionId);
            else if (type == Subscription)
                queuePushedIdJob(kMethodDeleteMonitor, monitorId);
        } catch (...) {
            const auto [name, reason] = describeCurrentException();
            logSubscriptionFailure(name, reason, subscription);
        }
    }
}

void KRServiceManager::handleModifySubscription(const SubscriptionInfo& subscription)
{
    try {
        const QString subscriptionId = subscription.getId();
        const std::optional<SubscriptionInfo> cached = subscriptionForId(subscriptionId);
        // Only this type insists on a cached entry. The other types are stored below even when the
        // id was not known before.
        if (subscription.getType() == Subscription) {
            if (!cached)
                throw KRException(QStringLiteral("SetSubscriptionInfo Exception"),
                                  QStringLiteral("setSubscription with action modify received for non-existing subscription"));
            if (cached->getType() == DownloadFirst) {
                // The first download of a synchronised folder is over.
                if (m_fileMonitor)
                    m_fileMonitor->updateFolderWithSubscriptionId(subscriptionId, Subscription);
                KRFolderTransferManager* progress = folderTransferManager();
                if (std::optional<KRFolderTransferInformation> info = progress->getFolderDownloadTransferInformation(subscriptionId)) {
                    // The completed record is stored before the notification check runs, so that
                    // the check works with the finished state. Without a download record there is
                    // nothing to finish and just the monitor is updated.
                    info->forceComplete();
                    progress->setFolderTransferInformation(*info, subscriptionId);
                    progress->checkAndSendFolderTransferCompletedNotification(subscriptionId);
                    KRClientProxy::getInstance()->downloadProgressForFolder(info);
                }
            }
        }
        // The local folder was chosen on this computer when the subscription was added:
        // the appliance cannot move it.
        SubscriptionInfo changed = subscription;
        // The paths are compared as they are, without normalizing, so a mere change of Unicode
        // form also keeps the cached spelling.
        if (cached && changed.getLocalPath() != cached->getLocalPath()) {
            KR_LOG_WARN(QStringLiteral("Keeping the folder %1 of subscription %2: the appliance named %3")
                            .arg(cached->getLocalPath(), subscriptionId, subscription.getLocalPath()));
            changed.setLocalPath(cached->getLocalPath());
        }
        if (m_sessions)
            m_sessions->setSubscription(changed);
    } catch (...) {
        const auto [name, reason] = describeCurrentException();
        logSubscriptionFailure(name, reason, subscription);
    }
}

// Gathers what it needs first, then removes the subscription from transfers, progress, problem
// files, image requests and the monitor, and finally adjusts the alert, adds the activity and
// drops the folder record. The gathering has to come first because the removals take away the data
// that the activity and the alert depend on.
void KRServiceManager::handleDeleteSubscription(const SubscriptionInfo& subscription)
{
    try {
        const QString subscriptionId = subscription.getId();
        const qint32 type = subscription.getType();
        const QString shareId = subscription.getShareId();
        const QDateTime timeStamp = Clock::now();

        KRFolderTransferManager* progress = folderTransferManager();
        // Removal hands back the cached entry, which is the source of the locally chosen path from
        // here on.
        const std::optional<SubscriptionInfo> cached = m_sessions ? m_sessions->removeSubscription(subscriptionId)
                                                                  : std::nullopt;
        const bool wasCached = cached.has_value();
        // The folder is the one chosen on this computer: the pushed path only names it in
        // the activity when nothing was cached.
        const QString localPath = decomposed(cached ? cached->getLocalPath() : subscription.getLocalPath());
        const std::optional<KRFolderTransferInformation> progressRecord = progress->getFolderTransferInformation(subscriptionId);
        // With neither a cached entry nor a progress record there is nothing to undo, so a
        // repeated delete adds no second activity.
        if (!wasCached && !progressRecord)
            return;
        // May be empty, for instance when handleDeleteShare has already run for this share; the
        // choices below allow for that.
        const std::optional<ShareInfo> share = shareForId(shareId);

        auto completeDownloadProgress = [&] {
            if (std::optional<KRFolderTransferInformation> info = progress->getFolderDownloadTransferInformation(subscriptionId)) {
                info->forceComplete();
                progress->setFolderTransferInformation(*info, subscriptionId);
                KRClientProxy::getInstance()->downloadProgressForFolder(info);
            }
        };
        QString activityClass;
        if (type == DownloadOnly) {
            // Here the notification check comes before completion is forced, the reverse of
            // handleModifySubscription, so it works with the progress as the download really left
            // it.
            progress->checkAndSendFolderTransferCompletedNotification(subscriptionId);
            completeDownloadProgress();
        } else if (type == Subscription || type == DownloadFirst) {
            // The activity is picked from the best source at hand: the share's type, then the fact
            // that the subscription was cached, then the operation type in the progress record.
            // With no share and no cached entry, an operation type of 1 gives
            // Activity_SynchronizationStopped. A share type other than 0 or 1 gives no activity.
            if (share) {
                if (share->getShareType() == 0)
                    activityClass = Activity_BackupRemoved;
                else if (share->getShareType() == 1)
                    activityClass = Activity_SynchronizationStopped;
            } else if (wasCached) {
                activityClass = Activity_BackupRemoved;
            } else if (progressRecord) {
                const QVariant operation = progressRecord->getOperationType();
                // Validity is tested first because an invalid variant converts to 0 and would pass
                // for a removed backup.
                if (operation.isValid() && operation.toInt() == 1)
                    activityClass = Activity_SynchronizationStopped;
                else if (operation.isValid() && operation.toInt() == 0)
                    activityClass = Activity_BackupRemoved;
            }
            if (type == DownloadFirst)
                completeDownloadProgress();
        }

        KRProblemFilesManager* problemFiles = KRProblemFilesManager::getInstance();
        // Looked up before removeFolderForSubscriptionId below, which drops the folder this lookup
        // goes by.
        const QString ownerId = problemFiles->getOwnerIdForSubscriptionId(subscriptionId);
        fileTransferManager()->purgeTransfersForSubscriptionId(subscriptionId);
        progress->removeSubscription(subscriptionId);
        problemFiles->removeFolderForSubscriptionId(subscriptionId);
        statusBarManager()->purgeImageRequestsWithShareId(shareId);
        if (m_fileMonitor)
            m_fileMonitor->removeFolderWithSubscriptionId(subscriptionId);

        if (!ownerId.isNull()) {
            KRAlertManager* alerts = alertManager();
            // The owner's alert covers more than this one folder, so it is adjusted to what
            // remains. With 3 problem files left the middle argument becomes "3" and the first and
            // third are kept; with none left the alert is removed. value() gives an empty variant
            // when the old list is shorter.
            if (std::optional<AlertInfo> alert = alerts->getProblemFilesAlertForOwnerId(ownerId)) {
                const std::optional<QList<KRProblemFileInfo>> left = problemFiles->getProblemFilesFromOwnerId(ownerId);
                const qsizetype count = left ? left->size() : 0;
                if (count > 0) {
                    const QVariantList old = alert->getArguments().toList();
                    alert->setArguments(QVariantList{old.value(0), QString::number(count), old.value(2)});
                    alert->setTimeStamp(KRAlertManager::timeStampNow());
                    alerts->modifyAlert(*alert);
                } else {
                    alerts->removeAlert(*alert);
                }
            }
        }

        // Carries the time taken at the start of the handler, not the moment the clean-up
        // finished.
        if (!activityClass.isNull())
            activityManager()->addActivity(
                KRActivityInfo::activityInfoWithClassId(activityClass, timeStamp, localPath, QString(), false));

        // The lock is taken last, so none of the calls above run while it is held.
        std::lock_guard<std::mutex> guard(m_monitoredFoldersLock);
        if (type == DownloadOnly) {
            // The share's subject is the key here, so without the share the record cannot be
            // located and stays in the map.
            if (share && !share->getSubject().isEmpty())
                m_monitoredFolders.remove(share->getSubject());
        } else if (wasCached) {
            // An uncached subscription has only the path named in the push, and that path does not
            // get to remove a folder record.
            m_monitoredFolders.remove(localPath);
        }
    } catch (...) {
        const auto [name, reason] = describeCurrentException();
        logSubscriptionFailure(name, reason, subscription);
    }
}
