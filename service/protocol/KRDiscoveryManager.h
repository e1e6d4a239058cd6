#pragma once

#include "core/records/KRKavroConfiguration.h"
#include "platform/Clock.h"
#include "service/protocol/KRUDPMulticastSocket.h"
#include "service/protocol/NSExXMLParser.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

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
// all, the least recently heard dropped first; and the delegate hears of each of them at
// most once between two ticks of a search (the client lists them afresh at each tick), and
// of kMaxUnconnectedTold of them at most.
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

    explicit KRDiscoveryManager(const QString& address = kKavroMulticastAddress, int port = kKavroMulticastPort);
    ~KRDiscoveryManager() override;

    void setDelegate(KRDiscoveryProtocol* delegate);

    void startDiscovery();
    void stopDiscovery();
    // Starts a new search: forgets every known appliance and requests at 0.5, 60, 120 and
    // 180 s, stopping after the first tick that follows an answer.
    void doDiscovery();
    void doDiscoveryIfNecessary();

    QList<KRKavroConfiguration> getAllKnownDevices() const;
    // A copy of the description stored under exactly that serial; none when absent.
    std::optional<KRKavroConfiguration> getDeviceWithId(const QString& serial) const;
    // Takes one of the answers for the serial from an address other than its checked one
    // (the oldest first); none when there is none.
    std::optional<KRKavroConfiguration> takeCandidateWithId(const QString& serial);
    bool hasCandidateWithId(const QString& serial) const;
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
    // Under m_tableLock: whether the answer, sent from that address, goes into the table
    // (else it is kept aside or dropped).
    bool acceptsLocked(const KRKavroConfiguration& configuration, const QString& sourceAddress);
    // Under m_tableLock: an appliance never connected was heard from that address; the
    // least recently heard beyond the bounds are forgotten.
    void heardUnconnectedLocked(const QString& serial, const QString& sourceAddress);
    void forgetUnconnectedLocked(const QString& serial);
    // Under m_tableLock: forgets every appliance heard and what the delegate was told.
    void clearHeardLocked();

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
    };
    QList<Heard> m_unconnected;
    // Appliances never connected that the delegate heard of since the last tick.
    QSet<QString> m_toldUnconnected;
    // Checked appliances whose answers from elsewhere were logged in this search.
    QSet<QString> m_loggedElsewhere;
    KRDiscoveryProtocol* m_delegate = nullptr;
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
