/*
 * Checks KRBackedUpContent::isBackedUp against a real file in a temporary folder. The file gets a
 * fixed size and modification time, a table of version lists is tried on it, and then one matching
 * version is tried on a missing path, a link and a folder.
 */
#include "client/views/KRBackedUpContent.h"

#include "core/util/KRTimeZoneConverter.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kModified = 1700000000; // UTC

VersionInfo version(qint64 utc, qint64 kilobytes, qint32 changeType = 2)
{
    VersionInfo info;
    // A version holds its time as a local timestamp, so the UTC time is converted here, while the
    // file's own time is set in UTC.
    info.setLastAccessTime(KRTimeZoneConverter::getInstance()->UTCTimeStampToUTCLocalTimestamp(utc));
    info.setSize(kilobytes);
    info.setFileChangeType(changeType);
    return info;
}

} // namespace

// What lies at a file's place is backed up when it is nothing, or a plain file with a
// version's modification time and size (kilobytes rounded either way); anything else, a
// deletion's time included, is a change a revert would lose.
TEST(KRBackedUpContent, AFileIsBackedUpWhenAVersionHasItsTimeAndSize)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("notes.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(QByteArray(2000, 'n')), 2000); // 1.95 KB
    file.close();
    const struct timespec times[2] = {{kModified, 0}, {kModified, 0}};
    // The time is set after close, as writing would move it again.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);

    // 2000 bytes are 1.95 KB, so sizes 2 and 1 both match and 3 does not; the 9 KB versions have
    // other times and must not decide.
    const struct {
        const char* name;
        QList<VersionInfo> versions;
        bool backedUp;
    } cases[] = {
        {"the newest version", {version(kModified - 60, 9), version(kModified, 2)}, true},
        {"an older version, counted down", {version(kModified, 1), version(kModified + 60, 9)}, true},
        {"changed since", {version(kModified - 1, 2)}, false},
        {"another size", {version(kModified, 3)}, false},
        {"only its deletion", {version(kModified, 2, 3)}, false},
        {"no versions", {}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KRBackedUpContent::isBackedUp(path, c.versions), c.backedUp) << c.name;

    const QList<VersionInfo> matching{version(kModified, 2)};
    EXPECT_TRUE(KRBackedUpContent::isBackedUp(folder.filePath(QStringLiteral("absent")), matching));
    ASSERT_TRUE(QFile::link(path, folder.filePath(QStringLiteral("link"))));
    // The link leads to the matching file, yet it is judged as a link and not by its target.
    EXPECT_FALSE(KRBackedUpContent::isBackedUp(folder.filePath(QStringLiteral("link")), matching));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("sub")));
    EXPECT_FALSE(KRBackedUpContent::isBackedUp(folder.filePath(QStringLiteral("sub")), matching));
}
