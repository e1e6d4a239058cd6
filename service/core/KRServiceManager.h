#pragma once

// KavroService's central object: one per process. It owns the one appliance session the
// service runs at a time, holds the service's other single instances, serves itself on
// "KavroService" (client, status item, plug-ins, the monitor daemon, the service's own
// worker threads), keeps the link to the monitor daemon and runs the connect timer.
//
// Its method groups live in files of their own:
//   KRServiceManager.cpp                    creation, start/stop, listener, monitor link, connect timer
//   KRServiceManagerStaging.cpp             staged session start and the stop thread
//   KRServiceManagerSessionServices.cpp     histories, web user, monitor and transfer sessions
//   KRServiceManagerSystemEvents.cpp        login, logout, sleep, wake, network
//   KRServiceManagerSelection.cpp           registration, appliance selection, caches, discovery delegate
//   KRServiceManagerCommands.cpp            folder, restore and share commands
//   KRServiceManagerAccount.cpp             web account, restore password, metadata
//   KRServiceManagerBridge.cpp              alert, activity and problem-file queries
//   KRServiceManagerMonitor.cpp             the monitor daemon's callbacks
//   KRServiceManagerFileOperations.cpp      the appliance's pushed file orders
//   KRServiceManagerShareOperations.cpp     the appliance's pushed share and subscription changes
//   KRServiceManagerApplianceOperations.cpp the appliance's pushed appliance, alert, monitor and user news
//   KRServiceManagerSupportReport.cpp       the support report's facts of the root-only stores

#include "core/protocols/KRActivityManagerProtocol.h"
#include "core/protocols/KRAlertManagerProtocol.h"
#include "core/protocols/KRConnectionProtocol.h"
#include "core/protocols/KRMonitorManagerDelegateProtocol.h"
#include "core/protocols/KRMonitorManagerProtocol.h"
#include "core/protocols/KRProblemFilesManagerProtocol.h"
#include "core/protocols/KRServiceManagerInternalProtocol.h"
#include "core/protocols/SharingClientProtocol.h"
#include "core/records/KRKavroConfiguration.h"
#include "core/records/KRMonitoredFolder.h"
#include "service/core/KRRequestGate.h"
#include "service/core/KRSystemNotificationsDelegate.h"
#include "service/protocol/KRDiscoveryManager.h"

#include <QDateTime>
#include <QMap>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class Connection;
class KRActivityManager;
class KRAlertManager;
class KRApplianceSessions;
class KRClientWorker;
class KRDromoWorker;
class KRExTimer;
class KRStatusBarManager;
class KRSystemNotifications;

class KRServiceManager : public KRConnectionProtocol,
                         public SharingClientProtocol,
                         public KRMonitorManagerDelegateProtocol,
                         public KRAlertManagerProtocol,
                         public KRActivityManagerProtocol,
                         public KRProblemFilesManagerProtocol,
                         public KRServiceManagerInternalProtocol,
                         public KRDiscoveryProtocol,
                         public KRSystemNotificationsDelegate {
public:
    // The single instance, made on first use (the daemon's start-up, before any other
    // thread exists).
    static KRServiceManager* getInstance();
    // Tests: a manager of their own, made like the single instance but without the
    // system-event listener; it serves "KavroService" until destroyed. Only one at a time.
    static std::unique_ptr<KRServiceManager> createForTesting();
    ~KRServiceManager() override;
    KRServiceManager(const KRServiceManager&) = delete;
    KRServiceManager& operator=(const KRServiceManager&) = delete;

    // What "KavroService" serves: every selector of the protocols above, bound to this class.
    static const ProtocolTable<KRServiceManager>& protocolTable();

    // The service was asked to end (SIGTERM, as systemd stops both daemons together): the
    // monitor ending meanwhile, and what fails because it has gone, are part of that end.
    static bool isEnding();

    // Monitor link, discovery, connect timer.
    void start();
    // At the process's end, on the main thread: discovery and the connect timer stop and
    // a running session ends (waited for, within a bound).
    void stop();
    void stopDiscovery();

    // --- Appliance selection and caches (KRServiceManagerSelection.cpp)
    void registerClient(std::shared_ptr<KRClientProtocol> client) override;
    void unregisterClient() override;
    void registerStatusbarObject(std::shared_ptr<KRStatusbarObjectProtocol> statusbarObject, const QString& uid) override;
    void unregisterStatusbarObject(const QString& uid) override;
    void connectToDromo(const std::optional<KRKavroConfiguration>& configuration) override;
    void disconnectFromDromo(bool byTheUser) override;
    void setIsDisconnectedByTheUser(bool disconnected) override;
    void setCanConnectToDromos(bool canConnect) override;
    std::optional<KRKavroConfiguration> getSelectedDromo() override;
    QVariantList getAllKnownDevices() override;
    void configureDevice(const std::optional<KRKavroConfiguration>& configuration) override;
    qint32 getLastRescanTicks() override;
    bool isSessionStarted() override;
    QString getServicePath() override;
    qint32 getLogLevelForApp(const QString& application) override;
    void setLogLevel(qint32 level, const QString& application) override;
    std::optional<ApplianceInfo> getApplianceInfoFromCache() override;
    QVariantList listClientsFromCache() override;
    QVariantList listLocalUsersFromCache() override;
    QVariantList listRemoteUsersFromCache() override;
    QVariantList listMonitorsFromCache() override;
    QVariantList listSharesFromCache() override;
    QVariantList listClientSubscriptionsFromCache(const QString& clientId) override;
    void updateShares(const QVariantList& shares) override;
    void deviceTimedOut() override;
    bool wasKavroRestoredFromAnotherComputer() override;
    // Records the appliance that a session start connects to.
    void setDromo(const KRKavroConfiguration& configuration);
    // Discovery delegate.
    void willDoDiscovery(bool networkReady) override;
    void discoveryManagerHasNewDevice(const KRKavroConfiguration& configuration) override;
    // In-process accessors: the session's history folder, its appliance (none outside a
    // session) and the monitor daemon's link (none before it is made).
    QString getHistoryPath() const;
    std::optional<KRKavroConfiguration> getConnectedDevice() const;
    std::shared_ptr<KRMonitorManagerProtocol> getMonitorObject() const;

    // --- Discovery and appliance keys (KRServiceManager.cpp)
    void doDiscovery() override;
    qint32 addDromo(const QString& serial, const QByteArray& privateKey, const QString& userName) override;

    // --- Folder, restore and share commands (KRServiceManagerCommands.cpp)
    void addFolderToBackup(const QString& folderPath, const std::optional<KRMonitoredFolder>& monitoredFolder) override;
    void removeFolderFromBackup(const QString& folderPath) override;
    void removeFoldersFromBackup(const QStringList& folderPaths) override;
    void addMonitoredFolder(const std::optional<KRMonitoredFolder>& monitoredFolder) override;
    void downloadFile(const QString& shareId, const QString& localPath, const QString& relpath, const QVariant& transaction) override;
    void downloadFolder(const std::optional<KRMonitoredFolder>& monitoredFolder, const QString& relpath) override;
    void enableWebAccessForShare(const std::optional<ShareInfo>& share, bool enable) override;
    void purgeDeleted(const QString& shareId, const QStringList& folderList) override;
    void purgeVersions(const QString& shareId, const QStringList& items, bool areFolders) override;
    void revertFile(const QString& shareId, const QString& relpath, const QString& versionId) override;
    void revertFileReplacingChanges(const QString& shareId, const QString& relpath, const QString& versionId) override;
    void undelete(const QString& shareId, const QString& relpath, bool isFolder) override;
    void postShare(const QString& shareId, const std::optional<ShareInfo>& share) override;
    void deleteShare(const QString& shareId) override;
    void deleteMonitor(const QString& monitorId) override;
    void unsubscribe(const QString& subscriptionId) override;
    void synchronize(const std::optional<KRMonitoredFolder>& monitoredFolder) override;
    void stopRestoring(const std::optional<SubscriptionInfo>& subscription) override;
    void getFileList(const QString& shareId, const QString& folderId) override;
    void modifyExcludedFolders(const QVariantList& excludedFolders, const QString& subscriptionId) override;
    bool isFolderInsideExcludedFolders(const QString& path) override;
    std::optional<KRFolderTransferInformation> getFolderUploadTransferInformation(const QString& subscriptionId) override;
    QVariantList getFoldersTransferInformation() override;
    void contextualMenuAddFoldersToBackup(const QStringList& folderList) override;
    void contextualMenuAddSharesViaWeb(const QStringList& folderList) override;
    void contextualMenuAddSharesViaLAN(const QStringList& folderList) override;
    void contextualMenuViewFolder(const QString& folder, const QString& shareId, const QString& subscriptionId, qint32 shareType) override;

    // --- Web account, restore password, metadata (KRServiceManagerAccount.cpp)
    std::optional<UserInfo> getPresentUser() override;
    std::optional<ClientInfo> getPresentClient() override;
    std::optional<KRWebUserInfo> getRemoteUser() override;
    void createWebUser(const QString& email, bool enableBackupsForWebAccess) override;
    void enableWebAccessForNewBackups(bool enable) override;
    bool getEnableWebAccessForNewBackups() override;
    qint64 getNumberOfFilesOutOfSynch() override;
    QDateTime getLastCompletedDate() override;
    bool fileTransferProcessorIdle() override;
    bool fileTransferReporterIdle() override;
    void setRestorePassword(const QString& password, const QString& oldPassword, KRErrorInfo* outError) override;
    bool applyRestorePassword(const QString& userId, const QString& password) override;
    std::optional<MetadataInfo> getMetadataInfo(const std::optional<MetadataInfo>& metadata, KRErrorInfo* outError) override;
    void metadataReady(const QVariantList& metadata) override;
    void forceSynchronization(const QString& subscriptionId, const QString& relpath, bool deepSync, bool displayActivity) override;
    std::optional<KRMonitoredFolder> getFolderWithSubscriptionId(const QString& subscriptionId) override;
    std::optional<KRMonitoredFolder> getFolderWithMonitorId(const QString& monitorId) override;
    void resetKavroRestoredFlag() override;
    // --- Support report (KRServiceManagerSupportReport.cpp)
    QVariantMap getSupportReportInformation() override;
    // The answer for a caller other than root, or for root (none).
    struct SupportReportCaller {
        QString userName;
        uid_t uid = 0;
    };
    QVariantMap getSupportReportInformationFor(const std::optional<SupportReportCaller>& caller);
    // The transfer threads' completions, sent over "KavroService" (KRServiceManagerInternalProtocol).
    void forceSetCompletedFiles(const QVariantList& files) override;
    // Forwards to the monitor daemon that nothing in the service calls yet.
    void pauseMonitor(bool pause);
    // The monitor daemon's answer; yes when it cannot be asked.
    bool isRootFolderWorkingForSubscriptionId(const QString& subscriptionId);

    // --- Alert, activity and problem-file queries (KRServiceManagerBridge.cpp)
    std::optional<AlertInfo> getAlert(const QString& fakeId) override;
    QVariantList getAllAlerts() override;
    void addAlert(const std::optional<AlertInfo>& alert) override;
    void modifyAlert(const std::optional<AlertInfo>& alert) override;
    void removeAlert(const std::optional<AlertInfo>& alert) override;
    void removeAllAlerts() override;
    void addActivity(const std::optional<KRActivityInfo>& activity) override;
    void addActivities(const QVariantList& activities) override;
    QVariantList getAllActivities() override;
    void removeActivity(const std::optional<KRActivityInfo>& activity) override;
    void removeAllActivities() override;
    QVariant getProblemFilesFromOwnerId(const QString& ownerId) override;
    QVariantMap getProblemFilesNumberFromAllUsers() override;
    // Who sent the request being served when it is a user other than root; none for root
    // and for the service's own threads.
    std::optional<uid_t> callerOtherThanRoot() const;

    // --- The monitor daemon's callbacks (KRServiceManagerMonitor.cpp); purgeDeleted is the
    // command's (KRServiceManagerCommands.cpp).
    void fileMonitorHasChanges(const QVariantList& changes, const QString& subscriptionId, const QStringList& ignoredFiles) override;
    void fileMonitorDidAddFolder(const QVariant& folder) override;
    void fileMonitorDidRemoveFolder(const QVariant& folder) override;
    void fileMonitorBeginScanning(const QString& folderPath, const QString& subscriptionId) override;
    void fileMonitorEndScanning(const QString& folderPath, const QString& subscriptionId, const QString& subscriptionPath, quint64 folderSize) override;
    void filesForUploadNumber(qint64 numberOfFiles, const KRMonitoredFolder& monitoredFolder) override;
    qint32 addTransfers(const QVariantList& transfers, qint32 operationType) override;
    void updateProblemFiles(const QVariantList& problemFiles, const QString& subscriptionId, const QString& ownerId) override;
    bool hasShareWritePermission(const QString& shareId) override;
    bool hasFolderSizeToBeCalculatedForFolderWithSubscriptionId(const QString& subscriptionId) override;
    void suspendSubscription(const QString& subscriptionId) override;
    void reinstantiateSubscription(const QString& subscriptionId) override;
    bool isSubfolderDeleted(const QString& shareId, const QString& relpath) override;

    // --- The appliance's pushed file orders (KRServiceManagerFileOperations.cpp)
    void fileDelete(const QString& subscriptionId, const QString& relpath) override;
    void fileDeleteWithCookie(const QString& subscriptionId, const QString& relpath, const QVariant& confirmationCookie) override;
    void fileDeleteWithTimestamp(const QString& subscriptionId, const QString& relpath, const QVariant& timestamp, const QVariant& confirmationCookie) override;
    void fileGet(const QString& subscriptionId, const QString& relpath, const QString& liaisonUrl) override;
    void fileGetThumbnail(const QString& subscriptionId, const QString& relpath, qint32 width, qint32 height) override;
    void fileList(const QString& monitorId, const QString& relpath, const QVariant& token, const QVariantList& list) override;
    void filePut(const QString& subscriptionId, const QString& relpath, const QVariantMap& fileAttributes, const QString& liaisonUrl) override;
    void filesPut(const QVariantList& filePutInfos) override;
    void filesPutFromOrder(const QString& orderPath) override;
    void filesPutTooLarge(const QString& subscriptionId, qint64 count) override;
    void fileSetAttrs(const QString& subscriptionId, const QString& relpath, const QVariantMap& fileAttributes) override;
    void filesGet(const QVariantList& fileGetInfos) override;
    void setCompletedFiles(const QVariant& completedFiles) override;
    void setCompletedFilesList(const QVariant& first, const QVariant& completedFiles) override;
    void getChanges(qint32 batchSize) override;

    // --- Pushed share and subscription changes (KRServiceManagerShareOperations.cpp)
    void setShareInfo(const ShareInfo& share) override;
    void setSubscriptionInfo(const SubscriptionInfo& subscription) override;

    // --- Pushed appliance, alert, monitor and user news (KRServiceManagerApplianceOperations.cpp)
    void monitorAvailable(const MonitorInfo& monitor) override;
    void monitorDeleted(const QString& monitorId) override;
    void remoteUserCreated(const UserInfo& user) override;
    void setAlertInfo(const AlertInfo& alert) override;
    void setAlertList(const QVariant& alertList) override;
    void setApplianceInfo(const ApplianceInfo& appliance) override;
    void localUserCreated(const UserInfo& user) override;
    void clientCreated(const ClientInfo& client) override;

    // --- System events (KRServiceManagerSystemEvents.cpp)
    void login(const QString& userName, quint32 UID, quint32 GID) override;
    void logout() override;
    void networkDown() override;
    void networkUp() override;
    void powerSleep() override;
    void powerWakeUp() override;

    // --- Session staging (KRServiceManagerStaging.cpp)
    // Runs the staged start on the calling thread; returns when it succeeded, failed or
    // was skipped.
    void startSessions(const KRKavroConfiguration& configuration);
    // Starts the stop on a thread of its own and returns at once.
    void stopSessions(bool byTheUser);
    void setCurrentUserId(quint32 uid);

private:
    KRServiceManager();

    // Makes the History folder, or finds it, and leaves it to root alone (0700): its stores
    // and history databases name the users' files.
    bool makeHistoryFolder() const;

    // A handler whose work is not built yet: raises "ServiceException" with "<operation> is
    // not available", which travels back to a waiting caller.
    [[noreturn]] static void notAvailable(const char* operation);

    // Staging internals.
    void stopSessionsThread(bool byTheUser);
    void notifyClientsSessionStarted();

    // Session services (KRServiceManagerSessionServices.cpp): each raises an exception
    // carrying an activity on failure; the stops tolerate a stage that never started.
    void startActivityManagerSession(const KRKavroConfiguration& configuration, bool newSession);
    void startAlertManagerSession(const KRKavroConfiguration& configuration, bool newSession);
    void stopAlertManagerSession();
    void startRemoteUserSession(const KRKavroConfiguration& configuration, bool newSession);
    void startFileMonitorSession(const KRKavroConfiguration& configuration, bool newSession);
    void stopFileMonitorSession();
    void startFileTransferSession(const KRKavroConfiguration& configuration, bool newSession);
    void stopFileTransferSession();

    // True while a session runs: started and no stop under way.
    bool inSession() const { return m_isSessionStarted && !m_needsToStop; }

    QString m_servicePath;
    QString m_historyPath;
    // The servlets, records and caches of the running session.
    std::unique_ptr<KRApplianceSessions> m_sessions;
    // Monitored folders of the session, keyed by subscription id or path.
    mutable std::mutex m_monitoredFoldersLock;
    QMap<QString, KRMonitoredFolder> m_monitoredFolders;
    // Root proxy of "KavroMonitorManager"; null while not linked.
    std::shared_ptr<KRMonitorManagerProtocol> m_fileMonitor;
    std::shared_ptr<Connection> m_fileMonitorConnection;
    std::shared_ptr<Connection> m_clientListener;
    std::atomic<bool> m_isSessionStarted{false};
    std::atomic<bool> m_needsToStop{false};
    std::atomic<bool> m_disconnectedByTheUser{false};
    KRActivityManager* m_activityManager = nullptr;
    KRAlertManager* m_alertManager = nullptr;
    KRDiscoveryManager* m_discoveryManager = nullptr;
    KRClientWorker* m_clientWorker = nullptr;
    KRDromoWorker* m_dromoWorker = nullptr;
    KRSystemNotifications* m_systemNotifications = nullptr;
    KRStatusBarManager* m_statusBarManager = nullptr;
    // Held by a start for its whole length and by the stop thread; both only ever try it.
    std::recursive_mutex m_connectToDeviceLock;
    std::unique_ptr<KRExTimer> m_connectToDeviceTimer;
    // Guards the configuration, texts and date below.
    mutable std::mutex m_stateLock;
    std::optional<KRKavroConfiguration> m_kavroConfiguration;
    QDateTime m_lastConnectedFailedDate;
    // The address of the last start that failed; null after a start that succeeded.
    QString m_lastFailedAddress;
    std::atomic<bool> m_canConnectToDromos{true};
    std::atomic<bool> m_wasKavroRestoredFromAnotherComputer{false};
    // Held by the stop thread inside the connect lock.
    std::mutex m_stopSessionLock;
    std::atomic<quint32> m_currentUserId{0};
    QString m_ipAddress = QStringLiteral("0.0.0.0");

    // --- Manager: private
    friend class KRServiceManagerTestAccess;
    class ListenerThread;
    class SystemEventsEdge;
    // Passes the system events to this manager; no exception of a reaction gets into the
    // listener's event loop.
    std::unique_ptr<KRSystemNotificationsDelegate> m_systemEventsEdge;
    // The creation steps; ends the process on fatal failures.
    void init(bool withSystemNotifications);
    bool startClientListener();
    bool connectToFileMonitor();
    void connectionToMonitorDidDie();
    void connectToDeviceTimer(KRExTimer* timer);
    // The description the connect timer starts a session with; none when the appliance
    // is not known at any address.
    std::optional<KRKavroConfiguration> deviceToConnectTo(const QString& serial);
    void setIpAddress(const QString& address);
    QString ipAddress() const;
    // The connect timer lives on the main thread; other threads hand it there (waiting:
    // the stop thread; not waiting: a start on the connection thread).
    void restartConnectTimer(bool wait);
    void stopConnectTimer();
    // Runs one outside stage of the staging (session services, workers, the ping) unless a
    // test stands in for it: the hook answers true when it did.
    void runStage(const char* stage, const std::function<void()>& work);
    std::function<bool(const QString& stage)> m_stageHook;
    std::function<bool(const QString& address)> m_pingHook;
    // The stop that a running start put off: the user flag of the latest one.
    std::optional<bool> m_pendingStop;
    // Who holds the connect lock, under m_stateLock: a start or the stop thread.
    bool m_startRunning = false;
    bool m_stopRunning = false;
    // Stop threads not yet ended.
    std::atomic<int> m_stopThreads{0};
    ListenerThread* m_listenerThread = nullptr;
    quint64 m_monitorDeathObserver = 0;
    quint64 m_getFileListObserver = 0;
    // Tests keep their process alive when the monitor link dies.
    std::function<void()> m_monitorDeathAction;

    // --- Session services and monitor delegate: private
    // The adapters through which the transfer engine and the workers reach the manager,
    // and the tests of these groups, which make an instance of their own.
    friend class KRServiceManagerLinks;
    friend class ServiceManagerTestAccess;
    // The cached records (copies), or nothing.
    std::optional<SubscriptionInfo> subscriptionForId(const QString& subscriptionId) const;
    std::optional<ShareInfo> shareForId(const QString& shareId) const;
    // Tells the client the owner's number of problem files and keeps the owner's
    // problem-files alert in step with it.
    void sendProblemFilesNumberToClient(qint32 count, const QString& subscriptionId, const QString& ownerId);
    // A per-appliance file in the History folder: prefix, serial, extension.
    QString historyFilePath(const QString& prefix, const QString& serial, const QString& extension) const;
    // One monitored folder per cached subscription, with the folder-settings export's
    // entries (none: the defaults).
    QVariantList monitoredFoldersForSession(const QVariantMap& exportEntries) const;
    // suspendSubscription and reinstantiateSubscription: the new state and its log texts.
    void changeSubscriptionState(const QString& subscriptionId, qint32 state);
    // The collaborators; each falls back to the single instance when none was set.
    KRActivityManager* activityManager() const;
    KRAlertManager* alertManager() const;
    class KRRemoteUserManager* remoteUserManager() const;
    class KRProblemFilesManager* problemFilesManager() const;
    class KRFolderTransferManager* folderTransferManager() const;
    class KRFileTransferManager* fileTransferManager() const;
    class KRServiceDataStore* dataStore() const;
    KRClientWorker* clientWorker() const;
    class KRRemoteUserManager* m_remoteUserManager = nullptr;
    class KRProblemFilesManager* m_problemFilesManager = nullptr;
    class KRFolderTransferManager* m_folderTransferManager = nullptr;
    class KRFileTransferManager* m_fileTransferManager = nullptr;
    class KRServiceDataStore* m_dataStore = nullptr;

    // --- Pushed file, share, subscription and appliance operations: private
    friend class PushedOperationsTest;
    // Held by remoteUserCreated for its whole run.
    std::recursive_mutex m_remoteUsersLock;
    KRStatusBarManager* statusBarManager() const;
    // A relative path of the appliance joined below a folder: null when its local form is
    // absolute or climbs out.
    static QString pushedFilePath(const QString& folderPath, const QString& relpath);
    // Restore orders: the order queued for the transfer thread, its transfers made from its
    // put orders as they come; at a session's start, the orders of this appliance left by
    // an earlier one go on where they ended (KRServiceManagerFileOperations.cpp).
    void queueRestoreOrder(const std::shared_ptr<class KRRestoreOrder>& order, bool resumed);
    void resumeRestoreOrders(const QString& serial);
    void askAgainForUnfinished(const std::shared_ptr<class KRRestoreOrder>& order, quint64 claim);
    // A restore that cannot go on: the user is told, with the folder when known.
    void tellRestoreStopped(const QString& folderPath);
    // Queues the job with the id as its only parameter at high priority while a session
    // runs (unsubscribe, deleteShare, deleteMonitor).
    void queuePushedIdJob(const QString& jobName, const QString& id);
    // A deep or shallow synchronisation by the monitor daemon, without an activity.
    void requestPushedSynchronization(const QString& subscriptionId, const QString& relpath, bool deepSync);
    void handleAddShare(const ShareInfo& share);
    void handleModifyShare(const ShareInfo& share);
    void handleDeleteShare(const ShareInfo& share);
    bool areLocalUsersPresentInShareList(const ShareInfo& share, const QString& clientId);
    void handleAddSubscription(const SubscriptionInfo& subscription);
    void handleModifySubscription(const SubscriptionInfo& subscription);
    void handleDeleteSubscription(const SubscriptionInfo& subscription);

    // --- Account and system events: private
    friend class AccountTestAccess;
    friend class SystemEventsTestAccess;
    // The session's user servlet while a start or a session holds it and no stop is under
    // way; null otherwise.
    std::shared_ptr<class UserServlet> accountUserServlet() const;
    // Stops the session for a coming sleep on a thread of its own, then lets the machine
    // sleep.
    void stopSessionsForSleep(bool byTheUser);
    // Whether no session runs and no start or stop holds the connect lock.
    bool sessionIsStopped();

    // --- Folder, restore and share commands: private
    friend class CommandsTestAccess;
    // Tests: the uid taken as the caller of the commands instead of the connection's peer.
    std::optional<quint32> m_callerForTesting;
    // "Kavro.getFileList" from the contextual-menu plug-in: its "shareId" and "folderId",
    // posted by that user.
    void requestFileList(const QVariantMap& userInfo, uid_t sender);
    // The gate every request of a local user passes, as things stand now.
    KRRequestGate requestGate() const;
    // Who asks: the sender of a notification when given, else the peer of the request
    // being served (or the tests' stand-in), else this process itself.
    KRRequestGate::Caller requestCaller(std::optional<uid_t> sender = std::nullopt) const;
    // Raises "ServiceException" unless the caller may make the request.
    void checkRequest(const KRRequestGate::Request& request, std::optional<uid_t> sender = std::nullopt) const;
    // The monitor's record of a folder, owned by the user who made its backup.
    static std::optional<KRMonitoredFolder> withItsMaker(std::optional<KRMonitoredFolder> folder);
    // Logs the request, has the status item open the client, and hands the request to a
    // registered client now or keeps it for the next one.
    void openClientForContextualMenu(const QString& name, const std::function<void(class KRClientProxy*)>& now,
                                     const std::function<void(class KRClientProxy*)>& later);
};
