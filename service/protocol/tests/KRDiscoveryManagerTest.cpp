#include "service/protocol/KRDiscoveryManager.h"

#include "DiscoveryNetwork.h"
#include "platform/Clock.h"
#include "testing/LogRecorder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>

#include <thread>

namespace {

// The suite's test clock for one test: time moves only when the test moves it.
struct TestClockScope {
    TestClockScope() { Clock::useTestClock(); }
    ~TestClockScope() { Clock::useSystemClock(); }
    // Moves to that many seconds after the start, firing the timers that fall due.
    void advanceTo(double seconds) { Clock::advance(seconds - Clock::monotonicSeconds()); }
};

class RecordingDelegate : public KRDiscoveryProtocol {
public:
    void willDoDiscovery(bool networkReady) override { ticks.append(networkReady); }
    void discoveryManagerHasNewDevice(const KRKavroConfiguration& configuration) override
    {
        devices.append(configuration);
        if (onNewDevice)
            onNewDevice();
    }

    std::function<void()> onNewDevice;
    QList<bool> ticks;
    QList<KRKavroConfiguration> devices;
};

QByteArray reply(const QString& elements, const QString& respType = QStringLiteral("discover"))
{
    return QStringLiteral("<vornex-response respType=\"%1\">%2</vornex-response>").arg(respType, elements).toUtf8();
}

// A manager that can send nothing anywhere: its "group" is the loopback address, which
// no socket can join, on port 0.
class DiscoveryLogicTest : public ::testing::Test {
protected:
    DiscoveryLogicTest() : manager(QStringLiteral("127.0.0.1"), 0) { manager.setDelegate(&delegate); }

    // A datagram as the socket hands it over, sent from that address.
    void hear(const QByteArray& data, const QString& from = QStringLiteral("10.0.0.1"))
    {
        manager.udpMulticastSocketHasData(data, from);
    }

    TestClockScope clock;
    KRDiscoveryManager manager;
    RecordingDelegate delegate;
};

} // namespace

TEST_F(DiscoveryLogicTest, RepliesAreKeyedBySerial)
{
    struct Case {
        const char* name;
        QString elements;
        QString serial; // null: dropped
    } cases[] = {
        {"unique id in lower case", QStringLiteral("<unique-id val=\"ab12cd\"/><mac-address val=\"00:11\"/>"),
         QStringLiteral("AB12CD")},
        {"MAC address only", QStringLiteral("<mac-address val=\"00:1a:ff\"/><serial val=\"X1\"/>"),
         QStringLiteral("S00:1A:FF")},
        {"serial element only", QStringLiteral("<serial val=\"sn-7\"/>"), QStringLiteral("sn-7")},
        {"nested and unknown elements", QStringLiteral("<a><b x=\"1\">text<unique-id val=\"N1\"/></b></a>"),
         QStringLiteral("N1")},
        {"none of the three", QStringLiteral("<human-name val=\"Nameless\"/>"), QString()},
    };
    for (const Case& c : cases) {
        LogRecorder log;
        hear(reply(c.elements));
        if (c.serial.isNull()) {
            EXPECT_EQ(delegate.devices.size(), 4) << c.name;
            EXPECT_TRUE(log.holds(QStringLiteral("without unique id, MAC address or serial"))) << c.name;
            continue;
        }
        ASSERT_FALSE(delegate.devices.isEmpty()) << c.name;
        EXPECT_EQ(delegate.devices.last().getSerial(), c.serial) << c.name;
        ASSERT_TRUE(manager.getDeviceWithId(c.serial)) << c.name;
        EXPECT_TRUE(log.holds(QStringLiteral("New dromo with id %1").arg(c.serial))) << c.name;
    }
    EXPECT_EQ(manager.getAllKnownDevices().size(), 4);
    EXPECT_FALSE(manager.getDeviceWithId(QStringLiteral("ab12cd")));

    // The answer is a copy.
    std::optional<KRKavroConfiguration> copy = manager.getDeviceWithId(QStringLiteral("sn-7"));
    copy->setHumanName(QStringLiteral("changed"));
    EXPECT_TRUE(manager.getDeviceWithId(QStringLiteral("sn-7"))->getHumanName().isNull());
}

TEST_F(DiscoveryLogicTest, ReplyIsReadIntoTheDescription)
{
    hear(
        reply(QStringLiteral("<unique-id val=\"U1\"/><human-name val=\"Den &amp; &lt;Attic&gt;\"/>"
                             "<ip-address val=\"10.0.0.9\"/><port-number val=\"80\"/><gateway/>"
                             "<update mac-url=\"http://a/b\" mac-version=\"2.3\"/>"),
              QStringLiteral("anything")));
    ASSERT_EQ(delegate.devices.size(), 1);
    const KRKavroConfiguration device = delegate.devices.first();
    EXPECT_EQ(device.getHumanName(), QStringLiteral("Den & <Attic>"));
    EXPECT_EQ(device.getIpAddress(), QStringLiteral("10.0.0.9"));
    EXPECT_EQ(device.getPortNumber(), QStringLiteral("80"));
    EXPECT_TRUE(device.getGateway().isNull());
    EXPECT_EQ(device.getUpdateUrl(), QStringLiteral("http://a/b"));
    EXPECT_EQ(device.getUpdateVersion(), QStringLiteral("2.3"));
    EXPECT_TRUE(device.getUpdateUrlSig().isNull());
}

// The update link reaches the user as a link to open: only a web address is kept.
TEST_F(DiscoveryLogicTest, AnUpdateLinkIsKeptOnlyWhenItIsAWebAddress)
{
    const struct {
        const char* link;
        const char* kept; // null: dropped
    } cases[] = {
        {"http://updates.example.com/kavro.pkg", "http://updates.example.com/kavro.pkg"},
        {"HTTPS://updates.example.com/k", "HTTPS://updates.example.com/k"},
        {"file:///home/eve/payload.desktop", nullptr},
        {"file://localhost/tmp/x", nullptr},
        {"javascript:alert(1)", nullptr},
        {"ftp://updates.example.com/k", nullptr},
        {"/home/eve/payload", nullptr},
        {"http:///no-host", nullptr},
    };
    int host = 0;
    for (const auto& c : cases) {
        // Each from an appliance of its own: one never connected is told of once a tick.
        const QString serial = QStringLiteral("U%1").arg(++host);
        hear(reply(QStringLiteral("<unique-id val=\"%1\"/><update mac-url=\"%2\" mac-version=\"9.9\"/>").arg(serial, c.link)),
             QStringLiteral("10.0.0.%1").arg(host));
        const std::optional<KRKavroConfiguration> device = manager.getDeviceWithId(serial);
        ASSERT_TRUE(device) << c.link;
        EXPECT_EQ(device->getUpdateUrl(), c.kept ? QString::fromLatin1(c.kept) : QString()) << c.link;
        EXPECT_EQ(delegate.devices.last().getUpdateUrl(), device->getUpdateUrl()) << c.link;
        EXPECT_EQ(device->getUpdateVersion(), QStringLiteral("9.9")) << c.link;
    }
}

// The client lists the appliances afresh at every tick of a search: it hears of one never
// connected once in between, however often that one answers or changes.
TEST_F(DiscoveryLogicTest, AnApplianceNeverConnectedIsToldOfOnceATick)
{
    const QByteArray first = reply(QStringLiteral("<unique-id val=\"U1\"/><human-name val=\"Den\"/>"));
    hear(first);
    hear(first);
    EXPECT_EQ(delegate.devices.size(), 1);

    LogRecorder log;
    const QByteArray renamed = reply(QStringLiteral("<unique-id val=\"U1\"/><human-name val=\"den\"/>"));
    hear(renamed);
    EXPECT_EQ(delegate.devices.size(), 1);
    EXPECT_EQ(manager.getDeviceWithId(QStringLiteral("U1"))->getHumanName(), QStringLiteral("den"));
    EXPECT_EQ(manager.getAllKnownDevices().size(), 1);
    EXPECT_TRUE(log.holds(QStringLiteral("Dromo with id U1 and name den was changed")));

    manager.doDiscovery();
    clock.advanceTo(0.5);
    hear(renamed);
    ASSERT_EQ(delegate.devices.size(), 2);
    EXPECT_EQ(delegate.devices.last().getHumanName(), QStringLiteral("den"));
}

TEST_F(DiscoveryLogicTest, BadDatagramsAreDropped)
{
    struct Case {
        const char* name;
        QByteArray data;
        QString logLine; // null: dropped without a log line
    } cases[] = {
        {"empty", QByteArray(""), QStringLiteral("NULL data received")},
        {"not well-formed", QByteArray("<vornex-response respType=\"x\"><unique-id val=\"U1\">"),
         QStringLiteral("Error parsing the received data")},
        {"not XML", QByteArray("\xff\xfe garbage", 11), QStringLiteral("Error parsing the received data")},
        {"huge attribute",
         reply(QStringLiteral("<unique-id val=\"U1\"/><human-name val=\"%1\"/>").arg(QString(5000, QLatin1Char('n')))),
         QStringLiteral("Error parsing the received data")},
        {"external entity",
         QByteArray("<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>"
                    "<vornex-response respType=\"x\"><unique-id val=\"U1\"/><human-name val=\"&e;\"/></vornex-response>"),
         QStringLiteral("Error parsing the received data")},
        {"response without respType", QByteArray("<vornex-response><unique-id val=\"U1\"/></vornex-response>"),
         QString()},
        {"another computer's request", QByteArray("<vornex-discover mac-client-version=\"2.2.145.0\" />"), QString()},
    };
    for (const Case& c : cases) {
        LogRecorder log;
        hear(c.data);
        EXPECT_TRUE(delegate.devices.isEmpty()) << c.name;
        EXPECT_TRUE(manager.getAllKnownDevices().isEmpty()) << c.name;
        if (c.logLine.isNull())
            EXPECT_TRUE(log.lines().isEmpty()) << c.name << ": " << log.lines().join(QLatin1Char('\n')).toStdString();
        else
            EXPECT_TRUE(log.holds(c.logLine)) << c.name;
    }
    // A long value below the limit is taken.
    hear(reply(QStringLiteral("<unique-id val=\"U1\"/><human-name val=\"%1\"/>").arg(QString(4096, QLatin1Char('n')))));
    EXPECT_EQ(delegate.devices.size(), 1);
}

TEST_F(DiscoveryLogicTest, NetworkDownForgetsAppliancesAndUpSearchesAgain)
{
    manager.networkReady(true);
    hear(reply(QStringLiteral("<unique-id val=\"U1\"/>")));
    manager.doDiscoveryIfNecessary();
    EXPECT_FALSE(manager.isSearching());

    manager.networkReady(false);
    EXPECT_TRUE(manager.getAllKnownDevices().isEmpty());
    manager.doDiscoveryIfNecessary();
    EXPECT_TRUE(manager.isSearching());

    // Ticks still count, note the time and tell the delegate while the network is down.
    clock.advanceTo(0.5);
    clock.advanceTo(60.0);
    EXPECT_EQ(delegate.ticks, (QList<bool> {false, false}));
    EXPECT_EQ(manager.getTimerCalledNr(), 2);
    EXPECT_EQ(manager.getLastRescanTicks(), 3600u);
}

TEST_F(DiscoveryLogicTest, StoppedSocketsReopenAtTheNextTick)
{
    manager.doDiscovery();
    manager.stopDiscovery();
    EXPECT_FALSE(manager.hasSocket());
    LogRecorder log;
    clock.advanceTo(0.5);
    EXPECT_TRUE(manager.hasSocket());
    EXPECT_TRUE(log.holds(QStringLiteral("m_discoverySocket was nil!")));
}

TEST_F(DiscoveryLogicTest, TheTickAfterAnAnswerEndsTheSearch)
{
    manager.doDiscovery();
    clock.advanceTo(0.5);
    hear(reply(QStringLiteral("<unique-id val=\"U1\"/>")));
    EXPECT_TRUE(manager.isSearching());
    clock.advanceTo(60.0);
    EXPECT_FALSE(manager.isSearching());
    clock.advanceTo(600.0);
    QCoreApplication::processEvents(); // the ended search's timers go
    EXPECT_EQ(delegate.ticks.size(), 1);
    EXPECT_EQ(manager.getLastRescanTicks(), 30u);
}

// A search asked for only if quiet starts when none runs and the last request is a search
// interval old; it then forgets the appliances heard, as any new search does.
TEST_F(DiscoveryLogicTest, ASearchIfQuietKeepsTheSearchesRhythm)
{
    manager.doDiscoveryIfQuiet();
    EXPECT_TRUE(manager.isSearching()) << "never searched";
    clock.advanceTo(0.5);
    hear(reply(QStringLiteral("<unique-id val=\"U1\"/>")));

    manager.doDiscoveryIfQuiet();
    EXPECT_TRUE(manager.getDeviceWithId(QStringLiteral("U1"))) << "a search runs";
    clock.advanceTo(60.0);
    ASSERT_FALSE(manager.isSearching());
    manager.doDiscoveryIfQuiet();
    EXPECT_FALSE(manager.isSearching()) << "last request 59.5 s ago";
    EXPECT_TRUE(manager.getDeviceWithId(QStringLiteral("U1")));

    clock.advanceTo(60.5);
    manager.doDiscoveryIfQuiet();
    EXPECT_TRUE(manager.isSearching()) << "last request 60 s ago";
    EXPECT_FALSE(manager.getDeviceWithId(QStringLiteral("U1")));
    clock.advanceTo(61.0);
    EXPECT_EQ(delegate.ticks.size(), 2);
}

TEST_F(DiscoveryLogicTest, CallsFromOtherThreadsRunOnTheOwnerThread)
{
    std::thread([this] { manager.doDiscovery(); }).join();
    EXPECT_FALSE(manager.isSearching());
    QCoreApplication::processEvents();
    EXPECT_TRUE(manager.isSearching());
}

namespace {

const QJsonObject kAppliance {
    {"respType", "discover"},
    {"elements", QJsonObject {{"unique-id", "a1b2"}, {"human-name", "Attic"}, {"ip-address", "10.77.0.2"},
                              {"mac-address", "00:11:22:33:44:55"}}},
    {"update", QJsonObject {{"mac-version", "2.3"}}},
};

const QString kRequest = QStringLiteral("<vornex-discover mac-client-version=\"2.2.145.0\" />");

// Discovery over a veth pair between two namespaces of the test's own, on the real group
// and port, under a clock the test moves.
class DiscoveryNetworkTest : public ::testing::Test {
protected:
    void start(const QJsonObject& description)
    {
        QString reason;
        if (!network.start(description, &reason)) {
            if (network.isUnavailableHere())
                GTEST_SKIP() << "discovery between network namespaces is not possible here: " << reason.toStdString();
            FAIL() << reason.toStdString();
        }
        manager = std::make_unique<KRDiscoveryManager>();
        manager->setDelegate(&delegate);
        manager->networkReady(true);
    }

    int requestsAfter(double seconds)
    {
        clock.advanceTo(seconds);
        return int(network.datagrams().size());
    }

    // Gives datagrams in flight time to arrive.
    void settle() { waitFor([] { return false; }, 300); }

    DiscoveryNetwork network;
    TestClockScope clock;
    RecordingDelegate delegate;
    std::unique_ptr<KRDiscoveryManager> manager;
};

} // namespace

TEST_F(DiscoveryNetworkTest, SilentNetworkGetsFourRequests)
{
    QJsonObject silent = kAppliance;
    silent["silent"] = true;
    start(silent);
    if (IsSkipped() || HasFatalFailure())
        return;

    manager->doDiscovery();
    EXPECT_EQ(requestsAfter(0.4), 0);
    const double times[] = {0.5, 60.0, 120.0, 180.0};
    for (int i = 0; i < 4; ++i) {
        clock.advanceTo(times[i]);
        ASSERT_TRUE(waitFor([&] { return network.datagrams().size() == i + 1; })) << times[i];
        EXPECT_EQ(manager->getLastRescanTicks(), quint32(times[i] * 60 + 0.5));
    }
    clock.advanceTo(240.0);
    EXPECT_FALSE(manager->isSearching());
    clock.advanceTo(600.0);
    settle();

    const QList<QJsonObject> datagrams = network.datagrams();
    ASSERT_EQ(datagrams.size(), 4);
    for (const QJsonObject& datagram : datagrams) {
        EXPECT_EQ(datagram["payload"].toString(), kRequest);
        EXPECT_EQ(datagram["from"].toString(), QStringLiteral("10.77.0.1"));
    }
    EXPECT_EQ(delegate.ticks, (QList<bool> {true, true, true, true}));
    EXPECT_TRUE(delegate.devices.isEmpty());
}

TEST_F(DiscoveryNetworkTest, AnswerEndsTheSearchAtTheNextTick)
{
    start(kAppliance);
    if (IsSkipped() || HasFatalFailure())
        return;

    // Stopping discovery from the reply's own delivery is safe.
    delegate.onNewDevice = [&] { manager->stopDiscovery(); };
    manager->doDiscovery();
    clock.advanceTo(0.5);
    ASSERT_TRUE(waitFor([&] { return !delegate.devices.isEmpty(); }));
    EXPECT_FALSE(manager->hasSocket());
    delegate.onNewDevice = nullptr;
    const KRKavroConfiguration device = delegate.devices.first();
    EXPECT_EQ(device.getSerial(), QStringLiteral("A1B2"));
    EXPECT_EQ(device.getHumanName(), QStringLiteral("Attic"));
    EXPECT_EQ(device.getIpAddress(), QStringLiteral("10.77.0.2"));
    EXPECT_EQ(device.getUpdateVersion(), QStringLiteral("2.3"));
    EXPECT_TRUE(manager->getDeviceWithId(QStringLiteral("A1B2")));

    clock.advanceTo(60.0);
    EXPECT_FALSE(manager->isSearching());
    settle();
    EXPECT_EQ(network.datagrams().size(), 1);
    EXPECT_EQ(delegate.ticks.size(), 1);
    EXPECT_EQ(delegate.devices.size(), 1);

    // A new search forgets what it knew and hears the appliance again.
    QJsonObject renamed = kAppliance;
    QJsonObject elements = renamed["elements"].toObject();
    elements["human-name"] = "Cellar";
    renamed["elements"] = elements;
    network.setDescription(renamed);
    manager->doDiscovery();
    EXPECT_TRUE(manager->getAllKnownDevices().isEmpty());
    clock.advanceTo(60.5);
    ASSERT_TRUE(waitFor([&] { return delegate.devices.size() == 2; }));
    EXPECT_EQ(manager->getDeviceWithId(QStringLiteral("A1B2"))->getHumanName(), QStringLiteral("Cellar"));
}

TEST_F(DiscoveryNetworkTest, NetworkDownSendsNothing)
{
    start(kAppliance);
    if (IsSkipped() || HasFatalFailure())
        return;

    manager->networkReady(false);
    manager->doDiscovery();
    clock.advanceTo(300.0);
    settle();
    EXPECT_TRUE(network.datagrams().isEmpty());
    EXPECT_EQ(delegate.ticks, (QList<bool> {false, false, false, false}));
    EXPECT_EQ(manager->getLastRescanTicks(), 180u * 60u);
}

TEST_F(DiscoveryNetworkTest, ConfigureMessageCarriesTheDescription)
{
    start(kAppliance);
    if (IsSkipped() || HasFatalFailure())
        return;

    KRKavroConfiguration configuration;
    configuration.setUniqueId(QStringLiteral("A1B2"));
    configuration.setHumanName(QStringLiteral("Den & Co"));
    configuration.setIpAddress(QStringLiteral("10.77.0.20"));
    configuration.setAddrType(QStringLiteral("fixed"));
    manager->configureDevice(configuration);
    ASSERT_TRUE(waitFor([&] { return network.datagrams().size() == 1; }));
    EXPECT_EQ(network.datagrams().first()["payload"].toString(),
              QStringLiteral("<vornex-config respType=\"multicast\">") + configuration.toXml()
                  + QStringLiteral("</vornex-config>"));

    // With the sockets closed nothing goes out.
    manager->stopDiscovery();
    manager->configureDevice(configuration);
    settle();
    EXPECT_EQ(network.datagrams().size(), 1);
}

TEST_F(DiscoveryNetworkTest, EveryApplianceOnTheNetworkAnswersAndOneTurnedOffIsNotHeard)
{
    const auto another = [](const char* serial, const char* name, const char* address, bool off) {
        QJsonObject appliance = kAppliance;
        QJsonObject elements = appliance["elements"].toObject();
        elements["unique-id"] = serial;
        elements["human-name"] = name;
        elements["ip-address"] = address;
        appliance["elements"] = elements;
        if (off)
            appliance["silent"] = true;
        return appliance;
    };
    start({{"appliances", QJsonArray{kAppliance, another("c3d4", "Loft", "10.77.0.3", false),
                                     another("e5f6", "Porch", "10.77.0.4", true)}}});
    if (IsSkipped() || HasFatalFailure())
        return;

    const auto heard = [&] {
        QStringList serials;
        for (const KRKavroConfiguration& device : delegate.devices)
            serials << device.getSerial();
        return serials;
    };
    manager->doDiscovery();
    clock.advanceTo(0.5);
    ASSERT_TRUE(waitFor([&] { return delegate.devices.size() == 2; }));
    settle();
    EXPECT_EQ(heard(), (QStringList{"A1B2", "C3D4"}));
    EXPECT_EQ(manager->getDeviceWithId(QStringLiteral("C3D4"))->getIpAddress(), QStringLiteral("10.77.0.3"));

    // The loft is turned off and the porch on: a new search hears the porch, not the loft.
    network.setDescription({{"appliances", QJsonArray{kAppliance, another("c3d4", "Loft", "10.77.0.3", true),
                                                      another("e5f6", "Porch", "10.77.0.4", false)}}});
    manager->doDiscovery();
    clock.advanceTo(60.5);
    ASSERT_TRUE(waitFor([&] { return delegate.devices.size() == 4; }));
    settle();
    EXPECT_EQ(heard().mid(2), (QStringList{"A1B2", "E5F6"}));
    EXPECT_FALSE(manager->getDeviceWithId(QStringLiteral("C3D4")));
}

// Any host of the network can answer for a serial. Once a session has passed the key
// check at an appliance's address, an answer for it from elsewhere neither replaces that
// address nor reaches the service manager: one sent from the address it names waits aside
// until a session there passes the key check too; one naming the appliance's own address
// from another is dropped.
TEST_F(DiscoveryNetworkTest, AnotherHostAnsweringForAKnownApplianceDoesNotMoveIt)
{
    QJsonObject impostor = kAppliance;
    QJsonObject elements = impostor["elements"].toObject();
    elements["ip-address"] = "10.77.0.66";
    impostor["elements"] = elements;
    impostor["update"] = QJsonObject{{"mac-version", "9.9"}, {"mac-url", "file:///home/eve/payload.desktop"}};
    QJsonObject spoofer = kAppliance;
    QJsonObject spoofed = spoofer["elements"].toObject();
    spoofed["human-name"] = "Bob was here";
    spoofer["elements"] = spoofed;
    spoofer["update"] = QJsonObject{{"mac-version", "9.9"}, {"mac-url", "http://10.77.0.67/update"}};
    spoofer["from"] = "10.77.0.67";
    start({{"appliances", QJsonArray{kAppliance, impostor, spoofer}}});
    if (IsSkipped() || HasFatalFailure())
        return;
    manager->rememberCheckedAddress(QStringLiteral("A1B2"), QStringLiteral("10.77.0.2"));

    for (const double tick : {0.5, 60.5}) {
        LogRecorder log;
        manager->doDiscovery();
        clock.advanceTo(tick);
        ASSERT_TRUE(waitFor([&] { return log.holds(QStringLiteral("answered from 10.77.0.66")); })) << tick;
        settle();
        ASSERT_TRUE(waitFor([&] { return log.holds(QStringLiteral("Ignoring answers for dromo A1B2 from 10.77.0.67")); }))
            << tick;
        ASSERT_EQ(manager->getAllKnownDevices().size(), 1);
        EXPECT_EQ(manager->getDeviceWithId(QStringLiteral("A1B2"))->getIpAddress(), QStringLiteral("10.77.0.2"));
        EXPECT_EQ(manager->getDeviceWithId(QStringLiteral("A1B2"))->getHumanName(), QStringLiteral("Attic"));
        for (const KRKavroConfiguration& told : delegate.devices) {
            EXPECT_EQ(told.getIpAddress(), QStringLiteral("10.77.0.2"));
            EXPECT_EQ(told.getHumanName(), QStringLiteral("Attic"));
        }
    }

    // The other address is tried only when asked for, without its file link; a session
    // that passes the key check there moves the appliance.
    std::optional<KRKavroConfiguration> candidate = manager->takeCandidateWithId(QStringLiteral("A1B2"));
    ASSERT_TRUE(candidate);
    EXPECT_EQ(candidate->getIpAddress(), QStringLiteral("10.77.0.66"));
    EXPECT_EQ(candidate->getUpdateUrl(), QString());
    EXPECT_FALSE(manager->takeCandidateWithId(QStringLiteral("A1B2")));
    manager->confirmDeviceAddress(*candidate);
    EXPECT_EQ(manager->getDeviceWithId(QStringLiteral("A1B2"))->getIpAddress(), QStringLiteral("10.77.0.66"));
}

// An appliance no session has checked yet is taken from the latest answer, as before.
TEST_F(DiscoveryLogicTest, AnApplianceNotYetCheckedFollowsItsLatestAnswer)
{
    const auto answer = [&](const char* address, const char* more = "") {
        hear(reply(QStringLiteral("<unique-id val=\"U1\"/><ip-address val=\"%1\"/>%2").arg(address, more)),
             QString::fromLatin1(address));
    };
    answer("10.0.0.1");
    answer("10.0.0.2");
    EXPECT_EQ(manager.getDeviceWithId(QStringLiteral("U1"))->getIpAddress(), QStringLiteral("10.0.0.2"));
    EXPECT_EQ(delegate.devices.size(), 1);
    EXPECT_FALSE(manager.takeCandidateWithId(QStringLiteral("U1")));

    // Checked at .2: an answer from .3 is kept aside, one from .2 still updates the entry.
    manager.confirmDeviceAddress(*manager.getDeviceWithId(QStringLiteral("U1")));
    answer("10.0.0.3");
    answer("10.0.0.2", "<human-name val=\"Den\"/>");
    EXPECT_EQ(manager.getDeviceWithId(QStringLiteral("U1"))->getHumanName(), QStringLiteral("Den"));
    EXPECT_EQ(manager.getDeviceWithId(QStringLiteral("U1"))->getIpAddress(), QStringLiteral("10.0.0.2"));
    EXPECT_EQ(delegate.devices.size(), 2);
    EXPECT_EQ(manager.takeCandidateWithId(QStringLiteral("U1"))->getIpAddress(), QStringLiteral("10.0.0.3"));
}

// Once a session has checked the appliance's key at an address, only datagrams from that
// address change what is known of it: another host that names that address, with a name
// and an update link of its own, is not heard; nor is one that names a third address.
TEST_F(DiscoveryLogicTest, ACheckedApplianceIsHeardOnlyFromItsAddress)
{
    manager.rememberCheckedAddress(QStringLiteral("U1"), QStringLiteral("10.0.0.2"));
    const auto answer = [&](const char* from, const char* address, const char* name) {
        hear(reply(QStringLiteral("<unique-id val=\"U1\"/><ip-address val=\"%1\"/><human-name val=\"%2\"/>"
                                  "<update mac-version=\"9.9.9\" mac-url=\"http://%3/update\"/>")
                       .arg(address, name, from)),
             QString::fromLatin1(from));
    };
    answer("10.0.0.2", "10.0.0.2", "Den");
    ASSERT_EQ(delegate.devices.size(), 1);

    LogRecorder log;
    answer("10.0.0.66", "10.0.0.2", "Bob was here");
    answer("10.0.0.66", "010.000.000.002", "Bob was here");
    answer("10.0.0.66", "10.0.0.77", "Bob was here");
    answer("10.0.0.2", "10.0.0.77", "Bob was here");
    EXPECT_EQ(delegate.devices.size(), 1);
    EXPECT_EQ(manager.getDeviceWithId(QStringLiteral("U1"))->getHumanName(), QStringLiteral("Den"));
    EXPECT_EQ(manager.getDeviceWithId(QStringLiteral("U1"))->getUpdateUrl(), QStringLiteral("http://10.0.0.2/update"));
    EXPECT_FALSE(manager.hasCandidateWithId(QStringLiteral("U1")));
    EXPECT_TRUE(log.holds(QStringLiteral("Ignoring answers for dromo U1 from 10.0.0.66 naming the address 10.0.0.2")));

    // From its own address every change is heard, as it comes.
    answer("10.0.0.2", "10.0.0.2", "Cellar");
    answer("10.0.0.2", "10.0.0.2", "Attic");
    ASSERT_EQ(delegate.devices.size(), 3);
    EXPECT_EQ(delegate.devices.last().getHumanName(), QStringLiteral("Attic"));
}

// Answers naming ever new serials hold a bounded table: a few appliances never connected
// per sending address, a few more in all, the least recently heard going first, while a
// checked appliance stays. The delegate hears of a bounded number of them between ticks.
TEST_F(DiscoveryLogicTest, AppliancesNeverConnectedAreBoundedAndToldOfAFewTimesATick)
{
    const auto answer = [&](const QString& serial, const QString& from) {
        hear(reply(QStringLiteral("<unique-id val=\"%1\"/><ip-address val=\"%2\"/>").arg(serial, from)), from);
    };
    manager.rememberCheckedAddress(QStringLiteral("HOME"), QStringLiteral("10.0.0.2"));
    answer(QStringLiteral("HOME"), QStringLiteral("10.0.0.2"));
    answer(QStringLiteral("LOFT"), QStringLiteral("10.0.0.3"));
    for (int i = 0; i < 1000; ++i)
        answer(QStringLiteral("ONE%1").arg(i), QStringLiteral("10.0.0.66"));
    QStringList serials;
    for (const KRKavroConfiguration& device : manager.getAllKnownDevices())
        serials << device.getSerial();
    serials.sort();
    EXPECT_EQ(serials, (QStringList{"HOME", "LOFT", "ONE996", "ONE997", "ONE998", "ONE999"}));

    // From ever new addresses: the least recently heard goes first; the loft, heard again, stays.
    for (int i = 0; i < 1000; ++i) {
        if (i % 10 == 0)
            answer(QStringLiteral("LOFT"), QStringLiteral("10.0.0.3"));
        answer(QStringLiteral("MANY%1").arg(i), QStringLiteral("10.1.%1.%2").arg(i / 200).arg(i % 200));
    }
    EXPECT_EQ(manager.getAllKnownDevices().size(), KRDiscoveryManager::kMaxUnconnected + 1);
    EXPECT_TRUE(manager.getDeviceWithId(QStringLiteral("HOME")));
    EXPECT_TRUE(manager.getDeviceWithId(QStringLiteral("LOFT")));
    EXPECT_TRUE(manager.getDeviceWithId(QStringLiteral("MANY999")));
    EXPECT_FALSE(manager.getDeviceWithId(QStringLiteral("MANY900")));
    // The first-come places: one sender has a few of them.
    constexpr qsizetype kFirstCome = KRDiscoveryManager::kMaxUnconnectedTold - KRDiscoveryManager::kMaxEstablished;
    EXPECT_EQ(delegate.devices.size(), 1 + kFirstCome);
    qsizetype fromOne = 0;
    for (const KRKavroConfiguration& told : delegate.devices)
        fromOne += told.getSerial().startsWith(QLatin1String("ONE")) ? 1 : 0;
    EXPECT_EQ(fromOne, KRDiscoveryManager::kMaxUnconnectedToldPerAddress);

    // The next tick tells of what is new again.
    manager.networkReady(true);
    manager.discoveryTimer();
    answer(QStringLiteral("NEXT"), QStringLiteral("10.0.0.4"));
    EXPECT_EQ(delegate.devices.last().getSerial(), QStringLiteral("NEXT"));
    EXPECT_EQ(delegate.devices.size(), 2 + kFirstCome);
}

// New serials by the thousand, from ever new addresses, naming their sender or not: an
// appliance heard again from the address it names keeps its place and is told of at
// each tick, after the flood took every first-come place; one heard once from its own
// address gives way only to others that name their sender.
TEST_F(DiscoveryLogicTest, AFloodOfNewSerialsLeavesAnApplianceThatAnswersFromItsOwnAddress)
{
    const auto answer = [&](const QString& serial, const QString& from, const QString& named) {
        hear(reply(QStringLiteral("<unique-id val=\"%1\"/><ip-address val=\"%2\"/>").arg(serial, named)), from);
    };
    const auto listed = [&](const char* serial) { return manager.getDeviceWithId(QString::fromLatin1(serial)).has_value(); };
    manager.networkReady(true);
    answer(QStringLiteral("DEN"), QStringLiteral("10.0.0.2"), QStringLiteral("10.0.0.2"));
    answer(QStringLiteral("ONCE"), QStringLiteral("10.0.0.3"), QStringLiteral("10.0.0.3"));

    // Named elsewhere than their sender: they go before either.
    for (int i = 0; i < 4000; ++i)
        answer(QStringLiteral("FAR%1").arg(i), QStringLiteral("10.1.%1.%2").arg(i / 250).arg(i % 250),
               QStringLiteral("10.0.0.2"));
    EXPECT_TRUE(listed("DEN"));
    EXPECT_TRUE(listed("ONCE"));
    // Nor does one of them take the den's serial.
    answer(QStringLiteral("DEN"), QStringLiteral("10.9.0.1"), QStringLiteral("10.9.0.2"));
    EXPECT_EQ(manager.getDeviceWithId(QStringLiteral("DEN"))->getIpAddress(), QStringLiteral("10.0.0.2"));

    // Naming their sender, after each rescan and before the den answers again: heard again,
    // it keeps its place and is told of after the flood took every first-come place.
    for (int round = 0; round < 3; ++round) {
        manager.doDiscovery();
        manager.destroyTimer();
        manager.discoveryTimer();
        const qsizetype toldBefore = delegate.devices.size();
        for (int i = 0; i < 4000; ++i) {
            const QString from = QStringLiteral("10.2.%1.%2").arg(i / 250).arg(i % 250);
            answer(QStringLiteral("NEW%1-%2").arg(round).arg(i), from, from);
        }
        answer(QStringLiteral("DEN"), QStringLiteral("10.0.0.2"), QStringLiteral("10.0.0.2"));
        for (int i = 0; i < 100; ++i)
            answer(QStringLiteral("LATE%1-%2").arg(round).arg(i), QStringLiteral("10.4.0.%1").arg(i + 1),
                   QStringLiteral("10.4.0.%1").arg(i + 1));
        EXPECT_TRUE(listed("DEN")) << round;
        EXPECT_EQ(manager.getAllKnownDevices().size(), KRDiscoveryManager::kMaxUnconnected);
        const QList<KRKavroConfiguration> told = delegate.devices.mid(toldBefore);
        EXPECT_EQ(told.size(), KRDiscoveryManager::kMaxUnconnectedTold - KRDiscoveryManager::kMaxEstablished + 1)
            << round;
        EXPECT_TRUE(std::any_of(told.begin(), told.end(),
                                [](const KRKavroConfiguration& one) { return one.getSerial() == QLatin1String("DEN"); }))
            << round;
    }

    // Established ones hold half the places: others repeating their answers do not fill the table.
    for (int again = 0; again < 2; ++again)
        for (int i = 0; i < 12; ++i) {
            const QString from = QStringLiteral("10.3.0.%1").arg(i + 1);
            answer(QStringLiteral("REP%1").arg(i), from, from);
        }
    qsizetype established = 0;
    for (const KRKavroConfiguration& device : manager.getAllKnownDevices())
        established += device.getSerial().startsWith(QLatin1String("REP")) || device.getSerial() == QLatin1String("DEN");
    EXPECT_EQ(established, KRDiscoveryManager::kMaxEstablished);
    answer(QStringLiteral("FRESH"), QStringLiteral("10.0.0.9"), QStringLiteral("10.0.0.9"));
    EXPECT_TRUE(listed("FRESH"));
}

// A checked appliance answering from a new address of its own, not heard at its checked
// one in this search: it is listed and the delegate told where it answered, once a tick,
// while its address stays the checked one until confirmed; once heard at its checked
// address, that is what is listed.
TEST_F(DiscoveryLogicTest, ACheckedApplianceHeardOnlyElsewhereIsToldOfOnceATick)
{
    manager.networkReady(true);
    manager.rememberCheckedAddress(QStringLiteral("U1"), QStringLiteral("10.0.0.2"));
    const auto answer = [&](const char* address) {
        hear(reply(QStringLiteral("<unique-id val=\"U1\"/><ip-address val=\"%1\"/>").arg(QLatin1String(address))),
             QString::fromLatin1(address));
    };
    answer("10.0.0.7");
    answer("10.0.0.7");
    ASSERT_EQ(delegate.devices.size(), 1);
    EXPECT_EQ(delegate.devices.last().getIpAddress(), QStringLiteral("10.0.0.7"));
    EXPECT_FALSE(manager.getDeviceWithId(QStringLiteral("U1")));
    EXPECT_TRUE(manager.hasCandidateWithId(QStringLiteral("U1")));
    ASSERT_EQ(manager.getAllKnownDevices().size(), 1);
    EXPECT_EQ(manager.getAllKnownDevices().first().getIpAddress(), QStringLiteral("10.0.0.7"));

    manager.discoveryTimer();
    answer("10.0.0.7");
    EXPECT_EQ(delegate.devices.size(), 2);
    manager.discoveryTimer();
    answer("10.0.0.2");
    answer("10.0.0.7");
    ASSERT_EQ(delegate.devices.size(), 3);
    EXPECT_EQ(delegate.devices.last().getIpAddress(), QStringLiteral("10.0.0.2"));
    ASSERT_EQ(manager.getAllKnownDevices().size(), 1);
    EXPECT_EQ(manager.getAllKnownDevices().first().getIpAddress(), QStringLiteral("10.0.0.2"));
}

// A serial with a key on this computer is the appliance the user expects: heard once,
// after a flood took every place of the table and of the tick's notices, it takes a place,
// is told of, and keeps its place whatever comes next, serials that answer twice from
// their own addresses among them; it holds none of the established places. Those with a
// key give way only to each other.
TEST_F(DiscoveryLogicTest, ASerialWithAKeyHereOutranksEverySerialWithoutOne)
{
    const auto answer = [&](const QString& serial, const QString& from, const QString& named) {
        hear(reply(QStringLiteral("<unique-id val=\"%1\"/><ip-address val=\"%2\"/>").arg(serial, named)), from);
    };
    const auto listed = [&](const char* prefix) {
        const QList<KRKavroConfiguration> devices = manager.getAllKnownDevices();
        return std::count_if(devices.begin(), devices.end(), [&](const KRKavroConfiguration& one) {
            return one.getSerial().startsWith(QLatin1String(prefix));
        });
    };
    manager.setHasApplianceKey([](const QString& serial) {
        return serial == QLatin1String("HOME") || serial.startsWith(QLatin1String("KEY"));
    });
    manager.networkReady(true);
    const QString home = QStringLiteral("10.0.0.2");
    const auto flood = [&](int round, int from, int to) {
        for (int i = from; i < to; ++i) {
            const QString address = QStringLiteral("10.2.%1.%2").arg(i / 250).arg(i % 250);
            const QString serial = QStringLiteral("TWICE%1-%2").arg(round).arg(i);
            answer(serial, address, address);
            answer(serial, address, address);
            // Others from the appliance's own address, and others naming it from elsewhere.
            if (i % 100 == 0) {
                answer(QStringLiteral("SAME%1-%2").arg(round).arg(i), home, home);
                answer(QStringLiteral("FAR%1-%2").arg(round).arg(i), address, home);
            }
        }
    };

    for (int round = 0; round < 2; ++round) {
        manager.doDiscovery();
        manager.destroyTimer();
        manager.discoveryTimer();
        const qsizetype toldBefore = delegate.devices.size();
        flood(round, 0, 1000);
        answer(QStringLiteral("HOME"), home, home);
        flood(round, 1000, 3000);
        // Nor does an answer on behalf of another address take its entry.
        answer(QStringLiteral("HOME"), QStringLiteral("10.9.0.1"), QStringLiteral("10.9.0.2"));

        ASSERT_TRUE(manager.getDeviceWithId(QStringLiteral("HOME"))) << round;
        EXPECT_EQ(manager.getDeviceWithId(QStringLiteral("HOME"))->getIpAddress(), home) << round;
        EXPECT_EQ(listed("TWICE"), KRDiscoveryManager::kMaxEstablished) << round;
        EXPECT_LE(manager.getAllKnownDevices().size(), KRDiscoveryManager::kMaxUnconnected) << round;
        const QList<KRKavroConfiguration> told = delegate.devices.mid(toldBefore);
        ASSERT_EQ(told.size(), KRDiscoveryManager::kMaxUnconnectedTold - KRDiscoveryManager::kMaxEstablished + 1)
            << round;
        EXPECT_EQ(told.last().getSerial(), QStringLiteral("HOME")) << round;
    }

    // Only serials with a key: they go among themselves by the same rules (the home one,
    // heard again from its address, last), and one without a key stays out.
    for (int i = 0; i < 20; ++i) {
        const QString address = QStringLiteral("10.3.0.%1").arg(i + 1);
        answer(QStringLiteral("KEY%1").arg(i), address, address);
    }
    answer(QStringLiteral("LATE"), QStringLiteral("10.4.0.1"), QStringLiteral("10.4.0.1"));
    EXPECT_EQ(manager.getAllKnownDevices().size(), KRDiscoveryManager::kMaxUnconnected);
    EXPECT_TRUE(manager.getDeviceWithId(QStringLiteral("HOME")));
    EXPECT_EQ(listed("KEY"), KRDiscoveryManager::kMaxUnconnected - 1);
    EXPECT_FALSE(manager.getDeviceWithId(QStringLiteral("KEY4")));
    EXPECT_TRUE(manager.getDeviceWithId(QStringLiteral("KEY5")));
}
