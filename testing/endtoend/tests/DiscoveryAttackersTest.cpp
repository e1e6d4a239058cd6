// Other hosts of the network send discovery answers to the real KavroService while it is
// connected to the rig's appliance: one pretends to be that appliance with a name and an
// update offer of its own, another floods it with answers for ever new appliances. Neither
// changes what the user is told of the appliance, nor grows the service without bound.
#include "testing/endtoend/BackupRigFixture.h"

#include "service/protocol/KRDiscoveryManager.h"
#include "testing/DiscoverySender.h"
#include "testing/ProcessMemory.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <memory>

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

    // The "newDeviceDetected:" events from the index on, each as compact JSON text.
    QStringList toldSince(qsizetype first)
    {
        QStringList told;
        const QList<QJsonObject> events = rig.events();
        for (qsizetype i = first; i < events.size(); ++i)
            if (events.at(i).value("selectorName").toString() == QLatin1String("newDeviceDetected:"))
                told << QString::fromUtf8(QJsonDocument(events.at(i)).toJson(QJsonDocument::Compact));
        return told;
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
