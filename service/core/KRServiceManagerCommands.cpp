// The folder, restore and share commands of the desktop programs: each checks the session
// and its arguments, passes the request gate, then queues a job for the client worker.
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
#include "service/core/KRBackupOwners.h"
#include "service/core/KRClientProxy.h"
#include "service/core/KRConfirmedReverts.h"
#include "service/core/KRPendingRestores.h"
#include "service/core/KRStatusBarManager.h"
#include "service/core/ServiceConfig.h"
#include "service/transfer/KRFolderTransferManager.h"
#include "service/work/KRClientWorker.h"
#include "service/work/KRWorkMethodNames.h"

#include <QDir>
#include <QFileInfo>

#include <functional>

#include <unistd.h>

// Turns the desktop programs' requests into jobs for the client worker. A job command tests the
// session, then its arguments, then asks the request gate, then stores any record the job relies
// on, and queues the job last. The gate judges a snapshot of the session's backups against the
// caller found by requestCaller, and its refusal leaves the command as an exception. Folder
// records wait in m_monitoredFolders under their own lock, with the caller as owner. The remaining
// methods forward to the monitor daemon, report transfers, or bring up the desktop client for the
// contextual menu.
KR_DEFINE_LOGGER("KRServiceManager")

namespace {

// A text argument that is absent: nil, or the null placeholder (a null text after decoding).
bool absent(const QString& value)
{
    // Null and empty differ here: an empty but non-null text counts as given and passes the
    // argument tests below.
    return value.isNull();
}

// The caller's record of a folder, owned by the caller whatever it claims.
KRMonitoredFolder ownedByCaller(const KRMonitoredFolder& claimed, const KRRequestGate::Caller& caller)
{
    // Works on a copy, so the record the caller passed in keeps its claimed owner and only the
    // stored and queued one carries the caller's ids.
    KRMonitoredFolder folder = claimed.copy();
    folder.setOwnerId(QVariant::fromValue(quint32(caller.uid)));
    folder.setGroupId(QVariant::fromValue(quint32(caller.gid)));
    return folder;
}

using Request = KRRequestGate::Request;
using Write = KRRequestGate::Write;

// The running session's ids at this moment; null texts outside one.
struct SessionIds {
    QString clientId;
    QString userId;
};

// Reads both ids in one place, so that a command puts them into its job as they are when it is
// asked, not as they may be when the job runs. Either id can be null on its own if the session has
// no such record yet.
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

// A job asked for by a user other than root reports to that user, and what it makes is
// that user's; root's, like the service's own, reports to the owner of the folder it names.
void queueJob(KRClientWorker* worker, const QString& name, const QVariantList& params,
              qint32 priority = KRWorkCapsule::kPriorityHigh, std::optional<uid_t> requester = std::nullopt)
{
    const KRWorkCapsulePtr job = KRWorkCapsule::workCapsuleWithMethodName(name, params, priority);
    // An explicitly named requester wins over the connection. The connection can be consulted only
    // here, while the request is being served; the worker runs the job later, apart from it.
    if (!requester)
        if (const Connection* connection = Connection::currentConnection())
            requester = connection->peerUid();
    if (requester && *requester != IpcRuntime::rootUid())
        job->setRequester(*requester);
    // Comes after setRequester, because the worker may take up the job as soon as it is added.
    worker->addWork(job);
}

} // namespace

// ---------------------------------------------------------------- the request gate

KRRequestGate KRServiceManager::requestGate() const
{
    // The gate receives its own lists of the session's backups, so one gate gives consistent
    // answers while the session changes. Commands that search and then check, such as
    // removeFolderFromBackup, therefore keep using the same gate. Without sessions the lists stay
    // empty.
    KRRequestGate::Facts facts;
    if (m_sessions) {
        if (const std::optional<ClientInfo> client = m_sessions->getClientInfo())
            facts.clientId = client->getId();
        facts.subscriptions = m_sessions->getSubscriptions().values();
        facts.shares = m_sessions->getUserShares().values();
        facts.monitors = m_sessions->getMonitors().values();
    }
    // Unlike the lists above, the owner is looked up when the gate asks for it, so it reflects the
    // records at that moment.
    facts.recordedOwner = [](const QString& subscriptionId) { return KRBackupOwners::getInstance()->ownerOf(subscriptionId); };
    return KRRequestGate(std::move(facts), IpcRuntime::rootUid());
}

// Looks for the caller in a fixed order: the sender passed in, the uid set for testing, then the
// peer of the current connection. A notification's sender has to be passed in, since that uid does
// not come from a connection.
KRRequestGate::Caller KRServiceManager::requestCaller(std::optional<uid_t> sender) const
{
    std::optional<uid_t> uid = sender;
    if (!uid && m_callerForTesting)
        uid = uid_t(*m_callerForTesting);
    if (!uid)
        if (const Connection* connection = Connection::currentConnection())
            uid = connection->peerUid();
    // With no sender and no connection the request is the service's own, so it is judged with the
    // process's effective ids and no appliance user.
    if (!uid)
        return KRRequestGate::Caller{::geteuid(), ::getegid(), QString()};
    const SystemInfo::ConsoleUser user = SystemInfo::userWithId(*uid);
    ServiceConfig* config = m_sessions ? m_sessions->getServiceConfig() : ServiceConfig::getInstance();
    // The appliance's id for the user is found by account name. A uid without a name is not looked
    // up and gets an empty id, so it matches no configured user by accident.
    const QString applianceUserId = user.name.isEmpty() ? QString() : config->getUserId(user.name);
    return KRRequestGate::Caller{*uid, user.gid, applianceUserId};
}

// Returns nothing, so a refusal can stop a command only by throwing. Commands call it before they
// store or queue anything, which means a refused request leaves no trace behind.
void KRServiceManager::checkRequest(const Request& request, std::optional<uid_t> sender) const
{
    requestGate().check(requestCaller(sender), request);
}

// ---------------------------------------------------------------- job commands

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
    checkRequest(Request{.command = QStringLiteral("addFolderToBackup"), .foldersRead = {folderPath}});
    const KRRequestGate::Caller caller = requestCaller();

    // The session ids are read before the folder lock is taken, so the two are not held together.
    const SessionIds ids = sessionIds(m_sessions.get());
    QVariantList params{folderPath, ids.clientId, ids.userId};
    {
        std::lock_guard<std::mutex> guard(m_monitoredFoldersLock);
        if (monitoredFolder) {
            const KRMonitoredFolder folder = ownedByCaller(*monitoredFolder, caller);
            m_monitoredFolders.insert(folderPath, folder);
            params.append(codableVariant(folder));
        } else {
            // An earlier request for the same path may have left a record. It must go, or this
            // backup would be made with settings that nobody gave this time.
            m_monitoredFolders.remove(folderPath);
        }
    }
    // Queued after the lock is released and the map is up to date, so a job that starts at once
    // finds the right record for its path.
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
    // The first of this computer's backups of exactly that folder; for a user other than
    // root, the first one that user made, when one is.
    const KRRequestGate gate = requestGate();
    const KRRequestGate::Caller caller = requestCaller();
    std::optional<KRRequestGate::Backup> found;
    for (const KRRequestGate::Backup& backup : gate.backups()) {
        if (backup.subscription.getLocalPath() != folderPath)
            continue;
        // With backups of the folder made by 0, 501 and 501 again and caller 501, the first is
        // taken, replaced by the second, and then kept because its owner already matches. Caller
        // 502 stays with the first, and root does too.
        if (!found || (found->owner != caller.uid && backup.owner == caller.uid && caller.uid != IpcRuntime::rootUid()))
            found = backup;
    }
    // A backup without a monitor id ends here like one that was not found, because the job names
    // the backup to delete by that id.
    if (!found || found->subscription.getMonitorId().isNull()) {
        KR_LOG_ERROR(QStringLiteral("MonitorId not found for path %1.").arg(folderPath));
        return;
    }
    // Uses the gate that supplied the list, so the backup judged is the one that was found. A
    // backup of another user picked for want of a better match is decided upon here.
    gate.check(caller, Request{.command = QStringLiteral("removeFolderFromBackup"),
                               .subscriptionIds = {found->subscription.getId()}});
    queueJob(clientWorker(), kMethodDeleteBackup, {found->subscription.getMonitorId(), folderPath});
}

void KRServiceManager::removeFoldersFromBackup(const QStringList& folderPaths)
{
    KR_LOG_INFO(QStringLiteral("removeFoldersToBackup called"));
    // One try block surrounds the whole loop: the first refused path ends it, and jobs queued for
    // the paths before it stay queued.
    try {
        for (const QString& path : folderPaths)
            removeFolderFromBackup(path);
    } catch (const KRException& e) {
        KR_LOG_ERROR(QStringLiteral("Exception caught. Exception Name = %1. Exception  Reason = %2").arg(e.name(), e.reason()));
    }
}

// Queues nothing: the record is only stored under its path. Outside a session or without a record
// the call does nothing and logs nothing.
void KRServiceManager::addMonitoredFolder(const std::optional<KRMonitoredFolder>& monitoredFolder)
{
    if (!inSession() || !monitoredFolder)
        return;
    // A record of the service's own folders: it names their owner.
    checkRequest(Request{.command = QStringLiteral("addMonitoredFolder"), .foldersRead = {monitoredFolder->getPath()}});
    // The key is taken from the copy owned by the caller, and that copy is what later lookups by
    // path receive.
    const KRMonitoredFolder folder = ownedByCaller(*monitoredFolder, requestCaller());
    std::lock_guard<std::mutex> guard(m_monitoredFoldersLock);
    m_monitoredFolders.insert(folder.getPath(), folder);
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
    // the file comes from a backup the caller may read, goes only where the caller may
    // write, and is written in the caller's name.
    checkRequest(Request{.command = QStringLiteral("downloadFile"),
                         .shareIds = {shareId},
                         .placesWritten = {{localPath, Write::File}}});
    const KRRequestGate::Caller caller = requestCaller();
    // The recorded destination is the normalized path, so /a/b/../c is stored as /a/c. The job
    // below still carries the path as the caller wrote it.
    const QString destination = QDir::cleanPath(localPath);

    // Only a text counts as a transaction. Any other type, or no value, is recorded as a null text
    // and left out of the job, which then has three parameters instead of four.
    const bool hasTransaction = transaction.typeId() == QMetaType::QString;
    // Recorded before the job is queued: once the worker has asked for the file it may arrive at
    // any time, and the record of its destination, uid and gid has to be there by then.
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
    // The service makes the folder and writes into it as root: out of a backup the caller
    // may read, only where the caller could write, and in the caller's name.
    checkRequest(Request{.command = QStringLiteral("downloadFolder"),
                         .shareIds = {monitoredFolder->getShareId()},
                         .monitorIds = {monitoredFolder->getMonitorId()},
                         .placesWritten = {{monitoredFolder->getPath(), Write::Folder}}});
    // Built after the check and from the same record, so the path that was judged is the path that
    // the job will use.
    const KRMonitoredFolder folder = ownedByCaller(*monitoredFolder, requestCaller());

    // Each download gets a fresh key. The record is stored under this guid and not under its path,
    // and the job carries the same guid, so two downloads into one folder do not overwrite each
    // other's records.
    const QString guid = GuidGenerator::generate();
    const SessionIds ids = sessionIds(m_sessions.get());
    {
        std::lock_guard<std::mutex> guard(m_monitoredFoldersLock);
        m_monitoredFolders.insert(guid, folder);
    }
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
    // The gate is asked about the id inside the record, so the caller needs no separate share id;
    // the job then takes the whole record.
    checkRequest(Request{.command = QStringLiteral("enableWebAccessForShare"), .shareIds = {share->getId()}});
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
    checkRequest(Request{.command = QStringLiteral("purgeDeleted"), .shareIds = {shareId}});
    // The folder list goes along as it came, an empty one included; only the share id is tested in
    // this command.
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
    checkRequest(Request{.command = QStringLiteral("purgeVersions"), .shareIds = {shareId}});
    // Files and folders share this one command. The flag tells the job how to read the items, so a
    // single request cannot mix the two kinds.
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
    // The appliance puts the version back into every folder here that holds the share.
    checkRequest(Request{.command = QStringLiteral("revertFile"), .shareIds = {shareId}, .filesPutBack = {{shareId, relpath}}});
    queueJob(clientWorker(), kMethodRevertFile, {shareId, relpath, versionId});
}

// Runs the same job as revertFile with the same parameters. The difference lies in the entry made
// in KRConfirmedReverts, which marks the loss of changes not backed up as accepted for this share
// and path.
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
    // Must precede the entry below: a refused request that had already been entered would leave a
    // confirmation nobody was entitled to give.
    checkRequest(Request{.command = QStringLiteral("revertFileReplacingChanges"),
                         .shareIds = {shareId},
                         .filesPutBack = {{shareId, relpath}}});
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
    // Bringing a file back writes to disk just as a revert does, so the same two questions are put
    // to the gate.
    checkRequest(Request{.command = QStringLiteral("undelete"), .shareIds = {shareId}, .filesPutBack = {{shareId, relpath}}});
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
    // A change of a share the service knows; else a new share, of a part of the backup its
    // record names.
    const KRRequestGate gate = requestGate();
    Request request{.command = QStringLiteral("postShare")};
    // The share is looked up in the gate's own snapshot, so the choice between the two cases and
    // the check that follows rest on the same facts. For a known share the monitor id in the
    // caller's record is not consulted.
    if (gate.share(shareId))
        request.shareIds = QStringList{shareId};
    else if (!share->getMonitorId().isEmpty())
        request.monitorIds = QStringList{share->getMonitorId()};
    gate.check(requestCaller(), request);
    // The job gets the share id as its own parameter beside the record, so it does not have to
    // rely on the id the record holds.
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
    checkRequest(Request{.command = QStringLiteral("deleteShare"), .shareIds = {shareId}});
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
    // The gate and the job are given the same monitor id, unlike in removeFolderFromBackup, where
    // the id is first searched for by folder path.
    checkRequest(Request{.command = QStringLiteral("deleteMonitor"), .monitorIds = {monitorId}});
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
    checkRequest(Request{.command = QStringLiteral("unsubscribe"), .subscriptionIds = {subscriptionId}});
    queueJob(clientWorker(), kMethodUnsubscribe, {subscriptionId});
}

void KRServiceManager::synchronize(const std::optional<KRMonitoredFolder>& monitoredFolder)
{
    if (!inSession()) {
        KR_LOG_ERROR(QStringLiteral("No more synchronization. Session is stopped or needs to be stopped."));
        return;
    }
    // Both ids are needed before the gate is asked, since the request names the share to read and
    // the monitor it belongs to. Only null is turned away here, as in the other argument tests.
    if (!monitoredFolder || monitoredFolder->getShareId().isNull() || monitoredFolder->getMonitorId().isNull()) {
        KR_LOG_ERROR(QStringLiteral(
            "One of the following members: monitoredFolder, shareId, monitorId is nil or has NSNull class type."));
        return;
    }
    // The share's files are written into the folder as root: only where the asking user
    // could, and in that user's name.
    checkRequest(Request{.command = QStringLiteral("synchronize"),
                         .shareIds = {monitoredFolder->getShareId()},
                         .monitorIds = {monitoredFolder->getMonitorId()},
                         .placesWritten = {{monitoredFolder->getPath(), Write::Folder}}});
    const KRMonitoredFolder folder = ownedByCaller(*monitoredFolder, requestCaller());
    {
        std::lock_guard<std::mutex> guard(m_monitoredFoldersLock);
        // Stored under the path, as addFolderToBackup does, so a synchronization replaces an
        // earlier record of the same folder. The lock ends before the job is queued.
        m_monitoredFolders.insert(folder.getPath(), folder);
    }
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
    checkRequest(Request{.command = QStringLiteral("stopRestoring"), .subscriptionIds = {subscription->getId()}});
    // The job takes the whole subscription record, while the gate has judged the id in it.
    queueJob(clientWorker(), kMethodStopRestoring, {codableVariant(*subscription)});
}

void KRServiceManager::getFileList(const QString& shareId, const QString& folderId)
{
    // The client asks for file lists through the "Kavro.getFileList" notification.
    Q_UNUSED(shareId);
    Q_UNUSED(folderId);
}

// Arrives as a notification with loosely typed values, so the types are examined here. The
// sender's uid is passed to both the gate and the job, so the right user is judged and gets the
// report.
void KRServiceManager::requestFileList(const QVariantMap& userInfo, uid_t sender)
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
    // Three cases: a text names the folder, a missing value leaves the folder text empty and the
    // request goes on, and a value of another type, such as the number 7, ends the request.
    if (folderId.typeId() == QMetaType::QString && !folderId.toString().isNull()) {
        folder = folderId.toString();
    } else if (folderId.isValid() && !folderId.isNull()) {
        KR_LOG_ERROR(QStringLiteral("Trying to get file list for a nil folderId."));
        return;
    }
    checkRequest(Request{.command = QStringLiteral("getFileList"), .shareIds = {shareId.toString()}}, sender);
    // Runs at medium priority, behind the folder and share commands, which use the high default of
    // queueJob.
    queueJob(clientWorker(), kMethodRequestFileList, {shareId.toString(), folder}, KRWorkCapsule::kPriorityMedium, sender);
}

// ---------------------------------------------------------------- forwards and queries

void KRServiceManager::modifyExcludedFolders(const QVariantList& excludedFolders, const QString& subscriptionId)
{
    // The local copy keeps the link object alive through the check and the call, even if the
    // member is reset by another thread in between.
    const std::shared_ptr<KRMonitorManagerProtocol> monitor = m_fileMonitor;
    if (!monitor) {
        KR_LOG_ERROR(QStringLiteral("Cannot change the excluded folders of %1: the monitor daemon is not linked").arg(subscriptionId));
        return;
    }
    // Files of a folder left out of a backup are reported gone from it.
    checkRequest(Request{.command = QStringLiteral("modifyExcludedFolders"), .subscriptionIds = {subscriptionId}});
    monitor->modifyExcludedFolders(excludedFolders, subscriptionId);
}

bool KRServiceManager::isFolderInsideExcludedFolders(const QString& path)
{
    const std::shared_ptr<KRMonitorManagerProtocol> monitor = m_fileMonitor;
    // Throws instead of returning a value, because neither true nor false would be a correct
    // answer while the daemon cannot be asked. The method above has no result and can simply log.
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
    // Each record is wrapped as a variant, the form in which lists leave the service. With no
    // transfers the list is empty, not invalid.
    QVariantList list;
    for (const KRFolderTransferInformation& info : folderTransferManager()->getFoldersTransferInformation())
        list.append(codableVariant(info));
    return list;
}

// ---------------------------------------------------------------- contextual menu

void KRServiceManager::openClientForContextualMenu(const QString& name, const std::function<void(KRClientProxy*)>& now,
                                                   const std::function<void(KRClientProxy*)>& later)
{
    // Shared course of the contextual-menu commands. The client is started first and then pinged:
    // if it answers, the request is delivered at once, otherwise it is left with the proxy.
    // Exactly one of the two functions is called.
    KR_LOG_INFO(QStringLiteral("%1 called").arg(name));
    try {
        // A manager set on this object is preferred, and the shared instance is used only when
        // none is set.
        KRStatusBarManager* statusBar = m_statusBarManager ? m_statusBarManager : KRStatusBarManager::getInstance();
        statusBar->startApplication(QDir(m_servicePath).filePath(kKavroApplicationNameExt));
        KRClientProxy* client = KRClientProxy::getInstance();
        // A program started a moment ago may not answer yet. That is an ordinary case and leads to
        // the later function, not to an error.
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
    // The functions capture the arguments by reference. This holds because they are called before
    // openClientForContextualMenu returns; storing them for later use would leave the references
    // dangling.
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
    // Needs four values where the other menu commands need one list. A running client gets them as
    // separate arguments.
    openClientForContextualMenu(
        QStringLiteral("contextualMenuViewFolder"),
        [&](KRClientProxy* client) { client->contextualMenuViewFolder(folder, shareId, subscriptionId, shareType); },
        [&](KRClientProxy* client) {
            // For a client that does not answer yet, the four values are packed into one map, so
            // they are kept and fetched together. The key names are what the reader has to use, so
            // a change here needs the same change there.
            client->setContextualMenuFolderToView({{QStringLiteral("folder"), folder},
                                                   {QStringLiteral("shareId"), shareId},
                                                   {QStringLiteral("subscriptionId"), subscriptionId},
                                                   {QStringLiteral("shareType"), shareType}});
        });
}
