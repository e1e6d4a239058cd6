/*
 * Sends UDP datagrams to a fixed multicast group from a chosen IPv4 address, and builds the XML of
 * a discovery answer. The constructor opens and binds the socket; if either fails, m_fd stays or
 * becomes -1, and send() then answers false. answer() needs no socket, and its bytes can serve as
 * the payload of send().
 */
#include "testing/DiscoverySender.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr const char* kGroup = "231.4.2.0";
constexpr quint16 kPort = 19430;

// The ampersand must go first: done last, it would turn a fresh &lt; into &amp;lt;.
QString attributeValue(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('"'), QLatin1String("&quot;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"));
}

} // namespace

DiscoverySender::DiscoverySender(const QString& fromAddress)
{
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (m_fd < 0)
        return;
    const unsigned char ttl = 1;
    ::setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    // The port stays 0, so the kernel picks a free source port.
    sockaddr_in local {};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, fromAddress.toLatin1().constData(), &local.sin_addr) != 1
        || ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

DiscoverySender::~DiscoverySender()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool DiscoverySender::send(const QByteArray& payload)
{
    if (m_fd < 0)
        return false;
    sockaddr_in group {};
    group.sin_family = AF_INET;
    group.sin_port = htons(kPort);
    ::inet_pton(AF_INET, kGroup, &group.sin_addr);
    ssize_t sent;
    do {
        sent = ::sendto(m_fd, payload.constData(), size_t(payload.size()), 0, reinterpret_cast<sockaddr*>(&group),
                        sizeof group);
    } while (sent < 0 && errno == EINTR);
    return sent == ssize_t(payload.size());
}

QByteArray DiscoverySender::answer(const QString& serial, const QString& name, const QString& address,
                                   const QString& updateLink)
{
    // One arg() call fills in all three values, so a "%3" inside a name is kept as text and not
    // replaced.
    QString text = QStringLiteral("<vornex-response respType=\"discover\"><unique-id val=\"%1\"/>"
                                  "<human-name val=\"%2\"/><ip-address val=\"%3\"/><protocol-version val=\"2.1\"/>")
                       .arg(attributeValue(serial), attributeValue(name), attributeValue(address));
    // Tests for null, not for empty: an empty link still adds the update element.
    if (!updateLink.isNull())
        text += QStringLiteral("<update mac-version=\"9.9.9\" mac-url=\"%1\"/>").arg(attributeValue(updateLink));
    return (text + QStringLiteral("</vornex-response>")).toUtf8();
}
