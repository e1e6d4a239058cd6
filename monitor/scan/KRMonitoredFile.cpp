/*
 * Looks at the disk once more for a single queued record and turns what it finds into an action
 * for the caller. The path is built from the subscription path and the record, tested for presence
 * and visibility, and the result is combined with the record's change type and backup state. The
 * setters must run before checkForChanges(). That call may rewrite the change type or time stamp
 * of its own copy, so the record to go on with is the one from getFileItem().
 */
#include "monitor/scan/KRMonitoredFile.h"

#include "core/util/KRLog.h"
#include "core/util/NSCatFileManager.h"
#include "monitor/db/KRHistoryManager.h"
#include "monitor/scan/KRScanRootFolder.h"
#include "platform/FileCatalog.h"

#include <QFile>

#include <cmath>

KR_DEFINE_LOGGER("KRMonitoredFile")

namespace {

// Whether a folder between the root and the file is a symbolic link: the file found
// there lies outside the root.
bool hasLinkedParent(const QString& path, const QString& rootPath)
{
    // Without its trailing slash the root's length marks where the upward walk ends. For root "/r"
    // and "/r/a/b.txt", the slash at 4 leads to a test of "/r/a", and the one at 2 ends the loop,
    // so the root itself may be a link.
    const QString root = rootPath.endsWith(QLatin1Char('/')) ? rootPath.chopped(1) : rootPath;
    QString folder = path;
    for (;;) {
        const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
        if (slash <= root.size())
            return false;
        folder.truncate(slash);
        const auto info = FileCatalog::catalogInfo(QFile::encodeName(folder));
        if (info && info->isSymbolicLink())
            return true;
    }
}

QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return QStringLiteral("/");
    return path.left(slash);
}

}

void KRMonitoredFile::checkForChanges(bool volumeIsMounted, bool volumeIgnoresOwnership)
{
    m_fileWillBeIgnored = false;
    m_fileSize = 0;
    if (!m_hasFileItem) {
        m_action = kActionNone;
        return;
    }
    // With the volume away a missing file proves nothing. Going on would turn the record into a
    // delete.
    if (!volumeIsMounted) {
        m_action = kActionNone;
        m_fileWillBeIgnored = true;
        return;
    }

    const QString fullPath = m_subscriptionPath.endsWith(QLatin1Char('/'))
                                 ? m_subscriptionPath + m_fileItem.getPath()
                                 : m_subscriptionPath + QLatin1Char('/') + m_fileItem.getPath();
    const auto info = FileCatalog::catalogInfo(QFile::encodeName(fullPath));
    m_fileSize = info ? info->dataSize : 0;

    // From here on "present" means present for the backup: a hidden or excluded file, or a folder
    // in its place, is treated like a deleted one.
    bool present = info.has_value() && !info->isFolder() && info->fileType != kBusyFileType &&
                   !hasLinkedParent(fullPath, m_subscriptionPath);
    if (present && m_rootFolder && m_rootFolder->containsExcludedFile(parentOf(fullPath)))
        present = false;
    if (present && NSCatFileManager::fileIsInvisible(fullPath, m_rootFolderOwnerId, volumeIgnoresOwnership))
        present = false;
    if (present && NSCatFileManager::fileHasInvisibleParent(fullPath, m_subscriptionPath, m_rootFolderOwnerId,
                                                            volumeIgnoresOwnership))
        present = false;

    if (present) {
        // Dates are compared in whole seconds, so a file dated 1500000000.7 matches a record of
        // 1500000000. On a mismatch the new date is stored, and a later check passes once the date
        // has stopped moving. A requested upload skips this wait.
        const double modified = std::floor(double(info->modificationDate.toMSecsSinceEpoch()) / 1000.0);
        if (modified != m_fileItem.getTimestamp() && m_fileItem.getBackupState() != KRFileItem::kStateRequested) {
            KR_LOG_WARN(QStringLiteral("Do not send %1 to device because it is currently copied").arg(m_fileItem.getPath()));
            m_action = kActionWait;
            m_fileWillBeIgnored = true;
            m_fileItem.setTimestamp(modified);
            KRHistoryManager* history = m_historyManager ? m_historyManager : KRHistoryManager::getInstance();
            history->updateFileItem(m_fileItem, m_subscriptionId, KRHistoryManager::kFileTimestamp);
            return;
        }
    }

    const qint32 state = m_fileItem.getBackupState();
    const qint32 whenPresent = state == KRFileItem::kStateRequested ? kActionUpload : kActionReport;
    switch (m_fileItem.getFileChangeType()) {
    case KRFileItem::kChangeAdd:
        // An add that is still to be reported and has lost its file is dropped without a delete.
        if (state == KRFileItem::kStateToReport) {
            m_action = present ? kActionReport : kActionForget;
            m_fileWillBeIgnored = !present;
        } else if (present) {
            m_action = whenPresent;
            m_fileItem.setFileChangeType(KRFileItem::kChangeEdit);
        } else {
            m_action = kActionReport;
            m_fileItem.setFileChangeType(KRFileItem::kChangeDelete);
        }
        break;
    case KRFileItem::kChangeEdit:
    case KRFileItem::kChangeAttributes:
        if (!present) {
            m_action = kActionReport;
            m_fileItem.setFileChangeType(KRFileItem::kChangeDelete);
        } else {
            m_action = state == KRFileItem::kStateToReport ? kActionReport : whenPresent;
        }
        break;
    case KRFileItem::kChangeDelete:
        // A file that is back although its delete was queued must be added again, not reported as
        // gone.
        m_action = present ? kActionReadd : kActionReport;
        m_fileWillBeIgnored = present;
        break;
    default:
        KR_LOG_ERROR(QStringLiteral("No file change type was set for filePath %1").arg(m_fileItem.getPath()));
        break;
    }
}
