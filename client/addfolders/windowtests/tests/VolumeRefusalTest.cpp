// Folders on a read-only volume, and a disk image (a file system on a loop device) with the
// folders holding it, cannot be backed up: the validator says so and the Add Folder panel's
// Back Up does nothing; a folder inside the image can. The volumes are made by the test as
// root, in a mount namespace of its own; without root (or loop devices) the tests skip.
#include "client/addfolders/KRAddFolderPanelController.h"
#include "client/addfolders/KRDiskValidator.h"
#include "client/addfolders/KROpenPanel.h"
#include "client/addfolders/tests/AlertAnswerer.h"
#include "testing/ChildProcess.h"
#include "testing/PrivateMount.h"
#include "testing/TemporaryFolder.h"
#include "testing/WaitFor.h"

#include <QDialog>
#include <QDir>
#include <QPushButton>

#include <sys/mount.h>

#include <gtest/gtest.h>

namespace {

// The panel with the chooser on that folder; whether Back Up is enabled.
bool backUpEnabledFor(const QString& folder)
{
    std::unique_ptr<KRAddFolderPanelController> panel(KRAddFolderPanelController::controller());
    panel->run();
    panel->selectTab(KRAddFolderPanelController::kOtherFoldersTab);
    panel->openPanel()->setDirectory(QFileInfo(folder).path());
    panel->openPanel()->selectFile(folder);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->openPanel()->chosenPaths(), QStringList{folder});
    return panel->backUpButton()->isEnabled();
}

// The panel with the chooser on that folder: Back Up stays disabled and does nothing.
void expectRefusedByThePanel(const QString& folder)
{
    AlertAnswerer alerts;
    std::unique_ptr<KRAddFolderPanelController> panel(KRAddFolderPanelController::controller());
    panel->run();
    panel->selectTab(KRAddFolderPanelController::kOtherFoldersTab);
    panel->openPanel()->setDirectory(QFileInfo(folder).path());
    panel->openPanel()->selectFile(folder);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->openPanel()->chosenPaths(), QStringList{folder});
    EXPECT_FALSE(panel->backUpButton()->isEnabled());
    panel->ok();
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel->window()->isVisible());
    EXPECT_TRUE(panel->getSelectedFolders().isEmpty());
    EXPECT_TRUE(alerts.alerts.isEmpty());
}

TEST(VolumeRefusalTest, FolderOnAReadOnlyVolumeIsRefused)
{
    TemporaryFolder dir;
    const QString volume = dir.path() + QStringLiteral("/readonly");
    QDir().mkpath(volume);
    QString reason;
    if (!mountPrivately("tmpfs", QFile::encodeName(volume), &reason, "size=1m"))
        GTEST_SKIP() << reason.toStdString();
    ASSERT_TRUE(QDir().mkpath(volume + QStringLiteral("/Photos")));
    ASSERT_EQ(::mount(nullptr, QFile::encodeName(volume).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    KRDiskValidator* validator = KRDiskValidator::getInstance();
    validator->reloadMountedImages();
    const QString folder = volume + QStringLiteral("/Photos");
    EXPECT_FALSE(validator->isWritable(folder));
    EXPECT_FALSE(validator->folderIsValidForBackup(folder));
    EXPECT_FALSE(validator->folderIsValidForSave(folder));
    expectRefusedByThePanel(folder);
    ::umount2(QFile::encodeName(volume).constData(), MNT_DETACH);
}

// A loop device of the test's own, detached again whatever happens.
class LoopDevice {
public:
    bool attach(const QString& image, QString* reason)
    {
        QByteArray output;
        if (ChildProcess::run(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), image}, testBudget(10000),
                              &output) != 0) {
            *reason = QStringLiteral("no loop device can be attached here");
            return false;
        }
        m_device = QString::fromUtf8(output.trimmed());
        return !m_device.isEmpty();
    }
    ~LoopDevice()
    {
        if (!m_device.isEmpty())
            ChildProcess::run(QStringLiteral("losetup"), {QStringLiteral("-d"), m_device}, testBudget(10000));
    }
    QString device() const { return m_device; }

private:
    QString m_device;
};

TEST(VolumeRefusalTest, ADiskImageAndWhatHoldsItAreRefusedAndAFolderInsideItIsNot)
{
    TemporaryFolder dir;
    const QString image = dir.path() + QStringLiteral("/disk.img");
    const QString volume = dir.path() + QStringLiteral("/Image");
    QDir().mkpath(volume);
    QString reason;
    // The mount namespace of this process, so that the image's mount is its own.
    QDir().mkpath(dir.path() + QStringLiteral("/scratch"));
    if (!mountPrivately("tmpfs", QFile::encodeName(dir.path() + QStringLiteral("/scratch")), &reason, "size=1m"))
        GTEST_SKIP() << reason.toStdString();
    {
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(8 * 1048576));
    }
    if (ChildProcess::run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), image}, testBudget(30000)) != 0)
        GTEST_SKIP() << "mkfs.ext4 cannot make the image";
    LoopDevice loop;
    if (!loop.attach(image, &reason))
        GTEST_SKIP() << reason.toStdString();
    if (::mount(QFile::encodeName(loop.device()).constData(), QFile::encodeName(volume).constData(), "ext4", 0,
                nullptr) != 0)
        GTEST_SKIP() << "the loop device cannot be mounted here";
    ASSERT_TRUE(QDir().mkpath(volume + QStringLiteral("/Photos")));
    KRDiskValidator* validator = KRDiskValidator::getInstance();
    validator->reloadMountedImages();
    EXPECT_TRUE(validator->mountedImages().contains(QFile::encodeName(volume)));
    // The image and what holds it are images; a folder on it is a folder like any other.
    const QString photos = volume + QStringLiteral("/Photos");
    for (const QString& folder : {volume, dir.path()}) {
        SCOPED_TRACE(folder.toStdString());
        EXPECT_TRUE(validator->isMountedDisk(folder));
        EXPECT_FALSE(validator->folderIsValidForBackup(folder));
        EXPECT_FALSE(validator->folderIsValidForSave(folder));
    }
    EXPECT_FALSE(validator->isMountedDisk(photos));
    EXPECT_TRUE(validator->folderIsValidForBackup(photos));
    EXPECT_TRUE(validator->folderIsValidForSave(photos));
    expectRefusedByThePanel(volume);
    EXPECT_TRUE(backUpEnabledFor(photos));
    ::umount2(QFile::encodeName(volume).constData(), MNT_DETACH);
}

}
