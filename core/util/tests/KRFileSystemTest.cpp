/*
 * Pins the table of facts kept for each file system number, the mapping from mount type names to
 * those numbers, and the lookup that starts from a path. The first two need no disk; the last one
 * asks the real volume under KAVRO_ROOT and then a tmpfs mounted for the test. The three meet in
 * the type number: a path gives a volume, its type name gives the number, and the number selects
 * the limits.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "core/util/KRFileSystem.h"
#include "platform/Volumes.h"
#include "testing/PrivateMount.h"

TEST(KRFileSystem, FactsOfEveryKind)
{
    // Sizes in this table are in units of 2^20 bytes, so 2^43 stands for 2^63 bytes, and FAT32's
    // 4096 for 4 GiB.
    const qint64 big = qint64(1) << 43;
    // A limit of -1 means that none is known. The numbers are written out rather than taken from
    // the enum, so renumbering the kinds fails here. -1 and a number outside the list, such as 42,
    // have the same empty facts but different short names.
    const struct {
        qint32 type;
        const char* shortName;
        qint64 maxFile, maxVolume;
        qint32 maxName, maxPath;
        QStringList illegal;
        QString creator, origin;
        qint32 year;
    } cases[] = {
        {-1, "FS_UNKNOWN", -1, -1, -1, -1, {}, kUnknown, kUnknown, -1},
        {0, "HFS+", big, big, 510, -1, {":", "."}, kCreatorApple, kOriginalOsMacOS81, 1998},
        {1, "HFS", 2048, 2097152, 31, -1, {":"}, kCreatorAppleComputer, kOriginalOsMacOS, 1985},
        {2, "HFSX", big, big, 510, -1, {":", "."}, kCreatorApple, kOriginalOsMacOS103, 2003},
        {3, "UFS", 4096, 268435456, 255, -1, {}, QStringLiteral("BSD"), kOriginalOs42BSD, 1983},
        {4, "FAT32", 4096, 2097152, 255, -1, {}, kCreatorMicrosoft, kOriginalOsWindows95b, 1996},
        {5, "ISO9660", -1, -1, -1, -1, {}, kUnknown, kUnknown, -1},
        {6, "SMBFS", -1, -1, -1, -1, {}, kUnknown, kUnknown, -1},
        {7, "WEBDAVFS", -1, -1, -1, -1, {}, kUnknown, kUnknown, -1},
        {8, "NFS", -1, -1, -1, -1, {}, kUnknown, kUnknown, -1},
        {9, "MFS", 256, 256, 255, -1, {":"}, kCreatorAppleComputer, kOriginalOsMacOS, 1984},
        {10, "UDF", qint64(1) << 44, -1, 255, 1023, {}, QStringLiteral("ISO/ECMA/OSTA"), kUnknown, 1995},
        {42, "Unknown", -1, -1, -1, -1, {}, kUnknown, kUnknown, -1},
    };
    // The type number is printed with a failure, since all rows share the same expectations.
    for (const auto& c : cases) {
        const KRFileSystem fs(c.type, false, false);
        EXPECT_EQ(fs.shortName(), QLatin1String(c.shortName)) << c.type;
        EXPECT_EQ(fs.maxFileSize(), c.maxFile) << c.type;
        EXPECT_EQ(fs.maxVolumeSize(), c.maxVolume) << c.type;
        EXPECT_EQ(fs.maxFileNameLength(), c.maxName) << c.type;
        EXPECT_EQ(fs.maxPathLength(), c.maxPath) << c.type;
        EXPECT_EQ(fs.illegalChars(), c.illegal) << c.type;
        EXPECT_EQ(fs.creator(), c.creator) << c.type;
        EXPECT_EQ(fs.originalOS(), c.origin) << c.type;
        EXPECT_EQ(fs.introducedYear(), c.year) << c.type;
    }
    // A 5 GB file is too large for a FAT32 stick; callers compare bytes with the limit shifted by 20.
    EXPECT_GT(qint64(5) << 30, KRFileSystem(KRFileSystem::FS_FAT32, false, false).maxFileSize() << 20);

    // The text is compared as a whole, including the leading line break. It uses the constant's
    // name FS_SMBFS, whereas shortName() gives SMBFS for the same kind. The first flag, true here,
    // makes it a network file system.
    EXPECT_EQ(KRFileSystem(KRFileSystem::FS_SMBFS, true, false).description(),
              QStringLiteral("\nType of file system = FS_SMBFS\nMax file size = -1\nMax path length = -1\n"
                             "Max file name length = -1\nMax volume size = -1\nIt's a network partion\n"
                             "It's not a local partion\nOriginal Operating System: Unknown\nCreator: Unknown\n"
                             "Introduced in: -1\n"));
}

// Several mount names share a number, as vfat and msdos do with 4. A name without a mapping gives
// -1; udf is among these, although number 10 has facts of its own.
TEST(KRFileSystem, KindsOfMountedFileSystems)
{
    const struct {
        const char* volumeType;
        qint32 type;
    } cases[] = {
        {"hfsplus", 0}, {"hfs", 1},     {"ufs", 3},  {"vfat", 4},    {"msdos", 4},     {"iso9660", 5},
        {"cifs", 6},    {"smb3", 6},    {"davfs", 7}, {"nfs", 8},    {"nfs4", 8},      {"udf", -1},
        {"ext4", -1},   {"tmpfs", -1},  {"overlay", -1}, {"exfat", -1}, {"btrfs", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KRFileSystem::fileSystemTypeForVolumeType(c.volumeType), c.type) << c.volumeType;
}

// The type and case sensitivity expected here are read from the volume itself, because the file
// system under the test root differs between machines.
TEST(KRFileSystem, VolumesOfThisMachine)
{
    const QString root = qEnvironmentVariable("KAVRO_ROOT");
    const KRFileSystem here = KRFileSystem::fileSystemWithPath(root);
    const auto volume = Volumes::volumeForPath(QFile::encodeName(root));
    // Must stop the test on failure, since the optional is dereferenced next.
    ASSERT_TRUE(volume.has_value());
    EXPECT_EQ(here.type(), KRFileSystem::fileSystemTypeForVolumeType(volume->fileSystemType));
    EXPECT_TRUE(here.isLocal());
    EXPECT_EQ(here.isCaseSensitive(), volume->isCaseSensitive);
    if (here.type() == KRFileSystem::FS_UNKNOWN) { // ext4, overlay, xfs, ...: no limits known
        EXPECT_EQ(here.maxFileNameLength(), -1);
        EXPECT_EQ(here.maxFileSize(), -1);
    }

    // A path that does not exist gives the first kind's limits.
    const KRFileSystem missing = KRFileSystem::fileSystemWithPath(root + QStringLiteral("/none"));
    // The lookup reports no error: a missing path looks like a local, case-insensitive HFS+ volume
    // with names up to 510, not like FS_UNKNOWN.
    EXPECT_EQ(missing.type(), KRFileSystem::FS_HFS_PLUS);
    EXPECT_TRUE(missing.isLocal());
    EXPECT_FALSE(missing.isCaseSensitive());
    EXPECT_EQ(missing.maxFileNameLength(), 510);

    QString reason;
    const QByteArray mount = QFile::encodeName(root + QStringLiteral("/tmpfs"));
    // This part comes last because a skip ends the test. Where mounting isn't possible, the checks
    // above have already run and their failures still count.
    if (!mountPrivately("tmpfs", mount, &reason))
        GTEST_SKIP() << reason.toStdString();
    const KRFileSystem tmpfs = KRFileSystem::fileSystemWithPath(QFile::decodeName(mount));
    // tmpfs has no mapping, so it is unknown and without limits, yet its case sensitivity and
    // locality still come through.
    EXPECT_EQ(tmpfs.type(), KRFileSystem::FS_UNKNOWN);
    EXPECT_EQ(tmpfs.shortName(), QStringLiteral("FS_UNKNOWN"));
    EXPECT_TRUE(tmpfs.isCaseSensitive());
    EXPECT_TRUE(tmpfs.isLocal());
    EXPECT_EQ(tmpfs.maxFileNameLength(), -1);
}
