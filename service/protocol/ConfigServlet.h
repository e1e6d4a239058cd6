#pragma once

#include "core/records/ApplianceInfo.h"
#include "core/records/ClientInfo.h"
#include "core/records/UserInfo.h"
#include "service/protocol/ServletMethods.h"

#include <QList>

#include <optional>

inline const QString KRConfigServletException = QStringLiteral("ConfigServlet Exception");

// The appliance's configuration methods and the session URL, signed as the appliance
// serial under the per-appliance key. Each method is one call; a failure gives no result
// and its error record in outError (when given), which is written only then. A record
// argument passed as null is missing.
class ConfigServlet : public ServletMethods {
public:
    ConfigServlet() : ServletMethods(KRConfigServletException) {}

    void clientCreate(const QString& clientId, const ClientInfo* clientInfo, KRErrorInfo* outError) const;
    std::optional<ApplianceInfo> getApplianceInfo(KRErrorInfo* outError) const;
    std::optional<ClientInfo> getClientInfo(const QString& clientId, KRErrorInfo* outError) const;
    // The reply as it stands: the text of the session URL.
    QVariant getSession(KRErrorInfo* outError) const;
    std::optional<UserInfo> getUserInfo(const QString& userId, KRErrorInfo* outError) const;
    std::optional<QList<ClientInfo>> listClients(KRErrorInfo* outError) const;
    std::optional<QList<UserInfo>> listLocalUsers(KRErrorInfo* outError) const;
    // The reply as it stands: an array of protocol version texts.
    QVariant listProtocolVersions(KRErrorInfo* outError) const;
    std::optional<QList<UserInfo>> listRemoteUsers(KRErrorInfo* outError) const;

    QString computePasswordUsingData(const QByteArray& data) const override { return signRequest(data); }
};
