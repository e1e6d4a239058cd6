#pragma once

// The events KavroService tells the desktop client, each the distributed notification
// "KavroClientNotification" whose "selectorName" names the event, its arguments under the
// keys below. The service posts them (KRClientProxy) and the client decodes them
// (ServiceCallBackAccessPoint) from this one table, so the two sides cannot drift apart.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

enum class KRClientEvent {
    ServiceWillConnectToDromo,
    ServiceDidConnectToDromo,
    ServiceInProgressToConnectToDromo,
    ServiceFailedToConnectToDromo,
    SessionEnded,
    NewDeviceDetected,
    DeviceDiscovery,
    WebUserCreated,
    NewAlertAvailable,
    AlertChanged,
    AlertDeleted,
    AllAlertsDeleted,
    NewActivityAvailable,
    NewActivitiesAvailable,
    RemoveFileBackingUpActivity,
    AllActivitiesDeleted,
    ContextualMenuAddFoldersToBackup,
    ContextualMenuAddSharesViaWeb,
    ContextualMenuAddSharesViaLAN,
    ContextualMenuViewFolder,
    UploadProgressForFolder,
    DownloadProgressForFolder,
    NumberOfFilesOutOfSynchChanged,
    LastCompletedDateChanged,
    EnableWebAccessForNewBackupsChanged,
    FileList,
    MonitorAvailable,
    MonitorDeleted,
    SetApplianceInfo,
    RemoteUserCreated,
    SetShareInfo,
    SetSubscriptionInfo,
    LocalUserCreated,
    ClientCreated,
    NewSharesArrived,
    NewProblemFilesFound,
    // Posted to every user, whoever is at the console.
    Login,
    Logout,
};

class KRClientEvents {
public:
    static inline const QString kNotificationName = QStringLiteral("KavroClientNotification");
    static inline const QString kSelectorNameKey = QStringLiteral("selectorName");

    // The arguments' keys.
    static inline const QString kKavroConfigurationKey = QStringLiteral("kavroConfiguration");
    static inline const QString kPercentageKey = QStringLiteral("percentage");
    static inline const QString kReasonKey = QStringLiteral("reason");
    static inline const QString kWebUserInfoKey = QStringLiteral("webUserInfo");
    static inline const QString kAlertInfoKey = QStringLiteral("alertInfo");
    static inline const QString kActivityInfoKey = QStringLiteral("activityInfo");
    static inline const QString kActivitiesKey = QStringLiteral("activities");
    static inline const QString kFolderListKey = QStringLiteral("folderList");
    static inline const QString kFolderKey = QStringLiteral("folder");
    static inline const QString kShareIdKey = QStringLiteral("shareId");
    static inline const QString kSubscriptionIdKey = QStringLiteral("subscriptionId");
    static inline const QString kShareTypeKey = QStringLiteral("shareType");
    static inline const QString kFolderUploadInfoKey = QStringLiteral("folderUploadInfo");
    static inline const QString kFolderDownloadInfoKey = QStringLiteral("folderDownloadInfo");
    static inline const QString kNumberKey = QStringLiteral("number");
    static inline const QString kDateKey = QStringLiteral("date");
    static inline const QString kEnabledKey = QStringLiteral("enabled");
    static inline const QString kMonitorIdKey = QStringLiteral("monitorId");
    static inline const QString kRelPathKey = QStringLiteral("relPath");
    static inline const QString kTokenKey = QStringLiteral("token");
    static inline const QString kListKey = QStringLiteral("list");
    static inline const QString kMonitorInfoKey = QStringLiteral("monitorInfo");
    static inline const QString kInfoKey = QStringLiteral("info");
    static inline const QString kUserKey = QStringLiteral("user");
    static inline const QString kClientKey = QStringLiteral("client");
    static inline const QString kSharesKey = QStringLiteral("shares");
    static inline const QString kNewProblemFilesNumberKey = QStringLiteral("newProblemFilesNumber");
    static inline const QString kOwnerIdKey = QStringLiteral("Id");
    static inline const QString kUserNameKey = QStringLiteral("userName");
    static inline const QString kUidKey = QStringLiteral("uid");

    static QList<KRClientEvent> allEvents();
    // The event's "selectorName".
    static QString selectorName(KRClientEvent event);
    // The keys the event may carry, in the order of its arguments.
    static QStringList keys(KRClientEvent event);
    // The event of an exact "selectorName"; nothing for any other text.
    static std::optional<KRClientEvent> eventNamed(const QString& selectorName);
    // The notification's userInfo of an event: its arguments and its "selectorName".
    static QVariantMap userInfo(KRClientEvent event, QVariantMap arguments = {});
};
