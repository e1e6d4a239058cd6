#pragma once

#include <QString>

// An exclusive lock on "<file>.lock" beside a store file, held for the object's life:
// the service and the offline appliance-key command change Config.plist only under it.
class KRFileLock {
public:
    // Waits for the lock. A lock file that cannot be opened (for example a missing
    // folder) leaves the object unlocked.
    explicit KRFileLock(const QString& filePath);
    ~KRFileLock();
    KRFileLock(const KRFileLock&) = delete;
    KRFileLock& operator=(const KRFileLock&) = delete;

    bool isLocked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};
