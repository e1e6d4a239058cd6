// Registration, appliance selection, the cached appliance data and the discovery delegate.
#include "service/core/KRServiceManager.h"

void KRServiceManager::registerClient(std::shared_ptr<KRClientProtocol> client)
{
    notAvailable("registerClient");
}

void KRServiceManager::unregisterClient()
{
    notAvailable("unregisterClient");
}

void KRServiceManager::registerStatusbarObject(std::shared_ptr<KRStatusbarObjectProtocol> statusbarObject, const QString& uid)
{
    notAvailable("registerStatusbarObject");
}

void KRServiceManager::unregisterStatusbarObject(const QString& uid)
{
    notAvailable("unregisterStatusbarObject");
}

void KRServiceManager::connectToDromo(const std::optional<KRKavroConfiguration>& configuration)
{
    notAvailable("connectToDromo");
}

void KRServiceManager::disconnectFromDromo(bool byTheUser)
{
    notAvailable("disconnectFromDromo");
}

void KRServiceManager::setIsDisconnectedByTheUser(bool disconnected)
{
    notAvailable("setIsDisconnectedByTheUser");
}

void KRServiceManager::setCanConnectToDromos(bool canConnect)
{
    notAvailable("setCanConnectToDromos");
}

std::optional<KRKavroConfiguration> KRServiceManager::getSelectedDromo()
{
    notAvailable("getSelectedDromo");
}

QVariantList KRServiceManager::getAllKnownDevices()
{
    notAvailable("getAllKnownDevices");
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
    notAvailable("isSessionStarted");
}

QString KRServiceManager::getServicePath()
{
    notAvailable("getServicePath");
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
    notAvailable("setDromo");
}

void KRServiceManager::willDoDiscovery(bool networkReady)
{
    notAvailable("willDoDiscovery");
}

void KRServiceManager::discoveryManagerHasNewDevice(const KRKavroConfiguration& configuration)
{
    notAvailable("discoveryManagerHasNewDevice");
}
