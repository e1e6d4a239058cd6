#include "client/shell/ServiceCallBackAccessPoint.h"

#include "core/util/KRComputerUtils.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/ipc/IpcRuntime.h"

#include <QApplication>
#include <QDialog>
#include <QHash>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPushButton>

#include <tuple>

KR_DEFINE_LOGGER("ServiceCallBackAccessPoint")

namespace {

// Delivered that long after the event arrived.
constexpr double kDeliveryDelaySeconds = 0.5;

const QString kSelectorName = QStringLiteral("selectorName");

// A record's dictionary form; anything else under the key gives an empty record.
QVariantMap dictionary(const QVariantMap& userInfo, const char* key)
{
    const QVariant value = userInfo.value(QLatin1String(key));
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

KRKavroConfiguration configuration(const QVariantMap& userInfo)
{
    return KRKavroConfiguration::kavroConfigurationWithDictionary(dictionary(userInfo, "kavroConfiguration"));
}

template <class R, class Make>
QList<R> records(const QVariantMap& userInfo, const char* key, Make make)
{
    // Only an array gives records (Qt would read a text as an array of its characters).
    QList<R> built;
    const QVariant value = userInfo.value(QLatin1String(key));
    if (value.typeId() != QMetaType::QVariantList)
        return built;
    for (const QVariant& element : value.toList())
        built.append(make(element.typeId() == QMetaType::QVariantMap ? element.toMap() : QVariantMap()));
    return built;
}

QVariant value(const QVariantMap& userInfo, const char* key)
{
    return userInfo.value(QLatin1String(key));
}

// The platform's null placeholder becomes nothing.
QVariant nilForNull(const QVariant& value)
{
    return value.typeId() == QMetaType::Nullptr ? QVariant() : value;
}

using Row = void (*)(ServiceCallBackAccessPoint*, const QVariantMap&);

// The event table: each "selectorName" with its arguments rebuilt from the userInfo.
const QHash<QString, Row>& eventTable()
{
    using S = ServiceCallBackAccessPoint;
    static const QHash<QString, Row> table{
        {QStringLiteral("serviceWillConnectToDromo:"),
         [](S* s, const QVariantMap& u) { s->serviceWillConnectToDromo(configuration(u)); }},
        {QStringLiteral("serviceDidConnectToDromo:"),
         [](S* s, const QVariantMap& u) { s->serviceDidConnectToDromo(configuration(u)); }},
        {QStringLiteral("serviceInProgressToConnectToDromo:percentage:"),
         [](S* s, const QVariantMap& u) {
             s->serviceInProgressToConnectToDromo(configuration(u), value(u, "percentage").toInt());
         }},
        {QStringLiteral("serviceFailedToConnectToDromo:reason:"),
         [](S* s, const QVariantMap& u) {
             s->serviceFailedToConnectToDromo(configuration(u),
                                              KRActivityInfo::activityInfoWithHashtable(dictionary(u, "reason")));
         }},
        {QStringLiteral("sessionEnded"), [](S* s, const QVariantMap&) { s->sessionEnded(); }},
        {QStringLiteral("newDeviceDetected:"),
         [](S* s, const QVariantMap& u) { s->newDeviceDetected(configuration(u)); }},
        {QStringLiteral("deviceDiscovery"), [](S* s, const QVariantMap&) { s->deviceDiscovery(); }},
        {QStringLiteral("webUserCreated:"),
         [](S* s, const QVariantMap& u) {
             s->webUserCreated(KRWebUserInfo::webUserInfoWithDictionary(dictionary(u, "webUserInfo")));
         }},
        {QStringLiteral("newAlertAvailable:"),
         [](S* s, const QVariantMap& u) {
             s->newAlertAvailable(AlertInfo::alertInfoWithDictionary(dictionary(u, "alertInfo")));
         }},
        {QStringLiteral("alertChanged:"),
         [](S* s, const QVariantMap& u) {
             s->alertChanged(AlertInfo::alertInfoWithDictionary(dictionary(u, "alertInfo")));
         }},
        {QStringLiteral("alertDeleted:"),
         [](S* s, const QVariantMap& u) {
             s->alertDeleted(AlertInfo::alertInfoWithDictionary(dictionary(u, "alertInfo")));
         }},
        {QStringLiteral("allAlertsDeleted"), [](S* s, const QVariantMap&) { s->allAlertsDeleted(); }},
        {QStringLiteral("newActivityAvailable:"),
         [](S* s, const QVariantMap& u) {
             s->newActivityAvailable(KRActivityInfo::activityInfoWithHashtable(dictionary(u, "activityInfo")));
         }},
        {QStringLiteral("newActivitiesAvailable:"),
         [](S* s, const QVariantMap& u) {
             s->newActivitiesAvailable(records<KRActivityInfo>(u, "activities", &KRActivityInfo::activityInfoWithHashtable));
         }},
        {QStringLiteral("removeFileBackingUpActivity:"),
         [](S* s, const QVariantMap& u) {
             s->removeFileBackingUpActivity(KRActivityInfo::activityInfoWithHashtable(dictionary(u, "activityInfo")));
         }},
        {QStringLiteral("allActivitiesDeleted"), [](S* s, const QVariantMap&) { s->allActivitiesDeleted(); }},
        {QStringLiteral("contextualMenuAddFoldersToBackup:"),
         [](S* s, const QVariantMap& u) { s->contextualMenuAddFoldersToBackup(value(u, "folderList")); }},
        {QStringLiteral("contextualMenuAddSharesViaWeb:"),
         [](S* s, const QVariantMap& u) { s->contextualMenuAddSharesViaWeb(value(u, "folderList")); }},
        {QStringLiteral("contextualMenuAddSharesViaLAN:"),
         [](S* s, const QVariantMap& u) { s->contextualMenuAddSharesViaLAN(value(u, "folderList")); }},
        {QStringLiteral("contextualMenuViewFolder:shareId:subscriptionId:shareType:"),
         [](S* s, const QVariantMap& u) {
             s->contextualMenuViewFolder(value(u, "folder"), value(u, "shareId"), value(u, "subscriptionId"),
                                         value(u, "shareType"));
         }},
        {QStringLiteral("uploadProgressForFolder:"),
         [](S* s, const QVariantMap& u) {
             s->uploadProgressForFolder(
                 KRFolderTransferInformation::folderTransferInformationWithDictionary(dictionary(u, "folderUploadInfo")));
         }},
        {QStringLiteral("downloadProgressForFolder:"),
         [](S* s, const QVariantMap& u) {
             s->downloadProgressForFolder(KRFolderTransferInformation::folderTransferInformationWithDictionary(
                 dictionary(u, "folderDownloadInfo")));
         }},
        {QStringLiteral("numberOfFilesOutOfSynchChanged:"),
         [](S* s, const QVariantMap& u) { s->numberOfFilesOutOfSynchChanged(value(u, "number")); }},
        {QStringLiteral("lastCompletedDateChanged:"),
         [](S* s, const QVariantMap& u) { s->lastCompletedDateChanged(value(u, "date")); }},
        {QStringLiteral("enableWebAccessForNewBackupsChanged:"),
         [](S* s, const QVariantMap& u) { s->enableWebAccessForNewBackupsChanged(value(u, "enabled")); }},
        {QStringLiteral("fileList:withRelPath:withToken:withList:"),
         [](S* s, const QVariantMap& u) {
             // The open-folder sheet listens in process, whether or not a delegate answers.
             NotificationCenter::defaultCenter()->postNotification(kKavroClientFileListNotification, nullptr, u);
             s->fileList(value(u, "monitorId"), value(u, "relPath"), value(u, "token"), value(u, "list"));
         }},
        {QStringLiteral("monitorAvailable:"),
         [](S* s, const QVariantMap& u) {
             s->monitorAvailable(MonitorInfo::monitorInfoWithDictionary(dictionary(u, "monitorInfo")));
         }},
        {QStringLiteral("monitorDeleted:"), [](S* s, const QVariantMap& u) { s->monitorDeleted(value(u, "monitorId")); }},
        {QStringLiteral("setApplianceInfo:"),
         [](S* s, const QVariantMap& u) {
             s->setApplianceInfo(ApplianceInfo::applianceInfoWithDictionary(dictionary(u, "info")));
         }},
        {QStringLiteral("remoteUserCreated:"),
         [](S* s, const QVariantMap& u) { s->remoteUserCreated(UserInfo::userInfoWithDictionary(dictionary(u, "user"))); }},
        {QStringLiteral("setShareInfo:"),
         [](S* s, const QVariantMap& u) { s->setShareInfo(ShareInfo::shareInfoWithDictionary(dictionary(u, "info"))); }},
        {QStringLiteral("setSubscriptionInfo:"),
         [](S* s, const QVariantMap& u) {
             s->setSubscriptionInfo(SubscriptionInfo::subscriptionInfoWithDictionary(dictionary(u, "info")));
         }},
        {QStringLiteral("localUserCreated:"),
         [](S* s, const QVariantMap& u) { s->localUserCreated(UserInfo::userInfoWithDictionary(dictionary(u, "user"))); }},
        {QStringLiteral("clientCreated:"),
         [](S* s, const QVariantMap& u) {
             s->clientCreated(ClientInfo::clientInfoWithDictionary(dictionary(u, "client")));
         }},
        {QStringLiteral("newSharesArrived:"),
         [](S* s, const QVariantMap& u) {
             s->newSharesArrived(records<ShareInfo>(u, "shares", &ShareInfo::shareInfoWithDictionary));
         }},
        {QStringLiteral("newProblemFilesFound:forOwnerId:"),
         [](S* s, const QVariantMap& u) { s->newProblemFilesFound(value(u, "newProblemFilesNumber"), value(u, "Id")); }},
    };
    return table;
}

// Ends the innermost modal window as its cancel button would.
void abortModalSession()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return;
    if (auto* alert = qobject_cast<QMessageBox*>(modal); alert && alert->escapeButton())
        alert->escapeButton()->click();
    else if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
}

} // namespace

ServiceCallBackAccessPoint* ServiceCallBackAccessPoint::getInstance()
{
    return sharedInstance().get();
}

std::shared_ptr<ServiceCallBackAccessPoint> ServiceCallBackAccessPoint::sharedInstance()
{
    // Made once, on the main thread, by the service access point at start; it lives until
    // the process ends, never destroyed after the application object.
    static const auto* instance = new std::shared_ptr<ServiceCallBackAccessPoint>(
        std::make_shared<ServiceCallBackAccessPoint>());
    return *instance;
}

ServiceCallBackAccessPoint::ServiceCallBackAccessPoint()
{
    const uid_t consoleUid = KRComputerUtils::getCurrentConsoleUserUID();
    m_currentUserUID = consoleUid;
    m_UID = consoleUid;
    // Only the service (the owner of the root runtime folder) tells the client anything.
    DistributedNotificationCenter::defaultCenter()->addObserver(
        kKavroClientNotification,
        [this](const DistributedNotificationCenter::Notification& notification) { notificationDispatcher(notification); },
        {IpcRuntime::rootUid()}, &m_observer);
}

ServiceCallBackAccessPoint::~ServiceCallBackAccessPoint()
{
    if (m_observer)
        DistributedNotificationCenter::defaultCenter()->removeObserver(m_observer);
}

void ServiceCallBackAccessPoint::registerDelegate(QObject* delegate)
{
    if (delegate && !m_delegates.contains(delegate))
        m_delegates.append(delegate);
}

void ServiceCallBackAccessPoint::unregisterDelegate(QObject* delegate)
{
    m_delegates.removeAll(delegate);
}

QList<QObject*> ServiceCallBackAccessPoint::delegates() const
{
    QList<QObject*> living;
    for (const QPointer<QObject>& delegate : m_delegates)
        if (delegate)
            living.append(delegate);
    return living;
}

void ServiceCallBackAccessPoint::updateCurrentUser(uid_t uid)
{
    m_currentUserUID = uid;
}

void ServiceCallBackAccessPoint::setUserNotifier(std::function<void(const AlertInfo&)> notifier)
{
    m_userNotifier = std::move(notifier);
}

void ServiceCallBackAccessPoint::notificationDispatcher(const DistributedNotificationCenter::Notification& notification)
{
    const QVariantMap& userInfo = notification.userInfo;
    const QString selectorName = userInfo.value(kSelectorName).toString();
    if (selectorName == QLatin1String("loginFunction:uid:")) {
        loginFunction(value(userInfo, "userName"), value(userInfo, "uid"));
        return;
    }
    if (selectorName == QLatin1String("logoutFunction:uid:")) {
        logoutFunction();
        return;
    }
    // Events of another user's session are not this client's business.
    if (m_UID != m_currentUserUID)
        return;
    handleNotification(userInfo);
}

void ServiceCallBackAccessPoint::handleNotification(const QVariantMap& userInfo)
{
    const QVariant selectorName = userInfo.value(kSelectorName);
    if (!selectorName.isValid())
        return;
    const Row row = eventTable().value(selectorName.toString());
    if (!row)
        return;
    // Called from the notification centre's delivery: nothing may escape into the event loop.
    try {
        row(this, userInfo);
    } catch (const KRException& e) {
        KR_LOG_EXCEPTION(e);
    }
}

void ServiceCallBackAccessPoint::received(const QString& name) const
{
    KR_LOG_DEBUG(QStringLiteral("Received %1 notification from KavroService").arg(name));
}

template <class... A>
void ServiceCallBackAccessPoint::handOn(const char* method, const A&... arguments)
{
    const QList<QByteArray> types{QByteArray(QMetaType::fromType<A>().name())...};
    const QByteArray signature =
        QMetaObject::normalizedSignature((QByteArray(method) + '(' + types.join(',') + ')').constData());
    // The deliveries share the arguments and keep them alive until the last has run.
    auto shared = std::make_shared<const std::tuple<A...>>(arguments...);
    for (qsizetype i = 0; i < m_delegates.size(); ++i) {
        QObject* delegate = m_delegates.at(i);
        if (!delegate)
            continue;
        const int index = delegate->metaObject()->indexOfMethod(signature.constData());
        if (index < 0)
            continue; // a delegate that does not answer the event gets nothing
        const QMetaMethod member = delegate->metaObject()->method(index);
        schedule(delegate, [member, shared](QObject* target) {
            std::apply(
                [&](const A&... given) {
                    member.invoke(target, Qt::DirectConnection,
                                  QGenericArgument(QMetaType::fromType<A>().name(), &given)...);
                },
                *shared);
        });
    }
}

void ServiceCallBackAccessPoint::schedule(QObject* delegate, std::function<void(QObject*)> call)
{
    // One one-shot timer per delivery, held while a modal window runs (default mode only).
    auto self = std::make_shared<ClockTimer*>(nullptr);
    auto* timer = new ClockTimer([this, self, target = QPointer<QObject>(delegate), call = std::move(call)] {
        (*self)->deleteLater();
        RunLoop::performOutsideModalSessions(this, [this, target, call] {
            // A delegate that left meanwhile (a tab hidden, a window closed) gets nothing.
            if (!target || !m_delegates.contains(target))
                return;
            // Each delegate handles its own failures; one that escapes must not reach the event loop.
            try {
                call(target);
            } catch (const KRException& e) {
                KR_LOG_EXCEPTION(e);
            }
        });
    });
    *self = timer;
    timer->setParent(this);
    timer->start(kDeliveryDelaySeconds, false);
}

// ---------------------------------------------------------------- the event methods

void ServiceCallBackAccessPoint::serviceWillConnectToDromo(const KRKavroConfiguration& configuration)
{
    received(QStringLiteral("serviceWillConnectToDromo"));
    handOn("serviceWillConnectToDromo", configuration);
}

void ServiceCallBackAccessPoint::serviceDidConnectToDromo(const KRKavroConfiguration& configuration)
{
    received(QStringLiteral("serviceDidConnectToDromo"));
    handOn("serviceDidConnectToDromo", configuration);
}

void ServiceCallBackAccessPoint::serviceInProgressToConnectToDromo(const KRKavroConfiguration& configuration,
                                                                   int percentage)
{
    KR_LOG_DEBUG(QStringLiteral("Received serviceInProgressToConnectToDromo notification from KavroService. "
                                "Percentage of connection = %1")
                     .arg(percentage));
    handOn("serviceInProgressToConnectToDromo", configuration, percentage);
}

void ServiceCallBackAccessPoint::serviceFailedToConnectToDromo(const KRKavroConfiguration& configuration,
                                                               const KRActivityInfo& reason)
{
    received(QStringLiteral("serviceFailedToConnectToDromo"));
    handOn("serviceFailedToConnectToDromo", configuration, reason);
}

void ServiceCallBackAccessPoint::sessionEnded()
{
    received(QStringLiteral("sessionEnded"));
    handOn("sessionEnded");
}

void ServiceCallBackAccessPoint::newDeviceDetected(const KRKavroConfiguration& configuration)
{
    received(QStringLiteral("newDeviceDetected"));
    handOn("newDeviceDetected", configuration);
}

void ServiceCallBackAccessPoint::deviceDiscovery()
{
    received(QStringLiteral("deviceDiscovery"));
    handOn("deviceDiscovery");
}

void ServiceCallBackAccessPoint::webUserCreated(const KRWebUserInfo& webUser)
{
    received(QStringLiteral("webUserCreated"));
    handOn("webUserCreated", webUser);
}

void ServiceCallBackAccessPoint::newAlertAvailable(const AlertInfo& alert)
{
    received(QStringLiteral("newAlertAvailable"));
    if (m_userNotifier)
        m_userNotifier(alert);
    handOn("newAlertAvailable", alert);
}

void ServiceCallBackAccessPoint::alertChanged(const AlertInfo& alert)
{
    received(QStringLiteral("alertChanged"));
    handOn("alertChanged", alert);
}

void ServiceCallBackAccessPoint::alertDeleted(const AlertInfo& alert)
{
    received(QStringLiteral("alertDeleted"));
    handOn("alertDeleted", alert);
}

void ServiceCallBackAccessPoint::allAlertsDeleted()
{
    received(QStringLiteral("allAlertsDeleted"));
    handOn("allAlertsDeleted");
}

void ServiceCallBackAccessPoint::newActivityAvailable(const KRActivityInfo& activity)
{
    received(QStringLiteral("newActivityAvailable"));
    handOn("newActivityAvailable", activity);
}

void ServiceCallBackAccessPoint::newActivitiesAvailable(const QList<KRActivityInfo>& activities)
{
    received(QStringLiteral("newActivitiesAvailable"));
    handOn("newActivitiesAvailable", activities);
}

void ServiceCallBackAccessPoint::removeFileBackingUpActivity(const KRActivityInfo& activity)
{
    received(QStringLiteral("removeFileBackingUpActivity"));
    handOn("removeFileBackingUpActivity", activity);
}

void ServiceCallBackAccessPoint::allActivitiesDeleted()
{
    received(QStringLiteral("allActivitiesDeleted"));
    handOn("allActivitiesDeleted");
}

void ServiceCallBackAccessPoint::contextualMenuAddFoldersToBackup(const QVariant& folderList)
{
    received(QStringLiteral("contextualMenuAddFoldersToBackup"));
    handOn("contextualMenuAddFoldersToBackup", folderList);
}

void ServiceCallBackAccessPoint::contextualMenuAddSharesViaWeb(const QVariant& folderList)
{
    received(QStringLiteral("contextualMenuAddSharesViaWeb"));
    handOn("contextualMenuAddSharesViaWeb", folderList);
}

void ServiceCallBackAccessPoint::contextualMenuAddSharesViaLAN(const QVariant& folderList)
{
    received(QStringLiteral("contextualMenuAddSharesViaLAN"));
    handOn("contextualMenuAddSharesViaLAN", folderList);
}

void ServiceCallBackAccessPoint::contextualMenuViewFolder(const QVariant& folder, const QVariant& shareId,
                                                          const QVariant& subscriptionId, const QVariant& shareType)
{
    received(QStringLiteral("contextualMenuViewFolder:shareId:subscriptionId:shareType:"));
    handOn("contextualMenuViewFolder", folder, nilForNull(shareId), nilForNull(subscriptionId), nilForNull(shareType));
}

void ServiceCallBackAccessPoint::uploadProgressForFolder(const KRFolderTransferInformation& folderUploadInfo)
{
    received(QStringLiteral("uploadProgressForFolder"));
    handOn("refreshUploadProgressForFolder", folderUploadInfo);
}

void ServiceCallBackAccessPoint::downloadProgressForFolder(const KRFolderTransferInformation& folderDownloadInfo)
{
    received(QStringLiteral("downloadProgressForFolder"));
    handOn("refreshDownloadProgressForFolder", folderDownloadInfo);
}

void ServiceCallBackAccessPoint::numberOfFilesOutOfSynchChanged(const QVariant& number)
{
    received(QStringLiteral("numberOfFilesOutOfSynchChanged"));
    handOn("numberOfFilesOutOfSynchChanged", number);
}

void ServiceCallBackAccessPoint::lastCompletedDateChanged(const QVariant& date)
{
    received(QStringLiteral("lastCompletedDateChanged"));
    handOn("lastCompletedDateChanged", date);
}

void ServiceCallBackAccessPoint::enableWebAccessForNewBackupsChanged(const QVariant& enabled)
{
    received(QStringLiteral("enableWebAccessForNewBackupsChanged"));
    handOn("enableWebAccessForNewBackupsChanged", enabled);
}

void ServiceCallBackAccessPoint::fileList(const QVariant& monitorId, const QVariant& relPath, const QVariant& token,
                                          const QVariant& list)
{
    handOn("fileList", monitorId, relPath, token, list);
}

void ServiceCallBackAccessPoint::monitorAvailable(const MonitorInfo& monitorInfo)
{
    received(QStringLiteral("monitorAvailable"));
    handOn("monitorAvailable", monitorInfo);
}

void ServiceCallBackAccessPoint::monitorDeleted(const QVariant& monitorId)
{
    received(QStringLiteral("monitorDeleted"));
    handOn("monitorDeleted", monitorId);
}

void ServiceCallBackAccessPoint::setApplianceInfo(const ApplianceInfo& info)
{
    received(QStringLiteral("setApplianceInfo"));
    handOn("setApplianceInfo", info);
}

void ServiceCallBackAccessPoint::remoteUserCreated(const UserInfo& user)
{
    received(QStringLiteral("remoteUserCreated"));
    handOn("remoteUserCreated", user);
}

void ServiceCallBackAccessPoint::setShareInfo(const ShareInfo& info)
{
    received(QStringLiteral("setShareInfo"));
    handOn("setShareInfo", info);
}

void ServiceCallBackAccessPoint::setSubscriptionInfo(const SubscriptionInfo& info)
{
    received(QStringLiteral("setSubscriptionInfo"));
    handOn("setSubscriptionInfo", info);
}

void ServiceCallBackAccessPoint::localUserCreated(const UserInfo& user)
{
    received(QStringLiteral("localUserCreated"));
    handOn("localUserCreated", user);
}

void ServiceCallBackAccessPoint::clientCreated(const ClientInfo& client)
{
    received(QStringLiteral("clientCreated"));
    handOn("clientCreated", client);
}

void ServiceCallBackAccessPoint::newSharesArrived(const QList<ShareInfo>& shares)
{
    received(QStringLiteral("newSharesArrived"));
    handOn("newSharesArrived", shares);
}

void ServiceCallBackAccessPoint::newProblemFilesFound(const QVariant& newProblemFilesNumber, const QVariant& ownerId)
{
    received(QStringLiteral("newProblemFilesFound:forOwnerId:"));
    handOn("newProblemFilesFound", newProblemFilesNumber, ownerId);
}

void ServiceCallBackAccessPoint::loginFunction(const QVariant& userName, const QVariant& uid)
{
    received(QStringLiteral("loginFunction:uid:"));
    abortModalSession();
    handOn("loginFunction", userName, uid);
}

void ServiceCallBackAccessPoint::logoutFunction()
{
    received(QStringLiteral("logoutFunction"));
    handOn("logoutFunction");
}

void ServiceCallBackAccessPoint::connectionToServiceDidDie(const NotificationCenter::Notification& notification)
{
    handOn("connectionToServiceDidDie", notification);
}

void ServiceCallBackAccessPoint::lastActivityDateChanged(const QVariant& date)
{
    received(QStringLiteral("lastActivityDateChanged"));
    handOn("lastActivityDateChanged", date);
}

void ServiceCallBackAccessPoint::setAlertInfo(const QVariant& info)
{
    received(QStringLiteral("setAlertInfo"));
    handOn("setAlertInfo", info);
}
