#pragma once

#include "core/records/MonitorInfo.h"
#include "core/records/ShareInfo.h"
#include "core/records/SubscriptionInfo.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include <sys/types.h>

// The one place every request of a local user passes before anything is queued or sent.
// The service acts as root for every user: what a request names (shares, monitors,
// subscriptions, local places) is resolved the way the appliance resolves it, ids ignoring
// case, into the backups of this computer it touches and the local places it reads or
// writes, and one rule decides:
// - root may do everything;
// - another caller names only what the service has been told of;
// - it acts on a backup of this computer only when it made that backup, or when the share
//   it names was given to it; a backup nobody is recorded to have made is root's;
// - it writes into a local place only when it made the innermost backup holding that
//   place (if one does) and may write there itself, checked without following a link;
// - it has the service read a folder only when it may read it itself.
// Backups of other computers are the appliance's to guard.
class KRRequestGate {
public:
    // Who asks: the peer of the request.
    struct Caller {
        uid_t uid = 0;
        gid_t gid = 0;
        // The caller's user id on the appliance, for the shares given to it; null when the
        // appliance does not know the caller.
        QString applianceUserId;
    };

    // What the service has been told of when the request comes.
    struct Facts {
        QString clientId; // this computer's
        QList<SubscriptionInfo> subscriptions;
        QList<ShareInfo> shares;
        QList<MonitorInfo> monitors;
        // The user recorded as a subscription's maker; none when nobody is.
        std::function<std::optional<uid_t>(const QString& subscriptionId)> recordedOwner;
    };

    // A place of this computer the request has the service write.
    enum class Write {
        File,         // a file put at that path: its folder is there; an existing file is replaced
        Folder,       // a folder filled (made where it is missing)
    };

    // What one request names, ids as they were sent.
    struct Request {
        QString command{};
        QStringList shareIds{};        // shares read, changed or removed
        QStringList monitorIds{};      // backups read, changed or removed by their monitor
        QStringList subscriptionIds{}; // subscriptions changed or ended
        // Files of a share the appliance puts back into every folder of this computer
        // that holds the share: (share id, path in the share).
        QList<std::pair<QString, QString>> filesPutBack{};
        QList<std::pair<QString, Write>> placesWritten{};
        QStringList foldersRead{};
    };

    // A backup of this computer: one of its subscriptions with a local folder.
    struct Backup {
        SubscriptionInfo subscription;
        uid_t owner = 0;
    };

    KRRequestGate(Facts facts, uid_t rootUid);

    // Nothing when the caller may; else the reason, which names the command, the user and
    // what is refused.
    std::optional<QString> refusal(const Caller& caller, const Request& request) const;
    // The same, logged and raised as "ServiceException".
    void check(const Caller& caller, const Request& request) const;

    // The resolution, also for the commands that look a backup up themselves.
    std::optional<ShareInfo> share(const QString& shareId) const;
    std::optional<SubscriptionInfo> subscription(const QString& subscriptionId) const;
    bool isKnownMonitor(const QString& monitorId) const;
    QList<Backup> backups() const;
    // The backups of this computer a share touches: its own subscriptions here and, for a
    // share of a backup or of a part of one, the subscriptions here of that backup.
    QList<Backup> backupsOfShare(const ShareInfo& share) const;
    QList<Backup> backupsOfMonitor(const QString& monitorId) const;
    // The innermost backups holding the place (several when they share one folder).
    QList<Backup> innermostBackupsHolding(const QString& place) const;

private:
    bool isThisComputers(const SubscriptionInfo& subscription) const;
    Backup backupOf(const SubscriptionInfo& subscription) const;
    static bool isGivenTo(const ShareInfo& share, const Caller& caller);

    Facts m_facts;
    uid_t m_rootUid;
};
