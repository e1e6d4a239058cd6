#pragma once

#include "core/protocols/KRClientEvents.h"
#include "service/core/KRClientBridge.h"

#include <mutex>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

class ApplianceInfo;
class ClientInfo;
class KRClientProtocol;
class KRConnectionAuthenticator;
class KRFolderTransferInformation;
class KRKavroConfiguration;
class MonitorInfo;
class ShareInfo;
class SubscriptionInfo;
class UserInfo;

// Tells the desktop client (and the widget) what happens in the service: every event is
// the notification "KavroClientNotification" whose "selectorName" names the event, as the
// table of the client's events (KRClientEvents) gives it with its keys. Events go to the console user's observers only, login and logout to
// every user. Most events are posted only while a client is registered; contextual-menu
// requests made while no client answers wait here and are posted when one registers.
class KRClientProxy : public KRClientBridge {
public:
    // The single instance; the first call also installs it as the stores' client bridge.
    static KRClientProxy* getInstance();
    KRClientProxy();

    // Session.
    void serviceWillConnectToDromo(const KRKavroConfiguration& configuration);
    void serviceInProgressToConnectToDromo(const KRKavroConfiguration& configuration, int percentage);
    void serviceDidConnectToDromo(const KRKavroConfiguration& configuration);
    void serviceFailedToConnectToDromo(const KRKavroConfiguration& configuration, const KRActivityInfo& reason);
    void sessionEnded();
    void newDeviceDetected(const KRKavroConfiguration& configuration);
    void deviceDiscovery();

    // Stores.
    void webUserCreated(const KRWebUserInfo& webUser) override;
    void newAlertAvailable(const AlertInfo& alert) override;
    void alertChanged(const AlertInfo& alert) override;
    void alertDeleted(const AlertInfo& alert) override;
    void allAlertsDeleted() override;
    void newActivityAvailable(const KRActivityInfo& activity) override;
    void newActivitiesAvailable(const QList<KRActivityInfo>& activities) override;
    void removeFileBackingUpActivity(const KRActivityInfo& activity) override;
    void allActivitiesDeleted() override;
    void lastCompletedDateChanged(const QDateTime& date) override;
    void enableWebAccessForNewBackupsChanged(bool enabled) override;

    // Contextual-menu requests.
    void contextualMenuAddFoldersToBackup(const QStringList& folderList);
    void contextualMenuAddSharesViaWeb(const QStringList& folderList);
    void contextualMenuAddSharesViaLAN(const QStringList& folderList);
    void contextualMenuViewFolder(const QString& folder, const QString& shareId, const QString& subscriptionId,
                                  int shareType);

    // Transfers and appliance pushes.
    void uploadProgressForFolder(const KRFolderTransferInformation& folderUploadInfo);
    // Nothing without a record.
    void downloadProgressForFolder(const std::optional<KRFolderTransferInformation>& folderDownloadInfo);
    void numberOfFilesOutOfSynchChanged(qint64 number);
    void fileList(const QString& monitorId, const QString& relPath, const QVariant& token, const QVariant& list);
    void monitorAvailable(const MonitorInfo& monitorInfo);
    void monitorDeleted(const QString& monitorId);
    void setApplianceInfo(const ApplianceInfo& info);
    void remoteUserCreated(const UserInfo& user);
    void setShareInfo(const ShareInfo& info);
    void setSubscriptionInfo(const SubscriptionInfo& info);
    void localUserCreated(const UserInfo& user);
    void clientCreated(const ClientInfo& client);
    void newSharesArrived(const QList<ShareInfo>& shares);
    void newProblemFilesFound(int newProblemFilesNumber, const QString& ownerId) override;

    // Console sessions: posted to every user.
    void loginFunction(const QString& userName, int uid);
    void logoutFunction();

    // Keeps the client's callback object (null: none) and posts the waiting
    // contextual-menu requests to it; registering null drops them unposted.
    void registerClient(std::shared_ptr<KRClientProtocol> client);
    // Forgets the client and every waiting request.
    void destroyConnectionToClient();
    // Whether a client is registered and answers a round trip.
    bool pingClient();
    bool hasClient() const;

    // Requests that wait for the next registration; each replaces the one before.
    void setContextualMenuFoldersForBackup(const QStringList& folders);
    void setContextualMenuSharesForWeb(const QStringList& folders);
    void setContextualMenuSharesForLAN(const QStringList& folders);
    // Keys "folder", "shareId", "subscriptionId", "shareType".
    void setContextualMenuFolderToView(const QVariantMap& request);

    void removeRunLoop();

private:
    enum class Posted { Always, Registered };
    void post(Posted when, KRClientEvent event, const QVariantMap& arguments = {});

    // Held by a registration for its whole length.
    std::recursive_mutex m_lock;
    // Guards the client and the waiting requests, never held while posting.
    mutable std::mutex m_stateLock;
    std::shared_ptr<KRClientProtocol> m_clientProxy;
    std::shared_ptr<KRConnectionAuthenticator> m_connectionAuthenticator;
    std::optional<QStringList> m_contextualMenuFoldersForBackup;
    std::optional<QStringList> m_contextualMenuSharesForWeb;
    std::optional<QStringList> m_contextualMenuSharesForLAN;
    std::optional<QVariantMap> m_contextualMenuFolderToView;
};
