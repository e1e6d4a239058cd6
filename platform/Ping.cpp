/*
 * Sends ICMP echo requests to an IPv4 host one at a time and counts those answered. simplePing()
 * resolves the host, opens a socket, then for each request builds a packet, sends it and reads
 * datagrams until its deadline, letting isReply() pick out its own answer. A random token shared
 * by the requests of one call, together with the sequence number, ties a reply to its request.
 */
#include "platform/Ping.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

constexpr int kNoSuchHost = 65; // "no route to host": the answer for a failed lookup
constexpr int kTokenSize = 16;

// The ones' complement sum of big-endian 16-bit words, an odd last byte counting as the high half
// of a word. Carries are folded back until none is left, as one fold can make another: 0x1FFFF
// gives 0x10000, then 1.
quint16 internetChecksum(const unsigned char* data, size_t length)
{
    quint32 sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2)
        sum += quint32(data[i]) << 8 | data[i + 1];
    if (length & 1)
        sum += quint32(data[length - 1]) << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return quint16(~sum);
}

// A dotted address needs no lookup; for a name the first IPv4 result is taken.
bool resolve(const QByteArray& host, in_addr* address)
{
    if (inet_pton(AF_INET, host.constData(), address) == 1)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.constData(), nullptr, &hints, &found) != 0 || !found)
        return false;
    *address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

// A raw ICMP socket needs root or CAP_NET_RAW; without it the kernel's unprivileged ping socket is
// tried. The two differ in what they receive, hence isPingSocket(). If both fail, fd() is negative
// and errno is that of the second attempt.
class Socket {
public:
    Socket()
    {
        m_fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (m_fd >= 0)
            return;
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
        m_isPingSocket = true;
    }
    ~Socket()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    int fd() const { return m_fd; }
    bool isPingSocket() const { return m_isPingSocket; }

private:
    int m_fd = -1;
    bool m_isPingSocket = false;
};

// Whether the datagram is the echo reply to this call's request `sequence`.
bool isReply(const unsigned char* data, ssize_t length, const Socket& sock, quint16 identifier,
             quint16 sequence, const unsigned char* token)
{
    // A raw IPv4 socket delivers the IP header too, its length counted in 32-bit words: an ihl of
    // 5 means 20 bytes to skip. A ping socket starts at the ICMP header.
    if (!sock.isPingSocket()) {
        if (length < ssize_t(sizeof(iphdr)))
            return false;
        const size_t headerLength = size_t(reinterpret_cast<const iphdr*>(data)->ihl) * 4;
        if (headerLength < sizeof(iphdr) || ssize_t(headerLength) > length)
            return false;
        data += headerLength;
        length -= ssize_t(headerLength);
    }
    if (length < ssize_t(sizeof(icmphdr) + kTokenSize))
        return false;
    icmphdr header;
    std::memcpy(&header, data, sizeof header);
    if (header.type != ICMP_ECHOREPLY || header.code != 0)
        return false;
    if (ntohs(header.un.echo.sequence) != sequence)
        return false;
    // The kernel puts its own identifier into requests from a ping socket, so ours can't be
    // compared there.
    if (!sock.isPingSocket() && ntohs(header.un.echo.id) != identifier)
        return false;
    return std::memcmp(data + sizeof(icmphdr), token, kTokenSize) == 0;
}

} // namespace

// Returns 0 once all requests are sent and waited for, even if none was answered; `received` tells
// how many were. Otherwise returns an error number.
int Ping::simplePing(const QByteArray& host, int count, int timeoutSeconds, bool returnAfterReply,
                     int* received)
{
    int answered = 0;
    // Every exit goes through here, so `received` is set on failure too.
    const auto finish = [&](int code) {
        if (received)
            *received = answered;
        return code;
    };
    if (host.isEmpty() || count < 1 || timeoutSeconds <= 0)
        return finish(EINVAL);
    in_addr address{};
    if (!resolve(host, &address))
        return finish(kNoSuchHost);
    Socket sock;
    if (sock.fd() < 0)
        return finish(errno);

    unsigned char token[kTokenSize];
    if (getrandom(token, sizeof token, 0) != ssize_t(sizeof token))
        return finish(errno);
    const quint16 identifier = quint16(getpid());
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr = address;

    using Clock = std::chrono::steady_clock;
    for (int index = 0; index < count; ++index) {
        const quint16 sequence = quint16(index);
        // Zeroed, because the checksum field must be 0 while the sum is taken; bytes 2 and 3 then
        // receive it, high byte first.
        unsigned char packet[sizeof(icmphdr) + kTokenSize] = {};
        icmphdr header{};
        header.type = ICMP_ECHO;
        header.un.echo.id = htons(identifier);
        header.un.echo.sequence = htons(sequence);
        std::memcpy(packet, &header, sizeof header);
        std::memcpy(packet + sizeof header, token, kTokenSize);
        const quint16 sum = internetChecksum(packet, sizeof packet);
        packet[2] = quint8(sum >> 8);
        packet[3] = quint8(sum & 0xFF);
        if (sendto(sock.fd(), packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&target),
                   sizeof target) < 0)
            return finish(errno);

        // With returnAfterReply a request waits at most one second; otherwise the full timeout
        // runs even after its reply. The steady clock keeps the deadline clear of changes to the
        // system time.
        const auto end = Clock::now() + std::chrono::seconds(returnAfterReply ? 1 : timeoutSeconds);
        bool counted = false;
        while (true) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0)
                break;
            pollfd waiting{sock.fd(), POLLIN, 0};
            const int ready = poll(&waiting, 1, int(std::min<long long>(left, 1000)));
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                return finish(errno);
            }
            if (ready == 0)
                continue;
            unsigned char reply[1500];
            const ssize_t length = recv(sock.fd(), reply, sizeof reply, 0);
            if (length < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                return finish(errno);
            }
            // Foreign datagrams and late replies to earlier requests are dropped without extending
            // the deadline.
            if (!isReply(reply, length, sock, identifier, sequence, token))
                continue;
            // A duplicated reply counts once, so `answered` never exceeds `count`.
            if (!counted) {
                counted = true;
                ++answered;
            }
            // Ends only this request's wait; the next request still goes out.
            if (returnAfterReply)
                break;
        }
    }
    return finish(0);
}
