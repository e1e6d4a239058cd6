/*
 * Searches for the tray status item's server with a one-second timer, then holds the link and
 * passes the pulsation calls over it. Each tick runs tryConnectToServer; success stops the timer,
 * and the death watch takes over. When the link dies, dropLink clears the connection and the proxy
 * together, the closed notice goes out and the search starts again. The forwarding calls test the
 * proxy alone to know whether there is a link.
 */
#include "client/shell/KRStatusbarAccessPoint.h"

#include "core/util/KRComputerUtils.h"
#include "core/util/KRConnectionAuthenticator.h"
#include "core/util/KRConstants.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "platform/Clock.h"
#include <mutex>

KR_DEFINE_LOGGER("KRStatusbarAccessPoint")

namespace {
constexpr double kCheckerIntervalSeconds = 1.0;
}

KRStatusbarAccessPoint* KRStatusbarAccessPoint::getInstance()
{
    static std::mutex classLock;
    static KRStatusbarAccessPoint* instance = nullptr;
    std::lock_guard guard(classLock);
    if (!instance)
        instance = new KRStatusbarAccessPoint();
    return instance;
}

KRStatusbarAccessPoint::KRStatusbarAccessPoint()
    : m_connectionAuthenticator(KRConnectionAuthenticator::connectionAuthenticator()),
      m_checker(std::make_unique<ClockTimer>([this] { statusItemChecker(); }))
{
    // The first attempt runs inside the constructor, so the opened notice may go out before the
    // caller holds the new object.
    startStatusItemChecker();
}

KRStatusbarAccessPoint::~KRStatusbarAccessPoint() = default;

void KRStatusbarAccessPoint::startStatusItemChecker()
{
    // The timer starts before the first attempt because success stops it; the other way round, a
    // link found at once would leave the timer running.
    m_checker->start(kCheckerIntervalSeconds, true);
    statusItemChecker();
}

void KRStatusbarAccessPoint::statusItemChecker()
{
    if (tryConnectToServer())
        m_checker->stop();
}

bool KRStatusbarAccessPoint::tryConnectToServer()
{
    try {
        // This user's own status item only: its name ends in the console user's id.
        const QString name =
            kKavroStatusItemConnectionNamePrefix + QString::number(KRComputerUtils::getCurrentConsoleUserUID());
        if (auto connection = Connection::connectionWithRegisteredName(name)) {
            connection->setDelegate(m_connectionAuthenticator);
            m_connection = std::move(connection);
            m_statusItemProxy = m_connection->rootProxy<KRStatusbarPreferencesProtocol>();
        }
        // An unregistered name is the ordinary case while the status item is not running: it
        // throws nothing, and the next tick tries again.
        if (!m_statusItemProxy)
            return false;
        KR_LOG_INFO(QStringLiteral("Connection to KavroStatusBar item DOServer succeeded:%1").arg(m_connection->name()));
        m_connection->enableMultipleThreads();
        NotificationCenter::defaultCenter()->postNotification(kKavroConnectionToStatusItemOpened, nullptr);
        m_deathWatch.watch(m_connection.get(), [this](const NotificationCenter::Notification& notification) {
            connectionToStatusItemDidDie(notification);
        });
        // The link may have died before the watch began, and that death would go unnoticed. It is
        // reported by hand with this connection as sender, so the usual path drops it, posts the
        // closed notice and searches again.
        if (!m_connection->isValid()) {
            connectionToStatusItemDidDie({Connection::DidDieNotification, m_connection.get(), {}});
            return false;
        }
        return true;
    } catch (const KRException& e) {
        KR_LOG_DEBUG(QStringLiteral("No link to the status item: %1: %2").arg(e.name(), e.reason()));
        dropLink();
        return false;
    }
}

void KRStatusbarAccessPoint::dropLink()
{
    // The watch ends first, so that the invalidation below is not taken for a death of the link.
    m_deathWatch.stop();
    m_statusItemProxy.reset();
    if (m_connection) {
        m_connection->invalidate();
        m_connection.reset();
    }
}

void KRStatusbarAccessPoint::connectionToStatusItemDidDie(const NotificationCenter::Notification& notification)
{
    // A death of a link already replaced or dropped is old news.
    if (!m_connection || notification.sender != m_connection.get())
        return;
    KR_LOG_WARN(QStringLiteral("Connnection to Statusbar Item DOServer is down."));
    dropLink();
    NotificationCenter::defaultCenter()->postNotification(kKavroConnectionToStatusItemClosed, nullptr);
    startStatusItemChecker();
}

void KRStatusbarAccessPoint::clientOpened()
{
    if (!m_statusItemProxy)
        return;
    try {
        m_statusItemProxy->clientOpened();
    } catch (const KRException& e) {
        // A failed call is logged and the link kept; ending the link is left to the death watch.
        KR_LOG_EXCEPTION(e);
    }
}

void KRStatusbarAccessPoint::setPulsationState(qint32 state)
{
    if (!m_statusItemProxy)
        return;
    try {
        m_statusItemProxy->setPulsationState(state);
    } catch (const KRException& e) {
        KR_LOG_EXCEPTION(e);
    }
}

// 0 stands for no link and for a failed call alike; isConnected tells whether there is a link.
qint32 KRStatusbarAccessPoint::pulsationState()
{
    if (!m_statusItemProxy)
        return 0;
    try {
        return m_statusItemProxy->pulsationState();
    } catch (const KRException& e) {
        KR_LOG_EXCEPTION(e);
        return 0;
    }
}
