// The installer program itself, started by a user other than root on a machine without
// pkexec: it says so before it changes anything (its alerts also go to its log on standard
// output, which the test reads; a screenshot of the X screen shows the alert).
#include "installer/ui/tests/WizardFixture.h"

#include "testing/ChildProcess.h"
#include "testing/TemporaryRoot.h"
#include "testing/WaitFor.h"

namespace {

constexpr uid_t kUser = 47311;

using InstallerProgram = WizardFixture;

}

TEST_F(InstallerProgram, AUserWithoutPkexecIsToldBeforeAnythingChanges)
{
    const QString program = QStringLiteral(KAVRO_BINARY_DIR "/installer/KavroInstaller");
    if (!ChildProcess::reachableByOtherUsers(program))
        GTEST_SKIP() << "the build cannot be reached by another user";
    // The test root is the machine: systemd runs it, pkexec is not installed.
    ASSERT_FALSE(QFileInfo::exists(QFile::decodeName(Authorization::launcherPath())));
    ASSERT_TRUE(TemporaryRoot::openDownTo(Paths::machinePath(QStringLiteral("/run/systemd/system"))));
    // The user's own home, outside the machine's tree.
    QTemporaryDir homeHolder;
    const QString home = homeHolder.path();
    ASSERT_EQ(::chown(QFile::encodeName(home).constData(), kUser, kUser), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), 0700), 0);
    const QMap<QString, QString> before = treeOf(m_root);

    ChildProcess installer;
    ChildProcess::Options options;
    options.dropUid = kUser;
    options.errors = ChildProcess::Stream::Discard;
    options.output = ChildProcess::Stream::Read;
    options.input = false;
    options.killedWithTheTest = true;
    options.environment = {{"HOME", QFile::encodeName(home)},
                           {"XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config"))},
                           {"XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share"))},
                           {"XDG_STATE_HOME", QFile::encodeName(home + QStringLiteral("/.local/state"))},
                           {"XDG_RUNTIME_DIR", QByteArray()},
                           {"QT_QPA_PLATFORM", "xcb"}};
    ASSERT_TRUE(installer.start(program, {}, options));
    const QByteArray alert = "Alert: Kavro Installer | Kavro cannot be installed on this computer until this is put "
                             "right:\n\npkexec (" + Authorization::launcherPath() +
                             ") is not installed. It asks for an administrator's password when Kavro is installed or "
                             "removed. Install the package pkexec as root (apt install pkexec), then try again.";
    QByteArray said;
    EXPECT_TRUE(waitFor([&] {
        installer.waitForExit(100);
        said += installer.readAvailable();
        return said.contains(alert);
    }, 30000)) << said.constData();
    // The whole X screen, the window manager's frame and all (ImageMagick's import, where there).
    if (QFileInfo(QStringLiteral("/usr/bin/import")).isExecutable()) {
        QTest::qWait(testBudget(500));
        QDir().mkpath(QStringLiteral(KAVRO_BINARY_DIR "/artefacts/KavroInstaller"));
        EXPECT_EQ(ChildProcess::run(QStringLiteral("/usr/bin/import"),
                                    {"-window", "root",
                                     KAVRO_BINARY_DIR "/artefacts/KavroInstaller/program-without-pkexec.png"},
                                    30000),
                  0);
    }
    // The alert read and closed, the installer ends with a failure status.
    if (QFileInfo(QStringLiteral("/usr/bin/xdotool")).isExecutable()) {
        ChildProcess::run(QStringLiteral("/usr/bin/xdotool"),
                          {"search", "--sync", "--onlyvisible", "--name", "^Kavro Installer$", "windowactivate", "--sync",
                           "key", "Return"},
                          testBudget(30000));
        EXPECT_TRUE(installer.waitForExit(testBudget(30000)));
        EXPECT_EQ(installer.exitCode(), std::optional<int>(1));
    }
    installer.terminate();
    EXPECT_EQ(treeDifference(treeOf(m_root), before), QStringList());
}
