#include "service/core/KRClientProxy.h"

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
    if (value.isValid())
        userInfo.insert(key, value);
}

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

KRClientProxy::KRClientProxy() : m_connectionAuthenticator(KRConnectionAuthenticator::connectionAuthenticator()) {}

void KRClientProxy::post(Posted when, const QString& selectorName, QVariantMap userInfo)
{
    if (when == Posted::Registered && !hasClient())
        return;
    userInfo.insert(QStringLiteral("selectorName"), selectorName);
    // Only the user at the console runs the client that these events are for.
    const uid_t consoleUid = KRComputerUtils::getCurrentConsoleUserUID();
    DistributedNotificationCenter::defaultCenter()->postNotification(kKavroClientNotificationName, QString(), userInfo,
                                                                     QList<uid_t>{consoleUid});
}

// ---------------------------------------------------------------- session

void KRClientProxy::serviceWillConnectToDromo(const KRKavroConfiguration& configuration)
{
    post(Posted::Registered, QStringLiteral("serviceWillConnectToDromo:"),
         {{QStringLiteral("kavroConfiguration"), configuration.hashtable()}});
}

void KRClientProxy::serviceInProgressToConnectToDromo(const KRKavroConfiguration& configuration, int percentage)
{
    post(Posted::Registered, QStringLiteral("serviceInProgressToConnectToDromo:percentage:"),
         {{QStringLiteral("kavroConfiguration"), configuration.hashtable()}, {QStringLiteral("percentage"), percentage}});
}

void KRClientProxy::serviceDidConnectToDromo(const KRKavroConfiguration& configuration)
{
    post(Posted::Always, QStringLiteral("serviceDidConnectToDromo:"),
         {{QStringLiteral("kavroConfiguration"), configuration.hashtable()}});
}

void KRClientProxy::serviceFailedToConnectToDromo(const KRKavroConfiguration& configuration, const KRActivityInfo& reason)
{
    post(Posted::Registered, QStringLiteral("serviceFailedToConnectToDromo:reason:"),
         {{QStringLiteral("kavroConfiguration"), configuration.hashtable()}, {QStringLiteral("reason"), reason.hashtable()}});
}

void KRClientProxy::sessionEnded()
{
    post(Posted::Always, QStringLiteral("sessionEnded"));
}

void KRClientProxy::newDeviceDetected(const KRKavroConfiguration& configuration)
{
    post(Posted::Registered, QStringLiteral("newDeviceDetected:"),
         {{QStringLiteral("kavroConfiguration"), configuration.hashtable()}});
}

void KRClientProxy::deviceDiscovery()
{
    post(Posted::Registered, QStringLiteral("deviceDiscovery"));
}

// ---------------------------------------------------------------- stores

void KRClientProxy::webUserCreated(const KRWebUserInfo& webUser)
{
    post(Posted::Registered, QStringLiteral("webUserCreated:"), {{QStringLiteral("webUserInfo"), webUser.hashtable()}});
}

void KRClientProxy::newAlertAvailable(const AlertInfo& alert)
{
    post(Posted::Registered, QStringLiteral("newAlertAvailable:"), {{QStringLiteral("alertInfo"), alert.hashtable()}});
}

void KRClientProxy::alertChanged(const AlertInfo& alert)
{
    post(Posted::Registered, QStringLiteral("alertChanged:"), {{QStringLiteral("alertInfo"), alert.hashtable()}});
}

void KRClientProxy::alertDeleted(const AlertInfo& alert)
{
    post(Posted::Registered, QStringLiteral("alertDeleted:"), {{QStringLiteral("alertInfo"), alert.hashtable()}});
}

void KRClientProxy::allAlertsDeleted()
{
    post(Posted::Registered, QStringLiteral("allAlertsDeleted"));
}

void KRClientProxy::newActivityAvailable(const KRActivityInfo& activity)
{
    post(Posted::Registered, QStringLiteral("newActivityAvailable:"), {{QStringLiteral("activityInfo"), activity.hashtable()}});
}

void KRClientProxy::newActivitiesAvailable(const QList<KRActivityInfo>& activities)
{
    post(Posted::Registered, QStringLiteral("newActivitiesAvailable:"),
         {{QStringLiteral("activities"), dictionaryForms(activities)}});
}

void KRClientProxy::removeFileBackingUpActivity(const KRActivityInfo& activity)
{
    post(Posted::Registered, QStringLiteral("removeFileBackingUpActivity:"),
         {{QStringLiteral("activityInfo"), activity.hashtable()}});
}

void KRClientProxy::allActivitiesDeleted()
{
    post(Posted::Registered, QStringLiteral("allActivitiesDeleted"));
}

void KRClientProxy::lastCompletedDateChanged(const QDateTime& date)
{
    QVariantMap userInfo;
    if (date.isValid())
        userInfo.insert(QStringLiteral("date"), date);
    post(Posted::Always, QStringLiteral("lastCompletedDateChanged:"), userInfo);
}

void KRClientProxy::enableWebAccessForNewBackupsChanged(bool enabled)
{
    post(Posted::Registered, QStringLiteral("enableWebAccessForNewBackupsChanged:"), {{QStringLiteral("enabled"), enabled}});
}

// ---------------------------------------------------------------- contextual menu

void KRClientProxy::contextualMenuAddFoldersToBackup(const QStringList& folderList)
{
    post(Posted::Registered, QStringLiteral("contextualMenuAddFoldersToBackup:"),
         {{QStringLiteral("folderList"), QVariant(folderList).toList()}});
}

void KRClientProxy::contextualMenuAddSharesViaWeb(const QStringList& folderList)
{
    post(Posted::Registered, QStringLiteral("contextualMenuAddSharesViaWeb:"),
         {{QStringLiteral("folderList"), QVariant(folderList).toList()}});
}

void KRClientProxy::contextualMenuAddSharesViaLAN(const QStringList& folderList)
{
    post(Posted::Registered, QStringLiteral("contextualMenuAddSharesViaLAN:"),
         {{QStringLiteral("folderList"), QVariant(folderList).toList()}});
}

void KRClientProxy::contextualMenuViewFolder(const QString& folder, const QString& shareId,
                                             const QString& subscriptionId, int shareType)
{
    QVariantMap userInfo{{QStringLiteral("shareType"), shareType}};
    putText(userInfo, QStringLiteral("folder"), folder);
    putText(userInfo, QStringLiteral("shareId"), shareId);
    putText(userInfo, QStringLiteral("subscriptionId"), subscriptionId);
    post(Posted::Registered, QStringLiteral("contextualMenuViewFolder:shareId:subscriptionId:shareType:"), userInfo);
}

// ---------------------------------------------------------------- transfers and pushes

void KRClientProxy::uploadProgressForFolder(const KRFolderTransferInformation& folderUploadInfo)
{
    post(Posted::Always, QStringLiteral("uploadProgressForFolder:"),
         {{QStringLiteral("folderUploadInfo"), folderUploadInfo.hashtable()}});
}

void KRClientProxy::downloadProgressForFolder(const std::optional<KRFolderTransferInformation>& folderDownloadInfo)
{
    if (!folderDownloadInfo)
        return;
    post(Posted::Registered, QStringLiteral("downloadProgressForFolder:"),
         {{QStringLiteral("folderDownloadInfo"), folderDownloadInfo->hashtable()}});
}

void KRClientProxy::numberOfFilesOutOfSynchChanged(qint64 number)
{
    post(Posted::Always, QStringLiteral("numberOfFilesOutOfSynchChanged:"), {{QStringLiteral("number"), number}});
}

void KRClientProxy::fileList(const QString& monitorId, const QString& relPath, const QVariant& token,
                             const QVariant& list)
{
    QVariantMap userInfo;
    putText(userInfo, QStringLiteral("monitorId"), monitorId);
    putText(userInfo, QStringLiteral("relPath"), relPath);
    putValue(userInfo, QStringLiteral("token"), token);
    putValue(userInfo, QStringLiteral("list"), list);
    post(Posted::Registered, QStringLiteral("fileList:withRelPath:withToken:withList:"), userInfo);
}

void KRClientProxy::monitorAvailable(const MonitorInfo& monitorInfo)
{
    post(Posted::Registered, QStringLiteral("monitorAvailable:"), {{QStringLiteral("monitorInfo"), monitorInfo.hashtable()}});
}

void KRClientProxy::monitorDeleted(const QString& monitorId)
{
    QVariantMap userInfo;
    putText(userInfo, QStringLiteral("monitorId"), monitorId);
    post(Posted::Registered, QStringLiteral("monitorDeleted:"), userInfo);
}

void KRClientProxy::setApplianceInfo(const ApplianceInfo& info)
{
    post(Posted::Registered, QStringLiteral("setApplianceInfo:"), {{QStringLiteral("info"), info.hashtable()}});
}

void KRClientProxy::remoteUserCreated(const UserInfo& user)
{
    post(Posted::Registered, QStringLiteral("remoteUserCreated:"), {{QStringLiteral("user"), user.hashtable()}});
}

void KRClientProxy::setShareInfo(const ShareInfo& info)
{
    post(Posted::Registered, QStringLiteral("setShareInfo:"), {{QStringLiteral("info"), info.hashtable()}});
}

void KRClientProxy::setSubscriptionInfo(const SubscriptionInfo& info)
{
    post(Posted::Registered, QStringLiteral("setSubscriptionInfo:"), {{QStringLiteral("info"), info.hashtable()}});
}

void KRClientProxy::localUserCreated(const UserInfo& user)
{
    post(Posted::Registered, QStringLiteral("localUserCreated:"), {{QStringLiteral("user"), user.hashtable()}});
}

void KRClientProxy::clientCreated(const ClientInfo& client)
{
    post(Posted::Registered, QStringLiteral("clientCreated:"), {{QStringLiteral("client"), client.hashtable()}});
}

void KRClientProxy::newSharesArrived(const QList<ShareInfo>& shares)
{
    post(Posted::Registered, QStringLiteral("newSharesArrived:"), {{QStringLiteral("shares"), dictionaryForms(shares)}});
}

void KRClientProxy::newProblemFilesFound(int newProblemFilesNumber, const QString& ownerId)
{
    QVariantMap userInfo{{QStringLiteral("newProblemFilesNumber"), newProblemFilesNumber}};
    putText(userInfo, QStringLiteral("Id"), ownerId);
    post(Posted::Registered, QStringLiteral("newProblemFilesFound:forOwnerId:"), userInfo);
}

// ---------------------------------------------------------------- console sessions

void KRClientProxy::loginFunction(const QString& userName, int uid)
{
    QVariantMap userInfo{{QStringLiteral("selectorName"), QStringLiteral("loginFunction:uid:")},
                         {QStringLiteral("uid"), uid}};
    putText(userInfo, QStringLiteral("userName"), userName);
    // Every user's client learns who is at the console now.
    DistributedNotificationCenter::defaultCenter()->postNotification(kKavroClientNotificationName, QString(), userInfo);
}

void KRClientProxy::logoutFunction()
{
    if (!hasClient()) {
        KR_LOG_ERROR(QStringLiteral("No client detected. Do not post logout notification"));
        return;
    }
    KR_LOG_ERROR(QStringLiteral("Posting logout notification"));
    DistributedNotificationCenter::defaultCenter()->postNotification(
        kKavroClientNotificationName, QString(), {{QStringLiteral("selectorName"), QStringLiteral("logoutFunction:uid:")}});
}

// ---------------------------------------------------------------- registration

bool KRClientProxy::hasClient() const
{
    std::lock_guard guard(m_stateLock);
    return m_clientProxy != nullptr;
}

void KRClientProxy::registerClient(std::shared_ptr<KRClientProtocol> client)
{
    std::lock_guard registration(m_lock);
    if (auto* proxy = dynamic_cast<DistantObject*>(client.get())) {
        const std::shared_ptr<Connection>& connection = proxy->connectionForProxy();
        connection->enableMultipleThreads();
        if (!std::dynamic_pointer_cast<KRConnectionAuthenticator>(connection->delegate()))
            connection->setDelegate(m_connectionAuthenticator);
    }
    std::optional<QStringList> forBackup, viaWeb, viaLAN;
    std::optional<QVariantMap> toView;
    std::shared_ptr<KRClientProtocol> previous; // released outside the state lock
    {
        std::lock_guard guard(m_stateLock);
        previous = std::exchange(m_clientProxy, std::move(client));
        forBackup.swap(m_contextualMenuFoldersForBackup);
        viaWeb.swap(m_contextualMenuSharesForWeb);
        viaLAN.swap(m_contextualMenuSharesForLAN);
        toView.swap(m_contextualMenuFolderToView);
    }
    // Each posts only when the new client is not null.
    if (forBackup)
        contextualMenuAddFoldersToBackup(*forBackup);
    if (viaWeb)
        contextualMenuAddSharesViaWeb(*viaWeb);
    if (viaLAN)
        contextualMenuAddSharesViaLAN(*viaLAN);
    if (toView) {
        contextualMenuViewFolder(toView->value(QStringLiteral("folder")).toString(),
                                 toView->value(QStringLiteral("shareId")).toString(),
                                 toView->value(QStringLiteral("subscriptionId")).toString(),
                                 toView->value(QStringLiteral("shareType")).toInt());
    }
}

void KRClientProxy::destroyConnectionToClient()
{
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
        proxy->description();
        return true;
    } catch (const KRException& e) {
        KR_LOG_DEBUG(QStringLiteral("The client does not answer: %1").arg(e.name()));
        return false;
    }
}

void KRClientProxy::setContextualMenuFoldersForBackup(const QStringList& folders)
{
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
    if (auto* proxy = dynamic_cast<DistantObject*>(client.get()))
        proxy->connectionForProxy()->removeRunLoop();
}
