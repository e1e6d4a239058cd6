// The commands run by the real root runner on real files inside the test root, and undone.
#include "privileged/tests/PrivilegedTestSupport.h"
#include "testing/ChildProcess.h"
#include "testing/WaitFor.h"

#include "core/util/KRException.h"
#include "privileged/ChmodCommand.h"
#include "privileged/ChownCommand.h"
#include "privileged/CopyCommand.h"
#include "privileged/KillCommand.h"
#include "privileged/MkDirCommand.h"
#include "privileged/RemoveDirCommand.h"


#include <sys/wait.h>

namespace {

// The owner of the entry itself, not of a link's target. A path that cannot be read gives 0, the
// same as root, so a check for 0 says nothing about whether the path exists.
uid_t ownerOf(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_uid;
}

// Hidden and system entries are included so that a leftover under a dot name, or a broken link,
// shows up in the exact comparisons. Sorting by name makes the lists comparable.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

}

// Drives the commands through the real runner instead of a recording one. The tests change owners
// and start and kill processes, so they are skipped unless the suite runs as root.
class RootCommandsAsRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test body from running; TearDown still runs and only
        // resets the runner.
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: the real runner runs the tools as the user who starts it";
        RootAuthorization::getInstance()->setForm(RootAuthorization::InstallerForm);
        // The runner where the suite installs it, inside the test root.
        const QString runner = Paths::location(Paths::RootRunnerFile);
        QDir().mkpath(QFileInfo(runner).absolutePath());
        // QFile::copy does not overwrite, so a runner left by an earlier test has to go first.
        QFile::remove(runner);
        ASSERT_TRUE(QFile::copy(QStringLiteral(KAVRO_BINARY_DIR "/privileged/kavro-root-runner"), runner));
        ASSERT_EQ(::chmod(QFile::encodeName(runner).constData(), 0755), 0);
        // Drops whichever runner was set before, so the commands do not go to a recording one.
        Authorization::getInstance()->setRunner(nullptr);
        m_work = workFolder();
    }
    void TearDown() override { Authorization::getInstance()->setRunner(nullptr); }

    QString m_work;
};

TEST_F(RootCommandsAsRoot, CopyReplacesAndTheUndoPutsBackExactlyWhatWasThere)
{
    const QString source = m_work + QStringLiteral("/lib");
    // The source and the existing /opt/lib overlap in one name, data, with different content and
    // mode. libnew.so exists only in the source and old.so only in the destination, so the undo
    // has to restore, remove and keep entries all at once.
    writeFile(source + QStringLiteral("/libnew.so"), "new", 0755);
    writeFile(source + QStringLiteral("/data"), "new data", 0600);
    const QString dest = m_work + QStringLiteral("/opt");
    writeFile(dest + QStringLiteral("/keep"), "keep");
    writeFile(dest + QStringLiteral("/lib/data"), "old data", 0644);
    writeFile(dest + QStringLiteral("/lib/old.so"), "old");

    // The destination is an existing folder, so the source lands inside it as /opt/lib and not as
    // /opt itself.
    auto command = CopyCommand::create(source, dest);
    ASSERT_TRUE(command);
    EXPECT_TRUE(command->execute());
    EXPECT_EQ(readFile(dest + QStringLiteral("/lib/data")), "new data");
    EXPECT_EQ(modeOf(dest + QStringLiteral("/lib/data")), 0600u);
    EXPECT_EQ(readFile(dest + QStringLiteral("/lib/libnew.so")), "new");

    EXPECT_TRUE(command->unexecute());
    // The full listing also shows that the undo left none of its saved data beside the restored
    // folder.
    EXPECT_EQ(entriesOf(dest), (QStringList{"keep", "lib"}));
    EXPECT_EQ(entriesOf(dest + QStringLiteral("/lib")), (QStringList{"data", "old.so"}));
    EXPECT_EQ(readFile(dest + QStringLiteral("/lib/data")), "old data");
    EXPECT_EQ(modeOf(dest + QStringLiteral("/lib/data")), 0644u);
    EXPECT_EQ(readFile(dest + QStringLiteral("/keep")), "keep");

    // A copy that stays leaves no saved copy behind once the caller discards it.
    EXPECT_TRUE(command->execute());
    // Gives up the undo: after this the copy stays and only the ordinary entries may remain in the
    // destination.
    EXPECT_TRUE(command->discardUndoData());
    EXPECT_EQ(entriesOf(dest), (QStringList{"keep", "lib"}));

    // A copy to a new name is undone by removing only that.
    auto fresh = CopyCommand::create(source + QStringLiteral("/data"), dest + QStringLiteral("/fresh"));
    EXPECT_TRUE(fresh->execute());
    EXPECT_EQ(readFile(dest + QStringLiteral("/fresh")), "new data");
    EXPECT_TRUE(fresh->unexecute());
    EXPECT_EQ(entriesOf(dest), (QStringList{"keep", "lib"}));
}

TEST_F(RootCommandsAsRoot, MakeFolderUndoRemovesOnlyWhatItMade)
{
    writeFile(m_work + QStringLiteral("/a/existing"), "x");
    // Only /a exists, so the command has to make both b and c. The undo must remove both and stop
    // at /a, which still holds a file.
    auto made = MkDirCommand::create(m_work + QStringLiteral("/a/b/c"), false);
    EXPECT_TRUE(made->execute());
    EXPECT_TRUE(QFileInfo(m_work + QStringLiteral("/a/b/c")).isDir());
    EXPECT_EQ(modeOf(m_work + QStringLiteral("/a/b")), 0755u);
    EXPECT_TRUE(made->unexecute());
    EXPECT_EQ(entriesOf(m_work + QStringLiteral("/a")), QStringList{"existing"});

    auto existing = MkDirCommand::create(m_work + QStringLiteral("/a"), false);
    EXPECT_TRUE(existing->execute());
    // Asking for a folder that is already there counts as executed, yet the undo must not remove
    // it because the command did not make it.
    EXPECT_TRUE(existing->getWasCommandExecuted());
    EXPECT_TRUE(existing->unexecute());
    EXPECT_EQ(entriesOf(m_work + QStringLiteral("/a")), QStringList{"existing"});
}

TEST_F(RootCommandsAsRoot, PermissionsAndOwnersAreSetAndPutBackEntryByEntry)
{
    const QString top = m_work + QStringLiteral("/tree");
    writeFile(top + QStringLiteral("/secret"), "s", 0600);
    writeFile(top + QStringLiteral("/sub/tool"), "t", 0751);
    // The setgid bit and the differing modes below make a single remembered mode insufficient: the
    // undo has to know each entry's own.
    ASSERT_EQ(::chmod(b(top).constData(), 02750), 0);
    ASSERT_EQ(::chmod(b(top + QStringLiteral("/sub")).constData(), 0711), 0);
    // One entry gets another owner than the rest, which belong to root, so restoring one owner for
    // the whole tree would be noticed.
    ASSERT_EQ(::lchown(b(top + QStringLiteral("/secret")).constData(), 1001, 1001), 0);

    auto chmod = ChmodCommand::create(top, QStringLiteral("755"), true);
    EXPECT_TRUE(chmod->execute());
    // The empty string stands for the top folder itself. The mask leaves out setgid, which chmod
    // keeps on a folder when given a plain 755; the checks after the undo compare all the bits.
    for (const char* path : {"", "/secret", "/sub", "/sub/tool"})
        EXPECT_EQ(modeOf(top + QLatin1String(path)) & 0777, 0755u) << path;
    EXPECT_TRUE(chmod->unexecute());
    EXPECT_EQ(modeOf(top), 02750u);
    EXPECT_EQ(modeOf(top + QStringLiteral("/secret")), 0600u);
    EXPECT_EQ(modeOf(top + QStringLiteral("/sub")), 0711u);
    EXPECT_EQ(modeOf(top + QStringLiteral("/sub/tool")), 0751u);

    auto chown = ChownCommand::create(top, 2002, 2003, true);
    EXPECT_TRUE(chown->execute());
    for (const char* path : {"", "/secret", "/sub", "/sub/tool"})
        EXPECT_EQ(ownerOf(top + QLatin1String(path)), 2002u) << path;
    EXPECT_TRUE(chown->unexecute());
    EXPECT_EQ(ownerOf(top), 0u);
    EXPECT_EQ(ownerOf(top + QStringLiteral("/secret")), 1001u);
    EXPECT_EQ(ownerOf(top + QStringLiteral("/sub/tool")), 0u);

    auto remove = RemoveDirCommand::create(top);
    EXPECT_TRUE(remove->execute());
    EXPECT_FALSE(existsAt(top));
}

TEST_F(RootCommandsAsRoot, KillEndsTheProcessesOfTheName)
{
    // The pid keeps the name unique, so no unrelated process is hit. It also keeps the name short:
    // Linux cuts process names to 15 characters, and "kvr" with a seven-digit pid makes ten.
    const QString name = QStringLiteral("kvr%1").arg(::getpid());
    const QString program = m_work + QLatin1Char('/') + name;
    // A copy of sleep under the new name, because the process takes its name from the file it is
    // started from.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/bin/sleep"), program));
    ASSERT_EQ(::chmod(b(program).constData(), 0755), 0);
    ChildProcess process;
    ASSERT_TRUE(process.start(program, {QStringLiteral("60")}));

    auto command = KillCommand::create(name);
    EXPECT_TRUE(command->execute());
    EXPECT_TRUE(command->getWasCommandExecuted());
    ASSERT_TRUE(process.waitForExit(testBudget(10000)));
    // A non-zero signal shows that the process was killed and did not simply finish its sleep.
    EXPECT_NE(process.exitSignal(), 0);
}

TEST_F(RootCommandsAsRoot, AToolsFailureIsReportedAsAFailure)
{
    auto chmod = ChmodCommand::create(m_work + QStringLiteral("/missing"), QStringLiteral("755"), false);
    ASSERT_TRUE(chmod);
    // A path that does not exist has no mode to remember and gives "0"; creating the command still
    // succeeds, and the failure comes with execute().
    EXPECT_EQ(chmod->getOldPermissions(), QStringLiteral("0"));
    try {
        chmod->execute();
        FAIL() << "no exception";
    } catch (const KRException& e) {
        EXPECT_EQ(e.reason(), QStringLiteral("KRFailedToSetPermissionsFormat"));
    }
    // Shows that the runner did start the tool and the tool itself exited with an error, as
    // opposed to being refused or not started.
    EXPECT_EQ(chmod->getLastRunStatus().kind, Authorization::RunStatus::Exited);
    EXPECT_NE(chmod->getLastRunStatus().code, 0);
    EXPECT_FALSE(chmod->getWasCommandExecuted());

    // A copy into a folder that is not there fails and leaves nothing behind.
    writeFile(m_work + QStringLiteral("/file"), "x");
    auto copy = CopyCommand::create(m_work + QStringLiteral("/file"), m_work + QStringLiteral("/none/dest"));
    // The parent /none is missing, so the copy fails. The listing then holds just the source file:
    // neither the missing folder nor any saved data was created.
    EXPECT_THROW(copy->execute(), KRException);
    EXPECT_FALSE(copy->getWasCommandExecuted());
    EXPECT_EQ(entriesOf(m_work), QStringList{"file"});
}
