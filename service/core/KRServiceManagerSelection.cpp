// Registration, appliance selection, the cached appliance data and the discovery delegate.
#include "service/core/KRServiceManager.h"

#include "core/protocols/KRStatusbarObjectProtocol.h"
#include "core/util/KRComputerUtils.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "core/util/KRLoggerCfg.h"
#include "platform/Codable.h"
#include "service/core/KRApplianceSessions.h"
#include "service/core/KRClientProxy.h"
#include "service/core/KRStatusBarManager.h"
#include "service/core/ServiceConfig.h"

// Serves the client and status bar and looks after the choice of appliance. connectToDromo starts
// sessions for a configuration that ServiceConfig knows, disconnectFromDromo and deviceTimedOut
// stop them, and discovery can refresh the configuration in use. That configuration,
// m_kavroConfiguration, is read and written here under m_stateLock, and readers get a copy. The
// FromCache methods answer from m_sessions and return an empty result when there are no sessions.
KR_DEFINE_LOGGER("KRServiceManager")

void KRServiceManager::registerClient(std::shared_ptr<KRClientProtocol> client)
{
    KRClientProxy::getInstance()->registerClient(std::move(client));
    KR_LOG_INFO(QStringLiteral("Client registered"));
}

void KRServiceManager::unregisterClient()
{
    KRClientProxy::getInstance()->destroyConnectionToClient();
    KR_LOG_INFO(QStringLiteral("Client unregistered"));
}

// The object is registered before the connection state is announced, so the announcement comes
// when the status bar manager already knows it. A late registration thus still learns whether a
// session is running.
void KRServiceManager::registerStatusbarObject(std::shared_ptr<KRStatusbarObjectProtocol> statusbarObject, const QString& uid)
{
    m_statusBarManager->registerStatusbarObject(statusbarObject, uid);
    if (m_isSessionStarted)
        m_statusBarManager->connectedToDromo();
    else
        m_statusBarManager->notConnectedToDromo();
    if (m_wasKavroRestoredFromAnotherComputer && statusbarObject) {
        // The call goes to the status bar object itself and may throw; catching the exception here
        // keeps the registration made above.
        try {
            statusbarObject->kavroWasRestoredFromAnotherComputer();
        } catch (const KRException& e) {
            KR_LOG_ERROR(QStringLiteral("Exception caught. Name = %1. Reason = %2").arg(e.name(), e.reason()));
        }
    }
}

void KRServiceManager::unregisterStatusbarObject(const QString& uid)
{
    m_statusBarManager->unregisterStatusbarObject(uid);
}

// Connecting is allowed again even when no configuration is given or the appliance is unknown to
// ServiceConfig for this user; only the start of sessions depends on those.
void KRServiceManager::connectToDromo(const std::optional<KRKavroConfiguration>& configuration)
{
    m_canConnectToDromos = true;
    const QString userName = KRComputerUtils::getUserName();
    if (configuration && !userName.isEmpty()
        && ServiceConfig::getInstance()->dromoExists(configuration->getSerial(), userName)) {
        std::optional<KRKavroConfiguration> current;
        {
            // The lock covers just the copy. m_stateLock is a plain std::mutex that cannot be
            // taken twice by one thread, and setDromo takes it too, so it must not be held across
            // startSessions.
            std::lock_guard<std::mutex> guard(m_stateLock);
            current = m_kavroConfiguration;
        }
        // Serials are compared without regard to case: with a running session on "ab12", a request
        // for "AB12" starts nothing new. A different serial goes on to startSessions.
        const bool alreadyConnected = m_isSessionStarted && current
                                      && current->getSerial().compare(configuration->getSerial(), Qt::CaseInsensitive) == 0;
        if (!alreadyConnected)
            startSessions(*configuration);
    }
    m_disconnectedByTheUser = false;
}

// The reason is recorded even when no session runs. Only a disconnection by the user clears the
// last selected appliance; one for another cause leaves the stored choice in place.
void KRServiceManager::disconnectFromDromo(bool byTheUser)
{
    m_disconnectedByTheUser = byTheUser;
    if (!m_isSessionStarted)
        return;
    stopSessions(byTheUser);
    if (byTheUser)
        ServiceConfig::getInstance()->setLastSelectedDromo(QString(), KRComputerUtils::getUserName());
}

void KRServiceManager::setIsDisconnectedByTheUser(bool disconnected)
{
    m_disconnectedByTheUser = disconnected;
}

void KRServiceManager::setCanConnectToDromos(bool canConnect)
{
    m_canConnectToDromos = canConnect;
    KR_LOG_DEBUG(QStringLiteral("setCanConnectToDromos = %1").arg(canConnect ? 1 : 0));
}

// Empty while no session runs, even if a configuration is still held; getConnectedDevice returns
// the held configuration without that test.
std::optional<KRKavroConfiguration> KRServiceManager::getSelectedDromo()
{
    if (!m_isSessionStarted)
        return std::nullopt;
    std::lock_guard<std::mutex> guard(m_stateLock);
    return m_kavroConfiguration;
}

QVariantList KRServiceManager::getAllKnownDevices()
{
    QVariantList devices;
    for (const KRKavroConfiguration& device : m_discoveryManager->getAllKnownDevices())
        devices.append(codableVariant(device));
    return devices;
}

void KRServiceManager::configureDevice(const std::optional<KRKavroConfiguration>& configuration)
{
    if (configuration && !configuration->getSerial().isEmpty())
        m_discoveryManager->configureDevice(*configuration);
}

qint32 KRServiceManager::getLastRescanTicks()
{
    return qint32(m_discoveryManager->getLastRescanTicks());
}

bool KRServiceManager::isSessionStarted()
{
    return m_isSessionStarted;
}

QString KRServiceManager::getServicePath()
{
    return m_servicePath;
}

namespace {

const QString kMonitorApplication = QStringLiteral("KavroMonitor");

// Only the records are kept, in the order of the map's keys; the keys themselves are dropped.
template <class Record>
QVariantList recordList(const QMap<QString, Record>& records)
{
    QVariantList list;
    for (const Record& record : records)
        list.append(codableVariant(record));
    return list;
}

} // namespace

// The one name treated specially is the monitor's; any other name, also an unknown one, gets the
// level of this service's own logger. A monitor that is not linked raises an exception, since
// there is no level to return, whereas setLogLevel merely logs it.
qint32 KRServiceManager::getLogLevelForApp(const QString& application)
{
    if (application == kMonitorApplication) {
        // The local copy keeps the monitor object alive between the null check and the call.
        const std::shared_ptr<KRMonitorManagerProtocol> monitor = m_fileMonitor;
        if (!monitor)
            throw KRException(QStringLiteral("ServiceException"), QStringLiteral("The monitor daemon is not linked"));
        return monitor->getLogLevel();
    }
    return KRLoggerCfg::getLogger()->getLevel();
}

void KRServiceManager::setLogLevel(qint32 level, const QString& application)
{
    // Only the console user or root get here (the protocol table's callers).
    if (application == kMonitorApplication) {
        const std::shared_ptr<KRMonitorManagerProtocol> monitor = m_fileMonitor;
        if (!monitor) {
            KR_LOG_ERROR(QStringLiteral("Cannot set the log level of %1: the monitor daemon is not linked").arg(application));
            return;
        }
        monitor->setLogLevel(level);
        return;
    }
    KRLoggerCfg::getLogger()->setLevel(level);
}

std::optional<ApplianceInfo> KRServiceManager::getApplianceInfoFromCache()
{
    return m_sessions ? m_sessions->getApplianceInfo() : std::nullopt;
}

QVariantList KRServiceManager::listClientsFromCache()
{
    return m_sessions ? recordList(m_sessions->getClients()) : QVariantList();
}

QVariantList KRServiceManager::listLocalUsersFromCache()
{
    return m_sessions ? recordList(m_sessions->getLocalUsers()) : QVariantList();
}

QVariantList KRServiceManager::listRemoteUsersFromCache()
{
    return m_sessions ? recordList(m_sessions->getRemoteUsers()) : QVariantList();
}

QVariantList KRServiceManager::listMonitorsFromCache()
{
    return m_sessions ? recordList(m_sessions->getMonitors()) : QVariantList();
}

QVariantList KRServiceManager::listSharesFromCache()
{
    return m_sessions ? recordList(m_sessions->getUserShares()) : QVariantList();
}

// An unknown client gives an empty list, as does a manager without sessions.
QVariantList KRServiceManager::listClientSubscriptionsFromCache(const QString& clientId)
{
    QVariantList list;
    if (!m_sessions)
        return list;
    for (const SubscriptionInfo& subscription : m_sessions->getSubscriptions())
        if (subscription.getClientId() == clientId)
            list.append(codableVariant(subscription));
    return list;
}

// Each valid share goes through handleAddShare with its action reset to 0, and values of another
// type are skipped. The client is then told once, with all the user shares in the cache and not
// just those passed in.
void KRServiceManager::updateShares(const QVariantList& shares)
{
    KR_LOG_INFO(QStringLiteral("Updating Shares"));
    for (const QVariant& value : shares) {
        const ShareInfo* found = codableFromVariant<ShareInfo>(value);
        if (!found)
            continue;
        ShareInfo share = *found;
        share.setAction(0);
        handleAddShare(share);
    }
    const QMap<QString, ShareInfo> cached = m_sessions ? m_sessions->getUserShares() : QMap<QString, ShareInfo>();
    KRClientProxy::getInstance()->newSharesArrived(cached.values());
}

// Unlike disconnectFromDromo(true), this leaves both the stored last selection and the user's
// disconnect flag untouched.
void KRServiceManager::deviceTimedOut()
{
    KR_LOG_INFO(QStringLiteral("Our device timed out. Disconnecting."));
    stopSessions(false);
}

bool KRServiceManager::wasKavroRestoredFromAnotherComputer()
{
    return m_wasKavroRestoredFromAnotherComputer;
}

// The inner block ends the lock before ServiceConfig writes its file, so readers of the
// configuration do not wait for the disk.
void KRServiceManager::setDromo(const KRKavroConfiguration& configuration)
{
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        m_kavroConfiguration = configuration;
    }
    // Saves Config.plist as well.
    ServiceConfig::getInstance()->setLastSelectedDromo(configuration.getSerial(), KRComputerUtils::getUserName());
}

void KRServiceManager::willDoDiscovery(bool networkReady)
{
    Q_UNUSED(networkReady);
    KRClientProxy::getInstance()->deviceDiscovery();
}

// The client hears of every device found; the rest concerns only the appliance whose serial
// matches the held configuration. From there the address decides: a different one is logged and
// changes nothing, while the same address with other settings replaces the held configuration.
void KRServiceManager::discoveryManagerHasNewDevice(const KRKavroConfiguration& configuration)
{
    KRClientProxy::getInstance()->newDeviceDetected(configuration);
    // The running session's appliance may have moved or changed its settings.
    std::unique_lock<std::mutex> guard(m_stateLock);
    // The lock is held from this comparison to the assignment at the end, so the configuration
    // cannot be swapped by setDromo in between.
    if (!m_kavroConfiguration || m_kavroConfiguration->getSerial() != configuration.getSerial())
        return;
    if (m_kavroConfiguration->getIpAddress() != configuration.getIpAddress()) {
        // Any host may answer for the serial: the session moves only once the key check
        // passes at the new address, after the one in use has failed.
        KR_LOG_INFO(QStringLiteral("Dromo %1 with id %2 answered from %3; the session stays at %4.")
                        .arg(m_kavroConfiguration->getHumanName(), m_kavroConfiguration->getSerial(),
                             configuration.getIpAddress(), m_kavroConfiguration->getIpAddress()));
        return;
    }
    if (m_kavroConfiguration->isEqual(configuration))
        return;
    KR_LOG_INFO(QStringLiteral("Dromo %1 with id %2 has changed configuration.")
                    .arg(configuration.getHumanName(), configuration.getSerial()));
    // Serial and address are equal by now, so only other settings change. The last selection
    // stored by setDromo goes by serial and needs no new write.
    m_kavroConfiguration = configuration;
}

QString KRServiceManager::getHistoryPath() const
{
    return m_historyPath;
}

std::optional<KRKavroConfiguration> KRServiceManager::getConnectedDevice() const
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    return m_kavroConfiguration;
}

std::shared_ptr<KRMonitorManagerProtocol> KRServiceManager::getMonitorObject() const
{
    return m_fileMonitor;
}
