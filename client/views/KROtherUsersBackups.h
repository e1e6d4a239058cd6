#pragma once

#include "core/records/ShareInfo.h"

#include <QHash>
#include <QString>
#include <QVariantList>

#include <optional>

#include <sys/types.h>

// Which backups of this computer another of its users made. The service, which acts as root
// for every user, serves a user other than root only for the backups that user made and the
// shares given to that user, and drops any other request without an answer; so the browser
// neither lists nor offers to change them. Who made a backup is the owner the service gives
// its folder record, asked through the client's link; a maker never changes, so each
// subscription is asked about once (again only while the service does not know it).
class KROtherUsersBackups {
public:
    // The client's user (the service's peer) and root as the service counts it.
    KROtherUsersBackups();
    KROtherUsersBackups(uid_t clientUser, uid_t rootUser);

    // Root is served for every backup.
    bool clientIsRoot() const { return m_clientUser == m_rootUser; }
    // Whether the share is, or holds a part of, a backup of this computer another user made:
    // one of this computer's subscriptions to the share or to its backup has another maker,
    // and the share was not given to the present user by another. Unknown makers count as
    // the user's.
    bool isOtherUsers(const ShareInfo& share, const QVariantList& thisComputersSubscriptions,
                      const QString& presentUserId);

private:
    std::optional<uid_t> makerOf(const QString& subscriptionId);

    uid_t m_clientUser;
    uid_t m_rootUser;
    QHash<QString, uid_t> m_makers; // lower-case subscription id -> maker
};
