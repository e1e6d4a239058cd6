// The uninstaller program's silent mode started by a user: it removes for every user, so only
// root may run it. It says so once and ends at once, asking for no password.
#include "installer/KRInstallLayout.h"
#include "platform/Authorization.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "privileged/tests/PrivilegedTestSupport.h"
#include "testing/ChildProcess.h"
#include "testing/QtPrinters.h"
#include "testing/TemporaryRoot.h"
#include "testing/WaitFor.h"
#include "uninstaller/UninstallerSilentMode.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

// A bare number is enough, since chown and dropUid take a uid and not an account name.
constexpr uid_t kUser = 47312;

}

TEST(UninstallerSilentModeProgram, AUserIsToldOnceThatItMustRunAsRootAndNothingIsAsked)
{
    const QString program = QStringLiteral(KAVRO_BINARY_DIR "/uninstaller/KavroUninstaller");
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the program as another user";
    // A build below a private home folder cannot be entered by another uid, and the program would
    // then fail to start for a reason this test is not about.
    if (!ChildProcess::reachableByOtherUsers(program))
        GTEST_SKIP() << "the build cannot be reached by another user";
    // An installed suite the user can read, and a pkexec that counts its starts and refuses.
    const QString record = KRInstallLayout::recordFile();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(record).path()));
    // With a readable, non-empty record the uninstall sequence would get past its missing-record
    // exception, so the root check in main is what has to stop the program.
    ASSERT_TRUE(PropertyList::writeFile(
        record, QVariantMap{{QStringLiteral("installFolder"), KRInstallLayout::installFolder()},
                            {QStringLiteral("WhereAlias"), 0}},
        0644));
    const QString starts = Paths::machinePath(QStringLiteral("/pkexec-starts"));
    // Writable for everyone, because a launcher started by the dropped user has to be able to add
    // its line; otherwise a start would go uncounted.
    writeFile(starts, {}, 0666);
    // Each start adds one line, and 127 is the status pkexec itself gives when authorization is
    // not obtained.
    writeFile(QFile::decodeName(Authorization::launcherPath()),
              "#!/bin/sh\necho started >> \"" + QFile::encodeName(starts) + "\"\nexit 127\n", 0755);
    ASSERT_TRUE(TemporaryRoot::openDownTo(QFileInfo(record).path()));
    ASSERT_TRUE(TemporaryRoot::openDownTo(QFileInfo(QFile::decodeName(Authorization::launcherPath())).path()));
    // QTemporaryDir makes a folder for its owner alone, here root, so it is handed to the user the
    // program runs as.
    QTemporaryDir home;
    ASSERT_EQ(::chown(QFile::encodeName(home.path()).constData(), kUser, kUser), 0);

    // Both forms meet the same check in main. The starts file is not emptied between the rounds,
    // so a start in the first would still show in the second.
    for (const QStringList& arguments : {QStringList{"noUI"}, QStringList{"removeHistory"}}) {
        ChildProcess uninstaller;
        ChildProcess::Options options;
        options.dropUid = kUser;
        options.errors = ChildProcess::Stream::Read;
        options.input = false;
        options.killedWithTheTest = true;
        // Home and the XDG folders lead into the temporary home, and the offscreen platform lets a
        // window open without a display should the arguments not be taken as silent.
        options.environment = {{"HOME", QFile::encodeName(home.path())},
                               {"XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config"))},
                               {"XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/.local/share"))},
                               {"XDG_STATE_HOME", QFile::encodeName(home.path() + QStringLiteral("/.local/state"))},
                               {"XDG_RUNTIME_DIR", QByteArray()},
                               {"QT_QPA_PLATFORM", "offscreen"}};
        ASSERT_TRUE(uninstaller.start(program, arguments, options));
        EXPECT_TRUE(uninstaller.waitForExit(testBudget(30000))) << arguments.join(' ').toStdString();
        EXPECT_EQ(uninstaller.exitCode(), std::optional<int>(UninstallerSilentMode::kExitException));
        // Output and errors are joined and compared whole, so a second copy of the message or a
        // stray line on either stream fails the test.
        EXPECT_EQ(QString::fromUtf8(uninstaller.readAvailable() + uninstaller.readErrors()),
                  QString::fromUtf8(UninstallerSilentMode::kNotRootReason));
        EXPECT_EQ(readFile(starts).count('\n'), 0) << "pkexec started";
        // The record still being there and the log being absent bear out the message's claim that
        // nothing was removed.
        EXPECT_TRUE(QFileInfo::exists(record));
        EXPECT_FALSE(QFileInfo::exists(KRInstallLayout::uninstallerLogFile()));
    }
}
