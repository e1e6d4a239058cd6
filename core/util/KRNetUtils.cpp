#include "core/util/KRNetUtils.h"

#include "platform/Ping.h"
#include "platform/SystemInfo.h"

namespace {

const QString kNoAddress = QStringLiteral("0.0.0.0");

bool echoAnswered(const QString& host, int packets)
{
    int received = 1;
    const int code = KRNetUtils::SimplePing(host.toUtf8().constData(), packets, 2, true, &received);
    return code == 0 && received > 0;
}

} // namespace

QString KRNetUtils::getComputerIPAddress()
{
    const QString address = SystemInfo::primaryIPv4Address();
    return address.isEmpty() ? kNoAddress : address;
}

QString KRNetUtils::getRouterAddress()
{
    const QString router = SystemInfo::routerAddress();
    return router.isEmpty() ? QString() : router;
}

int KRNetUtils::SimplePing(const char* host, int numberOfPacketsToSend, int pingTimeOutInSeconds,
                           bool returnImediatelyAfterReply, int* numberOfPacketsReceived)
{
    return Ping::simplePing(QByteArray(host), numberOfPacketsToSend, pingTimeOutInSeconds,
                            returnImediatelyAfterReply, numberOfPacketsReceived);
}

bool KRNetUtils::checkLocalhost()
{
    // Linux answers an echo to 0.0.0.0 locally; without an address the network is down.
    const QString address = getComputerIPAddress();
    return address != kNoAddress && echoAnswered(address, 2);
}

bool KRNetUtils::checkDromo(const QString& address)
{
    return !address.isNull() && echoAnswered(address, 4);
}
