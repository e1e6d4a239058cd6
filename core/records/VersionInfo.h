#pragma once

#include "core/records/RecordBase.h"

inline const QString VERSIONINFO_WIN_PERM = QStringLiteral("attributes");
inline const QString VERSIONINFO_POSIX_PERM = QStringLiteral("posixAttributes");
inline const QString VERSIONINFO_FILECHANGETYPE = QStringLiteral("changeType");
inline const QString VERSIONINFO_IS_MOST_RECENT = QStringLiteral("isMostRecent");
inline const QString VERSIONINFO_LAST_ACCESS_TIME = QStringLiteral("date");
inline const QString VERSIONINFO_NAME = QStringLiteral("name");
inline const QString VERSIONINFO_PARENT_FOLDER_ID = QStringLiteral("parentFolderId");
inline const QString VERSIONINFO_SIZE = QStringLiteral("size");
inline const QString VERSIONINFO_SOURCE_USER_ID = QStringLiteral("sourceUserId");
inline const QString VERSIONINFO_CLIENT_ID = QStringLiteral("clientId");
inline const QString VERSIONINFO_TRANSACTION = QStringLiteral("transaction");
inline const QString VERSIONINFO_ISMACARCHIVE = QStringLiteral("isMacArchive");

// One stored version of a file on the appliance; it also stands in an item's versions
// and as the file attributes of a put order. The identifier is the version id.
class VersionInfo : public RecordBase<VersionInfo> {
    KAVRO_RECORD(VersionInfo, versionInfo)

    KAVRO_INT_ACCESSORS_KEEP(WinPermissions, m_winPermissions)
    KAVRO_INT_ACCESSORS_KEEP(PosixPermissions, m_posixPermissions)
    KAVRO_INT_ACCESSORS(FileChangeType, m_fileChangeType)
    KAVRO_FLAG_ACCESSORS(IsMostRecent, m_isMostRecent)
    KAVRO_OBJECT_ACCESSORS(LastAccessTime, m_lastAccessTime)
    KAVRO_TEXT_ACCESSORS(Name, m_name)
    KAVRO_TEXT_ACCESSORS(ParentFolderId, m_parentFolderId)
    KAVRO_COUNT_ACCESSORS(Size, m_size)
    KAVRO_TEXT_ACCESSORS(SourceUserId, m_sourceUserId)
    KAVRO_TEXT_ACCESSORS(ClientId, m_clientId)
    KAVRO_TEXT_ACCESSORS(Transaction, m_transaction)
    KAVRO_FLAG_ACCESSORS_KEEP(IsMacArchive, m_isMacArchive)
    // 1 "Edited", 2 "Backed up", 3 "Deleted", 4 "Restored", 5 "Attribute Changed",
    // 6 "Renamed", else "Unknown".
    QString getFileChangeTypeAsString() const;
    // The version's time in the current time zone, "%m/%d/%Y %H:%M"; no time counts as 1970.
    QString getLastAccessTimeAsString() const;

private:
    qint32 m_winPermissions = 0;
    qint32 m_posixPermissions = 0; // the attribute word (KRConstants.h)
    qint32 m_fileChangeType = 0;
    bool m_isMostRecent = false; // never read from a dictionary form
    QVariant m_lastAccessTime; // number object: whole seconds since 1970
    QString m_name;
    QString m_parentFolderId;
    qint64 m_size = 0;
    QString m_sourceUserId;
    QString m_clientId;
    QString m_transaction;
    bool m_isMacArchive = false;
};
