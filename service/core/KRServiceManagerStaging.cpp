// The staged session start and the stop on a thread of its own.
#include "service/core/KRServiceManager.h"

#include "core/records/KRActivityInfo.h"
#include "core/records/KRUsedDromos.h"
#include "core/util/KRComputerUtils.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "core/util/KRNetUtils.h"
#include "core/util/KRTimeZoneConverter.h"
#include "platform/Clock.h"
#include "platform/ipc/Connection.h"
#include "service/core/KRApplianceSessions.h"
#include "service/core/KRClientProxy.h"
#include "service/core/KRConfirmedReverts.h"
#include "service/core/KRExTimer.h"
#include "service/core/KRBackupOwners.h"
#include "service/core/KRFolderOwners.h"
#include "service/core/KRServiceDataStore.h"
#include "service/core/KRStatusBarManager.h"
#include "service/core/ServiceConfig.h"
#include "service/work/KRClientWorker.h"
#include "service/work/KRDromoWorker.h"

#include <thread>

KR_DEFINE_LOGGER("KRServiceManager")

namespace {

// The data store's ids while no session runs: all bits set.
constexpr quint32 kNoConsoleId = quint32(-1);

void logProgress(const KRKavroConfiguration& configuration, int percentage)
{
    KR_LOG_INFO(QStringLiteral("Start sessions in progress: percentage = %1%.").arg(percentage));
    KRClientProxy::getInstance()->serviceInProgressToConnectToDromo(configuration, percentage);
}

// Undoing a stage never stops the undoing of the next one.
void ignoringFailure(const std::function<void()>& work)
{
    try {
        work();
    } catch (const KRException&) {
    }
}

} // namespace

void KRServiceManager::startSessions(const KRKavroConfiguration& configuration)
{
    if (!m_canConnectToDromos) {
        KR_LOG_INFO(QStringLiteral("Cannot connect to dromos until the client lets us"));
        return;
    }
    std::unique_lock<std::recursive_mutex> connectLock(m_connectToDeviceLock, std::try_to_lock);
    bool nested = false;
    if (connectLock.owns_lock()) {
        std::lock_guard<std::mutex> guard(m_stateLock);
        // The lock is recursive: a start that this thread serves while it waits inside
        // another start (or the stop) is refused too.
        nested = m_startRunning || m_stopRunning;
        if (!nested)
            m_startRunning = true;
    }
    if (!connectLock.owns_lock() || nested) {
        KR_LOG_WARN(QStringLiteral(
            "Tried to startSessions while this operation is already in progress. Skip this command."));
        return;
    }

    try {
        bool newSession = false;
        KRTimeZoneConverter::getInstance()->initialize();
        ServiceConfig::getInstance()->setLastSelectedDromo(configuration.getSerial(), KRComputerUtils::getUserName());
        KRServiceDataStore::getInstance()->setCurrentUserId(KRComputerUtils::getCurrentConsoleUserUID());
        KRServiceDataStore::getInstance()->setCurrentGroupId(KRComputerUtils::getCurrentConsoleUserGID());

        KR_LOG_INFO(QStringLiteral("Begin starting sessions."));
        KRClientProxy::getInstance()->serviceWillConnectToDromo(configuration);
        logProgress(configuration, 0);

        // An appliance that drops echo requests still answers on the HTTP port the
        // session uses: the wizard's check, so that what it passed can be connected.
        const QString address = configuration.getIpAddress();
        const bool answered = m_pingHook ? m_pingHook(address) : KRNetUtils::isDromoReachable(address);
        if (!answered)
            throw KRException(
                QStringLiteral("ServiceException"),
                QStringLiteral("The selected dromo %1 DIDN'T respond to ping").arg(configuration.getSerial()),
                KRActivityInfo::connectionErrorActivity(QStringLiteral("Dromo or network is down")).hashtable());

        m_needsToStop = false;
        m_isSessionStarted = false;
        stopConnectTimer();
        {
            std::lock_guard<std::mutex> guard(m_monitoredFoldersLock);
            m_monitoredFolders.clear();
        }
        KRFolderOwners::getInstance()->clear();
        KRConfirmedReverts::getInstance()->clear();
        setDromo(configuration);

        runStage("startDromoSession", [&] { m_sessions->startDromoSession(&configuration, &newSession); });
        // The appliance accepted this computer's key at this address: it is the appliance's
        // from now on, and kept as such only now (any host may answer for a serial).
        m_discoveryManager->confirmDeviceAddress(configuration);
        KRUsedDromos::getInstance()->addUsedDromo(configuration);
        // Who made each subscription of this computer, kept for those the appliance still has.
        KRBackupOwners::getInstance()->load(historyFilePath(QStringLiteral("BackupOwners"), configuration.getSerial(),
                                                            QStringLiteral(".plist")));
        KRBackupOwners::getInstance()->keepOnly(m_sessions->getSubscriptions().keys());
        {
            std::lock_guard<std::mutex> guard(m_stateLock);
            m_lastFailedAddress.clear();
        }
        logProgress(configuration, 75);

        runStage("startActivityManagerSession", [&] { startActivityManagerSession(configuration, newSession); });
        runStage("startAlertManagerSession", [&] { startAlertManagerSession(configuration, newSession); });
        runStage("clientWorker.start", [&] {
            m_clientWorker->setConfigServlet(m_sessions->getConfigServlet());
            m_clientWorker->setClientServlet(m_sessions->getClientServlet());
            m_clientWorker->setUserServlet(m_sessions->getUserServlet());
            m_clientWorker->start();
        });
        logProgress(configuration, 82);

        runStage("startRemoteUserSession", [&] { startRemoteUserSession(configuration, newSession); });
        runStage("dromoWorker.start", [&] {
            m_dromoWorker->setClientServlet(m_sessions->getClientServlet());
            m_dromoWorker->setUserServlet(m_sessions->getUserServlet());
            m_dromoWorker->start();
        });
        logProgress(configuration, 90);

        runStage("startFileMonitorSession", [&] { startFileMonitorSession(configuration, newSession); });
        runStage("startFileTransferSession", [&] { startFileTransferSession(configuration, newSession); });

        m_isSessionStarted = true;
        runStage("dromoWorker.sessionStarted", [&] { m_dromoWorker->sessionStarted(); });
        notifyClientsSessionStarted();
    } catch (const KRException& e) {
        const QString line = QStringLiteral("Exception caught. Name = %1. Reason = %2").arg(e.name(), e.reason());
        // A start cut short by the service's own end, the monitor gone beside it.
        if (isEnding() && m_fileMonitorConnection && !m_fileMonitorConnection->isValid())
            KR_LOG_INFO(line);
        else
            KR_LOG_ERROR(line);
        m_needsToStop = true;
        m_isSessionStarted = false;
        ignoringFailure([&] { runStage("clientWorker.stop", [&] { m_clientWorker->stop(); }); });
        ignoringFailure([&] { runStage("dromoWorker.stop", [&] { m_dromoWorker->stop(); }); });
        ignoringFailure([&] { runStage("stopFileMonitorSession", [&] { stopFileMonitorSession(); }); });
        ignoringFailure([&] { runStage("stopFileTransferSession", [&] { stopFileTransferSession(); }); });
        ignoringFailure([&] { runStage("stopDromoSession", [&] { m_sessions->stopDromoSession(); }); });
        ignoringFailure([&] { runStage("stopAlertManagerSession", [&] { stopAlertManagerSession(); }); });

        KRActivityInfo reason;
        if (!e.userInfo().isEmpty()) {
            reason = KRActivityInfo::activityInfoWithHashtable(e.userInfo());
        } else {
            reason = KRActivityInfo::activityInfoWithClassId(QStringLiteral("ConnectionError.UnknownError"));
            reason.setTimeStamp(Clock::now());
        }
        KRClientProxy::getInstance()->serviceFailedToConnectToDromo(configuration, reason);
        m_statusBarManager->notConnectedToDromo();
        {
            std::lock_guard<std::mutex> guard(m_stateLock);
            m_kavroConfiguration.reset();
            m_lastConnectedFailedDate = Clock::now();
            m_lastFailedAddress = configuration.getIpAddress();
        }
        // The appliance may have moved to a new address without telling: with nothing heard
        // from elsewhere, only a search finds it there (paced by the searches' rhythm, so an
        // appliance that is gone does not keep the service searching).
        const QString serial = configuration.getSerial();
        if (m_discoveryManager && m_discoveryManager->isCheckedAddress(serial, configuration.getIpAddress())
            && !m_discoveryManager->hasCandidateWithId(serial)) {
            KR_LOG_INFO(QStringLiteral("Dromo %1 did not answer at %2, where its key was checked: a search looks "
                                       "for it, unless one went out lately")
                            .arg(serial, configuration.getIpAddress()));
            m_discoveryManager->doDiscoveryIfQuiet();
        }
        restartConnectTimer(false);
        KRServiceDataStore::getInstance()->setCurrentUserId(kNoConsoleId);
        KRServiceDataStore::getInstance()->setCurrentGroupId(kNoConsoleId);
    }

    std::optional<bool> pendingStop;
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        pendingStop.swap(m_pendingStop);
        m_startRunning = false;
        connectLock.unlock();
    }
    // A stop asked for meanwhile was put off, not dropped: a new console user must not
    // inherit the previous user's session.
    if (pendingStop)
        stopSessions(*pendingStop);
}

void KRServiceManager::stopSessions(bool byTheUser)
{
    ++m_stopThreads;
    std::thread([this, byTheUser] {
        stopSessionsThread(byTheUser);
        --m_stopThreads;
    }).detach();
}

void KRServiceManager::setCurrentUserId(quint32 uid)
{
    if (uid != 0)
        m_currentUserId = uid;
}

void KRServiceManager::stopSessionsThread(bool byTheUser)
{
    std::unique_lock<std::recursive_mutex> connectLock(m_connectToDeviceLock, std::defer_lock);
    for (;;) {
        if (connectLock.try_lock()) {
            std::lock_guard<std::mutex> guard(m_stateLock);
            m_stopRunning = true;
            break;
        }
        {
            std::lock_guard<std::mutex> guard(m_stateLock);
            // Another stop does the work already.
            if (m_stopRunning)
                return;
            // A start runs this stop when it ends.
            if (m_startRunning) {
                m_pendingStop = byTheUser;
                return;
            }
        }
        // The lock is passing from one holder to the next.
        std::this_thread::yield();
    }
    auto release = [&] {
        std::lock_guard<std::mutex> guard(m_stateLock);
        m_stopRunning = false;
        connectLock.unlock();
    };
    m_disconnectedByTheUser = byTheUser;
    std::unique_lock<std::mutex> stopLock(m_stopSessionLock, std::try_to_lock);
    if (!stopLock.owns_lock()) {
        release();
        return;
    }

    try {
        if (m_isSessionStarted) {
            m_needsToStop = true;
            std::optional<KRKavroConfiguration> configuration;
            {
                std::lock_guard<std::mutex> guard(m_stateLock);
                configuration = m_kavroConfiguration;
            }
            KR_LOG_INFO(QStringLiteral("Deconnecting from dromo with name %1 and address %2.")
                            .arg(configuration ? configuration->getHumanName() : QString(),
                                 configuration ? configuration->getIpAddress() : QString()));
            ignoringFailure([&] { runStage("clientWorker.stop", [&] { m_clientWorker->stop(); }); });
            ignoringFailure([&] { runStage("dromoWorker.stop", [&] { m_dromoWorker->stop(); }); });
            ignoringFailure([&] { runStage("stopFileMonitorSession", [&] { stopFileMonitorSession(); }); });
            ignoringFailure([&] { runStage("stopFileTransferSession", [&] { stopFileTransferSession(); }); });
            ignoringFailure([&] { runStage("stopDromoSession", [&] { m_sessions->stopDromoSession(); }); });
            ignoringFailure([&] { runStage("stopAlertManagerSession", [&] { stopAlertManagerSession(); }); });
            {
                std::lock_guard<std::mutex> guard(m_stateLock);
                m_kavroConfiguration.reset();
            }
            KR_LOG_INFO(QStringLiteral("Deconnected from dromo."));
            m_isSessionStarted = false;
        }
    } catch (const KRException& e) {
        KR_LOG_ERROR(QStringLiteral("Exception caught. Name = %1. Reason = %2").arg(e.name(), e.reason()));
    }

    KRClientProxy::getInstance()->sessionEnded();
    m_statusBarManager->notConnectedToDromo();
    restartConnectTimer(true);
    m_needsToStop = false;
    KRServiceDataStore::getInstance()->setCurrentUserId(kNoConsoleId);
    KRServiceDataStore::getInstance()->setCurrentGroupId(kNoConsoleId);
    // Requests are served by threads here, not run loops: nothing to remove from the
    // client's and the monitor's connections.
    stopLock.unlock();
    release();
}

void KRServiceManager::notifyClientsSessionStarted()
{
    std::optional<KRKavroConfiguration> configuration;
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        configuration = m_kavroConfiguration;
    }
    if (configuration) {
        logProgress(*configuration, 100);
        KRClientProxy::getInstance()->serviceDidConnectToDromo(*configuration);
    }
    m_statusBarManager->connectedToDromo();
    KR_LOG_INFO(QStringLiteral("End starting sessions. Connected to the device."));
}
