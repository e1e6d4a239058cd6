/*
 * Supplies the connection layer with a one-byte checksum for messages and checks the byte that
 * came with a received one. Checking recomputes the value through the signing method, so both
 * directions follow the same rule. A mismatch is reported to the system log and the suite's own
 * log before the message is refused.
 */
#include "core/util/KRConnectionAuthenticator.h"

#include "core/util/KRLog.h"
#include "platform/SystemLog.h"
#include "platform/ipc/Connection.h"

#include <syslog.h>

KR_DEFINE_LOGGER("KRConnectionAuthenticator")

namespace {

// Data as the logs show it: hex bytes in angle brackets, a space after every four.
QString dataDescription(const QByteArray& data)
{
    QString text = QStringLiteral("<");
    for (int i = 0; i < data.size(); ++i) {
        if (i > 0 && i % 4 == 0)
            text += QLatin1Char(' ');
        // The cast keeps bytes from 0x80 up at two digits; a signed char would be widened to
        // "ffffff80". Five bytes 1 to 5 show as "<01020304 05>".
        text += QString::asprintf("%02x", quint8(data[i]));
    }
    return text + QLatin1Char('>');
}

}

std::shared_ptr<KRConnectionAuthenticator> KRConnectionAuthenticator::connectionAuthenticator()
{
    return std::make_shared<KRConnectionAuthenticator>();
}

bool KRConnectionAuthenticator::shouldMakeNewConnection(Connection& parent, Connection& child)
{
    child.setDelegate(parent.delegate());
    return true;
}

QByteArray KRConnectionAuthenticator::authenticationDataForComponents(const QList<MessageComponent>& components)
{
    // The bytes 0x12 and 0x34 give 0x26. A message without data components keeps the starting
    // value and is signed with a single zero byte.
    quint8 signature = 0;
    for (const MessageComponent& c : components) {
        if (c.kind != MessageComponent::Data)
            continue;
        for (char byte : c.data)
            signature ^= quint8(byte);
    }
    return QByteArray(1, char(signature));
}

bool KRConnectionAuthenticator::authenticateComponents(const QList<MessageComponent>& components,
                                                       const QByteArray& data)
{
    const QByteArray computed = authenticationDataForComponents(components);
    // Compares length as well as content, so an empty or longer signature is refused.
    if (computed == data)
        return true;
    const QString line = QStringLiteral("received signature %1 doesn't match computed signature %2")
                             .arg(dataDescription(data), dataDescription(computed));
    SystemLog::write(LOG_ERR, line);
    KR_LOG_ERROR(line);
    return false;
}
