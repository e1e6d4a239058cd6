#include "platform/FolderWalk.h"

#include "testing/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

ino_t inodeOf(int fd)
{
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? info.st_ino : 0;
}

ino_t inodeOf(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// The walk taken from "/" down to the folder.
void walkTo(FolderWalk& walk, const QString& folder)
{
    for (const QByteArray& name : QFile::encodeName(folder).split('/'))
        if (!name.isEmpty())
            ASSERT_TRUE(walk.step(name)) << name.constData();
}

} // namespace

// Only folders are gone into: a missing name, a file and a link not followed each fail with
// their own error and leave the walk where it was; a link is gone through when followed.
TEST(FolderWalk, GoesIntoFoldersOnlyAndStaysWhereItWasWhenAStepFails)
{
    TemporaryFolder root;
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("a/b"))));
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("a")), root.filePath(QStringLiteral("toA"))));
    QFile file(root.filePath(QStringLiteral("file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    FolderWalk walk;
    EXPECT_EQ(inodeOf(walk.fd()), inodeOf(QStringLiteral("/")));
    walkTo(walk, root.path());
    const struct {
        const char* name;
        int error;
    } refused[] = {{"missing", ENOENT}, {"file", ENOTDIR}, {"toA", ELOOP}};
    for (const auto& step : refused) {
        errno = 0;
        EXPECT_FALSE(walk.step(step.name)) << step.name;
        EXPECT_EQ(errno, step.error) << step.name;
        EXPECT_EQ(inodeOf(walk.fd()), inodeOf(root.path())) << step.name;
    }
    ASSERT_TRUE(walk.step("toA", true));
    EXPECT_EQ(inodeOf(walk.fd()), inodeOf(root.filePath(QStringLiteral("a"))));
}

// The folder reached is the one the next step goes through, whatever its path names since.
TEST(FolderWalk, StepsFromTheFolderReachedNotFromItsPath)
{
    TemporaryFolder root;
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("a/b"))));
    FolderWalk walk;
    walkTo(walk, root.filePath(QStringLiteral("a")));
    ASSERT_TRUE(QDir(root.path()).rename(QStringLiteral("a"), QStringLiteral("moved")));
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("a"))));
    ASSERT_TRUE(walk.step("b"));
    EXPECT_EQ(inodeOf(walk.fd()), inodeOf(root.filePath(QStringLiteral("moved/b"))));

    const int fd = walk.release();
    EXPECT_EQ(walk.fd(), -1);
    EXPECT_EQ(inodeOf(fd), inodeOf(root.filePath(QStringLiteral("moved/b"))));
    ::close(fd);
    EXPECT_FALSE(walk.step("b"));
}
