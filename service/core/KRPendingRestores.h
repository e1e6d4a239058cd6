#pragma once

#include <QList>
#include <QString>

#include <mutex>
#include <optional>

#include <sys/types.h>

// The file restores users asked for and the appliance has not yet pushed: a save-as put
// order writes to a local path of the appliance's choosing, so it is carried out only
// when it names the destination (and, when the request named one, the version's
// transaction) of such a request, and then with the rights of the user who made it.
// Each request is used once. A request may stand for a file a restore order asks for
// again: its answer then carries the order's mark and subscription.
class KRPendingRestores {
public:
    struct Requester {
        uid_t uid = 0;
        gid_t gid = 0;
    };

    // What ties a request to the restore order that asked for its file again.
    struct AskedBy {
        QString mark;
        QString subscriptionId;
    };

    static KRPendingRestores* getInstance();

    // A restore to a local destination path; an empty transaction stands for the
    // version the appliance chooses.
    void addRestore(const QString& transaction, const QString& destination, uid_t uid, gid_t gid,
                    const AskedBy& askedBy = {});
    // The order that asked for the oldest matching restore, which is kept; empty when none
    // matches or a user asked.
    AskedBy askedBy(const QString& transaction, const QString& destination);
    // The requester of the oldest matching restore, which is forgotten; nothing when none
    // matches.
    std::optional<Requester> takeRestore(const QString& transaction, const QString& destination);
    void clear();

private:
    struct Request {
        QString transaction;
        QString destination;
        Requester requester;
        AskedBy askedBy;
    };
    // The index of the oldest matching request; -1 when none. Under the lock.
    qsizetype indexOf(const QString& transaction, const QString& wanted) const;
    // Destinations compared cleaned and composed.
    static QString normalizedDestination(const QString& destination);

    std::mutex m_lock;
    QList<Request> m_requests;
};
