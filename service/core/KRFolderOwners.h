#pragma once

#include <QMap>
#include <QString>

#include <mutex>
#include <optional>

#include <sys/types.h>

// The owners of the backed-up folders the service knows in the running session, by path:
// what the service reports about a file reaches the owner of the folder that holds it (and
// root), never another local user. A folder stays known until the next session starts, so
// that what is reported after its removal still finds its owner.
class KRFolderOwners {
public:
    static KRFolderOwners* getInstance();

    void clear();
    // A folder already known as another user's becomes root's alone.
    void setOwner(const QString& folderPath, uid_t owner);
    // The owner of the innermost known folder that is the path or holds it; none when no
    // known folder does.
    std::optional<uid_t> ownerOfPath(const QString& path) const;

private:
    mutable std::mutex m_lock;
    QMap<QString, uid_t> m_owners; // cleaned folder path -> owner
};
