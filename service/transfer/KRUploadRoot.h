#pragma once

#include <QString>

#include <mutex>

#include <sys/types.h>

// The backed-up folder of a batch of uploads, opened once from "/" as its owner: each
// upload of the batch walks only below it. The walk from "/" to every file cost a dozen
// system calls per file. The transfer thread closes it when its queue runs dry, so a
// change of the folders above (a link put on the way, a right taken) counts from the
// next batch on; below the root every upload still walks and checks for itself.
class KRUploadRoot {
public:
    KRUploadRoot() = default;
    ~KRUploadRoot();
    KRUploadRoot(const KRUploadRoot&) = delete;
    KRUploadRoot& operator=(const KRUploadRoot&) = delete;

    // A descriptor of root opened for the owner (uid_t(-1): root's own, answered in
    // *ownerId and *groupId), which the caller closes; -1 with errno on failure. The kept
    // root serves when its path and the given owner are the same.
    int open(const QString& root, uid_t* ownerId, gid_t* groupId);
    void close();

private:
    std::mutex m_lock;
    QString m_path;
    uid_t m_givenOwner = 0;
    gid_t m_givenGroup = 0;
    uid_t m_owner = 0;
    gid_t m_group = 0;
    int m_fd = -1;
};
