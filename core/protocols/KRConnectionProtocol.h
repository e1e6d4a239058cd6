/*
 * Declares the service's calls once as an abstract class and gives callers a proxy of the same
 * type, so code holding a KRConnectionProtocol need not know whether it talks to the service
 * itself or across a connection. A call on the proxy passes the method's member pointer and the
 * arguments to send(), and the protocol table supplies the selector, the permitted callers and the
 * waiting. Most commands are one-way: they return before their outcome is known, and whatever
 * follows has to be learnt from a query or an event. A new call needs the virtual method, the
 * table row and the proxy's override together.
 */
#pragma once

// What KavroService serves on its name "KavroService" to the client, the status item, the
// plug-ins, the monitor daemon and its own polling thread. Selectors that change the
// service's state accept the console user or root; a user id in a message must be the
// caller's own. The root-only provisioning of appliance keys is served on the same name.

#include "core/protocols/KRApplianceKeyProtocol.h"
#include "core/protocols/KRClientProtocol.h"
#include "core/protocols/KRStatusbarObjectProtocol.h"
#include "core/records/ApplianceInfo.h"
#include "core/records/ClientInfo.h"
#include "core/records/KRErrorInfo.h"
#include "core/records/KRFolderTransferInformation.h"
#include "core/records/KRKavroConfiguration.h"
#include "core/records/KRMonitoredFolder.h"
#include "core/records/KRWebUserInfo.h"
#include "core/records/MetadataInfo.h"
#include "core/records/ShareInfo.h"
#include "core/records/SubscriptionInfo.h"
#include "core/records/UserInfo.h"

#include <QDateTime>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <optional>

// Lists of records (QVariantList) hold the records themselves, by copy. Records that a
// caller may leave out are optional.
class KRConnectionProtocol : public KRApplianceKeyProtocol {
public:
    // Registration.
    virtual void registerClient(std::shared_ptr<KRClientProtocol> client) = 0;
    // Names no client, whereas status items are told apart by their uid: the message itself does
    // not say which registration ends.
    virtual void unregisterClient() = 0;
    // The uid must be the caller's own; the table checks it as argument 1, counted from 0, so keep
    // it second.
    virtual void registerStatusbarObject(std::shared_ptr<KRStatusbarObjectProtocol> statusbarObject, const QString& uid)
        = 0;
    // Takes the uid under which the item was registered. Here it is argument 0 for the table's
    // check, as no object comes before it.
    virtual void unregisterStatusbarObject(const QString& uid) = 0;

    // Appliance selection.
    virtual void connectToDromo(const std::optional<KRKavroConfiguration>& configuration) = 0;
    // The flag tells a disconnection the user asked for from one made for another reason;
    // setIsDisconnectedByTheUser carries the same distinction without asking for a disconnection.
    virtual void disconnectFromDromo(bool byTheUser) = 0;
    virtual void setIsDisconnectedByTheUser(bool disconnected) = 0;
    virtual void setCanConnectToDromos(bool canConnect) = 0;
    // An empty optional is a different answer from a configuration with empty fields, so test it
    // before reading: dereferencing an empty one is undefined.
    virtual std::optional<KRKavroConfiguration> getSelectedDromo() = 0;
    // The compiler does not check what a QVariantList holds, so the type named after each such
    // method is part of the contract. Reading an element as an unrelated type with value<T>()
    // gives a default-constructed record, not an error.
    virtual QVariantList getAllKnownDevices() = 0; // KRKavroConfiguration
    virtual void configureDevice(const std::optional<KRKavroConfiguration>& configuration) = 0;
    virtual qint32 getLastRescanTicks() = 0;
    // Returns nothing, yet its table row makes the caller wait until the service has finished the
    // call. Code that must stay responsive should not call it on its main thread.
    virtual void doDiscovery() = 0;
    // connectToDromo is one-way, so this may still answer false just after that call returned; the
    // connection events tell how the attempt went.
    virtual bool isSessionStarted() = 0;
    virtual QString getServicePath() = 0;
    virtual qint32 getLogLevelForApp(const QString& application) = 0;
    // The level comes first and the application second, as in "setLogLevel:forApp:". It is limited
    // to the console user or root, while getLogLevelForApp has no such limit in its row.
    virtual void setLogLevel(qint32 level, const QString& application) = 0;

    // The appliance's data cached at session start.
    virtual std::optional<ApplianceInfo> getApplianceInfoFromCache() = 0;
    virtual QVariantList listClientsFromCache() = 0; // ClientInfo
    virtual QVariantList listLocalUsersFromCache() = 0; // UserInfo
    virtual QVariantList listRemoteUsersFromCache() = 0; // UserInfo
    virtual QVariantList listMonitorsFromCache() = 0; // MonitorInfo
    virtual QVariantList listSharesFromCache() = 0; // ShareInfo
    // The one cached list that is narrowed by an argument: it takes a client's id, where the other
    // list calls return their whole list.
    virtual QVariantList listClientSubscriptionsFromCache(const QString& clientId) = 0; // SubscriptionInfo
    // The service's own polling thread.
    virtual void updateShares(const QVariantList& shares) = 0; // ShareInfo
    // Like updateShares, limited to the in-process connection and one-way, so the polling thread
    // does not wait for the service to deal with it.
    virtual void deviceTimedOut() = 0;

    // Folder, restore and share commands.
    virtual void addFolderToBackup(const QString& folderPath, const std::optional<KRMonitoredFolder>& monitoredFolder)
        = 0;
    virtual void removeFolderFromBackup(const QString& folderPath) = 0;
    virtual void removeFoldersFromBackup(const QStringList& folderPaths) = 0;
    virtual void addMonitoredFolder(const std::optional<KRMonitoredFolder>& monitoredFolder) = 0;
    // The first three arguments are all strings, so the compiler accepts them in any order. With
    // ("s1", "/home/a/x.txt", "docs/x.txt", t), "s1" is the share, the second the local path and
    // the third the relpath.
    virtual void downloadFile(
        const QString& shareId, const QString& localPath, const QString& relpath, const QVariant& transaction)
        = 0;
    virtual void downloadFolder(const std::optional<KRMonitoredFolder>& monitoredFolder, const QString& relpath) = 0;
    virtual void enableWebAccessForShare(const std::optional<ShareInfo>& share, bool enable) = 0;
    virtual void purgeDeleted(const QString& shareId, const QStringList& folderList) = 0;
    // One flag covers the whole list, so files and folders cannot be mixed in a call: purging two
    // files and one folder takes two calls, with areFolders false and then true.
    virtual void purgeVersions(const QString& shareId, const QStringList& items, bool areFolders) = 0;
    virtual void revertFile(const QString& shareId, const QString& relpath, const QString& versionId) = 0;
    // The same revert, which the user confirmed over the file's changes that are not backed
    // up: when the appliance puts the version back, it replaces them.
    virtual void revertFileReplacingChanges(const QString& shareId, const QString& relpath, const QString& versionId)
        = 0;
    // The caller has to say whether relpath is a folder; the path alone does not carry it.
    virtual void undelete(const QString& shareId, const QString& relpath, bool isFolder) = 0;
    virtual void postShare(const QString& shareId, const std::optional<ShareInfo>& share) = 0;
    virtual void deleteShare(const QString& shareId) = 0;
    virtual void deleteMonitor(const QString& monitorId) = 0;
    // Share, monitor and subscription ids are all plain QString, so passing a monitor's id here
    // compiles without complaint. Check which kind of id is at hand before calling deleteShare,
    // deleteMonitor or this.
    virtual void unsubscribe(const QString& subscriptionId) = 0;
    virtual void synchronize(const std::optional<KRMonitoredFolder>& monitoredFolder) = 0;
    // Takes the whole subscription record, unlike unsubscribe, which takes only its id.
    virtual void stopRestoring(const std::optional<SubscriptionInfo>& subscription) = 0;
    // Void and one-way, so the list cannot be this call's answer. KRClientEvent has a FileList
    // event for handing a list to the client.
    virtual void getFileList(const QString& shareId, const QString& folderId) = 0;
    // Exclusion entries: dictionaries with "excludedRelpath" and "wasPurgedFlag".
    virtual void modifyExcludedFolders(const QVariantList& excludedFolders, const QString& subscriptionId) = 0;
    // A query despite standing among the commands: the caller waits for the answer, and no
    // subscription is given, only the path.
    virtual bool isFolderInsideExcludedFolders(const QString& path) = 0;
    virtual std::optional<KRFolderTransferInformation> getFolderUploadTransferInformation(const QString& subscriptionId)
        = 0;
    // Takes no subscription id and returns a list, so a caller showing several folders needs one
    // round trip instead of one getFolderUploadTransferInformation call per subscription.
    virtual QVariantList getFoldersTransferInformation() = 0; // KRFolderTransferInformation
    virtual void contextualMenuAddFoldersToBackup(const QStringList& folderList) = 0;
    virtual void contextualMenuAddSharesViaWeb(const QStringList& folderList) = 0;
    virtual void contextualMenuAddSharesViaLAN(const QStringList& folderList) = 0;
    // Three strings in a row again: folder, share id, subscription id, in the order of the
    // selector's parts. shareType travels as a plain qint32, so its range is not checked by the
    // type.
    virtual void contextualMenuViewFolder(
        const QString& folder, const QString& shareId, const QString& subscriptionId, qint32 shareType)
        = 0;

    // Account, status and metadata.
    virtual std::optional<UserInfo> getPresentUser() = 0;
    virtual std::optional<ClientInfo> getPresentClient() = 0;
    virtual std::optional<KRWebUserInfo> getRemoteUser() = 0;
    // One-way, so its return does not mean that the user exists. Success or failure cannot be read
    // from the call; WebUserCreated is among the client's events.
    virtual void createWebUser(const QString& email, bool enableBackupsForWebAccess) = 0;
    virtual void enableWebAccessForNewBackups(bool enable) = 0;
    virtual bool getEnableWebAccessForNewBackups() = 0;
    // 64 bits wide, unlike the other numeric answers here; storing it in an int could cut off a
    // large count.
    virtual qint64 getNumberOfFilesOutOfSynch() = 0;
    // Not an optional, so the only way to say "no date" in this type is an invalid QDateTime; test
    // isValid() before formatting or comparing.
    virtual QDateTime getLastCompletedDate() = 0;
    virtual bool fileTransferProcessorIdle() = 0;
    virtual bool fileTransferReporterIdle() = 0;
    // Returns void, so outError is the only way for this call to report a failure. That is why its
    // row makes the caller wait although most other setters are one-way. The new password comes
    // first and the old one second; swapped, they still compile.
    virtual void setRestorePassword(const QString& password, const QString& oldPassword, KRErrorInfo* outError) = 0;
    // Reports its outcome as a bare bool with no error record, so a caller learns that it failed
    // but not why, unlike setRestorePassword.
    virtual bool applyRestorePassword(const QString& userId, const QString& password) = 0;
    // Both the argument and the answer may be empty, and outError is separate from the answer.
    // Look at both after the call, since an empty optional alone does not tell the reason.
    virtual std::optional<MetadataInfo> getMetadataInfo(
        const std::optional<MetadataInfo>& metadata, KRErrorInfo* outError)
        = 0;
    virtual void metadataReady(const QVariantList& metadata) = 0; // MetadataInfo
    // The two flags stand next to each other and convert silently: (id, path, true, false) asks
    // for a deep synchronization without displayed activity, (id, path, false, true) for the
    // opposite.
    virtual void forceSynchronization(
        const QString& subscriptionId, const QString& relpath, bool deepSync, bool displayActivity)
        = 0;
    virtual std::optional<KRMonitoredFolder> getFolderWithSubscriptionId(const QString& subscriptionId) = 0;
    // The same lookup by the other id of a folder. Both ids are strings, so the method name is all
    // that tells which one is meant; the answer must be tested for emptiness.
    virtual std::optional<KRMonitoredFolder> getFolderWithMonitorId(const QString& monitorId) = 0;
    virtual bool wasKavroRestoredFromAnotherComputer() = 0;
    // The caller waits for this one, so a wasKavroRestoredFromAnotherComputer asked afterwards
    // comes after the reset has been carried out.
    virtual void resetKavroRestoredFlag() = 0;
    // What the support report needs of the service's root-only stores; never a key
    // (see KRServiceManagerSupportReport.cpp for the keys of the answer).
    virtual QVariantMap getSupportReportInformation() = 0;

    // Declared again although it is inherited, so that &KRConnectionProtocol::addDromo is a member
    // pointer of this class. Without this line its type would be that of KRApplianceKeyProtocol's
    // member, which does not match the other rows of the table. It stays pure, so the implementer
    // must still supply it, and its row admits root only.
    qint32 addDromo(const QString& serial, const QByteArray& privateKey, const QString& userName) override = 0;

    // Static, so the table can be had before any object of the protocol exists.
    static const ProtocolTable<KRConnectionProtocol>& protocolTable();
};

// The caller's end of the protocol: every override hands its own method and its arguments,
// unchanged and in order, to send(). The table's proxy factory creates objects of this class, so
// it must not stay abstract; a pure virtual added above without an override here stops the build.
// Keep method names distinct as well: with two overloads of one name, the address given to send()
// would be ambiguous, which is one reason revertFileReplacingChanges has a name of its own. The
// inherited constructors are those of DistantObject.
class KRConnectionProxy : public KRConnectionProtocol, public DistantObject {
public:
    using DistantObject::DistantObject;
    void registerClient(std::shared_ptr<KRClientProtocol> client) override
    {
        // The client object goes by reference over the connection, not as a copy of its data, so
        // the service can call back into this process.
        send(&KRConnectionProtocol::registerClient, client);
    }
    void unregisterClient() override { send(&KRConnectionProtocol::unregisterClient); }
    void registerStatusbarObject(
        std::shared_ptr<KRStatusbarObjectProtocol> statusbarObject, const QString& uid) override
    {
        send(&KRConnectionProtocol::registerStatusbarObject, statusbarObject, uid);
    }
    void unregisterStatusbarObject(const QString& uid) override
    {
        send(&KRConnectionProtocol::unregisterStatusbarObject, uid);
    }
    void connectToDromo(const std::optional<KRKavroConfiguration>& configuration) override
    {
        send(&KRConnectionProtocol::connectToDromo, configuration);
    }
    void disconnectFromDromo(bool byTheUser) override { send(&KRConnectionProtocol::disconnectFromDromo, byTheUser); }
    void setIsDisconnectedByTheUser(bool disconnected) override
    {
        send(&KRConnectionProtocol::setIsDisconnectedByTheUser, disconnected);
    }
    void setCanConnectToDromos(bool canConnect) override
    {
        send(&KRConnectionProtocol::setCanConnectToDromos, canConnect);
    }
    std::optional<KRKavroConfiguration> getSelectedDromo() override
    {
        // The member pointer also fixes the type of the answer, so the same send() gives back an
        // optional record here and a bool or a list elsewhere.
        return send(&KRConnectionProtocol::getSelectedDromo);
    }
    QVariantList getAllKnownDevices() override { return send(&KRConnectionProtocol::getAllKnownDevices); }
    void configureDevice(const std::optional<KRKavroConfiguration>& configuration) override
    {
        send(&KRConnectionProtocol::configureDevice, configuration);
    }
    qint32 getLastRescanTicks() override { return send(&KRConnectionProtocol::getLastRescanTicks); }
    void doDiscovery() override { send(&KRConnectionProtocol::doDiscovery); }
    bool isSessionStarted() override { return send(&KRConnectionProtocol::isSessionStarted); }
    QString getServicePath() override { return send(&KRConnectionProtocol::getServicePath); }
    qint32 getLogLevelForApp(const QString& application) override
    {
        return send(&KRConnectionProtocol::getLogLevelForApp, application);
    }
    void setLogLevel(qint32 level, const QString& application) override
    {
        send(&KRConnectionProtocol::setLogLevel, level, application);
    }
    std::optional<ApplianceInfo> getApplianceInfoFromCache() override
    {
        return send(&KRConnectionProtocol::getApplianceInfoFromCache);
    }
    QVariantList listClientsFromCache() override { return send(&KRConnectionProtocol::listClientsFromCache); }
    QVariantList listLocalUsersFromCache() override { return send(&KRConnectionProtocol::listLocalUsersFromCache); }
    QVariantList listRemoteUsersFromCache() override { return send(&KRConnectionProtocol::listRemoteUsersFromCache); }
    QVariantList listMonitorsFromCache() override { return send(&KRConnectionProtocol::listMonitorsFromCache); }
    QVariantList listSharesFromCache() override { return send(&KRConnectionProtocol::listSharesFromCache); }
    QVariantList listClientSubscriptionsFromCache(const QString& clientId) override
    {
        return send(&KRConnectionProtocol::listClientSubscriptionsFromCache, clientId);
    }
    // Has an override like any other method because the service's own threads use this class too,
    // over the in-process connection; from another process the table's row refuses it.
    void updateShares(const QVariantList& shares) override { send(&KRConnectionProtocol::updateShares, shares); }
    void deviceTimedOut() override { send(&KRConnectionProtocol::deviceTimedOut); }
    void addFolderToBackup(const QString& folderPath, const std::optional<KRMonitoredFolder>& monitoredFolder) override
    {
        send(&KRConnectionProtocol::addFolderToBackup, folderPath, monitoredFolder);
    }
    void removeFolderFromBackup(const QString& folderPath) override
    {
        send(&KRConnectionProtocol::removeFolderFromBackup, folderPath);
    }
    void removeFoldersFromBackup(const QStringList& folderPaths) override
    {
        send(&KRConnectionProtocol::removeFoldersFromBackup, folderPaths);
    }
    void addMonitoredFolder(const std::optional<KRMonitoredFolder>& monitoredFolder) override
    {
        send(&KRConnectionProtocol::addMonitoredFolder, monitoredFolder);
    }
    void downloadFile(
        const QString& shareId, const QString& localPath, const QString& relpath, const QVariant& transaction) override
    {
        // The transaction is a QVariant, so the signature leaves its content open; the other
        // arguments keep the order of the selector's parts.
        send(&KRConnectionProtocol::downloadFile, shareId, localPath, relpath, transaction);
    }
    void downloadFolder(const std::optional<KRMonitoredFolder>& monitoredFolder, const QString& relpath) override
    {
        send(&KRConnectionProtocol::downloadFolder, monitoredFolder, relpath);
    }
    void enableWebAccessForShare(const std::optional<ShareInfo>& share, bool enable) override
    {
        send(&KRConnectionProtocol::enableWebAccessForShare, share, enable);
    }
    void purgeDeleted(const QString& shareId, const QStringList& folderList) override
    {
        send(&KRConnectionProtocol::purgeDeleted, shareId, folderList);
    }
    void purgeVersions(const QString& shareId, const QStringList& items, bool areFolders) override
    {
        send(&KRConnectionProtocol::purgeVersions, shareId, items, areFolders);
    }
    void revertFile(const QString& shareId, const QString& relpath, const QString& versionId) override
    {
        send(&KRConnectionProtocol::revertFile, shareId, relpath, versionId);
    }
    void revertFileReplacingChanges(const QString& shareId, const QString& relpath, const QString& versionId) override
    {
        send(&KRConnectionProtocol::revertFileReplacingChanges, shareId, relpath, versionId);
    }
    void undelete(const QString& shareId, const QString& relpath, bool isFolder) override
    {
        send(&KRConnectionProtocol::undelete, shareId, relpath, isFolder);
    }
    void postShare(const QString& shareId, const std::optional<ShareInfo>& share) override
    {
        send(&KRConnectionProtocol::postShare, shareId, share);
    }
    void deleteShare(const QString& shareId) override { send(&KRConnectionProtocol::deleteShare, shareId); }
    void deleteMonitor(const QString& monitorId) override { send(&KRConnectionProtocol::deleteMonitor, monitorId); }
    void unsubscribe(const QString& subscriptionId) override
    {
        send(&KRConnectionProtocol::unsubscribe, subscriptionId);
    }
    void synchronize(const std::optional<KRMonitoredFolder>& monitoredFolder) override
    {
        send(&KRConnectionProtocol::synchronize, monitoredFolder);
    }
    void stopRestoring(const std::optional<SubscriptionInfo>& subscription) override
    {
        send(&KRConnectionProtocol::stopRestoring, subscription);
    }
    void getFileList(const QString& shareId, const QString& folderId) override
    {
        send(&KRConnectionProtocol::getFileList, shareId, folderId);
    }
    void modifyExcludedFolders(const QVariantList& excludedFolders, const QString& subscriptionId) override
    {
        // The list comes before the id here, the reverse of purgeDeleted and purgeVersions, where
        // the id comes first. The types differ, so a swap does not compile.
        send(&KRConnectionProtocol::modifyExcludedFolders, excludedFolders, subscriptionId);
    }
    bool isFolderInsideExcludedFolders(const QString& path) override
    {
        return send(&KRConnectionProtocol::isFolderInsideExcludedFolders, path);
    }
    std::optional<KRFolderTransferInformation> getFolderUploadTransferInformation(
        const QString& subscriptionId) override
    {
        return send(&KRConnectionProtocol::getFolderUploadTransferInformation, subscriptionId);
    }
    QVariantList getFoldersTransferInformation() override
    {
        return send(&KRConnectionProtocol::getFoldersTransferInformation);
    }
    void contextualMenuAddFoldersToBackup(const QStringList& folderList) override
    {
        send(&KRConnectionProtocol::contextualMenuAddFoldersToBackup, folderList);
    }
    void contextualMenuAddSharesViaWeb(const QStringList& folderList) override
    {
        send(&KRConnectionProtocol::contextualMenuAddSharesViaWeb, folderList);
    }
    void contextualMenuAddSharesViaLAN(const QStringList& folderList) override
    {
        send(&KRConnectionProtocol::contextualMenuAddSharesViaLAN, folderList);
    }
    void contextualMenuViewFolder(
        const QString& folder, const QString& shareId, const QString& subscriptionId, qint32 shareType) override
    {
        send(&KRConnectionProtocol::contextualMenuViewFolder, folder, shareId, subscriptionId, shareType);
    }
    std::optional<UserInfo> getPresentUser() override { return send(&KRConnectionProtocol::getPresentUser); }
    std::optional<ClientInfo> getPresentClient() override { return send(&KRConnectionProtocol::getPresentClient); }
    std::optional<KRWebUserInfo> getRemoteUser() override { return send(&KRConnectionProtocol::getRemoteUser); }
    void createWebUser(const QString& email, bool enableBackupsForWebAccess) override
    {
        send(&KRConnectionProtocol::createWebUser, email, enableBackupsForWebAccess);
    }
    void enableWebAccessForNewBackups(bool enable) override
    {
        send(&KRConnectionProtocol::enableWebAccessForNewBackups, enable);
    }
    bool getEnableWebAccessForNewBackups() override
    {
        return send(&KRConnectionProtocol::getEnableWebAccessForNewBackups);
    }
    qint64 getNumberOfFilesOutOfSynch() override { return send(&KRConnectionProtocol::getNumberOfFilesOutOfSynch); }
    QDateTime getLastCompletedDate() override { return send(&KRConnectionProtocol::getLastCompletedDate); }
    bool fileTransferProcessorIdle() override { return send(&KRConnectionProtocol::fileTransferProcessorIdle); }
    bool fileTransferReporterIdle() override { return send(&KRConnectionProtocol::fileTransferReporterIdle); }
    void setRestorePassword(const QString& password, const QString& oldPassword, KRErrorInfo* outError) override
    {
        // The pointer goes along as an ordinary argument and the service's error comes back
        // through it. It must stay valid until send() returns, which holds for a local variable of
        // the caller because this call waits.
        send(&KRConnectionProtocol::setRestorePassword, password, oldPassword, outError);
    }
    bool applyRestorePassword(const QString& userId, const QString& password) override
    {
        return send(&KRConnectionProtocol::applyRestorePassword, userId, password);
    }
    std::optional<MetadataInfo> getMetadataInfo(
        const std::optional<MetadataInfo>& metadata, KRErrorInfo* outError) override
    {
        // Uses both ways back at once: the record as the return value and the error through the
        // pointer.
        return send(&KRConnectionProtocol::getMetadataInfo, metadata, outError);
    }
    void metadataReady(const QVariantList& metadata) override { send(&KRConnectionProtocol::metadataReady, metadata); }
    void forceSynchronization(
        const QString& subscriptionId, const QString& relpath, bool deepSync, bool displayActivity) override
    {
        send(&KRConnectionProtocol::forceSynchronization, subscriptionId, relpath, deepSync, displayActivity);
    }
    std::optional<KRMonitoredFolder> getFolderWithSubscriptionId(const QString& subscriptionId) override
    {
        return send(&KRConnectionProtocol::getFolderWithSubscriptionId, subscriptionId);
    }
    std::optional<KRMonitoredFolder> getFolderWithMonitorId(const QString& monitorId) override
    {
        return send(&KRConnectionProtocol::getFolderWithMonitorId, monitorId);
    }
    bool wasKavroRestoredFromAnotherComputer() override
    {
        return send(&KRConnectionProtocol::wasKavroRestoredFromAnotherComputer);
    }
    void resetKavroRestoredFlag() override { send(&KRConnectionProtocol::resetKavroRestoredFlag); }
    QVariantMap getSupportReportInformation() override
    {
        return send(&KRConnectionProtocol::getSupportReportInformation);
    }
    qint32 addDromo(const QString& serial, const QByteArray& privateKey, const QString& userName) override
    {
        // Its result is a qint32 status instead of an outError, and it has to be returned:
        // dropping it would hide a failed provisioning from the caller.
        return send(&KRConnectionProtocol::addDromo, serial, privateKey, userName);
    }
};
