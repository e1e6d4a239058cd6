// The rig's appliance answers searches only, never announcing itself. Started again on a new
// address while its session runs, it is searched for and found there by the real
// KavroService, with no client asking for a rescan; gone for good, it does not keep the
// service searching more often than a search's own rhythm.
#include "testing/endtoend/BackupRigFixture.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A search sends its requests a minute apart.
constexpr qint64 kSearchIntervalMilliseconds = 60000;

class ApplianceOnTheMove : public BackupRigFixture {
protected:
    // The clock starts before the service does, so before any of its requests.
    void SetUp() override
    {
        clock.start();
        BackupRigFixture::SetUp();
    }

    // The discovery requests the appliance's discovery side has received so far.
    qsizetype requests() const
    {
        return rig.discoveryDatagrams().filter(QStringLiteral("<vornex-discover")).size();
    }

    // Waits, noting when each new request arrives (on the clock), until the condition holds
    // or the budget is spent.
    bool watchRequests(QList<qint64>* arrivals, const std::function<bool()>& condition, int milliseconds)
    {
        qsizetype known = requests();
        return rig.waitUntil(
            [&] {
                for (const qsizetype now = requests(); known < now; ++known)
                    arrivals->append(clock.elapsed());
                return condition();
            },
            milliseconds);
    }

    QElapsedTimer clock;
};

} // namespace

// A search of the service's own comes a minute after the last request at the earliest: the
// session runs that long before the appliance moves, and is back at the new address within
// a minute of the move, without anyone asking.
TEST_F(ApplianceOnTheMove, AnApplianceThatAnswersOnlySearchesIsFoundAtItsNewAddressWithoutTheUser)
{
    QList<qint64> arrivals{0};
    ASSERT_TRUE(watchRequests(
        &arrivals, [&] { return clock.elapsed() - arrivals.last() > kSearchIntervalMilliseconds + 1000; },
        testBudget(3 * kSearchIntervalMilliseconds)))
        << "the service's discovery requests never paused for a minute";

    const QString former = rig.simulator().address();
    const qsizetype seen = rig.events().size();
    QString reason;
    ASSERT_TRUE(rig.moveAppliance(&reason)) << reason.toStdString();
    const QString moved = rig.simulator().address();
    ASSERT_NE(moved, former);
    const QString movedField = QStringLiteral("\"%1\"").arg(moved);

    EXPECT_TRUE(rig.waitUntil([&] { return !rig.toldSince(seen, "serviceDidConnectToDromo:").filter(movedField).isEmpty(); },
                              testBudget(60000)))
        << "no session at " << moved.toStdString() << " within a minute of the move; events:\n"
        << rig.toldSince(seen, "serviceFailedToConnectToDromo:reason:").join('\n').left(2000).toStdString() << "\n"
        << rig.serviceLogExcerpt(former).toStdString();
    EXPECT_TRUE(rig.toldSince(seen, "serviceDidConnectToDromo:").filter(QStringLiteral("\"%1\"").arg(former)).isEmpty());
}

// The appliance ends, its discovery side silent, right after its session began: the service's
// failed starts at its address bring one more search, whose requests come a minute apart and
// a minute after the first search's at the earliest.
TEST_F(ApplianceOnTheMove, AnApplianceGoneForGoodIsSearchedForAtTheSearchesPace)
{
    ASSERT_GE(requests(), 1);
    const qsizetype seen = rig.events().size();
    QString reason;
    ASSERT_TRUE(rig.setDiscoveredAppliances({}, true, &reason)) << reason.toStdString();
    rig.simulator().stop();

    // Long enough for the first search's pause to end and for a request of a search after it.
    QList<qint64> arrivals;
    const qint64 end = clock.elapsed() + kSearchIntervalMilliseconds + 40000;
    watchRequests(&arrivals, [&] { return clock.elapsed() > end; }, testBudget(kSearchIntervalMilliseconds + 40000));
    EXPECT_FALSE(rig.toldSince(seen, "serviceFailedToConnectToDromo:reason:").isEmpty());
    ASSERT_FALSE(arrivals.isEmpty()) << "the service never searched for the appliance again";
    // The first search's request came after the clock started.
    EXPECT_GE(arrivals.first(), kSearchIntervalMilliseconds - 1000)
        << "a request " << arrivals.first() << " ms after the service started";
    for (qsizetype i = 1; i < arrivals.size(); ++i)
        EXPECT_GE(arrivals.at(i) - arrivals.at(i - 1), kSearchIntervalMilliseconds - 2000)
            << "requests " << arrivals.at(i - 1) << " and " << arrivals.at(i) << " ms after the service started";
}
