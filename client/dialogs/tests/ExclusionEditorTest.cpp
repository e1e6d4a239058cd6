/*
 * Exercises the exclusion list, the dialog around it and the application chooser against a real
 * temporary folder tree, with no user present. Edits go in through the view's methods or by
 * clicking buttons, and are checked in the list read back, in the alerts recorded and, for one
 * test, in the calls a fake service received. Modal dialogs block the test that opens them, so the
 * steps meant for a dialog are queued on a zero timer first and run inside the dialog's own event
 * loop. A step that failed to end its dialog would leave the test waiting.
 */
#include "DialogsTestSupport.h"

#include "client/dialogs/KRChooseApplicationController.h"
#include "client/dialogs/KRDialogsImages.h"
#include "client/dialogs/KRExclusionPanelController.h"
#include "client/dialogs/KRExclusionViewController.h"
#include "client/shell/KRLocalizedFormat.h"
#include "client/shell/ServiceAccessPoint.h"
#include "client/testing/FakeKavroService.h"
#include "testing/WaitFor.h"

#include <QDialog>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

namespace {

// A backed-up folder "Home" with subfolders, and a folder outside it.
class ExclusionEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        base = m_dir.path() + "/Home";
        outside = m_dir.path() + "/Elsewhere";
        for (const char* folder : {"A/x/deeper", "A/y", "B", "D/s1", "D/sub/s3"})
            ASSERT_TRUE(QDir().mkpath(base + "/" + folder));
        // mkpath creates missing parents too, so this one call makes both "Elsewhere" and
        // "Elsewhere/s2".
        ASSERT_TRUE(QDir().mkpath(outside + "/s2"));
    }
    QString ev(const char* key) { return textOf("KRExclusionViewController", key); }

    // Owns the whole tree on disk and removes it when the fixture is destroyed, so each test
    // starts from fresh folders.
    QTemporaryDir m_dir;
    QString base, outside;
};

// Renders at one fixed size and pixel format, so that two icons can be compared with QImage's ==
// by their pixels; QIcon itself has no such comparison.
QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Finds a button by the text it shows, so callers pass the translated title. Gives null when no
// title matches, which callers check before clicking.
QPushButton* buttonTitled(QWidget* window, const QString& title)
{
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->text() == title)
            return button;
    return nullptr;
}

} // namespace

TEST_F(ExclusionEditorTest, AddsSkipsAndSubsumes)
{
    auto view = KRExclusionViewController::controller();
    view->setExcludedRelpaths({"A/x", "A/y"}, base);
    const struct {
        QString chosen;
        QStringList rows;
    } steps[] = {
        {base, {"A/x", "A/y"}},                 // the backed-up folder itself
        {base.toUpper(), {"A/x", "A/y"}},       // the same without regard to case
        {outside, {"A/x", "A/y"}},              // outside it
        {base + "/A/x", {"A/x", "A/y"}},        // listed already
        {base + "/A/x/deeper", {"A/x", "A/y"}}, // inside a listed exclusion
        {base + "/A", {"A"}},                   // covers both, listed once
        {base + "/B/", {"A", "B"}},
    };
    // The steps share one view and build on each other, so their order matters: "A" can only
    // replace "A/x" and "A/y" because the earlier steps left both in place, and "B" then joins
    // "A". The trailing slash of the last choice must not reach the stored path.
    for (const auto& step : steps) {
        view->addChosenFolders({step.chosen});
        EXPECT_EQ(view->excludedRelpaths(), step.rows) << step.chosen.toStdString();
    }
    EXPECT_EQ(view->tableView()->model()->rowCount(), 2);
    EXPECT_EQ(view->tableView()->model()->index(1, 0).data().toString(), "B");
}

TEST_F(ExclusionEditorTest, TheOpenPanelShowsTheFolderItsParentsAndInsideButNoExclusion)
{
    auto view = KRExclusionViewController::controller();
    view->setExcludedRelpaths({"A"}, base);
    // Parents of the backed-up folder must show, or the user could not browse down to it. "/a" is
    // hidden although the list says "A", since the match ignores case, and "A/y" is hidden because
    // its parent is excluded.
    const struct {
        QString path;
        bool shown;
    } cases[] = {
        {"/", true}, {m_dir.path(), true}, {base, true}, {base + "/B", true}, {base + "/a", false},
        {base + "/A/y", false}, {outside, false}, {outside + "/s2", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(view->shouldShowFilename(c.path), c.shown) << c.path.toStdString();
}

TEST_F(ExclusionEditorTest, ExcludingSharedFoldersWarnsWithTheirNamesAndAddsAllTheSame)
{
    AlertRecorder recorder;
    recorder.screenshots = {"KRExclusionView-SharedFolderWarning"};
    auto view = KRExclusionViewController::controller();
    view->setExcludedRelpaths({}, base);
    // Two shares lie below "D", one of them a level deeper, and "s2" lies outside the backed-up
    // folder, so only "s1" and "s3" may appear in the warning.
    view->setLocalSharePaths({base + "/D/s1", outside + "/s2", base + "/D/sub/s3"});
    view->addChosenFolders({base + "/B"});
    EXPECT_TRUE(recorder.alerts.isEmpty());
    // The alert runs inside this call. With no answers queued, the recorder clicks the button with
    // the accept role, and the folder is added.
    view->addChosenFolders({base + "/D"});
    const QString excluded = base + "/D";
    EXPECT_EQ(recorder.alerts,
              QStringList{ev("KREVShareExclusionCaption") + " | "
                          + KRLocalizedFormat::fill(ev("KREVShareExclusionMessage"),
                                                    {excluded, "\"s1\", \"s3\"", excluded})});
    EXPECT_EQ(view->excludedRelpaths(), (QStringList{"B", "D"}));
}

TEST_F(ExclusionEditorTest, AMissingFolderShowsTheDeletedImageAndAMissingRootGainsNothing)
{
    AlertRecorder recorder;
    auto view = KRExclusionViewController::controller();
    // "Gone" was never created under the base, so row 1 must carry the deleted image while the
    // existing "B" in row 0 must not.
    view->setExcludedRelpaths({"B", "Gone"}, base);
    const QImage deleted = iconImage(QIcon(QPixmap::fromImage(KRDialogsImages::image("folder_16_16_deleted.tif"))));
    ASSERT_FALSE(deleted.isNull());
    EXPECT_EQ(iconImage(view->excludedFolders().at(1).icon()), deleted);
    EXPECT_NE(iconImage(view->excludedFolders().at(0).icon()), deleted);

    view->setExcludedRelpaths({"B"}, m_dir.path() + "/NoLongerThere");
    // With the root itself missing, adding ends in an alert and leaves the list as it was.
    view->onAdd();
    EXPECT_EQ(recorder.alerts, QStringList{ev("KREVDeletedRootExclusionCaption") + " | "
                                           + ev("KREVDeletedRootExclusionMessage")});
    // Its rows can still go.
    view->tableView()->selectRow(0);
    view->onRemove();
    EXPECT_TRUE(view->excludedRelpaths().isEmpty());
}

TEST(KRExclusionPanelController, EntriesAndRelativePathsConvertBothWays)
{
    const QVariantList entries = KRExclusionPanelController::excludedRelpathsArrayToDictionaryArray({"a/b", "c"});
    EXPECT_EQ(entries, (QVariantList{QVariantMap{{"excludedRelpath", "a/b"}, {"wasPurgedFlag", false}},
                                     QVariantMap{{"excludedRelpath", "c"}, {"wasPurgedFlag", false}}}));
    EXPECT_EQ(KRExclusionPanelController::excludedDictionaryArrayToRelpathsArray(entries), (QStringList{"a/b", "c"}));
    EXPECT_TRUE(KRExclusionPanelController::excludedDictionaryArrayToRelpathsArray({}).isEmpty());
    EXPECT_TRUE(KRExclusionPanelController::excludedRelpathsArrayToDictionaryArray({}).isEmpty());
}

TEST_F(ExclusionEditorTest, CancelPutsTheListBackDoneKeepsTheEditsAndTheServiceGetsThem)
{
    // The fake must be running before the access point tries to connect.
    std::unique_ptr<FakeKavroService> service = FakeKavroService::start();
    ASSERT_TRUE(service);
    ASSERT_TRUE(ServiceAccessPoint::getInstance()->tryConnectToServer());
    QWidget mainWindow;
    mainWindow.resize(700, 500);
    mainWindow.show();

    // Cancel after an add and a remove: nothing changed, nothing sent.
    auto editor = KRExclusionPanelController::controller();
    editor->setExcludedRelpaths({"A/x", "B"}, base);
    // Traced: "A/x", "B" gains "D", then row 0, "A/x", is removed, leaving "B", "D" until Cancel
    // restores the first list.
    QTimer::singleShot(0, [&] {
        editor->viewController()->addChosenFolders({base + "/D"});
        editor->viewController()->tableView()->selectRow(0);
        editor->viewController()->onRemove();
        EXPECT_EQ(editor->excludedRelpaths(), (QStringList{"B", "D"}));
        QPushButton* cancel = buttonTitled(editor->window(), textOf("KRExclusionPanelController", "KRCancel"));
        ASSERT_NE(cancel, nullptr);
        cancel->click();
    });
    EXPECT_EQ(editor->runSheetModalForWindow(&mainWindow), 0);
    EXPECT_EQ(editor->excludedRelpaths(), (QStringList{"A/x", "B"}));

    // Through the tab's command: Done sends the list and a synchronisation of what left it.
    QTimer::singleShot(0, [&] {
        // The command creates its own editor and hands out no pointer to it, so the dialog is
        // reached as the active modal widget.
        auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(window, nullptr);
        auto* table = window->findChild<QTableView*>();
        EXPECT_TRUE(window->isModal());
        EXPECT_EQ(window->parentWidget(), &mainWindow) << "a sheet over the window";
        table->selectRow(0);
        QPushButton* remove = buttonTitled(window, textOf("KRExclusionViewController", "KREVRemove"));
        QPushButton* done = buttonTitled(window, textOf("KRExclusionPanelController", "KREVDone"));
        ASSERT_TRUE(remove && done);
        remove->click();
        saveScreenshot(window, "KRExclusionPanel");
        done->click();
    });
    EXPECT_TRUE(KRExclusionPanelController::editExclusionsOfBackup(
        &mainWindow, base, KRExclusionPanelController::excludedRelpathsArrayToDictionaryArray({"A/x", "B"}), "sub-1",
        {base + "/D/s1"}));
    // The calls may arrive after the command has returned, so wait for all three before comparing
    // them in order.
    ASSERT_TRUE(waitFor([&] { return service->calls().size() >= 3; }, 10000));
    // Only "A/x" left the list, so only it is synchronised, after the new list has been sent.
    EXPECT_EQ(service->calls(), (QStringList{"registerClient:", "modifyExcludedFolders:subscriptionId:sub-1",
                                             "forceSynchronization:sub-1:relpath:A/x:deepSync:1:displayActivity:0"}));
    EXPECT_EQ(service->excludedFolders(),
              (QVariantList{QVariantMap{{"excludedRelpath", "B"}, {"wasPurgedFlag", false}}}));
    // The access point is a shared instance that outlives this test, so it is unregistered while
    // the fake service still exists.
    ServiceAccessPoint::getInstance()->unregisterCallBackObjectFromServer();
}

// Unlike the sheet, runModal does not put the old list back: "B" stays after Cancel though the
// result is 0. The same editor can be run again after each ending.
TEST_F(ExclusionEditorTest, AFreeStandingEditorKeepsItsEditsOnCancel)
{
    auto editor = KRExclusionPanelController::controller();
    editor->setExcludedRelpaths({"A"}, base);
    QTimer::singleShot(0, [&] {
        editor->viewController()->addChosenFolders({base + "/B"});
        editor->onCancel();
    });
    EXPECT_EQ(editor->runModal(), 0);
    EXPECT_EQ(editor->excludedRelpaths(), (QStringList{"A", "B"}));
    QTimer::singleShot(0, [&] { editor->window()->close(); });
    EXPECT_EQ(editor->runModal(), 0) << "closing the window answers 0";
    QTimer::singleShot(0, [&] { editor->onDone(); });
    EXPECT_EQ(editor->runModal(), 1);
}

TEST(KRChooseApplicationController, CancellingThePanelKeepsTheChooserChoosingEndsItWithThePath)
{
    auto chooser = KRChooseApplicationController::controller();
    chooser->setChooseAppMessage("\"report.xyz\"");
    QTimer::singleShot(0, [&] {
        saveScreenshot(chooser->window(), "KRChooseApplicationPanel");
        // A rejected open panel must be ignored even when it carries a path, leaving the chooser
        // up; the accepted one then ends it, and the first of its two paths is taken.
        chooser->openPanelDidEnd(QDialog::Rejected, {"/usr/share/applications/a.desktop"});
        EXPECT_TRUE(chooser->window()->isVisible());
        chooser->openPanelDidEnd(QDialog::Accepted, {"/usr/share/applications/b.desktop", "c.desktop"});
    });
    EXPECT_EQ(chooser->runModal(), 1);
    EXPECT_EQ(chooser->associatedApplication(), "/usr/share/applications/b.desktop");

    auto cancelled = KRChooseApplicationController::controller();
    QTimer::singleShot(0, [&] { cancelled->onCancel(); });
    EXPECT_EQ(cancelled->runModal(), 0);
    EXPECT_TRUE(cancelled->associatedApplication().isEmpty());
}
