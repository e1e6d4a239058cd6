// The orderly end on SIGTERM: the signal only sets a flag and wakes the run loop; the
// handlers that close open state run afterwards, on the main thread.
#include <gtest/gtest.h>

#include "testing/LogRecorder.h"
#include "testing/QtPrinters.h"

#include "core/util/KRException.h"
#include "monitor/core/KRMonitorShutdown.h"

#include <poll.h>
#include <signal.h>

// Sends the process a real SIGTERM to test the signal half of shutdown, then registers handlers
// and runs them by hand to test the other half. The first test needs the flag still clear, so no
// earlier code in the same process may have requested a shutdown.
TEST(MonitorShutdown, SigtermSetsTheFlagAndWakesTheRunLoopWithoutEndingTheProcess)
{
    ASSERT_TRUE(KRMonitorShutdown::installSignalHandler());
    EXPECT_FALSE(KRMonitorShutdown::isRequested());
    pollfd wake{KRMonitorShutdown::wakeDescriptor(), POLLIN, 0};
    // A zero timeout only asks: the descriptor must be quiet now, or the check after the signal
    // would prove nothing.
    EXPECT_EQ(poll(&wake, 1, 0), 0);

    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_TRUE(KRMonitorShutdown::isRequested());
    EXPECT_EQ(poll(&wake, 1, 1000), 1);
}

TEST(MonitorShutdown, HandlersRunOnceNewestFirstPastAFailingOne)
{
    LogRecorder log;
    QStringList ran;
    KRMonitorShutdown::addHandler(QStringLiteral("history database"), [&] { ran << "database"; });
    const int removed = KRMonitorShutdown::addHandler(QStringLiteral("removed"), [&] { ran << "removed"; });
    KRMonitorShutdown::addHandler(QStringLiteral("failing"), [&] {
        ran << "failing";
        throw KRException(QStringLiteral("KRHistoryManager Exception"), QStringLiteral("commit failed"));
    });
    KRMonitorShutdown::addHandler(QStringLiteral("scheduler"), [&] { ran << "scheduler"; });
    KRMonitorShutdown::removeHandler(removed);

    KRMonitorShutdown::runHandlers();
    // With the removed one gone, the reverse of database, failing, scheduler; the throw does not
    // keep database from running.
    EXPECT_EQ(ran, (QStringList{"scheduler", "failing", "database"}));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("KRMonitorShutdown|ERROR|Exception caught.\nException name = "
                                                    "KRHistoryManager Exception.\nException reason = commit failed.")));
    KRMonitorShutdown::runHandlers();
    EXPECT_EQ(ran.size(), 3);
}
