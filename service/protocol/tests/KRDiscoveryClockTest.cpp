#include "service/protocol/KRDiscoveryClock.h"

#include "DiscoveryNetwork.h"

#include <gtest/gtest.h>

TEST(KRDiscoveryClockTest, SystemTimerFiresEarlyThenRepeatsAndMayEndItselfInATick)
{
    KRDiscoveryClock* clock = KRDiscoveryClock::systemClock();
    const quint32 start = clock->tickCount();
    int fired = 0;
    std::unique_ptr<KRDiscoveryClock::Timer> timer;
    timer = clock->startRepeating(0.5, 0.02, [&] {
        if (++fired == 3)
            timer.reset(); // as the discovery tick does when its search ends
    });
    EXPECT_TRUE(waitFor([&] { return fired == 1; }, 400)); // the early tick, well before 0.5 s
    EXPECT_TRUE(waitFor([&] { return fired == 3; }, 3000));
    waitFor([] { return false; }, 700);
    EXPECT_EQ(fired, 3);
    EXPECT_FALSE(timer);
    EXPECT_GE(clock->tickCount() - start, 30u); // sixtieths of a second
}
