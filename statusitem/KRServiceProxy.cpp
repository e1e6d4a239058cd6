/*
 * Gives each calling thread its own link to the service and forwards calls over it. timer()
 * connects when there is no link and refreshes the status object; connectionDidDie() drops the
 * link and, on the main thread, starts the repeated attempts again. m_lock guards the connection
 * and its proxy, and forwarded calls use a copy of the proxy taken under it.
 */
#include "statusitem/KRServiceProxy.h"

#include "core/util/KRConnectionAuthenticator.h"
#include "core/util/KRConstants.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "platform/Clock.h"
#include "platform/ipc/Connection.h"
#include "statusitem/StatusbarObject.h"

#include <map>
#include <thread>
#include <unistd.h>

KR_DEFINE_LOGGER("KRServiceProxy")

namespace {

std::mutex instancesLock;
std::map<std::thread::id, KRServiceProxy*>& instances()
{
    // Never destroyed, so a thread that asks for its instance while the process exits still finds
    // the map.
    static auto* byThread = new std::map<std::thread::id, KRServiceProxy*>;
    return *byThread;
}

}

KRServiceProxy* KRServiceProxy::getInstance()
{
    std::lock_guard guard(instancesLock);
    // Thread ids can be reused after a thread has ended, so a new thread may receive an earlier
    // one's instance with its old settings. A new entry starts as null and is filled through this
    // reference.
    KRServiceProxy*& instance = instances()[std::this_thread::get_id()];
    if (!instance)
        instance = new KRServiceProxy;
    return instance;
}

KRServiceProxy::KRServiceProxy()
    : m_connectionAuthenticator(KRConnectionAuthenticator::connectionAuthenticator()),
      m_uid(QString::number(::getuid()))
{
}

void KRServiceProxy::startServiceDiscoveryTimer()
{
    if (!m_timer)
        m_timer = std::make_unique<ClockTimer>([this] { timer(); });
    // Started before the first attempt, because a successful timer() stops it again; in the other
    // order it would keep running after the link was made.
    m_timer->start(kServiceDiscoveryInterval, true);
    timer();
}

bool KRServiceProxy::tryConnectToServer()
{
    std::lock_guard guard(m_lock);
    std::shared_ptr<Connection> connection = Connection::connectionWithRegisteredName(kKavroServiceConnectionName);
    if (!connection)
        return false;
    connection->setDelegate(m_connectionAuthenticator);
    m_connection = connection;
    m_serviceProxy = connection->rootProxy<KRConnectionProtocol>();
    // Only the main thread's instance announces the status object, which must be owned by a
    // shared_ptr for shared_from_this() to work.
    if (m_isMainThread && m_statusbarObject)
        m_serviceProxy->registerStatusbarObject(m_statusbarObject->shared_from_this(), m_uid);
    // Bound to this one connection, so the death of another thread's link does not arrive here.
    m_deathObservation = NotificationCenter::defaultCenter()->addObserver(
        Connection::DidDieNotification, connection.get(), [this](const NotificationCenter::Notification&) {
            connectionDidDie();
        });
    return true;
}

void KRServiceProxy::timer()
{
    if (!isProxyNil())
        return;
    KR_LOG_DEBUG(QStringLiteral("Trying to connect to Kavro Service"));
    bool linked = false;
    try {
        linked = tryConnectToServer();
    } catch (const KRException& e) {
        // The service went away while we registered: the next attempt starts afresh.
        KR_LOG_EXCEPTION(e);
        // The proxy is already stored when registration throws. Left in place, it would make
        // isProxyNil() report a link and end further attempts.
        cleanupConnection();
    }
    if (linked) {
        KR_LOG_DEBUG(QStringLiteral("Connected to Kavro Service"));
        if (m_timer)
            m_timer->stop();
    } else {
        KR_LOG_DEBUG(QStringLiteral("Failed to connect to Kavro Service"));
        if (m_statusbarObject)
            m_statusbarObject->setConnectedToDromo(false);
    }
    if (m_statusbarObject)
        m_statusbarObject->updateStatusBarItem();
}

void KRServiceProxy::connectionDidDie()
{
    KR_LOG_WARN(QStringLiteral("Connection to service is down."));
    // Comes first: with the old proxy still set, the timer() call made by
    // startServiceDiscoveryTimer() would return without connecting.
    cleanupConnection();
    if (m_statusbarObject)
        m_statusbarObject->connectionDidDie();
    if (m_isMainThread)
        startServiceDiscoveryTimer();
}

void KRServiceProxy::cleanupConnection()
{
    // The mutex is recursive because isProxyNil() calls this while holding it.
    std::lock_guard guard(m_lock);
    if (m_deathObservation) {
        NotificationCenter::defaultCenter()->removeObserver(m_deathObservation);
        m_deathObservation = 0;
    }
    m_serviceProxy.reset();
    m_connection.reset();
}

void KRServiceProxy::cleanup()
{
    // Needs the proxy, so it has to run before the link is dropped.
    unregisterFromServer(m_uid);
    cleanupConnection();
}

void KRServiceProxy::unregisterFromServer(const QString& uid)
{
    // Called at the end: a service that has gone already needs no word.
    try {
        if (const std::shared_ptr<KRConnectionProtocol> service = proxy())
            service->unregisterStatusbarObject(uid);
    } catch (const KRException& e) {
        KR_LOG_EXCEPTION(e);
    }
}

std::shared_ptr<KRConnectionProtocol> KRServiceProxy::proxy()
{
    std::lock_guard guard(m_lock);
    // The returned copy keeps the proxy alive for the length of a call, even if
    // cleanupConnection() resets the member meanwhile.
    return m_serviceProxy;
}

void KRServiceProxy::metadataReady(const QVariantList& metadata)
{
    if (const std::shared_ptr<KRConnectionProtocol> service = proxy())
        service->metadataReady(metadata);
}

// The queries are sent outside the lock: no lock is held across a two-way call.
bool KRServiceProxy::fileTransferProcessorIdle()
{
    const std::shared_ptr<KRConnectionProtocol> service = proxy();
    return service && service->fileTransferProcessorIdle();
}

bool KRServiceProxy::fileTransferReporterIdle()
{
    const std::shared_ptr<KRConnectionProtocol> service = proxy();
    return service && service->fileTransferReporterIdle();
}

bool KRServiceProxy::isProxyNil()
{
    std::lock_guard guard(m_lock);
    // A thread that never runs its event loop does not hear of the link's death: a closed
    // connection counts as none, so that the thread's next attempt links again. The main
    // thread hears of it and tells the status object.
    if (!m_isMainThread && m_connection && !m_connection->isValid())
        cleanupConnection();
    return !m_serviceProxy;
}
