#pragma once

#include "core/protocols/KRMonitorManagerProtocol.h"

#include <memory>

// The root object of the daemon's server, served under "KavroMonitorManager" on a
// connection thread of its own. It does the session work itself and hands everything
// else to the scheduler, the link back to the service or the logging configuration.
class KRMonitorManager : public KRMonitorManagerProtocol {
public:
    // Makes the root object, registers the name and starts serving it. Raises a
    // KRException when the name cannot be registered: a daemon nobody can reach is of no
    // use, and its supervisor starts it again.
    static std::shared_ptr<KRMonitorManager> init();

    bool createMonitor(const QString& dbPath, const QVariantList& monitoredFolders, bool isNewSession,
                       const QString& dromoIp) override;
    bool startMonitor() override;
    bool stopMonitor() override;
    bool destroyMonitor() override;
    void pauseMonitor(bool pause) override;
    qint32 addFolder(const KRMonitoredFolder& folder) override;
    qint32 updateFolderWithSubscriptionId(const QString& subscriptionId, qint32 subscriptionType) override;
    qint32 removeFolderWithSubscriptionId(const QString& subscriptionId) override;
    std::optional<KRMonitoredFolder> getFolderWithSubscriptionId(const QString& subscriptionId) override;
    std::optional<KRMonitoredFolder> getFolderWithMonitorId(const QString& monitorId) override;
    bool isRootFolderWorkingForSubscriptionId(const QString& subscriptionId) override;
    QVariant getFolders() override;
    void requestSynchronization() override;
    void requestSynchronizationForFolder(const QString& subscriptionId, const QString& relpath,
                                         bool deepSync) override;
    void requestSynchronizationForFolders(const QVariantList& folders) override;
    bool needsReport(const QString& subscriptionId, const QString& filePath, qint32 shareType) override;
    void updateFile(const QString& filePath, const QString& subscriptionId, const QDateTime& dateModified,
                    const QVariant& posixPermissions, const QVariant& macAttributes,
                    const QVariant& isDeleted) override;
    void resetFileBackupState(const QString& filePath, const QString& subscriptionId) override;
    QVariant containsFolderPath(const QString& path, bool* isContained, bool* isChild) override;
    void modifyExcludedFolders(const QVariantList& excludedFolders, const QString& subscriptionId) override;
    bool isFolderInsideExcludedFolders(const QString& path) override;
    void serviceDOWasCreated() override;
    qint32 getLogLevel() override;
    void setLogLevel(qint32 level) override;
    void setCompletedFiles(const QVariantList& files) override;
    void filesGet(const QVariantList& files) override;
    void serviceDidUploadScannedFiles() override;

    bool createDbConnection(const QString& dbPath);
    bool startMonitors();
    bool stopMonitors();

private:
    std::shared_ptr<Connection> m_clientConnection;
};
