#pragma once

// The service's events as typed signals, one per event, emitted on the main thread by the
// client's receiver of the service's notifications (ServiceCallBackAccessPoint) 0.5 s after
// each event came, outside modal windows. A part follows the events it needs through a
// KRServiceEventsScope, for as long as it shows (a tab, a window) or lives (the main window's
// controller).
//
// Each delivery carries the order in which its event arrived, so that a scope opened after
// an event came does not get that event (its owner read the service's state afresh when it
// opened); a signal emitted directly (tests) counts as a new event.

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

#include <QList>
#include <QObject>
#include <QVariant>

#include <functional>

class KRServiceEvents : public QObject {
    Q_OBJECT
public:
    explicit KRServiceEvents(QObject* parent = nullptr);

    // An event came: its arrival number, counted from 1.
    quint64 arrive() { return ++m_arrivals; }
    quint64 arrivals() const { return m_arrivals; }
    // Runs emission as the delivery of the event that arrived with that number.
    void deliver(quint64 arrival, const std::function<void()>& emission);
    // Whether the event being delivered came after the given arrival number.
    bool deliveringArrivedAfter(quint64 arrival) const { return m_delivering == 0 || m_delivering > arrival; }

signals:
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
    // Values as they came.
    void contextualMenuAddFoldersToBackup(const QVariant& folderList);
    void contextualMenuAddSharesViaWeb(const QVariant& folderList);
    void contextualMenuAddSharesViaLAN(const QVariant& folderList);
    // The last three arguments are nothing (an invalid QVariant) for the null placeholder.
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
    // The link to the service died.
    void connectionToServiceDidDie(const NotificationCenter::Notification& notification);

private:
    quint64 m_arrivals = 0;
    quint64 m_delivering = 0;
};
