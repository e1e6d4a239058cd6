// The staged session start and the stop on a thread of its own.
#include "service/core/KRServiceManager.h"

void KRServiceManager::startSessions(const KRKavroConfiguration& configuration)
{
    notAvailable("startSessions");
}

void KRServiceManager::stopSessions(bool byTheUser)
{
    notAvailable("stopSessions");
}

void KRServiceManager::setCurrentUserId(quint32 uid)
{
    notAvailable("setCurrentUserId");
}

void KRServiceManager::stopSessionsThread(bool byTheUser)
{
    notAvailable("stopSessionsThread");
}

void KRServiceManager::notifyClientsSessionStarted()
{
    notAvailable("notifyClientsSessionStarted");
}
