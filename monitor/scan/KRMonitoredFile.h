#pragma once

#include "monitor/db/KRFileItem.h"

#include <QString>

class KRHistoryManager;
class KRScanRootFolder;

// The last look at one queued file record before the changes processor acts on it:
// whether the file is still there and visible, whether it is still being written, and
// what its change type and backup state then call for.
class KRMonitoredFile {
public:
    enum Action {
        kActionNone = 0,
        kActionReport = 1,
        kActionUpload = 2,
        kActionForget = 3,
        kActionWait = 4,
        kActionReadd = 5,
    };
    // The Finder's type of a file it is still copying.
    static constexpr quint32 kBusyFileType = 0x62726F6B; // 'brok'

    KRMonitoredFile() = default;
    static KRMonitoredFile monitoredFile() { return {}; }

    void setFileItem(const KRFileItem& fileItem)
    {
        m_fileItem = fileItem;
        m_hasFileItem = true;
    }
    void setSubscriptionPath(const QString& path) { m_subscriptionPath = path; }
    void setSubscriptionId(const QString& id) { m_subscriptionId = id; }
    void setRootFolderOwnerId(quint32 ownerId) { m_rootFolderOwnerId = ownerId; }
    void setRootFolder(KRScanRootFolder* rootFolder) { m_rootFolder = rootFolder; }
    // The database the time stamp of a file still being written goes to (the single
    // instance unless set).
    void setHistoryManager(KRHistoryManager* historyManager) { m_historyManager = historyManager; }

    qint32 getAction() const { return m_action; }
    bool getFileWillBeIgnored() const { return m_fileWillBeIgnored; }
    quint64 fileSize() const { return m_fileSize; }
    const KRFileItem& getFileItem() const { return m_fileItem; }
    bool hasFileItem() const { return m_hasFileItem; }

    void checkForChanges(bool volumeIsMounted, bool volumeIgnoresOwnership);

private:
    KRFileItem m_fileItem;
    bool m_hasFileItem = false;
    QString m_subscriptionPath;
    QString m_subscriptionId;
    quint32 m_rootFolderOwnerId = 0xFFFFFFFFu;
    quint64 m_fileSize = 0;
    qint32 m_action = kActionNone;
    bool m_fileWillBeIgnored = false;
    KRScanRootFolder* m_rootFolder = nullptr;
    KRHistoryManager* m_historyManager = nullptr;
};
