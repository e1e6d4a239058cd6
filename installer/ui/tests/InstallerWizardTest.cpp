// The wizard driven page by page with QTest on an X server of its own; the install under the
// test root with the real runner and systemctl recorded. Screenshots of every page are kept.
#include "installer/ui/tests/WizardFixture.h"

#include "core/util/KRComputerUtils.h"
#include "installer/ui/InstallerController.h"
#include "installer/ui/KRAlertPanel.h"
#include "installer/ui/KRInstallerTexts.h"
#include "platform/PropertyList.h"

#include "testing/WindowWaits.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTextBrowser>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

namespace {

// Each test drives an InstallerController through its window, as a user would, against a kit and a
// test root that the fixture sets up anew. splashWindowDidClose runs the start-up checks and has
// to return true before the pages are driven; clicks on the wizard's buttons then move from page
// to page. Alerts do not wait for a user: the fixture's handler appends them to m_alerts and
// answers from m_answers, or with 1 once that is empty. The tests of a failed or refused install
// take treeOf(m_root) beforehand and expect no difference afterwards. The screenshots all go to
// this one folder.
const QString kArtefacts = QStringLiteral(KAVRO_BINARY_DIR "/artefacts/KavroInstaller");

// Renders the widget itself rather than the screen, so neither the window manager's frame nor a
// box in front of the window is in the picture. A picture that cannot be saved fails the test but
// lets it run on.
void saveScreenshot(QWidget* window, const QString& name)
{
    QDir().mkpath(kArtefacts);
    EXPECT_TRUE(window->grab().save(kArtefacts + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
}

using InstallerWizard = WizardFixture;

}

// Walks a first install from the introduction to the finish page in one run, so each step depends
// on the page and the choices the steps before it left behind.
TEST_F(InstallerWizard, EveryPageInTurnThenTheInstallAndTheFinish)
{
    makeSystemFolders();
    // Puts English sentences where the bare keys would be.
    // AFailedInstallShowsItsReasonUndoesAndGoesBackToTheSummary does without this call and
    // therefore expects keys such as KRInstallationAborted.
    loadInstallerTexts();
    InstallerController controller(m_kitHolder.path());
    ASSERT_TRUE(controller.splashWindowDidClose());
    // With no Kavro installed only the first line has text; the other two are empty but still
    // there, so the list has three entries either way.
    EXPECT_EQ(controller.introductionLines(),
              (QStringList{"This installer puts Kavro " + KRComputerUtils::getSoftwareVersion() + " on your computer.", "",
                           ""}));
    EXPECT_FALSE(controller.mustRunUninstall());
    QWidget* window = controller.window();
    window->show();
    ASSERT_TRUE(waitForWindowExposed(window));
    EXPECT_FALSE(control<QPushButton>(window, "Go Back")->isEnabled());
    saveScreenshot(window, "0-introduction");

    click(window, "Continue");
    EXPECT_EQ(controller.selectedTab(), InstallerController::ReadMe);
    EXPECT_TRUE(control<QPushButton>(window, "Save...")->isVisible());
    saveScreenshot(window, "1-read-me");

    click(window, "Continue");
    EXPECT_EQ(controller.selectedTab(), InstallerController::License);
    EXPECT_FALSE(control<QPushButton>(window, "Continue")->isEnabled());
    // The button is disabled until the licence is accepted and click() refuses a disabled button,
    // so the slot is called directly. This shows that the controller itself also holds the user on
    // the page, with an alert.
    controller.onNext();
    EXPECT_EQ(m_alerts, QStringList{"Kavro Installer | To install Kavro you must accept the licence."});
    EXPECT_EQ(controller.selectedTab(), InstallerController::License);
    click(window, "Accept the licence");
    EXPECT_TRUE(control<QPushButton>(window, "Continue")->isEnabled());
    saveScreenshot(window, "2-license");
    // One spelling in the whole wizard, the licence document's own.
    QStringList texts;
    // findChildren goes down the whole widget tree and returns hidden widgets too, so the texts of
    // pages not on show are collected as well.
    for (const QLabel* label : window->findChildren<QLabel*>())
        texts << label->text();
    for (const QAbstractButton* button : window->findChildren<QAbstractButton*>())
        texts << button->text();
    for (const QListWidget* list : window->findChildren<QListWidget*>()) {
        for (int row = 0; row < list->count(); ++row)
            texts << list->item(row)->text();
    }
    for (const QTextBrowser* document : window->findChildren<QTextBrowser*>())
        texts << document->toPlainText();
    // The alert about accepting the licence is still in m_alerts here, so its spelling is checked
    // along with the rest.
    texts << m_alerts;
    // The filter is case-sensitive and matches inside a text; an empty result means that "License"
    // occurs in none of them.
    EXPECT_EQ(texts.filter(QStringLiteral("License")), QStringList());

    click(window, "Continue");
    EXPECT_EQ(controller.selectedTab(), InstallerController::SelectDestination);
    saveScreenshot(window, "3-destination");

    click(window, "Continue");
    EXPECT_EQ(controller.selectedTab(), InstallerController::Summary);
    EXPECT_EQ(controller.aliasSummary(), "No links to Kavro will be made.");
    // The link boxes toggle: two clicks on the desktop box bring the selection back to 0. One more
    // click there and one on the home folder box then give 6, the value expected as WhereAlias in
    // the record after the install.
    click(window, "Desktop link");
    click(window, "Desktop link");
    EXPECT_EQ(controller.selectedAlias(), 0);
    click(window, "Desktop link");
    click(window, "Home folder link");
    EXPECT_EQ(controller.selectedAlias(), 6);
    EXPECT_EQ(controller.aliasSummary(), "Links to Kavro will be made in the Desktop and home folder(s).");
    saveScreenshot(window, "4-summary");

    // Drops the licence alert, so that the empty list expected after the install speaks for the
    // install alone.
    m_alerts.clear();
    bool shown = false;
    // The observer is called while the click on Install is still being handled, which is the only
    // moment the test can see the Installing page. The flag limits the checks and the screenshot
    // to the first report at or past one half, and afterwards proves that such a report came.
    controller.setProgressObserver([&](double fraction) {
        if (fraction >= 0.5 && !shown) {
            shown = true;
            EXPECT_EQ(controller.selectedTab(), InstallerController::Installing);
            EXPECT_EQ(controller.statusLine(), "Installing Kavro...");
            saveScreenshot(window, "5-installing");
        }
    });
    click(window, "Install");
    EXPECT_TRUE(shown);
    EXPECT_EQ(m_alerts, QStringList());
    EXPECT_EQ(controller.selectedTab(), InstallerController::Finish);
    EXPECT_TRUE(control<QPushButton>(window, "Open Kavro")->isVisible());
    saveScreenshot(window, "6-finish");
    EXPECT_EQ(PropertyList::readFile(KRInstallLayout::recordFile()).toMap().value("WhereAlias"), QVariant(6));
    EXPECT_TRUE(QFileInfo(KRInstallLayout::desktopLink()).isSymLink());

    // Closing asks first: "No" keeps the window, "Yes" quits.
    QSignalSpy quits(&controller, &InstallerController::quitRequested);
    // Answers are button numbers: 1 is "No" and 0 is "Yes". The single quit counted after both
    // closes shows that the refused one emitted none.
    m_answers = {1};
    window->close();
    EXPECT_TRUE(window->isVisible());
    m_answers = {0};
    window->close();
    ASSERT_EQ(quits.count(), 1);
    EXPECT_EQ(quits.first().value(0), QVariant(InstallerController::Completed));
}

TEST_F(InstallerWizard, AFailedInstallShowsItsReasonUndoesAndGoesBackToTheSummary)
{
    const QMap<QString, QString> before = treeOf(m_root);
    // The runner refuses this one path, so the install fails at the desktop entry and has to take
    // back what it had done by then.
    m_runner->refuse(QFile::encodeName(KRInstallLayout::desktopEntryFile()));
    InstallerController controller(m_kitHolder.path());
    ASSERT_TRUE(controller.splashWindowDidClose());
    installWithDefaults(controller);
    EXPECT_EQ(m_alerts, QStringList{"Kavro Installer | KRFailedToCopyFileFormat"});
    EXPECT_EQ(controller.selectedTab(), InstallerController::Summary);
    EXPECT_EQ(controller.statusLine(), "KRInstallationAborted");
    EXPECT_EQ(treeDifference(treeOf(m_root), before), QStringList());

    // Left now, the installer ends with a status that says nothing was installed.
    QSignalSpy quits(&controller, &InstallerController::quitRequested);
    click(controller.window(), "Cancel");
    ASSERT_EQ(quits.count(), 1);
    EXPECT_EQ(quits.first().value(0), QVariant(InstallerController::InstallNotCompleted));
}

TEST_F(InstallerWizard, StartUpChecksOfAnInstalledVersion)
{
    const QString version = KRComputerUtils::getSoftwareVersion();
    const struct {
        QString installed;
        bool goesOn;
        QStringList lines;
        QStringList alerts;
    } cases[] = {
        {version, true, {"KRKavroSameVersionInstalled", "KRKavroSameVersionInstalled2", "KRKavroSameVersionInstalled3"}, {}},
        {"2.2.145.3", true, {"KRKavroSameVersionInstalled", "KRKavroSameVersionInstalled2", "KRKavroSameVersionInstalled3"}, {}},
        {"2.1.60.0", true, {"KRKavroOlderVersionInstalled", "", ""}, {}},
        {"2.3.0.0", false, {"", "", ""}, {"Kavro Installer | KRKavroNewerVersionInstalled"}},
        {QString(), false, {"", "", ""},
         {"Kavro Installer | KRKavroCannotFindInfoFile", "Kavro Installer | KRKavroAlreadyInstalled"}},
    };
    // Written once and kept for all rows: in the last row, where there is no record, this unit
    // file is what still shows that Kavro is installed.
    writeFile(KRInstallLayout::unitFile(KRInstallLayout::kServiceLabel), "[Service]\n");
    for (const auto& c : cases) {
        // The record of the row before must go, or the row without a version would find it.
        QFile::remove(KRInstallLayout::recordFile());
        if (!c.installed.isNull()) {
            QDir().mkpath(Paths::location(Paths::InstallerFolder));
            ASSERT_TRUE(PropertyList::writeFile(KRInstallLayout::recordFile(),
                                                QVariantMap{{"installFolder", "/opt"}, {"WhereAlias", 0},
                                                            {"installedVersion", c.installed}},
                                                0644));
        }
        m_alerts.clear();
        InstallerController controller(m_kitHolder.path());
        EXPECT_EQ(controller.splashWindowDidClose(), c.goesOn) << c.installed.toStdString();
        EXPECT_EQ(controller.introductionLines(), c.lines) << c.installed.toStdString();
        EXPECT_EQ(m_alerts, c.alerts) << c.installed.toStdString();
        // Whenever the installer goes on here there is an old Kavro to remove first, so both
        // answers agree in every row.
        EXPECT_EQ(controller.mustRunUninstall(), c.goesOn);
        if (c.goesOn) {
            // The path is built from the record's installFolder: "/opt" gives
            // /opt/kavro/bin/KavroUninstaller.
            EXPECT_EQ(controller.uninstallerPath(), "/opt/kavro/bin/KavroUninstaller");
        }
    }
}

// Save puts the page's document where the user chose; a document that cannot be read is
// said and leaves nothing behind.
TEST_F(InstallerWizard, SaveWritesThePagesDocumentWhereChosenAndSaysWhenItCannot)
{
    InstallerController controller(m_kitHolder.path());
    ASSERT_TRUE(controller.splashWindowDidClose());
    QWidget* window = controller.window();
    window->show();
    ASSERT_TRUE(waitForWindowExposed(window));
    click(window, "Continue");
    ASSERT_EQ(controller.selectedTab(), InstallerController::ReadMe);

    QTemporaryDir chosen;
    const QString notes = m_kit + QStringLiteral("/share/doc/Help/Release Notes 2.2.html");
    const QByteArray notesText = readFile(notes);
    // The readable round has to come first, because the other one deletes the kit's release notes
    // for good.
    for (const bool readable : {true, false}) {
        const QString target = chosen.filePath(readable ? "notes.html" : "again.html");
        m_alerts.clear();
        if (!readable) {
            ASSERT_TRUE(QFile::remove(notes));
        }
        controller.saveDocument(target);
        if (readable) {
            EXPECT_EQ(m_alerts, QStringList());
        } else {
            // Stops the test when there is no alert, since first() must not be called on an empty
            // list.
            ASSERT_EQ(m_alerts.size(), 1);
            EXPECT_TRUE(m_alerts.first().startsWith("Save... | " + target + " could not be saved: "))
                << m_alerts.first().toStdString();
        }
    }
    EXPECT_EQ(readFile(chosen.filePath("notes.html")), notesText);
    // Hidden entries are listed too, so a leftover temporary file with a leading dot would show
    // up, as would an empty again.html.
    EXPECT_EQ(QDir(chosen.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"notes.html"});
}

// Before anything changes the installer says what the machine lacks: here systemd, which runs
// the suite's daemons.
TEST_F(InstallerWizard, WhatTheMachineLacksIsSaidFirstAndNothingChanges)
{
    loadInstallerTexts();
    // Takes away the folder that the fixture made to pass for a running systemd. The tree is
    // recorded only after this, so the removal does not count as a change.
    ASSERT_TRUE(QDir(Paths::machinePath(QStringLiteral("/run/systemd"))).removeRecursively());
    const QMap<QString, QString> before = treeOf(m_root);
    m_alertShots = {kArtefacts + QStringLiteral("/alert-machine-lacks-systemd.png")};
    InstallerController controller(m_kitHolder.path());
    EXPECT_FALSE(controller.splashWindowDidClose());
    EXPECT_EQ(m_alerts, QStringList{"Kavro Installer | Kavro cannot be installed on this computer until this is put "
                                    "right:\n\nsystemd is not running this computer (" +
                                    Paths::machinePath(QStringLiteral("/run/systemd/system")) +
                                    " is missing). Kavro's services are systemd units: start the computer with systemd, "
                                    "then install Kavro."});
    // The check comes before the runner is used at all: not a single command was run.
    EXPECT_TRUE(m_runner->runs().isEmpty());
    EXPECT_EQ(treeDifference(treeOf(m_root), before), QStringList());
}

// A unit that systemd will not start is named, with systemctl's own words, and the install is
// undone.
TEST_F(InstallerWizard, AUnitThatCannotStartIsNamedWithSystemctlsReason)
{
    loadInstallerTexts();
    const QMap<QString, QString> before = treeOf(m_root);
    // Makes the enable call end with status 1 and this text, which the alert must repeat word for
    // word after the unit's name.
    m_runner->answerEnable({Authorization::RunStatus::Exited, 1,
                            "System has not been booted with systemd as init system (PID 1). Can't operate. "
                            "Failed to connect to bus: Host is down"});
    m_alertShots = {kArtefacts + QStringLiteral("/alert-unit-not-started.png")};
    InstallerController controller(m_kitHolder.path());
    ASSERT_TRUE(controller.splashWindowDidClose());
    installWithDefaults(controller);
    EXPECT_EQ(m_alerts, QStringList{"Kavro Installer | The systemd unit com.kavro.KavroService.service could not be "
                                    "started: System has not been booted with systemd as init system (PID 1). Can't "
                                    "operate. Failed to connect to bus: Host is down"});
    EXPECT_EQ(controller.selectedTab(), InstallerController::Summary);
    saveScreenshot(controller.window(), "4-summary-after-a-failure");
    // The units are enabled after files have been put in place, so an empty difference shows that
    // those files were taken away again.
    EXPECT_EQ(treeDifference(treeOf(m_root), before), QStringList());
}
