/*
 * Keeps one open descriptor of the upload root between calls and hands each caller a duplicate of
 * it, under a lock, so that only a changed root or owner costs a new open.
 */
#include "service/transfer/KRUploadRoot.h"

#include "service/transfer/KRSubscriptionPath.h"

#include <fcntl.h>
#include <unistd.h>

KRUploadRoot::~KRUploadRoot()
{
    close();
}

int KRUploadRoot::open(const QString& root, uid_t* ownerId, gid_t* groupId)
{
    std::lock_guard locker(m_lock);
    // Compared with the ids as given, not as answered: a caller that passes uid_t(-1) again still
    // matches.
    if (m_fd < 0 || root != m_path || *ownerId != m_givenOwner || *groupId != m_givenGroup) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_path = root;
        m_givenOwner = *ownerId;
        m_givenGroup = *groupId;
        m_owner = *ownerId;
        m_group = *groupId;
        m_fd = KRSubscriptionPath::openRootAsOwner(root, &m_owner, &m_group);
        if (m_fd < 0) {
            *ownerId = m_owner;
            *groupId = m_group;
            return -1; // errno stands; nothing is kept
        }
    }
    *ownerId = m_owner;
    *groupId = m_group;
    return ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
}

void KRUploadRoot::close()
{
    std::lock_guard locker(m_lock);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_path = QString();
}
