// The uninstaller's window on an X server of its own, after a real install in the test root:
// the sequence runs off the window's thread, its steps and progress show while it runs, and
// it ends with what was removed, what was kept and how to remove that too.
#include "installer/ui/tests/RecordedAlertsFixture.h"

#include "installer/ui/KRInstallerTexts.h"
#include "uninstaller/UninstallerProcess.h"
#include "uninstaller/ui/UninstallerController.h"
#include "testing/WaitFor.h"
#include "testing/WindowWaits.h"

#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString kArtefacts = QStringLiteral(KAVRO_BINARY_DIR "/artefacts/KavroUninstaller");

void saveScreenshot(QWidget* window, const QString& name)
{
    QDir().mkpath(kArtefacts);
    EXPECT_TRUE(window->grab().save(kArtefacts + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
}

// Looks a button up by accessible name, hidden ones included, and gives null when none matches.
QPushButton* button(QWidget* window, const QString& name)
{
    for (QPushButton* push : window->findChildren<QPushButton*>()) {
        if (push->accessibleName() == name)
            return push;
    }
    return nullptr;
}

// The buttons a user could click now.
QStringList liveButtons(QWidget* window)
{
    QStringList live;
    for (QPushButton* push : window->findChildren<QPushButton*>()) {
        if (push->isVisible() && push->isEnabled())
            live << push->accessibleName();
    }
    // Sorted, so that comparisons do not depend on the order in which the window created its
    // buttons.
    live.sort();
    return live;
}

// The whole closing text is spelled out here instead of being read from the text table, so a
// changed wording or a wrongly filled place makes the comparison fail. Places %3 and %4 occur
// twice, and arg() fills both occurrences.
QString expectedResult(const char* headline)
{
    const QString kept = Paths::location(Paths::ProductSupportFolder);
    const QString logs = Paths::location(Paths::DaemonLogFolder);
    return QStringLiteral("<p><b>%1</b></p><p>Removed: the programs in %2, the Kavro services and their systemd "
                          "units, the desktop entries and icons, the status item's login item, the links to Kavro, "
                          "the history databases and the installation record.</p><p>Kept for a later installation: "
                          "%3, with the service's settings, the keys of your appliances and the settings of your "
                          "backed-up folders; and the logs in %4. Your own files and their backups on the appliance "
                          "are not touched.</p><p>To remove what was kept as well, run as root: rm -r %3 %4</p>")
        .arg(QLatin1String(headline), Paths::location(Paths::ProgramsFolder), kept, logs);
}

class UninstallerWindow : public RecordedAlertsFixture {
protected:
    void SetUp() override
    {
        RecordedAlertsFixture::SetUp();
        // A skip inside the base SetUp only returns from that function, so it has to be checked
        // here before the rest of the preparation runs.
        if (IsSkipped())
            return;
        makeSystemFolders();
        loadInstallerTexts();
    }

    // Runs the real install sequence, so that the uninstaller finds a record and files to remove.
    void install()
    {
        KRInstallSequence sequence(options());
        sequence.install();
    }
};

}

TEST_F(UninstallerWindow, ShowsItsStepsWhileItRunsThenWhatStayedAndWhatWasKept)
{
    install();
    // Makes the removal of exactly one file fail, so the run has to end normally with a single
    // problem path.
    m_runner->refuse(QFile::encodeName(KRInstallLayout::desktopEntryFile()));
    UninstallerController controller;
    QSignalSpy quits(&controller, &UninstallerController::quitRequested);
    QSignalSpy finished(&controller, &UninstallerController::finished);
    QWidget* window = controller.window();
    window->show();
    ASSERT_TRUE(waitForWindowExposed(window));
    saveScreenshot(window, "0-before");

    // While the sequence runs the window is drawn and answers: it shows the step and the
    // progress, offers nothing to click and cannot be closed.
    QList<int> steps;
    QStringList liveWhileRunning;
    // Sender and receiver live on the same thread, so this runs directly inside showStep, while
    // the worker goes on. That makes it the place to look at the window in mid-run.
    QObject::connect(&controller, &UninstallerController::stepShown, &controller, [&](int step) {
        steps << step;
        liveWhileRunning += liveButtons(window);
        if (step == UninstallerProcess::RemovingPrograms) {
            // By this step the earlier ones have moved the bar, so a value of 0 would mean that
            // progress does not reach the window.
            EXPECT_GT(window->findChild<QProgressBar*>()->value(), 0);
            saveScreenshot(window, "1-running");
            // close() returns false when the close event was ignored, which is what the event
            // filter does during a run.
            EXPECT_FALSE(window->close());
        }
    });
    QTest::mouseClick(button(window, "Uninstall"), Qt::LeftButton);
    // Holds however fast the worker is: only uninstallEnded joins the thread, and that waits in
    // the queue until waitFor lets events through.
    EXPECT_TRUE(controller.isRunning());
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }, 60000));
    // Each step is announced once and in order, although the reports cross threads.
    EXPECT_EQ(steps, (QList<int>{0, 1, 2, 3, 4, 5}));
    // The names from all steps are gathered in one list, so a single live button at any step would
    // show up here.
    EXPECT_EQ(liveWhileRunning, QStringList());
    EXPECT_TRUE(window->isVisible());

    EXPECT_EQ(quits.count(), 0);
    EXPECT_EQ(controller.problemPaths(), QStringList{KRInstallLayout::desktopEntryFile()});
    QListWidget* list = nullptr;
    // The window holds two list widgets, the steps and the paths, so the accessible name tells
    // them apart.
    for (QListWidget* candidate : window->findChildren<QListWidget*>()) {
        if (candidate->accessibleName() == QStringLiteral("Path"))
            list = candidate;
    }
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->isVisible());
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), KRInstallLayout::desktopEntryFile());
    EXPECT_EQ(controller.resultText(),
              expectedResult("Kavro was removed from this computer, except for the files and folders listed below."));
    EXPECT_EQ(liveButtons(window), QStringList{"OK"});
    EXPECT_FALSE(QFileInfo::exists(Paths::location(Paths::ProgramsFolder)));
    saveScreenshot(window, "2-problem-paths");

    QTest::mouseClick(button(window, "OK"), Qt::LeftButton);
    EXPECT_EQ(quits.count(), 1);
    // Neither the refused close nor the problem path may raise an alert; the window itself tells
    // the outcome.
    EXPECT_EQ(m_alerts, QStringList());
}

TEST_F(UninstallerWindow, ACleanRunSaysWhatWasRemovedAndKeptAndAMissingRecordIsShownFirst)
{
    install();
    {
        UninstallerController controller;
        QSignalSpy quits(&controller, &UninstallerController::quitRequested);
        QSignalSpy finished(&controller, &UninstallerController::finished);
        controller.window()->show();
        ASSERT_TRUE(waitForWindowExposed(controller.window()));
        // Calls the slot directly; the other test covers the way through the button.
        controller.onUninstall();
        ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }, 60000));
        EXPECT_FALSE(QFileInfo::exists(KRInstallLayout::recordFile()));
        EXPECT_EQ(controller.resultText(), expectedResult("Kavro was removed from this computer."));
        EXPECT_EQ(controller.problemPaths(), QStringList());
        saveScreenshot(controller.window(), "3-done");
        // Once it is over, closing the window just ends the program.
        EXPECT_EQ(quits.count(), 0);
        // The OK button is showing by now, so the event filter quits without asking, and the alert
        // list below stays empty.
        controller.window()->close();
        EXPECT_EQ(quits.count(), 1);
        EXPECT_EQ(m_alerts, QStringList());
    }
    // The first run removed the installation record, so this second one fails with an exception,
    // whose reason becomes the alert. The window is never shown here, as the failure path does not
    // need it.
    UninstallerController controller;
    QSignalSpy quits(&controller, &UninstallerController::quitRequested);
    QSignalSpy finished(&controller, &UninstallerController::finished);
    m_alertShots = {kArtefacts + QStringLiteral("/alert-missing-record.png")};
    controller.onUninstall();
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }, 60000));
    EXPECT_EQ(m_alerts, QStringList{"Kavro Uninstaller | Information required by the Kavro Uninstaller cannot be "
                                    "found. Uninstallation cannot continue."});
    // uninstallEnded emits finished() and then quits within the same call, so the quit has been
    // counted once the wait above returns.
    EXPECT_EQ(quits.count(), 1);
}

TEST_F(UninstallerWindow, ClosingAsksAndNoKeepsEverything)
{
    install();
    // A picture of the installed tree, compared at the end to show that neither answer removed
    // anything.
    const QMap<QString, QString> installed = treeOf(m_root);
    UninstallerController controller;
    QSignalSpy quits(&controller, &UninstallerController::quitRequested);
    controller.window()->show();
    // Answer 1 keeps the window open, and answer 0 below lets it close and quit.
    m_answers = {1};
    controller.window()->close();
    EXPECT_TRUE(controller.window()->isVisible());
    EXPECT_EQ(quits.count(), 0);
    m_answers = {0};
    controller.window()->close();
    EXPECT_EQ(quits.count(), 1);
    EXPECT_EQ(m_alerts, (QStringList{"Kavro Uninstaller | Quit Uninstaller?", "Kavro Uninstaller | Quit Uninstaller?"}));
    EXPECT_EQ(treeDifference(treeOf(m_root), installed), QStringList());
}
