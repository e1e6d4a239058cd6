#include "service/protocol/KRDiscoveryManager.h"

#include "core/util/KRLog.h"
#include "core/util/NSCatMutableString.h"
#include "core/util/NSCatString.h"
#include "platform/RunLoop.h"

#include <QThread>
#include <QUrl>

#include <algorithm>

#include <arpa/inet.h>

KR_DEFINE_LOGGER("KRDiscoveryManager")

namespace {

constexpr double kDiscoveryInterval = 60.0;
constexpr double kFirstDiscoveryDelay = 0.5;
constexpr int kMaxDiscoveryTicks = 4;
// Answers kept aside for one serial: a host announcing ever new addresses holds no more.
constexpr qsizetype kMaxCandidates = 8;

// The update link of an answer reaches the user as a link to open: only a web address.
void dropUnsafeUpdateLink(KRKavroConfiguration& configuration)
{
    const QString link = configuration.getUpdateUrl();
    if (link.isEmpty())
        return;
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty())
        return;
    KR_LOG_WARN(QStringLiteral("Dropping the update link of dromo %1: %2 is no http or https address")
                    .arg(configuration.getSerial(), link.left(200)));
    configuration.setUpdateUrl(QString());
}

// Whether two texts name one IPv4 address (an appliance may write it with leading zeros).
bool sameAddress(const QString& one, const QString& other)
{
    in_addr first {};
    in_addr second {};
    if (::inet_pton(AF_INET, one.toLatin1().constData(), &first) != 1
        || ::inet_pton(AF_INET, other.toLatin1().constData(), &second) != 1)
        return !one.isEmpty() && one == other;
    return first.s_addr == second.s_addr;
}

} // namespace

KRDiscoveryManager* KRDiscoveryManager::getInstance()
{
    static KRDiscoveryManager* instance = new KRDiscoveryManager();
    return instance;
}

KRDiscoveryManager::KRDiscoveryManager(const QString& address, int port)
    : m_address(address), m_port(port)
{
    createSocket();
}

KRDiscoveryManager::~KRDiscoveryManager() = default;

void KRDiscoveryManager::SocketReleaser::operator()(KRUDPMulticastSocket* socket) const
{
    socket->setDelegate(nullptr);
    socket->deleteLater();
}

void KRDiscoveryManager::TimerReleaser::operator()(ClockTimer* timer) const
{
    timer->stop();
    timer->deleteLater();
}

bool KRDiscoveryManager::forwardedToOwnerThread(std::function<void()> call)
{
    if (QThread::currentThread() == thread())
        return false;
    RunLoop::perform(this, std::move(call));
    return true;
}

void KRDiscoveryManager::setDelegate(KRDiscoveryProtocol* delegate)
{
    m_delegate = delegate;
}

void KRDiscoveryManager::createSocket()
{
    if (forwardedToOwnerThread([this] { createSocket(); }))
        return;
    m_discoverySocket.reset(new KRUDPMulticastSocket(m_address, m_port));
    // Replies are handled from the start, even before a search.
    m_discoverySocket->setDelegate(this);
}

void KRDiscoveryManager::startDiscovery()
{
    if (forwardedToOwnerThread([this] { startDiscovery(); }))
        return;
    KR_LOG_DEBUG(QStringLiteral("Starting discovery"));
    if (!m_discoverySocket)
        createSocket();
    m_discoverySocket->setDelegate(this);
}

void KRDiscoveryManager::stopDiscovery()
{
    if (forwardedToOwnerThread([this] { stopDiscovery(); }))
        return;
    KR_LOG_DEBUG(QStringLiteral("Stopping discovery"));
    m_discoverySocket.reset();
}

void KRDiscoveryManager::doDiscovery()
{
    if (forwardedToOwnerThread([this] { doDiscovery(); }))
        return;
    KR_LOG_INFO(QStringLiteral("Doing discovery."));
    {
        QMutexLocker locker(&m_tableLock);
        clearHeardLocked();
    }
    stopDiscovery();
    startDiscovery();
    destroyTimer();
    m_firstTimer.reset(new ClockTimer([this] { discoveryTimer(); }));
    m_firstTimer->start(kFirstDiscoveryDelay, false);
    m_repeatingTimer.reset(new ClockTimer([this] { discoveryTimer(); }));
    m_repeatingTimer->start(kDiscoveryInterval, true);
}

void KRDiscoveryManager::doDiscoveryIfNecessary()
{
    bool empty;
    {
        QMutexLocker locker(&m_tableLock);
        empty = m_allKnownKavros.isEmpty();
    }
    if (empty)
        doDiscovery();
}

void KRDiscoveryManager::destroyTimer()
{
    if (forwardedToOwnerThread([this] { destroyTimer(); }))
        return;
    m_timerCalledNr = 0;
    m_firstTimer.reset();
    m_repeatingTimer.reset();
}

void KRDiscoveryManager::discoveryTimer()
{
    ++m_timerCalledNr;
    bool haveAppliance;
    {
        QMutexLocker locker(&m_tableLock);
        haveAppliance = !m_allKnownKavros.isEmpty();
    }
    if (m_timerCalledNr > kMaxDiscoveryTicks || (haveAppliance && m_timerCalledNr > 1)) {
        destroyTimer();
        return;
    }
    if (!m_discoverySocket) {
        KR_LOG_INFO(QStringLiteral("m_discoverySocket was nil!"));
        startDiscovery();
    }
    KR_LOG_INFO(QStringLiteral("Try no. %1 for the timer").arg(m_timerCalledNr));
    m_lastRescanTicks = quint32(Clock::ticks());
    {
        // The client lists the appliances afresh from this tick on.
        QMutexLocker locker(&m_tableLock);
        m_toldUnconnected.clear();
    }
    const bool ready = m_isNetworkReady;
    if (m_delegate)
        m_delegate->willDoDiscovery(ready);
    if (ready)
        sendOnSocket(discoveryMessage().toUtf8());
    else
        KR_LOG_INFO(QStringLiteral("Cannot do discovery. Network is down."));
}

QString KRDiscoveryManager::discoveryMessage() const
{
    return QString::asprintf(kKavroDiscoveryMessage, 2, 2, 145, 0);
}

void KRDiscoveryManager::sendOnSocket(const QByteArray& data)
{
    if (m_discoverySocket)
        m_discoverySocket->send(data);
}

QList<KRKavroConfiguration> KRDiscoveryManager::getAllKnownDevices() const
{
    QMutexLocker locker(&m_tableLock);
    return m_allKnownKavros.values();
}

std::optional<KRKavroConfiguration> KRDiscoveryManager::getDeviceWithId(const QString& serial) const
{
    QMutexLocker locker(&m_tableLock);
    const auto found = m_allKnownKavros.constFind(serial);
    if (found == m_allKnownKavros.constEnd())
        return std::nullopt;
    return *found;
}

std::optional<KRKavroConfiguration> KRDiscoveryManager::takeCandidateWithId(const QString& serial)
{
    QMutexLocker locker(&m_tableLock);
    auto found = m_candidates.find(serial);
    if (found == m_candidates.end() || found->isEmpty())
        return std::nullopt;
    const KRKavroConfiguration candidate = found->takeFirst();
    if (found->isEmpty())
        m_candidates.erase(found);
    return candidate;
}

bool KRDiscoveryManager::hasCandidateWithId(const QString& serial) const
{
    QMutexLocker locker(&m_tableLock);
    return m_candidates.contains(serial);
}

void KRDiscoveryManager::confirmDeviceAddress(const KRKavroConfiguration& configuration)
{
    const QString serial = configuration.getSerial();
    const QString address = configuration.getIpAddress();
    if (serial.isNull() || address.isEmpty())
        return;
    QMutexLocker locker(&m_tableLock);
    const QString previous = m_checkedAddresses.value(serial);
    m_checkedAddresses.insert(serial, address);
    forgetUnconnectedLocked(serial);
    if (previous != address && !previous.isNull())
        KR_LOG_INFO(QStringLiteral("Dromo %1 passed the key check at %2: its address is no longer %3")
                        .arg(serial, address, previous));
    // The entry heard from another address gives way; a search heard nothing yet: none is made.
    bool wasHeard = m_allKnownKavros.contains(serial);
    auto candidates = m_candidates.find(serial);
    if (candidates != m_candidates.end()) {
        wasHeard = candidates->removeIf([&](const KRKavroConfiguration& other) { return other.getIpAddress() == address; }) > 0
                   || wasHeard;
        if (candidates->isEmpty())
            m_candidates.erase(candidates);
    }
    if (wasHeard)
        m_allKnownKavros.insert(serial, configuration);
}

void KRDiscoveryManager::rememberCheckedAddress(const QString& serial, const QString& address)
{
    if (serial.isNull() || address.isEmpty())
        return;
    QMutexLocker locker(&m_tableLock);
    m_checkedAddresses.insert(serial, address);
    forgetUnconnectedLocked(serial);
}

bool KRDiscoveryManager::acceptsLocked(const KRKavroConfiguration& configuration, const QString& sourceAddress)
{
    const QString serial = configuration.getSerial();
    const auto checked = m_checkedAddresses.constFind(serial);
    if (checked == m_checkedAddresses.constEnd())
        return true;
    const QString named = configuration.getIpAddress();
    if (sameAddress(sourceAddress, *checked) && sameAddress(named, *checked))
        return true;
    if (!sameAddress(sourceAddress, named)) {
        // Sent on behalf of an address by another host: nothing in it is the appliance's.
        if (!m_loggedElsewhere.contains(serial)) {
            m_loggedElsewhere.insert(serial);
            KR_LOG_WARN(QStringLiteral("Ignoring answers for dromo %1 from %2 naming the address %3: its key was "
                                       "checked at %4, and only its answers from there count")
                            .arg(serial, sourceAddress, named.left(64), *checked));
        }
        return false;
    }
    QList<KRKavroConfiguration>& candidates = m_candidates[serial];
    const auto same = std::find_if(candidates.begin(), candidates.end(), [&](const KRKavroConfiguration& other) {
        return other.getIpAddress() == configuration.getIpAddress();
    });
    if (same != candidates.end()) {
        *same = configuration;
        return false;
    }
    if (candidates.size() >= kMaxCandidates)
        return false;
    candidates.append(configuration);
    KR_LOG_WARN(QStringLiteral("Dromo %1 answered from %2, but its key was last checked at %3: that address stays in "
                               "use until a session at the new one passes the key check")
                    .arg(serial, configuration.getIpAddress().left(64), *checked));
    return false;
}

void KRDiscoveryManager::heardUnconnectedLocked(const QString& serial, const QString& sourceAddress)
{
    m_unconnected.removeIf([&](const Heard& heard) { return heard.serial == serial; });
    m_unconnected.append({serial, sourceAddress});
    qsizetype fromThere = 0;
    for (const Heard& heard : std::as_const(m_unconnected))
        fromThere += heard.sourceAddress == sourceAddress ? 1 : 0;
    for (qsizetype i = 0; fromThere > kMaxUnconnectedPerAddress && i < m_unconnected.size();) {
        if (m_unconnected.at(i).sourceAddress != sourceAddress) {
            ++i;
            continue;
        }
        m_allKnownKavros.remove(m_unconnected.takeAt(i).serial);
        --fromThere;
    }
    while (m_unconnected.size() > kMaxUnconnected)
        m_allKnownKavros.remove(m_unconnected.takeFirst().serial);
}

void KRDiscoveryManager::forgetUnconnectedLocked(const QString& serial)
{
    m_unconnected.removeIf([&](const Heard& heard) { return heard.serial == serial; });
    m_toldUnconnected.remove(serial);
}

void KRDiscoveryManager::clearHeardLocked()
{
    m_allKnownKavros.clear();
    m_candidates.clear();
    m_unconnected.clear();
    m_toldUnconnected.clear();
    m_loggedElsewhere.clear();
}

quint32 KRDiscoveryManager::getLastRescanTicks() const
{
    return m_lastRescanTicks;
}

void KRDiscoveryManager::networkReady(bool isNetworkReady)
{
    m_isNetworkReady = isNetworkReady;
    if (!isNetworkReady) {
        QMutexLocker locker(&m_tableLock);
        clearHeardLocked();
    }
}

void KRDiscoveryManager::configureDevice(const KRKavroConfiguration& configuration)
{
    if (forwardedToOwnerThread([this, configuration] { configureDevice(configuration); }))
        return;
    QString message;
    NSCatMutableString::appendXmlElement(message, TAG_VORNEX_CONFIG,
                                         QVariantMap {{ATTRIBUTE_RESP_TYPE, QStringLiteral("multicast")}}, false);
    message += configuration.toXml();
    NSCatMutableString::appendXmlEndElement(message, TAG_VORNEX_CONFIG);
    KR_LOG_INFO(QStringLiteral("Configuring device with XML:\n%1").arg(NSCatString::formatXML(message)));
    sendOnSocket(message.toUtf8());
}

void KRDiscoveryManager::udpMulticastSocketHasData(const QByteArray& data, const QString& sourceAddress)
{
    if (data.isEmpty()) {
        KR_LOG_ERROR(QStringLiteral("NULL data received"));
        return;
    }
    NSExXMLParser parser(data);
    parser.setDelegate(this);
    if (!parser.parse()) {
        KR_LOG_ERROR(QStringLiteral("Error parsing the received data.\nParser error = %1.").arg(parser.parserError()));
        return;
    }
    // Requests of other computers carry no reply type.
    if (parser.getRespType().isNull())
        return;
    KRKavroConfiguration configuration = parser.getConfiguration();
    const QString serial = configuration.getSerial();
    if (serial.isNull()) {
        KR_LOG_INFO(QStringLiteral("Ignoring a discovery reply without unique id, MAC address or serial"));
        return;
    }
    dropUnsafeUpdateLink(configuration);
    bool tell = true;
    {
        QMutexLocker locker(&m_tableLock);
        if (!acceptsLocked(configuration, sourceAddress))
            return;
        const bool unconnected = !m_checkedAddresses.contains(serial);
        if (unconnected)
            heardUnconnectedLocked(serial, sourceAddress);
        const auto known = m_allKnownKavros.constFind(serial);
        const bool changed = known != m_allKnownKavros.constEnd();
        if (changed && known->isEqual(configuration))
            return;
        m_allKnownKavros.insert(serial, configuration);
        if (changed)
            KR_LOG_INFO(QStringLiteral("Dromo with id %1 and name %2 was changed").arg(serial, configuration.getHumanName()));
        else
            KR_LOG_INFO(QStringLiteral("New dromo with id %1 and name %2").arg(serial, configuration.getHumanName()));
        if (unconnected) {
            tell = !m_toldUnconnected.contains(serial) && m_toldUnconnected.size() < kMaxUnconnectedTold;
            if (tell)
                m_toldUnconnected.insert(serial);
        }
    }
    if (tell && m_delegate)
        m_delegate->discoveryManagerHasNewDevice(configuration);
}

void KRDiscoveryManager::parser(NSExXMLParser& parser, const QString& elementName, const QString&, const QString&,
                                const QMap<QString, QString>& attributes)
{
    if (parser.getConfiguration().handleElement(elementName, attributes))
        return;
    if (elementName == TAG_VORNEX_RESPONSE && attributes.contains(ATTRIBUTE_RESP_TYPE))
        parser.setRespType(attributes.value(ATTRIBUTE_RESP_TYPE));
}
