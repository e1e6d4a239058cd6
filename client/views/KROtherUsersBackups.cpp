/*
 * Decides whether a share belongs to a backup made by another user of this computer.
 * isOtherUsers() first rules out root and shares given to the present user, then looks through the
 * subscriptions for one that matches the share and asks makerOf() who made it. Known makers are
 * kept in m_makers, so calls get cheaper over time.
 */
#include "client/views/KROtherUsersBackups.h"

#include "client/shell/KRServiceFailure.h"
#include "client/views/KRBrowserService.h"
#include "core/records/SubscriptionInfo.h"
#include "platform/ipc/IpcRuntime.h"

#include <unistd.h>

namespace {

// Ids as the service resolves them: ignoring case, an empty one naming nothing.
bool sameId(const QString& a, const QString& b)
{
    // Without the check two missing ids would match, and a share and a subscription that both lack
    // a monitor id would seem related.
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

KROtherUsersBackups::KROtherUsersBackups() : KROtherUsersBackups(::geteuid(), IpcRuntime::rootUid()) {}

KROtherUsersBackups::KROtherUsersBackups(uid_t clientUser, uid_t rootUser) : m_clientUser(clientUser), m_rootUser(rootUser) {}

bool KROtherUsersBackups::isOtherUsers(const ShareInfo& share, const QVariantList& thisComputersSubscriptions,
                                       const QString& presentUserId)
{
    if (clientIsRoot())
        return false;
    // A share another appliance user gave to this one; not a backup's own share, which lists
    // its creator, whichever user of this computer made the backup.
    if (!sameId(share.getLocalCreatorId(), presentUserId))
        for (const QVariant& user : share.getLocalUsers().toList())
            if (sameId(user.toString(), presentUserId))
                return false;
    for (const QVariant& element : thisComputersSubscriptions) {
        const auto* subscription = codableFromVariant<SubscriptionInfo>(element);
        // Filtering first means that the service is asked only about subscriptions tied to this
        // share.
        if (!subscription
            || !(sameId(subscription->getShareId(), share.getId()) || sameId(subscription->getMonitorId(), share.getMonitorId())))
            continue;
        // An unknown maker does not end the search. For client user 501, makers unknown, 501 and
        // 502 give true at the third.
        if (const std::optional<uid_t> maker = makerOf(subscription->getId()); maker && *maker != m_clientUser)
            return true;
    }
    return false;
}

std::optional<uid_t> KROtherUsersBackups::makerOf(const QString& subscriptionId)
{
    if (subscriptionId.isEmpty())
        return std::nullopt;
    const QString key = subscriptionId.toLower();
    if (const auto known = m_makers.constFind(key); known != m_makers.constEnd())
        return *known;
    std::optional<KRMonitoredFolder> folder;
    KRServiceFailure::guard([&] { folder = KRBrowserService::getInstance()->getFolderWithSubscriptionId(subscriptionId); });
    // A null owner would convert to 0, so it is refused before the conversion. Nothing is stored
    // here, so the next call asks again.
    if (!folder || folder->getOwnerId().isNull())
        return std::nullopt;
    const uid_t maker = uid_t(folder->getOwnerId().toUInt());
    m_makers.insert(key, maker);
    return maker;
}
