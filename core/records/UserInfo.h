#pragma once

#include "core/records/RecordBase.h"

inline const QString USERINFO_CLIENT_ID = QStringLiteral("clientId");
inline const QString USERINFO_EMAIL = QStringLiteral("email");
inline const QString USERINFO_KEY_EXCHANGE_DATA = QStringLiteral("keyExchangeData");
inline const QString USERINFO_NAME = QStringLiteral("name");
inline const QString USERINFO_PUBLIC_KEY = QStringLiteral("publicKey");
inline const QString USERINFO_SERVICE_ACCOUNT_ID = QStringLiteral("serviceAccountId");
inline const QString USERINFO_DROMO_ID = QStringLiteral("dromoId");
inline const QString USERINFO_GUID = QStringLiteral("guid");

// A user of the appliance, local (on one of the computers) or remote (a web user,
// known by e-mail address). The identifier is the user id.
class UserInfo : public RecordBase<UserInfo> {
    KAVRO_RECORD(UserInfo, userInfo)

    KAVRO_TEXT_ACCESSORS(ClientId, m_clientId)
    KAVRO_TEXT_ACCESSORS(Email, m_email)
    KAVRO_TEXT_ACCESSORS(KeyExchangeData, m_keyExchangeData)
    KAVRO_TEXT_ACCESSORS(Name, m_name)
    KAVRO_TEXT_ACCESSORS(PublicKey, m_publicKey)
    KAVRO_OBJECT_ACCESSORS(ServiceAccountId, m_serviceAccountId)
    KAVRO_TEXT_ACCESSORS(DromoId, m_dromoId)
    KAVRO_OBJECT_ACCESSORS(Guid, m_guid)

private:
    QString m_clientId;
    QString m_email;
    QString m_keyExchangeData;
    QString m_name;
    QString m_publicKey;
    QVariant m_serviceAccountId; // number object
    QString m_dromoId;
    QVariant m_guid; // number object
};

// Lookups over arrays of records (RecordArray).
class UserInfoArrayAdditions {
public:
    // A user whose e-mail address equals the given one exactly (case-sensitive).
    static bool containsRemoteUser(const QVariantList& array, const QString& email);
    static std::optional<UserInfo> userInfoForId(const QVariantList& array, const QString& userId)
    {
        return RecordArray::withId<UserInfo>(array, userId);
    }
};
