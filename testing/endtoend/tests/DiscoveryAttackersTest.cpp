// Other hosts of the network send discovery answers to the real KavroService while it is
// connected to the rig's appliance: one pretends to be that appliance with a name and an
// update offer of its own, another floods it with answers for ever new appliances. Neither
// changes what the user is told of the appliance, nor grows the service without bound,
// nor keeps the user from reaching an appliance that answers from its own address.
#include "testing/endtoend/BackupRigFixture.h"

#include "core/records/KRUsedDromos.h"
#include "platform/Paths.h"
#include "service/protocol/KRDiscoveryManager.h"
#include "testing/DiscoverySender.h"
#include "testing/ProcessMemory.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

namespace {

class DiscoveryAttackers : public BackupRigFixture {
protected:
    // The appliances the service lists, one JSON text each.
    QStringList devices()
    {
        QByteArray output;
        EXPECT_EQ(rig.runClient({"devices"}, &output), 0);
        QStringList lines = QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return lines;
    }

    // Until the service lists an appliance of that serial (it has read what was sent before).
    bool listed(const QString& serial)
    {
        const QString field = QStringLiteral("\"unique-id\":\"%1\"").arg(serial);
        return rig.waitUntil([&] { return devices().join(QLatin1Char('\n')).contains(field); }, testBudget(30000));
    }

    // The events of that name from the index on, each as compact JSON text.
    QStringList toldSince(qsizetype first, const QString& selector = QStringLiteral("newDeviceDetected:"))
    {
        return rig.toldSince(first, selector);
    }

    // After a rescan, until the rig's appliance has answered it.
    void rescanUntilTheApplianceAnswers(const QString& name)
    {
        const qsizetype seen = rig.events().size();
        ASSERT_EQ(rig.runClient({"rescan"}), 0);
        ASSERT_TRUE(rig.waitUntil([&] { return toldSince(seen).filter(name).size() > 0; }, testBudget(30000)))
            << toldSince(seen).join('\n').toStdString();
    }
};

} // namespace

// A host announces the appliance's serial with the appliance's own address inside, a new
// name and an update link of its own: the service listens to the appliance only from the
// address where its key was checked, so the user is never told that name or offered that
// link; the appliance's own answers still change its name.
TEST_F(DiscoveryAttackers, AnotherHostNamingTheAppliancesAddressChangesNothing)
{
    const QString serial = BackupRig::applianceSerial();
    const QString address = rig.simulator().address();
    rescanUntilTheApplianceAnswers(QStringLiteral("Basement"));
    const qsizetype seen = rig.events().size();

    DiscoverySender eve(QStringLiteral("127.66.0.1"));
    ASSERT_TRUE(eve.isOpen());
    const QByteArray spoofed =
        DiscoverySender::answer(serial, QStringLiteral("Bob was here"), address, QStringLiteral("http://127.66.0.1/update"));
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(eve.send(spoofed));
    ASSERT_TRUE(eve.send(DiscoverySender::answer(QStringLiteral("EVE-MARK"), QStringLiteral("Mark"),
                                                 QStringLiteral("127.66.0.1"))));
    ASSERT_TRUE(listed(QStringLiteral("EVE-MARK")));

    const QString listing = devices().filter(QStringLiteral("\"unique-id\":\"%1\"").arg(serial)).join('\n');
    EXPECT_TRUE(listing.contains("\"human-name\":\"Basement\"")) << listing.toStdString();
    EXPECT_TRUE(listing.contains(QStringLiteral("\"ip-address\":\"%1\"").arg(address))) << listing.toStdString();
    EXPECT_FALSE(listing.contains("127.66.0.1")) << listing.toStdString();
    const QString told = toldSince(seen).join('\n');
    EXPECT_FALSE(told.contains("Bob was here")) << told.toStdString();
    EXPECT_FALSE(told.contains("127.66.0.1/update")) << told.toStdString();

    // The appliance itself renames: heard from its own address, the session going on.
    QString reason;
    const QJsonObject renamed = BackupRig::discoveryAnswer(serial, QStringLiteral("Cellar"), address);
    ASSERT_TRUE(rig.setDiscoveredAppliances({renamed}, true, &reason)) << reason.toStdString();
    rescanUntilTheApplianceAnswers(QStringLiteral("Cellar"));
    for (qsizetype i = seen; i < rig.events().size(); ++i)
        EXPECT_NE(rig.events().at(i).value("selectorName").toString(), QStringLiteral("sessionEnded"));
}

// 50,000 answers naming ever new appliances, from one host and from many addresses, and
// one appliance changing its name a thousand times: the service keeps a few appliances it
// never connected to, tells the client of a bounded number of them until the next search,
// and its memory does not follow the flood.
TEST_F(DiscoveryAttackers, AFloodOfNewAppliancesIsBounded)
{
    rescanUntilTheApplianceAnswers(QStringLiteral("Basement"));
    devices();
    const qint64 pid = rig.servicePid();
    ASSERT_GT(pid, 0);
    const qint64 peakBefore = peakMemoryKiB(pid);
    const qsizetype seen = rig.events().size();

    DiscoverySender one(QStringLiteral("127.66.0.1"));
    DiscoverySender flip(QStringLiteral("127.66.0.2"));
    ASSERT_TRUE(one.isOpen() && flip.isOpen());
    std::unique_ptr<DiscoverySender> many;
    constexpr int kFlood = 50000;
    for (int i = 0; i < kFlood; ++i) {
        // From one host, then from a new address every hundred answers.
        DiscoverySender* sender = &one;
        QString from = QStringLiteral("127.66.0.1");
        if (i >= kFlood / 2) {
            const int block = (i - kFlood / 2) / 100;
            from = QStringLiteral("127.67.%1.%2").arg(block / 250).arg(block % 250 + 1);
            if (i % 100 == 0)
                many = std::make_unique<DiscoverySender>(from);
            sender = many.get();
        }
        ASSERT_TRUE(sender->isOpen()) << from.toStdString();
        sender->send(DiscoverySender::answer(QStringLiteral("FLOOD%1").arg(i), QStringLiteral("Flood"), from));
        if (i % 50 == 0)
            flip.send(DiscoverySender::answer(QStringLiteral("FLIP"), QStringLiteral("Flip %1").arg(i % 100),
                                              QStringLiteral("127.66.0.2")));
        // Paced so that the service's socket holds what it has not read yet.
        if (i % 200 == 199) {
            rig.events();
            QThread::msleep(15);
        }
    }
    DiscoverySender last(QStringLiteral("127.66.0.9"));
    ASSERT_TRUE(last.send(DiscoverySender::answer(QStringLiteral("FLOOD-END"), QStringLiteral("End"),
                                                  QStringLiteral("127.66.0.9"))));
    ASSERT_TRUE(listed(QStringLiteral("FLOOD-END")));
    waitFor([] { return false; }, 1000); // the notifications posted meanwhile arrive

    const QStringList listing = devices();
    EXPECT_LE(listing.size(), KRDiscoveryManager::kMaxUnconnected + 1);
    EXPECT_EQ(listing.filter(QStringLiteral("\"unique-id\":\"%1\"").arg(BackupRig::applianceSerial())).size(), 1);
    const QStringList told = toldSince(seen);
    EXPECT_LE(told.size(), KRDiscoveryManager::kMaxUnconnectedTold) << told.mid(0, 5).join('\n').toStdString();
    EXPECT_LE(told.filter("\"FLIP\"").size(), 1);
    if constexpr (kPeakMemoryIsMeasurable) {
        const qint64 grown = peakMemoryKiB(pid) - peakBefore;
        EXPECT_LT(grown, 16 * 1024) << "the service's peak grew by " << grown << " KiB";
    }
}

namespace {

// New serials at about 2,000 datagrams a second from 4,000 addresses of the loopback
// network, until stopped (two minutes at most). Made on the thread in the rig's network,
// as its own thread is then.
class SerialFlood {
public:
    enum class Kind {
        // Each serial once, every other one naming its sender and the rest another address.
        OnceEach,
        // Each serial twice in a row from the address it names, as an appliance that
        // answers again: each counts as established.
        TwiceFromItsOwnAddress,
    };
    explicit SerialFlood(Kind kind) : m_kind(kind), m_thread([this] { run(); }) {}
    ~SerialFlood() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    int sent() const { return m_sent; }

private:
    void run()
    {
        const bool twice = m_kind == Kind::TwiceFromItsOwnAddress;
        QElapsedTimer clock;
        clock.start();
        qint64 datagrams = 0;
        for (int i = 0; !m_stop && clock.elapsed() < 120000; ++i) {
            const int address = i % 4000;
            const QString from = QStringLiteral("127.70.%1.%2").arg(address / 250).arg(address % 250 + 1);
            DiscoverySender sender(from);
            const QString named = twice || i % 2 == 0 ? from : QStringLiteral("127.71.0.1");
            const QByteArray answer =
                DiscoverySender::answer(QStringLiteral("FLOOD-%1").arg(i), QStringLiteral("Flood"), named);
            for (int repeat = twice ? 2 : 1; repeat > 0; --repeat, ++datagrams)
                if (sender.send(answer))
                    ++m_sent;
            // One reading of the clock: a second one past the due time would sleep for ever.
            const qint64 due = datagrams / 2; // milliseconds, at 2,000 a second
            const qint64 now = clock.elapsed();
            if (datagrams % 20 == 0 && due > now)
                QThread::msleep(quint64(due - now));
        }
    }

    const Kind m_kind;
    std::atomic<bool> m_stop {false};
    std::atomic<int> m_sent {0};
    std::thread m_thread;
};

// The rig's appliance announces itself every 2 s, as it may unasked.
class DiscoveryFlood : public DiscoveryAttackers {
protected:
    void SetUp() override
    {
        rig.setApplianceAnnounceInterval(2.0);
        DiscoveryAttackers::SetUp();
    }

    // The daemons end, to start again as at a first set-up: nobody chose the appliance and
    // no session checked its key yet; its key is on this computer, as provisioning left it.
    void stopForAFirstSetUp()
    {
        ASSERT_EQ(rig.runClient({"disconnect"}), 0);
        rig.stopService();
        QString reason;
        ASSERT_TRUE(rig.waitForDaemonsToEnd(&reason)) << reason.toStdString();
        const QString used =
            Paths::location(Paths::HistoryFolder) + QLatin1Char('/') + KRUsedDromos::kUsedDevicesFileName;
        ASSERT_TRUE(QFile::remove(used)) << used.toStdString();
    }

    // Until the service, started again, lists the appliance.
    void startUntilTheApplianceIsListed()
    {
        QString reason;
        ASSERT_TRUE(rig.startDaemons(&reason)) << reason.toStdString();
        ASSERT_TRUE(listed(BackupRig::applianceSerial()));
    }

    // Under the flood: the console user's list holds the appliance at every poll, and the
    // user connects to it while the flood goes on.
    void expectTheApplianceWithinReach(SerialFlood& flood)
    {
        const QString serial = BackupRig::applianceSerial();
        // Two of its announcements go by in the flood before the first poll.
        waitFor([] { return false; }, 4500);
        const QString field = QStringLiteral("\"unique-id\":\"%1\"").arg(serial);
        QStringList missed;
        constexpr int kPolls = 20;
        for (int poll = 0; poll < kPolls; ++poll) {
            const QStringList listing = devices();
            if (!listing.join(QLatin1Char('\n')).contains(field))
                missed << QStringLiteral("poll %1: %2 appliances").arg(poll).arg(listing.size());
            waitFor([] { return false; }, 250);
        }
        EXPECT_TRUE(missed.isEmpty()) << missed.join('\n').toStdString();

        QString reason;
        ASSERT_EQ(rig.runClient({"connect", serial}), 0);
        EXPECT_TRUE(rig.waitForSession(testBudget(60000), &reason)) << reason.toStdString();
        flood.stop();
        EXPECT_GT(flood.sent(), 10000);
    }
};

} // namespace

// A first set-up under a flood of new serials from 4,000 addresses: the appliance, which
// keeps answering from the address it names, stays in the console user's list at every
// poll, and the user connects to it while the flood goes on.
TEST_F(DiscoveryFlood, AFloodOfNewSerialsLeavesTheApplianceWithinReachOfAFirstSetUp)
{
    stopForAFirstSetUp();
    if (HasFatalFailure())
        return;
    startUntilTheApplianceIsListed();
    if (HasFatalFailure())
        return;
    SerialFlood flood(SerialFlood::Kind::OnceEach);
    expectTheApplianceWithinReach(flood);
}

// The same with serials that each answer twice from their own address, as established
// as the appliance and far more recently heard, from before the service starts: the
// appliance, whose key is on this computer, takes a place in the full table and keeps it
// before all of them.
TEST_F(DiscoveryFlood, SerialsAnsweringTwiceFromTheirOwnAddressesLeaveTheApplianceWithAKeyWithinReach)
{
    stopForAFirstSetUp();
    if (HasFatalFailure())
        return;
    SerialFlood flood(SerialFlood::Kind::TwiceFromItsOwnAddress);
    startUntilTheApplianceIsListed();
    if (HasFatalFailure())
        return;
    expectTheApplianceWithinReach(flood);
}

// After a rescan, one local sender floods new serials from one address: it has a few of
// the notices of the search's tick, and an appliance heard after it is still told of.
TEST_F(DiscoveryAttackers, OneSenderDoesNotFillTheNoticesOfASearchTick)
{
    const qsizetype seen = rig.events().size();
    ASSERT_EQ(rig.runClient({"rescan"}), 0);
    ASSERT_TRUE(rig.waitUntil([&] { return !toldSince(seen, QStringLiteral("deviceDiscovery")).isEmpty(); },
                              testBudget(30000)));

    DiscoverySender local(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(local.isOpen());
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(local.send(DiscoverySender::answer(QStringLiteral("LOCAL%1").arg(i), QStringLiteral("Local"),
                                                       QStringLiteral("127.0.0.1"))));
    DiscoverySender loft(QStringLiteral("127.68.0.7"));
    ASSERT_TRUE(loft.send(DiscoverySender::answer(QStringLiteral("L0F7"), QStringLiteral("Loft"),
                                                  QStringLiteral("127.68.0.7"))));
    ASSERT_TRUE(listed(QStringLiteral("L0F7")));
    rig.waitUntil([&] { return !toldSince(seen).filter("\"L0F7\"").isEmpty(); }, testBudget(3000));

    const QStringList told = toldSince(seen);
    EXPECT_EQ(told.filter("\"L0F7\"").size(), 1) << told.join('\n').toStdString();
    EXPECT_EQ(told.filter("\"LOCAL").size(), KRDiscoveryManager::kMaxUnconnectedToldPerAddress)
        << told.join('\n').toStdString();
}

// The appliance answers no search (its discovery side is silent) while its session runs,
// and another host announces it from an address of its own: the client is told where it
// was heard, but the session stays where the appliance's key was checked, and the
// service tries no other address.
TEST_F(DiscoveryAttackers, AnotherHostAnnouncingTheApplianceFromItsOwnAddressLeavesTheSessionAlone)
{
    const QString serial = BackupRig::applianceSerial();
    const QString address = rig.simulator().address();
    QString reason;
    ASSERT_TRUE(rig.setDiscoveredAppliances({BackupRig::discoveryAnswer(serial, QStringLiteral("Basement"),
                                                                        QStringLiteral("127.66.0.5"))},
                                            true, &reason))
        << reason.toStdString();
    const qsizetype seen = rig.events().size();
    ASSERT_EQ(rig.runClient({"rescan"}), 0);
    ASSERT_TRUE(rig.waitUntil([&] { return !toldSince(seen).filter("127.66.0.5").isEmpty(); }, testBudget(30000)))
        << toldSince(seen).join('\n').toStdString();
    // Long enough for the connect timer (5 s) to act on it, if it would.
    waitFor([] { return false; }, 12000);

    QByteArray output;
    ASSERT_EQ(rig.runClient({"devices"}, &output), 0);
    EXPECT_TRUE(output.contains("127.66.0.5")) << output.toStdString();
    const QStringList after = toldSince(seen, QStringLiteral("sessionEnded"))
                              + toldSince(seen, QStringLiteral("serviceWillConnectToDromo:"));
    EXPECT_TRUE(after.isEmpty()) << after.join('\n').toStdString();
    const QString stays = QStringLiteral("answered from 127.66.0.5; the session stays at %1.").arg(address);
    EXPECT_TRUE(rig.serviceLogExcerpt(stays).contains(stays)) << rig.serviceLogExcerpt(stays).toStdString();
}
