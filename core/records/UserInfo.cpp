/*
 * Ties a user's members to their dictionary keys and tests whether an array holds a user with a
 * given e-mail address.
 */
#include "core/records/UserInfo.h"

KAVRO_REGISTER_CODABLE(UserInfo)

const RecordTable<UserInfo>& UserInfo::table()
{
    using F = RecordField<UserInfo>;
    static const RecordTable<UserInfo> fields{
        F::text<&UserInfo::m_clientId>(USERINFO_CLIENT_ID),
        F::text<&UserInfo::m_email>(USERINFO_EMAIL),
        F::text<&UserInfo::m_keyExchangeData>(USERINFO_KEY_EXCHANGE_DATA),
        F::text<&UserInfo::m_name>(USERINFO_NAME),
        F::text<&UserInfo::m_publicKey>(USERINFO_PUBLIC_KEY),
        F::text<&UserInfo::m_dromoId>(USERINFO_DROMO_ID),
        F::object<&UserInfo::m_serviceAccountId>(USERINFO_SERVICE_ACCOUNT_ID),
        F::object<&UserInfo::m_guid>(USERINFO_GUID),
    };
    return fields;
}

bool UserInfoArrayAdditions::containsRemoteUser(const QVariantList& array, const QString& email)
{
    return RecordArray::indexOf<UserInfo>(array, [&](const UserInfo& user) {
               // Qt treats a null QString as equal to an empty one, so without the null test a
               // missing address would match the first user who has no e-mail.
               return !email.isNull() && user.getEmail() == email;
           }) != RecordArray::kNotFound;
}
