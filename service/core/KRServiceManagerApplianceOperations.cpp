// The appliance, alert, monitor and user news the appliance pushes.
#include "service/core/KRServiceManager.h"

void KRServiceManager::monitorAvailable(const MonitorInfo& monitor)
{
    notAvailable("monitorAvailable");
}

void KRServiceManager::monitorDeleted(const QString& monitorId)
{
    notAvailable("monitorDeleted");
}

void KRServiceManager::remoteUserCreated(const UserInfo& user)
{
    notAvailable("remoteUserCreated");
}

void KRServiceManager::setAlertInfo(const AlertInfo& alert)
{
    notAvailable("setAlertInfo");
}

void KRServiceManager::setAlertList(const QVariant& alertList)
{
    notAvailable("setAlertList");
}

void KRServiceManager::setApplianceInfo(const ApplianceInfo& appliance)
{
    notAvailable("setApplianceInfo");
}

void KRServiceManager::localUserCreated(const UserInfo& user)
{
    notAvailable("localUserCreated");
}

void KRServiceManager::clientCreated(const ClientInfo& client)
{
    notAvailable("clientCreated");
}
