// An upgrade through the wizard whose old uninstaller cannot remove a folder in use: run for
// real under the test root (the real runner runs the installed uninstaller, which runs its
// own recording runner), with the English texts a user reads. The alerts and pages are kept
// as screenshots; the suite's places on the real machine stay as they were.
#include "installer/ui/tests/WizardFixture.h"

#include "core/util/KRComputerUtils.h"
#include "installer/ui/InstallerController.h"
#include "installer/ui/KRInstallerTexts.h"
#include "platform/PropertyList.h"
#include "testing/PrivateMount.h"

#include <QSignalSpy>

namespace {

const QString kArtefacts = QStringLiteral(KAVRO_BINARY_DIR "/artefacts/KavroInstaller");

class UpgradeWizard : public WizardFixture {
protected:
    void SetUp() override
    {
        WizardFixture::SetUp();
        if (IsSkipped())
            return;
        makeSystemFolders();
        loadInstallerTexts();
    }

    RealMachineUnchanged m_machine;
};

}

TEST_F(UpgradeWizard, AFailedOldUninstallIsShownWithWhatIsLeftAndTheUserDecides)
{
    const QString product = Paths::location(Paths::ProgramsFolder);
    QString reason;
    // Mounted before any runner starts, so that the runner and the uninstaller see it too.
    if (!mountPrivately("tmpfs", QFile::encodeName(product + QStringLiteral("/share/in-use")), &reason))
        GTEST_SKIP() << reason.toStdString();
    ASSERT_NO_FATAL_FAILURE(useRealUninstallerInKit());
    {
        KRInstallSequence earlier(options());
        earlier.install();
    }
    const QString uninstaller = product + QStringLiteral("/bin/KavroUninstaller");
    const QString log = KRInstallLayout::uninstallerLogFile();
    const QString failure = "Kavro Uninstaller | The uninstaller of the installed Kavro could not remove everything; "
                            "its log is " + log + ".\n\n" + uninstaller +
                            " failed when run as root (exited with status 2: /usr/bin/rm: cannot remove '" + product +
                            "/share/in-use': Device or resource busy).\n\nStill in place of the installed Kavro:\n" +
                            product;
    const QString question = "Kavro Installer | Do you want to go on with the installation? Yes installs Kavro over "
                             "what is there. No stops here; an installed Kavro that is still whole starts again.";

    InstallerController controller(m_kitHolder.path());
    ASSERT_TRUE(controller.splashWindowDidClose());
    ASSERT_TRUE(controller.mustRunUninstall());

    // "No": the attempt stops and says how the old suite was left.
    m_answers = {1, 1, 1};
    m_alertShots = {kArtefacts + QStringLiteral("/alert-upgrade-uninstall-failed.png"),
                    kArtefacts + QStringLiteral("/alert-upgrade-question.png"),
                    kArtefacts + QStringLiteral("/alert-upgrade-stopped.png")};
    installWithDefaults(controller);
    EXPECT_EQ(m_alerts, (QStringList{failure, question,
                                     "Kavro Installer | The installation was stopped. The installed Kavro is partly "
                                     "removed (" + log + " lists what could not be removed). Start this installer "
                                     "again to install Kavro over what is left."}));
    EXPECT_EQ(controller.selectedTab(), InstallerController::Summary);
    EXPECT_FALSE(QFileInfo::exists(KRInstallLayout::recordFile()));

    // Install again: the old uninstaller took itself away. The user is told so, and asked,
    // before the install goes over what is left.
    m_alerts.clear();
    m_answers = {1, 0};
    m_alertShots = {kArtefacts + QStringLiteral("/alert-upgrade-uninstaller-missing.png")};
    click(controller.window(), QStringLiteral("Install"));
    EXPECT_EQ(m_alerts, (QStringList{"Kavro Uninstaller | The uninstaller of the installed Kavro could not be run.\n\n"
                                     "There is no uninstaller at " + uninstaller + " to remove the installed Kavro first.",
                                     question}));
    EXPECT_EQ(controller.selectedTab(), InstallerController::Finish);
    EXPECT_EQ(PropertyList::readFile(KRInstallLayout::recordFile()).toMap().value("installedVersion"),
              QVariant(KRComputerUtils::getSoftwareVersion()));
    EXPECT_EQ(m_runner->systemctlRuns().last(),
              (Recorded{"/usr/bin/systemctl", {"enable", "--now", "--", "com.kavro.KavroMonitor.service"}}));
    EXPECT_TRUE(controller.window()->grab().save(kArtefacts + QStringLiteral("/6-finish-after-upgrade.png")));
    // The install that was stopped is not what the installer ends with: the last one completed.
    QSignalSpy quits(&controller, &InstallerController::quitRequested);
    click(controller.window(), QStringLiteral("Quit"));
    ASSERT_EQ(quits.count(), 1);
    EXPECT_EQ(quits.first().value(0), QVariant(InstallerController::Completed));
}

// An old uninstaller that stops at an error without writing its log: the alert names no log.
TEST_F(UpgradeWizard, AnOldUninstallerThatStopsWithoutALogIsShownWithoutOne)
{
    ASSERT_NO_FATAL_FAILURE(useRealUninstallerInKit());
    {
        KRInstallSequence earlier(options());
        earlier.install();
    }
    const QString uninstaller = Paths::location(Paths::BinFolder) + QStringLiteral("/KavroUninstaller");
    writeFile(uninstaller, "#!/bin/sh\necho 'cannot go on' >&2\nexit 1\n", 0755);

    InstallerController controller(m_kitHolder.path());
    ASSERT_TRUE(controller.splashWindowDidClose());
    m_answers = {1, 1, 1};
    m_alertShots = {kArtefacts + QStringLiteral("/alert-upgrade-uninstaller-stopped.png")};
    installWithDefaults(controller);
    EXPECT_EQ(m_alerts,
              (QStringList{"Kavro Uninstaller | The uninstaller of the installed Kavro stopped at an error.\n\n" +
                               uninstaller + " failed when run as root (exited with status 1: cannot go on).",
                           "Kavro Installer | Do you want to go on with the installation? Yes installs Kavro over "
                           "what is there. No stops here; an installed Kavro that is still whole starts again.",
                           "Kavro Installer | The installation was stopped. Nothing of the installed Kavro was "
                           "removed, and its services were started again."}));
    EXPECT_FALSE(QFileInfo::exists(KRInstallLayout::uninstallerLogFile()));
    EXPECT_EQ(controller.selectedTab(), InstallerController::Summary);

    // "No", then Cancel: the installer ends with a status that says nothing was installed.
    QSignalSpy quits(&controller, &InstallerController::quitRequested);
    click(controller.window(), QStringLiteral("Cancel"));
    ASSERT_EQ(quits.count(), 1);
    EXPECT_EQ(quits.first().value(0), QVariant(InstallerController::InstallNotCompleted));
}
