// Reactions to login, logout, sleep, wake and the network. They arrive on the main thread
// from KRSystemNotifications, which the manager's creation registers with the mask of all
// six events; a reaction that stops the session only starts the stop thread.
#include "service/core/KRServiceManager.h"

#include "core/util/KRComputerUtils.h"
#include "core/util/KRLog.h"
#include "service/core/KRClientProxy.h"
#include "service/core/KRSystemNotifications.h"

#include <QElapsedTimer>

#include <chrono>
#include <thread>

KR_DEFINE_LOGGER("KRServiceManager")

namespace {

// The longest a coming sleep waits for a start or another stop that holds the session;
// the notifier lets the machine go on its own after its own, shorter, bound anyway.
constexpr qint64 kSleepStopWaitMilliseconds = 120000;

} // namespace

void KRServiceManager::login(const QString& userName, quint32 UID, quint32 GID)
{
    KR_LOG_INFO(QStringLiteral("A login occured. Stopping session if is not the same user as previous one and searching "
                               "for devices. Username = %1. UID = %2. GID = %3")
                    .arg(userName)
                    .arg(UID)
                    .arg(GID));
    // The login window is nobody; the same user back (fast user switching) keeps the session.
    if (userName.compare(QStringLiteral("loginwindow"), Qt::CaseInsensitive) == 0 || UID == m_currentUserId)
        return;
    setCurrentUserId(UID);
    KRClientProxy* bridge = KRClientProxy::getInstance();
    // The previous user's client and its waiting requests are no longer wanted.
    bridge->registerClient(nullptr);
    bridge->loginFunction(userName, int(UID));
    // The running session belonged to the previous console user; the connect timer starts
    // the new user's once an appliance is known.
    stopSessions(false);
    if (m_discoveryManager)
        m_discoveryManager->doDiscoveryIfNecessary();
}

void KRServiceManager::logout()
{
    KR_LOG_INFO(QStringLiteral("A logout occured."));
    KRClientProxy::getInstance()->logoutFunction();
}

void KRServiceManager::networkDown()
{
    if (m_discoveryManager)
        m_discoveryManager->networkReady(false);
    setIpAddress(QStringLiteral("0.0.0.0"));
    KR_LOG_WARN(QStringLiteral("Network is down. Stopping the current session, if any."));
    stopSessions(m_disconnectedByTheUser);
}

void KRServiceManager::networkUp()
{
    const QString address = KRComputerUtils::getFirstIpAddress();
    setIpAddress(address);
    if (m_discoveryManager)
        m_discoveryManager->networkReady(true);
    KR_LOG_WARN(QStringLiteral("Network became available with IP:%1. Searching for devices and connecting if is the case.")
                    .arg(address));
    if (m_discoveryManager)
        m_discoveryManager->doDiscoveryIfNecessary();
}

void KRServiceManager::powerSleep()
{
    KR_LOG_WARN(QStringLiteral("System will sleep. Stopping the current session, if any."));
    // The user's own disconnection survives the stop, so the connect timer does not
    // reconnect after wake.
    stopSessionsForSleep(m_disconnectedByTheUser);
}

void KRServiceManager::powerWakeUp()
{
    KR_LOG_WARN(QStringLiteral("System waked up. Searching for devices and connecting if is the case."));
    if (m_discoveryManager)
        m_discoveryManager->doDiscoveryIfNecessary();
}

void KRServiceManager::stopSessionsForSleep(bool byTheUser)
{
    // Not on the main thread: the stop hands the connect timer to it and waits.
    std::thread([this, byTheUser] {
        stopSessionsThread(byTheUser);
        // A start that held the session runs the stop when it ends, and a stop already
        // under way finishes on its own thread: the machine sleeps only after either.
        QElapsedTimer waited;
        waited.start();
        while (!sessionIsStopped() && waited.elapsed() < kSleepStopWaitMilliseconds)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (m_systemNotifications)
            m_systemNotifications->allowPowerChange();
    }).detach();
}

bool KRServiceManager::sessionIsStopped()
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    return !m_isSessionStarted && !m_startRunning && !m_stopRunning;
}
