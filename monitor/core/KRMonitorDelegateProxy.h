#pragma once

#include "core/protocols/KRMonitorManagerDelegateProtocol.h"
#include "platform/NotificationCenter.h"

#include <mutex>

#include <functional>
#include <memory>

// The monitor's one link to the service (name "KavroService"). Every thread of the
// daemon sends through it, one message at a time under one lock; a question waits for
// the service's answer with the lock held. Until the service has said that its server
// exists (serviceDOWasCreated) messages go nowhere and questions answer NO. When the
// link dies the process ends itself, and the service does the same the other way round.
class KRMonitorDelegateProxy : public KRMonitorManagerDelegateProtocol {
public:
    static KRMonitorDelegateProxy* getInstance();

    // Connects to "KavroService", retrying every 0.5 s for as long as it takes, with the
    // lock held. Returns once a proxy is held.
    void serviceDOWasCreated();
    bool isConnected();
    // Threads are not tied to the connection here; kept for the threads that end.
    void removeRunLoop();

    void fileMonitorHasChanges(const QVariantList& changes, const QString& subscriptionId,
                               const QStringList& ignoredFiles) override;
    // Never sent: the service does nothing with them.
    void fileMonitorDidAddFolder(const QVariant& folder) override;
    void fileMonitorDidRemoveFolder(const QVariant& folder) override;
    void fileMonitorBeginScanning(const QString& folderPath, const QString& subscriptionId) override;
    void fileMonitorEndScanning(const QString& folderPath, const QString& subscriptionId,
                                const QString& subscriptionPath, quint64 folderSize) override;
    void filesForUploadNumber(qint64 numberOfFiles, const KRMonitoredFolder& monitoredFolder) override;
    // Answers 0 whatever the service does.
    qint32 addTransfers(const QVariantList& transfers, qint32 operationType) override;
    void updateProblemFiles(const QVariantList& problemFiles, const QString& subscriptionId,
                            const QString& ownerId) override;
    bool hasShareWritePermission(const QString& shareId) override;
    bool hasFolderSizeToBeCalculatedForFolderWithSubscriptionId(const QString& subscriptionId) override;
    void suspendSubscription(const QString& subscriptionId) override;
    void reinstantiateSubscription(const QString& subscriptionId) override;
    bool isSubfolderDeleted(const QString& shareId, const QString& relpath) override;
    void purgeDeleted(const QString& shareId, const QStringList& folderList) override;

    // Tests: what the death of the link does after its console line (the process kills
    // itself by default).
    void setDeathAction(std::function<void()> action);

private:
    KRMonitorDelegateProxy() = default;
    void connectionToServiceDidDie(const NotificationCenter::Notification& notification);
    // Sends one message to the proxy of the moment (taken under the lock, sent outside
    // it); a KRException is logged and answers NO.
    bool sendGuarded(const std::function<bool(KRMonitorManagerDelegateProtocol&)>& message);

    std::recursive_mutex m_lock;
    std::shared_ptr<KRMonitorManagerDelegateProtocol> m_clientProxy;
    NotificationCenter::Token m_deathObservation = 0;
    std::mutex m_deathLock; // apart from m_lock, which the connecting may hold while the link dies
    std::function<void()> m_deathAction;
};
