/*
 * Each call on the stub takes one short path: an override passes its selector string to record(),
 * which appends it to a list under a mutex, and received() hands back a copy of that list.
 * Overrides with a result then return a value-initialised one, so no call changes what a later
 * call answers. RecordingService puts two more protocols on the same list and adds a table
 * describing all three. callEverySelector() drives the connection protocol through its interface,
 * so it works on these stubs or on another implementation.
 */
#pragma once

// A served KRConnectionProtocol object that records the selector of every message it
// gets and answers nothing, for the tests of the protocol's table and callers.

#include "core/protocols/KRActivityManagerProtocol.h"
#include "core/protocols/KRAlertManagerProtocol.h"
#include "core/protocols/KRConnectionProtocol.h"

#include <mutex>
#include <QStringList>

// The strings follow the Objective-C selector form, with one colon per argument: unregisterClient
// takes none, registerClient: takes one. They are literals, so renaming a C++ method or parameter
// leaves the recorded text as it was. A new override has to record its own selector, or its calls
// leave no trace in received().
class RecordingConnection : public KRConnectionProtocol {
public:
    // The shared pointer is not kept. It is released when the call ends, so the stub neither
    // extends the client's life nor calls it back.
    void registerClient(std::shared_ptr<KRClientProtocol> client) override
    {
        record(QStringLiteral("registerClient:"));
    }
    void unregisterClient() override { record(QStringLiteral("unregisterClient")); }
    // The one override that also records an argument. The uid follows the selector after a space,
    // so a call with uid "t" is stored as "registerStatusbarObject:withUID: t". A comparison with
    // the bare selector does not match this entry.
    void registerStatusbarObject(
        std::shared_ptr<KRStatusbarObjectProtocol> statusbarObject, const QString& uid) override
    {
        record(QStringLiteral("registerStatusbarObject:withUID: ") + uid);
    }
    void unregisterStatusbarObject(const QString& uid) override
    {
        record(QStringLiteral("unregisterStatusbarObject:"));
    }
    // No connection state results from this: getSelectedDromo() still returns an empty optional
    // and isSessionStarted() still returns false afterwards.
    void connectToDromo(const std::optional<KRKavroConfiguration>& configuration) override
    {
        record(QStringLiteral("connectToDromo:"));
    }
    void disconnectFromDromo(bool byTheUser) override { record(QStringLiteral("disconnectFromDromo:")); }
    void setIsDisconnectedByTheUser(bool disconnected) override
    {
        record(QStringLiteral("setIsDisconnectedByTheUser:"));
    }
    void setCanConnectToDromos(bool canConnect) override { record(QStringLiteral("setCanConnectToDromos:")); }
    // The empty braces give std::nullopt here, so a caller takes the path for no selected
    // configuration.
    std::optional<KRKavroConfiguration> getSelectedDromo() override
    {
        record(QStringLiteral("getSelectedDromo"));
        return {};
    }
    QVariantList getAllKnownDevices() override
    {
        record(QStringLiteral("getAllKnownDevices"));
        return {};
    }
    void configureDevice(const std::optional<KRKavroConfiguration>& configuration) override
    {
        record(QStringLiteral("configureDevice:"));
    }
    // For the integer results the empty braces mean 0, which cannot be told apart from a real
    // count of zero. The entry in received() is what shows that the call arrived.
    qint32 getLastRescanTicks() override
    {
        record(QStringLiteral("getLastRescanTicks"));
        return {};
    }
    void doDiscovery() override { record(QStringLiteral("doDiscovery")); }
    bool isSessionStarted() override
    {
        record(QStringLiteral("isSessionStarted"));
        return {};
    }
    // Returns a default-constructed QString, for which both isNull() and isEmpty() are true.
    QString getServicePath() override
    {
        record(QStringLiteral("getServicePath"));
        return {};
    }
    qint32 getLogLevelForApp(const QString& application) override
    {
        record(QStringLiteral("getLogLevelForApp:"));
        return {};
    }
    // The level and the application are dropped. After setLogLevel(7, "t"), getLogLevelForApp("t")
    // still answers 0. The second label is forApp, although the C++ parameter is called
    // application.
    void setLogLevel(qint32 level, const QString& application) override
    {
        record(QStringLiteral("setLogLevel:forApp:"));
    }
    std::optional<ApplianceInfo> getApplianceInfoFromCache() override
    {
        record(QStringLiteral("getApplianceInfoFromCache"));
        return {};
    }
    // This and the other list getters return an empty list, so a caller that loops over the result
    // does no work.
    QVariantList listClientsFromCache() override
    {
        record(QStringLiteral("listClientsFromCache"));
        return {};
    }
    QVariantList listLocalUsersFromCache() override
    {
        record(QStringLiteral("listLocalUsersFromCache"));
        return {};
    }
    QVariantList listRemoteUsersFromCache() override
    {
        record(QStringLiteral("listRemoteUsersFromCache"));
        return {};
    }
    QVariantList listMonitorsFromCache() override
    {
        record(QStringLiteral("listMonitorsFromCache"));
        return {};
    }
    QVariantList listSharesFromCache() override
    {
        record(QStringLiteral("listSharesFromCache"));
        return {};
    }
    QVariantList listClientSubscriptionsFromCache(const QString& clientId) override
    {
        record(QStringLiteral("listClientSubscriptionsFromCache:"));
        return {};
    }
    // The list passed in is discarded, so listSharesFromCache() stays empty after an update.
    void updateShares(const QVariantList& shares) override { record(QStringLiteral("updateShares:")); }
    void deviceTimedOut() override { record(QStringLiteral("deviceTimedOut")); }
    // The selector keeps both labels even when monitoredFolder is std::nullopt, because the
    // recorded text does not depend on the arguments.
    void addFolderToBackup(const QString& folderPath, const std::optional<KRMonitoredFolder>& monitoredFolder) override
    {
        record(QStringLiteral("addFolderToBackup:monitoredFolder:"));
    }
    void removeFolderFromBackup(const QString& folderPath) override
    {
        record(QStringLiteral("removeFolderFromBackup:"));
    }
    void removeFoldersFromBackup(const QStringList& folderPaths) override
    {
        record(QStringLiteral("removeFoldersFromBackup:"));
    }
    void addMonitoredFolder(const std::optional<KRMonitoredFolder>& monitoredFolder) override
    {
        record(QStringLiteral("addMonitoredFolder:"));
    }
    // Touches no file and reports no progress or completion. The transaction value is ignored as
    // well, so a caller that waits for a result tied to it gets none from here.
    void downloadFile(
        const QString& shareId, const QString& localPath, const QString& relpath, const QVariant& transaction) override
    {
        record(QStringLiteral("downloadFile:localPath:relpath:transaction:"));
    }
    void downloadFolder(const std::optional<KRMonitoredFolder>& monitoredFolder, const QString& relpath) override
    {
        record(QStringLiteral("downloadFolder:relpath:"));
    }
    void enableWebAccessForShare(const std::optional<ShareInfo>& share, bool enable) override
    {
        record(QStringLiteral("enableWebAccessForShare:enable:"));
    }
    void purgeDeleted(const QString& shareId, const QStringList& folderList) override
    {
        record(QStringLiteral("purgeDeleted:folderList:"));
    }
    void purgeVersions(const QString& shareId, const QStringList& items, bool areFolders) override
    {
        record(QStringLiteral("purgeVersions:items:areFolders:"));
    }
    void revertFile(const QString& shareId, const QString& relpath, const QString& versionId) override
    {
        record(QStringLiteral("revertFile:relpath:versionId:"));
    }
    // Recorded under its own selector, so a test can tell a revert that replaces changes from a
    // plain revertFile:relpath:versionId: call.
    void revertFileReplacingChanges(const QString& shareId, const QString& relpath, const QString& versionId) override
    {
        record(QStringLiteral("revertFileReplacingChanges:relpath:versionId:"));
    }
    void undelete(const QString& shareId, const QString& relpath, bool isFolder) override
    {
        record(QStringLiteral("undelete:relpath:isFolder:"));
    }
    void postShare(const QString& shareId, const std::optional<ShareInfo>& share) override
    {
        record(QStringLiteral("postShare:share:"));
    }
    void deleteShare(const QString& shareId) override { record(QStringLiteral("deleteShare:")); }
    void deleteMonitor(const QString& monitorId) override { record(QStringLiteral("deleteMonitor:")); }
    void unsubscribe(const QString& subscriptionId) override { record(QStringLiteral("unsubscribe:")); }
    void synchronize(const std::optional<KRMonitoredFolder>& monitoredFolder) override
    {
        record(QStringLiteral("synchronize:"));
    }
    void stopRestoring(const std::optional<SubscriptionInfo>& subscription) override
    {
        record(QStringLiteral("stopRestoring:"));
    }
    void getFileList(const QString& shareId, const QString& folderId) override
    {
        record(QStringLiteral("getFileList:folderId:"));
    }
    void modifyExcludedFolders(const QVariantList& excludedFolders, const QString& subscriptionId) override
    {
        record(QStringLiteral("modifyExcludedFolders:subscriptionId:"));
    }
    // Answers false for every path, even one that was just passed to modifyExcludedFolders().
    bool isFolderInsideExcludedFolders(const QString& path) override
    {
        record(QStringLiteral("isFolderInsideExcludedFolders:"));
        return {};
    }
    std::optional<KRFolderTransferInformation> getFolderUploadTransferInformation(
        const QString& subscriptionId) override
    {
        record(QStringLiteral("getFolderUploadTransferInformation:"));
        return {};
    }
    QVariantList getFoldersTransferInformation() override
    {
        record(QStringLiteral("getFoldersTransferInformation"));
        return {};
    }
    void contextualMenuAddFoldersToBackup(const QStringList& folderList) override
    {
        record(QStringLiteral("contextualMenuAddFoldersToBackup:"));
    }
    void contextualMenuAddSharesViaWeb(const QStringList& folderList) override
    {
        record(QStringLiteral("contextualMenuAddSharesViaWeb:"));
    }
    void contextualMenuAddSharesViaLAN(const QStringList& folderList) override
    {
        record(QStringLiteral("contextualMenuAddSharesViaLAN:"));
    }
    void contextualMenuViewFolder(
        const QString& folder, const QString& shareId, const QString& subscriptionId, qint32 shareType) override
    {
        record(QStringLiteral("contextualMenuViewFolder:shareId:subscriptionId:shareType:"));
    }
    std::optional<UserInfo> getPresentUser() override
    {
        record(QStringLiteral("getPresentUser"));
        return {};
    }
    std::optional<ClientInfo> getPresentClient() override
    {
        record(QStringLiteral("getPresentClient"));
        return {};
    }
    std::optional<KRWebUserInfo> getRemoteUser() override
    {
        record(QStringLiteral("getRemoteUser"));
        return {};
    }
    void createWebUser(const QString& email, bool enableBackupsForWebAccess) override
    {
        record(QStringLiteral("createWebUser:enableBackupsForWebAccess:"));
    }
    void enableWebAccessForNewBackups(bool enable) override { record(QStringLiteral("enableWebAccessForNewBackups:")); }
    // Independent of the setter above: after enableWebAccessForNewBackups(true) the answer is
    // still false.
    bool getEnableWebAccessForNewBackups() override
    {
        record(QStringLiteral("getEnableWebAccessForNewBackups"));
        return {};
    }
    qint64 getNumberOfFilesOutOfSynch() override
    {
        record(QStringLiteral("getNumberOfFilesOutOfSynch"));
        return {};
    }
    // A default-constructed QDateTime is invalid, so a caller has to check isValid() before it
    // formats or compares the date.
    QDateTime getLastCompletedDate() override
    {
        record(QStringLiteral("getLastCompletedDate"));
        return {};
    }
    // False reads as still busy. Code that polls this or fileTransferReporterIdle() until it turns
    // true would not finish against this stub.
    bool fileTransferProcessorIdle() override
    {
        record(QStringLiteral("fileTransferProcessorIdle"));
        return {};
    }
    bool fileTransferReporterIdle() override
    {
        record(QStringLiteral("fileTransferReporterIdle"));
        return {};
    }
    // outError is neither read nor written, so a null pointer does no harm here and a caller's
    // error object keeps the contents it had. The password texts do not enter the recorded list.
    void setRestorePassword(const QString& password, const QString& oldPassword, KRErrorInfo* outError) override
    {
        record(QStringLiteral("setRestorePassword:oldPassword:outError:"));
    }
    bool applyRestorePassword(const QString& userId, const QString& password) override
    {
        record(QStringLiteral("applyRestorePassword:password:"));
        return {};
    }
    // Returns an empty optional without filling outError, so the caller sees no result and no
    // reason for it. The caller's error object must therefore be initialised before the call.
    std::optional<MetadataInfo> getMetadataInfo(
        const std::optional<MetadataInfo>& metadata, KRErrorInfo* outError) override
    {
        record(QStringLiteral("getMetadataInfo:outError:"));
        return {};
    }
    void metadataReady(const QVariantList& metadata) override { record(QStringLiteral("metadataReady:")); }
    void forceSynchronization(
        const QString& subscriptionId, const QString& relpath, bool deepSync, bool displayActivity) override
    {
        record(QStringLiteral("forceSynchronization:relpath:deepSync:displayActivity:"));
    }
    std::optional<KRMonitoredFolder> getFolderWithSubscriptionId(const QString& subscriptionId) override
    {
        record(QStringLiteral("getFolderWithSubscriptionId:"));
        return {};
    }
    std::optional<KRMonitoredFolder> getFolderWithMonitorId(const QString& monitorId) override
    {
        record(QStringLiteral("getFolderWithMonitorId:"));
        return {};
    }
    // False both before and after resetKavroRestoredFlag(), since no flag is held.
    bool wasKavroRestoredFromAnotherComputer() override
    {
        record(QStringLiteral("wasKavroRestoredFromAnotherComputer"));
        return {};
    }
    void resetKavroRestoredFlag() override { record(QStringLiteral("resetKavroRestoredFlag")); }
    QVariantMap getSupportReportInformation() override
    {
        record(QStringLiteral("getSupportReportInformation"));
        return {};
    }
    // Returns 0 for any input. The labels withPrivateKey and forUser differ from the C++ parameter
    // names privateKey and userName, and the key bytes are not recorded.
    qint32 addDromo(const QString& serial, const QByteArray& privateKey, const QString& userName) override
    {
        record(QStringLiteral("addDromo:withPrivateKey:forUser:"));
        return {};
    }

    // Returns a copy, so the caller can walk it while other threads go on recording. Later calls
    // do not show up in a copy already taken; call again to see them.
    QStringList received() const
    {
        std::lock_guard guard(m_lock);
        return m_received;
    }

protected:
    // Protected so that RecordingService can add its own selectors to the same list. Entries stand
    // in the order in which threads obtain the lock, and repeated calls give repeated entries. The
    // mutex is not recursive, so this must not be called with m_lock already held.
    void record(const QString& selector)
    {
        std::lock_guard guard(m_lock);
        m_received << selector;
    }
private:
    // Mutable because received() is const and still has to lock. A mutex member also makes the
    // stub non-copyable, so it is handled by reference or pointer.
    mutable std::mutex m_lock;
    // Guarded by m_lock. It grows by one entry per call and is not cleared, so a test that needs
    // an empty record starts with a new object.
    QStringList m_received;
};

// The same with the alert and activity protocols, served together on one name as the
// service manager serves them.
class RecordingService : public RecordingConnection, public KRAlertManagerProtocol, public KRActivityManagerProtocol {
public:
    // Uses the record() inherited from RecordingConnection, so alert, activity and connection
    // calls share one list and their relative order can be checked.
    std::optional<AlertInfo> getAlert(const QString&) override
    {
        record(QStringLiteral("getAlert:"));
        return {};
    }
    QVariantList getAllAlerts() override
    {
        record(QStringLiteral("getAllAlerts"));
        return {};
    }
    // The alert is not stored: getAllAlerts() returns an empty list whatever was added before.
    void addAlert(const std::optional<AlertInfo>&) override { record(QStringLiteral("addAlert:")); }
    void modifyAlert(const std::optional<AlertInfo>&) override { record(QStringLiteral("modifyAlert:")); }
    void removeAlert(const std::optional<AlertInfo>&) override { record(QStringLiteral("removeAlert:")); }
    void removeAllAlerts() override { record(QStringLiteral("removeAllAlerts")); }
    void addActivity(const std::optional<KRActivityInfo>&) override { record(QStringLiteral("addActivity:")); }
    void addActivities(const QVariantList&) override { record(QStringLiteral("addActivities:")); }
    QVariantList getAllActivities() override
    {
        record(QStringLiteral("getAllActivities"));
        return {};
    }
    void removeActivity(const std::optional<KRActivityInfo>&) override { record(QStringLiteral("removeActivity:")); }
    void removeAllActivities() override { record(QStringLiteral("removeAllActivities")); }

    // The table is built on the first call and shared by later ones. The returned reference stays
    // valid until static objects are destroyed at program exit.
    static const ProtocolTable<RecordingService>& protocolTable()
    {
        // Initialisation of a function-local static is thread-safe in C++, so simultaneous first
        // calls still build one table. The lambda is invoked on the spot, which lets the method
        // list be put together in steps while the table itself stays const.
        static const ProtocolTable<RecordingService> table = [] {
            // Methods are joined in the order connection, alert, activity. RecordingService is the
            // second template argument each time, so the three lists have one type and can be
            // appended to each other.
            QList<IpcMethod> methods = ipcMethodsOf<KRConnectionProtocol, RecordingService>();
            methods += ipcMethodsOf<KRAlertManagerProtocol, RecordingService>();
            methods += ipcMethodsOf<KRActivityManagerProtocol, RecordingService>();
            // The function given as second argument ignores the connection and the number and
            // returns a null pointer, so asking this table for an object yields none.
            return ProtocolTable<RecordingService>(
                QStringLiteral("RecordingService"),
                [](const std::shared_ptr<Connection>&, quint64) { return std::shared_ptr<RecordingService>(); },
                methods);
        }();
        return table;
    }
};

// Sends every selector of the protocol once, in the order of its declaration.
inline void callEverySelector(KRConnectionProtocol& c)
{
    // One error object serves both calls that take an error pointer. It lives until the function
    // returns, so an implementation must not keep its address.
    KRErrorInfo error;
    // The client, the status bar object and the optional arguments are passed empty, so an
    // implementation given here has to accept them. On a fresh RecordingConnection the whole run
    // leaves 74 entries, from registerClient: to addDromo:withPrivateKey:forUser:.
    c.registerClient(nullptr);
    c.unregisterClient();
    c.registerStatusbarObject(nullptr, QStringLiteral("t"));
    c.unregisterStatusbarObject(QStringLiteral("t"));
    c.connectToDromo(std::nullopt);
    c.disconnectFromDromo(true);
    c.setIsDisconnectedByTheUser(true);
    c.setCanConnectToDromos(true);
    // Results are dropped here and below, because the calls serve to send the messages and not to
    // check the answers.
    c.getSelectedDromo();
    c.getAllKnownDevices();
    c.configureDevice(std::nullopt);
    c.getLastRescanTicks();
    c.doDiscovery();
    c.isSessionStarted();
    c.getServicePath();
    c.getLogLevelForApp(QStringLiteral("t"));
    c.setLogLevel(7, QStringLiteral("t"));
    c.getApplianceInfoFromCache();
    c.listClientsFromCache();
    c.listLocalUsersFromCache();
    c.listRemoteUsersFromCache();
    c.listMonitorsFromCache();
    c.listSharesFromCache();
    c.listClientSubscriptionsFromCache(QStringLiteral("t"));
    c.updateShares(QVariantList {});
    c.deviceTimedOut();
    c.addFolderToBackup(QStringLiteral("t"), std::nullopt);
    c.removeFolderFromBackup(QStringLiteral("t"));
    c.removeFoldersFromBackup(QStringList { "a" });
    c.addMonitoredFolder(std::nullopt);
    // The transaction is a QVariant holding a string, so this call passes a non-empty variant
    // along with three strings.
    c.downloadFile(QStringLiteral("t"), QStringLiteral("t"), QStringLiteral("t"), QVariant(QStringLiteral("x")));
    c.downloadFolder(std::nullopt, QStringLiteral("t"));
    c.enableWebAccessForShare(std::nullopt, true);
    c.purgeDeleted(QStringLiteral("t"), QStringList { "a" });
    c.purgeVersions(QStringLiteral("t"), QStringList { "a" }, true);
    c.revertFile(QStringLiteral("t"), QStringLiteral("t"), QStringLiteral("t"));
    c.revertFileReplacingChanges(QStringLiteral("t"), QStringLiteral("t"), QStringLiteral("t"));
    c.undelete(QStringLiteral("t"), QStringLiteral("t"), true);
    c.postShare(QStringLiteral("t"), std::nullopt);
    c.deleteShare(QStringLiteral("t"));
    c.deleteMonitor(QStringLiteral("t"));
    c.unsubscribe(QStringLiteral("t"));
    c.synchronize(std::nullopt);
    c.stopRestoring(std::nullopt);
    c.getFileList(QStringLiteral("t"), QStringLiteral("t"));
    c.modifyExcludedFolders(QVariantList {}, QStringLiteral("t"));
    c.isFolderInsideExcludedFolders(QStringLiteral("t"));
    c.getFolderUploadTransferInformation(QStringLiteral("t"));
    c.getFoldersTransferInformation();
    c.contextualMenuAddFoldersToBackup(QStringList { "a" });
    c.contextualMenuAddSharesViaWeb(QStringList { "a" });
    c.contextualMenuAddSharesViaLAN(QStringList { "a" });
    c.contextualMenuViewFolder(QStringLiteral("t"), QStringLiteral("t"), QStringLiteral("t"), 7);
    c.getPresentUser();
    c.getPresentClient();
    c.getRemoteUser();
    c.createWebUser(QStringLiteral("t"), true);
    c.enableWebAccessForNewBackups(true);
    c.getEnableWebAccessForNewBackups();
    c.getNumberOfFilesOutOfSynch();
    c.getLastCompletedDate();
    c.fileTransferProcessorIdle();
    c.fileTransferReporterIdle();
    c.setRestorePassword(QStringLiteral("t"), QStringLiteral("t"), &error);
    c.applyRestorePassword(QStringLiteral("t"), QStringLiteral("t"));
    c.getMetadataInfo(std::nullopt, &error);
    c.metadataReady(QVariantList {});
    c.forceSynchronization(QStringLiteral("t"), QStringLiteral("t"), true, true);
    c.getFolderWithSubscriptionId(QStringLiteral("t"));
    c.getFolderWithMonitorId(QStringLiteral("t"));
    c.wasKavroRestoredFromAnotherComputer();
    c.resetKavroRestoredFlag();
    c.getSupportReportInformation();
    // A method added to the protocol needs its own call in this function, at its place in the
    // declaration order, or a comparison with the full selector list would miss it.
    c.addDromo(QStringLiteral("t"), QByteArray("k"), QStringLiteral("t"));
}
