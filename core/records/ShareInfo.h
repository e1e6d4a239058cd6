#pragma once

#include "core/records/RecordBase.h"

inline const QString SHAREINFO_SHARE_PERMISSION = QStringLiteral("sharePermission");
inline const QString SHAREINFO_KELPO_ID = QStringLiteral("kelpoId");
inline const QString SHAREINFO_CREATOR = QStringLiteral("creator");
inline const QString SHAREINFO_FILENAME = QStringLiteral("filename");
inline const QString SHAREINFO_DROMO_ID = QStringLiteral("dromoId");
inline const QString SHAREINFO_DIR_ID = QStringLiteral("dirId");
inline const QString SHAREINFO_SHARE_TYPE = QStringLiteral("shareType");
inline const QString SHAREINFO_MONITOR_ID = QStringLiteral("monitorId");
inline const QString SHAREINFO_IS_DELETED = QStringLiteral("isDeleted");
inline const QString SHAREINFO_MESSAGE = QStringLiteral("message");
inline const QString SHAREINFO_LOCAL_USERS = QStringLiteral("localUsers");
inline const QString SHAREINFO_LOCAL_CLIENTS = QStringLiteral("localClients");
inline const QString SHAREINFO_LAST_CHANGE = QStringLiteral("date");
inline const QString SHAREINFO_RECIPIENTS = QStringLiteral("recipients");
inline const QString SHAREINFO_CREATOR_EMAIL = QStringLiteral("creatorEmail");
inline const QString SHAREINFO_REMOTE_USERS = QStringLiteral("remoteUsers");
inline const QString SHAREINFO_DROMO_STAMP = QStringLiteral("dromoStamp");
inline const QString SHAREINFO_JUICE_ID = QStringLiteral("juiceId");
inline const QString SHAREINFO_NAME = QStringLiteral("name");
inline const QString SHAREINFO_FORTY_ID = QStringLiteral("fortyId");
inline const QString SHAREINFO_RELPATH = QStringLiteral("relpath");
inline const QString SHAREINFO_MIRROR_KPSHARE_ID = QStringLiteral("mirrorKpShareId");
inline const QString SHAREINFO_LOCAL_CREATOR_ID = QStringLiteral("creatorUserId");
inline const QString SHAREINFO_SIZE = QStringLiteral("size");
inline const QString SHAREINFO_REMOTE_CREATOR_ID = QStringLiteral("remoteCreatorId");
inline const QString SHAREINFO_SUBJECT = QStringLiteral("subject");
inline const QString SHAREINFO_REMOTE_ACCESS = QStringLiteral("remoteAccess");

// A share: a backup or a shared folder as the appliance offers it, with its type, the
// rights the present user has on it, its creator, and the computers, local users and
// web users it goes to. The identifier is the share id.
class ShareInfo : public RecordBase<ShareInfo> {
    KAVRO_RECORD(ShareInfo, shareInfo)

    // Bits of the permission mask; a set bit grants the right. Bits 6 and 10 to 15 carry none.
    enum SharePermission : qint32 {
        PermissionAddFiles = 1 << 0,
        PermissionRemoveFiles = 1 << 1,
        PermissionEditFiles = 1 << 2,
        PermissionReadFiles = 1 << 3,
        PermissionViewFiles = 1 << 4,
        PermissionDownloadFullSizeImages = 1 << 5,
        PermissionRemoteAccess = 1 << 7,
        PermissionAssignPermissions = 1 << 8,
        PermissionRevokePermissions = 1 << 9,
        PermissionDeleteMonitor = 1 << 16,
        PermissionEditMonitor = 1 << 17,
        PermissionSubscribe = 1 << 18,
        PermissionPurgeMonitor = 1 << 19,
    };

    // The client identifier that stands for every computer of the local network.
    static inline const QString kAllClients = QStringLiteral("$AllClients");

    KAVRO_INT_ACCESSORS(SharePermission, m_sharePermission)
    KAVRO_OBJECT_ACCESSORS(KelpoId, m_kelpoId)
    KAVRO_OBJECT_ACCESSORS(Creator, m_creator)
    KAVRO_TEXT_ACCESSORS(Filename, m_filename)
    KAVRO_TEXT_ACCESSORS(DromoId, m_dromoId)
    KAVRO_TEXT_ACCESSORS(DirId, m_dirId)
    KAVRO_INT_ACCESSORS(ShareType, m_shareType)
    // 0 "Local Backup", 1 "Local Share", 2 "Remote Share", 3 "Mapped Share", 4 "Temporary",
    // else "Unknown Share".
    QString getShareTypeAsString() const;
    KAVRO_TEXT_ACCESSORS(MonitorId, m_monitorId)
    KAVRO_TEXT_ACCESSORS(Message, m_message)
    KAVRO_OBJECT_ACCESSORS(LocalUsers, m_localUsers)
    KAVRO_OBJECT_ACCESSORS(LocalClients, m_localClients)
    KAVRO_DATE_ACCESSORS(LastChange, m_lastChange)
    KAVRO_OBJECT_ACCESSORS(Recipients, m_recipients)
    KAVRO_TEXT_ACCESSORS(CreatorEmail, m_creatorEmail)
    KAVRO_OBJECT_ACCESSORS(RemoteUsers, m_remoteUsers)
    KAVRO_OBJECT_ACCESSORS(DromoStamp, m_dromoStamp)
    KAVRO_OBJECT_ACCESSORS(JuiceId, m_juiceId)
    KAVRO_TEXT_ACCESSORS(Name, m_name)
    KAVRO_TEXT_ACCESSORS(FortyId, m_fortyId)
    KAVRO_OBJECT_ACCESSORS(MirrorKpShareId, m_mirrorKpShareId)
    KAVRO_TEXT_ACCESSORS(LocalCreatorId, m_localCreatorId)
    KAVRO_COUNT_ACCESSORS(Size, m_size)
    KAVRO_OBJECT_ACCESSORS(RemoteCreatorId, m_remoteCreatorId)
    KAVRO_TEXT_ACCESSORS(Subject, m_subject)

    // The deleted flag is reached as a boolean number object; given nothing, the setter
    // leaves it as it is.
    QVariant getIsDeleted() const { return QVariant(m_isDeleted); }
    void setIsDeleted(const QVariant& value);

    const QString& getRelpath() const { return m_relpath; }
    // A text as it comes; nothing (or a null text) as the empty text; any other kind of
    // value leaves the share without relative path.
    void setRelpath(const QVariant& value);

    // YES when the creator user id equals the given one without regard to case, and for
    // every user when the share has no creator user id.
    bool isUserCreator(const QString& userId) const;
    // The share goes to that computer: its client list holds "$AllClients" (exactly) or
    // the client id (without regard to case).
    bool containsClientId(const QString& clientId) const;
    // The share goes to that computer or to that local user.
    bool containsUserId(const QString& userId, const QString& clientId) const;
    // One of the web users' or invitation recipients' addresses, without regard to case.
    bool containsRemoteUser(const QString& email) const;
    bool containsRecipient(const QString& email) const;

private:
    qint32 m_sharePermission = 0; // rights of the present user, SharePermission bits
    QVariant m_kelpoId; // number object
    QVariant m_creator; // number object: the creator's web account
    QString m_filename;
    QString m_dromoId;
    QString m_dirId;
    qint32 m_shareType = 0;
    QString m_monitorId;
    bool m_isDeleted = false;
    QString m_message;
    QVariant m_localUsers; // array of user ids
    QVariant m_localClients; // array of client ids, or "$AllClients"
    QDateTime m_lastChange;
    QVariant m_recipients; // array of e-mail addresses
    QString m_creatorEmail;
    QVariant m_remoteUsers; // array of e-mail addresses
    QVariant m_dromoStamp; // number object
    QVariant m_juiceId; // number object
    QString m_name;
    QString m_fortyId;
    QString m_relpath;
    QVariant m_mirrorKpShareId; // number object
    QString m_localCreatorId;
    qint64 m_size = 0;
    QVariant m_remoteCreatorId; // number object
    QString m_subject;
};

// Lookups over arrays of records (RecordArray).
class ShareInfoArrayAdditions {
public:
    static std::optional<ShareInfo> shareForShareId(const QVariantList& array, const QString& shareId)
    {
        return RecordArray::withId<ShareInfo>(array, shareId);
    }
};
