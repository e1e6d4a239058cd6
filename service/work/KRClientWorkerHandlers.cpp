// The handlers of the jobs that make one appliance call each. They run on the job
// thread only; processWork is their one caller.
#include "service/work/KRClientWorker.h"

#include "core/records/KRActivityInfo.h"
#include "core/records/KRMonitoredFolder.h"
#include "core/records/MetadataInfo.h"
#include "core/records/RecordValue.h"
#include "core/records/ShareInfo.h"
#include "core/records/SubscriptionInfo.h"
#include "core/records/UserInfo.h"
#include "core/util/GuidGenerator.h"
#include "core/util/KRLog.h"
#include "core/util/NSCatArray.h"
#include "core/util/NSCatFileManager.h"
#include "core/util/NSCatString.h"
#include "platform/Clock.h"
#include "platform/ipc/IpcRuntime.h"
#include "core/records/KRWebUserInfo.h"
#include "core/records/MonitorInfo.h"
#include "service/core/KRActivityManager.h"
#include "service/core/KRBackupOwners.h"
#include "service/core/KRRemoteUserManager.h"
#include "service/core/KRServiceDataStore.h"
#include "service/protocol/ClientServlet.h"
#include "service/protocol/UserServlet.h"
#include "service/work/KRClientWorkerException.h"
#include "service/work/KRWorkMethodNames.h"

#include <functional>

// The same logger name as in KRClientWorker.cpp, so a job's lines and the thread's lines appear
// under one name.
KR_DEFINE_LOGGER("KRClientWorker")

namespace {

// When a failed call becomes an activity: A for other, transport and HTTP errors only;
// B as A, and also for a fault whose code is neither 0 nor the spared one; C always.
enum class FailureRule { A, B, C };

// What a failing job posts; filled by the job's body before its appliance call. No
// class id, no activity.
struct FailureActivity {
    // The body may change this once the parameters show which case it is. Until then the class
    // given at the start counts, so a failure while reading the parameters is reported under that
    // one.
    QString classId;
    // An invalid variant means that the activity gets no argument. A null string stored here is
    // still a valid variant and is added.
    QVariant argument;
    bool displayable = true;
};

// A path without components gives a null string.
QString lastComponent(const QString& path)
{
    const QStringList components = NSCatString::pathComponents(path);
    return components.isEmpty() ? QString() : components.last();
}

// The names of a list of wire paths, in local form.
QString namesOf(const QStringList& paths)
{
    return NSCatFileManager::convertFromWindowsLegalPath(NSCatArray::commaSeparatedFileNames(paths));
}

// A parameter that has no string form comes out as an empty string and raises nothing, unlike a
// wrong type in record below.
QString text(const KRWorkCapsule& work, quint32 index)
{
    return work.paramAtIndex(index).toString();
}

// Returns a copy, so a handler may change the record without touching the capsule's parameter. A
// wrong type raises a plain KRException, which runReportingJob counts as a failure under every
// rule.
template <class T>
T record(const KRWorkCapsule& work, quint32 index, const char* className)
{
    const T* value = codableFromVariant<T>(work.paramAtIndex(index));
    if (!value)
        throw KRException(NSInvalidArgumentException, QStringLiteral("Parameter %1 of %2 is not a %3")
                                                          .arg(QString::number(index), work.getMethodName(),
                                                               QString::fromLatin1(className)));
    return *value;
}

// Takes and returns the shared pointer by value. The temporary keeps the servlet alive until the
// call made on it has returned, even if the session's servlet is replaced or dropped meanwhile.
template <class S>
std::shared_ptr<S> required(std::shared_ptr<S> servlet)
{
    // Without a session no call can be made: a failure of the job like any other.
    if (!servlet)
        throw KRClientWorkerException(KRErrorInfo::errorInfoWithOtherError(-1),
                                      QStringLiteral("No appliance session to send the job to"));
    return servlet;
}

// The handlers judge a call by the record they passed in, where 0 means no error of any kind.
bool failed(const KRErrorInfo& error)
{
    return error.getWhatErrors() != 0;
}

// The record travels inside the exception, because setsFailure needs it later to tell an XML-RPC
// fault from the other errors. Callers build the reason text before this check, so it is put
// together on success too.
void raiseOnError(const KRErrorInfo& error, const QString& reason)
{
    if (failed(error))
        throw KRClientWorkerException(error, reason);
}

void logCaught(const KRException& e)
{
    KR_LOG_ERROR(QStringLiteral("Exception caught.\nException name = %1.\nException reason = %2").arg(e.name(), e.reason()));
}

void logCaughtShort(const KRException& e)
{
    KR_LOG_ERROR(QStringLiteral("Exception caught.\nName = %1.\nReason = %2").arg(e.name(), e.reason()));
}

// The order of the tests matters: rule C needs no record at all, while A and B post nothing
// without one. Take rule B with 22 spared, as in handlePostShare: an HTTP error gives true, a
// fault with code 5 gives true, and faults 22 and 0 give false. Under rule A each of these faults
// gives false, unless the record also carries one of the other errors. A false result only holds
// back the activity; the exception has been logged by then.
bool setsFailure(FailureRule rule, qint32 sparedFault, const std::optional<KRErrorInfo>& error)
{
    if (rule == FailureRule::C)
        return true;
    if (!error)
        return false;
    if (error->isError(ErrorOther | ErrorCURL | ErrorHTTP))
        return true;
    return rule == FailureRule::B && error->isError(ErrorXMLRPC) && error->getXMLRPCFaultCode() != 0
        && error->getXMLRPCFaultCode() != sparedFault;
}

// A fresh subscription is active; the record's own default is not relied on.
SubscriptionInfo newSubscription()
{
    // Fills in what all new subscriptions share. The type, share, local path and client are left
    // to the caller. The id has to be set here, before a MadeSubscription is built, because that
    // reads it.
    SubscriptionInfo subscription = SubscriptionInfo::subscriptionInfo();
    subscription.setState(1);
    subscription.setId(GuidGenerator::generate());
    subscription.setAction(1); // add
    return subscription;
}

// A subscription this computer asks for is recorded as made by the job's requester (root
// for the service's own jobs) before the appliance hears of it, so that no later request
// can claim it; the record goes again when the appliance does not take it.
class MadeSubscription {
public:
    MadeSubscription(const SubscriptionInfo& subscription, const KRWorkCapsule& work) : m_id(subscription.getId())
    {
        // If the record cannot be kept, the constructor throws. The caller then never reaches its
        // subscribe call, and the destructor does not run, so nothing is forgotten that was not
        // recorded. A job without a requester is recorded under root's uid.
        if (!KRBackupOwners::getInstance()->record(m_id, work.getRequester().value_or(IpcRuntime::rootUid())))
            throw KRClientWorkerException(std::nullopt, QStringLiteral("Cannot record who made the subscription %1").arg(m_id));
    }
    // Runs on every way out of the caller's block. When subscribe fails, the exception unwinds the
    // block first, so the record is already gone when the caller's catch part starts its own
    // roll-back.
    ~MadeSubscription()
    {
        if (!m_taken)
            KRBackupOwners::getInstance()->forget(m_id);
    }
    MadeSubscription(const MadeSubscription&) = delete;
    MadeSubscription& operator=(const MadeSubscription&) = delete;
    // Const with a mutable flag, since the callers hold their instance as a const local. Call it
    // only after the error check that follows subscribe; before that, a refused subscription would
    // keep its record.
    void taken() const { m_taken = true; }

private:
    QString m_id;
    mutable bool m_taken = false;
};

// The common course of a job that reports its failures as an activity.
void runReportingJob(FailureRule rule, qint32 sparedFault, FailureActivity& activity, const std::function<void()>& body)
{
    // The activity comes in by reference and is shared with the body. After an exception it holds
    // whatever the body had filled in up to then, and that is what gets posted.
    bool failure = false;
    try {
        body();
    } catch (const KRClientWorkerException& e) {
        // This catch must stand before the one for KRException, its base class. The other way
        // round every failure would land there and be posted, and the rule would have no effect.
        logCaught(e);
        failure = setsFailure(rule, sparedFault, e.errorInfo());
    } catch (const KRException& e) {
        logCaught(e);
        // A plain KRException comes from something other than a checked appliance call, such as a
        // parameter of the wrong type, and is posted whatever the rule. Other standard exceptions
        // are not caught here; they go up to workerProc, which logs them without an activity.
        failure = true;
    }
    // A null class can also be the body's choice: handleEnableWebAccess leaves it so for share
    // types it has no activity for.
    if (!failure || activity.classId.isNull())
        return;
    KRActivityInfo info = KRActivityInfo::activityInfoWithClassId(activity.classId);
    info.setTimeStamp(Clock::now());
    if (activity.argument.isValid())
        info.addArgument(activity.argument);
    info.setDisplayable(activity.displayable);
    // Still runs inside the handler, and so within the audience that processWork set for the job's
    // requester.
    KRActivityManager::getInstance()->addActivity(info);
}

} // namespace

void KRClientWorker::installHandlers()
{
    // Turns a member function into a Handler. It captures the bare pointer, so the handlers are
    // good only while the worker lives; the destructor waits for the thread through stop before
    // anything is destroyed.
    const auto bind = [this](void (KRClientWorker::*handler)(const KRWorkCapsule&)) {
        return [this, handler](const KRWorkCapsule& work) { (this->*handler)(work); };
    };
    // Replaces the whole table and takes no lock, which is fine in the constructor, where no other
    // thread knows the worker yet. Called later, it would discard what setHandler had put in. The
    // names must stay the same set as in jobNames.
    m_handlers = {
        {kMethodRequestFileList, bind(&KRClientWorker::handleRequestFileList)},
        {kMethodSetMetadata, bind(&KRClientWorker::handleSetMetadata)},
        {kMethodDeleteMonitor, bind(&KRClientWorker::handleDeleteMonitor)},
        {kMethodSetUserInfo, bind(&KRClientWorker::handleSetUserInfo)},
        {kMethodGetFiles, bind(&KRClientWorker::handleGetFiles)},
        {kMethodConfirmFileOp, bind(&KRClientWorker::handleConfirmFileOp)},
        {kMethodPurgeDeleted, bind(&KRClientWorker::handlePurgeDeleted)},
        {kMethodPurgeVersions, bind(&KRClientWorker::handlePurgeVersions)},
        {kMethodRevertFile, bind(&KRClientWorker::handleRevertFile)},
        {kMethodUndelete, bind(&KRClientWorker::handleUndelete)},
        {kMethodPostShare, bind(&KRClientWorker::handlePostShare)},
        {kMethodDeleteShare, bind(&KRClientWorker::handleDeleteShare)},
        {kMethodUnsubscribe, bind(&KRClientWorker::handleUnsubscribe)},
        {kMethodRequestSynchronization, bind(&KRClientWorker::handleRequestSynchronization)},
        {kMethodSetSubscriptionInfo, bind(&KRClientWorker::handleSetSubscriptionInfo)},
        {kMethodDeleteBackup, bind(&KRClientWorker::handleDeleteBackup)},
        {kMethodSynchronize, bind(&KRClientWorker::handleSynchronize)},
        {kMethodStopRestoring, bind(&KRClientWorker::handleStopRestoring)},
        {kMethodAddBackup, bind(&KRClientWorker::handleAddBackup)},
        {kMethodDownloadFolder, bind(&KRClientWorker::handleDownloadFolder)},
        {kMethodEnableWebAccess, bind(&KRClientWorker::handleEnableWebAccess)},
    };
}

// ---- jobs whose failures are only logged ----

void KRClientWorker::handleRequestFileList(const KRWorkCapsule& work)
{
    // There is no catch here. A missing session or a bad parameter goes up to workerProc and is
    // logged there, while an error of the call itself is logged below with the job's ids.
    const QString shareId = text(work, 0);
    const QString folderId = text(work, 1);
    KRErrorInfo error;
    required(getUserServlet())->requestFileList(shareId, folderId, &error);
    if (failed(error))
        KR_LOG_ERROR(QStringLiteral("Error while processing method %1 with params shareId = %2 folderId = %3. Error nfo = %4")
                         .arg(work.getMethodName(), shareId, folderId, error.description()));
}

void KRClientWorker::handleSetMetadata(const KRWorkCapsule& work)
{
    // The jobs of this kind that wait at low priority are the ones removeWorks can take out again.
    // As in the handler above, exceptions are left to workerProc.
    const MetadataInfo metadata = record<MetadataInfo>(work, 0, "MetadataInfo");
    KRErrorInfo error;
    required(getClientServlet())->setMetadata(&metadata, &error);
    if (failed(error))
        KR_LOG_ERROR(QStringLiteral("Error while processing method %1 with params metadata = %2.\nError Info = %3")
                         .arg(work.getMethodName(), metadata.description(), error.description()));
}

void KRClientWorker::handleDeleteMonitor(const KRWorkCapsule& work)
{
    try {
        const QString monitorId = text(work, 0);
        KRErrorInfo error;
        // The same call as in handleDeleteBackup, but here a failure stays in the log, while that
        // job turns it into an activity for the user.
        required(getUserServlet())->deleteMonitor(monitorId, &error);
        if (failed(error))
            KR_LOG_ERROR(QStringLiteral("Error while processing method %1 with params monitorId = %2.\nError Info = %3")
                             .arg(work.getMethodName(), monitorId, error.description()));
    } catch (const KRException& e) {
        // Nothing more comes of it, but the log keeps why.
        logCaught(e);
    }
}

void KRClientWorker::handleSetUserInfo(const KRWorkCapsule& work)
{
    try {
        const UserInfo user = record<UserInfo>(work, 0, "UserInfo");
        KR_LOG_INFO(QStringLiteral("Changing information for user named %1.").arg(user.getName()));
        KRErrorInfo error;
        required(getUserServlet())->setUserInfo(&user, &error);
        // Raised only to be caught a few lines below, so that a missing session, a wrong parameter
        // and a refused call all reach the log by one path.
        raiseOnError(error, QStringLiteral("Failed to set user info %1.\nError info = %2.")
                                .arg(user.description(), error.description()));
    } catch (const KRException& e) {
        logCaught(e);
    }
}

void KRClientWorker::handleRequestSynchronization(const KRWorkCapsule&)
{
    try {
        KR_LOG_INFO(QStringLiteral("Requesting synchronization."));
        KRErrorInfo error;
        required(getClientServlet())->requestSynchronization(&error);
        raiseOnError(error, QStringLiteral("Failed to request synchronization. Error info = %1.").arg(error.description()));
    } catch (const KRException& e) {
        logCaughtShort(e);
    }
}

void KRClientWorker::handleConfirmFileOp(const KRWorkCapsule& work)
{
    try {
        KR_LOG_INFO(QStringLiteral("Confirming file op."));
        // Passed on as the variant it came in, without a check of its type.
        const QVariant cookie = work.paramAtIndex(0);
        KRErrorInfo error;
        required(getClientServlet())->confirmFileOp(cookie, &error);
        // A lost confirmation is not retried, but it is not silent either.
        raiseOnError(error, QStringLiteral("Failed to confirm file op. Error info = %1.").arg(error.description()));
    } catch (const KRException& e) {
        logCaughtShort(e);
    }
}

void KRClientWorker::handleSetSubscriptionInfo(const KRWorkCapsule& work)
{
    try {
        KR_LOG_INFO(QStringLiteral("Setting subscription info."));
        // Sends the record as the job brought it; only its type is checked. A wrong type ends in
        // the catch below before any call is made.
        const SubscriptionInfo subscription = record<SubscriptionInfo>(work, 0, "SubscriptionInfo");
        KRErrorInfo error;
        required(getClientServlet())->setSubscriptionInfo(&subscription, &error);
        raiseOnError(error, QStringLiteral("Failed to set subscription info %1. Error info = %2.")
                                .arg(subscription.description(), error.description()));
    } catch (const KRException& e) {
        logCaughtShort(e);
    }
}

// ---- jobs whose failures become activities ----

void KRClientWorker::handleGetFiles(const KRWorkCapsule& work)
{
    // The member left out keeps its default, so this activity is displayable. The same holds for
    // the other jobs that give only two values.
    FailureActivity activity{Activity_FailedToDownloadFiles, {}};
    runReportingJob(FailureRule::A, 0, activity, [&] {
        const QString shareId = text(work, 0);
        const QString localPath = text(work, 1);
        const QString relpath = text(work, 2);
        // Only a count of exactly four brings a transaction. With three parameters, or with five,
        // the call gets an empty string.
        const QString transaction = work.paramCount() == 4 ? text(work, 3) : QStringLiteral("");
        // Set before the call, so that a failed download can name its file. The whole path is
        // converted to local form first and then cut, whereas the revert and undelete jobs cut
        // first and convert the last part.
        activity.argument = lastComponent(NSCatFileManager::convertFromWindowsLegalPath(relpath));
        KR_LOG_INFO(QStringLiteral("Downloading file %1 from shareId %2 for local path %3").arg(relpath, shareId, localPath));
        KRErrorInfo error;
        // Only the local path is converted to the wire's form here. The relative path is sent as
        // it came, as it is in wire form already.
        required(getUserServlet())
            ->getFiles(shareId, NSCatFileManager::convertToWindowsLegalPath(localPath), relpath, transaction, &error);
        raiseOnError(error, QStringLiteral("Failed to execute getFiles for shareId %1 for device path %2 and local path "
                                           "%3. Error Info = %4")
                                .arg(shareId, relpath, localPath, error.description()));
    });
}

void KRClientWorker::handlePurgeDeleted(const KRWorkCapsule& work)
{
    FailureActivity activity{Activity_FailedToPurgeDeleted, {}};
    runReportingJob(FailureRule::A, 0, activity, [&] {
        const QString shareId = text(work, 0);
        const QStringList folders = work.paramAtIndex(1).toStringList();
        // Filled from the same list that is sent, and before the call. A failure in reading the
        // parameters above posts the activity without names.
        activity.argument = namesOf(folders);
        const QString shown = RecordValue::standardDescription(QVariant(folders));
        KR_LOG_INFO(QStringLiteral("Purging deleted files from folders from shareId %1 for folders %2").arg(shareId, shown));
        KRErrorInfo error;
        required(getUserServlet())->purgeDeleted(shareId, &folders, &error);
        raiseOnError(error, QStringLiteral("Failed to execute purgeDeleted for shareId %1 for folders %2. Error Info = %3")
                                .arg(shareId, shown, error.description()));
    });
}

void KRClientWorker::handlePurgeVersions(const KRWorkCapsule& work)
{
    FailureActivity activity{Activity_FailedToPurgeFileVersions, {}};
    runReportingJob(FailureRule::A, 0, activity, [&] {
        const QString shareId = text(work, 0);
        const QStringList items = work.paramAtIndex(1).toStringList();
        const bool folders = work.paramAtIndex(2).toBool();
        // The third parameter serves only to choose the activity and the word in the log; the call
        // itself is the same for files and folders. If reading the parameters fails, the file
        // class set at the start is the one reported.
        activity.classId = folders ? Activity_FailedToPurgeFolderVersions : Activity_FailedToPurgeFileVersions;
        activity.argument = namesOf(items);
        const QString shown = RecordValue::standardDescription(QVariant(items));
        KR_LOG_INFO(QStringLiteral("Purge old versions for shareId = %1 for items = %2. These items are %3.")
                        .arg(shareId, shown, folders ? QStringLiteral("folders") : QStringLiteral("files")));
        KRErrorInfo error;
        required(getUserServlet())->purgeVersions(shareId, &items, &error);
        raiseOnError(error, QStringLiteral("Failed to execute purgeVersions for shareId %1 for items %2.\nError Info = %3")
                                .arg(shareId, shown, error.description()));
    });
}

void KRClientWorker::handleRevertFile(const KRWorkCapsule& work)
{
    FailureActivity activity{Activity_FailedToRevertFile, {}};
    runReportingJob(FailureRule::A, 0, activity, [&] {
        const QString shareId = text(work, 0);
        const QString relpath = text(work, 1);
        const QString versionId = text(work, 2);
        // Only the file's own name goes to the user, converted to local form. The full relative
        // path stays in wire form for the call and the log.
        activity.argument = NSCatFileManager::convertFromWindowsLegalPath(lastComponent(relpath));
        KR_LOG_INFO(QStringLiteral("Revert to a previous version a file from shareId = %1, relative path of the file = %2.")
                        .arg(shareId, relpath));
        KRErrorInfo error;
        required(getUserServlet())->revertFile(shareId, relpath, versionId, &error);
        raiseOnError(error, QStringLiteral("Failed to execute revertFile for shareId %1 for relative path %2. Error Info = %3.")
                                .arg(shareId, relpath, error.description()));
        // The browser that asked shows the file's versions: the listing of its folder,
        // asked for once the revert is done, carries the version the revert made.
        const QString folder = relpath.section(QLatin1Char('/'), 0, -2);
        // The section above drops the last part of the path: "a/b/c.txt" gives "a/b", and a bare
        // "c.txt" gives an empty string. The listing gets a record of its own, so its outcome
        // stays apart from that of the revert.
        KRErrorInfo listed;
        getUserServlet()->requestFileList(shareId, folder, &listed);
        // The revert has already succeeded here. Raising would post an activity that says the
        // revert failed, so a failed listing is only logged.
        if (failed(listed))
            KR_LOG_ERROR(QStringLiteral("Failed to list folder %1 of shareId %2 after a revert. Error Info = %3.")
                             .arg(folder, shareId, listed.description()));
    });
}

void KRClientWorker::handleUndelete(const KRWorkCapsule& work)
{
    FailureActivity activity{Activity_FailedToUndelete, {}};
    runReportingJob(FailureRule::A, 0, activity, [&] {
        const QString shareId = text(work, 0);
        const QString relpath = text(work, 1);
        // Used for the log line only; the call tells files and folders apart by nothing but the
        // path it is given.
        const bool folder = work.paramAtIndex(2).toBool();
        activity.argument = NSCatFileManager::convertFromWindowsLegalPath(lastComponent(relpath));
        KR_LOG_INFO(QStringLiteral("Undelete for shareId = %1 for item with relative path = %2. This item is a %3.")
                        .arg(shareId, relpath, folder ? QStringLiteral("folder") : QStringLiteral("file")));
        KRErrorInfo error;
        required(getUserServlet())->undelete(shareId, relpath, &error);
        raiseOnError(error, QStringLiteral("Failed to execute undelete for shareId %1 for relative path %2. Error Info = %3.")
                                .arg(shareId, relpath, error.description()));
    });
}

void KRClientWorker::handlePostShare(const KRWorkCapsule& work)
{
    FailureActivity activity{Activity_FailedToModifyShare, {}};
    // Rule B makes appliance faults visible as activities too, except those with code 22 or 0,
    // which are only logged.
    runReportingJob(FailureRule::B, 22, activity, [&] {
        const QString shareId = text(work, 0);
        ShareInfo share = record<ShareInfo>(work, 1, "ShareInfo");
        // A job id that differs from the record's own id marks a new share; equal ids mean a
        // change to an existing one. Case is ignored, so "AB12" and "ab12" count as the same
        // share. If the record cannot be read, the class for a change stays in force.
        activity.classId = shareId.compare(share.getId(), Qt::CaseInsensitive) != 0 ? Activity_FailedToCreateShare
                                                                                    : Activity_FailedToModifyShare;
        activity.argument = share.getName();
        // The appliance takes a folder's relative path with its closing "/".
        if (!share.getRelpath().isEmpty() && !share.getRelpath().endsWith(QLatin1Char('/')))
            share.setRelpath(share.getRelpath() + QLatin1Char('/'));
        KR_LOG_INFO(QStringLiteral("Posting shareId %1. Action for this share = %2").arg(shareId, share.getActionAsString()));
        // The recipients are the appliance's to keep; they are never sent back.
        share.setRecipients(QVariant());
        KRErrorInfo error;
        required(getUserServlet())->postShare(shareId, &share, &error);
        raiseOnError(error, QStringLiteral("Failed to execute postShare for shareId %1 and shareInfo \n%2. Error Info = %3.")
                                .arg(shareId, share.description(), error.description()));
    });
}

void KRClientWorker::handleDeleteShare(const KRWorkCapsule& work)
{
    // No argument is ever set in this job, so its activity carries the class and the time alone.
    // The share's name is not among the parameters read here.
    FailureActivity activity{Activity_FailedToRemoveShare, {}};
    runReportingJob(FailureRule::A, 0, activity, [&] {
        const QString shareId = text(work, 0);
        KR_LOG_INFO(QStringLiteral("Deleting shareId %1").arg(shareId));
        KRErrorInfo error;
        required(getUserServlet())->deleteShare(shareId, &error);
        raiseOnError(error, QStringLiteral("Failed to execute deleteShare for shareId %1. Error info = %2.")
                                .arg(shareId, error.description()));
    });
}

void KRClientWorker::handleUnsubscribe(const KRWorkCapsule& work)
{
    FailureActivity activity{Activity_FailedToUnsubscribe, {}};
    // Under rule C every failure is posted: a fault with any code, a missing session or an
    // exception without an error record.
    runReportingJob(FailureRule::C, 0, activity, [&] {
        const QString subscriptionId = text(work, 0);
        KR_LOG_INFO(QStringLiteral("Unsubscribing from subscriptionId %1").arg(subscriptionId));
        KRErrorInfo error;
        required(getClientServlet())->unsubscribe(subscriptionId, &error);
        raiseOnError(error, QStringLiteral("Failed to unsubscribe from subscriptionId %1. Error info = %2.")
                                .arg(subscriptionId, error.description()));
    });
}

void KRClientWorker::handleDeleteBackup(const KRWorkCapsule& work)
{
    FailureActivity activity{Activity_FailedToDeleteBackup, {}};
    // The same rule as for posting a share, but with another code spared: fault 2 is logged and
    // brings no activity, while a fault such as 22 would bring one here.
    runReportingJob(FailureRule::B, 2, activity, [&] {
        const QString monitorId = text(work, 0);
        const QString folderPath = text(work, 1);
        // The path is a second parameter used for the activity and the log. The appliance is told
        // the monitor id alone.
        activity.argument = folderPath;
        KR_LOG_INFO(QStringLiteral("Deleting folder %1 from the backup list. MonitorId for this folder is %2.")
                        .arg(folderPath, monitorId));
        KRErrorInfo error;
        required(getUserServlet())->deleteMonitor(monitorId, &error);
        raiseOnError(error, QStringLiteral("Error while deleting monitorId = %1. Error info = %2")
                                .arg(monitorId, error.description()));
    });
}

void KRClientWorker::handleSynchronize(const KRWorkCapsule& work)
{
    FailureActivity activity{Activity_FailedToSynchronize, {}};
    runReportingJob(FailureRule::C, 0, activity, [&] {
        // If this raises, no argument has been set yet, and rule C still posts the activity, then
        // without a path.
        const KRMonitoredFolder folder = record<KRMonitoredFolder>(work, 0, "KRMonitoredFolder");
        const QString clientId = text(work, 1);
        activity.argument = folder.getPath();
        KR_LOG_INFO(QStringLiteral("Preparing to synchronize to folder %1").arg(folder.getPath()));
        SubscriptionInfo subscription = newSubscription();
        subscription.setType(2); // download first
        // The share and the monitor exist already, so this job creates nothing but the
        // subscription. That is why it needs no roll-back beyond what MadeSubscription does for
        // its record.
        subscription.setShareId(folder.getShareId());
        subscription.setMonitorId(folder.getMonitorId());
        subscription.setLocalPath(folder.getPath());
        subscription.setClientId(clientId);
        // Has to stand between setting the id and the subscribe call. Declared after the call, it
        // would leave a time in which the appliance knows of a subscription that has no recorded
        // requester.
        const MadeSubscription made(subscription, work);
        KRErrorInfo error;
        required(getUserServlet())->subscribe(&subscription, &error);
        raiseOnError(error, QStringLiteral("Failed to subscribe to %1. Erro info = %2")
                                .arg(subscription.description(), error.description()));
        // Reached only if raiseOnError let the call pass. On any other way out, the destructor of
        // made removes the record again.
        made.taken();
    });
}

void KRClientWorker::handleStopRestoring(const KRWorkCapsule& work)
{
    FailureActivity activity{Activity_UnableToStopRestoring, {}};
    runReportingJob(FailureRule::C, 0, activity, [&] {
        // The whole record is taken although the call needs only its id; the local path serves the
        // log and the reason text. The call is the one handleUnsubscribe makes, with an activity
        // class of its own.
        const SubscriptionInfo subscription = record<SubscriptionInfo>(work, 0, "SubscriptionInfo");
        KR_LOG_INFO(QStringLiteral("Stop restoring from subscription with id = %1 and local path = %2")
                        .arg(subscription.getId(), subscription.getLocalPath()));
        KRErrorInfo error;
        required(getClientServlet())->unsubscribe(subscription.getId(), &error);
        raiseOnError(error, QStringLiteral("Failed to execute unsubscribe for subscriptionId %1 and local path %2. "
                                           "Error info = %3.")
                                .arg(subscription.getId(), subscription.getLocalPath(), error.description()));
    });
}

// ---- jobs of several calls ----

namespace {

// For the two jobs that undo their first call and so do not go through runReportingJob. They post
// for every KRException they catch, with no rule that spares a fault. An empty list gives an
// activity without arguments.
void postFailure(const QString& classId, const QVariantList& arguments)
{
    KRActivityInfo info = KRActivityInfo::activityInfoWithClassId(classId);
    info.setTimeStamp(Clock::now());
    for (const QVariant& argument : arguments)
        info.addArgument(argument);
    info.setDisplayable(true);
    KRActivityManager::getInstance()->addActivity(info);
}

} // namespace

void KRClientWorker::handleAddBackup(const KRWorkCapsule& work)
{
    // Both live outside the try block because the catch part reads from them how far the job came:
    // a null path means that not even the first parameter was read, and a filled share means that
    // there may be a monitor to delete.
    QString folderPath;
    std::optional<ShareInfo> backupShare;
    try {
        folderPath = text(work, 0);
        const QString clientId = text(work, 1);
        const QString userId = text(work, 2);
        KR_LOG_INFO(QStringLiteral("Preparing to add folder %1 to the backup list.").arg(folderPath));

        MonitorInfo monitor = MonitorInfo::monitorInfo();
        monitor.setId(GuidGenerator::generate());
        monitor.setCreatorUserId(userId);
        QString name;
        // The fourth parameter is optional and read leniently: if it is no KRMonitoredFolder, the
        // name just stays empty, where record would have raised.
        if (work.paramCount() == 4) {
            if (const KRMonitoredFolder* folder = codableFromVariant<KRMonitoredFolder>(work.paramAtIndex(3)))
                name = folder->getName();
        }
        // Without a name of its own the monitor takes that of the folder: "/home/user/Photos"
        // becomes "Photos".
        monitor.setName(name.isEmpty() ? lastComponent(folderPath) : name);
        KR_LOG_DEBUG(QStringLiteral("Preparing to create monitor with name = %1").arg(monitor.getName()));

        // One servlet is held for both calls, so a session change in between cannot send the
        // subscription to a different one than the monitor. The roll-back below asks for the
        // current servlet again.
        const std::shared_ptr<UserServlet> servlet = required(getUserServlet());
        KRErrorInfo error;
        // Stored outside the block at once. If the call reports an error and still returns a
        // share, the catch part finds it and deletes its monitor too.
        backupShare = servlet->createMonitor(&monitor, &error);
        // No share record means no monitor to subscribe to, even without an error record.
        if (failed(error) || !backupShare)
            throw KRClientWorkerException(failed(error) ? std::optional(error) : std::nullopt,
                                          QStringLiteral("Failed to create monitor for path %1").arg(folderPath));

        KR_LOG_DEBUG(QStringLiteral("Monitor created. Preparing to subscribe to share. Subscription path is %1")
                         .arg(folderPath));
        SubscriptionInfo subscription = newSubscription();
        subscription.setClientId(clientId);
        // The ids come from the share the appliance returned, not from the monitor record that was
        // sent.
        subscription.setMonitorId(backupShare->getMonitorId());
        subscription.setShareId(backupShare->getId());
        subscription.setLocalPath(folderPath);
        subscription.setType(0); // Subscription
        const MadeSubscription made(subscription, work);
        // Uses the error record again. It is known to hold no error here, since the check after
        // createMonitor would have raised otherwise.
        servlet->subscribe(&subscription, &error);
        raiseOnError(error, QStringLiteral("Failed to subscribe to the share for path %1").arg(folderPath));
        made.taken();

        KR_LOG_DEBUG(QStringLiteral("Subscription created. Preparing to request synschronization. Subscription path is %1")
                         .arg(folderPath));
        // Not queued: no other job may come between the subscription and this.
        const KRWorkCapsule webAccess(kMethodEnableWebAccess,
                                      {codableVariant(*backupShare), userId,
                                       KRServiceDataStore::getInstance()->getEnableWebAccessForNewBackups()},
                                      KRWorkCapsule::kPriorityHigh);
        // Called directly, so it skips processWork and the handler table; a handler set for that
        // name is not asked. It catches every KRException itself and posts its own activity. A
        // failure to enable web access therefore does not lead to the roll-back below, and the new
        // backup stays.
        handleEnableWebAccess(webAccess);
        KR_LOG_DEBUG(QStringLiteral("Synchronization succeeded. Subscription path is %1").arg(folderPath));
    } catch (const KRException& e) {
        logCaught(e);
        // Undoes createMonitor when a later step failed. The subscription's record needs no care
        // here: unwinding the block has already removed it unless the appliance had taken the
        // subscription. An empty monitor id leaves nothing to delete by.
        if (backupShare && !backupShare->getMonitorId().isEmpty()) {
            // Nothing more can be done about a failed roll-back, but the log keeps it.
            try {
                KRErrorInfo error;
                // required may raise here as well, for example when the session has ended. The
                // inner catch keeps that from skipping the activity posted below.
                required(getUserServlet())->deleteMonitor(backupShare->getMonitorId(), &error);
                if (failed(error))
                    KR_LOG_ERROR(QStringLiteral("Failed to delete monitor %1 after a failed backup of %2. Error info = %3")
                                     .arg(backupShare->getMonitorId(), folderPath, error.description()));
            } catch (const KRException& rollBack) {
                logCaught(rollBack);
            }
        }
        // The path is left out only if it was never read or is a null string.
        postFailure(Activity_FailedToAddBackup, folderPath.isNull() ? QVariantList() : QVariantList{folderPath});
    }
}

void KRClientWorker::handleDownloadFolder(const KRWorkCapsule& work)
{
    // Tell the catch part what exists by then: the folder supplies the arguments of the activity,
    // and a filled share is one that has to be deleted again.
    std::optional<KRMonitoredFolder> folder;
    std::optional<ShareInfo> created;
    try {
        folder = record<KRMonitoredFolder>(work, 0, "KRMonitoredFolder");
        const QString relpath = text(work, 1);
        const QString restoreKey = text(work, 2);
        const QString clientId = text(work, 3);
        const QString userId = text(work, 4);
        KR_LOG_INFO(QStringLiteral("Preparing to download a folder to path %1. The name to be saved is %2")
                        .arg(folder->getPath(), folder->getName()));

        ShareInfo share = ShareInfo::shareInfo();
        // Sets the id for the request only. The later steps use the id in the record that
        // createShare returns.
        share.setId(GuidGenerator::generate());
        share.setShareType(4); // Temporary
        share.setRelpath(relpath);
        share.setMonitorId(folder->getMonitorId());
        share.setName(folder->getName());
        share.setSharePermission(0x7FFFFFFF);
        share.setAction(1); // add
        share.setLocalCreatorId(userId);
        // The handler of the pushed share finds the restore again by this key.
        share.setSubject(restoreKey);
        KR_LOG_INFO(QStringLiteral("ShareInfo used for download (createShare) is \n%1").arg(share.description()));

        const std::shared_ptr<UserServlet> servlet = required(getUserServlet());
        KRErrorInfo error;
        // The temporary share is made from the share the folder belongs to. The job then
        // subscribes to the new share, not to the original one.
        created = servlet->createShare(&share, folder->getShareId(), &error);
        if (failed(error) || !created) {
            // Drops a record that came along with an error, so the catch part deletes only a share
            // whose creation succeeded. handleAddBackup differs here: it keeps such a record and
            // tries the deletion.
            created.reset();
            throw KRClientWorkerException(failed(error) ? std::optional(error) : std::nullopt,
                                          QStringLiteral("Failed to create share for download. monitorId = %1. "
                                                         "localPath = %2.")
                                              .arg(folder->getMonitorId(), folder->getPath()));
        }

        KR_LOG_DEBUG(QStringLiteral("Preparing to subscribe to a created share for download. New shareId = %1")
                         .arg(created->getId()));
        SubscriptionInfo subscription = newSubscription();
        subscription.setType(1); // DownloadOnly
        subscription.setShareId(created->getId());
        // The monitor is the folder's own and existed before the job, so the roll-back deletes the
        // share and leaves the monitor alone.
        subscription.setMonitorId(folder->getMonitorId());
        subscription.setLocalPath(folder->getPath());
        subscription.setClientId(clientId);
        KR_LOG_INFO(QStringLiteral("SubscriptionInfo used for download is \n%1").arg(subscription.description()));
        // Built once the id is set and before the appliance hears of it. If subscribe fails, this
        // record goes first and the share after it, in the catch part.
        const MadeSubscription made(subscription, work);
        servlet->subscribe(&subscription, &error);
        raiseOnError(error, QStringLiteral("Failed to subscribe for download. monitorId = %1. localPath = %2. shareId = %3")
                                .arg(folder->getMonitorId(), folder->getPath(), created->getId()));
        made.taken();
    } catch (const KRException& e) {
        // Undoes createShare if recording the requester or subscribing failed. A failure before
        // that point leaves this empty, and only the log entry and the activity follow.
        if (created) {
            KR_LOG_ERROR(QStringLiteral("Deleting the share created as a failure for a download. shareId = %1.")
                             .arg(created->getId()));
            try {
                KRErrorInfo error;
                // A failed deletion, or a session that is gone, ends in a log line. The activity
                // for the download is posted either way.
                required(getUserServlet())->deleteShare(created->getId(), &error);
                if (failed(error))
                    KR_LOG_ERROR(QStringLiteral("Failed to delete share %1 after a failed download. Error info = %2")
                                     .arg(created->getId(), error.description()));
            } catch (const KRException& rollBack) {
                logCaught(rollBack);
            }
        }
        logCaught(e);
        // The name comes first and the path second; both are missing if the first parameter was no
        // KRMonitoredFolder.
        postFailure(Activity_FailedToDownloadFolder,
                    folder ? QVariantList{folder->getName(), folder->getPath()} : QVariantList());
    }
}

void KRClientWorker::handleEnableWebAccess(const KRWorkCapsule& work)
{
    // Not displayable, unlike the failures of the other jobs.
    FailureActivity activity{QString(), {}, false};
    // Called for queued jobs and directly by handleAddBackup. A plain return inside the body ends
    // the job without a failure, so nothing is posted.
    runReportingJob(FailureRule::B, 22, activity, [&] {
        // A copy: the caller's record stays as it is.
        ShareInfo share = record<ShareInfo>(work, 0, "ShareInfo");
        const QString userId = text(work, 1);
        const bool enable = work.paramAtIndex(2).toBool();
        activity.argument = share.getName();
        // Type 0 is a backup and type 1 a share. Other types leave the class null, so their
        // failures are logged but never become an activity. The class is chosen before any call,
        // so that later failures find it set.
        if (share.getShareType() == 0)
            activity.classId = enable ? Activity_UnableToEnableBackup : Activity_UnableToDisableBackup;
        else if (share.getShareType() == 1)
            activity.classId = enable ? Activity_UnableToEnableShare : Activity_UnableToDisableShare;

        const std::optional<KRWebUserInfo> webUser = KRRemoteUserManager::getInstance()->getWebUser();
        // Without a web user in the Created state there is nobody to give access to or take it
        // from. The job then ends quietly, and neither the log nor the user hears of a failure.
        if (!webUser || webUser->getWebUserStatus() != KRWebUserInfo::Created)
            return;
        KR_LOG_INFO(QStringLiteral("%1 web access for share named %2. Share type = %3")
                        .arg(enable ? QStringLiteral("Enabling") : QStringLiteral("Disabling"), share.getName(),
                             share.getShareTypeAsString()));

        const QString email = webUser->getEmail();
        const bool isBackup = share.getShareType() == 0;
        bool changed = false;
        // Only a difference between the wish and the present list counts as a change: enabling
        // adds a missing address, and disabling removes one that is there. The other two
        // combinations leave the list as it is.
        const bool holdsEmail = share.containsRemoteUser(email);
        if (enable && !holdsEmail) {
            // A backup's list is replaced, a share's list is extended. With x and y in the list
            // and z as the web user, a share ends with x, y and z, a backup with z alone.
            QVariantList users = isBackup ? QVariantList() : share.getRemoteUsers().toList();
            users.append(email);
            share.setRemoteUsers(users);
            changed = true;
        } else if (!enable && holdsEmail) {
            QVariantList users;
            // The same split when disabling: a backup is left with an empty list, and a share
            // loses this address but keeps its other users.
            if (!isBackup) {
                users = share.getRemoteUsers().toList();
                users.removeAll(QVariant(email));
            }
            share.setRemoteUsers(users);
            changed = true;
        }

        // Starts from the change to the user list. The creator's data below can require a post by
        // itself, for example when the address is listed already but the account id differs.
        bool send = changed;
        if (share.isUserCreator(userId)) {
            // The record is brought in line with the web user only if the job's user created the
            // share. An address that differs just in upper and lower case counts as the same and
            // causes no post.
            if (share.getCreatorEmail().isNull() || share.getCreatorEmail().compare(email, Qt::CaseInsensitive) != 0) {
                share.setCreatorEmail(email);
                send = true;
            }
            const QVariant accountId = webUser->getServiceAccountId();
            // The ids are compared as numbers, so a string "12" and the number 12 are equal. Null
            // is tested first because it would turn into 0 and could then pass for an id of 0.
            if (share.getCreator().isNull() || share.getCreator().toLongLong() != accountId.toLongLong()) {
                share.setCreator(accountId);
                send = true;
            }
        }
        // Repeating a job whose result is already in place ends here, without a call to the
        // appliance.
        if (!send)
            return;
        // Set on the copy, and only once it is clear that something will be sent.
        share.setAction(2); // modify
        KRErrorInfo error;
        required(getUserServlet())->postShare(share.getId(), &share, &error);
        raiseOnError(error, QStringLiteral("Failed to enable web access for share %1. Erro info = %2")
                                .arg(share.getId(), error.description()));
    });
}
