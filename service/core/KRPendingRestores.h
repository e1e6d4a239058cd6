#pragma once

#include <QMap>
#include <QString>

#include <mutex>
#include <optional>

#include <sys/types.h>

// The file restores users asked for and the appliance has not yet pushed: a save-as put
// order writes to a local path of the appliance's choosing, so it is carried out only
// when it names the transaction and the destination of such a request, and then with the
// rights of the user who made it. Each request is used once.
class KRPendingRestores {
public:
    struct Requester {
        uid_t uid = 0;
        gid_t gid = 0;
    };

    static KRPendingRestores* getInstance();

    // The restore of a version (its transaction) to a local destination path.
    void addRestore(const QString& transaction, const QString& destination, uid_t uid, gid_t gid);
    // The requester of a matching restore, which is forgotten; nothing when none matches.
    std::optional<Requester> takeRestore(const QString& transaction, const QString& destination);
    void clear();

private:
    // Destinations compared cleaned and composed.
    static QString key(const QString& transaction, const QString& destination);

    std::mutex m_lock;
    QMap<QString, Requester> m_restores;
};
