// What each privileged command asks the runner to run, and what its undo asks, against a
// recording runner; the files it looks at before it runs are real ones in the test root.
#include "privileged/tests/PrivilegedTestSupport.h"
#include "testing/ChildProcess.h"

#include "core/util/KRException.h"
#include "privileged/ChmodCommand.h"
#include "privileged/ChownCommand.h"
#include "privileged/CopyCommand.h"
#include "privileged/KillCommand.h"
#include "privileged/KillallCommand.h"
#include "privileged/LaunchCtlCommand.h"
#include "privileged/MkDirCommand.h"
#include "privileged/RemoveDirCommand.h"
#include "privileged/UninstallCommand.h"

#include "platform/PropertyList.h"


#include <functional>

// Runs each command's execute and unexecute and compares the tool calls that reach the fixture's
// recording runner with the expected lists. The calls are noted and not carried out, so a command
// changes nothing on disk, and a test prepares beforehand the files a command will look at.
// takeRuns() hands over the calls since it was last asked and forgets them, so it has to be called
// after each step whose calls are to be told apart. Where a tool must fail, a handler on the
// runner supplies its exit status.
class CommandArguments : public RecordingFixture {};

// Commands whose runs do not depend on anything saved while they ran.
TEST_F(CommandArguments, SimpleCommandsRunTheirToolsAndUndoTools)
{
    // The mode is chosen to be recognised later: the undo of the chmod row must name it again, as
    // 00640.
    const QString file = m_work + QStringLiteral("/file");
    writeFile(file, "x", 0640);
    const QString folder = m_work + QStringLiteral("/existing");
    QDir().mkpath(folder);
    // None of the three levels exists, so mkdir -p would make new, inner and leaf, and the undo
    // has to remove "new" to take them all away.
    const QString deep = m_work + QStringLiteral("/new/inner/leaf");
    const QString name = QStringLiteral("-n.txt"); // a name that looks like an option stays a path

    // Each row holds a function that makes the command, so the command is created right before it
    // runs. An empty list means that no tool may be called in that step. The recursive owner row
    // runs with -Rh but is undone with -h, since the undo names its entry directly. Owners are
    // undone with the ids of the test process, which created the file.
    struct Case {
        const char* what;
        std::function<std::unique_ptr<RootCommand>()> make;
        QList<Recorded> execute;
        QList<Recorded> undo;
    } cases[] = {
        {"remove",
         [&] { return RemoveDirCommand::create(folder); },
         {run("/usr/bin/rm", {"-Rdf", "--", b(folder)})},
         {}},
        {"make a missing folder: the undo removes the topmost folder made",
         [&] { return MkDirCommand::create(deep, true); },
         {run("/usr/bin/mkdir", {"-p", "--", b(deep)})},
         {run("/usr/bin/rm", {"-Rdf", "--", b(m_work + QStringLiteral("/new"))})}},
        {"make an existing folder anyway: nothing to undo",
         [&] { return MkDirCommand::create(folder, false); },
         {run("/usr/bin/mkdir", {"-p", "--", b(folder)})},
         {}},
        {"make an existing folder only if missing: nothing at all",
         [&] { return MkDirCommand::create(folder, true); },
         {},
         {}},
        {"permissions of one file",
         [&] { return ChmodCommand::create(file, QStringLiteral("755"), false); },
         {run("/usr/bin/chmod", {"755", "--", b(file)})},
         {run("/usr/bin/chmod", {"00640", "--", b(file)})}},
        {"owner by ids",
         [&] { return ChownCommand::create(file, 12, 34, false); },
         {run("/usr/bin/chown", {"-h", "12:34", "--", b(file)})},
         {run("/usr/bin/chown", {"-h", QByteArray::number(::getuid()) + ':' + QByteArray::number(::getgid()), "--",
                                 b(file)})}},
        {"owner by names, undone by ids",
         [&] { return ChownCommand::create(file, QStringLiteral("daemon"), QStringLiteral("adm"), false); },
         {run("/usr/bin/chown", {"-h", "daemon:adm", "--", b(file)})},
         {run("/usr/bin/chown", {"-h", QByteArray::number(::getuid()) + ':' + QByteArray::number(::getgid()), "--",
                                 b(file)})}},
        {"owner name without group",
         [&] { return ChownCommand::create(file, QStringLiteral("daemon"), QString(), true); },
         {run("/usr/bin/chown", {"-Rh", "daemon", "--", b(file)})},
         {run("/usr/bin/chown", {"-h", QByteArray::number(::getuid()) + ':' + QByteArray::number(::getgid()), "--",
                                 b(file)})}},
        {"killall",
         [&] { return KillallCommand::killallCommandWithProcessName(QStringLiteral("Kavro Monitor")); },
         {run("/usr/bin/killall", {"--", "Kavro Monitor"})},
         {}},
        {"copy without replacing has no undo",
         [&] {
             auto command = CopyCommand::create(file, folder + QLatin1Char('/') + name);
             // Must be set before execute(). It turns the options -Rfp into -Rfpn, with which cp
             // leaves an existing target alone.
             command->setCopyIfExists(false);
             return command;
         },
         {run("/usr/bin/cp", {"-Rfpn", "--", b(file), b(folder + QLatin1Char('/') + name)})},
         {}},
        {"copy to a new name: the undo removes only the copy",
         [&] { return CopyCommand::create(file, m_work + QStringLiteral("/copy")); },
         {run("/usr/bin/cp", {"-Rfp", "--", b(file), b(m_work + QStringLiteral("/copy"))})},
         {run("/usr/bin/rm", {"-Rdf", "--", b(m_work + QStringLiteral("/copy"))})}},
        {"copy into a folder: the undo removes the copy inside it, not the folder",
         [&] { return CopyCommand::create(file, folder); },
         {run("/usr/bin/cp", {"-Rfp", "--", b(file), b(folder)})},
         {run("/usr/bin/rm", {"-Rdf", "--", b(folder + QStringLiteral("/file"))})}},
    };
    // The rows can share file and folder although the first one "removes" the folder, because the
    // recorded calls never touch the disk.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<RootCommand> command = c.make();
        ASSERT_TRUE(command);
        EXPECT_TRUE(command->execute());
        EXPECT_EQ(takeRuns(), c.execute);
        // A command that found nothing to do succeeds but does not count as executed, as when the
        // folder exists and is wanted only if missing.
        EXPECT_EQ(command->getWasCommandExecuted(), !c.execute.isEmpty());
        EXPECT_TRUE(command->unexecute());
        EXPECT_EQ(takeRuns(), c.undo);
        // A command without an undo stays done.
        EXPECT_EQ(command->getWasCommandExecuted(), !c.execute.isEmpty() && c.undo.isEmpty());
        // Nothing is undone twice.
        EXPECT_TRUE(command->unexecute());
        // The second undo still reports success, so callers may repeat it, but it must not call a
        // tool again.
        EXPECT_TRUE(takeRuns().isEmpty());
    }
}

// Follows a copy over an existing file through both endings: undone, which restores the old file,
// and kept, which drops the saved one.
TEST_F(CommandArguments, CopySavesWhatItReplacesAndPutsItBack)
{
    const QString source = m_work + QStringLiteral("/source");
    const QString dest = m_work + QStringLiteral("/dest");
    writeFile(source, "new");
    // The existing target is what makes the command save a copy; a copy to a new name runs cp
    // alone.
    writeFile(dest, "old");

    auto command = CopyCommand::create(source, dest);
    ASSERT_TRUE(command);
    EXPECT_TRUE(command->execute());
    // Read after execute(), which chooses the name. Its ending varies, so the test checks just the
    // beginning, which places it in the same folder as the target.
    const QString backup = command->getBackupPath();
    ASSERT_TRUE(backup.startsWith(m_work + QStringLiteral("/.kavro-undo-"))) << backup.toStdString();
    // The old file has to be saved before the copy replaces it. This mkdir has no -p, so it would
    // fail on a folder that already exists instead of reusing it.
    EXPECT_EQ(takeRuns(), (QList<Recorded>{run("/usr/bin/mkdir", {"--", b(backup)}),
                                      run("/usr/bin/cp", {"-a", "--", b(dest), b(backup)}),
                                      run("/usr/bin/cp", {"-Rfp", "--", b(source), b(dest)})}));

    EXPECT_TRUE(command->unexecute());
    // The target is removed first, because cp would put the saved item inside a target that is a
    // folder. The saved copy goes last, since until the restore is done it holds the old content.
    EXPECT_EQ(takeRuns(), (QList<Recorded>{run("/usr/bin/rm", {"-Rdf", "--", b(dest)}),
                                      run("/usr/bin/cp", {"-a", "--", b(backup + QStringLiteral("/dest")), b(dest)}),
                                      run("/usr/bin/rm", {"-Rdf", "--", b(backup)})}));
    EXPECT_TRUE(command->getBackupPath().isEmpty());

    // Kept: the saved copy goes once the caller says so.
    EXPECT_TRUE(command->execute());
    // The undo cleared the first path, so the path of this second run is asked for again.
    const QString second = command->getBackupPath();
    // Drops the calls of the second execute(), so that the next check sees those of
    // discardUndoData() alone.
    takeRuns();
    EXPECT_TRUE(command->discardUndoData());
    // Discarding removes the saved copy and leaves the new target as it is.
    EXPECT_EQ(takeRuns(), QList<Recorded>{run("/usr/bin/rm", {"-Rdf", "--", b(second)})});
}

TEST_F(CommandArguments, FailedCopyPutsBackWhatItReplaced)
{
    const QString source = m_work + QStringLiteral("/source");
    const QString dest = m_work + QStringLiteral("/dest");
    writeFile(source, "new");
    writeFile(dest, "old");
    // Fails just the real copy, which is the call whose first argument is -Rfp. Making the folder,
    // saving with -a and removing all succeed, so the command gets as far as replacing the target
    // and is then able to put it back.
    m_runner->setHandler([](const Recorded& r) {
        return AuthorizationRecordingRunner::exited(r.arguments.value(0) == "-Rfp" ? 1 : 0);
    });

    auto command = CopyCommand::create(source, dest);
    try {
        command->execute();
        // Reached if execute() returns normally. Without it the test would pass the try block with
        // no exception checked.
        FAIL() << "no exception";
    } catch (const KRException& e) {
        EXPECT_EQ(e.name(), QStringLiteral("Exception"));
        EXPECT_EQ(e.reason(), QStringLiteral("KRFailedToCopyFileFormat"));
    }
    EXPECT_FALSE(command->getWasCommandExecuted());
    const QList<Recorded> runs = takeRuns();
    // Calls 0 to 2 are the folder, the save and the failed copy; the recovery begins at 3. This is
    // an ASSERT because the lines below index into the list.
    ASSERT_EQ(runs.size(), 6);
    EXPECT_EQ(runs[3], run("/usr/bin/rm", {"-Rdf", "--", b(dest)}));
    // The arguments are -a, --, the saved copy and the target, so index 3 is the target. The saved
    // copy's name varies and is not compared.
    EXPECT_EQ(runs[4].arguments.value(0), "-a");
    EXPECT_EQ(runs[4].arguments.value(3), b(dest));
}

TEST_F(CommandArguments, CopyOfAMissingSourceRaisesBeforeAnyAuthorisation)
{
    auto command = CopyCommand::create(m_work + QStringLiteral("/missing"), m_work + QStringLiteral("/dest"));
    // Creating the command succeeds even without a source; the source is looked for in execute().
    ASSERT_TRUE(command);
    EXPECT_THROW(command->execute(), KRException);
    EXPECT_EQ(command->getErrorMessage(), QStringLiteral("KRFailedToCopyFileFormat"));
    // The runner was not even started, so nobody is asked for a password for a copy that cannot
    // work.
    EXPECT_EQ(m_runner->starts(), 0);
    EXPECT_TRUE(m_runner->runs().isEmpty());
}

// The tree mixes modes, owners, set-id bits and a link, so one recursive undo with a single mode
// or owner could not restore it.
TEST_F(CommandArguments, RecursiveModesAndOwnersAreUndoneEntryByEntry)
{
    const QString top = m_work + QStringLiteral("/tree");
    writeFile(top + QStringLiteral("/secret"), "s", 0600);
    writeFile(top + QStringLiteral("/sub/shared"), "p", 0644);
    writeFile(top + QStringLiteral("/sub/tool"), "t", 04755);
    // Folder modes are set after the files are written, since writing them is what creates the
    // folders. This one carries the set-group-id bit.
    ASSERT_EQ(::chmod(b(top).constData(), 02775), 0);
    ASSERT_EQ(::chmod(b(top + QStringLiteral("/sub")).constData(), 0755), 0);
    // A link has no mode that a recursive chmod would change, but chown -h does change its owner.
    // It is therefore absent from the mode undo below and present in the owner undo.
    ASSERT_EQ(::symlink("secret", b(top + QStringLiteral("/link")).constData()), 0);

    auto chmod = ChmodCommand::create(top, QStringLiteral("700"), true);
    ASSERT_TRUE(chmod);
    // The reported text has three digits and leaves out the set-group-id bit of 02775, while the
    // undo restores the full mode.
    EXPECT_EQ(chmod->getOldPermissions(), QStringLiteral("775"));
    EXPECT_TRUE(chmod->execute());
    EXPECT_EQ(takeRuns(), QList<Recorded>{run("/usr/bin/chmod", {"-R", "700", "--", b(top)})});
    EXPECT_TRUE(chmod->unexecute());
    // The undo names single entries without -R, in order of mode. The modes have five digits, so
    // 04755 brings back the set-user-id bit of the tool, and a leading 00 states that there was
    // none.
    EXPECT_EQ(takeRuns(), (QList<Recorded>{
                              run("/usr/bin/chmod", {"00600", "--", b(top + QStringLiteral("/secret"))}),
                              run("/usr/bin/chmod", {"00644", "--", b(top + QStringLiteral("/sub/shared"))}),
                              run("/usr/bin/chmod", {"00755", "--", b(top + QStringLiteral("/sub"))}),
                              run("/usr/bin/chmod", {"02775", "--", b(top)}),
                              run("/usr/bin/chmod", {"04755", "--", b(top + QStringLiteral("/sub/tool"))}),
                          }));

    // The mode half has already been checked by now, though the test as a whole is then reported
    // as skipped.
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving files other owners needs root";
    // User and group ids differ here, so an undo that swapped them would be noticed.
    ASSERT_EQ(::lchown(b(top + QStringLiteral("/secret")).constData(), 1001, 1002), 0);
    // lchown changes the link itself; chown would follow it and give "secret" a new owner.
    ASSERT_EQ(::lchown(b(top + QStringLiteral("/link")).constData(), 1003, 1003), 0);
    auto chown = ChownCommand::create(top, QStringLiteral("daemon"), QStringLiteral("daemon"), true);
    ASSERT_TRUE(chown);
    EXPECT_TRUE(chown->execute());
    EXPECT_EQ(takeRuns(), QList<Recorded>{run("/usr/bin/chown", {"-Rh", "daemon:daemon", "--", b(top)})});
    EXPECT_TRUE(chown->unexecute());
    // Entries with the same owner and group share one call: the four that root created go together
    // as 0:0, sorted by path. The file and the link with owners of their own get a call each.
    EXPECT_EQ(takeRuns(), (QList<Recorded>{
                              run("/usr/bin/chown", {"-h", "0:0", "--", b(top), b(top + QStringLiteral("/sub")),
                                                     b(top + QStringLiteral("/sub/shared")),
                                                     b(top + QStringLiteral("/sub/tool"))}),
                              run("/usr/bin/chown", {"-h", "1001:1002", "--", b(top + QStringLiteral("/secret"))}),
                              run("/usr/bin/chown", {"-h", "1003:1003", "--", b(top + QStringLiteral("/link"))}),
                          }));
}

// Here a refusal is a null pointer from create(), so there is no command that could be executed by
// mistake.
TEST_F(CommandArguments, BadPermissionsAndOwnerNamesGiveNoCommand)
{
    const QString file = m_work + QStringLiteral("/file");
    // An empty text, digits or letters that are not octal, an option and too many digits. "-R"
    // matters most, because chmod would read it as an option if it got through.
    for (const char* permissions : {"", "8", "75a", "-R", "07555"})
        EXPECT_FALSE(ChmodCommand::create(file, QString::fromLatin1(permissions), false)) << permissions;
    // A colon separates owner and group in chown's argument, so "a:b" would smuggle in a group. An
    // empty owner is refused here, while the table above accepts an empty group.
    for (const char* name : {"", "-R", "a:b", "x/y"})
        EXPECT_FALSE(ChownCommand::create(file, QString::fromLatin1(name), QStringLiteral("g"), false)) << name;
    // The owner is well formed here, so it is the group that must be refused.
    EXPECT_FALSE(ChownCommand::create(file, QStringLiteral("u"), QStringLiteral("-g"), false));
}

TEST_F(CommandArguments, KillCollectsIdsWhenItRunsAndRunsNothingWithoutThem)
{
    // A process of the test's own under a name nobody else has.
    const QString name = QStringLiteral("kvk%1").arg(::getpid());
    const QString program = m_work + QLatin1Char('/') + name;
    // A copy of sleep under the new name gives harmless processes that can be found by it.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/bin/sleep"), program));
    ASSERT_EQ(::chmod(b(program).constData(), 0755), 0);

    // Created while no such process exists. The same command then runs twice, which shows that it
    // looks for processes in execute() and not when it is made.
    auto command = KillCommand::create(name);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->getPidsNr(), 0);
    // Finding no process counts as success, but no kill is called and the command does not count
    // as executed.
    EXPECT_TRUE(command->execute());
    EXPECT_TRUE(takeRuns().isEmpty());
    EXPECT_FALSE(command->getWasCommandExecuted());

    ChildProcess first;
    ChildProcess second;
    // Thirty seconds keep both processes alive while the command looks for them.
    ASSERT_TRUE(first.start(program, {QStringLiteral("30")}) && second.start(program, {QStringLiteral("30")}));
    // The ids are expected in ascending order. The process started second can have the lower id
    // once the system's numbering wraps around, so the start order is no guide.
    const QList<QByteArray> expected = first.pid() < second.pid()
                                           ? QList<QByteArray>{"--", QByteArray::number(first.pid()),
                                                               QByteArray::number(second.pid())}
                                           : QList<QByteArray>{"--", QByteArray::number(second.pid()),
                                                               QByteArray::number(first.pid())};
    EXPECT_TRUE(command->execute());
    EXPECT_EQ(takeRuns(), QList<Recorded>{run("/usr/bin/kill", expected)});
    EXPECT_EQ(command->getPidsNr(), 2);
    EXPECT_TRUE(command->getWasCommandExecuted());
}

TEST_F(CommandArguments, UninstallRunsOnlyTheProductsOwnExecutable)
{
    const QString uninstaller = Paths::location(Paths::BinFolder) + QStringLiteral("/kavro-uninstall");
    // The list belongs to a shared instance and may hold other entries, so the test compares it
    // with this earlier state and not with a fixed list.
    const QStringList before = RootAuthorization::getInstance()->getSupportedCommands();

    // Outside the programs folder, or a path that climbs out of it: no command.
    EXPECT_FALSE(UninstallCommand::create(m_work + QStringLiteral("/uninstall")));
    // The text begins with the programs folder, so comparing the beginning alone would accept it.
    EXPECT_FALSE(UninstallCommand::create(Paths::location(Paths::BinFolder) + QStringLiteral("/../../x")));
    EXPECT_FALSE(UninstallCommand::create(QStringLiteral("/bin/sh")));
    // A refused path must not end up among the supported commands.
    EXPECT_EQ(RootAuthorization::getInstance()->getSupportedCommands(), before);

    auto command = UninstallCommand::create(uninstaller);
    ASSERT_TRUE(command);
    // Creating the command is what adds its path, at the end of the list, before anything is
    // executed.
    EXPECT_EQ(RootAuthorization::getInstance()->getSupportedCommands(), before + QStringList{uninstaller});
    EXPECT_TRUE(UninstallCommand::create(uninstaller));
    // A second command for the same path must not add the path again.
    EXPECT_EQ(RootAuthorization::getInstance()->getSupportedCommands().count(uninstaller), 1);

    // No file there: nothing runs, and that counts as success.
    EXPECT_TRUE(command->execute());
    EXPECT_TRUE(takeRuns().isEmpty());
    // The content does not matter, since the file is looked at but never run.
    writeFile(uninstaller, "#", 0755);
    EXPECT_TRUE(command->execute());
    EXPECT_EQ(takeRuns(), QList<Recorded>{run(b(uninstaller).constData(), {"noUI"})});
    // An uninstall has no undo: the call succeeds and runs nothing.
    EXPECT_TRUE(command->unexecute());
    EXPECT_TRUE(takeRuns().isEmpty());
}

TEST_F(CommandArguments, LaunchCtlLoadsTheJobsUnitAfterAReload)
{
    // The file name differs from the label written into it, so the expected unit name can come
    // only from the label.
    const QString job = Paths::location(Paths::LaunchdFolder) + QStringLiteral("/service.plist");
    QDir().mkpath(Paths::location(Paths::LaunchdFolder));
    ASSERT_TRUE(PropertyList::writeFile(job, QVariantMap{{QStringLiteral("Label"), QStringLiteral("com.kavro.KavroService")}},
                                        0644));
    // This file is never written. With no label to read, the unit name is made from the file name,
    // with .service in place of .plist.
    const QString unlabelled = Paths::location(Paths::LaunchdFolder) + QStringLiteral("/com.kavro.KavroMonitor.plist");

    auto load = LaunchCtlCommand::launchCtlCommandWithPath(job);
    ASSERT_TRUE(load);
    EXPECT_TRUE(load->execute());
    // systemd reads changed unit files on a reload, so the reload has to come before the unit is
    // enabled.
    EXPECT_EQ(takeRuns(), (QList<Recorded>{run("/usr/bin/systemctl", {"daemon-reload"}),
                                      run("/usr/bin/systemctl", {"enable", "--now", "--", "com.kavro.KavroService.service"})}));
    // The unit read with the path is the one the undo names, even once the job file is gone.
    QFile::remove(job);
    EXPECT_TRUE(load->unexecute());
    // Taking the unit down needs no reload, so the undo is a single call.
    EXPECT_EQ(takeRuns(), QList<Recorded>{run("/usr/bin/systemctl", {"disable", "--now", "--", "com.kavro.KavroService.service"})});

    auto fallback = LaunchCtlCommand::create(unlabelled);
    EXPECT_EQ(fallback->unitName(), QStringLiteral("com.kavro.KavroMonitor.service"));

    // The comparison gives the exit code: true becomes 1, so daemon-reload fails, and any other
    // call gets 0.
    m_runner->setHandler([](const Recorded& r) { return AuthorizationRecordingRunner::exited(r.arguments[0] == "daemon-reload"); });
    try {
        load->execute();
        FAIL() << "no exception";
    } catch (const KRException& e) {
        EXPECT_EQ(e.reason(), QStringLiteral("KRFailedStartDaemonWithLaunchCtl"));
    }
    // The failed reload ends the command, so enable is never called.
    EXPECT_EQ(takeRuns(), QList<Recorded>{run("/usr/bin/systemctl", {"daemon-reload"})});
}
