#pragma once

#include "core/records/KRKavroConfiguration.h"
#include "platform/Clock.h"
#include "service/protocol/KRUDPMulticastSocket.h"
#include "service/protocol/NSExXMLParser.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The multicast group and port of discovery, used for sending and for receiving.
inline const QString kKavroMulticastAddress = QStringLiteral("231.4.2.0");
constexpr int kKavroMulticastPort = 19430;
// Filled with the client software version.
inline const char* const kKavroDiscoveryMessage = "<vornex-discover mac-client-version=\"%d.%d.%d.%d\" />";

inline const QString TAG_VORNEX_RESPONSE = QStringLiteral("vornex-response");
inline const QString TAG_VORNEX_CONFIG = QStringLiteral("vornex-config");
inline const QString ATTRIBUTE_RESP_TYPE = QStringLiteral("respType");

// Told of each discovery tick and of each appliance that is new or changed.
class KRDiscoveryProtocol {
public:
    virtual ~KRDiscoveryProtocol() = default;
    virtual void willDoDiscovery(bool networkReady) = 0;
    virtual void discoveryManagerHasNewDevice(const KRKavroConfiguration& configuration) = 0;
};

// Finds the appliances of the local network: multicasts a discovery request, keeps the
// appliances that answer keyed by serial, and multicasts configuration messages.
//
// Any host of the network can answer for any serial. An appliance whose key a session
// has checked keeps the address where that happened, and is heard only from there: an
// answer for it is taken only when the datagram came from that address and names it. One
// sent from the address it names, another than the checked one, is kept aside as a
// candidate, tried only when the known address fails, and taken once a session there
// passes the key check (confirmDeviceAddress); any other is dropped. An update link that
// is not http or https is dropped from every answer.
//
// Appliances never connected are bounded: a few per sending address and kMaxUnconnected in
// all. When one must go, an answer that did not come from the address it names goes
// first, then one heard once, and an appliance heard again from the address it names
// (established) last, the least recently heard first within each: a flood of new serials
// does not push out an appliance that keeps answering from its own address. Established
// ones hold at most kMaxEstablished places. An answer that does not come from the address
// it names does not replace one that did. A serial with a key on this computer (the
// appliance the user set up this computer for; see setHasApplianceKey) outranks all of
// these: it goes only when every other one in question has a key too, and takes none of
// the established places.
//
// The delegate hears of each appliance never connected at most once between two ticks of
// a search (the client lists them afresh at each tick), of kMaxUnconnectedTold of them at
// most: kMaxEstablished of those places are kept for established appliances, and of the
// others one sending address takes at most kMaxUnconnectedToldPerAddress, so that no
// single sender fills the client's list. A serial with a key is told of beyond those
// places: only root's key store adds such serials.
// It also hears, once a tick, of a checked appliance answering from a new address of its
// own while it was not heard at its checked address in the search: the client shows where
// it answered; the session does not follow it until the key check there.
//
// Its sockets and timer live on the event loop of the thread that made the object (the
// daemon's main thread); a call that acts on them from another thread is queued to that
// thread. The table of known appliances may be read from any thread.
class KRDiscoveryManager : public QObject,
                           public KRUDPMulticastSocketProtocol,
                           public NSExXMLParserDelegate {
    Q_OBJECT
public:
    static KRDiscoveryManager* getInstance();

    // A manager of its own on the given group and port (tests); opens the sockets. Its
    // ticks come from the suite's Clock.
    static constexpr qsizetype kMaxUnconnected = 16;
    static constexpr qsizetype kMaxUnconnectedPerAddress = 4;
    static constexpr qsizetype kMaxUnconnectedTold = 32;
    static constexpr qsizetype kMaxUnconnectedToldPerAddress = 4;
    static constexpr qsizetype kMaxEstablished = kMaxUnconnected / 2;

    explicit KRDiscoveryManager(const QString& address = kKavroMulticastAddress, int port = kKavroMulticastPort);
    ~KRDiscoveryManager() override;

    void setDelegate(KRDiscoveryProtocol* delegate);
    // Whether a serial has a per-appliance key on this computer; asked for each answer,
    // outside the table's lock. None: no serial has one.
    using HasApplianceKey = std::function<bool(const QString& serial)>;
    void setHasApplianceKey(HasApplianceKey hasApplianceKey);

    void startDiscovery();
    void stopDiscovery();
    // Starts a new search: forgets every known appliance and requests at 0.5, 60, 120 and
    // 180 s, stopping after the first tick that follows an answer.
    void doDiscovery();
    void doDiscoveryIfNecessary();
    // Starts a search unless one runs or the last request went out less than a search
    // interval ago, so that searches the service starts on its own keep the searches' rhythm.
    void doDiscoveryIfQuiet();

    // The appliances heard in this search; a checked one heard only at another address of
    // its own is listed there (its oldest), so that it is still the user's to reach: the
    // session goes there only after its checked address failed, or when the user picks it.
    QList<KRKavroConfiguration> getAllKnownDevices() const;
    // A copy of the description stored under exactly that serial; none when absent.
    std::optional<KRKavroConfiguration> getDeviceWithId(const QString& serial) const;
    // Takes one of the answers for the serial from an address other than its checked one
    // (the oldest first); none when there is none.
    std::optional<KRKavroConfiguration> takeCandidateWithId(const QString& serial);
    bool hasCandidateWithId(const QString& serial) const;
    // Whether a session last passed the appliance's key check at that address.
    bool isCheckedAddress(const QString& serial, const QString& address) const;
    // A session at the description's address passed the appliance's key check: the address
    // becomes the appliance's (kept across searches), and the description its entry when it
    // was heard.
    void confirmDeviceAddress(const KRKavroConfiguration& configuration);
    // The address where an earlier run's session passed the key check (the appliances this
    // computer used), without an entry: the appliance has not answered yet.
    void rememberCheckedAddress(const QString& serial, const QString& address);
    // Multicasts the configuration message for that description.
    void configureDevice(const KRKavroConfiguration& configuration);
    quint32 getLastRescanTicks() const;
    // Records the network state; false also forgets every known appliance.
    void networkReady(bool isNetworkReady);

    void destroyTimer();
    void discoveryTimer();
    void createSocket();
    QString discoveryMessage() const;

    void udpMulticastSocketHasData(const QByteArray& data, const QString& sourceAddress) override;
    void parser(NSExXMLParser& parser, const QString& elementName, const QString& namespaceURI,
                const QString& qualifiedName, const QMap<QString, QString>& attributes) override;

    // Number of ticks of the current search.
    int getTimerCalledNr() const { return m_timerCalledNr; }
    bool isSearching() const { return m_repeatingTimer != nullptr; }
    bool hasSocket() const { return m_discoverySocket != nullptr; }

private:
    // Queues the call to the owner thread when made elsewhere; true when queued.
    bool forwardedToOwnerThread(std::function<void()> call);
    void sendOnSocket(const QByteArray& data);

    QString m_address;
    int m_port;

    // Released through the event loop: a delegate may stop discovery while the socket
    // is delivering a datagram.
    struct SocketReleaser {
        void operator()(KRUDPMulticastSocket* socket) const;
    };
    std::unique_ptr<KRUDPMulticastSocket, SocketReleaser> m_discoverySocket;
    // Under m_tableLock: what becomes of an answer sent from that address.
    enum class Verdict { Take, KeptAside, Dropped };
    Verdict acceptsLocked(const KRKavroConfiguration& configuration, const QString& sourceAddress);
    // How much an appliance never connected counts when one must go (the least first).
    enum class Standing { Elsewhere, HeardOnce, Established };
    // Under m_tableLock: whether the same serial came from that address a short while ago.
    bool heardRecentlyLocked(const QString& serial, const QString& sourceAddress);
    // Under m_tableLock: an appliance never connected was heard from that address; those
    // beyond the bounds are forgotten. False when it is the one that goes.
    bool heardUnconnectedLocked(const QString& serial, const QString& sourceAddress, Standing standing, bool keyed);
    // Under m_tableLock: whether the delegate is to hear of it now (and counts it if so).
    bool tellsUnconnectedLocked(const QString& serial, const QString& sourceAddress, Standing standing, bool keyed);
    void forgetUnconnectedLocked(const QString& serial);
    // Under m_tableLock: forgets every appliance heard and what the delegate was told.
    void clearHeardLocked();
    void clearToldLocked();

    mutable QMutex m_tableLock;
    QMap<QString, KRKavroConfiguration> m_allKnownKavros;
    // Serial -> the address where a session last passed the key check.
    QMap<QString, QString> m_checkedAddresses;
    // Serial -> answers from other addresses, oldest first, one per address.
    QMap<QString, QList<KRKavroConfiguration>> m_candidates;
    // The appliances of the table never connected, least recently heard first.
    struct Heard {
        QString serial;
        QString sourceAddress;
        Standing standing;
        // Its serial had a key when last heard.
        bool keyed;
    };
    QList<Heard> m_unconnected;
    // Appliances never connected that the delegate heard of since the last tick; of those
    // not established, how many per sending address.
    QSet<QString> m_toldUnconnected;
    QHash<QString, qsizetype> m_toldPerAddress;
    qsizetype m_toldEstablished = 0;
    qsizetype m_toldKeyed = 0;
    // Checked appliances the delegate heard of at another address since the last tick.
    QSet<QString> m_toldElsewhere;
    // The answers naming their sender heard lately (serial and sender, hashed), the oldest
    // at m_recentNext once filled, with how often each is held: a bounded memory that
    // outlives a flood of a few thousand new serials, and searches.
    std::vector<quint64> m_recentlyHeard;
    QHash<quint64, quint32> m_recentCounts;
    size_t m_recentNext = 0;
    bool m_recentFilled = false;
    size_t m_recentSeed = 0;
    // Checked appliances whose answers from elsewhere were logged in this search.
    QSet<QString> m_loggedElsewhere;
    KRDiscoveryProtocol* m_delegate = nullptr;
    HasApplianceKey m_hasApplianceKey; // under m_tableLock
    // Released through the event loop too: a tick may end the search it belongs to.
    struct TimerReleaser {
        void operator()(ClockTimer* timer) const;
    };
    using SearchTimer = std::unique_ptr<ClockTimer, TimerReleaser>;
    SearchTimer m_firstTimer;     // the early request, once
    SearchTimer m_repeatingTimer; // then one a minute
    int m_timerCalledNr = 0;
    std::atomic<quint32> m_lastRescanTicks {0};
    std::atomic<bool> m_isNetworkReady {false};
};
