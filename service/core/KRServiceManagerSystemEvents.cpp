// Reactions to login, logout, sleep, wake and the network.
#include "service/core/KRServiceManager.h"

void KRServiceManager::login(const QString& userName, quint32 UID, quint32 GID)
{
    notAvailable("login");
}

void KRServiceManager::logout()
{
    notAvailable("logout");
}

void KRServiceManager::networkDown()
{
    notAvailable("networkDown");
}

void KRServiceManager::networkUp()
{
    notAvailable("networkUp");
}

void KRServiceManager::powerSleep()
{
    notAvailable("powerSleep");
}

void KRServiceManager::powerWakeUp()
{
    notAvailable("powerWakeUp");
}
