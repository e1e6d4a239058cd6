#pragma once

// The client's one receiver of the service's events. KavroService tells the client what
// happens through the distributed notification "KavroClientNotification", whose
// "selectorName" names the event; this object drops the events not meant for the user
// who runs the client (login and logout always pass), rebuilds the records from their
// dictionaries, and hands each event on to every registered delegate that answers it,
// each call 0.5 s later from a one-shot timer on the main thread that waits while a modal
// window runs. An event that no delegate answers is gone.
//
// A delegate is a QObject that answers an event by a slot (or Q_INVOKABLE method) of
// exactly this signature; it receives nothing else:
//
//   serviceWillConnectToDromo(const KRKavroConfiguration&)
//   serviceDidConnectToDromo(const KRKavroConfiguration&)
//   serviceInProgressToConnectToDromo(const KRKavroConfiguration&, int percentage)
//   serviceFailedToConnectToDromo(const KRKavroConfiguration&, const KRActivityInfo& reason)
//   sessionEnded()
//   newDeviceDetected(const KRKavroConfiguration&)
//   deviceDiscovery()
//   webUserCreated(const KRWebUserInfo&)
//   newAlertAvailable(const AlertInfo&)
//   alertChanged(const AlertInfo&)
//   alertDeleted(const AlertInfo&)
//   allAlertsDeleted()
//   newActivityAvailable(const KRActivityInfo&)
//   newActivitiesAvailable(const QList<KRActivityInfo>&)
//   removeFileBackingUpActivity(const KRActivityInfo&)
//   allActivitiesDeleted()
//   contextualMenuAddFoldersToBackup(const QVariant& folderList)
//   contextualMenuAddSharesViaWeb(const QVariant& folderList)
//   contextualMenuAddSharesViaLAN(const QVariant& folderList)
//   contextualMenuViewFolder(const QVariant& folder, const QVariant& shareId, const QVariant& subscriptionId,
//                            const QVariant& shareType)        (a null placeholder in the last three: invalid)
//   refreshUploadProgressForFolder(const KRFolderTransferInformation&)
//   refreshDownloadProgressForFolder(const KRFolderTransferInformation&)
//   numberOfFilesOutOfSynchChanged(const QVariant& number)
//   lastCompletedDateChanged(const QVariant& date)
//   enableWebAccessForNewBackupsChanged(const QVariant& enabled)
//   fileList(const QVariant& monitorId, const QVariant& relPath, const QVariant& token, const QVariant& list)
//   monitorAvailable(const MonitorInfo&)
//   monitorDeleted(const QVariant& monitorId)
//   setApplianceInfo(const ApplianceInfo&)
//   remoteUserCreated(const UserInfo&)
//   setShareInfo(const ShareInfo&)
//   setSubscriptionInfo(const SubscriptionInfo&)
//   localUserCreated(const UserInfo&)
//   clientCreated(const ClientInfo&)
//   newSharesArrived(const QList<ShareInfo>&)
//   newProblemFilesFound(const QVariant& newProblemFilesNumber, const QVariant& ownerId)
//   loginFunction(const QVariant& userName, const QVariant& uid)
//   logoutFunction()
//   connectionToServiceDidDie(const NotificationCenter::Notification&)
//   lastActivityDateChanged(const QVariant&), setAlertInfo(const QVariant&)
//
// Values "as they came" are the notification's values (an invalid QVariant when the key
// is missing). The file-list event is also posted in process as "KavroClient.fileList"
// (no sender, the received userInfo unchanged). Main thread only.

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
#include "platform/NotificationCenter.h"
#include "platform/ipc/DistributedNotificationCenter.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>

#include <sys/types.h>

inline const QString kKavroClientNotification = QStringLiteral("KavroClientNotification");
inline const QString kKavroClientFileListNotification = QStringLiteral("KavroClient.fileList");

class ServiceCallBackAccessPoint : public QObject, public KRClientProtocol {
public:
    static ServiceCallBackAccessPoint* getInstance();
    static std::shared_ptr<ServiceCallBackAccessPoint> sharedInstance();
    // Tests: a receiver of their own; its user is the console user now.
    ServiceCallBackAccessPoint();
    ~ServiceCallBackAccessPoint() override;

    void registerDelegate(QObject* delegate);
    void unregisterDelegate(QObject* delegate);
    QList<QObject*> delegates() const;
    // The user at the console now (set at each connection to the service and each login).
    void updateCurrentUser(uid_t uid);
    uid_t currentUserUID() const { return m_currentUserUID; }
    uid_t userUID() const { return m_UID; }

    // The alert's user notification (Dock, sound, speech), run before a new alert is
    // handed on, also when no delegate answers. Nothing until one is set.
    void setUserNotifier(std::function<void(const AlertInfo&)> notifier);

    // The observer of "KavroClientNotification".
    void notificationDispatcher(const DistributedNotificationCenter::Notification& notification);

    // The event methods: each hands its arguments on to the delegates that answer it.
    void serviceWillConnectToDromo(const KRKavroConfiguration& configuration);
    void serviceDidConnectToDromo(const KRKavroConfiguration& configuration);
    void serviceInProgressToConnectToDromo(const KRKavroConfiguration& configuration, int percentage);
    void serviceFailedToConnectToDromo(const KRKavroConfiguration& configuration, const KRActivityInfo& reason);
    void sessionEnded();
    void newDeviceDetected(const KRKavroConfiguration& configuration);
    void deviceDiscovery();
    void webUserCreated(const KRWebUserInfo& webUser);
    void newAlertAvailable(const AlertInfo& alert);
    void alertChanged(const AlertInfo& alert);
    void alertDeleted(const AlertInfo& alert);
    void allAlertsDeleted();
    void newActivityAvailable(const KRActivityInfo& activity);
    void newActivitiesAvailable(const QList<KRActivityInfo>& activities);
    void removeFileBackingUpActivity(const KRActivityInfo& activity);
    void allActivitiesDeleted();
    void contextualMenuAddFoldersToBackup(const QVariant& folderList);
    void contextualMenuAddSharesViaWeb(const QVariant& folderList);
    void contextualMenuAddSharesViaLAN(const QVariant& folderList);
    void contextualMenuViewFolder(const QVariant& folder, const QVariant& shareId, const QVariant& subscriptionId,
                                  const QVariant& shareType);
    void uploadProgressForFolder(const KRFolderTransferInformation& folderUploadInfo);
    void downloadProgressForFolder(const KRFolderTransferInformation& folderDownloadInfo);
    void numberOfFilesOutOfSynchChanged(const QVariant& number);
    void lastCompletedDateChanged(const QVariant& date);
    void enableWebAccessForNewBackupsChanged(const QVariant& enabled);
    void fileList(const QVariant& monitorId, const QVariant& relPath, const QVariant& token, const QVariant& list);
    void monitorAvailable(const MonitorInfo& monitorInfo);
    void monitorDeleted(const QVariant& monitorId);
    void setApplianceInfo(const ApplianceInfo& info);
    void remoteUserCreated(const UserInfo& user);
    void setShareInfo(const ShareInfo& info);
    void setSubscriptionInfo(const SubscriptionInfo& info);
    void localUserCreated(const UserInfo& user);
    void clientCreated(const ClientInfo& client);
    void newSharesArrived(const QList<ShareInfo>& shares);
    void newProblemFilesFound(const QVariant& newProblemFilesNumber, const QVariant& ownerId);
    void loginFunction(const QVariant& userName, const QVariant& uid);
    void logoutFunction();
    void connectionToServiceDidDie(const NotificationCenter::Notification& notification);
    void lastActivityDateChanged(const QVariant& date);
    void setAlertInfo(const QVariant& info);

private:
    void handleNotification(const QVariantMap& userInfo);
    void received(const QString& name) const;
    // Schedules method(arguments...) 0.5 s later on each delegate that answers it.
    template <class... A>
    void handOn(const char* method, const A&... arguments);
    void schedule(QObject* delegate, std::function<void(QObject*)> call);

    QList<QPointer<QObject>> m_delegates;
    uid_t m_currentUserUID;
    uid_t m_UID;
    std::function<void(const AlertInfo&)> m_userNotifier;
    DistributedNotificationCenter::Token m_observer = 0;
};
