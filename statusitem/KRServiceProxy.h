#pragma once

#include "core/protocols/KRConnectionProtocol.h"
#include "platform/NotificationCenter.h"

#include <QString>
#include <QVariantList>

#include <memory>
#include <mutex>

class ClockTimer;
class Connection;
class KRConnectionAuthenticator;
class StatusbarObject;

// The status item's link to "KavroService", one per thread: each thread's instance has a
// connection of its own, whose answers and callbacks reach that thread. The main thread's
// instance carries the status object, registers it with the service and tells it about the
// link; the other threads' instances only ask and deliver. Instances are never freed.
class KRServiceProxy {
public:
    static KRServiceProxy* getInstance();

    void registerStatusbarObject(StatusbarObject* statusbarObject) { m_statusbarObject = statusbarObject; }
    void setIsMainThread(bool isMainThread) { m_isMainThread = isMainThread; }

    // Tries at once and then every 5.0 s on this thread's timers, until linked. A thread that
    // never runs its event loop makes the first attempt only.
    void startServiceDiscoveryTimer();
    bool tryConnectToServer();
    void timer();
    void connectionDidDie();
    void cleanupConnection();
    // Unregisters from the service and drops the link.
    void cleanup();
    void unregisterFromServer(const QString& uid);

    // Forwarded to the service; without a link they do nothing and the queries answer NO.
    // A failed remote call raises its exception to the caller.
    void metadataReady(const QVariantList& metadata);
    bool fileTransferProcessorIdle();
    bool fileTransferReporterIdle();
    bool isProxyNil();

    static constexpr double kServiceDiscoveryInterval = 5.0;

private:
    KRServiceProxy();
    std::shared_ptr<KRConnectionProtocol> proxy();

    std::recursive_mutex m_lock;
    std::shared_ptr<Connection> m_connection;
    std::shared_ptr<KRConnectionProtocol> m_serviceProxy;
    std::shared_ptr<KRConnectionAuthenticator> m_connectionAuthenticator;
    QString m_uid;
    StatusbarObject* m_statusbarObject = nullptr;
    bool m_isMainThread = false;
    std::unique_ptr<ClockTimer> m_timer;
    NotificationCenter::Token m_deathObservation = 0;
};
