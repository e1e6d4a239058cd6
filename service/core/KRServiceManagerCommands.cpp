// The folder, restore and share commands of the desktop programs: each checks the session
// and its arguments, then queues a job for the client worker.
#include "service/core/KRServiceManager.h"

#include "core/records/KRFolderTransferInformation.h"
#include "core/util/GuidGenerator.h"
#include "core/util/KRConstants.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "platform/Codable.h"
#include "platform/SystemInfo.h"
#include "platform/ipc/Connection.h"
#include "platform/ipc/IpcRuntime.h"
#include "service/core/KRApplianceSessions.h"
#include "service/core/KRClientProxy.h"
#include "service/core/KRFolderOwners.h"
#include "service/core/KRConfirmedReverts.h"
#include "service/core/KRPendingRestores.h"
#include "service/core/KRStatusBarManager.h"
#include "service/transfer/KRFolderTransferManager.h"
#include "service/transfer/KRSubscriptionPath.h"
#include "service/work/KRClientWorker.h"
#include "service/work/KRWorkMethodNames.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

KR_DEFINE_LOGGER("KRServiceManager")

namespace {

// A text argument that is absent: nil, or the null placeholder (a null text after decoding).
bool absent(const QString& value)
{
    return value.isNull();
}

// Who sent the request being served: the peer of the connection, or this process itself
// for an in-process call.
struct Caller {
    uid_t uid;
    gid_t gid;
};

Caller currentCaller(const std::optional<quint32>& stoodInFor)
{
    Caller caller{::geteuid(), ::getegid()};
    Connection* connection = Connection::currentConnection();
    if (stoodInFor || connection) {
        const SystemInfo::ConsoleUser user = SystemInfo::userWithId(stoodInFor ? uid_t(*stoodInFor) : connection->peerUid());
        caller = Caller{user.uid, user.gid};
    }
    return caller;
}

// Whether the user's rights allow the access to the path: search on every folder above
// it, and the asked bits on the path itself.
bool userMay(const QString& path, uid_t uid, gid_t gid, mode_t ownerBits)
{
    if (uid == 0)
        return QFileInfo::exists(path);
    const QString clean = QDir::cleanPath(path);
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString walked;
    for (qsizetype i = 0; i <= parts.size(); ++i) {
        const QString current = walked.isEmpty() ? QStringLiteral("/") : walked;
        struct stat st {};
        if (::stat(QFile::encodeName(current).constData(), &st) != 0)
            return false;
        const bool last = i == parts.size();
        if (!SystemInfo::userHasAccess(st, uid, gid, last ? ownerBits : mode_t(S_IXUSR)))
            return false;
        if (!last)
            walked += QLatin1Char('/') + parts.at(i);
    }
    return true;
}

// A folder that the service will fill as root (a restore, a synchronisation, a saved
// file): reached from "/" without a link on the way, and either a folder the user may
// write to or, unless missing says otherwise, one the user may make in the nearest folder
// that is there.
bool userMayFill(const QString& path, const Caller& caller,
                 KRSubscriptionPath::Missing missing = KRSubscriptionPath::Missing::Check)
{
    const int folder = KRSubscriptionPath::openFolderAsUser(path, QStringLiteral("/"), caller.uid, caller.gid, missing);
    if (folder < 0)
        return false;
    struct stat st {};
    const bool writable = ::fstat(folder, &st) == 0 && SystemInfo::userHasAccess(st, caller.uid, caller.gid, S_IWUSR | S_IXUSR);
    ::close(folder);
    return writable;
}

// The caller's record of a folder, owned by the caller whatever it claims.
KRMonitoredFolder ownedByCaller(const KRMonitoredFolder& claimed, const Caller& caller)
{
    KRMonitoredFolder folder = claimed.copy();
    folder.setOwnerId(QVariant::fromValue(quint32(caller.uid)));
    folder.setGroupId(QVariant::fromValue(quint32(caller.gid)));
    return folder;
}

bool isPlainAbsolute(const QString& path)
{
    return path.startsWith(QLatin1Char('/')) && !path.contains(QChar(0));
}

[[noreturn]] void refuse(const QString& reason)
{
    KR_LOG_ERROR(reason);
    throw KRException(QStringLiteral("ServiceException"), reason);
}

} // namespace

// ---------------------------------------------------------------- job commands

namespace {

// The running session's ids at this moment; null texts outside one.
struct SessionIds {
    QString clientId;
    QString userId;
};

SessionIds sessionIds(const KRApplianceSessions* sessions)
{
    SessionIds ids;
    if (!sessions)
        return ids;
    if (const std::optional<ClientInfo> client = sessions->getClientInfo())
        ids.clientId = client->getId();
    if (const std::optional<UserInfo> user = sessions->getUserInfo())
        ids.userId = user->getId();
    return ids;
}

// A job asked for by a user other than root reports to that user; root's, like the
// service's own, to the owner of the folder it names.
void queueJob(KRClientWorker* worker, const QString& name, const QVariantList& params,
              qint32 priority = KRWorkCapsule::kPriorityHigh)
{
    const KRWorkCapsulePtr job = KRWorkCapsule::workCapsuleWithMethodName(name, params, priority);
    if (const Connection* connection = Connection::currentConnection())
        if (connection->peerUid() != IpcRuntime::rootUid())
            job->setRequester(connection->peerUid());
    worker->addWork(job);
}

// The local folders of this computer's subscriptions that match.
QStringList foldersOfThisComputer(const KRApplianceSessions* sessions,
                                  const std::function<bool(const SubscriptionInfo&)>& matches)
{
    QStringList folders;
    if (!sessions)
        return folders;
    const QString clientId = sessionIds(sessions).clientId;
    for (const SubscriptionInfo& subscription : sessions->getSubscriptions())
        if (!clientId.isNull() && subscription.getClientId() == clientId && !subscription.getLocalPath().isEmpty()
            && matches(subscription))
            folders.append(subscription.getLocalPath());
    return folders;
}

// The folders here whose files or history a command on the share changes: those of this
// computer's subscriptions to the share or, for a share of a part of a backup, to that
// backup's monitor.
QStringList foldersOfShare(const KRApplianceSessions* sessions, const QString& shareId)
{
    const std::optional<ShareInfo> share = sessions ? sessions->shareForId(shareId) : std::nullopt;
    const QString monitorId = share ? share->getMonitorId() : QString();
    return foldersOfThisComputer(sessions, [&](const SubscriptionInfo& subscription) {
        return subscription.getShareId() == shareId || (!monitorId.isEmpty() && subscription.getMonitorId() == monitorId);
    });
}

QStringList foldersOfSubscription(const KRApplianceSessions* sessions, const QString& subscriptionId)
{
    return foldersOfThisComputer(sessions,
                                 [&](const SubscriptionInfo& subscription) { return subscription.getId() == subscriptionId; });
}

// The service changes a folder's files and its backup's history as root: only root or the
// folder's owner may ask, the owner the service records for the folder (the one its
// restores are written for). A folder whose owner is not recorded is root's alone. Other
// computers' folders are the appliance's to guard.
void refuseUnlessOwner(const Caller& caller, const QStringList& folders, const QString& command)
{
    if (caller.uid == IpcRuntime::rootUid())
        return;
    for (const QString& folder : folders)
        if (KRFolderOwners::getInstance()->ownerOfPath(folder) != caller.uid)
            refuse(QStringLiteral("Refusing %1 for user %2: %3 is another user's folder.").arg(command).arg(caller.uid).arg(folder));
}

// A restore into a folder backed up (or restored) here, which it then changes, is its
// owner's; a place outside every such folder only needs the caller's own rights.
void refuseUnlessOwnerOfPlace(const Caller& caller, const QString& place, const QString& command)
{
    if (KRFolderOwners::getInstance()->ownerOfPath(place))
        refuseUnlessOwner(caller, {place}, command);
}

} // namespace

void KRServiceManager::addFolderToBackup(const QString& folderPath, const std::optional<KRMonitoredFolder>& monitoredFolder)
{
    if (!inSession()) {
        KR_LOG_ERROR(QStringLiteral("No more adding folders to backup. Session is stopped or needs to be stopped."));
        return;
    }
    if (absent(folderPath)) {
        KR_LOG_ERROR(QStringLiteral("Trying to add a backup with folderPath nil or folderPath has the class type NSNull."));
        return;
    }
    // The service reads the folder as root: only what the asking user may read is backed
    // up, and in that user's name.
    const Caller caller = currentCaller(m_callerForTesting);
    if (!isPlainAbsolute(folderPath) || !QFileInfo(folderPath).isDir()
        || !userMay(folderPath, caller.uid, caller.gid, S_IRUSR | S_IXUSR))
        refuse(QStringLiteral("Refusing to back up %1: not a folder user %2 may read.").arg(folderPath).arg(caller.uid));

    const SessionIds ids = sessionIds(m_sessions.get());
    QVariantList params{folderPath, ids.clientId, ids.userId};
    {
        std::lock_guard<std::mutex> guard(m_monitoredFoldersLock);
        if (monitoredFolder) {
            const KRMonitoredFolder folder = ownedByCaller(*monitoredFolder, caller);
            m_monitoredFolders.insert(folderPath, folder);
            KRFolderOwners::getInstance()->setOwner(folderPath, caller.uid);
            params.append(codableVariant(folder));
        } else {
            m_monitoredFolders.remove(folderPath);
        }
    }
    queueJob(clientWorker(), kMethodAddBackup, params);
}

void KRServiceManager::removeFolderFromBackup(const QString& folderPath)
{
    if (!inSession()) {
        KR_LOG_ERROR(QStringLiteral("No more removing backups. Session is stopped or needs to be stopped."));
        return;
    }
    if (absent(folderPath)) {
        KR_LOG_ERROR(QStringLiteral("Trying to remove a backup with folderPath nil or folderPath has the class type NSNull."));
        return;
    }
    const QString clientId = sessionIds(m_sessions.get()).clientId;
    QString monitorId;
    // QMap walks in key order, which is the snapshot's order.
    for (const SubscriptionInfo& subscription : m_sessions->getSubscriptions())
        if (subscription.getLocalPath() == folderPath && subscription.getClientId() == clientId) {
            monitorId = subscription.getMonitorId();
            break;
        }
    if (monitorId.isNull()) {
        KR_LOG_ERROR(QStringLiteral("MonitorId not found for path %1.").arg(folderPath));
        return;
    }
    refuseUnlessOwner(currentCaller(m_callerForTesting), {folderPath}, QStringLiteral("removeFolderFromBackup"));
    queueJob(clientWorker(), kMethodDeleteBackup, {monitorId, folderPath});
}

void KRServiceManager::removeFoldersFromBackup(const QStringList& folderPaths)
{
    KR_LOG_INFO(QStringLiteral("removeFoldersToBackup called"));
    try {
        for (const QString& path : folderPaths)
            removeFolderFromBackup(path);
    } catch (const KRException& e) {
        KR_LOG_ERROR(QStringLiteral("Exception caught. Exception Name = %1. Exception  Reason = %2").arg(e.name(), e.reason()));
    }
}

void KRServiceManager::addMonitoredFolder(const std::optional<KRMonitoredFolder>& monitoredFolder)
{
    if (!inSession() || !monitoredFolder)
        return;
    std::lock_guard<std::mutex> guard(m_monitoredFoldersLock);
    m_monitoredFolders.insert(monitoredFolder->getPath(), *monitoredFolder);
}

void KRServiceManager::downloadFile(const QString& shareId, const QString& localPath, const QString& relpath, const QVariant& transaction)
{
    if (!inSession()) {
        KR_LOG_ERROR(QStringLiteral("No more download files. Session is stopped or needs to be stopped."));
        return;
    }
    if (absent(shareId) || absent(localPath) || absent(relpath)) {
        KR_LOG_ERROR(QStringLiteral("One of the following members: shareId, localPath, relpath is nil or has NSNull class type."));
        return;
    }
    // The appliance later puts the file where this names, and the service writes as root:
    // only a place the asking user may write to is accepted, and the write is made in that
    // user's name.
    const Caller caller = currentCaller(m_callerForTesting);
    const QString destination = QDir::cleanPath(localPath);
    const QFileInfo target(destination);
    const bool writable = isPlainAbsolute(localPath) && !target.isDir()
                          && userMayFill(target.absolutePath(), caller, KRSubscriptionPath::Missing::Refuse)
                          && (!target.exists() || userMay(destination, caller.uid, caller.gid, S_IWUSR));
    if (!writable)
        refuse(QStringLiteral("Refusing to restore to %1: not a place user %2 may write to.").arg(localPath).arg(caller.uid));
    refuseUnlessOwnerOfPlace(caller, destination, QStringLiteral("downloadFile"));

    const bool hasTransaction = transaction.typeId() == QMetaType::QString;
    KRPendingRestores::getInstance()->addRestore(hasTransaction ? transaction.toString() : QString(), destination,
                                                 caller.uid, caller.gid);
    QVariantList params{shareId, localPath, relpath};
    if (hasTransaction)
        params.append(transaction);
    queueJob(clientWorker(), kMethodGetFiles, params);
}

void KRServiceManager::downloadFolder(const std::optional<KRMonitoredFolder>& monitoredFolder, const QString& relpath)
{
    if (!inSession()) {
        KR_LOG_ERROR(QStringLiteral("No more download folders. Session is stopped or needs to be stopped."));
        return;
    }
    if (!monitoredFolder || absent(relpath)) {
        KR_LOG_ERROR(QStringLiteral("One of the following members: monitoredFolder, relpath is nil or has NSNull class type."));
        return;
    }
    // The service makes the folder and writes into it as root: only where the asking user
    // could, and in that user's name.
    const Caller caller = currentCaller(m_callerForTesting);
    const QString path = monitoredFolder->getPath();
    if (path.isNull() || !isPlainAbsolute(path) || !userMayFill(path, caller))
        refuse(QStringLiteral("Refusing to restore a folder into %1: not a place user %2 may write to.").arg(path).arg(caller.uid));
    refuseUnlessOwnerOfPlace(caller, path, QStringLiteral("downloadFolder"));
    const KRMonitoredFolder folder = ownedByCaller(*monitoredFolder, caller);

    const QString guid = GuidGenerator::generate();
    const SessionIds ids = sessionIds(m_sessions.get());
    {
        std::lock_guard<std::mutex> guard(m_monitoredFoldersLock);
        m_monitoredFolders.insert(guid, folder);
    }
    KRFolderOwners::getInstance()->setOwner(path, caller.uid);
    queueJob(clientWorker(), kMethodDownloadFolder, {codableVariant(folder), relpath, guid, ids.clientId, ids.userId});
}

void KRServiceManager::enableWebAccessForShare(const std::optional<ShareInfo>& share, bool enable)
{
    if (!inSession()) {
        KR_LOG_ERROR(QStringLiteral("No more enabling web access. Session is stopped"));
        return;
    }
    if (!share) {
        KR_LOG_ERROR(QStringLiteral("Trying to enable web access for a nil share, or share has the class type NSNull."));
        return;
    }
    queueJob(clientWorker(), kMethodEnableWebAccess, {codableVariant(*share), sessionIds(m_sessions.get()).userId, enable});
}

void KRServiceManager::purgeDeleted(const QString& shareId, const QStringList& folderList)
{
    if (!inSession()) {
        KR_LOG_ERROR(QStringLiteral("No more purge deleted. Session is stopped or needs to be stopped."));
        return;
    }
    if (absent(shareId)) {
        KR_LOG_ERROR(QStringLiteral("One of the following members: shareId, folderList is nil or has NSNull class type."));
        return;
    }
    refuseUnlessOwner(currentCaller(m_callerForTesting), foldersOfShare(m_sessions.get(), shareId), QStringLiteral("purgeDeleted"));
    queueJob(clientWorker(), kMethodPurgeDeleted, {shareId, folderList});
}

void KRServiceManager::purgeVersions(const QString& shareId, const QStringList& items, bool areFolders)
{
    if (!inSession()) {
        KR_LOG_ERROR(QStringLiteral("No more purge versions. Session is stopped or needs to be stopped."));
        return;
    }
    if (absent(shareId)) {
        KR_LOG_ERROR(QStringLiteral("One of the following members: shareId, items is nil or has NSNull class type."));
        return;
    }
    refuseUnlessOwner(currentCaller(m_callerForTesting), foldersOfShare(m_sessions.get(), shareId), QStringLiteral("purgeVersions"));
    queueJob(clientWorker(), kMethodPurgeVersions, {shareId, items, areFolders});
}

void KRServiceManager::revertFile(const QString& shareId, const QString& relpath, const QString& versionId)
{
    if (!inSession()) {
        KR_LOG_ERROR(QStringLiteral("No more revert files. Session is stopped or needs to be stopped."));
        return;
    }
    if (absent(shareId) || absent(relpath) || absent(versionId)) {
        KR_LOG_ERROR(QStringLiteral("One of the following members: shareId, relpath, versionId is nil or has NSNull class type."));
        return;
    }
    refuseUnlessOwner(currentCaller(m_callerForTesting), foldersOfShare(m_sessions.get(), shareId), QStringLiteral("revertFile"));
    queueJob(clientWorker(), kMethodRevertFile, {shareId, relpath, versionId});
}

void KRServiceManager::revertFileReplacingChanges(const QString& shareId, const QString& relpath, const QString& versionId)
{
    if (!inSession()) {
        KR_LOG_ERROR(QStringLiteral("No more revert files. Session is stopped or needs to be stopped."));
        return;
    }
    if (absent(shareId) || absent(relpath) || absent(versionId)) {
        KR_LOG_ERROR(QStringLiteral("One of the following members: shareId, relpath, versionId is nil or has NSNull class type."));
        return;
    }
    refuseUnlessOwner(currentCaller(m_callerForTesting), foldersOfShare(m_sessions.get(), shareId),
                      QStringLiteral("revertFileReplacingChanges"));
    KR_LOG_INFO(QStringLiteral("The revert of %1 in share %2 replaces its changes that are not backed up.").arg(relpath, shareId));
    // Before the job: the version comes back only after the appliance has had the revert.
    KRConfirmedReverts::getInstance()->addRevert(shareId, relpath);
    queueJob(clientWorker(), kMethodRevertFile, {shareId, relpath, versionId});
}

void KRServiceManager::undelete(const QString& shareId, const QString& relpath, bool isFolder)
{
    if (!inSession()) {
        KR_LOG_ERROR(QStringLiteral("No more undelete. Session is stopped or needs to be stopped."));
        return;
    }
    if (absent(shareId) || absent(relpath)) {
        KR_LOG_ERROR(QStringLiteral("One of the following members: shareId, relpath is nil or has NSNull class type."));
        return;
    }
    refuseUnlessOwner(currentCaller(m_callerForTesting), foldersOfShare(m_sessions.get(), shareId), QStringLiteral("undelete"));
    queueJob(clientWorker(), kMethodUndelete, {shareId, relpath, isFolder});
}

void KRServiceManager::postShare(const QString& shareId, const std::optional<ShareInfo>& share)
{
    if (!inSession()) {
        KR_LOG_ERROR(QStringLiteral("No more posting shares. Session is stopped or needs to be stopped."));
        return;
    }
    if (absent(shareId) || !share) {
        KR_LOG_ERROR(QStringLiteral("One of the following members: shareId, share is nil or has NSNull class type."));
        return;
    }
    queueJob(clientWorker(), kMethodPostShare, {shareId, codableVariant(*share)});
}

void KRServiceManager::deleteShare(const QString& shareId)
{
    if (!inSession()) {
        KR_LOG_ERROR(QStringLiteral("No more deleting shares. Session is stopped or needs to be stopped."));
        return;
    }
    if (absent(shareId)) {
        KR_LOG_ERROR(QStringLiteral("One of the following members: shareIdis nil or has NSNull class type."));
        return;
    }
    refuseUnlessOwner(currentCaller(m_callerForTesting), foldersOfShare(m_sessions.get(), shareId), QStringLiteral("deleteShare"));
    queueJob(clientWorker(), kMethodDeleteShare, {shareId});
}

void KRServiceManager::deleteMonitor(const QString& monitorId)
{
    if (!inSession()) {
        KR_LOG_ERROR(QStringLiteral("No more deleting monitors. Session is stopped or needs to be stopped."));
        return;
    }
    if (absent(monitorId)) {
        KR_LOG_ERROR(QStringLiteral("One of the following members: monitorId is nil or has NSNull class type."));
        return;
    }
    refuseUnlessOwner(currentCaller(m_callerForTesting),
                      foldersOfThisComputer(m_sessions.get(),
                                            [&](const SubscriptionInfo& subscription) { return subscription.getMonitorId() == monitorId; }),
                      QStringLiteral("deleteMonitor"));
    queueJob(clientWorker(), kMethodDeleteMonitor, {monitorId});
}

void KRServiceManager::unsubscribe(const QString& subscriptionId)
{
    if (!inSession()) {
        KR_LOG_ERROR(QStringLiteral("No more unsubscribing. Session is stopped or needs to be stopped."));
        return;
    }
    if (absent(subscriptionId)) {
        KR_LOG_ERROR(QStringLiteral("One of the following members: subscriptionId is nil or has NSNull class type."));
        return;
    }
    refuseUnlessOwner(currentCaller(m_callerForTesting), foldersOfSubscription(m_sessions.get(), subscriptionId),
                      QStringLiteral("unsubscribe"));
    queueJob(clientWorker(), kMethodUnsubscribe, {subscriptionId});
}

void KRServiceManager::synchronize(const std::optional<KRMonitoredFolder>& monitoredFolder)
{
    if (!inSession()) {
        KR_LOG_ERROR(QStringLiteral("No more synchronization. Session is stopped or needs to be stopped."));
        return;
    }
    if (!monitoredFolder || monitoredFolder->getShareId().isNull() || monitoredFolder->getMonitorId().isNull()) {
        KR_LOG_ERROR(QStringLiteral(
            "One of the following members: monitoredFolder, shareId, monitorId is nil or has NSNull class type."));
        return;
    }
    // The share's files are written into the folder as root: only where the asking user
    // could, and in that user's name.
    const Caller caller = currentCaller(m_callerForTesting);
    const QString path = monitoredFolder->getPath();
    if (path.isNull() || !isPlainAbsolute(path) || !userMayFill(path, caller))
        refuse(QStringLiteral("Refusing to synchronize into %1: not a place user %2 may write to.").arg(path).arg(caller.uid));
    const KRMonitoredFolder folder = ownedByCaller(*monitoredFolder, caller);
    {
        std::lock_guard<std::mutex> guard(m_monitoredFoldersLock);
        m_monitoredFolders.insert(path, folder);
    }
    KRFolderOwners::getInstance()->setOwner(path, caller.uid);
    queueJob(clientWorker(), kMethodSynchronize, {codableVariant(folder), sessionIds(m_sessions.get()).clientId});
}

void KRServiceManager::stopRestoring(const std::optional<SubscriptionInfo>& subscription)
{
    if (!inSession()) {
        KR_LOG_ERROR(QStringLiteral("No more stop restoring. Session is stopped or needs to be stopped."));
        return;
    }
    if (!subscription) {
        KR_LOG_ERROR(QStringLiteral("One of the following members: subscription nil or has NSNull class type."));
        return;
    }
    refuseUnlessOwner(currentCaller(m_callerForTesting), foldersOfSubscription(m_sessions.get(), subscription->getId()),
                      QStringLiteral("stopRestoring"));
    queueJob(clientWorker(), kMethodStopRestoring, {codableVariant(*subscription)});
}

void KRServiceManager::getFileList(const QString& shareId, const QString& folderId)
{
    // The client asks for file lists through the "Kavro.getFileList" notification.
    Q_UNUSED(shareId);
    Q_UNUSED(folderId);
}

void KRServiceManager::requestFileList(const QVariantMap& userInfo)
{
    if (!inSession()) {
        KR_LOG_ERROR(QStringLiteral("No more file list. Session is stopped or needs to be stopped."));
        return;
    }
    const QVariant shareId = userInfo.value(QStringLiteral("shareId"));
    if (shareId.typeId() != QMetaType::QString || shareId.toString().isNull()) {
        KR_LOG_ERROR(QStringLiteral("Trying to get file list for a nil share or shareId has the class type NSNull."));
        return;
    }
    const QVariant folderId = userInfo.value(QStringLiteral("folderId"));
    QString folder = QStringLiteral("");
    if (folderId.typeId() == QMetaType::QString && !folderId.toString().isNull()) {
        folder = folderId.toString();
    } else if (folderId.isValid() && !folderId.isNull()) {
        KR_LOG_ERROR(QStringLiteral("Trying to get file list for a nil folderId."));
        return;
    }
    queueJob(clientWorker(), kMethodRequestFileList, {shareId.toString(), folder}, KRWorkCapsule::kPriorityMedium);
}

// ---------------------------------------------------------------- forwards and queries

void KRServiceManager::modifyExcludedFolders(const QVariantList& excludedFolders, const QString& subscriptionId)
{
    const std::shared_ptr<KRMonitorManagerProtocol> monitor = m_fileMonitor;
    if (!monitor) {
        KR_LOG_ERROR(QStringLiteral("Cannot change the excluded folders of %1: the monitor daemon is not linked").arg(subscriptionId));
        return;
    }
    // Files of a folder left out of a backup are reported gone from it.
    refuseUnlessOwner(currentCaller(m_callerForTesting), foldersOfSubscription(m_sessions.get(), subscriptionId),
                      QStringLiteral("modifyExcludedFolders"));
    monitor->modifyExcludedFolders(excludedFolders, subscriptionId);
}

bool KRServiceManager::isFolderInsideExcludedFolders(const QString& path)
{
    const std::shared_ptr<KRMonitorManagerProtocol> monitor = m_fileMonitor;
    if (!monitor)
        throw KRException(QStringLiteral("ServiceException"), QStringLiteral("The monitor daemon is not linked"));
    return monitor->isFolderInsideExcludedFolders(path);
}

std::optional<KRFolderTransferInformation> KRServiceManager::getFolderUploadTransferInformation(const QString& subscriptionId)
{
    return folderTransferManager()->getFolderUploadTransferInformation(subscriptionId);
}

QVariantList KRServiceManager::getFoldersTransferInformation()
{
    QVariantList list;
    for (const KRFolderTransferInformation& info : folderTransferManager()->getFoldersTransferInformation())
        list.append(codableVariant(info));
    return list;
}

// ---------------------------------------------------------------- contextual menu

void KRServiceManager::openClientForContextualMenu(const QString& name, const std::function<void(KRClientProxy*)>& now,
                                                   const std::function<void(KRClientProxy*)>& later)
{
    KR_LOG_INFO(QStringLiteral("%1 called").arg(name));
    try {
        KRStatusBarManager* statusBar = m_statusBarManager ? m_statusBarManager : KRStatusBarManager::getInstance();
        statusBar->startApplication(QDir(m_servicePath).filePath(kKavroApplicationNameExt));
        KRClientProxy* client = KRClientProxy::getInstance();
        if (client->pingClient())
            now(client);
        else
            later(client);
    } catch (const KRException& e) {
        KR_LOG_ERROR(QStringLiteral("Exception caught. Exception name = %1, Exception reason = %2").arg(e.name(), e.reason()));
    }
}

void KRServiceManager::contextualMenuAddFoldersToBackup(const QStringList& folderList)
{
    openClientForContextualMenu(
        QStringLiteral("contextualMenuAddFoldersToBackup"),
        [&](KRClientProxy* client) { client->contextualMenuAddFoldersToBackup(folderList); },
        [&](KRClientProxy* client) { client->setContextualMenuFoldersForBackup(folderList); });
}

void KRServiceManager::contextualMenuAddSharesViaWeb(const QStringList& folderList)
{
    openClientForContextualMenu(
        QStringLiteral("contextualMenuAddSharesViaWeb"),
        [&](KRClientProxy* client) { client->contextualMenuAddSharesViaWeb(folderList); },
        [&](KRClientProxy* client) { client->setContextualMenuSharesForWeb(folderList); });
}

void KRServiceManager::contextualMenuAddSharesViaLAN(const QStringList& folderList)
{
    openClientForContextualMenu(
        QStringLiteral("contextualMenuAddSharesViaLAN"),
        [&](KRClientProxy* client) { client->contextualMenuAddSharesViaLAN(folderList); },
        [&](KRClientProxy* client) { client->setContextualMenuSharesForLAN(folderList); });
}

void KRServiceManager::contextualMenuViewFolder(const QString& folder, const QString& shareId, const QString& subscriptionId, qint32 shareType)
{
    openClientForContextualMenu(
        QStringLiteral("contextualMenuViewFolder"),
        [&](KRClientProxy* client) { client->contextualMenuViewFolder(folder, shareId, subscriptionId, shareType); },
        [&](KRClientProxy* client) {
            client->setContextualMenuFolderToView({{QStringLiteral("folder"), folder},
                                                   {QStringLiteral("shareId"), shareId},
                                                   {QStringLiteral("subscriptionId"), subscriptionId},
                                                   {QStringLiteral("shareType"), shareType}});
        });
}
