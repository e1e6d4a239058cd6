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
// Each request is used once.
class KRPendingRestores {
public:
    struct Requester {
        uid_t uid = 0;
        gid_t gid = 0;
    };

    static KRPendingRestores* getInstance();

    // A restore to a local destination path; an empty transaction stands for the
    // version the appliance chooses.
    void addRestore(const QString& transaction, const QString& destination, uid_t uid, gid_t gid);
    // The requester of the oldest matching restore, which is forgotten; nothing when none
    // matches.
    std::optional<Requester> takeRestore(const QString& transaction, const QString& destination);
    void clear();

private:
    struct Request {
        QString transaction;
        QString destination;
        Requester requester;
    };
    // Destinations compared cleaned and composed.
    static QString normalizedDestination(const QString& destination);

    std::mutex m_lock;
    QList<Request> m_requests;
};
