/*
 * Checks how mount information is parsed, what is known of each file system type, and how a path
 * leads to its volume. The first two work on fixed text and names. The others ask the running
 * system, one about the folder named by KAVRO_ROOT and one about a tmpfs mounted below it, which
 * is skipped where mounting fails.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include "platform/Volumes.h"
#include "testing/PrivateMount.h"

namespace {

// An empty name gives the root with a slash at its end.
QByteArray rootPath(const char* name)
{
    return qgetenv("KAVRO_ROOT") + '/' + name;
}

}

TEST(Volumes, ParsesMountInfoWithEscapesAndOptionalFields)
{
    // Between the mount options and the lone dash stand one, none and two optional fields, so the
    // type and source can only be found from the dash. The escapes are octal: \040 is a blank and
    // \134 a backslash.
    const QList<MountEntry> entries = Volumes::parseMountInfo(
        "27 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw,discard\n"
        "40 27 0:50 / /media/My\\040Stick ro,nosuid - vfat /dev/sdb1 rw,uid=1000\n"
        "41 27 0:51 / /mnt/share rw master:2 shared:9 - cifs //nas/back\\134up rw\n"
        "garbage line\n");
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].mountPoint, QByteArray("/"));
    EXPECT_EQ(entries[0].fileSystemType, QByteArray("ext4"));
    EXPECT_EQ(entries[0].device, makedev(254, 0));
    EXPECT_EQ(entries[1].mountPoint, QByteArray("/media/My Stick"));
    // These are the options before the dash, which belong to the mount; "rw,uid=1000" after it
    // belongs to the file system.
    EXPECT_EQ(entries[1].options, QByteArray("ro,nosuid"));
    EXPECT_EQ(entries[2].source, QByteArray("//nas/back\\up"));
    EXPECT_EQ(entries[2].fileSystemType, QByteArray("cifs"));
}

TEST(Volumes, FactsOfFileSystemTypes)
{
    const struct {
        const char* type;
        // The three facts are independent: cifs ignores case but keeps owners, while ntfs3 ignores
        // owners but not case.
        bool network, caseInsensitive, ignoresOwnership;
    } cases[] = {
        {"ext4", false, false, false},    {"tmpfs", false, false, false},  {"overlay", false, false, false},
        {"btrfs", false, false, false},   {"vfat", false, true, true},     {"exfat", false, true, true},
        {"ntfs3", false, false, true},    {"fuseblk", false, false, true}, {"iso9660", false, false, true},
        {"udf", false, false, true},      {"hfsplus", false, true, false}, {"nfs4", true, false, false},
        {"cifs", true, true, false},      {"fuse.sshfs", true, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Volumes::isNetworkType(c.type), c.network) << c.type;
        EXPECT_EQ(Volumes::isCaseInsensitiveType(c.type), c.caseInsensitive) << c.type;
        EXPECT_EQ(Volumes::ignoresOwnershipType(c.type), c.ignoresOwnership) << c.type;
    }
}

TEST(Volumes, VolumeOfThisMachinesTestFolder)
{
    const QByteArray path = rootPath("");
    const auto volume = Volumes::volumeForPath(path);
    ASSERT_TRUE(volume.has_value());
    // The root mount needs its own check, since "/" plus a slash would be "//", which an ordinary
    // path does not start with.
    EXPECT_TRUE(volume->mountPoint == "/" || path.startsWith(volume->mountPoint + '/'));
    EXPECT_FALSE(volume->fileSystemType.isEmpty());
    EXPECT_FALSE(volume->isNetwork);
    struct statvfs vfs {};
    ASSERT_EQ(::statvfs(path.constData(), &vfs), 0);
    EXPECT_EQ(volume->nameMax, qint64(vfs.f_namemax));
    EXPECT_GT(volume->totalBytes, 0u);
    EXPECT_TRUE(Volumes::isMountPoint(volume->mountPoint));
    EXPECT_FALSE(Volumes::isMountPoint(path));
    // A missing path has no volume; it does not fall back to that of its parent folder.
    EXPECT_FALSE(Volumes::volumeForPath(rootPath("missing")).has_value());
    EXPECT_FALSE(Volumes::isMountPoint(rootPath("missing")));
}

TEST(Volumes, MountedTmpfsIsItsOwnVolume)
{
    const QByteArray mount = rootPath("Stick");
    QString reason;
    if (!mountPrivately("tmpfs", mount, &reason))
        GTEST_SKIP() << reason.toStdString();
    // Made after mounting, so that it lies inside the tmpfs; a folder made earlier would be hidden
    // beneath it.
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(mount + "/inner")));
    const auto volume = Volumes::volumeForPath(mount + "/inner");
    ASSERT_TRUE(volume.has_value());
    EXPECT_EQ(volume->mountPoint, mount);
    EXPECT_EQ(volume->fileSystemType, QByteArray("tmpfs"));
    EXPECT_EQ(volume->fileSystemMagic, 0x01021994);
    // The name is the last part of the mount point.
    EXPECT_EQ(volume->name, QStringLiteral("Stick"));
    EXPECT_TRUE(volume->isCaseSensitive);
    EXPECT_FALSE(volume->ignoresOwnership);
    EXPECT_TRUE(Volumes::isMountPoint(mount));
    // The path is resolved before it is judged: "inner/.." leads back to the mount point, although
    // the text differs.
    EXPECT_TRUE(Volumes::isMountPoint(mount + "/inner/.."));
    EXPECT_FALSE(Volumes::isMountPoint(mount + "/inner"));
}
