/*
 * Turns service events into distributed notifications and keeps track of the one registered
 * client. The event methods pack their records into a QVariantMap and hand it to post(), which
 * checks registration, looks up the console user and sends; login and logout send directly
 * instead. Registering and forgetting a client change m_clientProxy and the waiting
 * contextual-menu requests together under m_stateLock. The client object serves only to show that
 * a client is there and to reach its connection: no event is sent through it.
 */
#include "service/core/KRClientProxy.h"

#include "core/protocols/KRClientEvents.h"
#include "core/protocols/KRClientProtocol.h"
#include "core/records/AlertInfo.h"
#include "core/records/ApplianceInfo.h"
#include "core/records/ClientInfo.h"
#include "core/records/KRActivityInfo.h"
#include "core/records/KRFolderTransferInformation.h"
#include "core/records/KRKavroConfiguration.h"
#include "core/records/KRWebUserInfo.h"
#include "core/records/MonitorInfo.h"
#include "core/records/ShareInfo.h"
#include "core/records/SubscriptionInfo.h"
#include "core/records/UserInfo.h"
#include "core/util/KRComputerUtils.h"
#include "core/util/KRConnectionAuthenticator.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "platform/ipc/DistributedNotificationCenter.h"

#include <mutex>
#include <utility>

KR_DEFINE_LOGGER("KRClientProxy")

namespace {

// A nil value is left out, as in the records' dictionary forms; an empty text stays.
void putText(QVariantMap& userInfo, const QString& key, const QString& text)
{
    if (!text.isNull())
        userInfo.insert(key, text);
}

void putValue(QVariantMap& userInfo, const QString& key, const QVariant& value)
{
    // A default-constructed QVariant adds no key, while a valid one that holds 0, false or an
    // empty list still does.
    if (value.isValid())
        userInfo.insert(key, value);
}

// Asks nothing of R but a hashtable() method. The order of the records is kept, and an empty list
// gives an empty list, so the caller's key is still sent.
template <class R>
QVariantList dictionaryForms(const QList<R>& records)
{
    QVariantList forms;
    forms.reserve(records.size());
    for (const R& record : records)
        forms.append(record.hashtable());
    return forms;
}

} // namespace

// std::call_once covers both creating the object and installing it as the bridge, so a second
// thread arriving meanwhile waits and never gets an instance that is not installed yet. The static
// shared_ptr keeps its reference until the process exits; callers use the raw pointer without
// owning it.
KRClientProxy* KRClientProxy::getInstance()
{
    static std::once_flag once;
    static std::shared_ptr<KRClientProxy> instance;
    std::call_once(once, [] {
        instance = std::make_shared<KRClientProxy>();
        KRClientBridge::setClientBridge(instance);
    });
    return instance.get();
}

// The authenticator is fetched once here and reused as the connection delegate by later
// registrations.
KRClientProxy::KRClientProxy() : m_connectionAuthenticator(KRConnectionAuthenticator::connectionAuthenticator()) {}

void KRClientProxy::post(Posted when, KRClientEvent event, const QVariantMap& arguments)
{
    // An event turned away here is dropped, not kept for a later client. Only the four
    // contextual-menu requests stored through their setters wait for a registration.
    if (when == Posted::Registered && !hasClient())
        return;
    // Only the user at the console runs the client that these events are for.
    const uid_t consoleUid = KRComputerUtils::getCurrentConsoleUserUID();
    // The console user is looked up for each event rather than remembered, so the target can
    // change from one event to the next. All events share one notification name; the event itself
    // travels inside the user info.
    DistributedNotificationCenter::defaultCenter()->postNotification(
        KRClientEvents::kNotificationName, QString(), KRClientEvents::userInfo(event, arguments), QList<uid_t>{consoleUid});
}

// ---------------------------------------------------------------- session

void KRClientProxy::serviceWillConnectToDromo(const KRKavroConfiguration& configuration)
{
    post(Posted::Registered, KRClientEvent::ServiceWillConnectToDromo,
         {{KRClientEvents::kKavroConfigurationKey, configuration.hashtable()}});
}

void KRClientProxy::serviceInProgressToConnectToDromo(const KRKavroConfiguration& configuration, int percentage)
{
    post(Posted::Registered, KRClientEvent::ServiceInProgressToConnectToDromo,
         {{KRClientEvents::kKavroConfigurationKey, configuration.hashtable()}, {KRClientEvents::kPercentageKey, percentage}});
}

void KRClientProxy::serviceDidConnectToDromo(const KRKavroConfiguration& configuration)
{
    // Posted even with no client registered, unlike the connection steps before it and the
    // failure, so an observer that never registers can still learn that the session is up.
    post(Posted::Always, KRClientEvent::ServiceDidConnectToDromo,
         {{KRClientEvents::kKavroConfigurationKey, configuration.hashtable()}});
}

void KRClientProxy::serviceFailedToConnectToDromo(const KRKavroConfiguration& configuration, const KRActivityInfo& reason)
{
    post(Posted::Registered, KRClientEvent::ServiceFailedToConnectToDromo,
         {{KRClientEvents::kKavroConfigurationKey, configuration.hashtable()}, {KRClientEvents::kReasonKey, reason.hashtable()}});
}

void KRClientProxy::sessionEnded()
{
    // Needs no registered client, just like serviceDidConnectToDromo(): whoever could hear of the
    // start can also hear of the end.
    post(Posted::Always, KRClientEvent::SessionEnded);
}

void KRClientProxy::newDeviceDetected(const KRKavroConfiguration& configuration)
{
    post(Posted::Registered, KRClientEvent::NewDeviceDetected,
         {{KRClientEvents::kKavroConfigurationKey, configuration.hashtable()}});
}

void KRClientProxy::deviceDiscovery()
{
    post(Posted::Registered, KRClientEvent::DeviceDiscovery);
}

// ---------------------------------------------------------------- stores

void KRClientProxy::webUserCreated(const KRWebUserInfo& webUser)
{
    post(Posted::Registered, KRClientEvent::WebUserCreated, {{KRClientEvents::kWebUserInfoKey, webUser.hashtable()}});
}

void KRClientProxy::newAlertAvailable(const AlertInfo& alert)
{
    post(Posted::Registered, KRClientEvent::NewAlertAvailable, {{KRClientEvents::kAlertInfoKey, alert.hashtable()}});
}

void KRClientProxy::alertChanged(const AlertInfo& alert)
{
    post(Posted::Registered, KRClientEvent::AlertChanged, {{KRClientEvents::kAlertInfoKey, alert.hashtable()}});
}

void KRClientProxy::alertDeleted(const AlertInfo& alert)
{
    post(Posted::Registered, KRClientEvent::AlertDeleted, {{KRClientEvents::kAlertInfoKey, alert.hashtable()}});
}

void KRClientProxy::allAlertsDeleted()
{
    post(Posted::Registered, KRClientEvent::AllAlertsDeleted);
}

void KRClientProxy::newActivityAvailable(const KRActivityInfo& activity)
{
    post(Posted::Registered, KRClientEvent::NewActivityAvailable, {{KRClientEvents::kActivityInfoKey, activity.hashtable()}});
}

void KRClientProxy::newActivitiesAvailable(const QList<KRActivityInfo>& activities)
{
    // The whole batch travels as one notification with a list under a single key, not as one
    // notification per activity.
    post(Posted::Registered, KRClientEvent::NewActivitiesAvailable,
         {{KRClientEvents::kActivitiesKey, dictionaryForms(activities)}});
}

void KRClientProxy::removeFileBackingUpActivity(const KRActivityInfo& activity)
{
    post(Posted::Registered, KRClientEvent::RemoveFileBackingUpActivity,
         {{KRClientEvents::kActivityInfoKey, activity.hashtable()}});
}

void KRClientProxy::allActivitiesDeleted()
{
    post(Posted::Registered, KRClientEvent::AllActivitiesDeleted);
}

void KRClientProxy::lastCompletedDateChanged(const QDateTime& date)
{
    QVariantMap userInfo;
    // An invalid date leaves out the key but not the event, so observers still hear of a change
    // that left no date.
    if (date.isValid())
        userInfo.insert(KRClientEvents::kDateKey, date);
    post(Posted::Always, KRClientEvent::LastCompletedDateChanged, userInfo);
}

void KRClientProxy::enableWebAccessForNewBackupsChanged(bool enabled)
{
    post(Posted::Registered, KRClientEvent::EnableWebAccessForNewBackupsChanged, {{KRClientEvents::kEnabledKey, enabled}});
}

// ---------------------------------------------------------------- contextual menu

void KRClientProxy::contextualMenuAddFoldersToBackup(const QStringList& folderList)
{
    // The conversion turns the QStringList into a QVariantList, the same kind of list that
    // dictionaryForms() puts into a payload.
    post(Posted::Registered, KRClientEvent::ContextualMenuAddFoldersToBackup,
         {{KRClientEvents::kFolderListKey, QVariant(folderList).toList()}});
}

void KRClientProxy::contextualMenuAddSharesViaWeb(const QStringList& folderList)
{
    post(Posted::Registered, KRClientEvent::ContextualMenuAddSharesViaWeb,
         {{KRClientEvents::kFolderListKey, QVariant(folderList).toList()}});
}

void KRClientProxy::contextualMenuAddSharesViaLAN(const QStringList& folderList)
{
    post(Posted::Registered, KRClientEvent::ContextualMenuAddSharesViaLAN,
         {{KRClientEvents::kFolderListKey, QVariant(folderList).toList()}});
}

void KRClientProxy::contextualMenuViewFolder(const QString& folder, const QString& shareId,
                                             const QString& subscriptionId, int shareType)
{
    // The share type is a plain number with no null form, so it is sent every time; each of the
    // three texts is left out when null.
    QVariantMap userInfo{{KRClientEvents::kShareTypeKey, shareType}};
    putText(userInfo, KRClientEvents::kFolderKey, folder);
    putText(userInfo, KRClientEvents::kShareIdKey, shareId);
    putText(userInfo, KRClientEvents::kSubscriptionIdKey, subscriptionId);
    post(Posted::Registered, KRClientEvent::ContextualMenuViewFolder, userInfo);
}

// ---------------------------------------------------------------- transfers and pushes

void KRClientProxy::uploadProgressForFolder(const KRFolderTransferInformation& folderUploadInfo)
{
    // Sent without a registered client too, whereas download progress needs one.
    post(Posted::Always, KRClientEvent::UploadProgressForFolder,
         {{KRClientEvents::kFolderUploadInfoKey, folderUploadInfo.hashtable()}});
}

void KRClientProxy::downloadProgressForFolder(const std::optional<KRFolderTransferInformation>& folderDownloadInfo)
{
    // Must come before the record is used: calling hashtable() through an empty optional would be
    // undefined behaviour.
    if (!folderDownloadInfo)
        return;
    post(Posted::Registered, KRClientEvent::DownloadProgressForFolder,
         {{KRClientEvents::kFolderDownloadInfoKey, folderDownloadInfo->hashtable()}});
}

void KRClientProxy::numberOfFilesOutOfSynchChanged(qint64 number)
{
    // No number is filtered out: 0 is posted as well, and an unchanged number is posted again on
    // each call.
    post(Posted::Always, KRClientEvent::NumberOfFilesOutOfSynchChanged, {{KRClientEvents::kNumberKey, number}});
}

void KRClientProxy::fileList(const QString& monitorId, const QString& relPath, const QVariant& token,
                             const QVariant& list)
{
    // Each of the four values may be missing. With all of them null or invalid the event still
    // goes out, with no arguments.
    QVariantMap userInfo;
    putText(userInfo, KRClientEvents::kMonitorIdKey, monitorId);
    putText(userInfo, KRClientEvents::kRelPathKey, relPath);
    putValue(userInfo, KRClientEvents::kTokenKey, token);
    putValue(userInfo, KRClientEvents::kListKey, list);
    post(Posted::Registered, KRClientEvent::FileList, userInfo);
}

void KRClientProxy::monitorAvailable(const MonitorInfo& monitorInfo)
{
    post(Posted::Registered, KRClientEvent::MonitorAvailable, {{KRClientEvents::kMonitorInfoKey, monitorInfo.hashtable()}});
}

void KRClientProxy::monitorDeleted(const QString& monitorId)
{
    QVariantMap userInfo;
    putText(userInfo, KRClientEvents::kMonitorIdKey, monitorId);
    post(Posted::Registered, KRClientEvent::MonitorDeleted, userInfo);
}

void KRClientProxy::setApplianceInfo(const ApplianceInfo& info)
{
    post(Posted::Registered, KRClientEvent::SetApplianceInfo, {{KRClientEvents::kInfoKey, info.hashtable()}});
}

void KRClientProxy::remoteUserCreated(const UserInfo& user)
{
    post(Posted::Registered, KRClientEvent::RemoteUserCreated, {{KRClientEvents::kUserKey, user.hashtable()}});
}

void KRClientProxy::setShareInfo(const ShareInfo& info)
{
    post(Posted::Registered, KRClientEvent::SetShareInfo, {{KRClientEvents::kInfoKey, info.hashtable()}});
}

void KRClientProxy::setSubscriptionInfo(const SubscriptionInfo& info)
{
    post(Posted::Registered, KRClientEvent::SetSubscriptionInfo, {{KRClientEvents::kInfoKey, info.hashtable()}});
}

void KRClientProxy::localUserCreated(const UserInfo& user)
{
    post(Posted::Registered, KRClientEvent::LocalUserCreated, {{KRClientEvents::kUserKey, user.hashtable()}});
}

void KRClientProxy::clientCreated(const ClientInfo& client)
{
    post(Posted::Registered, KRClientEvent::ClientCreated, {{KRClientEvents::kClientKey, client.hashtable()}});
}

void KRClientProxy::newSharesArrived(const QList<ShareInfo>& shares)
{
    post(Posted::Registered, KRClientEvent::NewSharesArrived, {{KRClientEvents::kSharesKey, dictionaryForms(shares)}});
}

void KRClientProxy::newProblemFilesFound(int newProblemFilesNumber, const QString& ownerId)
{
    QVariantMap userInfo{{KRClientEvents::kNewProblemFilesNumberKey, newProblemFilesNumber}};
    putText(userInfo, KRClientEvents::kOwnerIdKey, ownerId);
    post(Posted::Registered, KRClientEvent::NewProblemFilesFound, userInfo);
}

// ---------------------------------------------------------------- console sessions

void KRClientProxy::loginFunction(const QString& userName, int uid)
{
    // Sent directly because post() would limit it to the console user. No client needs to be
    // registered, and a null user name leaves the uid as the only argument.
    QVariantMap arguments{{KRClientEvents::kUidKey, uid}};
    putText(arguments, KRClientEvents::kUserNameKey, userName);
    // Every user's client learns who is at the console now.
    DistributedNotificationCenter::defaultCenter()->postNotification(
        KRClientEvents::kNotificationName, QString(), KRClientEvents::userInfo(KRClientEvent::Login, arguments));
}

void KRClientProxy::logoutFunction()
{
    // Unlike login, logout needs a registered client. Once that holds, it reaches every user's
    // observers, as no uid list is passed.
    if (!hasClient()) {
        KR_LOG_ERROR(QStringLiteral("No client detected. Do not post logout notification"));
        return;
    }
    KR_LOG_ERROR(QStringLiteral("Posting logout notification"));
    DistributedNotificationCenter::defaultCenter()->postNotification(KRClientEvents::kNotificationName, QString(),
                                                                     KRClientEvents::userInfo(KRClientEvent::Logout));
}

// ---------------------------------------------------------------- registration

bool KRClientProxy::hasClient() const
{
    // m_stateLock is not recursive, so this must not be called with it held. post() calls it for
    // each event that needs a client, which is why posting under that lock would deadlock.
    std::lock_guard guard(m_stateLock);
    return m_clientProxy != nullptr;
}

// Works in three steps: prepare the connection, swap in the client and take out the waiting
// requests under m_stateLock, then post those requests with that lock released. m_lock spans all
// three, so two registrations on different threads cannot interleave; being recursive, it lets the
// same thread register again from within a registration.
void KRClientProxy::registerClient(std::shared_ptr<KRClientProtocol> client)
{
    std::lock_guard registration(m_lock);
    // Only a client reached over a connection is a DistantObject. A null client or an object of
    // this process fails the cast and needs no connection setup. The setup comes before the client
    // is stored, so other threads cannot pick it up from m_clientProxy half prepared.
    if (auto* proxy = dynamic_cast<DistantObject*>(client.get())) {
        const std::shared_ptr<Connection>& connection = proxy->connectionForProxy();
        connection->enableMultipleThreads();
        // An authenticator already in place is kept, so registering again over the same connection
        // does not replace it. A missing delegate or one of another type gives way to the shared
        // one.
        if (!std::dynamic_pointer_cast<KRConnectionAuthenticator>(connection->delegate()))
            connection->setDelegate(m_connectionAuthenticator);
    }
    std::optional<QStringList> forBackup, viaWeb, viaLAN;
    std::optional<QVariantMap> toView;
    std::shared_ptr<KRClientProtocol> previous; // released outside the state lock
    {
        std::lock_guard guard(m_stateLock);
        // The old client moves into previous and loses this reference at the end of the function.
        // Were it destroyed under m_stateLock, a destructor that called back into this class would
        // block on the mutex.
        previous = std::exchange(m_clientProxy, std::move(client));
        // Swapping with an empty optional takes the request and clears the member in one go, under
        // the same lock as the client change. A request set before this point is therefore posted
        // at most once, and one set later waits for the next registration.
        forBackup.swap(m_contextualMenuFoldersForBackup);
        viaWeb.swap(m_contextualMenuSharesForWeb);
        viaLAN.swap(m_contextualMenuSharesForLAN);
        toView.swap(m_contextualMenuFolderToView);
    }
    // Each posts only when the new client is not null.
    if (forBackup)
        contextualMenuAddFoldersToBackup(*forBackup);
    // What counts is whether a request was set, not whether it holds anything: a waiting empty
    // list is posted too.
    if (viaWeb)
        contextualMenuAddSharesViaWeb(*viaWeb);
    if (viaLAN)
        contextualMenuAddSharesViaLAN(*viaLAN);
    if (toView) {
        // A missing text key gives a null QString, which contextualMenuViewFolder() leaves out,
        // but a missing "shareType" becomes 0 and is sent. A request with only "folder" set to
        // "/a" thus posts the folder "/a" and share type 0.
        contextualMenuViewFolder(toView->value(QStringLiteral("folder")).toString(),
                                 toView->value(QStringLiteral("shareId")).toString(),
                                 toView->value(QStringLiteral("subscriptionId")).toString(),
                                 toView->value(QStringLiteral("shareType")).toInt());
    }
}

// Drops the reference without closing the connection explicitly. It does not take m_lock, so it
// can run while a registration is posting; requests already taken out there are then turned away
// by post(), as long as no client is registered.
void KRClientProxy::destroyConnectionToClient()
{
    // Declared before the guard on purpose: locals are destroyed in reverse order, so the old
    // client is released after m_stateLock is unlocked.
    std::shared_ptr<KRClientProtocol> previous;
    std::lock_guard guard(m_stateLock);
    previous = std::exchange(m_clientProxy, nullptr);
    m_contextualMenuFoldersForBackup.reset();
    m_contextualMenuSharesForWeb.reset();
    m_contextualMenuSharesForLAN.reset();
    m_contextualMenuFolderToView.reset();
}

bool KRClientProxy::pingClient()
{
    // The copy keeps the client alive if another thread replaces it during the round trip, and
    // lets that call run without m_stateLock, which would otherwise hold up every hasClient()
    // check.
    std::shared_ptr<KRClientProtocol> client;
    {
        std::lock_guard guard(m_stateLock);
        client = m_clientProxy;
    }
    if (!client)
        return false;
    auto* proxy = dynamic_cast<DistantObject*>(client.get());
    if (!proxy)
        return true; // an object of this process is there as long as it is held
    try {
        // Called only for the round trip; the text it returns is not used. An exception other than
        // KRException passes on to the caller.
        proxy->description();
        return true;
    } catch (const KRException& e) {
        // A failed ping changes no state: the client stays registered, and events that need one
        // are still posted until it is replaced or forgotten.
        KR_LOG_DEBUG(QStringLiteral("The client does not answer: %1").arg(e.name()));
        return false;
    }
}

void KRClientProxy::setContextualMenuFoldersForBackup(const QStringList& folders)
{
    // Only stores the request. Nothing is posted even if a client is already registered; for that
    // the caller uses contextualMenuAddFoldersToBackup().
    std::lock_guard guard(m_stateLock);
    m_contextualMenuFoldersForBackup = folders;
}

void KRClientProxy::setContextualMenuSharesForWeb(const QStringList& folders)
{
    std::lock_guard guard(m_stateLock);
    m_contextualMenuSharesForWeb = folders;
}

void KRClientProxy::setContextualMenuSharesForLAN(const QStringList& folders)
{
    std::lock_guard guard(m_stateLock);
    m_contextualMenuSharesForLAN = folders;
}

void KRClientProxy::setContextualMenuFolderToView(const QVariantMap& request)
{
    // The map is kept as given; its keys are first read when registerClient() posts the request.
    std::lock_guard guard(m_stateLock);
    m_contextualMenuFolderToView = request;
}

void KRClientProxy::removeRunLoop()
{
    std::shared_ptr<KRClientProtocol> client;
    {
        std::lock_guard guard(m_stateLock);
        client = m_clientProxy;
    }
    // With no client, or one living in this process, the cast gives null and nothing happens. The
    // client stays registered either way.
    if (auto* proxy = dynamic_cast<DistantObject*>(client.get()))
        proxy->connectionForProxy()->removeRunLoop();
}
