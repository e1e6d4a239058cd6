/*
 * Checks that long texts are cut to their beginning plus a note of the full length, first by
 * calling the cutting function directly and then by logging one oversized message and reading back
 * what the recorder caught.
 */
#include <gtest/gtest.h>

#include "platform/Log.h"
#include "platform/LogExcerpt.h"
#include "testing/LogRecorder.h"

PLATFORM_DEFINE_LOGGER("LogTest")

TEST(Log, LongTextsAreCutToTheirBeginning)
{
    EXPECT_EQ(PlatformLog::excerpt(QByteArray("short")), QStringLiteral("short"));
    EXPECT_EQ(PlatformLog::excerpt(QByteArray(2048, 'a')), QString(2048, QChar('a')));
    // One byte over the limit: 2048 are kept and the note counts all 2049.
    EXPECT_EQ(PlatformLog::excerpt(QByteArray(2049, 'a')), QString(2048, QChar('a')) + " [... 2049 bytes in all]");
    EXPECT_EQ(PlatformLog::excerpt(QStringLiteral("abcdef"), 3), QStringLiteral("abc [... 6 characters in all]"));

    // Whatever logs a message, it is cut to 64 KiB characters.
    LogRecorder log;
    PLATFORM_LOG_ERROR(QString(200 * 1024, QChar('z')));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_EQ(log.lines()[0], "LogTest|ERROR|" + QString(64 * 1024, QChar('z')) + " [... 204800 characters in all]");
}
