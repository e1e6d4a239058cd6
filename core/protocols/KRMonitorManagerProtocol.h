#pragma once

#include "core/records/KRMonitoredFolder.h"
#include "platform/ipc/Connection.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

// The whole interface of the folder-monitor daemon, served under the name
// "KavroMonitorManager". Only root calls it: the service and the support-report tool.
// Every record and collection travels by copy; arrays of records are lists of coded
// records (codableVariant). The five oneway messages give their sender no answer.
class KRMonitorManagerProtocol {
public:
    virtual ~KRMonitorManagerProtocol() = default;

    // Session work.
    // Opens the session's database (deleted first for a new session) and hands the
    // appliance's folders (KRMonitoredFolder) and its address to the scheduler.
    virtual bool createMonitor(const QString& dbPath, const QVariantList& monitoredFolders, bool isNewSession,
                               const QString& dromoIp) = 0;
    virtual bool startMonitor() = 0;
    virtual bool stopMonitor() = 0;
    virtual bool destroyMonitor() = 0;
    virtual void pauseMonitor(bool pause) = 0;

    // Root folders.
    // 0 added, 53 already watched, 2 no path or id, else the database's error code.
    virtual qint32 addFolder(const KRMonitoredFolder& folder) = 0;
    virtual qint32 updateFolderWithSubscriptionId(const QString& subscriptionId, qint32 subscriptionType) = 0;
    virtual qint32 removeFolderWithSubscriptionId(const QString& subscriptionId) = 0;
    virtual std::optional<KRMonitoredFolder> getFolderWithSubscriptionId(const QString& subscriptionId) = 0;
    virtual std::optional<KRMonitoredFolder> getFolderWithMonitorId(const QString& monitorId) = 0;
    virtual bool isRootFolderWorkingForSubscriptionId(const QString& subscriptionId) = 0;
    // A list of coded KRMonitoredFolder, or a null value (not an empty list) while no
    // session is started.
    virtual QVariant getFolders() = 0;

    // Synchronisation requests. A null text stands for nil (or the null object); an
    // empty one is a value: "" and "/" ask for the whole root.
    virtual void requestSynchronization() = 0;
    virtual void requestSynchronizationForFolder(const QString& subscriptionId, const QString& relpath,
                                                 bool deepSync) = 0;
    virtual void requestSynchronizationForFolders(const QVariantList& folders) = 0;

    // Single files.
    virtual bool needsReport(const QString& subscriptionId, const QString& filePath, qint32 shareType) = 0;
    // The three numbers are number objects (the last one a boolean), any of them nil.
    virtual void updateFile(const QString& filePath, const QString& subscriptionId, const QDateTime& dateModified,
                            const QVariant& posixPermissions, const QVariant& macAttributes,
                            const QVariant& isDeleted) = 0;
    virtual void resetFileBackupState(const QString& filePath, const QString& subscriptionId) = 0;
    virtual QVariant containsFolderPath(const QString& path, bool* isContained, bool* isChild) = 0;

    // Exclusions: a list of exclusion entries (dictionaries, KRMonitoredFolder.h).
    virtual void modifyExcludedFolders(const QVariantList& excludedFolders, const QString& subscriptionId) = 0;
    virtual bool isFolderInsideExcludedFolders(const QString& path) = 0;

    // The service's server exists: returns once the monitor has connected back to it.
    virtual void serviceDOWasCreated() = 0;

    // Logging level numbers: 10 debug, 20 info, 30 warn, 40 error, 50 fatal.
    virtual qint32 getLogLevel() = 0;
    virtual void setLogLevel(qint32 level) = 0;

    // Answers of the appliance passed on by the service: dictionaries with the keys
    // "monId", "relPath", "changeType", respectively "url", "relPath", "subscriptionId",
    // "transaction".
    virtual void setCompletedFiles(const QVariantList& files) = 0;
    virtual void filesGet(const QVariantList& files) = 0;
    virtual void serviceDidUploadScannedFiles() = 0;

    static const ProtocolTable<KRMonitorManagerProtocol>& protocolTable();
};

class KRMonitorManagerProxy : public KRMonitorManagerProtocol, public DistantObject {
public:
    using DistantObject::DistantObject;
    using P = KRMonitorManagerProtocol;

    bool createMonitor(const QString& dbPath, const QVariantList& monitoredFolders, bool isNewSession,
                       const QString& dromoIp) override
    {
        return send(&P::createMonitor, dbPath, monitoredFolders, isNewSession, dromoIp);
    }
    bool startMonitor() override { return send(&P::startMonitor); }
    bool stopMonitor() override { return send(&P::stopMonitor); }
    bool destroyMonitor() override { return send(&P::destroyMonitor); }
    void pauseMonitor(bool pause) override { send(&P::pauseMonitor, pause); }
    qint32 addFolder(const KRMonitoredFolder& folder) override { return send(&P::addFolder, folder); }
    qint32 updateFolderWithSubscriptionId(const QString& subscriptionId, qint32 subscriptionType) override
    {
        return send(&P::updateFolderWithSubscriptionId, subscriptionId, subscriptionType);
    }
    qint32 removeFolderWithSubscriptionId(const QString& subscriptionId) override
    {
        return send(&P::removeFolderWithSubscriptionId, subscriptionId);
    }
    std::optional<KRMonitoredFolder> getFolderWithSubscriptionId(const QString& subscriptionId) override
    {
        return send(&P::getFolderWithSubscriptionId, subscriptionId);
    }
    std::optional<KRMonitoredFolder> getFolderWithMonitorId(const QString& monitorId) override
    {
        return send(&P::getFolderWithMonitorId, monitorId);
    }
    bool isRootFolderWorkingForSubscriptionId(const QString& subscriptionId) override
    {
        return send(&P::isRootFolderWorkingForSubscriptionId, subscriptionId);
    }
    QVariant getFolders() override { return send(&P::getFolders); }
    void requestSynchronization() override { send(&P::requestSynchronization); }
    void requestSynchronizationForFolder(const QString& subscriptionId, const QString& relpath, bool deepSync) override
    {
        send(&P::requestSynchronizationForFolder, subscriptionId, relpath, deepSync);
    }
    void requestSynchronizationForFolders(const QVariantList& folders) override
    {
        send(&P::requestSynchronizationForFolders, folders);
    }
    bool needsReport(const QString& subscriptionId, const QString& filePath, qint32 shareType) override
    {
        return send(&P::needsReport, subscriptionId, filePath, shareType);
    }
    void updateFile(const QString& filePath, const QString& subscriptionId, const QDateTime& dateModified,
                    const QVariant& posixPermissions, const QVariant& macAttributes, const QVariant& isDeleted) override
    {
        send(&P::updateFile, filePath, subscriptionId, dateModified, posixPermissions, macAttributes, isDeleted);
    }
    void resetFileBackupState(const QString& filePath, const QString& subscriptionId) override
    {
        send(&P::resetFileBackupState, filePath, subscriptionId);
    }
    QVariant containsFolderPath(const QString& path, bool* isContained, bool* isChild) override
    {
        return send(&P::containsFolderPath, path, isContained, isChild);
    }
    void modifyExcludedFolders(const QVariantList& excludedFolders, const QString& subscriptionId) override
    {
        send(&P::modifyExcludedFolders, excludedFolders, subscriptionId);
    }
    bool isFolderInsideExcludedFolders(const QString& path) override
    {
        return send(&P::isFolderInsideExcludedFolders, path);
    }
    void serviceDOWasCreated() override { send(&P::serviceDOWasCreated); }
    qint32 getLogLevel() override { return send(&P::getLogLevel); }
    void setLogLevel(qint32 level) override { send(&P::setLogLevel, level); }
    void setCompletedFiles(const QVariantList& files) override { send(&P::setCompletedFiles, files); }
    void filesGet(const QVariantList& files) override { send(&P::filesGet, files); }
    void serviceDidUploadScannedFiles() override { send(&P::serviceDidUploadScannedFiles); }
};
