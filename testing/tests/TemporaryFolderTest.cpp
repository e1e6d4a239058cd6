// Temporary folders and roots go whole: names that are not UTF-8, a file system mounted
// inside, and a death test's child that ends without unwinding.
#include "testing/PrivateMount.h"
#include "testing/TemporaryFolder.h"
#include "testing/TemporaryRoot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The name comes as bytes and joins the path after the folder is encoded, so bytes that form no
// valid UTF-8 reach the file system unchanged instead of passing through a QString.
void makeRawFile(const QString& folder, const QByteArray& name)
{
    const int fd = ::open((QFile::encodeName(folder) + '/' + name).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
}

}

TEST(TemporaryFolder, GoesWithNamesThatAreNotUtf8AndWithWhatIsMountedInside)
{
    QString path;
    {
        TemporaryFolder folder;
        ASSERT_TRUE(folder.isValid());
        path = folder.path();
        ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("a/b"))));
        makeRawFile(folder.filePath(QStringLiteral("a")), "bad\xff\xfe");
        // A directory this time, two levels down: 0x80 is a continuation byte with no lead byte,
        // so removal has to descend by raw names too.
        ASSERT_EQ(::mkdir((QFile::encodeName(folder.filePath(QStringLiteral("a/b"))) + "/\x80").constData(), 0700), 0);
        QString reason;
        // Where the mount is refused, the test goes on with the raw names alone.
        if (mountPrivately("tmpfs", QFile::encodeName(folder.filePath(QStringLiteral("mounted"))), &reason, "size=1m"))
            makeRawFile(folder.filePath(QStringLiteral("mounted")), "inside");
    }
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(TemporaryRoot, ADeathTestsChildWorksInItsParentsRoot)
{
    const QString root = qEnvironmentVariable("KAVRO_ROOT");
    // This style runs the test binary again for the child, which then goes through process
    // start-up itself.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // _exit runs no destructors, so the child's folder is left behind inside the root.
    EXPECT_EXIT(
        {
            TemporaryFolder folder;
            const bool inParent = qEnvironmentVariable("KAVRO_ROOT") == root && folder.path().startsWith(root + '/');
            ::_exit(inParent ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
