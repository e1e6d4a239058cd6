// The recommended folders list and the Add Folder panel: folders of the user's XDG places
// that exist, marking of already backed-up folders, checking, sorting, and the panel's
// refusals of chosen folders with their alerts.
#include "client/addfolders/KRAddFolderPanelController.h"
#include "client/addfolders/KRRecommendedFoldersChooser.h"
#include "client/addfolders/KROpenPanel.h"
#include "client/addfolders/KRRecommendedFoldersViewController.h"
#include "client/addfolders/tests/AlertAnswerer.h"
#include "client/discovery/KRSoftwareSetupController.h"

#include "client/shell/KRShellResources.h"
#include "client/testing/Screenshots.h"
#include "platform/Paths.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace {

QString home()
{
    return Paths::location(Paths::HomeFolder);
}

// Returns the names in the order the list holds them now, so the tests can check sorting with one
// comparison.
QStringList names(const KRRecommendedFoldersViewController& list)
{
    QStringList shown;
    for (const QVariantMap& entry : list.entries())
        shown.append(entry.value(KRRecommendedFoldersViewController::kFolderName).toString());
    return shown;
}

// The user's folders: Documents, Pictures and Music exist (Music under a name of its own in
// user-dirs.dirs); Videos and Desktop do not.
class RecommendedFoldersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests compare alerts and column titles word for word, so the texts are installed
        // before any controller is built.
        KRShellResources::installTexts();
        for (const char* folder : {"Documents", "Pictures", "Musik"})
            QDir().mkpath(home() + QLatin1Char('/') + QLatin1String(folder));
        // A Desktop folder left in this home would add a row to the list. rmdir removes it only if
        // it is empty.
        QDir().rmdir(home() + QStringLiteral("/Desktop"));
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        QDir().mkpath(config);
        // Maps the music place to Musik, so its row is called Music while its path ends in Musik.
        // The file is closed when SetUp returns, which puts its content on disk before a test
        // builds a list.
        QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_MUSIC_DIR=\"$HOME/Musik\"\n");
    }
    // Takes the mapping away again, so that later tests in the same process do not find Musik as
    // the music place. The folders stay.
    void TearDown() override { QFile::remove(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs")); }
};

TEST_F(RecommendedFoldersTest, ListsTheUsersFoldersThatExistSortedByPath)
{
    std::unique_ptr<KRRecommendedFoldersViewController> list(
        KRRecommendedFoldersViewController::controllerForFilePath(QStringLiteral("/opt/kavro/bin")));
    EXPECT_EQ(names(*list), (QStringList{"Documents", "Music", "Pictures"}));
    // Row 1 shows the name of the place, but its path is the real folder from user-dirs.dirs.
    EXPECT_EQ(list->entries().at(1).value(KRRecommendedFoldersViewController::kFolderPath).toString(),
              home() + QStringLiteral("/Musik"));
    // Documents and Pictures come checked.
    EXPECT_EQ(list->getSelectedFolders(),
              (QStringList{home() + QStringLiteral("/Documents"), home() + QStringLiteral("/Pictures")}));
    EXPECT_EQ(list->getTableView()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Folder"));
    EXPECT_EQ(list->getTableView()->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Local Path"));

    // Without a base folder nothing is loaded.
    std::unique_ptr<KRRecommendedFoldersViewController> bare(KRRecommendedFoldersViewController::controller());
    // controller() gives an empty list, while controllerForFilePath() fills it at once.
    EXPECT_TRUE(bare->entries().isEmpty());
}

TEST_F(RecommendedFoldersTest, TheSetupWizardsFoldersStepOffersTheListAndAnswersTheTickedFolders)
{
    // The wizard gets its folder list through this process-wide hook while it is being built. The
    // hook is cleared right after, before the first ASSERT could leave the test and let it reach
    // other tests.
    KRSetupFoldersChooser::factory() = &KRRecommendedFoldersChooser::make;
    std::unique_ptr<KRSoftwareSetupController> wizard = KRSoftwareSetupController::controller();
    KRSetupFoldersChooser::factory() = nullptr;
    ASSERT_TRUE(wizard);
    auto* table = wizard->window()->findChild<KRRecommendedTableView*>(QStringLiteral("recommendedFolders"));
    ASSERT_TRUE(table);
    QStringList shown;
    for (int row = 0; row < table->model()->rowCount(); ++row)
        shown.append(table->model()->index(row, KRRecommendedFoldersViewController::FolderNameColumn).data().toString());
    EXPECT_EQ(shown, (QStringList{"Documents", "Music", "Pictures"}));
    // The wizard passes on the checked folders of the list, which at first are the two that come
    // checked.
    EXPECT_EQ(wizard->getRecommendedFolders(),
              (QStringList{home() + QStringLiteral("/Documents"), home() + QStringLiteral("/Pictures")}));

    // Ticking Music and unticking Documents, as the user clicks them.
    for (int row : {1, 0}) {
        table->selectRow(row);
        // Selecting a row does not emit clicked, so the signal is sent by hand. The row is
        // selected first because the click acts on the selected row, as it does where the other
        // tests call folderSelectedAction.
        emit table->clicked(table->model()->index(row, KRRecommendedFoldersViewController::FolderNameColumn));
    }
    EXPECT_EQ(wizard->getRecommendedFolders(),
              (QStringList{home() + QStringLiteral("/Musik"), home() + QStringLiteral("/Pictures")}));
    // A folder already backed up can no longer be ticked.
    wizard->updateWithAlreadyAddedFolders({home() + QStringLiteral("/Pictures")});
    // The mark is read from the accessible text of the name cell in row 2, Pictures, which is what
    // a screen reader speaks.
    EXPECT_EQ(table->model()->index(2, KRRecommendedFoldersViewController::FolderNameColumn)
                  .data(Qt::AccessibleTextRole)
                  .toString(),
              QStringLiteral("Pictures (already backed up)"));
    saveScreenshot(wizard->window(), QStringLiteral("setup-wizard-recommended-folders"));
}

TEST_F(RecommendedFoldersTest, AlreadyBackedUpFoldersStayAsTheyAreAndOnlyWarn)
{
    std::unique_ptr<KRRecommendedFoldersViewController> list(
        KRRecommendedFoldersViewController::controllerForFilePath(QStringLiteral("/opt/kavro/bin")));
    QPushButton ok;
    QLabel warning;
    // The list drives a button and a label that it is handed: it enables the one by whether any
    // folder is checked, and writes its warnings into the other.
    list->setOkButton(&ok);
    list->setWarningMessageTextField(&warning);
    // One folder inside Documents, one enclosing Music.
    list->updateWithAlreadyAddedFolders({home() + QStringLiteral("/Documents/Letters"), home() + QStringLiteral("/Musik")});
    const auto enabled = [&](int row) {
        return list->entries().at(row).value(KRRecommendedFoldersViewController::kIsEnabled).toBool();
    };
    EXPECT_FALSE(enabled(0));
    EXPECT_FALSE(enabled(1));
    EXPECT_TRUE(enabled(2));

    // A click on a disabled row flips nothing and warns; Documents stays checked.
    list->getTableView()->selectRow(0);
    // Acts on the selected row, so each call needs a selectRow before it.
    list->folderSelectedAction();
    EXPECT_EQ(warning.text(), QStringLiteral("Documents is already backed up: it cannot be chosen again."));
    EXPECT_TRUE(list->getSelectedFolders().contains(home() + QStringLiteral("/Documents")));
    list->getTableView()->selectRow(1);
    list->folderSelectedAction();
    // Music was unchecked when it was disabled, and the click leaves it so: a disabled row keeps
    // whichever state it had.
    EXPECT_FALSE(list->getSelectedFolders().contains(home() + QStringLiteral("/Musik")));

    // Clearing Pictures leaves Documents (disabled but checked): OK stays enabled.
    list->getTableView()->selectRow(2);
    list->folderSelectedAction();
    // A click on an enabled row also clears the warning left by the earlier clicks.
    EXPECT_EQ(warning.text(), QString());
    EXPECT_TRUE(ok.isEnabled());
    // An empty list of added folders enables the rows again. Documents, the last one checked, can
    // now be cleared, and with nothing left checked OK goes off.
    list->updateWithAlreadyAddedFolders({});
    list->getTableView()->selectRow(0);
    list->folderSelectedAction();
    EXPECT_FALSE(ok.isEnabled());
    EXPECT_TRUE(list->getSelectedFolders().isEmpty());
}

TEST_F(RecommendedFoldersTest, HeaderClicksSortAndKeepTheSelection)
{
    std::unique_ptr<KRRecommendedFoldersViewController> list(
        KRRecommendedFoldersViewController::controllerForFilePath(QStringLiteral("/opt/kavro/bin")));
    list->getTableView()->selectRow(2); // Pictures
    // The list starts out sorted by path, so the first click on the name column sorts by name in
    // ascending order and leaves the rows where they are. The second click on the same column
    // reverses them.
    list->tableViewDidClickTableColumn(KRRecommendedFoldersViewController::FolderNameColumn);
    EXPECT_EQ(names(*list), (QStringList{"Documents", "Music", "Pictures"}));
    list->tableViewDidClickTableColumn(KRRecommendedFoldersViewController::FolderNameColumn);
    EXPECT_EQ(names(*list), (QStringList{"Pictures", "Music", "Documents"}));
    EXPECT_FALSE(list->isSortAscending());
    // The selection belongs to the folder and not to the row number: Pictures moved from row 2 to
    // row 0 and took it along.
    EXPECT_EQ(list->getTableView()->currentIndex().row(), 0);
    // A click on another column starts ascending again, although the last order was descending.
    list->tableViewDidClickTableColumn(KRRecommendedFoldersViewController::FolderPathColumn);
    EXPECT_TRUE(list->isSortAscending());
    EXPECT_EQ(names(*list), (QStringList{"Documents", "Music", "Pictures"}));
    EXPECT_EQ(list->getTableView()->selectionModel()->selectedRows().value(0).row(), 2);
    // Sorting flips no check mark.
    EXPECT_EQ(list->getSelectedFolders().size(), 2);
}

// Adds the panel to the folders of the base fixture, with Projects/inner for the nesting checks
// and Work as a folder nothing speaks against.
class AddFolderPanelTest : public RecommendedFoldersTest {
protected:
    void SetUp() override
    {
        // Runs first because the panel needs the texts and the user's folders in place when it is
        // built.
        RecommendedFoldersTest::SetUp();
        QDir().mkpath(home() + QStringLiteral("/Projects/inner"));
        QDir().mkpath(home() + QStringLiteral("/Work"));
        m_panel.reset(KRAddFolderPanelController::controller());
        m_panel->window()->resize(760, 520);
    }
    // Chooses a folder as the user would on the other tab. The tab is switched first because ok()
    // takes the folders of the tab that is shown.
    void choose(const QString& path)
    {
        m_panel->selectTab(KRAddFolderPanelController::kOtherFoldersTab);
        m_panel->openPanel()->setDirectory(QFileInfo(path).path());
        m_panel->openPanel()->selectFile(path);
        // Lets signals still in the queue arrive, so that the chosen paths and the button are up
        // to date when the caller reads them.
        QCoreApplication::processEvents();
    }
    std::unique_ptr<KRAddFolderPanelController> m_panel;
    // Collects each alert as its title and text joined by a bar, which is the form the tests
    // compare with. It exists before SetUp builds the panel.
    AlertAnswerer m_alerts;
};

TEST_F(AddFolderPanelTest, RecommendedTabBacksUpTheCheckedFolders)
{
    m_panel->setAlreadyAddedFolders({home() + QStringLiteral("/Documents")});
    // Returns without waiting for an answer, so the test can go on working the open panel.
    m_panel->run();
    m_panel->selectTab(KRAddFolderPanelController::kRecommendedTab);
    EXPECT_FALSE(m_panel->newFolderButton()->isVisible());
    EXPECT_TRUE(m_panel->backUpButton()->isEnabled());
    saveScreenshot(m_panel->window(), QStringLiteral("AddFolderPanel-recommended"));
    m_panel->ok();
    // The value 1 is QDialog::Accepted: the panel closed with a choice.
    EXPECT_EQ(m_panel->window()->result(), 1);
    // The checked folder that is already backed up stays among them, as marked.
    EXPECT_EQ(m_panel->getSelectedFolders(),
              (QStringList{home() + QStringLiteral("/Documents"), home() + QStringLiteral("/Pictures")}));
}

TEST_F(AddFolderPanelTest, RecommendedTabWithNothingCheckedRefuses)
{
    m_panel->run();
    m_panel->selectTab(KRAddFolderPanelController::kRecommendedTab);
    // These are the two rows that come checked, so one click on each leaves nothing checked.
    for (int row : {0, 2}) { // Documents, Pictures
        m_panel->recommendedController()->getTableView()->selectRow(row);
        m_panel->recommendedController()->folderSelectedAction();
    }
    EXPECT_FALSE(m_panel->backUpButton()->isEnabled());
    // Called directly, past the disabled button, so ok() must refuse an empty choice by itself.
    m_panel->ok();
    EXPECT_EQ(m_alerts.alerts, QStringList{"Add Folders | Please check at least one folder to back up."});
    EXPECT_TRUE(m_panel->window()->isVisible());
}

TEST_F(AddFolderPanelTest, ChosenFoldersAreRefusedWithTheirAlerts)
{
    // The name holds the control character 0x01. The escape ends before the N, which is no
    // hexadecimal digit.
    const QString control = home() + QStringLiteral("/Bad\x01Name");
    QDir().mkpath(control);
    // Only the inner folder is backed up. Projects is then refused because it holds that folder,
    // and inner because it is the same folder.
    m_panel->setAlreadyAddedFolders({home() + QStringLiteral("/Projects/inner")});
    m_panel->run();

    struct Case {
        QString path;
        QString alert; // empty: accepted
    };
    // The accepted folder has to come last, because accepting it closes the panel that the other
    // cases need open. The alert for the control character shows the name without it, as BadName.
    const Case cases[] = {
        {home() + QStringLiteral("/Projects"),
         QStringLiteral("Cannot Add Folders | The selected folder is already backed up, or holds or lies inside a backed-up folder.")},
        {home() + QStringLiteral("/Projects/inner"),
         QStringLiteral("Cannot Add Folders | The selected folder is already backed up, or holds or lies inside a backed-up folder.")},
        {control, QStringLiteral("Folder Name Not Allowed | The folder %1 has a character in its name that cannot be backed up.")
                      .arg(home() + QStringLiteral("/BadName"))},
        {home() + QStringLiteral("/Work"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // The alerts pile up over the cases, so each case starts with an empty list.
        m_alerts.alerts.clear();
        choose(c.path);
        EXPECT_EQ(m_panel->openPanel()->chosenPaths(), QStringList{c.path});
        // The button is on even for a folder that will be refused: the checks are made in ok(),
        // not while choosing.
        EXPECT_TRUE(m_panel->backUpButton()->isEnabled());
        if (!c.alert.isEmpty())
            saveScreenshot(m_panel->window(), QStringLiteral("AddFolderPanel-chooser"));
        m_panel->ok();
        // Waits for either outcome, an alert or the closed window, so a case that ends the wrong
        // way fails in the checks below instead of on the wait.
        waitFor([&] { return !m_alerts.alerts.isEmpty() || !m_panel->window()->isVisible(); });
        if (c.alert.isEmpty()) {
            EXPECT_EQ(m_panel->window()->result(), 1);
            EXPECT_EQ(m_panel->getSelectedFolders(), QStringList{c.path});
        } else {
            EXPECT_EQ(m_alerts.alerts, QStringList{c.alert});
            EXPECT_TRUE(m_panel->window()->isVisible());
        }
    }
}

TEST_F(AddFolderPanelTest, ChooserViewModeIsKeptInTheClientsSettings)
{
    QSettings defaults(Paths::userDefaultsFile(QCoreApplication::applicationName()), QSettings::IniFormat);
    // Removes a mode kept from an earlier run, so the first chooser starts from its default.
    defaults.remove(KROpenPanel::kListModeKey);
    defaults.sync();
    {
        KROpenPanel chooser;
        // With no stored mode the chooser falls back to the list view and stores that choice at
        // once, as 3.
        chooser.expandTrackableOutlineView();
        EXPECT_EQ(chooser.viewMode(), QFileDialog::List);
        defaults.sync();
        EXPECT_EQ(defaults.value(KROpenPanel::kListModeKey).toInt(), 3);
        chooser.setViewMode(QFileDialog::Detail);
        // The changed view has to be saved by this call; the stored number then goes from 3 to 2,
        // the value for the detail view.
        chooser.saveNewTrackableOutlineView();
    }
    defaults.sync();
    EXPECT_EQ(defaults.value(KROpenPanel::kListModeKey).toInt(), 2);
    KROpenPanel again;
    // A new chooser takes up the stored mode in this call, so it opens in the detail view instead
    // of the default list.
    again.expandTrackableOutlineView();
    EXPECT_EQ(again.viewMode(), QFileDialog::Detail);
}

}

#include "client/addfolders/KRScanTimeViewController.h"

#include <QComboBox>

namespace {

TEST(KRScanTimeViewControllerTest, TagsGiveTheirSecondsAndHidingCentresTheText)
{
    // Indexed by tag. The first and the last tag both give 0 seconds, and those between rise from
    // one minute to one hour.
    const int expected[] = {0, 60, 120, 300, 600, 1800, 3600, 0};
    for (int tag = 0; tag <= 7; ++tag)
        EXPECT_EQ(KRScanTimeViewController::scanTimeForTag(tag), expected[tag]) << tag;
    std::unique_ptr<KRScanTimeViewController> chooser(KRScanTimeViewController::controller());
    // The popup index is not the tag: index 2 gives 300 seconds, the value of tag 3 above.
    chooser->popup()->setCurrentIndex(2);
    EXPECT_EQ(chooser->getScanTime(), 300);
    // Index -1 means no item is selected, which counts as 0 seconds.
    chooser->popup()->setCurrentIndex(-1);
    EXPECT_EQ(chooser->getScanTime(), 0);
    chooser->setScanTimeVisible(false, QStringLiteral("Scanned continuously"));
    // The window is never shown here, so isVisible would be false either way. isHidden tells
    // whether the popup itself was hidden.
    EXPECT_TRUE(chooser->popup()->isHidden());
    EXPECT_EQ(chooser->textInfo()->alignment(), Qt::AlignCenter);
    chooser->setScanTimeVisible(true, QStringLiteral("Scan every"));
    EXPECT_FALSE(chooser->popup()->isHidden());
    // Showing the popup again also undoes the centring, so the text goes back to the left.
    EXPECT_EQ(chooser->textInfo()->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
}

}
