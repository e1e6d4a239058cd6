#include <gtest/gtest.h>

#include "service/transfer/KRSubscriptionPath.h"
#include "service/transfer/KRUploadRoot.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class SubscriptionPathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(root() + "/a/b"));
        ASSERT_TRUE(QDir().mkpath(outside.path() + "/secret"));
        ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(), QFile::encodeName(root() + "/out").constData()), 0);
        ASSERT_EQ(::symlink("a", QFile::encodeName(root() + "/inner").constData()), 0);
    }
    QString root() const { return folder.path() + "/root"; }

    // The folder a successful open reached, as the kernel names it.
    static QString reached(int fd)
    {
        char buffer[4096];
        const ssize_t n = ::readlink(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), buffer,
                                     sizeof buffer);
        return n > 0 ? QFile::decodeName(QByteArray(buffer, n)) : QString();
    }

    QTemporaryDir folder;
    QTemporaryDir outside;
};

TEST_F(SubscriptionPathTest, OpensTheParentOfPathsThatStayBelowTheRoot)
{
    const struct {
        const char* relativePath;
        const char* folder; // below the root
        const char* leaf;
    } cases[] = {
        {"file.txt", "", "file.txt"},
        {"a/b/file name", "/a/b", "file name"},
        {"a/b", "/a", "b"},
        {"a/.hidden/x", nullptr, nullptr}, // a missing folder on the way: ENOENT, not refused
        {"a/..b", "/a", "..b"},
    };
    for (const auto& c : cases) {
        QByteArray leaf;
        const int fd = KRSubscriptionPath::openParentFolder(root(), QString::fromUtf8(c.relativePath), &leaf);
        if (!c.folder) {
            EXPECT_EQ(fd, -1) << c.relativePath;
            EXPECT_EQ(errno, ENOENT) << c.relativePath;
            continue;
        }
        ASSERT_GE(fd, 0) << c.relativePath;
        EXPECT_EQ(reached(fd), QDir(root()).canonicalPath() + QString::fromUtf8(c.folder)) << c.relativePath;
        EXPECT_EQ(leaf, QByteArray(c.leaf)) << c.relativePath;
        ::close(fd);
    }
}

TEST_F(SubscriptionPathTest, RefusesPathsThatLeadOut)
{
    const struct {
        const char* relativePath;
        int error;
    } cases[] = {
        {"/etc/passwd", EINVAL},
        {"", EINVAL},
        {"..", EINVAL},
        {"../x", EINVAL},
        {"a/../../x", EINVAL},
        {"./x", EINVAL},
        {"a/./x", EINVAL},
        {"a//x", EINVAL},
        {"a/", EINVAL},
        {"out/secret/x", ENOTDIR}, // a link to a folder outside, on the way
        {"inner/b/x", ENOTDIR},    // even a link that stays inside is not followed
    };
    for (const auto& c : cases) {
        QByteArray leaf = "untouched";
        errno = 0;
        EXPECT_EQ(KRSubscriptionPath::openParentFolder(root(), QString::fromUtf8(c.relativePath), &leaf), -1)
            << c.relativePath;
        const int error = errno;
        EXPECT_TRUE(error == c.error || (c.error == ENOTDIR && error == ELOOP)) << c.relativePath << " " << error;
        EXPECT_EQ(leaf, QByteArray("untouched")) << c.relativePath;
    }
    // Nothing is made outside when asked to create what is missing.
    EXPECT_EQ(KRSubscriptionPath::openParentFolder(root(), QStringLiteral("out/new/x"), nullptr, true), -1);
    EXPECT_FALSE(QFile::exists(outside.path() + "/new"));
}

TEST_F(SubscriptionPathTest, CreatesMissingFoldersOnRequest)
{
    QByteArray leaf;
    const int fd = KRSubscriptionPath::openParentFolder(root(), QStringLiteral("a/new/deeper/file"), &leaf, true);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(leaf, QByteArray("file"));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(root() + "/a/new/deeper").constData(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 022, 0u);
}

TEST_F(SubscriptionPathTest, RelativePathBelowARoot)
{
    EXPECT_EQ(KRSubscriptionPath::relativePathBelow("/r/s", "/r/s/a/b"), QStringLiteral("a/b"));
    EXPECT_EQ(KRSubscriptionPath::relativePathBelow("/r/s/", "/r/s/a"), QStringLiteral("a"));
    EXPECT_TRUE(KRSubscriptionPath::relativePathBelow("/r/s", "/r/s").isNull());
    EXPECT_TRUE(KRSubscriptionPath::relativePathBelow("/r/s", "/r/st/a").isNull());
    EXPECT_TRUE(KRSubscriptionPath::relativePathBelow("/r/s", "/r/s/").isNull());
    EXPECT_TRUE(KRSubscriptionPath::relativePathBelow("", "/r/s/a").isNull());
}

} // namespace

// A batch of uploads walks from "/" to its folder once: later uploads of the batch get the
// folder then opened, even when a link has taken its name since; once the batch is closed
// the next walk refuses the link.
TEST_F(SubscriptionPathTest, TheRootOfABatchIsWalkedOnceAndWalkedAgainAfterTheBatch)
{
    KRUploadRoot batch;
    uid_t owner = uid_t(-1);
    gid_t group = gid_t(-1);
    const int first = batch.open(root(), &owner, &group);
    ASSERT_GE(first, 0);
    EXPECT_EQ(reached(first), root());
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(root()).constData(), &status), 0);
    EXPECT_EQ(owner, status.st_uid);
    EXPECT_EQ(group, status.st_gid);

    const QByteArray path = QFile::encodeName(root());
    ASSERT_EQ(::rename(path.constData(), (path + ".old").constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(), path.constData()), 0);
    owner = uid_t(-1);
    group = gid_t(-1);
    const int second = batch.open(root(), &owner, &group);
    ASSERT_GE(second, 0);
    EXPECT_NE(second, first); // each caller closes its own
    EXPECT_EQ(reached(second), root() + ".old");
    EXPECT_EQ(owner, status.st_uid);

    batch.close();
    errno = 0;
    EXPECT_EQ(batch.open(root(), &owner, &group), -1);
    EXPECT_TRUE(errno == ELOOP || errno == ENOTDIR) << errno;
    // A failed walk keeps nothing: the folder back in place is found again.
    ASSERT_EQ(::unlink(path.constData()), 0);
    ASSERT_EQ(::rename((path + ".old").constData(), path.constData()), 0);
    const int third = batch.open(root(), &owner, &group);
    ASSERT_GE(third, 0);
    EXPECT_EQ(reached(third), root());
    for (const int fd : {first, second, third})
        ::close(fd);
}
