#pragma once

#include "core/records/KRMonitoredFolder.h"
#include "core/records/SubscriptionInfo.h"

#include <QString>

#include <optional>

// What the problem-files clean-up asks the service manager: the monitored folder and the
// subscription behind a subscription id.
class KRSubscriptionLookup {
public:
    virtual ~KRSubscriptionLookup() = default;
    virtual std::optional<KRMonitoredFolder> getFolderWithSubscriptionId(const QString& subscriptionId) = 0;
    virtual std::optional<SubscriptionInfo> subscriptionForId(const QString& subscriptionId) = 0;
};
