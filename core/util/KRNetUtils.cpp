/*
 * Finds this computer's network addresses and tests whether hosts answer. Address lookups and
 * echoes are passed to the platform helpers, and an empty address becomes one fixed value for the
 * computer and a null text for the router. Both echo checks go through one helper that sets the
 * two-second timeout and judges the result. The appliance test tries an echo first and then a TCP
 * connection, which is made here on a non-blocking socket against a deadline.
 */
#include "core/util/KRNetUtils.h"

#include "platform/Ping.h"
#include "platform/SystemInfo.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

const QString kNoAddress = QStringLiteral("0.0.0.0");
// The appliance serves its calls on the default HTTP port of its address.
constexpr quint16 kApplianceHttpPort = 80;
constexpr int kConnectTimeoutMilliseconds = 2000;

// Closes the descriptor when it goes.
class SocketHandle {
public:
    explicit SocketHandle(int fd) : m_fd(fd) {}
    ~SocketHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Two owners would close the same number twice, and the second close could hit a descriptor
    // opened since.
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

bool echoAnswered(const QString& host, int packets)
{
    // Starts at 1, so if the routine left the count untouched, its result code alone would decide.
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

bool KRNetUtils::isDromoReachable(const QString& address)
{
    if (address.isNull())
        return false;
    // The connection is tried only after the echo has failed, so a host that answers echoes costs
    // no socket here.
    return checkDromo(address) || canConnect(address, kApplianceHttpPort, kConnectTimeoutMilliseconds);
}

bool KRNetUtils::canConnect(const QString& host, quint16 port, int timeoutMilliseconds)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (host.isEmpty() || ::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0 || !found)
        return false;
    // The AF_INET hint makes the first result a sockaddr_in. It is copied because freeaddrinfo
    // releases the list, and its port is set afterwards because the lookup was given no service.
    sockaddr_in target = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    ::freeaddrinfo(found);
    target.sin_port = htons(port);

    const SocketHandle socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.fd() < 0)
        return false;
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0)
        return true;
    // A non-blocking connect normally reports EINPROGRESS and goes on in the background; another
    // error is final.
    if (errno != EINPROGRESS)
        return false;
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so interrupted waits do not add up: with 2000 ms and a signal
    // after 500, the next poll gets about 1500.
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        // A negative timeout would make poll wait without limit, so the loop ends here first.
        if (left <= 0)
            return false;
        pollfd waiting{socket.fd(), POLLOUT, 0};
        const int ready = ::poll(&waiting, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        int error = 0;
        socklen_t length = sizeof error;
        // Poll also wakes for a refused connection. SO_ERROR tells the two apart: it is 0 only
        // when the connection was made.
        return ::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
}
