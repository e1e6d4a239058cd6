/*
 * Declares a folder record: two counts, a size, a deleted flag, a name and a monitor id.
 */
#pragma once

#include "core/records/RecordBase.h"

// The text is the key looked up in dictionaries, so changing it loses the field in those that hold
// the old one.
inline const QString FOLDEIRNFO_CHILD_COUNT = QStringLiteral("childCount");
inline const QString FOLDERINFO_FILE_COUNT = QStringLiteral("fileCount");
inline const QString FOLDERINFO_IS_DELETED = QStringLiteral("isDeleted");
inline const QString FOLDERINFO_MONITORID = QStringLiteral("monitorId");
inline const QString FOLDERINFO_NAME = QStringLiteral("name");
inline const QString FOLDERINFO_SIZE = QStringLiteral("size");

// A folder of a share as the appliance describes it. The identifier is the folder id.
class FFolderInfo : public RecordBase<FFolderInfo> {
    KAVRO_RECORD(FFolderInfo, folderInfo)

    KAVRO_COUNT_ACCESSORS(ChildCount, m_childCount)
    KAVRO_COUNT_ACCESSORS(FileCount, m_fileCount)
    KAVRO_FLAG_ACCESSORS(IsDeleted, m_isDeleted)
    KAVRO_TEXT_ACCESSORS(MonitorId, m_monitorId)
    KAVRO_TEXT_ACCESSORS(Name, m_name)
    KAVRO_COUNT_ACCESSORS(Size, m_size)

private:
    // A qint64 holds values such as 5,000,000,000, where a qint32 stops at 2,147,483,647.
    qint64 m_childCount = 0;
    qint64 m_fileCount = 0;
    bool m_isDeleted = false;
    QString m_monitorId;
    QString m_name;
    qint64 m_size = 0;
};
