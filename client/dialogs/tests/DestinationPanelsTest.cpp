/*
 * Tests the panels that choose a destination, their alerts and two confirmation dialogs against
 * real folders, links, mounts and file owners. Most cases call checkDestination, checkPath or
 * checkFile, which return a refusal without showing it; the later ones go through accept() or
 * isValidFile and answer the alerts with AlertRecorder. The fixture makes the folders and installs
 * the disk validator's hook before a case and clears the hook after it. Cases that need another
 * user or their own mounts work in a child process and report through its exit status, so the test
 * process keeps its rights and mounts.
 */
#include "DialogsTestSupport.h"

#include "client/dialogs/KRSaveAsConfirmationController.h"
#include "client/shell/KRShellHooks.h"
#include "client/addfolders/KRDiskValidator.h"
#include "client/dialogs/KRSaveDestinationChecks.h"
#include "client/dialogs/KRSaveFilePanel.h"
#include "client/dialogs/KRSaveFolderPanel.h"
#include "client/dialogs/KRSynchronizeConfirmPanelController.h"
#include "client/dialogs/KRSynchronizePanel.h"
#include "client/shell/KRLocalizedFormat.h"
#include "core/records/ShareInfo.h"
#include "core/records/SubscriptionInfo.h"
#include "platform/Volumes.h"
#include "testing/ChildProcess.h"
#include "testing/PrivateMount.h"
#include "testing/TemporaryRoot.h"
#include "testing/WaitFor.h"

#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <sys/stat.h>

namespace {

using SaveAlert = KRSaveAsAlertHelper;
using SyncAlert = KRSynchronizePanelAlertHelper;

// Real folders: the share's local folder "Photos" with a subfolder, a destination, a
// folder whose name holds a control character, and what already stands in them.
class DestinationPanelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        base = m_dir.path();
        local = base + QStringLiteral("/Photos");
        destination = base + QStringLiteral("/dest");
        // Character 0x01 is legal in a Linux file name but not in XML 1.0. The refusals name the
        // folder with it removed, which is why the cases expect "badname".
        badName = base + QStringLiteral("/bad") + QChar(0x01) + QStringLiteral("name");
        // Another spelling of the share's folder: another folder here, the same one to the checks.
        for (const QString& folder : {local + QStringLiteral("/2008"), destination, badName, base + QStringLiteral("/PHOTOS")})
            ASSERT_TRUE(QDir().mkpath(folder));
        // The client's disk validator, as the program sets it at start.
        KRShellHooks::getInstance()->folderIsValidForSave = [](const QString& folder) {
            return KRDiskValidator::getInstance()->folderIsValidForSave(folder);
        };
    }
    // Clearing matters because a test may install a hook that captures its own locals by
    // reference; left in place, it would refer to variables that are gone.
    void TearDown() override { KRShellHooks::getInstance()->folderIsValidForSave = nullptr; }

    // Name and size are what these checks use of a share; the size is in kilobytes.
    static ShareInfo share(const QString& name, qint32 size)
    {
        ShareInfo info;
        info.setName(name);
        info.setSize(size);
        return info;
    }
    // The flags the restore code gives the panel.
    QVariantMap flags(int selectedPanel, bool files, bool folders, const ShareInfo& info) const
    {
        // In the cases below, selectedPanel 1 restores a whole backup, whose size comes from the
        // share, and 2 restores chosen items, whose sizes come from the nodes. The share travels
        // as a codable variant because the flags are a plain QVariantMap.
        return {{kSelectedPanelFlag, selectedPanel},
                {kShareInfoFlag, codableVariant(info)},
                {kLocalPathOfShareFlag, local},
                {kFilesSelectedFlag, files},
                {kFoldersSelectedFlag, folders}};
    }

    QTemporaryDir m_dir;
    QString base, local, destination, badName;
};

KRSaveFolderPanel::SelectedItem item(const QString& path, quint32 size, bool isFolder = false, bool isDeleted = false,
                                     bool isVersion = false)
{
    return {path, size, isFolder, isDeleted, isVersion};
}

} // namespace

// Each row sets up a fresh panel, checks one folder and compares both results: the refusal and the
// conflict type that the check leaves in the flags.
TEST_F(DestinationPanelsTest, FolderPanelRefusesOrAcceptsEachDestination)
{
    const QList<KRSaveFolderPanel::SelectedItem> oneFolder{item(QStringLiteral("Photos/2008"), 10, true)};
    const QList<KRSaveFolderPanel::SelectedItem> mixed{item(QStringLiteral("Photos/a.jpg"), 10),
                                                      item(QStringLiteral("Photos/2008"), 5, true)};
    // Four files of 4 TB each: more than any test machine has free.
    const QList<KRSaveFolderPanel::SelectedItem> huge(4, item(QStringLiteral("big.iso"), 0xFFFFFFFFu));
    // A whole backup goes into a folder named after the share. Choosing base therefore aims at
    // base/Photos, the share's own folder, and is refused as the same; choosing Photos aims at
    // Photos/Photos and is refused as a child. Files mixed with folders are accepted in both
    // places, and the conflict type tells them apart: 1 for the share's folder itself, 2 for a
    // folder inside it.
    const struct Case {
        const char* name;
        int selectedPanel;
        bool files;
        bool folders;
        ShareInfo shared;
        QList<KRSaveFolderPanel::SelectedItem> items;
        QString chosen;
        QString title;
        SaveAlert::Refusal refusal;
        int conflict;
    } cases[] = {
        {"one folder into the share's folder", 2, false, true, share("Photos", 1), oneFolder, local, {},
         {SaveAlert::DestFolderSame, {}}, 0},
        {"one folder into the share's folder, spelt in other case", 2, false, true, share("Photos", 1), oneFolder,
         base + "/PHOTOS/", {}, {SaveAlert::DestFolderSame, {}}, 0},
        {"one folder inside the share's folder", 2, false, true, share("Photos", 1), oneFolder, local + "/2008", {},
         {SaveAlert::DestFolderChild, {}}, 0},
        {"files and folders into the share's folder", 2, true, true, share("Photos", 1), mixed, local, {}, {}, 1},
        {"files and folders inside it", 2, true, true, share("Photos", 1), mixed, local + "/2008", {}, {}, 2},
        {"the whole backup into the parent of its folder", 1, false, true, share("Photos", 1), {}, base, {},
         {SaveAlert::DestFolderSame, {}}, 0},
        {"the whole backup into its own folder", 1, false, true, share("Photos", 1), {}, local, {},
         {SaveAlert::DestFolderChild, {}}, 0},
        {"the whole backup elsewhere", 1, false, true, share("Photos", 1), {}, destination, {}, {}, 0},
        {"a whole backup too large for the volume", 1, false, true, share("Photos", 0x7FFFFFFF), {}, destination, {},
         {SaveAlert::NotEnoughSpaceForSelectedItems, {}}, 0},
        {"items too large for the volume", 2, true, false, share("Photos", 1), huge, destination, {},
         {SaveAlert::NotEnoughSpaceForSelectedItems, {}}, 0},
        {"a name the appliance cannot take", 2, true, false, share("Photos", 1), mixed, badName, {},
         {SaveAlert::SaveContainingXMLIllegalCharacters, {base + "/badname"}}, 0},
        {"the same when restoring a computer", 1, false, true, share("Photos", 1), {}, badName,
         KRSaveFolderPanel::restoreComputerTitle(),
         {SaveAlert::RestoreContainingXMLIllegalCharacters, {base + "/badname"}}, 0},
    };
    for (const Case& c : cases) {
        // A new panel for each row keeps the size and conflict type of one row from reaching the
        // next.
        std::unique_ptr<KRSaveFolderPanel> panel(KRSaveFolderPanel::savePanel());
        panel->setSavePanelFlags(flags(c.selectedPanel, c.files, c.folders, c.shared));
        panel->setSelectedNodes(c.items);
        // The title is an input of the check: with the title of restoring a computer, the same bad
        // name is reported by the Restore alert and not by the Save one. It must be set before
        // checkDestination.
        panel->setWindowTitle(c.title);
        EXPECT_EQ(panel->checkDestination(c.chosen), c.refusal) << c.name;
        // Read after the check, since checkDestination is what writes the conflict type into the
        // flags.
        EXPECT_EQ(panel->targetConflictType(), c.conflict) << c.name;
    }
}

TEST_F(DestinationPanelsTest, FolderPanelCountsNeitherDeletedItemsNorVersionRowsAndAsksTheMediaFirst)
{
    std::unique_ptr<KRSaveFolderPanel> panel(KRSaveFolderPanel::savePanel());
    panel->setSavePanelFlags(flags(2, true, true, share("Photos", 1)));
    // Of these four, "b" is deleted and "c" is a version row, so 7 + 3 = 10 kilobytes remain. The
    // folder "d" counts with its own size.
    panel->setSelectedNodes({item("a", 7), item("b", 100, false, true), item("c", 1000, false, false, true),
                             item("d", 3, true)});
    EXPECT_EQ(panel->checkDestination(destination), SaveAlert::Refusal{});
    EXPECT_EQ(panel->size(), 10u);

    // Another panel value keeps the size as it was.
    panel->setSavePanelFlags(flags(3, true, true, share("Photos", 1)));
    panel->setSize(42);
    EXPECT_EQ(panel->checkDestination(destination), SaveAlert::Refusal{});
    EXPECT_EQ(panel->size(), 42u);

    // The medium is judged before anything else, with "~" expanded.
    QStringList judged;
    // This replaces the fixture's hook and records what it is asked. It captures judged by
    // reference, so it may be called only while this test body runs.
    KRShellHooks::getInstance()->folderIsValidForSave = [&](const QString& folder) {
        judged << folder;
        return false;
    };
    panel->setSavePanelFlags(flags(2, false, true, share("Photos", 1)));
    EXPECT_EQ(panel->checkDestination(QStringLiteral("~/x")),
              (SaveAlert::Refusal{SaveAlert::BadMedia, {QDir::homePath() + "/x"}}));
    // One entry proves that the validator was asked once and with the expanded path. The folder
    // need not exist, as the refusal ends the check there.
    EXPECT_EQ(judged, QStringList{QDir::homePath() + "/x"});
}

// Uses whatever the machine has mounted, so it needs no root, but it is skipped where nothing is
// mounted read-only.
TEST_F(DestinationPanelsTest, AReadOnlyMountOfThisMachineIsNoPlaceToSave)
{
    EXPECT_TRUE(KRSaveDestinationChecks::folderIsValidForSave(destination));
    EXPECT_FALSE(KRSaveDestinationChecks::folderIsValidForSave(base + "/missing"));
    QString readOnly;
    // The options are split at commas so that "ro" must be a whole option: "errors=remount-ro"
    // does not make a mount read-only. The last match is used.
    for (const MountEntry& mount : Volumes::mounts())
        if (mount.options.split(',').contains("ro") && QDir(QFile::decodeName(mount.mountPoint)).exists())
            readOnly = QFile::decodeName(mount.mountPoint);
    if (readOnly.isEmpty())
        GTEST_SKIP() << "no read-only mount on this machine";
    EXPECT_FALSE(KRSaveDestinationChecks::folderIsValidForSave(readOnly)) << readOnly.toStdString();
}

TEST(KRSaveDestinationChecks, SpaceAndSizeLimitsAtTheirEdges)
{
    // Room means strictly more free kilobytes than the size.
    const QString folder = QDir::tempPath();
    // The result is optional so that a volume with 0 kilobytes free differs from a folder that
    // cannot be asked, such as the missing one below.
    const std::optional<quint64> free = KRSaveDestinationChecks::freeKilobytes(folder);
    ASSERT_TRUE(free);
    // The margin of 1048576 kilobytes, 1 GB, keeps the case steady when other programs free some
    // space between the two readings.
    EXPECT_FALSE(KRSaveDestinationChecks::hasRoomFor(folder, *free + 1024 * 1024));
    EXPECT_TRUE(KRSaveDestinationChecks::hasRoomFor(folder, 0));
    EXPECT_FALSE(KRSaveDestinationChecks::freeKilobytes(folder + "/missing"));

    // Limits are in kilobytes and their texts in gigabytes: 4096 * 1024 = 4194304 is "4" and 2048
    // * 1024 = 2097152 is "2". A type without a known limit gives no value, so the comparisons are
    // passed over for it.
    const struct {
        int type;
        std::optional<qint64> limit;
        QString text;
    } cases[] = {
        {KRFileSystem::FS_FAT32, 4096 * 1024, "4"},
        {KRFileSystem::FS_UFS, 4096 * 1024, "4"},
        {KRFileSystem::FS_HFS, 2048 * 1024, "2"},
        {KRFileSystem::FS_UNKNOWN, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const std::optional<qint64> limit =
            KRSaveDestinationChecks::fileSizeLimitInKilobytes(KRFileSystem(c.type, false, false));
        EXPECT_EQ(limit, c.limit) << c.type;
        if (limit) {
            // 3 GB is 3145728 kilobytes, above the HFS limit of 2097152 but below the other two of
            // 4194304, so the expected answer depends on the type.
            EXPECT_EQ(KRSaveDestinationChecks::fileSizeLimitText(*limit), c.text);
            // 3 GB passes, 5 GB does not.
            EXPECT_EQ(3ll * 1048576 > *limit, c.type == KRFileSystem::FS_HFS);
            EXPECT_TRUE(5ll * 1048576 > *limit);
        }
    }
    // Percent codes are turned back into characters where the result can stand in a folder name,
    // so "%3A" becomes ":"; the other two cases keep their codes.
    EXPECT_EQ(KRSaveDestinationChecks::localShareName("My%3APhotos"), "My:Photos");
    EXPECT_EQ(KRSaveDestinationChecks::localShareName("a%01b"), "a%01b") << "a control character stays encoded";
    EXPECT_EQ(KRSaveDestinationChecks::localShareName("a%2Fb"), "a%2Fb") << "no slash comes out of a name";
}

// Covers paths that are new, already taken, links, or on a volume without enough room.
TEST_F(DestinationPanelsTest, FilePanelRefusesOrAsksForEachPath)
{
    // The target does not exist, so a test that follows links, as QFileInfo::exists does, finds
    // nothing here although the name is taken. That is why the panel's check has to ask about this
    // one itself, while the link to plain.txt passes like the file.
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(destination + "/dangling").constData()), 0);
    QFile plain(destination + "/plain.txt");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    ASSERT_EQ(::symlink("plain.txt", QFile::encodeName(destination + "/link").constData()), 0);
    const struct {
        QString path;
        qint32 size;
        SaveAlert::Refusal refusal;
    } cases[] = {
        {destination + "/new.txt", 10, {}},
        {destination + "/plain.txt", 10, {}}, // the save panel asks its own question
        {destination + "/link", 10, {}},
        {destination + "/dangling", 10, {SaveAlert::FileAlreadyExists, {"dangling", "dest"}}},
        {badName + "/new.txt", 10, {SaveAlert::SaveContainingXMLIllegalCharacters, {base + "/badname"}}},
        {destination + "/new.txt", 0x7FFFFFFF, {SaveAlert::NotEnoughSpaceForSelectedFile, {}}},
    };
    for (const auto& c : cases) {
        std::unique_ptr<KRSaveFilePanel> panel(KRSaveFilePanel::savePanel());
        // Sizes are kilobytes in a signed 32-bit number. The largest, 0x7FFFFFFF, is about 2 TB,
        // and its row relies on the temporary folder's volume having less than that free.
        panel->setFileSize(c.size);
        EXPECT_EQ(panel->checkPath(c.path), c.refusal) << c.path.toStdString();
    }
}

// Each row is checked twice, before and after the user accepts a dot name. The two answers differ
// for ".hidden" alone, which shows that accepting it lifts that one refusal and no other.
TEST_F(DestinationPanelsTest, SynchronizePanelRefusesEachFolderAndAsksForADotName)
{
    ASSERT_TRUE(QDir().mkpath(destination + "/Shared"));
    QFile file(destination + "/SharedFile");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A dangling link still occupies its name. It is not a directory, so it is reported as a file
    // in the way.
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(destination + "/SharedLink").constData()), 0);
    SubscriptionInfo synchronised;
    // Subscribing to Photos covers the whole tree below it: both Photos/New and Photos/2008/New
    // are refused as already added.
    synchronised.setLocalPath(local);
    // The order of the checks decides several rows. "../escape" contains a slash and is refused
    // before its folder is looked at; PHOTOS-not does not exist and fails as bad media before the
    // subscriptions are compared; "..twice" has no slash and does not count as a dot name, so it
    // passes.
    const struct {
        QString chosen;
        QString name;
        qint32 size;
        SyncAlert::Refusal refusal;
        SyncAlert::Refusal withDotAccepted;
    } cases[] = {
        {destination, "New", 10, {}, {}},
        {destination, "Shared", 10, {SyncAlert::FolderAlreadyExists, {"Shared"}}, {SyncAlert::FolderAlreadyExists, {"Shared"}}},
        {destination, "SharedFile", 10, {SyncAlert::FileAlreadyExists, {"SharedFile"}}, {SyncAlert::FileAlreadyExists, {"SharedFile"}}},
        {destination, "SharedLink", 10, {SyncAlert::FileAlreadyExists, {"SharedLink"}}, {SyncAlert::FileAlreadyExists, {"SharedLink"}}},
        {local, "New", 10, {SyncAlert::FolderAlreadyAdded, {}}, {SyncAlert::FolderAlreadyAdded, {}}},
        {local + "/2008", "New", 10, {SyncAlert::FolderAlreadyAdded, {}}, {SyncAlert::FolderAlreadyAdded, {}}},
        // Components compared with case: another spelling is another folder.
        {base + "/PHOTOS-not", "New", 10, {SyncAlert::BadMedia, {base + "/PHOTOS-not"}}, {SyncAlert::BadMedia, {base + "/PHOTOS-not"}}},
        {destination, ".hidden", 10, {SyncAlert::DotFolder, {}}, {}},
        {destination, "..twice", 10, {}, {}},
        {destination, "../escape", 10, {SyncAlert::PathNameContainingXMLIllegalCharacters, {"../escape"}},
         {SyncAlert::PathNameContainingXMLIllegalCharacters, {"../escape"}}},
        {destination, "New", 0x7FFFFFFF, {SyncAlert::NotEnoughSpace, {}}, {SyncAlert::NotEnoughSpace, {}}},
        {badName, "New", 10, {SyncAlert::PathNameContainingXMLIllegalCharacters, {base + "/badname"}},
         {SyncAlert::PathNameContainingXMLIllegalCharacters, {base + "/badname"}}},
    };
    for (const auto& c : cases) {
        std::unique_ptr<KRSynchronizePanel> panel(KRSynchronizePanel::synchronizePanel());
        panel->setShareName(c.name);
        panel->setShareSize(c.size);
        // Subscriptions are handed over in their codable form, the form in which the panel's list
        // holds them.
        panel->setSubscriptions({codableVariant(synchronised)});
        // The path is built by the panel itself, so it ends in the share name that checkFile reads
        // from the panel.
        const QString path = panel->synchronizationFilename(c.chosen);
        EXPECT_EQ(path, c.chosen + "/" + c.name);
        EXPECT_EQ(panel->checkFile(path, false), c.refusal) << path.toStdString();
        EXPECT_EQ(panel->checkFile(path, true), c.withDotAccepted) << path.toStdString();
    }
    // The checks must leave what stands in the way untouched, even after a refusal that speaks of
    // an existing item.
    EXPECT_TRUE(QFileInfo(destination + "/SharedFile").isFile()) << "nothing overwritten";
}

// Root passes the permission checks that stop others, so the same expectations run twice: as root,
// where they must fail, and as another user, where they must hold.
TEST_F(DestinationPanelsTest, AnotherUserMayNotWriteWhereRootMay)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to another user";
    // Root's folders: open to search, closed to writing by others.
    QFile rootsFile(destination + "/Photos");
    ASSERT_TRUE(rootsFile.open(QIODevice::WriteOnly));
    rootsFile.close();
    const QString open = base + "/open";
    ASSERT_TRUE(QDir().mkpath(open));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    // This file has the share's name. Restoring the whole backup into the open folder would need
    // open/Photos, where root's file stands, so the refusal concerns that file and not the folder.
    QFile locked(open + "/Photos");
    ASSERT_TRUE(locked.open(QIODevice::WriteOnly));
    locked.close();
    // The other user must be able to pass through the folders above. QTemporaryDir makes its
    // folder with mode 0700, so base is opened with 0755 as well; otherwise the checks would fail
    // for want of access and not for the reason under test.
    ASSERT_TRUE(TemporaryRoot::openDownTo(destination));
    ASSERT_EQ(::chmod(QFile::encodeName(base).constData(), 0755), 0);

    // Each process makes its own panels: their file-information threads, gone with them
    // before the fork, may hold the allocator's lock at one.
    const auto checks = [&] {
        std::unique_ptr<KRSaveFolderPanel> folderPanel(KRSaveFolderPanel::savePanel());
        std::unique_ptr<KRSaveFilePanel> filePanel(KRSaveFilePanel::savePanel());
        std::unique_ptr<KRSynchronizePanel> syncPanel(KRSynchronizePanel::synchronizePanel());
        syncPanel->setShareName("New");
        bool all = true;
        const auto expect = [&](bool same, const char* what) {
            // Mismatches are printed for the other user alone, because the run as root is expected
            // to produce them.
            if (!same && ::geteuid() != 0)
                fprintf(stderr, "as another user: %s\n", what);
            // The result is gathered and not returned at once, so one run reports every mismatch.
            all = all && same;
        };
        folderPanel->setSavePanelFlags(flags(2, true, false, share("Photos", 1)));
        expect(folderPanel->checkDestination(destination)
                   == SaveAlert::Refusal{SaveAlert::FolderNotWritableForSelectedItems, {destination}},
               "a folder of root's");
        folderPanel->setSavePanelFlags(flags(1, false, true, share("Photos", 1)));
        // The folder allows writing to everyone, so this refusal can come only from the existing
        // file.
        expect(folderPanel->checkDestination(open)
                   == SaveAlert::Refusal{SaveAlert::FileNotWritableForSelectedFolder, {open + "/Photos"}},
               "root's file in an open folder");
        expect(filePanel->checkPath(destination + "/x")
                   == SaveAlert::Refusal{SaveAlert::FolderNotWritableForSelectedFile, {destination}},
               "a file in root's folder");
        expect(filePanel->checkPath(open + "/Photos")
                   == SaveAlert::Refusal{SaveAlert::FileNotWritableForSelectedFile, {"Photos"}},
               "root's file");
        // The counterpart to the refusals: a new name in the open folder is accepted, so the user
        // is not simply refused everywhere.
        expect(filePanel->checkPath(open + "/mine") == SaveAlert::Refusal{}, "a new file in an open folder");
        expect(syncPanel->checkFile(syncPanel->synchronizationFilename(destination), false)
                   == SyncAlert::Refusal{SyncAlert::FolderNotWritable, {destination}},
               "synchronising into root's folder");
        return all;
    };
    // As root the expected refusals do not come, so the result is false. This shows that the
    // expectations depend on the user's rights and not on the folders alone. The panels are
    // destroyed when the lambda returns, before the next line forks.
    EXPECT_TRUE(checks() == false) << "root may write everywhere";
    // The child turns true into exit status 0, so 0 means that all expectations held.
    EXPECT_EQ(runAsOtherUser(checks), 0);
}

// A volume of known size lets the space check be tested at its exact edge, which the machine's own
// volumes cannot offer.
TEST_F(DestinationPanelsTest, AVolumeOfOneMegabyteTakesLessAndAReadOnlyOneNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount";
    const QString small = base + "/small";
    const QString readOnly = base + "/readonly";
    // Mounts in a child: a mount namespace needs a process with one thread. The panels are
    // made there too, as their file-information threads may hold the allocator's lock at a fork.
    const int status = runInChild([&] {
        QString reason;
        // The second volume is mounted writable and then remounted read-only. Both belong to the
        // child, so they are gone when it ends and the test's folder can be removed.
        if (!mountPrivately("tmpfs", QFile::encodeName(small), &reason, "size=1m")
            || !mountPrivately("tmpfs", QFile::encodeName(readOnly), &reason, "size=1m")
            || ::mount("none", QFile::encodeName(readOnly).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            fprintf(stderr, "%s\n", qPrintable(reason));
            return false;
        }
        std::unique_ptr<KRSaveFolderPanel> folderPanel(KRSaveFolderPanel::savePanel());
        std::unique_ptr<KRSaveFilePanel> filePanel(KRSaveFilePanel::savePanel());
        std::unique_ptr<KRSynchronizePanel> syncPanel(KRSynchronizePanel::synchronizePanel());
        syncPanel->setShareName("New");
        // The validator learns of mounts from the mount table's notices, which need an event loop.
        KRDiskValidator::getInstance()->reloadMountedImages();
        // An empty volume of 1 MB has exactly 1024 kilobytes free. The edge cases below rest on
        // that figure, so it is part of the result.
        bool all = KRSaveDestinationChecks::freeKilobytes(small) == 1024u;
        const auto expect = [&](bool same, const char* what) {
            if (!same)
                fprintf(stderr, "on the small volumes: %s\n", what);
            all = all && same;
        };
        // Room means more free space than the size: 1024 is not more than 1024 and is refused,
        // while 1023 leaves one kilobyte and passes. All three panels have to draw the line at the
        // same place.
        for (const auto& [size, refused] : {std::pair{1024u, true}, std::pair{1023u, false}}) {
            folderPanel->setSavePanelFlags(flags(2, true, false, share("Photos", 1)));
            folderPanel->setSelectedNodes({item("a", size)});
            // The comparison looks at the space alert alone, so the row answers just one question:
            // is the size accepted or not.
            expect((folderPanel->checkDestination(small).alert == SaveAlert::NotEnoughSpaceForSelectedItems) == refused,
                   "folder panel room");
            filePanel->setFileSize(qint32(size));
            expect((filePanel->checkPath(small + "/f").alert == SaveAlert::NotEnoughSpaceForSelectedFile) == refused,
                   "file panel room");
            syncPanel->setShareSize(qint32(size));
            expect((syncPanel->checkFile(small + "/New", false).alert == SyncAlert::NotEnoughSpace) == refused,
                   "synchronize panel room");
        }
        // The volume is refused as bad media and not as a folder without write permission, since
        // the medium is judged first. The file and synchronize panels name the folder, not the new
        // item in it.
        expect(folderPanel->checkDestination(readOnly) == SaveAlert::Refusal{SaveAlert::BadMedia, {readOnly}},
               "folder panel, read-only");
        expect(filePanel->checkPath(readOnly + "/f") == SaveAlert::Refusal{SaveAlert::BadMedia, {readOnly}},
               "file panel, read-only");
        expect(syncPanel->checkFile(readOnly + "/New", false) == SyncAlert::Refusal{SyncAlert::BadMedia, {readOnly}},
               "synchronize panel, read-only");
        return all;
    });
    // Status 1 is both a failed mount and a failed expectation. It is taken as a skip only where
    // the kernel has no mount namespaces; elsewhere it fails the test below.
    if (status == 1 && !QFileInfo::exists("/proc/self/ns/mnt"))
        GTEST_SKIP() << "no mount namespaces";
    EXPECT_EQ(status, 0);
}

// A mounted disk image looks like an ordinary writable volume, so the refusal must come from
// knowing that an image lies behind it.
TEST_F(DestinationPanelsTest, ALoopMountedDiskImageIsNoPlaceToSave)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount";
    const QString image = base + "/disk.img";
    const QString mounted = base + "/image";
    QFile file(image);
    // Resizing makes a file of 4 MB (4 << 20 bytes) without writing its contents, enough for a
    // small ext2 file system.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(4 << 20));
    file.close();
    // -F lets mkfs work on an ordinary file, which is not a block device.
    if (ChildProcess::run("/usr/sbin/mkfs.ext2", {"-q", "-F", image}, testBudget(30000)) != 0)
        GTEST_SKIP() << "no mkfs.ext2";
    // In a child's own mount namespace; the loop device goes with the mount (mount's autoclear).
    const int status = runInChild([&] {
        QString reason;
        // The scratch volume is not used again; mounting it privately first gives the child its
        // own mount table, which the mount program started next inherits. Without that step the
        // image would appear in the whole machine's table.
        if (!mountPrivately("tmpfs", QFile::encodeName(base + "/scratch"), &reason, "size=1m")
            || !QDir().mkpath(mounted) || ChildProcess::run("/usr/bin/mount", {"-o", "loop", image, mounted}, testBudget(30000)) != 0)
            ::_exit(3);
        // The validator learns of mounts from the mount table's notices, which need an event loop.
        KRDiskValidator::getInstance()->reloadMountedImages();
        std::unique_ptr<KRSynchronizePanel> sync(KRSynchronizePanel::synchronizePanel());
        sync->setShareName("New");
        // The answer is taken while the image is still mounted and kept until after the unmount,
        // so a wrong answer does not leave the image mounted.
        const bool refused = !KRSaveDestinationChecks::folderIsValidForSave(mounted)
            && sync->checkFile(mounted + "/New", false) == SyncAlert::Refusal{SyncAlert::BadMedia, {mounted}}
            // A folder beside the image stays a place to save (its enclosing folder does not).
            && KRSaveDestinationChecks::folderIsValidForSave(destination)
            && !KRSaveDestinationChecks::folderIsValidForSave(base);
        ChildProcess::run("/usr/bin/umount", {mounted}, testBudget(30000));
        return refused;
    });
    // The child leaves with 3 when the mounts cannot be made, a value apart from the 0 and 1 of
    // its verdict, so that a missing loop device is not taken for a failed check.
    if (status == 3)
        GTEST_SKIP() << "no loop device here";
    EXPECT_EQ(status, 0);
}

// Goes through the panels as a user would: a refusal must show one alert and leave the panel open,
// and a better choice must then close it.
TEST_F(DestinationPanelsTest, ARefusalShowsItsAlertAndKeepsThePanelOpen)
{
    AlertRecorder recorder;
    recorder.screenshots = {"KRSaveFolderPanel-DestFolderSame", "KRSynchronizePanel-FolderAlreadyExists",
                            "KRSynchronizePanel-DotFolder"};
    std::unique_ptr<KRSaveFolderPanel> panel(KRSaveFolderPanel::savePanel());
    panel->setWindowTitle(textOf("KRCommonTabController", "KRCCSaveSelectedFolderTo"));
    panel->setSavePanelFlags(flags(2, false, true, share("Photos", 1)));
    panel->setDirectory(base);
    // Selecting Photos itself while one folder of that share is restored leads to the refusal as
    // the same folder.
    panel->selectFile(local);
    panel->show();
    saveScreenshot(panel.get(), "KRSaveFolderPanel");
    // Calling accept() does what the confirm button does: the check runs first and the base class
    // closes the panel only if it passes.
    panel->accept();
    EXPECT_TRUE(panel->isVisible());
    // Result 0 together with a visible panel means that it was neither accepted nor closed.
    EXPECT_EQ(panel->result(), 0);
    // The recorder keeps an alert as its title, " | " and its message.
    EXPECT_EQ(recorder.alerts, QStringList{textOf("KRSaveAsAlertHelper", "KRCCSaveSelectedItems") + " | "
                                           + textOf("KRSaveAsAlertHelper", "KRCCCDestFolderCannotBeSame")});

    // Another folder passes and the panel confirms, with the conflict reset.
    panel->selectFile(destination);
    panel->accept();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(panel->result(), QDialog::Accepted);
    EXPECT_EQ(panel->targetConflictType(), 0);
    // The count is still one, so the accepted choice raised no alert of its own.
    EXPECT_EQ(recorder.alerts.size(), 1);

    // The file panel stays open on a dangling link's question answered Cancel.
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(destination + "/dangling").constData()), 0);
    std::unique_ptr<KRSaveFilePanel> filePanel(KRSaveFilePanel::savePanel());
    filePanel->setWindowTitle(textOf("KRSaveAsAlertHelper", "KRCCSaveSelectedFileAs"));
    filePanel->setDirectory(destination);
    filePanel->selectFile(destination + "/dangling");
    filePanel->show();
    saveScreenshot(filePanel.get(), "KRSaveFilePanel");
    recorder.alerts.clear();
    // Answers are given as button texts; Cancel here declines to replace the link.
    recorder.answers = {textOf("KRSaveAsAlertHelper", "KRCancel")};
    filePanel->accept();
    EXPECT_TRUE(filePanel->isVisible());
    EXPECT_EQ(recorder.alerts, QStringList{KRSaveAsAlertHelper::title({SaveAlert::FileAlreadyExists, {"dangling", "dest"}})
                                           + " | "
                                           + KRSaveAsAlertHelper::message({SaveAlert::FileAlreadyExists, {"dangling", "dest"}})});
    filePanel->hide();

    // The dot-name question: its default declines, its alternate goes on to the next check.
    ASSERT_TRUE(QDir().mkpath(destination + "/.dotted"));
    std::unique_ptr<KRSynchronizePanel> sync(KRSynchronizePanel::synchronizePanel());
    sync->setWindowTitle(textOf("KRSynchronizeConfirmPanelController", "KRSCConfirmTitle"));
    sync->setLabelText(QFileDialog::Accept, textOf("KRSynchronizeConfirmPanelController", "KRSCSynchronizeButton"));
    sync->setDirectory(destination);
    sync->show();
    saveScreenshot(sync.get(), "KRSynchronizePanel");
    sync->hide();
    sync->setShareName(".dotted");
    recorder.alerts.clear();
    recorder.answers = {textOf("KRSynchronizePanelAlertHelper", "KRCancel")};
    // isValidFile is called directly, so the answer can be tested without closing and reopening
    // the panel.
    EXPECT_FALSE(sync->isValidFile(destination + "/.dotted"));
    EXPECT_EQ(recorder.alerts, QStringList{textOf("KRSynchronizePanelAlertHelper", "KRSCShareWithTheSameName") + " | "
                                           + KRLocalizedFormat::fill(textOf("KRSynchronizePanelAlertHelper",
                                                                            "KRSCShareOverwriteQuestion"),
                                                                     {".dotted"})})
        << "the folder exists: refused before the question";
    recorder.alerts.clear();
    sync->setShareName(".fresh");
    // The name is free, so the first check stops at the dot question. Cancel is that alert's
    // default button and answers 1, which isValidFile turns into false.
    recorder.answers = {textOf("KRSynchronizePanelAlertHelper", "KRCancel")};
    EXPECT_FALSE(sync->isValidFile(destination + "/.fresh"));
    // Using the dot name answers 0, so the check is repeated with the name accepted, finds nothing
    // more and returns true.
    recorder.answers = {textOf("KRSynchronizePanelAlertHelper", "KRSPSynchDotFolderUseDot")};
    EXPECT_TRUE(sync->isValidFile(destination + "/.fresh"));
    const QString question = textOf("KRSynchronizePanelAlertHelper", "KRSPSynchDotFolderCaption") + " | "
        + textOf("KRSynchronizePanelAlertHelper", "KRSPSynchDotFolderText");
    // The alerts were not cleared between the two calls, so two equal questions mean one for each
    // call and no further alert after the name was accepted.
    EXPECT_EQ(recorder.alerts, (QStringList{question, question}));
    EXPECT_FALSE(QFileInfo::exists(destination + "/.fresh")) << "the panel makes nothing";
}

// Checks which texts an alert combines, where its arguments go and what the buttons answer.
TEST(KRSaveAsAlertHelper, EachAlertShowsItsKeysWithItsArgument)
{
    AlertRecorder recorder;
    const auto t = [](const char* key) { return textOf("KRSaveAsAlertHelper", key); };
    // The whole path goes in, but the message names the last part, "Locked". With no answer set,
    // the recorder takes the default button, hence 1.
    EXPECT_EQ(KRSaveAsAlertHelper::showAlertFolderNotWritableForSelectedItems("/home/ann/Locked"), 1);
    EXPECT_EQ(KRSaveAsAlertHelper::showAlertFileSizeTooBig("4", "FAT32"), 1);
    EXPECT_EQ(KRSaveAsAlertHelper::showAlertBadMedia("/media/stick"), 1);
    // Cancel is the alternate button of this question, so the result is 0. The answer is set just
    // before the alert that needs it, after the ones that have no Cancel.
    recorder.answers = {t("KRCancel")};
    EXPECT_EQ(KRSaveAsAlertHelper::showAlertFileAlreadyExists("a.txt", "Documents"), 0);
    // The bad-media text is expected without the folder it was given. The file alert uses its
    // first argument in the title and its second in the message.
    EXPECT_EQ(recorder.alerts,
              (QStringList{t("KRCCSaveSelectedItems") + " | " + t("KRCCFolderNotWritable").replace("%1", "Locked"),
                           t("KRCCSaveSelectedFileAs") + " | " + t("KRSFPFileTooBig").replace("%1", "4").replace("%2", "FAT32"),
                           t("KRCommonBadMediaCaption") + " | " + t("KRCommonBadMedia"),
                           t("KRSFPFileExistsCaption").replace("%1", "a.txt") + " | "
                               + t("KRSFPFileExistsBody").replace("%1", "Documents")}));
}

// The code joins two answers: the sign tells the button, positive for Replace and negative for
// Keep, and the size tells the check box, 2 when it applies to all. Keep with the box checked is
// therefore -2, and stopping is 0 whatever the box says.
TEST(KRSaveAsConfirmationController, AnswersByButtonAndCheckBox)
{
    const struct {
        const char* button;
        bool forAll;
        int code;
    } cases[] = {
        {"Replace", false, 1}, {"Replace", true, 2}, {"Keep", false, -1}, {"Keep", true, -2}, {"stop", true, 0},
    };
    for (const auto& c : cases) {
        auto controller = KRSaveAsConfirmationController::controllerWithTitle(
            "\"a.txt\" exists", "Replace", "Keep", "Replace the file in Documents?");
        // runModal blocks, so the clicks are queued first and run once the dialog's event loop
        // starts. The lambda may refer to locals because runModal returns before they go out of
        // scope.
        QTimer::singleShot(0, [&] {
            controller->window()->findChild<QCheckBox*>()->setChecked(c.forAll);
            if (c.forAll && c.code == 2)
                saveScreenshot(controller->window(), "KRSaveAsConfirmationPanel");
            // Stop is called by its handler; no button is expected to have the text "stop", so the
            // loop below clicks nothing in this case.
            if (QLatin1String(c.button) == QLatin1String("stop"))
                controller->onStop();
            for (QPushButton* b : controller->window()->findChildren<QPushButton*>())
                if (b->text() == QLatin1String(c.button))
                    b->click();
        });
        EXPECT_EQ(controller->runModal(), c.code) << c.button << c.forAll;
        // The check box can still be read after the dialog has ended, since the controller keeps
        // its window.
        EXPECT_EQ(controller->appliesToAllState(), c.forAll ? 1 : 0);
    }
    // Closing the window stops, as Stop does.
    auto controller = KRSaveAsConfirmationController::controllerWithTitle("t", "Merge", "Keep", "m");
    QTimer::singleShot(0, [&] { controller->window()->close(); });
    EXPECT_EQ(controller->runModal(), 0);
}

// The three rounds are the synchronize handler, the cancel handler and closing the window; the
// first answers 1 and the other two 0.
TEST(KRSynchronizeConfirmPanelController, SynchronizeAnswersOneCancelAndClosingZero)
{
    for (int choice = 0; choice < 3; ++choice) {
        auto controller = KRSynchronizeConfirmPanelController::controller();
        // The action has to be queued before runModal, which does not return until the dialog has
        // ended.
        QTimer::singleShot(0, [&] {
            if (choice == 0) {
                saveScreenshot(controller->window(), "KRSynchronizeConfirmPanel");
                controller->onSyncronize();
            } else if (choice == 1) {
                controller->onCancel();
            } else {
                controller->window()->close();
            }
        });
        EXPECT_EQ(controller->runModal(), choice == 0 ? 1 : 0) << choice;
    }
}
