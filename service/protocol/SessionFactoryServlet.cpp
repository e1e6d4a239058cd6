/*
 * Opens client and user sessions by sending an identifier with the caller's key exchange data and
 * returning the appliance's answer in a SessionInfo. Both public calls differ only in the method
 * name and share createSession. Unlike the other servlets' methods, they give no error record: a
 * failure is logged and the result is empty.
 */
#include "service/protocol/SessionFactoryServlet.h"

#include "core/util/KRLog.h"
#include "platform/Paths.h"
#include "service/protocol/XmlRpc/KRXRException.h"

#include <QSettings>

KR_DEFINE_LOGGER("SessionFactoryServlet")

namespace {

const QString kSessionBootstrapKeySetting = QStringLiteral("SessionBootstrapKey");
const QString kSessionBootstrapKeyDefault = QStringLiteral("Kv4M");

} // namespace

QByteArray SessionFactoryServlet::bootstrapKey()
{
    // Read from the settings file at each call. This only returns the key; signing uses whatever
    // setKey has stored in the servlet.
    const QSettings defaults(Paths::userDefaultsFile(QStringLiteral("KavroService")), QSettings::IniFormat);
    const QString key = defaults.value(kSessionBootstrapKeySetting, kSessionBootstrapKeyDefault).toString();
    // The default given to value() covers a missing setting; this check also covers one that is
    // present but empty.
    return (key.isEmpty() ? kSessionBootstrapKeyDefault : key).toUtf8();
}

std::optional<SessionInfo> SessionFactoryServlet::createClientSession(const QString& clientId,
                                                                     const QString& keyExchangeData) const
{
    return createSession(QStringLiteral("session.createClientSession"), clientId, keyExchangeData);
}

std::optional<SessionInfo> SessionFactoryServlet::createUserSession(const QString& userId,
                                                                   const QString& keyExchangeData) const
{
    return createSession(QStringLiteral("session.createUserSession"), userId, keyExchangeData);
}

std::optional<SessionInfo> SessionFactoryServlet::createSession(const QString& method, const QString& identifier,
                                                                const QString& keyExchangeData) const
{
    try {
        // Only null is refused; an empty text goes to the appliance. The throw stays inside the
        // try, so a missing argument is logged and answered like a failed call.
        if (identifier.isNull() || keyExchangeData.isNull())
            throw KRException(QStringLiteral("SessionFactoryServlet Exception"), QStringLiteral("NULL param"));
        const QVariant reply = invoke(method, QVariantList {identifier, keyExchangeData});
        // The appliance's public value, a decimal text.
        if (reply.typeId() != QMetaType::QString)
            throw KRException(KRXRExceptionName, QStringLiteral("The reply is not a text"));
        SessionInfo session;
        session.setKeyExchangeData(reply.toString());
        return session;
    } catch (const KRException& e) {
        KR_LOG_ERROR(QStringLiteral("Exception caught. Exception name = %1. Exception reason = %2").arg(e.name(), e.reason()));
    }
    // Reached only after a caught failure.
    return std::nullopt;
}
