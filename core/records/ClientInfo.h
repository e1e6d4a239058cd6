#pragma once

#include "core/records/RecordBase.h"

inline const QString CLIENTINFO_KEY_EXCHANGE_DATA = QStringLiteral("keyExchangeData");
inline const QString CLIENTINFO_NAME = QStringLiteral("name");
inline const QString CLIENTINFO_PLATFORM = QStringLiteral("platform");
inline const QString CLIENTINFO_PROTOCOL_VERSION = QStringLiteral("protocolVersion");
inline const QString CLIENTINFO_PUBLIC_KEY = QStringLiteral("publicKey");
inline const QString CLIENTINFO_TIMEZONE = QStringLiteral("timezone");

// A computer known to the appliance. The identifier is the client id; the appliance's
// web access appears as the pseudo-client "$web".
class ClientInfo : public RecordBase<ClientInfo> {
    KAVRO_RECORD(ClientInfo, clientInfo)

    KAVRO_TEXT_ACCESSORS(KeyExchangeData, m_keyExchangeData)
    KAVRO_TEXT_ACCESSORS(Name, m_name)
    KAVRO_TEXT_ACCESSORS(Platform, m_platform)
    KAVRO_TEXT_ACCESSORS(ProtocolVersion, m_protocolVersion)
    KAVRO_TEXT_ACCESSORS(PublicKey, m_publicKey)
    KAVRO_TEXT_ACCESSORS(Timezone, m_timezone)

private:
    QString m_keyExchangeData;
    QString m_name;
    QString m_platform;
    QString m_protocolVersion;
    QString m_publicKey;
    QString m_timezone;
};

// Lookups over arrays of records (RecordArray).
class ClientInfoArrayAdditions {
public:
    static std::optional<ClientInfo> clientInfoForId(const QVariantList& array, const QString& clientId)
    {
        return RecordArray::withId<ClientInfo>(array, clientId);
    }
};
