#pragma once

#include "core/records/ClientInfo.h"
#include "core/records/SubscriptionInfo.h"

#include <QList>
#include <QString>

#include <optional>

// The service manager as the worker side reaches it: the client job thread and the
// health reporter read its caches directly, in-process. The service manager registers
// itself once it exists; before that (and in tests that register none) every answer is
// empty.
class KRServiceManagerLink {
public:
    virtual ~KRServiceManagerLink() = default;

    // This computer's client record of the current session, when there is one.
    virtual std::optional<ClientInfo> getPresentClient() = 0;
    // A copy, in the cache's order, of the cached subscriptions of that client.
    virtual QList<SubscriptionInfo> listClientSubscriptionsFromCache(const QString& clientId) = 0;

    // The registered link, or null. The object must outlive its registration.
    static KRServiceManagerLink* getInstance();
    static void setInstance(KRServiceManagerLink* link);
};
