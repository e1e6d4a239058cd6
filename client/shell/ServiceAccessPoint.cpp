/*
 * Opens the link to the service, tears it down, and posts the one request that travels outside it.
 * tryConnectToServer() builds the link step by step, while a failed step and a reported death both
 * end in dropLink(), which clears the proxy and the connection together. Both are changed under
 * m_forwardLock, which has to be recursive because these methods call one another while holding
 * it.
 */
#include "client/shell/ServiceAccessPoint.h"

#include "client/shell/ServiceCallBackAccessPoint.h"
#include "core/util/KRComputerUtils.h"
#include "core/util/KRConnectionAuthenticator.h"
#include "core/util/KRConstants.h"
#include "core/util/KRLog.h"
#include "platform/ipc/DistributedNotificationCenter.h"

#include <mutex>

KR_DEFINE_LOGGER("ServiceAccessPoint")

ServiceAccessPoint* ServiceAccessPoint::getInstance()
{
    static std::mutex classLock;
    static ServiceAccessPoint* instance = nullptr;
    // The lock covers the test as well as the construction, so two threads asking first cannot
    // make two instances. The instance is not deleted.
    std::lock_guard guard(classLock);
    if (!instance)
        instance = new ServiceAccessPoint(ServiceCallBackAccessPoint::sharedInstance());
    return instance;
}

ServiceAccessPoint::ServiceAccessPoint(std::shared_ptr<ServiceCallBackAccessPoint> callBackObject)
    : m_callBackObject(std::move(callBackObject)),
      m_connectionAuthenticator(KRConnectionAuthenticator::connectionAuthenticator())
{
}

ServiceAccessPoint::~ServiceAccessPoint() = default;

namespace {
const QString kServiceAway = QStringLiteral("KRServiceAway");
}

// The flag travels in the exception's user info. Without it the key is absent, and isServiceAway()
// reads the missing value as false.
KRException ServiceAccessPoint::unrecognizedSelector(const QString& selector, bool serviceAway)
{
    return KRException(NSInvalidArgumentException,
                       QStringLiteral("-[ServiceAccessPoint %1]: unrecognized selector sent to instance").arg(selector),
                       serviceAway ? QVariantMap{{kServiceAway, true}} : QVariantMap());
}

bool ServiceAccessPoint::isServiceAway(const KRException& exception)
{
    return exception.userInfo().value(kServiceAway).toBool();
}

// Takes no lock itself; forward() calls it with m_forwardLock held. An ordinary exception counts
// as the service's own while the connection is valid, and as a link failure once it is not.
bool ServiceAccessPoint::isLinkFailure(const KRException& exception) const
{
    return exception.name() == NSObjectInaccessibleException || !m_connection || !m_connection->isValid();
}

bool ServiceAccessPoint::isConnected() const
{
    std::lock_guard guard(m_forwardLock);
    return m_serverProxy != nullptr;
}

bool ServiceAccessPoint::tryConnectToServer()
{
    std::lock_guard guard(m_forwardLock);
    try {
        if (auto connection = Connection::connectionWithRegisteredName(kKavroServiceConnectionName)) {
            // The delegate is set before the root proxy is asked for, so the authenticator is in
            // place before the link is used.
            connection->setDelegate(m_connectionAuthenticator);
            m_connection = std::move(connection);
            m_serverProxy = m_connection->rootProxy<KRConnectionProtocol>();
        }
        if (!m_serverProxy)
            return false;
        KR_LOG_INFO(QStringLiteral("Connection to service succeededd:%1").arg(m_connection->name()));
        // The console user is refreshed before registration, so events that registration brings
        // are compared with the current user.
        m_callBackObject->updateCurrentUser(KRComputerUtils::getCurrentConsoleUserUID());
        registerToServer();
        m_connection->enableMultipleThreads();
        m_deathWatch.watch(m_connection.get(), [this](const NotificationCenter::Notification& notification) {
            connectionToServiceDidDie(notification);
        });
        // Tested after the watch has begun: a death before the watch shows here, a later one
        // reaches the callback, and no gap lies between.
        if (!m_connection->isValid()) {
            // Died before its death could be observed.
            dropLink();
            return false;
        }
        return true;
    } catch (const KRException& e) {
        KR_LOG_DEBUG(QStringLiteral("No link to the service: %1: %2").arg(e.name(), e.reason()));
        // Registration can throw when the proxy is already set; without this, isConnected() would
        // report a link that was never completed.
        dropLink();
        return false;
    }
}

void ServiceAccessPoint::dropLink()
{
    std::lock_guard guard(m_forwardLock);
    // The watch stops first, so that invalidating the connection below is not taken for a death.
    // This can run inside the watch's own callback, through connectionToServiceDidDie().
    m_deathWatch.stop();
    m_serverProxy.reset();
    if (m_connection) {
        m_connection->invalidate();
        m_connection.reset();
    }
}

void ServiceAccessPoint::connectionToServiceDidDie(const NotificationCenter::Notification& notification)
{
    {
        std::lock_guard guard(m_forwardLock);
        // A death of a link already replaced or dropped is old news.
        if (!m_connection || notification.sender != m_connection.get())
            return;
        dropLink();
    }
    KR_LOG_WARN(QStringLiteral("Connnection to server is down."));
    m_callBackObject->connectionToServiceDidDie(notification);
}

void ServiceAccessPoint::logForwardingFailure(const QString& selector, const KRException& exception) const
{
    KR_LOG_DEBUG(QStringLiteral("%1 failed: %2: %3").arg(selector, exception.name(), exception.reason()));
}

KRServiceEvents* ServiceAccessPoint::events() const
{
    return m_callBackObject->events();
}

void ServiceAccessPoint::registerCallBackObjectToServer(const std::shared_ptr<KRClientProtocol>& object)
{
    // An exception from registerClient() passes to the caller; during connecting, the handler in
    // tryConnectToServer() catches it and drops the link.
    std::lock_guard guard(m_forwardLock);
    if (m_serverProxy)
        m_serverProxy->registerClient(object);
}

void ServiceAccessPoint::registerToServer()
{
    registerCallBackObjectToServer(m_callBackObject);
}

void ServiceAccessPoint::unregisterCallBackObjectFromServer()
{
    std::lock_guard guard(m_forwardLock);
    KR_LOG_INFO(QStringLiteral("Unregistered from the server"));
    if (!m_serverProxy)
        return;
    try {
        // Only the registration ends here: the proxy and the connection stay, and isConnected()
        // answers as before.
        m_serverProxy->unregisterClient();
    } catch (const KRException& e) {
        // The service went away meanwhile: there is nothing left to unregister from.
        KR_LOG_DEBUG(QStringLiteral("unregisterClient failed: %1: %2").arg(e.name(), e.reason()));
    }
}

void ServiceAccessPoint::getFileList(const QString& shareId, const QString& folderId)
{
    // The test is for null, not for empty: an empty id is still sent. With shareId "s1" and a null
    // folderId the request holds the single entry shareId = "s1".
    QVariantMap request;
    if (!shareId.isNull())
        request.insert(QStringLiteral("shareId"), shareId);
    if (!folderId.isNull())
        request.insert(QStringLiteral("folderId"), folderId);
    DistributedNotificationCenter::defaultCenter()->postNotification(QStringLiteral("Kavro.getFileList"), QString(),
                                                                     request);
}
