/*
 * Binds the folder record's six members to their dictionary keys in one shared table and registers
 * the class as codable.
 */
#include "core/records/FFolderInfo.h"

KAVRO_REGISTER_CODABLE(FFolderInfo)

const RecordTable<FFolderInfo>& FFolderInfo::table()
{
    using F = RecordField<FFolderInfo>;
    // The second list repeats the six keys in alphabetical order, not in the order of the fields
    // above it.
    static const RecordTable<FFolderInfo> fields{{
        F::text<&FFolderInfo::m_monitorId>(FOLDERINFO_MONITORID),
        F::text<&FFolderInfo::m_name>(FOLDERINFO_NAME),
        F::count<&FFolderInfo::m_childCount>(FOLDEIRNFO_CHILD_COUNT),
        F::count<&FFolderInfo::m_fileCount>(FOLDERINFO_FILE_COUNT),
        F::flag<&FFolderInfo::m_isDeleted>(FOLDERINFO_IS_DELETED),
        F::count<&FFolderInfo::m_size>(FOLDERINFO_SIZE),
    }, {FOLDEIRNFO_CHILD_COUNT, FOLDERINFO_FILE_COUNT, FOLDERINFO_IS_DELETED, FOLDERINFO_MONITORID, FOLDERINFO_NAME, FOLDERINFO_SIZE}};
    return fields;
}
