// Registration, appliance selection, the cached appliance data and the discovery delegate.
#include "service/core/KRServiceManager.h"

#include "core/protocols/KRStatusbarObjectProtocol.h"
#include "core/util/KRComputerUtils.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "platform/Codable.h"
#include "service/core/KRClientProxy.h"
#include "service/core/KRStatusBarManager.h"
#include "service/core/ServiceConfig.h"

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

void KRServiceManager::registerStatusbarObject(std::shared_ptr<KRStatusbarObjectProtocol> statusbarObject, const QString& uid)
{
    m_statusBarManager->registerStatusbarObject(statusbarObject, uid);
    if (m_isSessionStarted)
        m_statusBarManager->connectedToDromo();
    else
        m_statusBarManager->notConnectedToDromo();
    if (m_wasKavroRestoredFromAnotherComputer && statusbarObject) {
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

void KRServiceManager::connectToDromo(const std::optional<KRKavroConfiguration>& configuration)
{
    m_canConnectToDromos = true;
    const QString userName = KRComputerUtils::getUserName();
    if (configuration && !userName.isEmpty()
        && ServiceConfig::getInstance()->dromoExists(configuration->getSerial(), userName)) {
        std::optional<KRKavroConfiguration> current;
        {
            std::lock_guard<std::mutex> guard(m_stateLock);
            current = m_kavroConfiguration;
        }
        const bool alreadyConnected = m_isSessionStarted && current
                                      && current->getSerial().compare(configuration->getSerial(), Qt::CaseInsensitive) == 0;
        if (!alreadyConnected)
            startSessions(*configuration);
    }
    m_disconnectedByTheUser = false;
}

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
    notAvailable("configureDevice");
}

qint32 KRServiceManager::getLastRescanTicks()
{
    notAvailable("getLastRescanTicks");
}

bool KRServiceManager::isSessionStarted()
{
    return m_isSessionStarted;
}

QString KRServiceManager::getServicePath()
{
    return m_servicePath;
}

qint32 KRServiceManager::getLogLevelForApp(const QString& application)
{
    notAvailable("getLogLevelForApp");
}

void KRServiceManager::setLogLevel(qint32 level, const QString& application)
{
    notAvailable("setLogLevel");
}

std::optional<ApplianceInfo> KRServiceManager::getApplianceInfoFromCache()
{
    notAvailable("getApplianceInfoFromCache");
}

QVariantList KRServiceManager::listClientsFromCache()
{
    notAvailable("listClientsFromCache");
}

QVariantList KRServiceManager::listLocalUsersFromCache()
{
    notAvailable("listLocalUsersFromCache");
}

QVariantList KRServiceManager::listRemoteUsersFromCache()
{
    notAvailable("listRemoteUsersFromCache");
}

QVariantList KRServiceManager::listMonitorsFromCache()
{
    notAvailable("listMonitorsFromCache");
}

QVariantList KRServiceManager::listSharesFromCache()
{
    notAvailable("listSharesFromCache");
}

QVariantList KRServiceManager::listClientSubscriptionsFromCache(const QString& clientId)
{
    notAvailable("listClientSubscriptionsFromCache");
}

void KRServiceManager::updateShares(const QVariantList& shares)
{
    notAvailable("updateShares");
}

void KRServiceManager::deviceTimedOut()
{
    notAvailable("deviceTimedOut");
}

bool KRServiceManager::wasKavroRestoredFromAnotherComputer()
{
    notAvailable("wasKavroRestoredFromAnotherComputer");
}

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

void KRServiceManager::discoveryManagerHasNewDevice(const KRKavroConfiguration& configuration)
{
    KRClientProxy::getInstance()->newDeviceDetected(configuration);
    // The running session's appliance may have moved or changed its settings.
    std::unique_lock<std::mutex> guard(m_stateLock);
    if (!m_kavroConfiguration || m_kavroConfiguration->getSerial() != configuration.getSerial())
        return;
    if (m_kavroConfiguration->getIpAddress() != configuration.getIpAddress()) {
        KR_LOG_INFO(QStringLiteral("Ip address for dromo %1 with id %2 has changed from %3 to %4.")
                        .arg(m_kavroConfiguration->getHumanName(), m_kavroConfiguration->getSerial(),
                             m_kavroConfiguration->getIpAddress(), configuration.getIpAddress()));
        guard.unlock();
        stopSessions(false);
        return;
    }
    if (m_kavroConfiguration->isEqual(configuration))
        return;
    KR_LOG_INFO(QStringLiteral("Dromo %1 with id %2 has changed configuration.")
                    .arg(configuration.getHumanName(), configuration.getSerial()));
    m_kavroConfiguration = configuration;
}
