// The folder checks on a mount table and a sysfs tree of the test's own: disk images on
// loop devices (the image, a folder inside it and one enclosing it, one in a home), network and read-only
// volumes, applications, aliases and the trash, and the internal bus read from sysfs.
#include "client/addfolders/KRDiskValidator.h"

#include "platform/FileCatalog.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Makes the parent folders and replaces whatever the file held before. A failed ASSERT leaves only
// this function, so the calling test runs on, already marked as failed.
void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The mount table and the sysfs tree both lie under one temporary folder, so a test changes the
// machine the validator sees by rewriting files there.
class KRDiskValidatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The mount points written below are built from this path, so it is resolved first: a
        // symlink in the temporary path would otherwise keep them from matching resolved folder
        // paths.
        m_top = QFileInfo(m_dir.path()).canonicalFilePath();
        for (const char* folder : {"plain", "img/inside", "net/x", "ro/x", "sshfs", "App.app", "alias", "sys"})
            QDir().mkpath(m_top + QLatin1Char('/') + QLatin1String(folder));
        const QByteArray top = QFile::encodeName(m_top);
        // Each row gives the device number, the mount point and its options, then after the lone
        // dash the file system type and the source. Device 7:3 with /dev/loop3 makes img a disk
        // image, while nfs4 and fuse.sshfs make net and sshfs remote. The last row does not parse
        // and must not spoil the lookups of the others.
        write(m_top + QStringLiteral("/mountinfo"),
              "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
              "40 22 7:3 / " + top + "/img rw,nosuid shared:20 - ext4 /dev/loop3 rw\n"
              "41 22 0:50 / " + top + "/net rw,relatime - nfs4 server:/export rw,vers=4.2\n"
              "42 22 8:17 / " + top + "/ro ro,relatime - ext4 /dev/sdb1 ro\n"
              "43 22 0:51 / " + top + "/sshfs rw - fuse.sshfs ann@host:/ rw\n"
              "garbage line\n");
        m_validator = std::make_unique<KRDiskValidator>(
            KRVolumeTable::Sources{m_top + QStringLiteral("/mountinfo"), m_top + QStringLiteral("/sys")});
    }

    QString at(const char* relative) const { return m_top + QLatin1Char('/') + QLatin1String(relative); }

    // Declared first and so destroyed last: the folder is removed only after the validator that
    // reads from it is gone.
    QTemporaryDir m_dir;
    QString m_top;
    std::unique_ptr<KRDiskValidator> m_validator;
};

TEST_F(KRDiskValidatorTest, FoldersOnImagesNetworkAndReadOnlyVolumesAreRefused)
{
    struct Case {
        const char* path;
        bool mountedDisk, local, writable, forBackup, forSave;
    };
    // Both uses need a local, writable folder that is not itself an image. net/x fails for being
    // remote although it is writable, and ro/x for being read-only although it is local. App.app
    // passes all three checks and is still refused as a backup, because an application may only
    // take restored files.
    const Case cases[] = {
        {"plain", false, true, true, true, true},
        {"img", true, true, true, false, false},
        // A folder on an image is no image: it may be backed up and take restored files.
        {"img/inside", false, true, true, true, true},
        {"net/x", false, false, true, false, false},
        {"ro/x", false, true, false, false, false},
        {"sshfs", false, false, true, false, false},
        {"App.app", false, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const QString path = at(c.path);
        EXPECT_EQ(m_validator->isMountedDisk(path), c.mountedDisk);
        EXPECT_EQ(m_validator->isLocalPath(path), c.local);
        EXPECT_EQ(m_validator->isWritable(path), c.writable);
        EXPECT_EQ(m_validator->folderIsValidForBackup(path), c.forBackup);
        EXPECT_EQ(m_validator->folderIsValidForSave(path), c.forSave);
    }
    // A folder that encloses an image holds it; the comparison ignores case.
    EXPECT_TRUE(m_validator->isMountedDisk(m_top));
    // SetUp makes only the lower-case img, so on a case-sensitive file system this also shows that
    // the path alone is compared and no folder has to exist there.
    EXPECT_TRUE(m_validator->isMountedDisk(at("IMG")));
    // A path that does not exist is on no volume.
    EXPECT_FALSE(m_validator->folderIsValidForSave(at("missing")));
}

TEST_F(KRDiskValidatorTest, RootAndHomeFoldersAreNeverImages)
{
    write(at("mountinfo"), "22 1 7:0 / / rw - ext4 /dev/loop0 rw\n"
                           "23 22 7:1 / /Users/ann rw - ext4 /dev/loop1 rw\n");
    // The validator was built on the table from SetUp, so the rewritten one has to be loaded
    // before anything is asked.
    m_validator->reloadMountedImages();
    // Both images stay in the list, in the order of the table. The exception for the root and the
    // homes is therefore made in isMountedDisk, not when the list is filled.
    EXPECT_EQ(m_validator->mountedImages(), (QList<QByteArray>{"/", "/Users/ann"}));
    EXPECT_FALSE(m_validator->isMountedDisk(QStringLiteral("/")));
    EXPECT_FALSE(m_validator->isMountedDisk(QStringLiteral("/Users/ann/Documents")));
    EXPECT_FALSE(m_validator->isMountedDisk(QStringLiteral("/users/ann")));
}

TEST_F(KRDiskValidatorTest, AnImageMountedInAHomeLeavesTheHomesFitForBackupsAndRestores)
{
    for (const char* folder : {"home/ann/disk/inside", "home/bo"})
        QDir().mkpath(at(folder));
    // The root is an ordinary disk here, so the loop device inside ann's home is the only image.
    write(at("mountinfo"), "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                           "23 22 7:1 / " + QFile::encodeName(at("home/ann/disk")) + " rw - ext4 /dev/loop1 rw\n");
    m_validator->reloadMountedImages();
    // Puts the homes under the test's own folder, so that the exception for homes covers home and
    // what lies below it.
    m_validator->setUsersHomesFolder(at("home"));
    // These are the homes folder and a home that both enclose the image, the image itself, a
    // folder on it, and a home with no image. Outside the homes the first three would be refused.
    for (const char* folder : {"home", "home/ann", "home/ann/disk", "home/ann/disk/inside", "home/bo"}) {
        SCOPED_TRACE(folder);
        EXPECT_FALSE(m_validator->isMountedDisk(at(folder)));
        EXPECT_TRUE(m_validator->folderIsValidForBackup(at(folder)));
        EXPECT_TRUE(m_validator->folderIsValidForSave(at(folder)));
    }
    // Outside the homes the folder that holds the image is refused.
    EXPECT_TRUE(m_validator->isMountedDisk(m_top));
    EXPECT_FALSE(m_validator->folderIsValidForSave(m_top));
}

TEST_F(KRDiskValidatorTest, AliasesAndTheTrashAreNoBackupsButMayReceiveFiles)
{
    MacMetadata alias;
    // Finder info holds the type and creator in bytes 0 to 7 and the flags big-endian from byte 8,
    // so 0x80 in byte 8 sets the top bit of the 16-bit flags.
    alias.finderInfo = QByteArray(32, '\0');
    alias.finderInfo[8] = char(0x80); // Finder flags 0x8000: alias
    ASSERT_TRUE(FileCatalog::writeMetadata(QFile::encodeName(at("alias")), alias));
    EXPECT_FALSE(m_validator->folderIsValidForBackup(at("alias")));
    EXPECT_TRUE(m_validator->folderIsValidForSave(at("alias")));

    // The user's trash on the home's volume (the test's own data folder).
    const QString trash = QFileInfo(Paths::location(Paths::UserSupportFolder)).path() + QStringLiteral("/Trash/files/old");
    // The folder lies below Trash/files, where the desktop keeps deleted items, so the refusal has
    // to cover what is in the trash and not just the trash folder itself.
    ASSERT_TRUE(QDir().mkpath(trash));
    EXPECT_FALSE(m_validator->folderIsValidForBackup(trash));
}

TEST(KRVolumeTableTest, InternalBusFromTheDevicePath)
{
    struct Case {
        const char* devicePath;
        const char* removable;
        bool internal;
    };
    // Disks on ATA and NVMe count as internal. The USB and fw0 rows are refused although they too
    // hang off PCI and report 0 for removable, so the path decides there; for sr0 on ATA it is the
    // removable value of 1. The last two rows report 0 but have no path below devices.
    const Case cases[] = {
        {"devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda", "0\n", true},
        {"devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1", "0\n", true},
        {"devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host4/target4:0:0/4:0:0:0/block/sdb", "0\n", false},
        {"devices/pci0000:00/0000:00:1c.0/0000:02:00.0/fw0/fw0.0/block/sdc", "0\n", false},
        {"devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sr0", "1\n", false},
        {"devices/virtual/block/loop0", "0\n", false},
        {"devices/pci0000:00/block/sdd", "", false},
        {"class/block/sda", "0", false},
        {"", "0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.devicePath);
        EXPECT_EQ(KRVolumeTable::isInternalBusDevice({QString::fromLatin1(c.devicePath), c.removable}), c.internal);
    }
}

TEST_F(KRDiskValidatorTest, InternalBusIsReadFromSysfsWithoutLeavingIt)
{
    const QString disk = at("sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda");
    write(disk + QStringLiteral("/removable"), "0\n");
    // The partition file marks sda1 as a partition. The removable file exists only one level up,
    // in sda, so the lookup has to climb from the partition to its disk.
    write(disk + QStringLiteral("/sda1/partition"), "1\n");
    QDir().mkpath(at("sys/dev/block"));
    // The link is relative, as in a real sysfs: two steps up from sys/dev/block is sys, and from
    // there it goes down to sda1.
    ASSERT_EQ(::symlink("../../devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda1",
                        QFile::encodeName(at("sys/dev/block/8:1")).constData()), 0);
    // A link that leads out of the sysfs root is not followed there.
    write(at("outside/removable"), "0\n");
    // Three steps up from sys/dev/block leaves sys and lands beside it. The target exists and
    // holds a removable file, so only the check against the root can turn it down.
    ASSERT_EQ(::symlink("../../../outside", QFile::encodeName(at("sys/dev/block/8:17")).constData()), 0);

    // plain lies on the root mount, device 8:1, whose link leads to the ATA disk. ro/x is on 8:17
    // with the outward link, img on 7:3 has no link at all, and missing is on no volume.
    EXPECT_TRUE(m_validator->isOnInternalBus(at("plain")));
    EXPECT_FALSE(m_validator->isOnInternalBus(at("ro/x")));
    EXPECT_FALSE(m_validator->isOnInternalBus(at("img")));
    EXPECT_FALSE(m_validator->isOnInternalBus(at("missing")));
}

TEST(KRVolumeTableTest, MountForPathTakesTheDeepestAndLatestMount)
{
    KRVolumeTable table;
    // sda3 is mounted over sda2 at the same point, and /data2 shares its first letters with /data.
    // In the table a space is written as the octal escape \040, so the doubled backslash here
    // yields just that text.
    table.setMountInfo("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                       "2 1 8:2 / /data rw - ext4 /dev/sda2 rw\n"
                       "3 2 8:3 / /data ro - ext4 /dev/sda3 ro\n"
                       "4 1 8:4 / /data2 rw - ext4 /dev/sda4 rw\n"
                       "5 1 8:5 / /with\\040space rw - ext4 /dev/sda5 rw\n");
    // Both /data rows match equally deep, and the later one hides the earlier, as a mount on top
    // does.
    EXPECT_EQ(table.mountFor("/data/x")->source, "/dev/sda3");
    EXPECT_TRUE(KRVolumeTable::isReadOnly(*table.mountFor("/data")));
    // A mount point matches only at a path separator: /data2x begins with the letters of /data and
    // /data2 but lies in neither, so the root takes it.
    EXPECT_EQ(table.mountFor("/data2x")->source, "/dev/sda1");
    EXPECT_EQ(table.mountFor("/with space/f")->source, "/dev/sda5");
    // Without a leading slash not even the root mount matches, and the result is empty.
    EXPECT_FALSE(table.mountFor("relative"));
    EXPECT_FALSE(table.mountFor(""));
}

}
