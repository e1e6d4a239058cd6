/*
 * Maps a file change's members to dictionary keys and gives two of its integers a readable text
 * form.
 */
#include "core/records/FileChangeInfo.h"

KAVRO_REGISTER_CODABLE(FileChangeInfo)

const RecordTable<FileChangeInfo>& FileChangeInfo::table()
{
    using F = RecordField<FileChangeInfo>;
    static const RecordTable<FileChangeInfo> fields{
        F::integer<&FileChangeInfo::m_winPermissions>(FILECHANGEINFO_WIN_PERM),
        F::integer<&FileChangeInfo::m_posixPermissions, &FileChangeInfo::getPosixPermissionsAsHex>(FILECHANGEINFO_POSIX_PERM),
        F::integer<&FileChangeInfo::m_changeType, &FileChangeInfo::getChangeTypeAsString>(FILECHANGEINFO_CHANGE_TYPE),
        F::integer<&FileChangeInfo::m_lastAccessTime>(FILECHANGEINFO_LAST_ACCESS_TIME),
        F::text<&FileChangeInfo::m_subscriptionId>(FILECHANGEINFO_SUBSCRIPTION_ID),
        F::flag<&FileChangeInfo::m_isMacArchive>(FILECHANGEINFO_ISMACARCHIVE),
    };
    return fields;
}

QString FileChangeInfo::getPosixPermissionsAsHex() const
{
    // The cast to unsigned matches %X: 420 gives "0x000001A4" and -1 gives "0xFFFFFFFF".
    return QString::asprintf("0x%08X", quint32(m_posixPermissions));
}

QString FileChangeInfo::getChangeTypeAsString() const
{
    // The last argument is the value of the first entry, so the null entry holds the place of 4
    // and keeps 5 on "Attribute Change".
    return RecordValue::displayText(m_changeType, {"Edit", "Add", "Delete", nullptr, "Attribute Change", "Rename"},
                                    "Unknown", 1);
}
