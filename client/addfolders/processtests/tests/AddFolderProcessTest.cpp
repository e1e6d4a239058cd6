// Adding folders against the real daemons and the appliance simulator: the Add Folder panel
// picks a recommended and a chosen folder, each opens a confirmation panel with the exact
// figures of its tree, and Back Up makes the service start their backups; an appliance
// without room leaves Back Up disabled with its message.
#include "client/addfolders/KRAddFolderPanelController.h"
#include "client/addfolders/KRConfirmationPanelController.h"
#include "client/addfolders/KRConfirmationPanelManager.h"
#include "client/addfolders/KROpenPanel.h"
#include "client/addfolders/tests/ConfirmationTesting.h"
#include "client/shell/KRShellResources.h"
#include "client/shell/ServiceAccessPoint.h"
#include "client/testing/Screenshots.h"
#include "platform/FileCatalog.h"
#include "platform/Paths.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"
#include "testing/endtoend/BackupRig.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Waits for the folder's scan status and for the panel's own progress bar, so a finished scan
// alone does not let a test read the labels before the panel has followed.
bool scanned(KRConfirmationPanelController* panel)
{
    return waitFor([&] {
        return panel->getConfirmationFolder()->getScanStatus() == KRConfirmationFolder::Finished &&
               panel->scanIndicator()->maximum() == 1;
    }, 30000);
}

// Brings up a rig, a session and the client's connection for each test through start(), which
// takes the appliance's free room. Tests then drive the panel controllers directly and read the
// results from the widgets and the rig.
class AddFolderProcessTest : public ::testing::Test {
protected:
    void start(qint64 diskFreeMB)
    {
        KRShellResources::installTexts();
        m_rig.setApplianceInfo(QJsonObject{{"name", "Basement"}, {"numClients", 1}, {"diskFree", diskFreeMB}, {"diskUsed", 1000}});
        QString reason;
        if (!m_rig.start(&reason)) {
            // A machine that cannot run the rig skips the test; any other failure to start fails
            // it.
            if (m_rig.isUnavailableHere())
                GTEST_SKIP() << reason.toStdString();
            FAIL() << reason.toStdString();
        }
        ASSERT_TRUE(m_rig.waitForSession(testBudget(120000), &reason)) << reason.toStdString();
        ASSERT_TRUE(waitFor([] { return ServiceAccessPoint::getInstance()->tryConnectToServer(); }, 10000));
    }
    // Also runs after a failed assertion, when panels may still be open. The manager is reached
    // through a static accessor, so a panel left there could be counted by the next test.
    void TearDown() override
    {
        auto* manager = KRConfirmationPanelManager::confirmationPanelManager();
        for (KRConfirmationPanelController* panel : manager->openControllers())
            panel->onCancel();
        waitFor([&] { return manager->openControllers().isEmpty(); });
    }

    QString home() const { return Paths::location(Paths::HomeFolder); }

    BackupRig m_rig{QStringLiteral(KAVRO_BINARY_DIR), QStringLiteral(KAVRO_SOURCE_DIR)};
};

TEST_F(AddFolderProcessTest, RecommendedAndChosenFoldersAreConfirmedAndBackedUp)
{
    start(50000);
    // A skip or fatal failure inside start() returns from start() only, so the test has to stop
    // itself.
    if (IsSkipped() || HasFatalFailure())
        return;
    // Documents: 2 files (300 bytes), a hidden file (9), a hidden folder with a file (4),
    // an empty folder and an unreadable file. Projects: 1 file of 2 MiB.
    const QString documents = home() + QStringLiteral("/Documents");
    makeFile(documents + QStringLiteral("/letter.txt"), 100);
    makeFile(documents + QStringLiteral("/notes/todo.txt"), 200);
    makeFile(documents + QStringLiteral("/.secret"), 9);
    makeFile(documents + QStringLiteral("/.cache/blob"), 4);
    QDir().mkpath(documents + QStringLiteral("/empty"));
    makeFile(documents + QStringLiteral("/locked.txt"), 50);
    // Done last, because makeFile has to open the file for writing. Its 50 bytes appear in no size
    // below; it counts only as the problem file.
    QFile::setPermissions(documents + QStringLiteral("/locked.txt"), QFileDevice::Permissions());
    const QString projects = home() + QStringLiteral("/Projects");
    makeFile(projects + QStringLiteral("/design.odt"), 2 * 1048576);

    QStringList chosen;
    {
        std::unique_ptr<KRAddFolderPanelController> panel(KRAddFolderPanelController::controller());
        panel->run();
        panel->selectTab(KRAddFolderPanelController::kRecommendedTab);
        saveScreenshot(panel->window(), QStringLiteral("Process-AddFolder-recommended"));
        // Nothing is ticked here: the tab's own initial selection is accepted, and the comparison
        // of the chosen list below shows that it was Documents alone.
        panel->ok();
        ASSERT_EQ(panel->window()->result(), 1);
        chosen += panel->getSelectedFolders();
    }
    {
        std::unique_ptr<KRAddFolderPanelController> panel(KRAddFolderPanelController::controller());
        // The second panel is told of Documents before it runs, and must return Projects only.
        panel->setAlreadyAddedFolders(chosen);
        panel->run();
        panel->selectTab(KRAddFolderPanelController::kOtherFoldersTab);
        panel->openPanel()->setDirectory(home());
        panel->openPanel()->selectFile(projects);
        QCoreApplication::processEvents();
        saveScreenshot(panel->window(), QStringLiteral("Process-AddFolder-chooser"));
        panel->ok();
        ASSERT_EQ(panel->window()->result(), 1);
        chosen += panel->getSelectedFolders();
    }
    ASSERT_EQ(chosen, (QStringList{documents, projects}));

    auto* manager = KRConfirmationPanelManager::confirmationPanelManager();
    manager->addMonitoredFolders({proposed(documents), proposed(projects)});
    const QList<KRConfirmationPanelController*> panels = manager->openControllers();
    // Fatal, because the loop below indexes both panels.
    ASSERT_EQ(panels.size(), 2);
    struct Expected {
        QString files, size, leftOut;
    };
    // In the order the folders were added. Documents has 100 + 200 = 300 bytes, with 9 + 4 = 13
    // left out; Projects has 2 * 1048576 bytes, shown as 2.00 MB, so a megabyte is 1048576 bytes
    // here.
    const Expected expected[] = {
        {QStringLiteral("2"), QStringLiteral("300 bytes"),
         QStringLiteral("13 bytes excluded from 1 hidden file, 1 hidden folder, 1 problem file and 1 empty folder")},
        {QStringLiteral("1"), QStringLiteral("2.00 MB"), QString()},
    };
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(scanned(panels[n]));
        EXPECT_EQ(panels[n]->field("m_numberOfFiles")->text(), expected[n].files);
        EXPECT_EQ(panels[n]->field("m_estimatedSize")->text(), expected[n].size);
        EXPECT_EQ(panels[n]->field("m_notIncludingFiles")->text(), expected[n].leftOut);
        EXPECT_TRUE(panels[n]->backupButton()->isEnabled());
        saveScreenshot(panels[n]->window(), QStringLiteral("Process-ConfirmationPanel-%1").arg(n));
    }
    // The loop runs over the test's own copy of the list, so the manager may drop panels from its
    // list meanwhile.
    for (KRConfirmationPanelController* panel : panels)
        panel->onBackup();
    // Checked without waiting: onBackup() has to take its panel off the manager's list before it
    // returns.
    EXPECT_TRUE(manager->openControllers().isEmpty());
    // The service makes each backup on the appliance and the monitor starts on it.
    for (const QString& folder : {documents, projects})
        EXPECT_TRUE(m_rig.waitUntil([&] { return !m_rig.backupOf(folder).shareId.isEmpty(); }, testBudget(60000)))
            << folder.toStdString();
    // The one file is design.odt. A share id only shows that the backup exists; this shows that
    // its content arrived.
    EXPECT_TRUE(m_rig.waitUntil(
        [&] { return m_rig.simulator().storedFiles(m_rig.backupOf(projects).shareId).size() == 1; }, testBudget(90000)));
}

TEST_F(AddFolderProcessTest, ApplianceWithoutRoomLeavesBackUpDisabled)
{
    // 99 MB would hold the 10-byte file many times over, so the refusal comes from the appliance's
    // low room and not from the size of the folder.
    start(99);
    if (IsSkipped() || HasFatalFailure())
        return;
    const QString folder = home() + QStringLiteral("/Small");
    makeFile(folder + QStringLiteral("/a.txt"), 10);
    auto* manager = KRConfirmationPanelManager::confirmationPanelManager();
    manager->addMonitoredFolder(proposed(folder));
    // value(0) gives a null pointer for an empty list, which the next assertion turns into a plain
    // failure.
    KRConfirmationPanelController* panel = manager->openControllers().value(0);
    ASSERT_TRUE(panel);
    // The button is read only after the scan, so that a state from before its end is not mistaken
    // for the refusal.
    ASSERT_TRUE(scanned(panel));
    EXPECT_FALSE(panel->backupButton()->isEnabled());
    // isHidden() asks about the label itself, whether or not the window around it is on screen.
    EXPECT_FALSE(panel->field("m_errorMessage")->isHidden());
    saveScreenshot(panel->window(), QStringLiteral("Process-ConfirmationPanel-no-room"));
    panel->onCancel();
    // After the cancel the rig must know no share for the folder, so opening and scanning alone
    // made no backup.
    EXPECT_TRUE(m_rig.backupOf(folder).shareId.isEmpty());
}

}
