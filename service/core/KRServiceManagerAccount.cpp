// Web account, restore password and metadata commands, the status queries and the
// forwards to the monitor daemon.
#include "service/core/KRServiceManager.h"

#include "core/records/KRActivityInfo.h"
#include "core/records/KRErrorInfo.h"
#include "core/records/KRWebUserInfo.h"
#include "core/records/MetadataInfo.h"
#include "core/records/UserInfo.h"
#include "core/util/GuidGenerator.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "platform/Clock.h"
#include "platform/SystemInfo.h"
#include "platform/ipc/IpcRuntime.h"
#include "service/core/KRActivityManager.h"
#include "service/core/KRApplianceSessions.h"
#include "service/core/KRBackupOwners.h"
#include "service/core/KRRemoteUserManager.h"
#include "service/core/KRServiceDataStore.h"
#include "service/core/KRSystemNotifications.h"
#include "service/core/ServiceConfig.h"
#include "service/protocol/ClientServlet.h"
#include "service/protocol/UserServlet.h"
#include "service/transfer/KRFileTransferManager.h"
#include "service/work/KRClientWorker.h"
#include "service/work/KRWorkCapsule.h"
#include "service/work/KRWorkMethodNames.h"

#include <QDir>
#include <QHash>

#include <cstdlib>

// Handles the commands that need a direct answer: it calls the session's servlets for the web
// account, passwords and metadata, and the monitor daemon for folder questions. A servlet command
// first takes its servlet and ends if there is none, then looks at the KRErrorInfo the call filled
// in, because a call can fail without throwing. Pictures delivered through metadataReady take
// another path and become low-priority jobs for the client worker. The daemon is reached through
// m_fileMonitor, which may be empty, so each method copies that pointer and tests the copy before
// use.
KR_DEFINE_LOGGER("KRServiceManager")

namespace {

void logCaught(const KRException& e)
{
    KR_LOG_ERROR(QStringLiteral("Exception caught. Name = %1, Reason = %2.").arg(e.name(), e.reason()));
}

// The caller may pass a null pointer when it does not want the details, and the error is then
// dropped. The commands here call this on failure only, so after a success the caller's record
// still holds whatever it held before.
void storeError(KRErrorInfo* outError, const KRErrorInfo& error)
{
    if (outError)
        *outError = error;
}

// Zero means no error. A servlet call reports a failure either through this number or by throwing,
// so testing one of the two is not enough.
bool failed(const KRErrorInfo& error)
{
    return error.getWhatErrors() != 0;
}

} // namespace

std::shared_ptr<UserServlet> KRServiceManager::accountUserServlet() const
{
    // The servlet exists from the user session's opening (the web user is reconciled
    // during the start) until the stop releases it; a stop under way counts as gone.
    if (!m_sessions || m_needsToStop)
        return nullptr;
    // The result can still be null here, so callers test the pointer they get. Holding the shared
    // pointer keeps the servlet alive for the length of their call even if the session lets go of
    // it meanwhile.
    return m_sessions->getUserServlet();
}

std::optional<UserInfo> KRServiceManager::getPresentUser()
{
    return m_sessions ? m_sessions->getUserInfo() : std::nullopt;
}

std::optional<ClientInfo> KRServiceManager::getPresentClient()
{
    return m_sessions ? m_sessions->getClientInfo() : std::nullopt;
}

std::optional<KRWebUserInfo> KRServiceManager::getRemoteUser()
{
    return remoteUserManager()->getWebUser();
}

// Asks the appliance for a remote user first and records the awaited account locally only after
// that call succeeded. The account is completed later, when remoteUserCreated receives a user with
// the same email.
void KRServiceManager::createWebUser(const QString& email, bool enableBackupsForWebAccess)
{
    KR_LOG_INFO(QStringLiteral("Creating web user with email %1").arg(email));
    const std::shared_ptr<UserServlet> servlet = accountUserServlet();
    if (!servlet) {
        // Nothing reached the appliance, so nothing is recorded as awaiting it.
        KR_LOG_ERROR(QStringLiteral("Unable to create remote user with email %1: not in a session").arg(email));
        // Thrown outside the try block below, so this one failure reaches the caller as an
        // exception. A refusal by the appliance or a KRException from the servlet is only logged.
        throw KRException(QStringLiteral("ServiceException"), QStringLiteral("not in a session"));
    }
    try {
        const std::optional<UserInfo> presentUser = getPresentUser();
        UserInfo user;
        user.setId(GuidGenerator::generate());
        user.setEmail(email);
        // The web account takes over the name of the session's present user. Without such a user
        // the name stays empty and the request is still sent.
        user.setName(presentUser ? presentUser->getName() : QString());
        KRErrorInfo error;
        servlet->userCreateRemote(&user, &error);
        if (failed(error)) {
            KR_LOG_ERROR(QStringLiteral("Unable to create remote user with email %1").arg(email));
            return;
        }
        // Must stay behind the error test: a record made for a request the appliance turned down
        // would wait for a user that never arrives.
        remoteUserManager()->createWebUser(email, enableBackupsForWebAccess);
    } catch (const KRException& e) {
        KR_LOG_ERROR(QStringLiteral("Exception caught. Exception name = %1, Exception reason = %2").arg(e.name(), e.reason()));
    }
}

void KRServiceManager::enableWebAccessForNewBackups(bool enable)
{
    KR_LOG_INFO(QStringLiteral("%1 web access for new backups").arg(enable ? QStringLiteral("Enabling") : QStringLiteral("Disabling")));
    dataStore()->setEnableWebAccessForNewBackups(enable);
}

bool KRServiceManager::getEnableWebAccessForNewBackups()
{
    return dataStore()->getEnableWebAccessForNewBackups();
}

qint64 KRServiceManager::getNumberOfFilesOutOfSynch()
{
    return fileTransferManager()->getNumberOfFilesOutOfSynch();
}

QDateTime KRServiceManager::getLastCompletedDate()
{
    return dataStore()->getLastCompletedDate();
}

bool KRServiceManager::fileTransferProcessorIdle()
{
    // Outside a session the answer is true without asking the transfer manager, so a caller
    // waiting for transfers to settle is not held up by a session that has ended.
    return !inSession() || fileTransferManager()->fileTransferProcessorIdle();
}

bool KRServiceManager::fileTransferReporterIdle()
{
    return !inSession() || fileTransferManager()->fileTransferReporterIdle();
}

// Every failure ends in outError: -1 as the other error when there is no servlet or the call
// throws, and the servlet's own error when it reports one. Nothing is written on success, so the
// caller should pass in a record that is clear.
void KRServiceManager::setRestorePassword(const QString& password, const QString& oldPassword, KRErrorInfo* outError)
{
    const std::shared_ptr<UserServlet> servlet = inSession() ? accountUserServlet() : nullptr;
    if (!servlet) {
        KR_LOG_ERROR(QStringLiteral("No more setting passwords. Session is stopped or needs to be stopped."));
        storeError(outError, KRErrorInfo::errorInfoWithOtherError(-1));
        return;
    }
    try {
        KRErrorInfo error;
        // The key comes from the same servlet object that makes the call, so both belong to one
        // session even if the service opens another in the meantime.
        servlet->setRestorePassword(password, oldPassword, servlet->getKey(), &error);
        if (failed(error))
            storeError(outError, error);
    } catch (const KRException& e) {
        logCaught(e);
        storeError(outError, KRErrorInfo::errorInfoWithOtherError(-1));
    }
}

// Returns false both without a session and when the call reports an error. There is no catch here,
// unlike in setRestorePassword, so an exception from the servlet travels on to the caller.
bool KRServiceManager::applyRestorePassword(const QString& userId, const QString& password)
{
    const std::shared_ptr<UserServlet> servlet = inSession() ? accountUserServlet() : nullptr;
    if (!servlet)
        return false;
    KRErrorInfo error;
    const bool applied = servlet->applyRestorePassword(userId, password, servlet->getKey(), &error);
    // A call that failed did not apply the password, whatever the servlet's answer.
    return applied && !failed(error);
}

// An empty result has two meanings, told apart by outError: it is written when the query was
// refused or failed, and left alone when the servlet simply had no answer.
std::optional<MetadataInfo> KRServiceManager::getMetadataInfo(const std::optional<MetadataInfo>& metadata, KRErrorInfo* outError)
{
    const std::shared_ptr<ClientServlet> servlet = inSession() && m_sessions ? m_sessions->getClientServlet() : nullptr;
    if (!servlet) {
        KR_LOG_ERROR(QStringLiteral("No metadata query. Session is not started or we need to stop session."));
        storeError(outError, KRErrorInfo::errorInfoWithOtherError(-1));
        return std::nullopt;
    }
    // A picture of a backup's file is its contents.
    if (metadata) {
        // This uses refusal, which hands back the reason as text, so that the refusal can be
        // turned into the -1 error the caller expects instead of an exception.
        const std::optional<QString> refused = requestGate().refusal(
            requestCaller(), KRRequestGate::Request{.command = QStringLiteral("getMetadataInfo"), .shareIds = {metadata->getShareId()}});
        if (refused) {
            KR_LOG_ERROR(*refused);
            storeError(outError, KRErrorInfo::errorInfoWithOtherError(-1));
            return std::nullopt;
        }
    }
    try {
        KRErrorInfo error;
        // The servlet gets a pointer into the caller's optional, valid for this call only, or null
        // when no metadata was given.
        std::optional<MetadataInfo> answer = servlet->getMetadata(metadata ? &*metadata : nullptr, &error);
        if (failed(error)) {
            storeError(outError, error);
            return std::nullopt;
        }
        return answer;
    } catch (const KRException& e) {
        logCaught(e);
        storeError(outError, KRErrorInfo::errorInfoWithOtherError(-1));
        return std::nullopt;
    }
}

// Sorts out the delivered pictures and queues one job for each that may go to the appliance.
// Elements that do not decode to MetadataInfo are skipped without ending the loop.
void KRServiceManager::metadataReady(const QVariantList& metadata)
{
    if (!inSession()) {
        KR_LOG_WARN(QStringLiteral("No more handling metadata. Session is not started or we need to stop session."));
        return;
    }
    try {
        // Pictures go to the appliance only for the backups of their maker's status item:
        // a share of another user's backup is refused, item by item.
        const KRRequestGate gate = requestGate();
        const KRRequestGate::Caller caller = requestCaller();
        // Remembers the verdict for each share during this call. Ten pictures of one share cost
        // one gate check and one lookup, and a refusal is logged once instead of ten times.
        QHash<QString, bool> shareFound;
        QList<KRWorkCapsulePtr> works;
        for (const QVariant& value : metadata) {
            const MetadataInfo* item = codableFromVariant<MetadataInfo>(value);
            if (!item)
                continue;
            const QString shareId = item->getShareId();
            auto found = shareFound.constFind(shareId);
            if (found == shareFound.constEnd()) {
                const std::optional<QString> refused = gate.refusal(
                    caller, KRRequestGate::Request{.command = QStringLiteral("metadataReady"), .shareIds = {shareId}});
                if (refused)
                    KR_LOG_ERROR(*refused);
                // A share passes only if the service knows it and the gate did not refuse it. The
                // combined answer is stored, so a false one also silences later items of that
                // share.
                found = shareFound.insert(shareId, shareForId(shareId).has_value() && !refused);
            }
            if (!*found)
                continue;
            // The job carries the variant as it was delivered; the decoded item served only to
            // find the share.
            works.append(KRWorkCapsule::workCapsuleWithMethodName(kMethodSetMetadata, QVariantList{value},
                                                                  KRWorkCapsule::kPriorityLow));
        }
        if (!works.isEmpty())
            clientWorker()->addWorks(works, KRWorkCapsule::kPriorityLow);
    } catch (const KRException& e) {
        logCaught(e);
    }
}

void KRServiceManager::forceSynchronization(const QString& subscriptionId, const QString& relpath, bool deepSync,
                                            bool displayActivity)
{
    try {
        // Inside the try block, so a refusal is logged here and skips both the request to the
        // monitor and the activity entry.
        checkRequest(KRRequestGate::Request{.command = QStringLiteral("forceSynchronization"), .subscriptionIds = {subscriptionId}});
        if (const std::shared_ptr<KRMonitorManagerProtocol> monitor = m_fileMonitor)
            monitor->requestSynchronizationForFolder(subscriptionId, relpath, deepSync);
        if (!displayActivity)
            return;
        // The entry needs the backup's local path as its argument. If the subscription is not
        // known, the synchronization has already been requested and only the entry is left out.
        const std::optional<SubscriptionInfo> subscription = subscriptionForId(subscriptionId);
        if (!subscription)
            return;
        KRActivityInfo activity = KRActivityInfo::activityInfoWithClassId(Activity_SynchronizationForced);
        activity.setTimeStamp(Clock::now());
        activity.setArguments(QVariantList{subscription->getLocalPath()});
        activity.setDisplayable(false);
        activityManager()->addActivity(activity);
    } catch (const KRException& e) {
        KR_LOG_ERROR(QStringLiteral("Exception caught. Exception Name = %1. Exception Reason = %2").arg(e.name(), e.reason()));
    }
}

void KRServiceManager::forceSetCompletedFiles(const QVariantList& files)
{
    setCompletedFiles(QVariant(files));
}

void KRServiceManager::pauseMonitor(bool pause)
{
    if (const std::shared_ptr<KRMonitorManagerProtocol> monitor = m_fileMonitor)
        monitor->pauseMonitor(pause);
}

// The answer is false only if the monitor itself says so. With no link, or after a KRException,
// the method falls through to the final true.
bool KRServiceManager::isRootFolderWorkingForSubscriptionId(const QString& subscriptionId)
{
    // Without the monitor's answer the folder counts as working, so nothing is given up.
    try {
        if (const std::shared_ptr<KRMonitorManagerProtocol> monitor = m_fileMonitor)
            return monitor->isRootFolderWorkingForSubscriptionId(subscriptionId);
    } catch (const KRException& e) {
        KR_LOG_ERROR(QStringLiteral("Exception in isRootFolderWorkingForSubscriptionId. Name = %1, Reason = %2")
                         .arg(e.name(), e.reason()));
    }
    return true;
}

std::optional<KRMonitoredFolder> KRServiceManager::getFolderWithSubscriptionId(const QString& subscriptionId)
{
    // No lock around the call: while it waits, this thread serves the monitor's own
    // requests, which take other locks. The link serves several callers at once; an
    // exception reaches the caller.
    const std::shared_ptr<KRMonitorManagerProtocol> monitor = m_fileMonitor;
    // An empty folder, whether from a missing monitor or from the monitor's own answer, passes
    // through withItsMaker unchanged.
    return withItsMaker(monitor ? monitor->getFolderWithSubscriptionId(subscriptionId) : std::nullopt);
}

std::optional<KRMonitoredFolder> KRServiceManager::getFolderWithMonitorId(const QString& monitorId)
{
    const std::shared_ptr<KRMonitorManagerProtocol> monitor = m_fileMonitor;
    return withItsMaker(monitor ? monitor->getFolderWithMonitorId(monitorId) : std::nullopt);
}

std::optional<KRMonitoredFolder> KRServiceManager::withItsMaker(std::optional<KRMonitoredFolder> folder)
{
    // The desktop programs tell their own backups from other users' by this owner: the one
    // the request gate knows, root for a backup nobody is recorded to have made.
    if (folder && !folder->getId().isEmpty()) {
        // For a folder recorded as made by user 501 but reported with owner 0, the owner becomes
        // 501 and the group that user's gid. With no recorded maker the value falls back to root's
        // id.
        const uid_t maker = KRBackupOwners::getInstance()->ownerOf(folder->getId()).value_or(IpcRuntime::rootUid());
        if (folder->getOwnerId().toUInt() != maker) {
            folder->setOwnerId(QVariant::fromValue(quint32(maker)));
            folder->setGroupId(QVariant::fromValue(quint32(SystemInfo::userWithId(maker).gid)));
        }
    }
    return folder;
}

// Clears what the copied installation brought along. The steps depend on their order: the boot
// date is read first, the history folder is removed and made again, and the store is emptied
// before the date is written to it.
void KRServiceManager::resetKavroRestoredFlag()
{
    m_wasKavroRestoredFromAnotherComputer = false;
    KR_LOG_WARN(QStringLiteral("Kavro was copied from another computer. Clearing history."));
    const QDateTime bootDate = KRSystemNotifications::bootVolumeCreationDate();

    // A failed removal is only logged and the reset goes on; the new guids are needed in either
    // case.
    if (QDir(m_historyPath).removeRecursively())
        KR_LOG_INFO(QStringLiteral("Deleted with success folder %1").arg(m_historyPath));
    else
        KR_LOG_ERROR(QStringLiteral("Error deleting folder %1").arg(m_historyPath));

    KR_LOG_INFO(QStringLiteral("Regenerating guids in config file"));
    ServiceConfig* config = ServiceConfig::getInstance();
    config->reassignGuids();
    config->print();

    // The folder removed above has to exist again. If it cannot be made, the whole process ends
    // here, before the data store is touched.
    if (!makeHistoryFolder()) {
        KR_LOG_FATAL(QStringLiteral("Cannot get history folder. Exiting......."));
        std::exit(0);
    }
    KRServiceDataStore* store = dataStore();
    store->clear();
    // Written after clear, so that the emptied store holds the date of the volume this computer
    // started from.
    store->setBootVolumeCreationDate(bootDate);
}
