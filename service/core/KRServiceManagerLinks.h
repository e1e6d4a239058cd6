#pragma once

#include "core/records/ClientInfo.h"
#include "core/records/KRMonitoredFolder.h"
#include "core/records/KRProblemFileInfo.h"
#include "core/records/ShareInfo.h"
#include "core/records/SubscriptionInfo.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <optional>

class KRReporterLinks;
class KRServiceManager;
class KRServiceManagerLink;
class KRSubscriptionLookup;
class KRTransferLinks;
class KRTransferServiceLink;
class KRUploadSessionListener;

// How the transfer engine, the problem-files store and the workers reach the service
// manager: small adapters that forward to the manager, its session caches and its link to
// the monitor daemon, so the manager need not implement their interfaces itself.
class KRServiceManagerLinks : public std::enable_shared_from_this<KRServiceManagerLinks> {
public:
    explicit KRServiceManagerLinks(KRServiceManager* manager);

    // Wires the manager's collaborators once, at the manager's creation: the worker side's
    // link, the transfer engine's factories (transfer thread and change reporter with their
    // links), its low-priority job count, upload-session listener and subscription lookup,
    // and the problem-files store's lookup.
    static void install(KRServiceManager* manager);

    // The adapters, each forwarding to this object's manager.
    std::shared_ptr<KRServiceManagerLink> serviceManagerLink();
    std::shared_ptr<KRUploadSessionListener> uploadSessionListener();
    std::shared_ptr<KRSubscriptionLookup> subscriptionLookup();
    std::shared_ptr<KRTransferServiceLink> transferServiceLink();
    std::shared_ptr<KRTransferLinks> transferLinks();
    std::shared_ptr<KRReporterLinks> reporterLinks();

    // What the adapters ask of the manager.
    std::optional<ClientInfo> presentClient() const;
    QList<SubscriptionInfo> clientSubscriptions(const QString& clientId) const;
    std::optional<SubscriptionInfo> subscriptionForId(const QString& subscriptionId) const;
    std::optional<ShareInfo> shareForId(const QString& shareId) const;
    std::optional<KRMonitoredFolder> folderWithSubscriptionId(const QString& subscriptionId) const;
    void serviceDidUploadScannedFiles() const;
    void resetFileBackupState(const QString& filePath, const QString& subscriptionId) const;
    void updateProblemFiles(const QList<KRProblemFileInfo>& problemFiles, const QString& subscriptionId,
                            const QString& ownerId) const;
    void sendProblemFilesNumberToClient(qint32 number, const QString& subscriptionId, const QString& ownerId) const;
    // The monitor daemon's answer; yes when it cannot be asked.
    bool needsReport(const QString& subscriptionId, const QString& filePath, qint32 shareType) const;
    void updateFile(const QString& filePath, const QString& subscriptionId, const QDateTime& dateModified,
                    const QVariant& posixPermissions, const QVariant& macAttributes, const QVariant& isDeleted) const;

private:
    KRServiceManager* m_manager;
};

// The manager's creation calls this once.
void installServiceManagerLinks(KRServiceManager* manager);
