/*
 * Lowers the soft descriptor limit in a death-test child, raises it again through Daemon and
 * judges the result by the exit code.
 */
#include <gtest/gtest.h>

#include "platform/Daemon.h"

#include <sys/resource.h>
#include <unistd.h>

TEST(Daemon, TheDescriptorLimitIsRaisedToTheHardOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child also exits 0 when the hard limit is 64 or less, as there is then no room above 64
    // to raise into; 2 means the lowering failed, 3 a wrong result.
    EXPECT_EXIT(
        {
            rlimit limit {};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            if (limit.rlim_max <= 64)
                ::_exit(0);
            limit.rlim_cur = 64;
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                ::_exit(2);
            const rlim_t raised = Daemon::raiseDescriptorLimit();
            rlimit now {};
            ::getrlimit(RLIMIT_NOFILE, &now);
            ::_exit(raised == limit.rlim_max && now.rlim_cur == limit.rlim_max && now.rlim_max == limit.rlim_max ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}
