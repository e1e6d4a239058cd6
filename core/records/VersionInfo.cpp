/*
 * Ties a file version's members to their dictionary keys and turns its change type and time into
 * display text. Both texts are worked out from the stored numbers at each call, so they follow
 * later changes to them.
 */
#include "core/records/VersionInfo.h"

KAVRO_REGISTER_CODABLE(VersionInfo)

const RecordTable<VersionInfo>& VersionInfo::table()
{
    using F = RecordField<VersionInfo>;
    static const RecordTable<VersionInfo> fields{
        F::integer<&VersionInfo::m_winPermissions>(VERSIONINFO_WIN_PERM),
        F::integer<&VersionInfo::m_posixPermissions>(VERSIONINFO_POSIX_PERM),
        F::integer<&VersionInfo::m_fileChangeType>(VERSIONINFO_FILECHANGETYPE),
        F::flag<&VersionInfo::m_isMostRecent>(VERSIONINFO_IS_MOST_RECENT, F::Write | F::Describe | F::Code),
        F::object<&VersionInfo::m_lastAccessTime>(VERSIONINFO_LAST_ACCESS_TIME),
        F::text<&VersionInfo::m_name>(VERSIONINFO_NAME),
        F::text<&VersionInfo::m_parentFolderId>(VERSIONINFO_PARENT_FOLDER_ID),
        F::count<&VersionInfo::m_size>(VERSIONINFO_SIZE),
        F::text<&VersionInfo::m_sourceUserId>(VERSIONINFO_SOURCE_USER_ID),
        F::text<&VersionInfo::m_clientId>(VERSIONINFO_CLIENT_ID),
        F::text<&VersionInfo::m_transaction>(VERSIONINFO_TRANSACTION),
        F::flag<&VersionInfo::m_isMacArchive>(VERSIONINFO_ISMACARCHIVE),
    };
    return fields;
}

QString VersionInfo::getFileChangeTypeAsString() const
{
    // Numbering starts at 1: type 3 gives "Deleted", while the default 0 gives "Unknown".
    return RecordValue::displayText(
        m_fileChangeType, {"Edited", "Backed up", "Deleted", "Restored", "Attribute Changed", "Renamed"}, "Unknown", 1);
}

QString VersionInfo::getLastAccessTimeAsString() const
{
    // The seconds are taken as UTC and converted to local time only for display; 0 shows as
    // 01/01/1970 01:00 in a zone one hour ahead.
    const QDateTime time = QDateTime::fromSecsSinceEpoch(RecordValue::int64Value(m_lastAccessTime), Qt::UTC);
    return time.toLocalTime().toString(QStringLiteral("MM/dd/yyyy HH:mm"));
}
