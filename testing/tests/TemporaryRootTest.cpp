#include <gtest/gtest.h>

#include <QDir>

// Every test process must run inside its own temporary root.
TEST(TemporaryRoot, TestProcessRunsHermetically)
{
    const QString root = qEnvironmentVariable("KAVRO_ROOT");
    ASSERT_FALSE(root.isEmpty());
    EXPECT_TRUE(QDir(root).exists());
    EXPECT_TRUE(qEnvironmentVariable("HOME").startsWith(root));
    EXPECT_TRUE(qEnvironmentVariable("XDG_STATE_HOME").startsWith(root));
}
