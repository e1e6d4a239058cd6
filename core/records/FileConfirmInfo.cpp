/*
 * Maps the members of a confirmed change to their dictionary keys.
 */
#include "core/records/FileConfirmInfo.h"

KAVRO_REGISTER_CODABLE(FileConfirmInfo)

const RecordTable<FileConfirmInfo>& FileConfirmInfo::table()
{
    using F = RecordField<FileConfirmInfo>;
    // Change type and timestamp are object fields because their members are QVariants, which can
    // tell an absent number from 0.
    static const RecordTable<FileConfirmInfo> fields{
        F::object<&FileConfirmInfo::m_changeType>(FILECONFIRMINFO_CHANGE_TYPE),
        F::text<&FileConfirmInfo::m_monitorId>(FILECONFIRMINFO_MONITOR_ID),
        F::text<&FileConfirmInfo::m_relpath>(FILECONFIRMINFO_RELPATH),
        F::object<&FileConfirmInfo::m_reportedTimestamp>(FILECONFIRMINFO_REPORTED_TIMESTAMP),
    };
    return fields;
}
