// The services that start and stop with a session.
#include "service/core/KRServiceManager.h"

void KRServiceManager::startActivityManagerSession(const KRKavroConfiguration& configuration, bool newSession)
{
    notAvailable("startActivityManagerSession");
}

void KRServiceManager::startAlertManagerSession(const KRKavroConfiguration& configuration, bool newSession)
{
    notAvailable("startAlertManagerSession");
}

void KRServiceManager::stopAlertManagerSession()
{
    notAvailable("stopAlertManagerSession");
}

void KRServiceManager::startRemoteUserSession(const KRKavroConfiguration& configuration, bool newSession)
{
    notAvailable("startRemoteUserSession");
}

void KRServiceManager::startFileMonitorSession(const KRKavroConfiguration& configuration, bool newSession)
{
    notAvailable("startFileMonitorSession");
}

void KRServiceManager::stopFileMonitorSession()
{
    notAvailable("stopFileMonitorSession");
}

void KRServiceManager::startFileTransferSession(const KRKavroConfiguration& configuration, bool newSession)
{
    notAvailable("startFileTransferSession");
}

void KRServiceManager::stopFileTransferSession()
{
    notAvailable("stopFileTransferSession");
}
