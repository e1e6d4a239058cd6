/*
 * Runs the search for appliances and decides which answers reach the table and the delegate. Each
 * timer tick multicasts a request; each datagram is parsed through the parser callback, judged
 * against the checked address of its serial, weighed against the bounds for appliances never
 * connected, and only then stored and told. Socket and timers belong to the thread that owns the
 * object, so methods acting on them re-queue themselves there, while the tables are shared between
 * threads under m_tableLock. Methods ending in Locked expect that lock to be held, and it is
 * released before the delegate is called.
 */
#include "service/protocol/KRDiscoveryManager.h"

#include "core/util/KRLog.h"
#include "core/util/NSCatMutableString.h"
#include "core/util/NSCatString.h"
#include "platform/RunLoop.h"

#include <QRandomGenerator>
#include <QThread>
#include <QUrl>

#include <algorithm>

#include <arpa/inet.h>

KR_DEFINE_LOGGER("KRDiscoveryManager")

namespace {

// Also the quiet time doDiscoveryIfQuiet keeps after the last tick: 60 s are 3600 clock ticks.
constexpr double kDiscoveryInterval = 60.0;
constexpr double kFirstDiscoveryDelay = 0.5;
// Ticks that may send a request; the fifth one, at 240 s, only ends a search that found nothing.
constexpr int kMaxDiscoveryTicks = 4;
// Answers kept aside for one serial: a host announcing ever new addresses holds no more.
constexpr qsizetype kMaxCandidates = 8;
// How many answers naming their sender the memory of answers heard lately holds: a few
// thousand new serials between two answers of an appliance leave it remembered.
constexpr size_t kRecentlyHeard = 8192;

// The update link of an answer reaches the user as a link to open: only a web address.
void dropUnsafeUpdateLink(KRKavroConfiguration& configuration)
{
    const QString link = configuration.getUpdateUrl();
    // No link at all is fine and needs no warning.
    if (link.isEmpty())
        return;
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The host is checked as well because a text such as "http:" alone has an accepted scheme but
    // leads nowhere.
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
    // If either text is no IPv4 address, only identical texts match, and two empty ones do not: a
    // missing address must not pass for the checked one.
    if (::inet_pton(AF_INET, one.toLatin1().constData(), &first) != 1
        || ::inet_pton(AF_INET, other.toLatin1().constData(), &second) != 1)
        return !one.isEmpty() && one == other;
    return first.s_addr == second.s_addr;
}

} // namespace

// Created on the first call and never destroyed. The thread making that call becomes the owner
// thread to which socket and timer work is queued, so it needs a running event loop.
KRDiscoveryManager* KRDiscoveryManager::getInstance()
{
    static KRDiscoveryManager* instance = new KRDiscoveryManager();
    return instance;
}

// The ring of recent answers gets its full size here and is never resized. The random seed makes
// the hashes kept in it differ from one run to the next.
KRDiscoveryManager::KRDiscoveryManager(const QString& address, int port)
    : m_address(address),
      m_port(port),
      m_recentlyHeard(kRecentlyHeard, 0),
      m_recentSeed(size_t(QRandomGenerator::system()->generate64()))
{
    createSocket();
}

KRDiscoveryManager::~KRDiscoveryManager() = default;

void KRDiscoveryManager::SocketReleaser::operator()(KRUDPMulticastSocket* socket) const
{
    // Deletion waits for the event loop, so the delegate is cleared first: a datagram arriving in
    // between must not reach the manager, which may already have a new socket or be gone.
    socket->setDelegate(nullptr);
    socket->deleteLater();
}

void KRDiscoveryManager::TimerReleaser::operator()(ClockTimer* timer) const
{
    // Stopped at once, because the object lives on until the event loop deletes it and must not
    // tick for a search that has ended.
    timer->stop();
    timer->deleteLater();
}

// A caller has to return when this gives true: the queued call enters the same method again on the
// owner thread, where the answer is false and the work is done. The first caller does not wait, so
// it can't count on the effect being there when the method returns.
bool KRDiscoveryManager::forwardedToOwnerThread(std::function<void()> call)
{
    if (QThread::currentThread() == thread())
        return false;
    RunLoop::perform(this, std::move(call));
    return true;
}

// The delegate is not owned: it must outlive its use here or be replaced by null, which is
// accepted and means nobody is told.
void KRDiscoveryManager::setDelegate(KRDiscoveryProtocol* delegate)
{
    m_delegate = delegate;
}

void KRDiscoveryManager::setHasApplianceKey(HasApplianceKey hasApplianceKey)
{
    QMutexLocker locker(&m_tableLock);
    m_hasApplianceKey = std::move(hasApplianceKey);
}

void KRDiscoveryManager::createSocket()
{
    if (forwardedToOwnerThread([this] { createSocket(); }))
        return;
    m_discoverySocket.reset(new KRUDPMulticastSocket(m_address, m_port));
    // Replies are handled from the start, even before a search.
    m_discoverySocket->setDelegate(this);
}

// Opens the socket if there is none and listens; it sends no request and starts no timer, which is
// left to doDiscovery.
void KRDiscoveryManager::startDiscovery()
{
    if (forwardedToOwnerThread([this] { startDiscovery(); }))
        return;
    KR_LOG_DEBUG(QStringLiteral("Starting discovery"));
    if (!m_discoverySocket)
        createSocket();
    m_discoverySocket->setDelegate(this);
}

// Closes only the socket. Running timers go on, and the next tick that is to send a request opens
// a new socket.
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
        // Cleared before the socket is replaced, so that the new search starts from an empty
        // table. Checked addresses and the memory of recent answers are kept.
        clearHeardLocked();
    }
    stopDiscovery();
    startDiscovery();
    destroyTimer();
    // With no answer the ticks come at 0.5, 60, 120, 180 and 240 s: the single-shot timer gives
    // the first and the repeating one the rest. Both count in m_timerCalledNr, which destroyTimer
    // has just set to zero.
    m_firstTimer.reset(new ClockTimer([this] { discoveryTimer(); }));
    m_firstTimer->start(kFirstDiscoveryDelay, false);
    m_repeatingTimer.reset(new ClockTimer([this] { discoveryTimer(); }));
    m_repeatingTimer->start(kDiscoveryInterval, true);
}

// Looks only at the table, so candidates kept aside do not count, and a search still without
// answers is started over. The lock is let go before doDiscovery, which takes the same
// non-recursive mutex.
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

void KRDiscoveryManager::doDiscoveryIfQuiet()
{
    if (forwardedToOwnerThread([this] { doDiscoveryIfQuiet(); }))
        return;
    if (isSearching())
        return;
    const quint32 lastRequest = m_lastRescanTicks;
    // Unsigned subtraction stays right when the tick counter wraps: from 4294967000 to 200 gives
    // 496 ticks, about 8 s.
    const quint32 sinceLastRequest = quint32(Clock::ticks()) - lastRequest;
    // Zero stands for no tick so far, in which case the search starts at once. Otherwise 1800
    // ticks since the last one, 30 s, are too few and 3600 are enough.
    if (lastRequest != 0 && sinceLastRequest < quint32(kDiscoveryInterval * 60)) {
        KR_LOG_DEBUG(QStringLiteral("The last discovery request went out %1 s ago: not searching again yet")
                         .arg(sinceLastRequest / 60));
        return;
    }
    doDiscovery();
}

// Ends the search: isSearching is false afterwards and the next search counts its ticks from one.
// A tick calls this from inside its own timer, which is why TimerReleaser defers the deletion.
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
    // The first tick always sends, even if an appliance announced itself before it. An answer to
    // that request makes the second tick, at 60 s, end the search without another one; candidates
    // kept aside do not end it.
    if (m_timerCalledNr > kMaxDiscoveryTicks || (haveAppliance && m_timerCalledNr > 1)) {
        destroyTimer();
        return;
    }
    // stopDiscovery may have closed the socket while the timers went on.
    if (!m_discoverySocket) {
        KR_LOG_INFO(QStringLiteral("m_discoverySocket was nil!"));
        startDiscovery();
    }
    KR_LOG_INFO(QStringLiteral("Try no. %1 for the timer").arg(m_timerCalledNr));
    // Noted before the network state is looked at, so a tick on a network that is down also starts
    // the quiet time.
    m_lastRescanTicks = quint32(Clock::ticks());
    {
        // The client lists the appliances afresh from this tick on.
        QMutexLocker locker(&m_tableLock);
        clearToldLocked();
    }
    // Read once, so that what the delegate is told and whether the request is sent agree even if
    // networkReady is called in between.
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
    // The four numbers make the version read 2.2.145.0.
    return QString::asprintf(kKavroDiscoveryMessage, 2, 2, 145, 0);
}

void KRDiscoveryManager::sendOnSocket(const QByteArray& data)
{
    // Without a socket the data is dropped silently.
    if (m_discoverySocket)
        m_discoverySocket->send(data);
}

QList<KRKavroConfiguration> KRDiscoveryManager::getAllKnownDevices() const
{
    QMutexLocker locker(&m_tableLock);
    QList<KRKavroConfiguration> devices = m_allKnownKavros.values();
    for (auto candidates = m_candidates.cbegin(); candidates != m_candidates.cend(); ++candidates)
        if (!candidates->isEmpty() && !m_allKnownKavros.contains(candidates.key()))
            devices.append(candidates->first());
    return devices;
}

std::optional<KRKavroConfiguration> KRDiscoveryManager::getDeviceWithId(const QString& serial) const
{
    QMutexLocker locker(&m_tableLock);
    const auto found = m_allKnownKavros.constFind(serial);
    if (found == m_allKnownKavros.constEnd())
        return std::nullopt;
    return *found;
}

// Each call uses up one answer, so repeated calls walk through the other addresses until none is
// left; a later answer from such an address puts it back.
std::optional<KRKavroConfiguration> KRDiscoveryManager::takeCandidateWithId(const QString& serial)
{
    QMutexLocker locker(&m_tableLock);
    auto found = m_candidates.find(serial);
    if (found == m_candidates.end() || found->isEmpty())
        return std::nullopt;
    const KRKavroConfiguration candidate = found->takeFirst();
    // An emptied list has to go, since hasCandidateWithId only asks whether the serial has a list.
    if (found->isEmpty())
        m_candidates.erase(found);
    return candidate;
}

bool KRDiscoveryManager::hasCandidateWithId(const QString& serial) const
{
    QMutexLocker locker(&m_tableLock);
    return m_candidates.contains(serial);
}

bool KRDiscoveryManager::isCheckedAddress(const QString& serial, const QString& address) const
{
    QMutexLocker locker(&m_tableLock);
    const auto checked = m_checkedAddresses.constFind(serial);
    return checked != m_checkedAddresses.constEnd() && sameAddress(address, *checked);
}

void KRDiscoveryManager::confirmDeviceAddress(const KRKavroConfiguration& configuration)
{
    const QString serial = configuration.getSerial();
    const QString address = configuration.getIpAddress();
    if (serial.isNull() || address.isEmpty())
        return;
    QMutexLocker locker(&m_tableLock);
    // Null when no address was checked before, which keeps the first check from being logged as a
    // move.
    const QString previous = m_checkedAddresses.value(serial);
    m_checkedAddresses.insert(serial, address);
    // From here on the appliance no longer counts among those never connected, so the bounds can't
    // push its table entry out.
    forgetUnconnectedLocked(serial);
    if (previous != address && !previous.isNull())
        KR_LOG_INFO(QStringLiteral("Dromo %1 passed the key check at %2: its address is no longer %3")
                        .arg(serial, address, previous));
    // The entry heard from another address gives way; a search heard nothing yet: none is made.
    bool wasHeard = m_allKnownKavros.contains(serial);
    auto candidates = m_candidates.find(serial);
    if (candidates != m_candidates.end()) {
        // The removal stands before the "or" on purpose: with wasHeard first, a serial already in
        // the table would skip it and leave the confirmed address among the candidates.
        wasHeard = candidates->removeIf([&](const KRKavroConfiguration& other) { return other.getIpAddress() == address; }) > 0
                   || wasHeard;
        if (candidates->isEmpty())
            m_candidates.erase(candidates);
    }
    if (wasHeard)
        m_allKnownKavros.insert(serial, configuration);
}

// Leaves table and candidates alone; it only decides how later answers for the serial are judged.
void KRDiscoveryManager::rememberCheckedAddress(const QString& serial, const QString& address)
{
    if (serial.isNull() || address.isEmpty())
        return;
    QMutexLocker locker(&m_tableLock);
    m_checkedAddresses.insert(serial, address);
    forgetUnconnectedLocked(serial);
}

// With A checked: an answer from A naming A is taken, one from B naming B is kept aside, and one
// from B naming A or from A naming B is dropped. A serial without a checked address is taken from
// anywhere and bounded later.
KRDiscoveryManager::Verdict KRDiscoveryManager::acceptsLocked(const KRKavroConfiguration& configuration,
                                                             const QString& sourceAddress)
{
    const QString serial = configuration.getSerial();
    const auto checked = m_checkedAddresses.constFind(serial);
    if (checked == m_checkedAddresses.constEnd())
        return Verdict::Take;
    const QString named = configuration.getIpAddress();
    if (sameAddress(sourceAddress, *checked) && sameAddress(named, *checked))
        return Verdict::Take;
    if (!sameAddress(sourceAddress, named)) {
        // Sent on behalf of an address by another host: nothing in it is the appliance's.
        if (!m_loggedElsewhere.contains(serial)) {
            m_loggedElsewhere.insert(serial);
            KR_LOG_WARN(QStringLiteral("Ignoring answers for dromo %1 from %2 naming the address %3: its key was "
                                       "checked at %4, and only its answers from there count")
                            .arg(serial, sourceAddress, named.left(64), *checked));
        }
        return Verdict::Dropped;
    }
    // This may create an empty list, but then the append below is certain to run, so no empty list
    // stays behind.
    QList<KRKavroConfiguration>& candidates = m_candidates[serial];
    const auto same = std::find_if(candidates.begin(), candidates.end(), [&](const KRKavroConfiguration& other) {
        return other.getIpAddress() == configuration.getIpAddress();
    });
    // Replaced in place: a repeated answer updates the description without losing its turn in
    // takeCandidateWithId.
    if (same != candidates.end()) {
        *same = configuration;
        return Verdict::KeptAside;
    }
    // When eight addresses are held, a ninth is refused rather than pushing out an older one.
    if (candidates.size() >= kMaxCandidates)
        return Verdict::Dropped;
    candidates.append(configuration);
    KR_LOG_WARN(QStringLiteral("Dromo %1 answered from %2, but its key was last checked at %3: that address stays in "
                               "use until a session at the new one passes the key check")
                    .arg(serial, configuration.getIpAddress().left(64), *checked));
    return Verdict::KeptAside;
}

// Records the answer as well as asking about it, so it must run once per answer. The ring gives
// the order of forgetting and m_recentCounts a quick lookup; the two must change together.
bool KRDiscoveryManager::heardRecentlyLocked(const QString& serial, const QString& sourceAddress)
{
    // The zero character keeps the parts apart: serial "12" with sender "3" would otherwise give
    // the same text as "1" with "23".
    const quint64 key = qHash(serial + QChar(0) + sourceAddress, m_recentSeed);
    // Asked before the oldest slot is cleared and the new one written, so that the answer neither
    // finds itself nor misses its last earlier record.
    const bool heard = m_recentCounts.contains(key);
    // The oldest answer makes room.
    quint64& slot = m_recentlyHeard[m_recentNext];
    // Until the ring has gone round once, the slot holds its initial zero and no answer, so there
    // is nothing to count down.
    if (m_recentFilled) {
        const auto oldest = m_recentCounts.find(slot);
        // One key may fill several slots: heard three times it counts 3, and losing the oldest
        // slot leaves 2, so it is still remembered. It is erased only with its last slot.
        if (oldest != m_recentCounts.end() && --*oldest == 0)
            m_recentCounts.erase(oldest);
    }
    slot = key;
    ++m_recentCounts[key];
    m_recentNext = (m_recentNext + 1) % m_recentlyHeard.size();
    m_recentFilled = m_recentFilled || m_recentNext == 0;
    return heard;
}

bool KRDiscoveryManager::heardUnconnectedLocked(const QString& serial, const QString& sourceAddress, Standing standing,
                                                bool keyed)
{
    // Taken out and appended again, so a serial has one entry and the list stays in order of
    // hearing, with the latest sender, standing and key state.
    m_unconnected.removeIf([&](const Heard& heard) { return heard.serial == serial; });
    m_unconnected.append({serial, sourceAddress, standing, keyed});
    // The one to go among those the filter picks: one without a key while there is one,
    // then an established one while they hold more than their places, else the least
    // standing, the least recently heard first.
    const auto forgetOne = [&](const std::function<bool(const Heard&)>& picked) {
        const bool withoutKey = std::any_of(m_unconnected.cbegin(), m_unconnected.cend(),
                                            [&](const Heard& heard) { return picked(heard) && !heard.keyed; });
        // While one picked has no key, this leaves those without a key; otherwise all picked have
        // one and this leaves all of them.
        const auto among = [&](const Heard& heard) { return picked(heard) && heard.keyed != withoutKey; };
        qsizetype established = 0;
        for (const Heard& heard : std::as_const(m_unconnected))
            established += among(heard) && heard.standing == Standing::Established ? 1 : 0;
        qsizetype victim = -1;
        for (qsizetype i = 0; i < m_unconnected.size(); ++i) {
            const Heard& heard = m_unconnected.at(i);
            if (!among(heard))
                continue;
            if (established > kMaxEstablished) {
                if (heard.standing == Standing::Established) {
                    victim = i;
                    break;
                }
            } else if (victim < 0 || heard.standing < m_unconnected.at(victim).standing) {
                victim = i;
            }
        }
        // The loops below run only while a bound is exceeded, so there is always a victim. Its
        // table entry goes with it, which keeps table and list in step.
        m_allKnownKavros.remove(m_unconnected.at(victim).serial);
        m_unconnected.removeAt(victim);
    };
    const auto fromThere = [&](const Heard& heard) { return heard.sourceAddress == sourceAddress; };
    const auto anyOne = [](const Heard&) { return true; };
    // Those with a key hold none of the established places.
    const auto established = [](const Heard& heard) { return heard.standing == Standing::Established && !heard.keyed; };
    // The sender's own bound comes first: a fifth serial from one address costs one of that
    // address's five, not another sender's appliance.
    while (std::count_if(m_unconnected.cbegin(), m_unconnected.cend(), fromThere) > kMaxUnconnectedPerAddress)
        forgetOne(fromThere);
    while (m_unconnected.size() > kMaxUnconnected
           || std::count_if(m_unconnected.cbegin(), m_unconnected.cend(), established) > kMaxEstablished)
        forgetOne(anyOne);
    // The new entry was appended last and serials are unique here, so another serial at the end
    // means the new one was the victim.
    return m_unconnected.last().serial == serial;
}

bool KRDiscoveryManager::tellsUnconnectedLocked(const QString& serial, const QString& sourceAddress, Standing standing,
                                                bool keyed)
{
    if (m_toldUnconnected.contains(serial))
        return false;
    // Those with a key are taken off, since they use none of the places counted below.
    const qsizetype toldWithoutKey = m_toldUnconnected.size() - m_toldKeyed;
    if (keyed) {
        ++m_toldKeyed;
    } else if (standing == Standing::Established) {
        // Their places are kept for them, so that a flood of new serials does not hide them.
        if (toldWithoutKey >= kMaxUnconnectedTold)
            return false;
        ++m_toldEstablished;
    } else {
        // One not established needs a free place both among its sender's 4 and among the 24 (32
        // less 8) open to such appliances. A fifth serial from one sender is therefore stored but
        // not told until the counts are cleared.
        qsizetype& fromThere = m_toldPerAddress[sourceAddress];
        if (fromThere >= kMaxUnconnectedToldPerAddress
            || toldWithoutKey - m_toldEstablished >= kMaxUnconnectedTold - kMaxEstablished) {
            // The lookup above created this zero count; removing it keeps refused senders from
            // piling up in the hash.
            if (fromThere == 0)
                m_toldPerAddress.remove(sourceAddress);
            return false;
        }
        ++fromThere;
    }
    m_toldUnconnected.insert(serial);
    return true;
}

void KRDiscoveryManager::forgetUnconnectedLocked(const QString& serial)
{
    m_unconnected.removeIf([&](const Heard& heard) { return heard.serial == serial; });
    m_toldUnconnected.remove(serial);
}

// Sets and counts are cleared together because tellsUnconnectedLocked works out free places from
// their differences.
void KRDiscoveryManager::clearToldLocked()
{
    m_toldUnconnected.clear();
    m_toldPerAddress.clear();
    m_toldEstablished = 0;
    m_toldKeyed = 0;
    m_toldElsewhere.clear();
}

void KRDiscoveryManager::clearHeardLocked()
{
    m_allKnownKavros.clear();
    m_candidates.clear();
    m_unconnected.clear();
    clearToldLocked();
    m_loggedElsewhere.clear();
}

quint32 KRDiscoveryManager::getLastRescanTicks() const
{
    return m_lastRescanTicks;
}

// Socket and timers are left alone: a running search goes on ticking but sends nothing while the
// network is down, and true starts no search by itself.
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
    // The description is captured by value, since the caller's object may be gone when the queued
    // call runs.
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
    // The parser calls back into parser() for its elements while parse() runs; the description and
    // reply type read below were gathered there.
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
    HasApplianceKey hasApplianceKey;
    {
        QMutexLocker locker(&m_tableLock);
        hasApplianceKey = m_hasApplianceKey;
    }
    // Asked without the table's lock: the key store has a lock of its own.
    const bool keyed = hasApplianceKey && hasApplianceKey(serial);
    bool tell = true;
    {
        QMutexLocker locker(&m_tableLock);
        switch (acceptsLocked(configuration, sourceAddress)) {
        case Verdict::Take:
            break;
        case Verdict::KeptAside:
            // Not heard at its checked address in this search: the client hears where it
            // answered rather than of no appliance at all.
            tell = !m_allKnownKavros.contains(serial) && !m_toldElsewhere.contains(serial);
            if (tell)
                m_toldElsewhere.insert(serial);
            // The delegate is called without the lock, so that it may call back into methods that
            // take it.
            locker.unlock();
            if (tell && m_delegate)
                m_delegate->discoveryManagerHasNewDevice(configuration);
            return;
        case Verdict::Dropped:
            return;
        }
        const bool unconnected = !m_checkedAddresses.contains(serial);
        Standing standing = Standing::Elsewhere;
        if (unconnected) {
            // Only an answer naming its own sender is recorded as heard: the first gives
            // HeardOnce, and a second while the first is remembered gives Established.
            if (sameAddress(sourceAddress, configuration.getIpAddress()))
                standing = heardRecentlyLocked(serial, sourceAddress) ? Standing::Established : Standing::HeardOnce;
            // An answer sent on behalf of another address does not displace one heard from
            // the address it names.
            const auto held = std::find_if(m_unconnected.cbegin(), m_unconnected.cend(),
                                           [&](const Heard& heard) { return heard.serial == serial; });
            // Returns before the list is touched, so the entry heard from its own address keeps
            // sender, standing and place.
            if (standing == Standing::Elsewhere && held != m_unconnected.cend() && held->standing != Standing::Elsewhere)
                return;
            if (!heardUnconnectedLocked(serial, sourceAddress, standing, keyed))
                return;
        }
        const auto known = m_allKnownKavros.constFind(serial);
        const bool changed = known != m_allKnownKavros.constEnd();
        // An unchanged description has already renewed its place in m_unconnected above, so
        // returning here does not make the appliance look long unheard.
        if (changed && known->isEqual(configuration))
            return;
        m_allKnownKavros.insert(serial, configuration);
        if (changed)
            KR_LOG_INFO(QStringLiteral("Dromo with id %1 and name %2 was changed").arg(serial, configuration.getHumanName()));
        else
            KR_LOG_INFO(QStringLiteral("New dromo with id %1 and name %2").arg(serial, configuration.getHumanName()));
        // A checked appliance skips these limits: the delegate is told of every change to it.
        if (unconnected)
            tell = tellsUnconnectedLocked(serial, sourceAddress, standing, keyed);
    }
    if (tell && m_delegate)
        m_delegate->discoveryManagerHasNewDevice(configuration);
}

void KRDiscoveryManager::parser(NSExXMLParser& parser, const QString& elementName, const QString&, const QString&,
                                const QMap<QString, QString>& attributes)
{
    if (parser.getConfiguration().handleElement(elementName, attributes))
        return;
    // Looked at only when the description did not use the element. A configuration message carries
    // the same attribute on another element, so it is not taken for a reply here.
    if (elementName == TAG_VORNEX_RESPONSE && attributes.contains(ATTRIBUTE_RESP_TYPE))
        parser.setRespType(attributes.value(ATTRIBUTE_RESP_TYPE));
}
