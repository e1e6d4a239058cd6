/*
 * Turns the service's notifications into signals of m_events. notificationDispatcher() identifies
 * and filters an event, handleNotification() picks the signal and rebuilds its arguments,
 * deliver() binds both into a closure, and schedule() holds that closure back until it may be
 * emitted. Failures are guarded twice, because the emission runs long after the handler has
 * returned. contextualMenuViewFolder() and connectionToServiceDidDie() enter at deliver(), so the
 * user filter does not apply to them.
 */
#include "client/shell/ServiceCallBackAccessPoint.h"

#include "client/shell/KRServiceFailure.h"
#include "core/protocols/KRClientEvents.h"
#include "core/util/KRComputerUtils.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/ipc/IpcRuntime.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>

KR_DEFINE_LOGGER("ServiceCallBackAccessPoint")

namespace {

using K = KRClientEvents;
using E = KRServiceEvents;

// Delivered that long after the event arrived.
constexpr double kDeliveryDelaySeconds = 0.5;

// A record's dictionary form; anything else under the key gives an empty record.
QVariantMap dictionary(const QVariantMap& userInfo, const QString& key)
{
    // The type is compared exactly, without conversion. A missing key gives an invalid value,
    // which fails the same test, so the record factories receive a map in either case.
    const QVariant value = userInfo.value(key);
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

KRKavroConfiguration configuration(const QVariantMap& userInfo)
{
    return KRKavroConfiguration::kavroConfigurationWithDictionary(dictionary(userInfo, K::kKavroConfigurationKey));
}

template <class R, class Make>
QList<R> records(const QVariantMap& userInfo, const QString& key, Make make)
{
    // Only an array gives records (Qt would read a text as an array of its characters).
    QList<R> built;
    const QVariant value = userInfo.value(key);
    if (value.typeId() != QMetaType::QVariantList)
        return built;
    // An element that is not a dictionary still yields a record, made from an empty map, so the
    // count and positions match the array: a map, a text and a map give three records, the second
    // one empty.
    for (const QVariant& element : value.toList())
        built.append(make(element.typeId() == QMetaType::QVariantMap ? element.toMap() : QVariantMap()));
    return built;
}

// The platform's null placeholder becomes nothing.
QVariant nilForNull(const QVariant& value)
{
    // A QVariant holding a null pointer still counts as valid. After this step a receiver needs
    // only isValid() to recognise both a missing key and a null placeholder.
    return value.typeId() == QMetaType::Nullptr ? QVariant() : value;
}

// Ends the innermost modal window as its cancel button would.
void abortModalSession()
{
    // Only the innermost window is ended; with two nested ones, the outer stays open.
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return;
    // QMessageBox is itself a QDialog, so it must be tested first. Clicking the escape button
    // makes that button the box's result, as if the user had pressed Escape; a box without one
    // falls through to reject().
    if (auto* alert = qobject_cast<QMessageBox*>(modal); alert && alert->escapeButton())
        alert->escapeButton()->click();
    else if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
}

// The debug line's name of an event: its selector without the final colon; the percentage
// event says more, and a few keep their full names.
QString logName(KRClientEvent event)
{
    // The default branch cuts at the first colon, so a selector of several parts keeps only its
    // first: "a:b:" is logged as "a".
    const QString name = K::selectorName(event);
    switch (event) {
    case KRClientEvent::NewProblemFilesFound:
    case KRClientEvent::Login:
    case KRClientEvent::ContextualMenuViewFolder:
        return name;
    case KRClientEvent::Logout:
        return QStringLiteral("logoutFunction");
    default:
        return name.section(QLatin1Char(':'), 0, 0);
    }
}

} // namespace

ServiceCallBackAccessPoint* ServiceCallBackAccessPoint::getInstance()
{
    // The raw pointer stays valid because the shared pointer behind sharedInstance() is held on
    // the heap and not released.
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
    // Both ids start equal, so events pass the user filter until updateCurrentUser() brings a
    // different one.
    const uid_t consoleUid = KRComputerUtils::getCurrentConsoleUserUID();
    m_currentUserUID = consoleUid;
    m_UID = consoleUid;
    // Only the service (the owner of the root runtime folder) tells the client anything.
    DistributedNotificationCenter::defaultCenter()->addObserver(
        K::kNotificationName,
        [this](const DistributedNotificationCenter::Notification& notification) { notificationDispatcher(notification); },
        {IpcRuntime::rootUid()}, &m_observer);
}

ServiceCallBackAccessPoint::~ServiceCallBackAccessPoint()
{
    // The observer's callback captures this object, so it has to be removed before the object
    // goes. A token of 0 means that there is nothing to remove.
    if (m_observer)
        DistributedNotificationCenter::defaultCenter()->removeObserver(m_observer);
}

void ServiceCallBackAccessPoint::updateCurrentUser(uid_t uid)
{
    // Only this side of the comparison moves; m_UID keeps its value from construction. If the
    // client started under 501, an update to 502 silences all events but login and logout, and an
    // update back to 501 lets them through again.
    m_currentUserUID = uid;
}

void ServiceCallBackAccessPoint::setUserNotifier(std::function<void(const AlertInfo&)> notifier)
{
    m_userNotifier = std::move(notifier);
}

void ServiceCallBackAccessPoint::notificationDispatcher(const DistributedNotificationCenter::Notification& notification)
{
    const QVariantMap& userInfo = notification.userInfo;
    const QVariant selectorName = userInfo.value(K::kSelectorNameKey);
    if (!selectorName.isValid())
        return;
    // A name the table does not know gives an empty optional. Comparing that with Login or Logout
    // is well defined and false, and the test for an empty event comes before the value is read.
    const std::optional<KRClientEvent> event = K::eventNamed(selectorName.toString());
    // Events of another user's session are not this client's business; login and logout
    // are everyone's.
    const bool console = event == KRClientEvent::Login || event == KRClientEvent::Logout;
    if (!event || (!console && m_UID != m_currentUserUID))
        return;
    // Called from the notification centre's delivery: nothing may escape into the event loop.
    KRServiceFailure::guard([&] { handleNotification(*event, userInfo); });
}

void ServiceCallBackAccessPoint::handleNotification(KRClientEvent event, const QVariantMap& u)
{
    // A missing key yields an invalid QVariant, which is passed on as it is wherever the signal
    // takes a raw value.
    const auto value = [&u](const QString& key) { return u.value(key); };
    // Handled ahead of the switch because it writes its own log line with the percentage; the case
    // of the same name below is therefore empty. A percentage that is missing or not numeric is
    // read as 0.
    if (event == KRClientEvent::ServiceInProgressToConnectToDromo) {
        const int percentage = value(K::kPercentageKey).toInt();
        KR_LOG_DEBUG(QStringLiteral("Received serviceInProgressToConnectToDromo notification from KavroService. "
                                    "Percentage of connection = %1")
                         .arg(percentage));
        deliver(&E::serviceInProgressToConnectToDromo, configuration(u), percentage);
        return;
    }
    // The file listing is the one event that is delivered without a log line.
    if (event != KRClientEvent::FileList)
        received(logName(event));
    switch (event) {
    case KRClientEvent::ServiceWillConnectToDromo:
        deliver(&E::serviceWillConnectToDromo, configuration(u));
        break;
    case KRClientEvent::ServiceDidConnectToDromo:
        deliver(&E::serviceDidConnectToDromo, configuration(u));
        break;
    case KRClientEvent::ServiceInProgressToConnectToDromo:
        break;
    case KRClientEvent::ServiceFailedToConnectToDromo:
        // Configuration and reason lie under separate keys; if the reason is missing, the signal
        // still goes out with an activity record built from an empty map.
        deliver(&E::serviceFailedToConnectToDromo, configuration(u),
                KRActivityInfo::activityInfoWithHashtable(dictionary(u, K::kReasonKey)));
        break;
    case KRClientEvent::SessionEnded:
        deliver(&E::sessionEnded);
        break;
    case KRClientEvent::NewDeviceDetected:
        deliver(&E::newDeviceDetected, configuration(u));
        break;
    case KRClientEvent::DeviceDiscovery:
        deliver(&E::deviceDiscovery);
        break;
    case KRClientEvent::WebUserCreated:
        deliver(&E::webUserCreated, KRWebUserInfo::webUserInfoWithDictionary(dictionary(u, K::kWebUserInfoKey)));
        break;
    case KRClientEvent::NewAlertAvailable: {
        // The notifier is called directly, not through the timer, so it runs about half a second
        // ahead of the signal and even while a modal window holds the signal back. Changed and
        // deleted alerts do not run it.
        const AlertInfo alert = AlertInfo::alertInfoWithDictionary(dictionary(u, K::kAlertInfoKey));
        // The user hears of a new alert whoever follows it.
        if (m_userNotifier)
            m_userNotifier(alert);
        deliver(&E::newAlertAvailable, alert);
        break;
    }
    case KRClientEvent::AlertChanged:
        deliver(&E::alertChanged, AlertInfo::alertInfoWithDictionary(dictionary(u, K::kAlertInfoKey)));
        break;
    case KRClientEvent::AlertDeleted:
        deliver(&E::alertDeleted, AlertInfo::alertInfoWithDictionary(dictionary(u, K::kAlertInfoKey)));
        break;
    case KRClientEvent::AllAlertsDeleted:
        deliver(&E::allAlertsDeleted);
        break;
    case KRClientEvent::NewActivityAvailable:
        deliver(&E::newActivityAvailable, KRActivityInfo::activityInfoWithHashtable(dictionary(u, K::kActivityInfoKey)));
        break;
    case KRClientEvent::NewActivitiesAvailable:
        // The factory is passed as a function pointer and called once per array element. If the
        // key is missing or holds something other than an array, the signal goes out with an empty
        // list.
        deliver(&E::newActivitiesAvailable,
                records<KRActivityInfo>(u, K::kActivitiesKey, &KRActivityInfo::activityInfoWithHashtable));
        break;
    case KRClientEvent::RemoveFileBackingUpActivity:
        deliver(&E::removeFileBackingUpActivity,
                KRActivityInfo::activityInfoWithHashtable(dictionary(u, K::kActivityInfoKey)));
        break;
    case KRClientEvent::AllActivitiesDeleted:
        deliver(&E::allActivitiesDeleted);
        break;
    case KRClientEvent::ContextualMenuAddFoldersToBackup:
        // Folder lists are handed over unconverted, so a receiver must check the type before using
        // the value.
        deliver(&E::contextualMenuAddFoldersToBackup, value(K::kFolderListKey));
        break;
    case KRClientEvent::ContextualMenuAddSharesViaWeb:
        deliver(&E::contextualMenuAddSharesViaWeb, value(K::kFolderListKey));
        break;
    case KRClientEvent::ContextualMenuAddSharesViaLAN:
        deliver(&E::contextualMenuAddSharesViaLAN, value(K::kFolderListKey));
        break;
    case KRClientEvent::ContextualMenuViewFolder:
        deliver(&E::contextualMenuViewFolder, value(K::kFolderKey), nilForNull(value(K::kShareIdKey)),
                nilForNull(value(K::kSubscriptionIdKey)), nilForNull(value(K::kShareTypeKey)));
        break;
    case KRClientEvent::UploadProgressForFolder:
        deliver(&E::uploadProgressForFolder,
                KRFolderTransferInformation::folderTransferInformationWithDictionary(dictionary(u, K::kFolderUploadInfoKey)));
        break;
    case KRClientEvent::DownloadProgressForFolder:
        deliver(&E::downloadProgressForFolder, KRFolderTransferInformation::folderTransferInformationWithDictionary(
                                                   dictionary(u, K::kFolderDownloadInfoKey)));
        break;
    // This value and the two after it stay QVariants, so a receiver can tell a missing key, which
    // is invalid, from a real 0 or false.
    case KRClientEvent::NumberOfFilesOutOfSynchChanged:
        deliver(&E::numberOfFilesOutOfSynchChanged, value(K::kNumberKey));
        break;
    case KRClientEvent::LastCompletedDateChanged:
        deliver(&E::lastCompletedDateChanged, value(K::kDateKey));
        break;
    case KRClientEvent::EnableWebAccessForNewBackupsChanged:
        deliver(&E::enableWebAccessForNewBackupsChanged, value(K::kEnabledKey));
        break;
    // The delayed signal carries the same listing, so a part that follows both routes gets it
    // twice.
    case KRClientEvent::FileList:
        // The open-folder sheet listens in process, at once: it is modal.
        NotificationCenter::defaultCenter()->postNotification(kKavroClientFileListNotification, nullptr, u);
        deliver(&E::fileList, value(K::kMonitorIdKey), value(K::kRelPathKey), value(K::kTokenKey), value(K::kListKey));
        break;
    case KRClientEvent::MonitorAvailable:
        deliver(&E::monitorAvailable, MonitorInfo::monitorInfoWithDictionary(dictionary(u, K::kMonitorInfoKey)));
        break;
    case KRClientEvent::MonitorDeleted:
        deliver(&E::monitorDeleted, value(K::kMonitorIdKey));
        break;
    case KRClientEvent::SetApplianceInfo:
        // The appliance, share and subscription events share kInfoKey; nothing in the dictionary
        // is consulted to tell them apart, so the event alone decides which record is built.
        deliver(&E::setApplianceInfo, ApplianceInfo::applianceInfoWithDictionary(dictionary(u, K::kInfoKey)));
        break;
    case KRClientEvent::RemoteUserCreated:
        deliver(&E::remoteUserCreated, UserInfo::userInfoWithDictionary(dictionary(u, K::kUserKey)));
        break;
    case KRClientEvent::SetShareInfo:
        deliver(&E::setShareInfo, ShareInfo::shareInfoWithDictionary(dictionary(u, K::kInfoKey)));
        break;
    case KRClientEvent::SetSubscriptionInfo:
        deliver(&E::setSubscriptionInfo, SubscriptionInfo::subscriptionInfoWithDictionary(dictionary(u, K::kInfoKey)));
        break;
    case KRClientEvent::LocalUserCreated:
        // Uses the same key and record type as the remote user's event; only the signal differs.
        deliver(&E::localUserCreated, UserInfo::userInfoWithDictionary(dictionary(u, K::kUserKey)));
        break;
    case KRClientEvent::ClientCreated:
        deliver(&E::clientCreated, ClientInfo::clientInfoWithDictionary(dictionary(u, K::kClientKey)));
        break;
    case KRClientEvent::NewSharesArrived:
        deliver(&E::newSharesArrived, records<ShareInfo>(u, K::kSharesKey, &ShareInfo::shareInfoWithDictionary));
        break;
    case KRClientEvent::NewProblemFilesFound:
        deliver(&E::newProblemFilesFound, value(K::kNewProblemFilesNumberKey), value(K::kOwnerIdKey));
        break;
    // The window must be closed here because delivery waits for modal windows to end: left open,
    // it would hold back the login signal too. Logout does not close anything.
    case KRClientEvent::Login:
        // A modal panel or alert that is running ends first.
        abortModalSession();
        deliver(&E::loginFunction, value(K::kUserNameKey), value(K::kUidKey));
        break;
    case KRClientEvent::Logout:
        deliver(&E::logoutFunction);
        break;
    }
}

void ServiceCallBackAccessPoint::received(const QString& name) const
{
    KR_LOG_DEBUG(QStringLiteral("Received %1 notification from KavroService").arg(name));
}

// The arguments are copied into the closure, since the notification they came from may be gone
// when the timer fires. Signal parameters and arguments are deduced separately, so an argument may
// differ in type from its parameter as long as it converts.
template <class... Parameters, class... Arguments>
void ServiceCallBackAccessPoint::deliver(void (KRServiceEvents::*signal)(Parameters...), const Arguments&... arguments)
{
    schedule([this, signal, arguments...] { (m_events.*signal)(arguments...); });
}

void ServiceCallBackAccessPoint::schedule(std::function<void()> emission)
{
    // Taken now and not when the timer fires, so that m_events.deliver() gets the mark of the
    // event's arrival, however long a modal window delays the emission.
    const quint64 arrival = m_events.arrive();
    // One one-shot timer per event, held while a modal window runs (default mode only).
    auto self = std::make_shared<ClockTimer*>(nullptr);
    // The callback needs its own timer, whose address is not known until the constructor returns.
    // The shared holder is captured empty and filled in afterwards, before start(), so the
    // callback does not meet a null pointer.
    auto* timer = new ClockTimer([this, self, arrival, emission = std::move(emission)] {
        (*self)->deleteLater();
        // The timer is on its way to deletion, and its callback goes with it, while this step may
        // still be waiting for a modal window. The inner closure therefore holds its own copies of
        // the arrival mark and the emission.
        RunLoop::performOutsideModalSessions(this, [this, arrival, emission] {
            // A receiver's failure must not reach the event loop.
            KRServiceFailure::guard([&] { m_events.deliver(arrival, emission); });
        });
    });
    *self = timer;
    // As a child of this object, a pending timer is destroyed along with it, so the captured this
    // cannot be used after the receiver is gone.
    timer->setParent(this);
    timer->start(kDeliveryDelaySeconds, false);
}

void ServiceCallBackAccessPoint::contextualMenuViewFolder(const QVariant& folder, const QVariant& shareId,
                                                          const QVariant& subscriptionId, const QVariant& shareType)
{
    // This route does not pass through handleNotification(), so it logs the event itself and
    // repeats the null conversion; followers see the same signal from either route.
    received(logName(KRClientEvent::ContextualMenuViewFolder));
    deliver(&E::contextualMenuViewFolder, folder, nilForNull(shareId), nilForNull(subscriptionId),
            nilForNull(shareType));
}

void ServiceCallBackAccessPoint::connectionToServiceDidDie(const NotificationCenter::Notification& notification)
{
    // The death is announced with the same delay as other events. tryConnectToServer() may have
    // succeeded again by then, so the signal tells of a past loss, not of the link's present
    // state.
    deliver(&E::connectionToServiceDidDie, notification);
}
