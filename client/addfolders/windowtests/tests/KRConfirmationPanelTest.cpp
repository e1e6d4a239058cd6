// The backup confirmation panels against a fake service: cascading panels with the exact
// figures of a fixture tree, the left-out sentence, the appliance room check, the backup
// name's rules, exclusion editing, and what Back Up sends to the service.
#include "client/addfolders/KRConfirmationPanelController.h"
#include "client/addfolders/KRConfirmationPanelManager.h"
#include "client/shell/KRExclusionEditing.h"
#include "client/addfolders/tests/ConfirmationTesting.h"
#include "client/dialogs/KRExclusionPanelController.h"
#include "client/addfolders/tests/AlertAnswerer.h"
#include "client/controls/KRToolTipPanelController.h"
#include "client/controls/KRToolTipTextField.h"
#include "client/controls/KRToolTipView.h"
#include "client/controls/KRTransparentWindow.h"
#include "client/shell/KRShellResources.h"
#include "client/shell/ServiceAccessPoint.h"
#include "client/testing/FakeKavroService.h"
#include "client/testing/Screenshots.h"
#include "core/util/NSCatFileManager.h"
#include "platform/Paths.h"
#include "testing/FakeConsoleUser.h"
#include "testing/QtPrinters.h"
#include "testing/TemporaryFolder.h"
#include "testing/WaitFor.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// An exclusion editor whose answer the test sets.
class FakeExclusionEditor : public KRExclusionEditing {
public:
    // Static because the factory makes the editor when the panel asks for one, so a test never
    // holds the instance. Both values outlive the test that sets them; a test that installs this
    // editor sets them before it opens the sheet.
    static inline QStringList next;
    static inline int answer = 1;
    void setExclusionMessage(const QString& message) override { m_message = message; }
    void setExcludedRelpaths(const QStringList& relpaths, const QString&) override { m_relpaths = relpaths; }
    QStringList excludedRelpaths() const override { return m_relpaths; }
    // Returns at once without showing a window or waiting for a user, so a test can call
    // onExcludeFolders() and check the result on the next line.
    int runSheetModalForWindow(QWidget*) override
    {
        // Only 1 counts as a confirmed sheet and puts the test's list in place of the one the
        // panel handed in. With another answer excludedRelpaths() still gives back what
        // setExcludedRelpaths() stored.
        if (answer == 1)
            m_relpaths = next;
        return answer;
    }

private:
    QString m_message;
    QStringList m_relpaths;
};

// The program's exclusion editor, as it sets it at start.
KRExclusionEditing::Factory dialogsEditor()
{
    return [] { return std::unique_ptr<KRExclusionEditing>(KRExclusionPanelController::controller()); };
}

// Gives each test a fake service the client is connected to and a fresh folder tree. The panel
// manager, the editor factory and the service connection are shared by the whole process, so
// TearDown has to bring all three back to their resting state for the next test.
class KRConfirmationPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KRShellResources::installTexts();
        // Set anew for each test, because TearDown clears it and the exclusion editing test puts
        // its fake in its place.
        KRExclusionEditing::editorFactory() = dialogsEditor();
        ASSERT_TRUE(m_dir.isValid());
        m_service = FakeKavroService::start();
        // A fatal failure here skips the test's body but not TearDown, which therefore has to cope
        // with an m_service that is still null; reset() on it does nothing.
        ASSERT_TRUE(m_service);
        ApplianceInfo info;
        // Room enough for each fixture folder, so Back Up is enabled unless a test sets a smaller
        // figure, as the no-room test does with 99.
        info.setDiskFree(10000);
        m_service->setApplianceInfo(info);
        ASSERT_TRUE(ServiceAccessPoint::getInstance()->tryConnectToServer());
        // The tree: 3 files of 1000, 20 and 5 bytes, a hidden file of 7, an empty folder.
        makeFile(at("Photos/a.jpg"), 1000);
        // The sizes are part of the expected texts. The three visible files make 1000 + 20 + 5 =
        // 1025 bytes, shown as 1.00 KB; the 7 hidden bytes appear only in the left-out sentence.
        // Changing a size here means changing those texts too.
        makeFile(at("Photos/b.jpg"), 20);
        makeFile(at("Photos/trips/c.jpg"), 5);
        makeFile(at("Photos/.thumbs"), 7);
        QDir().mkpath(at("Photos/empty"));
    }
    void TearDown() override
    {
        for (KRConfirmationPanelController* panel : manager()->openControllers())
            panel->onCancel();
        // Tests take their panel by its place in openControllers(), so one left over from an
        // earlier test would be mistaken for the new one.
        waitFor([] { return manager()->openControllers().isEmpty(); });
        // Closed panels go by deleteLater; deleting them ends their scans' threads.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        KRExclusionEditing::editorFactory() = nullptr;
        m_service.reset();
        // The client learns of the stopped service through its connection, which takes a moment.
        // Waiting here lets the next SetUp connect from a disconnected state.
        waitFor([] { return !ServiceAccessPoint::getInstance()->isConnected(); });
    }

    // Static so that lambdas without a capture, like those handed to waitFor, can call it.
    static KRConfirmationPanelManager* manager() { return KRConfirmationPanelManager::confirmationPanelManager(); }
    QString at(const char* relative) const { return m_dir.path() + QLatin1Char('/') + QLatin1String(relative); }
    static bool scanned(KRConfirmationPanelController* panel)
    {
        // The indicator stops at the report of the scan's end.
        return waitFor([&] {
            // Both conditions are needed: the folder can be Finished before the panel has taken in
            // the report, and the tests read the panel's labels right afterwards. A progress bar
            // that only shows activity has a maximum of 0, so 1 means it has stopped. On a timeout
            // the result is false, which callers assert on.
            return panel->getConfirmationFolder()->getScanStatus() == KRConfirmationFolder::Finished &&
                   panel->scanIndicator()->maximum() == 1;
        });
    }

    // Declared first and so destroyed last: the folder tree stays on disk until the other members
    // are gone.
    TemporaryFolder m_dir;
    std::unique_ptr<FakeKavroService> m_service;
    FakeConsoleUser m_console{"root", 0, 0};
    AlertAnswerer m_alerts;
};

TEST_F(KRConfirmationPanelTest, ThreeFoldersOpenThreeCascadingPanelsWithTheirFigures)
{
    QDir().mkpath(at("Empty"));
    makeFile(at("Music/song.mp3"), 3 * 1048576);
    manager()->addMonitoredFolders({proposed(at("Photos")), proposed(at("Empty")), proposed(at("Music"))});
    const QList<KRConfirmationPanelController*> panels = manager()->openControllers();
    ASSERT_EQ(panels.size(), 3);
    // Side by side in rows on the screen, none over another: two to a row here.
    const QPoint first = panels[0]->window()->pos();
    const QSize size = panels[0]->window()->frameGeometry().size();
    // The gaps are measured between window frames, 20 across and 40 down. With frames of 400 by
    // 300 the second panel stands at (420, 0) from the first, and the third starts a new row at
    // (0, 340).
    EXPECT_EQ(panels[1]->window()->pos() - first, QPoint(size.width() + 20, 0));
    EXPECT_EQ(panels[2]->window()->pos() - first, QPoint(0, size.height() + 40));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (KRConfirmationPanelController* panel : panels)
        EXPECT_TRUE(screen.contains(panel->window()->frameGeometry())) << ::testing::PrintToString(panel->window()->frameGeometry());

    struct Expected {
        QString name, files, size, leftOut;
    };
    // In the order the folders were proposed, which openControllers() keeps. The folder Empty has
    // nothing inside it, so the one empty folder in its sentence is the proposed folder itself.
    // Music leaves nothing out and has no sentence.
    const Expected expected[] = {
        {QStringLiteral("Photos"), QStringLiteral("3"), QStringLiteral("1.00 KB"),
         QStringLiteral("7 bytes excluded from 1 hidden file and 1 empty folder")},
        {QStringLiteral("Empty"), QStringLiteral("0"), QStringLiteral("0 bytes"),
         QStringLiteral("0 bytes excluded from 1 empty folder")},
        {QStringLiteral("Music"), QStringLiteral("1"), QStringLiteral("3.00 MB"), QString()},
    };
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(scanned(panels[n]));
        EXPECT_EQ(panels[n]->backupNameField()->text(), expected[n].name);
        EXPECT_EQ(panels[n]->field("m_numberOfFiles")->text(), expected[n].files);
        EXPECT_EQ(panels[n]->field("m_estimatedSize")->text(), expected[n].size);
        EXPECT_EQ(panels[n]->field("m_notIncludingFiles")->text(), expected[n].leftOut);
        // isHidden() tells whether the label itself was hidden, whatever the state of the window
        // around it.
        EXPECT_EQ(panels[n]->field("m_notIncludingFiles")->isHidden(), expected[n].leftOut.isEmpty());
        EXPECT_EQ(panels[n]->field("m_excludedFolders")->text(), QStringLiteral("0 excluded folders"));
        EXPECT_TRUE(panels[n]->backupButton()->isEnabled());
        saveScreenshot(panels[n]->window(), QStringLiteral("ConfirmationPanel-%1").arg(expected[n].name));
    }
    // Opening panels and scanning send no folder to the service; that waits for Back Up.
    EXPECT_TRUE(m_service->addedFolders().isEmpty());
}

TEST_F(KRConfirmationPanelTest, BackUpSendsTheFolderWithItsVolumeAndOwner)
{
    manager()->addMonitoredFolder(proposed(at("Photos")));
    // value(0) gives a null pointer when no panel opened, where an index would be out of range, so
    // the next line can report it.
    KRConfirmationPanelController* panel = manager()->openControllers().value(0);
    ASSERT_TRUE(panel);
    // The name as the user edits it, to 300 characters the field cuts at 255.
    panel->backupNameField()->clear();
    QTest::keyClicks(panel->backupNameField(), QStringLiteral("Holiday: 2026"));
    panel->onBackup();
    // The panel leaves the list before onBackup() returns, without waiting for the service. The
    // folder's arrival there has to be waited for separately.
    EXPECT_TRUE(manager()->openControllers().isEmpty());
    ASSERT_TRUE(waitFor([&] { return m_service->addedFolders().size() == 1; }));
    const KRMonitoredFolder sent = m_service->addedFolders().first();
    EXPECT_EQ(sent.getPath(), at("Photos"));
    // The field accepts a colon, but the name travels in its Windows-legal form, where the colon
    // becomes a percent sign and its hexadecimal code 3A.
    EXPECT_EQ(sent.getName(), QStringLiteral("Holiday%3A 2026"));
    EXPECT_EQ(sent.getOwnerId().toUInt(), 0u);
    EXPECT_EQ(sent.getGroupId().toUInt(), 0u);
    // Worked out with the helper and not written as a fixed path, because the temporary folder may
    // lie on different volumes on different machines.
    EXPECT_EQ(sent.getMountName(), NSCatFileManager::mountPathForFolder(at("Photos")));
    EXPECT_TRUE(sent.getVolumeFreeSpace().isValid());
    EXPECT_EQ(sent.getExcludedFolders().toList(), QVariantList());
    // Comparing with a list of one entry also proves that the folder was sent once and not twice.
    EXPECT_EQ(m_service->calls().filter(QStringLiteral("addFolderToBackup")),
              QStringList{QStringLiteral("addFolderToBackup:") + at("Photos")});
}

TEST_F(KRConfirmationPanelTest, EmptyNameIsRefusedAndASlashShowsTheToolTip)
{
    manager()->addMonitoredFolder(proposed(at("Photos")));
    KRConfirmationPanelController* panel = manager()->openControllers().value(0);
    ASSERT_TRUE(panel);
    panel->backupNameField()->clear();
    panel->onBackup();
    EXPECT_EQ(m_alerts.alerts, QStringList{"Confirm Backup | Please give the backup a name."});
    // A refused name leaves the panel open, so the user can type another and try again.
    EXPECT_EQ(manager()->openControllers().size(), 1);

    QTest::keyClicks(panel->backupNameField(), QStringLiteral("a/b"));
    // Only the slash is dropped; the letters typed before and after it stay.
    EXPECT_EQ(panel->backupNameField()->text(), QStringLiteral("ab"));
    EXPECT_TRUE(panel->toolTip()->window()->isVisible());
    // The folder's backup name follows the field while the user types, without waiting for Back
    // Up.
    EXPECT_EQ(panel->getConfirmationFolder()->getBackupName(), QStringLiteral("ab"));
    saveScreenshot(panel->window(), QStringLiteral("ConfirmationPanel-slash-refused"));
    // Put away first, so that a tool tip visible at the end could only come from the typing below.
    panel->toolTip()->stop();
    QTest::keyClicks(panel->backupNameField(), QString(260, QLatin1Char('x')));
    // The field already holds "ab", so 253 of the 260 typed characters go in and the rest are
    // dropped. Unlike a slash, reaching the limit shows no tool tip.
    EXPECT_EQ(panel->backupNameField()->text().size(), 255);
    EXPECT_FALSE(panel->toolTip()->window()->isVisible());
}

TEST_F(KRConfirmationPanelTest, WithoutRoomOnTheApplianceBackUpStaysDisabled)
{
    ApplianceInfo small;
    // One below the 100 MB that have to stay free, so even a backup of 0 bytes is refused; the
    // size of Photos plays no part.
    small.setDiskFree(99);
    m_service->setApplianceInfo(small);
    manager()->addMonitoredFolder(proposed(at("Photos")));
    KRConfirmationPanelController* panel = manager()->openControllers().value(0);
    ASSERT_TRUE(panel);
    ASSERT_TRUE(scanned(panel));
    EXPECT_FALSE(panel->backupButton()->isEnabled());
    EXPECT_FALSE(panel->field("m_errorMessage")->isHidden());
    EXPECT_EQ(panel->field("m_errorMessage")->text(),
              QStringLiteral("The appliance does not have enough free space for this backup."));
    saveScreenshot(panel->window(), QStringLiteral("ConfirmationPanel-no-room"));

    // 150 MB free takes 50 MB and no more.
    struct Case {
        qint64 freeMB;
        quint64 bytes;
        bool room;
    };
    // The room is the free space less 100 MB. With 150 free, 52428800 bytes are exactly 50 MB and
    // fit, while 53477376 are 51 MB and do not. With 100 free only 0 bytes fit. A negative figure
    // sets no limit: even 1 TB passes.
    const Case cases[] = {{150, 52428800, true},  {150, 53477376, false}, {99, 0, false},
                          {100, 0, true},         {100, 1048576, false},  {-1, 1ull << 40, true}};
    for (const Case& c : cases) {
        panel->setFreeSpace(c.freeMB);
        EXPECT_EQ(panel->hasRoomFor(c.bytes), c.room) << c.freeMB << " " << c.bytes;
    }
}

TEST_F(KRConfirmationPanelTest, LeftOutSentenceJoinsItsPieces)
{
    // Made directly and not through the manager, so TearDown does not know of it and the test has
    // to delete it itself.
    auto* panel = KRConfirmationPanelController::confirmationPanelController();
    struct Case {
        quint64 bytes, hiddenFiles, hiddenFolders, problems, empty;
        const char* text;
    };
    // Pieces with a count of zero are left out, and a count of 1 takes the singular. Commas appear
    // only in rows with problem files; the second row has none and joins its three pieces with
    // "and" twice. The all-zero row comes again at the end to show that nothing is carried over
    // from earlier calls.
    const Case cases[] = {
        {0, 0, 0, 0, 0, ""},
        {2048, 2, 1, 0, 1, "2.00 KB excluded from 2 hidden files and 1 hidden folder and 1 empty folder"},
        {5, 1, 2, 3, 0, "5 bytes excluded from 1 hidden file, 2 hidden folders and 3 problem files"},
        {5, 1, 0, 1, 2, "5 bytes excluded from 1 hidden file, 1 problem file and 2 empty folders"},
        {0, 0, 0, 2, 0, "0 bytes excluded from 2 problem files"},
        {0, 0, 0, 0, 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(panel->leftOutText(c.bytes, c.hiddenFiles, c.hiddenFolders, c.problems, c.empty),
                  QString::fromUtf8(c.text));
    delete panel;
}

TEST_F(KRConfirmationPanelTest, NamesAreCutUntilTheirWindowsLegalFormFits)
{
    EXPECT_EQ(KRConfirmationPanelManager::windowsLegalBackupName(QString(300, QLatin1Char('a'))),
              QString(255, QLatin1Char('a')));
    // The limit of 255 applies to the escaped name. Each colon grows to the three characters of
    // %3A, so 255 / 3 = 85 of the 300 colons are kept.
    EXPECT_EQ(KRConfirmationPanelManager::windowsLegalBackupName(QString(300, QLatin1Char(':'))),
              QStringLiteral("%3A").repeated(85));
    EXPECT_EQ(KRConfirmationPanelManager::windowsLegalBackupName(QStringLiteral("x")), QStringLiteral("x"));
}

TEST_F(KRConfirmationPanelTest, DefaultExclusionsFollowTheFolder)
{
    const QString home = Paths::location(Paths::HomeFolder);
    QDir().mkpath(home + QStringLiteral("/Library"));
    struct Case {
        QString path;
        QStringList excluded;
        QString shown;
    };
    // Exclusions are relative to the proposed folder, so the same Caches folder is Library/Caches
    // from the home folder and just Caches from Library. A folder elsewhere starts with none.
    const Case cases[] = {
        {home, {QStringLiteral("Library/Caches")}, QStringLiteral("1 excluded folder")},
        {home + QStringLiteral("/Library"), {QStringLiteral("Caches")}, QStringLiteral("1 excluded folder")},
        {at("Photos"), {}, QStringLiteral("0 excluded folders")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        manager()->addMonitoredFolder(proposed(c.path));
        KRConfirmationPanelController* panel = manager()->openControllers().last();
        EXPECT_EQ(panel->excludedRelpaths(), c.excluded);
        EXPECT_EQ(panel->field("m_excludedFolders")->text(), c.shown);
        // The service's form of the same list: one map for each path, with the purge flag still
        // false.
        QVariantList entries;
        for (const QString& relpath : c.excluded)
            entries.append(QVariantMap{{QStringLiteral("excludedRelpath"), relpath}, {QStringLiteral("wasPurgedFlag"), false}});
        EXPECT_EQ(panel->getConfirmationFolder()->getMonitoredFolder().getExcludedFolders().toList(), entries);
        panel->onCancel();
    }
}

TEST_F(KRConfirmationPanelTest, EditedExclusionsRescanAndGoToTheService)
{
    KRExclusionEditing::editorFactory() = [] { return std::make_unique<FakeExclusionEditor>(); };
    manager()->addMonitoredFolder(proposed(at("Photos")));
    KRConfirmationPanelController* panel = manager()->openControllers().value(0);
    ASSERT_TRUE(panel);
    ASSERT_TRUE(scanned(panel));
    EXPECT_EQ(panel->field("m_numberOfFiles")->text(), QStringLiteral("3"));

    // Cancelled sheet: nothing changes.
    FakeExclusionEditor::answer = 0;
    // Set even for the cancelled sheet: if the panel took the list in spite of the cancel, the
    // label would read 1 excluded folder.
    FakeExclusionEditor::next = {QStringLiteral("trips")};
    panel->onExcludeFolders();
    EXPECT_EQ(panel->field("m_excludedFolders")->text(), QStringLiteral("0 excluded folders"));

    FakeExclusionEditor::answer = 1;
    panel->onExcludeFolders();
    EXPECT_EQ(panel->field("m_excludedFolders")->text(), QStringLiteral("1 excluded folder"));
    // Right after the edit the status and the indicator may still show the end of the first scan,
    // so scanned() alone could pass with the old figures. The file count dropping from 3 to 2
    // proves that the rescan has reported.
    ASSERT_TRUE(waitFor([&] {
        return panel->getConfirmationFolder()->getScanStatus() == KRConfirmationFolder::Finished &&
               panel->scanIndicator()->maximum() == 1 && panel->field("m_numberOfFiles")->text() == QStringLiteral("2");
    }));
    // Without trips/c.jpg 1000 + 20 bytes remain, which is under 1024 and therefore shown in
    // bytes.
    EXPECT_EQ(panel->field("m_estimatedSize")->text(), QStringLiteral("1020 bytes"));
    panel->onBackup();
    ASSERT_TRUE(waitFor([&] { return m_service->addedFolders().size() == 1; }));
    EXPECT_EQ(m_service->addedFolders().first().getExcludedFolders().toList(),
              (QVariantList{QVariantMap{{QStringLiteral("excludedRelpath"), QStringLiteral("trips")},
                                        {QStringLiteral("wasPurgedFlag"), false}}}));
}

// The setup's two folders open two panels side by side, neither hiding the other; proposed
// again while their panels are open, they bring those panels forward, never a second panel
// stacked over the first.
TEST_F(KRConfirmationPanelTest, FoldersProposedAgainKeepTheirOnePanelEach)
{
    makeFile(at("Music/song.mp3"), 10);
    manager()->addMonitoredFolders({proposed(at("Photos")), proposed(at("Music"))});
    manager()->addMonitoredFolders({proposed(at("Photos")), proposed(at("Music"))});
    const QList<KRConfirmationPanelController*> panels = manager()->openControllers();
    ASSERT_EQ(panels.size(), 2);
    EXPECT_EQ(panels[0]->getConfirmationFolder()->getMonitoredFolder().getPath(), at("Photos"));
    EXPECT_EQ(panels[1]->getConfirmationFolder()->getMonitoredFolder().getPath(), at("Music"));
    EXPECT_FALSE(panels[0]->window()->frameGeometry().intersects(panels[1]->window()->frameGeometry()));
    ASSERT_TRUE(scanned(panels[0]));
    ASSERT_TRUE(scanned(panels[1]));
    // The screen as the user sees it: the two panels whole.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Runs the event loop for a moment so that the windows are painted before the screen is
    // grabbed.
    QTest::qWait(100);
    const QString folder = QStringLiteral(KAVRO_BINARY_DIR "/artefacts/Kavro");
    // Saving a picture does not create its folder.
    QDir().mkpath(folder);
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(folder + "/ConfirmationPanels-proposed-again.png"));
}

TEST_F(KRConfirmationPanelTest, SessionEndClosesEveryPanelAsCancel)
{
    // A folder inside another proposed one still gets its own panel; only the same folder proposed
    // again reuses an open one.
    manager()->addMonitoredFolders({proposed(at("Photos")), proposed(at("Photos/trips"))});
    ASSERT_EQ(manager()->openControllers().size(), 2);
    // The event reaches the client through the service connection, so the panels close some time
    // after this call and not within it.
    FakeKavroService::postEvent(QStringLiteral("sessionEnded"));
    ASSERT_TRUE(waitFor([] { return manager()->openControllers().isEmpty(); }));
    EXPECT_TRUE(m_service->addedFolders().isEmpty());
}

}
