/*
 * Carries datagrams to and from one IPv4 multicast group over two separate descriptors. The
 * constructor opens both halves, and from then on a descriptor of -1 is the only sign that a half
 * is absent. Outgoing data takes a blocking path bounded by the timeout, straight from the caller
 * to the group. Incoming data is driven by a socket notifier: when the event loop reports the
 * receiver readable, the queue is drained and each datagram handed to the delegate in turn.
 */
#include "service/protocol/KRUDPMulticastSocket.h"

#include "core/util/KRLog.h"

#include <QPointer>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

KR_DEFINE_LOGGER("KRUDPMulticastSocket")

namespace {

// Larger than any UDP payload, so every datagram is read whole.
constexpr int kMaxDatagram = 65536;

// Logs the failure and closes the descriptor; answers false for the caller to return.
bool failed(int& sock, const char* message)
{
    KR_LOG_ERROR(QString::fromLatin1(message));
    // When socket() itself fails there is nothing to close, so the descriptor may already be
    // negative here.
    if (sock >= 0)
        ::close(sock);
    // The reset goes through the reference into the member, so the half reads as absent and the
    // destructor does not close a number the system may since have given to another file.
    sock = -1;
    return false;
}

} // namespace

KRUDPMulticastSocket::KRUDPMulticastSocket(const QString& address, int port) : m_address(address), m_port(port)
{
    // The results are dropped on purpose of independence: a sender that fails does not stop the
    // receiver from being tried, and the descriptors keep the outcome.
    setupSender();
    setupReceiver();
}

KRUDPMulticastSocket::~KRUDPMulticastSocket()
{
    // The notifier must go before its descriptor is closed. Left to QObject's child clean-up, it
    // would be deleted only after this body, while still watching a closed descriptor.
    delete m_source;
    if (m_receiverSock >= 0)
        ::close(m_receiverSock);
    if (m_senderSock >= 0)
        ::close(m_senderSock);
}

void KRUDPMulticastSocket::setTimeout(double timeout)
{
    // In seconds, fractions allowed. It is applied at the next send, not to the socket now.
    m_timeout = timeout;
}

void KRUDPMulticastSocket::setDelegate(KRUDPMulticastSocketProtocol* delegate)
{
    // A plain pointer that is not owned: the delegate must outlive this object or be replaced with
    // null first. With null, datagrams are still read but dropped.
    m_delegate = delegate;
}

bool KRUDPMulticastSocket::setupSender()
{
    m_senderSock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_senderSock < 0)
        return failed(m_senderSock, "KRUDPMulticastSocket::setupSender - socket() failed");
    in_addr anyInterface {};
    anyInterface.s_addr = htonl(INADDR_ANY);
    if (::setsockopt(m_senderSock, IPPROTO_IP, IP_MULTICAST_IF, &anyInterface, sizeof anyInterface) < 0)
        return failed(m_senderSock, "KRUDPMulticastSocket::setupSender - setsockopt(IP_MULTICAST_IF) failed");
    // A TTL of 1 keeps the datagrams on the local network, since routers do not forward them.
    const unsigned char ttl = 1;
    if (::setsockopt(m_senderSock, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) < 0)
        return failed(m_senderSock, "KRUDPMulticastSocket::setupSender - setsockopt(IP_MULTICAST_TTL) failed");
    const unsigned char loop = 0;
    if (::setsockopt(m_senderSock, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) < 0)
        return failed(m_senderSock, "KRUDPMulticastSocket::setupSender - setsockopt(IP_MULTICAST_LOOP) failed");
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port 0 lets the system pick a free source port; the group's port is used only as the
    // destination.
    local.sin_port = 0;
    if (::bind(m_senderSock, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0)
        return failed(m_senderSock, "KRUDPMulticastSocket::setupSender - bind failed");
    return true;
}

bool KRUDPMulticastSocket::setupReceiver()
{
    m_receiverSock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (m_receiverSock < 0)
        return failed(m_receiverSock, "KRUDPMulticastSocket::setupReceiver - socket() failed");
    // Must be set before bind, where it lets several sockets that all set it share the port.
    const int reuse = 1;
    if (::setsockopt(m_receiverSock, SOL_SOCKET, SO_REUSEPORT, &reuse, sizeof reuse) < 0)
        return failed(m_receiverSock, "KRUDPMulticastSocket::setupReceiver - setsockopt(SO_REUSEPORT) failed");
    ip_mreq membership {};
    if (::inet_pton(AF_INET, m_address.toLatin1().constData(), &membership.imr_multiaddr) != 1)
        membership.imr_multiaddr.s_addr = htonl(INADDR_NONE);
    membership.imr_interface.s_addr = htonl(INADDR_ANY);
    if (::setsockopt(m_receiverSock, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) < 0)
        return failed(m_receiverSock, "KRUDPMulticastSocket::setupReceiver - setsockopt(IP_ADD_MEMBERSHIP) failed");
    const unsigned char loop = 0;
    if (::setsockopt(m_receiverSock, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) < 0)
        return failed(m_receiverSock, "KRUDPMulticastSocket::setupReceiver - setsockopt(IP_MULTICAST_LOOP) failed");
    const unsigned char ttl = 1;
    if (::setsockopt(m_receiverSock, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) < 0)
        return failed(m_receiverSock, "KRUDPMulticastSocket::setupReceiver - setsockopt(IP_MULTICAST_TTL) failed");
    const int tos = 24;
    if (::setsockopt(m_receiverSock, IPPROTO_IP, IP_TOS, &tos, sizeof tos) < 0)
        return failed(m_receiverSock, "KRUDPMulticastSocket::setupReceiver - setsockopt(IP_TOS) failed");
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(quint16(m_port));
    if (::bind(m_receiverSock, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0)
        return failed(m_receiverSock, "KRUDPMulticastSocket::setupReceiver - bind failed");
    // Non-blocking mode is essential to socketHasData, which reads until nothing is left; on a
    // blocking socket its last read would stall the event loop.
    const int flags = ::fcntl(m_receiverSock, F_GETFL);
    if (flags < 0 || ::fcntl(m_receiverSock, F_SETFL, flags | O_NONBLOCK) < 0)
        return failed(m_receiverSock, "KRUDPMulticastSocket::setupReceiver - fcntl(O_NONBLOCK) failed");
    // Created last, so no earlier failure can leave a notifier watching a descriptor that failed()
    // has closed.
    m_source = new QSocketNotifier(qintptr(m_receiverSock), QSocketNotifier::Read, this);
    connect(m_source, &QSocketNotifier::activated, this, &KRUDPMulticastSocket::socketHasData);
    return true;
}

bool KRUDPMulticastSocket::send(const QByteArray& data)
{
    if (m_senderSock < 0) {
        KR_LOG_ERROR(QStringLiteral("KRUDPMulticastSocket::send - NULL socket"));
        return false;
    }
    sockaddr_in destination {};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(quint16(m_port));
    bool ok = ::inet_pton(AF_INET, m_address.toLatin1().constData(), &destination.sin_addr) == 1;
    if (ok) {
        // Splits the seconds into whole seconds and microseconds: 2.5 gives tv_sec 2 and tv_usec
        // 500000. A timeout of 0 gives 0 and 0, which the socket takes as no limit.
        timeval timeout {};
        timeout.tv_sec = time_t(m_timeout);
        timeout.tv_usec = suseconds_t((m_timeout - double(timeout.tv_sec)) * 1e6);
        ::setsockopt(m_senderSock, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        ssize_t sent;
        // A signal can interrupt the call before anything is sent, so it is simply repeated.
        do {
            sent = ::sendto(m_senderSock, data.constData(), size_t(data.size()), 0,
                            reinterpret_cast<sockaddr*>(&destination), sizeof destination);
        } while (sent < 0 && errno == EINTR);
        // A timeout or another error leaves sent at -1, which never equals the size. An empty
        // array counts as sent when the call answers 0.
        ok = sent == ssize_t(data.size());
    }
    if (ok)
        KR_LOG_INFO(QStringLiteral("KRUDPMulticastSocket::send - ok"));
    else
        KR_LOG_ERROR(QStringLiteral("KRUDPMulticastSocket::send - failed"));
    return ok;
}

void KRUDPMulticastSocket::socketHasData()
{
    // Read every datagram waiting; each goes whole to the delegate.
    // The delegate may release this object while it handles a datagram.
    QPointer<KRUDPMulticastSocket> alive(this);
    // One buffer serves all passes; the delegate receives its own copy of the bytes, so the next
    // read cannot change what it kept.
    QByteArray buffer(kMaxDatagram, '\0');
    for (;;) {
        sockaddr_in sender {};
        // recvfrom overwrites this with the length it stored, so it has to start at the full size
        // on every pass.
        socklen_t senderLength = sizeof sender;
        const ssize_t got = ::recvfrom(m_receiverSock, buffer.data(), size_t(buffer.size()), 0,
                                       reinterpret_cast<sockaddr*>(&sender), &senderLength);
        // The usual way out is an empty queue, reported as an error on a non-blocking socket. A
        // result of 0 is not an end but an empty datagram, and it is delivered like the others.
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        char text[INET_ADDRSTRLEN] = {};
        const bool known = senderLength >= sizeof sender && sender.sin_family == AF_INET
            && ::inet_ntop(AF_INET, &sender.sin_addr, text, sizeof text);
        // The delegate is read anew for each datagram, so a change made inside the callback holds
        // for the next one. A sender address that cannot be written as text goes as a null string.
        if (m_delegate)
            m_delegate->udpMulticastSocketHasData(QByteArray(buffer.constData(), qsizetype(got)),
                                                  known ? QString::fromLatin1(text) : QString());
        // Must come before the loop touches m_receiverSock again, as the callback may have
        // destroyed this object.
        if (!alive)
            return;
    }
}
