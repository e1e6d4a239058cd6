#pragma once

#include "core/records/RecordBase.h"

inline const QString FILECHANGEINFO_WIN_PERM = QStringLiteral("attributes");
inline const QString FILECHANGEINFO_POSIX_PERM = QStringLiteral("posixAttributes");
inline const QString FILECHANGEINFO_CHANGE_TYPE = QStringLiteral("changeType");
inline const QString FILECHANGEINFO_LAST_ACCESS_TIME = QStringLiteral("lastAccessTime");
inline const QString FILECHANGEINFO_SUBSCRIPTION_ID = QStringLiteral("subscriptionId");
inline const QString FILECHANGEINFO_ISMACARCHIVE = QStringLiteral("isMacArchive");

// One change of a file in a backed-up folder, made by the folder monitor and reported
// to the appliance. The identifier is the path of the changed file.
class FileChangeInfo : public RecordBase<FileChangeInfo> {
    KAVRO_RECORD(FileChangeInfo, fileChangeInfo)

    KAVRO_INT_ACCESSORS_KEEP(WinPermissions, m_winPermissions)
    KAVRO_INT_ACCESSORS_KEEP(PosixPermissions, m_posixPermissions)
    KAVRO_INT_ACCESSORS(ChangeType, m_changeType)
    // 1 "Edit", 2 "Add", 3 "Delete", 5 "Attribute Change", 6 "Rename", else "Unknown".
    QString getChangeTypeAsString() const;
    KAVRO_INT_ACCESSORS(LastAccessTime, m_lastAccessTime)
    KAVRO_TEXT_ACCESSORS(SubscriptionId, m_subscriptionId)
    KAVRO_FLAG_ACCESSORS_KEEP(IsMacArchive, m_isMacArchive)

private:
    // The attribute word as the description shows it: "0x%08X".
    QString getPosixPermissionsAsHex() const;

    qint32 m_winPermissions = 0; // Windows attribute word; the folder monitor leaves it 0
    qint32 m_posixPermissions = 0; // the attribute word (KRConstants.h)
    qint32 m_changeType = 0;
    qint32 m_lastAccessTime = 0; // whole seconds since 1970
    QString m_subscriptionId;
    bool m_isMacArchive = false;
};
