// The share and subscription changes the appliance pushes.
#include "service/core/KRServiceManager.h"

void KRServiceManager::setShareInfo(const ShareInfo& share)
{
    notAvailable("setShareInfo");
}

void KRServiceManager::setSubscriptionInfo(const SubscriptionInfo& subscription)
{
    notAvailable("setSubscriptionInfo");
}
