#pragma once

#include "core/records/SessionInfo.h"
#include "service/protocol/ServletObject.h"

#include <optional>

// The two calls that exchange the Diffie-Hellman public values of the client session and
// the user session, signed under the bootstrap key shared with every appliance.
class SessionFactoryServlet : public ServletObject {
public:
    // The bootstrap key: the setting "SessionBootstrapKey" of the service's user defaults,
    // whose default is the value every appliance knows. Never logged.
    static QByteArray bootstrapKey();

    // The appliance's public value in keyExchangeData; none on any failure (logged).
    std::optional<SessionInfo> createClientSession(const QString& clientId, const QString& keyExchangeData) const;
    std::optional<SessionInfo> createUserSession(const QString& userId, const QString& keyExchangeData) const;

    QString computePasswordUsingData(const QByteArray& data) const override { return signRequest(data); }

private:
    std::optional<SessionInfo> createSession(const QString& method, const QString& identifier,
                                             const QString& keyExchangeData) const;
};
