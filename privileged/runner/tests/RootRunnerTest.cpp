// The root runner program, spoken to as the suite speaks to it: what it runs, what it
// refuses, and that it keeps serving after a refusal.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/Authorization.h"
#include "platform/AuthorizationProtocol.h"
#include "platform/AuthorizationRecordingRunner.h"
#include "platform/Paths.h"
#include "testing/PrivateMount.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace {

using RunStatus = Authorization::RunStatus;

// The runner comes from the build tree, so these tests drive the program that was just built and
// not an installed one.
const QByteArray kRunner = KAVRO_BINARY_DIR "/privileged/kavro-root-runner";

// The third field stays empty, so a test that cares about a tool's error text compares
// status.detail itself, as AnswersTheToolsStatus does.
RunStatus exited(int code)
{
    return {RunStatus::Exited, code, {}};
}

// The code is 0 here just as in exited(0), so the kind, not the code, tells a refusal from a tool
// that succeeded. The reason goes into the third field.
RunStatus refused(const char* why)
{
    return {RunStatus::Refused, 0, why};
}

// Turns a path as the product names it into the bytes of its place under the test root. System
// calls and requests take bytes, hence encodeName. The argument is read as Latin-1, so a UTF-8
// literal with other letters would come out wrong.
QByteArray machine(const char* path)
{
    return QFile::encodeName(Paths::machinePath(QString::fromLatin1(path)));
}

// Creates missing parent folders, writes the text and makes the file executable. A failed ASSERT
// leaves just this helper, not the test that called it, so the caller goes on and fails at a later
// step.
void writeScript(const QByteArray& path, const QByteArray& text)
{
    // Folders made here get modes that depend on the umask, so tests that need exact folder modes
    // set them afterwards.
    QDir().mkpath(QFileInfo(QFile::decodeName(path)).absolutePath());
    QFile file(QFile::decodeName(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    // Closing writes out buffered text and gives up the write handle. Linux refuses to execute a
    // file that is still open for writing.
    file.close();
    // The mode is set explicitly because the one given at creation depends on the umask.
    ASSERT_EQ(::chmod(path.constData(), 0755), 0);
}

}

// Gives each test a fresh runner process, started without a launcher. Requests within one test go
// to that same process, which is what lets a test see whether an earlier refusal harmed later
// requests.
class RootRunner : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_runner = std::make_unique<Authorization::ProcessRunner>(kRunner, QByteArray());
        // A fatal failure in SetUp keeps the test body from running, so the tests can use m_runner
        // without checking that it started.
        ASSERT_EQ(m_runner->start(), Authorization::Authorized);
    }

    // A request the runner must still serve.
    void expectServing()
    {
        // Makes a folder and removes it again through the runner. The look at the disk in between
        // catches a runner that answers with a status but does no work, and the removal lets a
        // test call this repeatedly. The checks are EXPECTs, so a caller's loop goes on after a
        // failure.
        const QByteArray folder = machine("/served");
        EXPECT_EQ(m_runner->run("/usr/bin/mkdir", {"-p", "--", folder}), exited(0));
        EXPECT_TRUE(QFileInfo(QFile::decodeName(folder)).isDir());
        EXPECT_EQ(m_runner->run("/usr/bin/rm", {"-Rdf", "--", folder}), exited(0));
    }

    // Created in SetUp and destroyed with the fixture object, so no runner is shared between
    // tests.
    std::unique_ptr<Authorization::ProcessRunner> m_runner;
};

// One process takes the whole table, with an ordinary request after each refusal. A refusal must
// therefore leave the request stream in a state from which the next request can be read.
TEST_F(RootRunner, RefusesWhatItMayNotRunAndKeepsServing)
{
    const QByteArray file = machine("/file");
    // This one argument is already a byte over the limit, whatever the rest of the request adds.
    // Its row puts "/" in front, so the path is absolute and size is the reason for the refusal.
    const QByteArray big(AuthorizationProtocol::kMaxRequestBytes + 1, 'x');
    // The expected reason matters as much as the refusal, since it shows which rule caught the
    // row. The tool with a NUL is built with an explicit length of 13: eleven characters of
    // "/usr/bin/rm", the NUL and the "x". Without the length, QByteArray would stop at the NUL and
    // the row would name the plain rm.
    const struct {
        const char* what;
        QByteArray tool;
        QList<QByteArray> arguments;
        RunStatus expected;
    } cases[] = {
        {"the shell", "/bin/sh", {"-c", "true"}, refused("tool not allowed")},
        {"a tool elsewhere", "/usr/bin/sudo", {"--", file}, refused("tool not allowed")},
        {"an allowed tool's other path", "/bin/rm", {"-Rdf", "--", file}, refused("tool not allowed")},
        {"a relative tool path", "usr/bin/rm", {"-Rdf", "--", file}, refused("relative path")},
        {"a relative path argument", "/usr/bin/rm", {"-Rdf", "--", "file"}, refused("relative path")},
        {"paths without --", "/usr/bin/rm", {"-Rdf", file}, refused("paths must follow --")},
        {"nothing after --", "/usr/bin/rm", {"-Rdf", "--"}, refused("no path")},
        {"an option of its own", "/usr/bin/rm", {"-Rdf", "--no-preserve-root", "--", file}, refused("option not allowed")},
        {"a symbolic mode", "/usr/bin/chmod", {"u+s", "--", file}, refused("option not allowed")},
        {"an option for an owner", "/usr/bin/chown", {"-h", "--from=0", "--", file}, refused("option not allowed")},
        {"an embedded NUL", "/usr/bin/rm", {"-Rdf", "--", file + QByteArray(1, '\0') + "/etc"}, refused("embedded NUL")},
        {"a NUL in the tool", QByteArray("/usr/bin/rm\0x", 13), {"-Rdf", "--", file}, refused("embedded NUL")},
        {"every process", "/usr/bin/kill", {"--", "-1"}, refused("bad process id")},
        {"init", "/usr/bin/kill", {"--", "1"}, refused("bad process id")},
        {"a signal option", "/usr/bin/kill", {"-9", "--", "1234"}, refused("process ids must follow --")},
        {"another verb", "/usr/bin/systemctl", {"poweroff"}, refused("verb not allowed")},
        {"a unit path", "/usr/bin/systemctl", {"enable", "--now", "--", "/etc/x.service"}, refused("bad unit name")},
        {"another systemctl option", "/usr/bin/systemctl", {"stop", "--force", "--", "x.service"},
         refused("units must follow --")},
        {"another folder's icon cache", "/usr/bin/gtk-update-icon-cache", {"--force", "--quiet", "--", machine("/etc")},
         refused("only the hicolor theme's cache")},
        {"an icon cache option", "/usr/bin/gtk-update-icon-cache",
         {"--index-only", "--quiet", "--", machine("/usr/share/icons/hicolor")}, refused("only the hicolor theme's cache")},
        {"an oversized request", "/usr/bin/rm", {"-Rdf", "--", "/" + big}, refused("request too large")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(m_runner->run(c.tool, c.arguments), c.expected);
        // Checked inside the loop, so a runner that stops serving is reported under the row that
        // caused it.
        expectServing();
    }
    EXPECT_TRUE(m_runner->isAlive());
}

TEST_F(RootRunner, AnswersTheToolsStatus)
{
    // What the tool said on its error stream comes with its status, as one line.
    const QByteArray missingParent = machine("/missing/folder");
    // Without -p, mkdir fails because the parent "/missing" does not exist. With -p it would
    // create both folders and there would be no error to look at.
    const RunStatus status = m_runner->run("/usr/bin/mkdir", {"--", missingParent});
    EXPECT_EQ(status.kind, RunStatus::Exited);
    EXPECT_NE(status.code, 0);
    EXPECT_FALSE(status.succeeded());
    // The text begins with the full path because GNU tools name themselves as they were called,
    // and it has no newline at its end. The straight quotes are those of the C locale; in a UTF-8
    // locale GNU mkdir prints curly ones.
    EXPECT_EQ(status.detail, "/usr/bin/mkdir: cannot create directory '" + missingParent + "': No such file or directory");

    // A name that looks like an option is a path after "--".
    const QByteArray dashed = machine("/-rf");
    EXPECT_EQ(m_runner->run("/usr/bin/mkdir", {"-p", "--", dashed}), exited(0));
    EXPECT_TRUE(QFileInfo(QFile::decodeName(dashed)).isDir());
}

// First shows an acceptable executable running, then changes one condition at a time. Without that
// first run, a refusal could come from a badly prepared folder.
TEST_F(RootRunner, RunsOnlyProductExecutablesThatOnlyRootCanChange)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the executables must be root's";
    const QByteArray bin = machine("/opt/kavro/bin");
    const QByteArray uninstaller = bin + "/uninstall";
    // Exits 0 only if its single argument is noUI. With "other" the first test fails and the
    // script exits 1, so the status also shows that the arguments arrived unchanged.
    writeScript(uninstaller, "#!/bin/sh\n[ \"$1\" = noUI ] && [ \"$#\" = 1 ]\n");
    // The folders above the script were made under the umask, so they get known modes before the
    // first run.
    ASSERT_EQ(::chmod(machine("/opt").constData(), 0755), 0);
    ASSERT_EQ(::chmod(machine("/opt/kavro").constData(), 0755), 0);
    ASSERT_EQ(::chmod(bin.constData(), 0755), 0);
    EXPECT_EQ(m_runner->run(uninstaller, {"noUI"}), exited(0));
    EXPECT_EQ(m_runner->run(uninstaller, {"other"}), exited(1));

    // Outside the programs folder, through a link that leads out, or changeable by others.
    const QByteArray outside = machine("/tmp/uninstall");
    // This script has the same owner and mode as the accepted one, which leaves its place as the
    // reason for the refusal.
    writeScript(outside, "#!/bin/sh\n");
    EXPECT_EQ(m_runner->run(outside, {"noUI"}), refused("tool not allowed"));
    // The link's own path lies in the programs folder, so a check of the path's text alone would
    // accept it.
    ASSERT_EQ(::symlink(outside.constData(), (bin + "/link").constData()), 0);
    EXPECT_EQ(m_runner->run(bin + "/link", {"noUI"}), refused("tool not allowed"));
    // Three steps up from /opt/kavro/bin reach the test root, so this path names the same
    // /tmp/uninstall while its text begins with the programs folder.
    EXPECT_EQ(m_runner->run(bin + "/../../../tmp/uninstall", {"noUI"}), refused("tool not allowed"));

    // Each row spoils either the file or the folder that holds it. In 0757 the group keeps 5, so
    // the write bit for others is the one at fault; 0775 comes with group 1234, not root's; 0644
    // has no execute bit at all.
    const struct {
        const char* what;
        QByteArray path;
        mode_t mode;
        uid_t uid;
        gid_t gid;
    } unsafe[] = {
        {"a file others may write", uninstaller, 0757, 0, 0},
        {"a file its group may write", uninstaller, 0775, 0, 1234},
        {"a file of another owner", uninstaller, 0755, 1234, 0},
        {"a folder others may write", bin, 0777, 0, 0},
        {"a folder of another owner", bin, 0755, 1234, 0},
        {"a file nobody may run", uninstaller, 0644, 0, 0},
    };
    for (const auto& c : unsafe) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::chown(c.path.constData(), c.uid, c.gid), 0);
        ASSERT_EQ(::chmod(c.path.constData(), c.mode), 0);
        // The request names the uninstaller even where the row changed its folder, so those rows
        // show that the folder is checked too.
        EXPECT_EQ(m_runner->run(uninstaller, {"noUI"}), refused("tool not allowed"));
        ASSERT_EQ(::chown(c.path.constData(), 0, 0), 0);
        ASSERT_EQ(::chmod(c.path.constData(), 0755), 0);
        // Running again after the repair ties the refusal to the row's change and proves that the
        // next row starts from an acceptable state.
        EXPECT_EQ(m_runner->run(uninstaller, {"noUI"}), exited(0));
    }
}

// Under a test root the machine's systemd and processes are never reached: systemctl and
// killall are only the stand-ins the test puts at their paths below its root.
TEST_F(RootRunner, UnderATestRootRunsOnlyTheTestsStandInsForTheMachinesTools)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the stand-ins must be root's";
    const QByteArray systemctl = machine("/usr/bin/systemctl");
    const QByteArray killall = machine("/usr/bin/killall");
    EXPECT_EQ(m_runner->run("/usr/bin/systemctl", {"stop", "--", "com.kavro.KavroService.service"}),
              refused("no stand-in for systemctl under the test root"));
    EXPECT_EQ(m_runner->run("/usr/bin/systemctl", {"daemon-reload"}), refused("no stand-in for systemctl under the test root"));
    EXPECT_EQ(m_runner->run("/usr/bin/killall", {"--", "KavroService"}), refused("no stand-in for killall under the test root"));

    const QByteArray log = machine("/stand-ins.log");
    for (const QByteArray& tool : {systemctl, killall})
        writeScript(tool, "#!/bin/sh\necho \"$0 $*\" >> '" + log + "'\n");
    // This has to follow writeScript, which creates these folders with modes that depend on the
    // umask.
    for (const char* folder : {"/usr", "/usr/bin"})
        ASSERT_EQ(::chmod(machine(folder).constData(), 0755), 0);
    EXPECT_EQ(m_runner->run("/usr/bin/systemctl", {"disable", "--now", "--", "a.service"}), exited(0));
    EXPECT_EQ(m_runner->run("/usr/bin/systemctl", {"is-failed", "--quiet", "--", "a.service"}), exited(0));
    EXPECT_EQ(m_runner->run("/usr/bin/killall", {"--", "KavroService"}), exited(0));
    QFile recorded(QFile::decodeName(log));
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    EXPECT_EQ(recorded.readAll(), systemctl + " disable --now -- a.service\n" + systemctl +
                                      " is-failed --quiet -- a.service\n" + killall + " -- KavroService\n");

    // A stand-in that someone else could change is none.
    const struct {
        const char* what;
        QByteArray path;
        mode_t mode;
        uid_t uid;
    } unsafe[] = {
        {"a stand-in others may write", systemctl, 0757, 0},
        {"a stand-in of another owner", systemctl, 0755, 1234},
        {"a folder of another owner", machine("/usr/bin"), 0755, 1234},
        {"a folder others may write", machine("/usr"), 0777, 0},
    };
    // The group stays 0 throughout. Owner and mode are put back at the end of each pass, so one
    // row's change cannot cause the next row's refusal.
    for (const auto& c : unsafe) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::chown(c.path.constData(), c.uid, 0), 0);
        ASSERT_EQ(::chmod(c.path.constData(), c.mode), 0);
        EXPECT_EQ(m_runner->run("/usr/bin/systemctl", {"daemon-reload"}),
                  refused("no stand-in for systemctl under the test root"));
        ASSERT_EQ(::chown(c.path.constData(), 0, 0), 0);
        ASSERT_EQ(::chmod(c.path.constData(), 0755), 0);
    }
    // The old file must go first, since symlink() fails on an existing name. The link leads to a
    // program that would exit 0, so following it would show up as a success instead of this
    // refusal.
    ASSERT_EQ(::unlink(systemctl.constData()), 0);
    ASSERT_EQ(::symlink("/usr/bin/true", systemctl.constData()), 0);
    EXPECT_EQ(m_runner->run("/usr/bin/systemctl", {"daemon-reload"}), refused("no stand-in for systemctl under the test root"));
}

TEST_F(RootRunner, EndsWhenItsInputCloses)
{
    // Taken while the runner is alive, because the check after stop() needs the number.
    const pid_t pid = m_runner->pid();
    ASSERT_GT(pid, 0);
    m_runner->stop();
    EXPECT_FALSE(m_runner->isAlive());
    // Signal 0 sends nothing and just asks whether the process exists. A child that has ended but
    // was not waited for still counts as existing, so this also requires stop() to have collected
    // it.
    EXPECT_NE(::kill(pid, 0), 0);
    EXPECT_EQ(m_runner->run("/usr/bin/mkdir", {"-p", "--", machine("/x")}).kind, RunStatus::NotAuthorized);
}

// The launcher is called with the runner's command line as its arguments, which the last script
// hands on with exec "$@". Until the runner reports that it is ready, start() has only the
// launcher's exit status and error text to judge by.
TEST(RootRunnerLauncher, TheLaunchersStatusDecidesUntilTheRunnerIsReady)
{
    const QByteArray folder = machine("/launchers");
    // Two rows exit with 127 and differ only in their error text, so the status alone cannot
    // separate a refusal from an unreachable authority. Exit 0 is no success either, if no runner
    // has answered.
    const struct {
        const char* what;
        QByteArray script;
        Authorization::Result expected;
    } cases[] = {
        {"dialog dismissed", "#!/bin/sh\nexit 126\n", Authorization::CancelledByUser},
        {"not authorised", "#!/bin/sh\necho 'Error executing command as another user: Not authorized' >&2\nexit 127\n",
         Authorization::AuthenticationFailed},
        {"no system bus", "#!/bin/sh\necho 'Error getting authority: Error initializing authority: Could not connect' >&2\nexit 127\n",
         Authorization::AuthorityUnreachable},
        {"other failure", "#!/bin/sh\nexit 1\n", Authorization::AuthenticationFailed},
        {"ended without a word", "#!/bin/sh\nexit 0\n", Authorization::AuthenticationFailed},
        {"runs the runner", "#!/bin/sh\nexec \"$@\"\n", Authorization::Authorized},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A number in the name gives each row a file of its own, launcher0 to launcher5.
        const QByteArray launcher = folder + "/launcher" + QByteArray::number(n++);
        writeScript(launcher, c.script);
        Authorization::ProcessRunner runner(kRunner, launcher);
        EXPECT_EQ(runner.start(), c.expected);
        EXPECT_EQ(runner.isAlive(), c.expected == Authorization::Authorized);
    }
    // No launcher to ask anybody is no failed authentication.
    writeScript(folder + "/not-executable", "#!/bin/sh\nexec \"$@\"\n");
    // The script is the one that works in the table above, so the missing execute bit alone makes
    // the difference. Without that bit even root cannot execute it.
    ASSERT_EQ(::chmod((folder + "/not-executable").constData(), 0644), 0);
    for (const QByteArray& launcher : {folder + "/no-such-launcher", folder + "/not-executable"}) {
        Authorization::ProcessRunner missing(kRunner, launcher);
        EXPECT_EQ(missing.start(), Authorization::LauncherMissing) << launcher.constData();
        EXPECT_FALSE(missing.isAlive());
    }
}

// pkexec itself, with polkit out of its reach: the system bus is hidden in the test's own
// mount namespace. Its status is the one of a refused administrator; its words tell.
TEST(RootRunnerLauncher, PkexecThatCannotReachPolkitIsNoFailedAuthentication)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hide the system bus in a mount namespace of the test's own";
    // Whether the machine has pkexec, found as a user's shell finds it; the runner is then
    // given the product's own path, so that a wrong one fails here instead of skipping.
    if (QStandardPaths::findExecutable(QStringLiteral("pkexec")).isEmpty())
        GTEST_SKIP() << "pkexec is not installed";
    const QByteArray pkexec = Authorization::kLauncher;
    // Where this folder does not exist there is nothing to cover. Otherwise an empty tmpfs is
    // mounted over it, which hides the bus socket.
    if (QFileInfo::exists(QStringLiteral("/run/dbus"))) {
        QString reason;
        if (!mountPrivately("tmpfs", "/run/dbus", &reason))
            GTEST_SKIP() << reason.toStdString();
    }
    // Started after the mount, because a child process inherits its parent's mount namespace.
    Authorization::ProcessRunner runner(kRunner, pkexec);
    EXPECT_EQ(runner.start(), Authorization::AuthorityUnreachable);
    EXPECT_FALSE(runner.isAlive());
}

TEST(RootRunnerTools, ToolsInheritNothingButTheirStandardStreamsAndTheTestRoot)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the executable must be root's";
    // A descriptor the parent leaves open across exec, and a tool that looks for it, for
    // the request stream on its input, and for anything of the parent's environment but the
    // test root, which a tool of the product (the old uninstaller) must work in too.
    const int leaked = 57;
    // dup2 leaves close-on-exec unset on the copy, so the runner inherits it. It must exist before
    // the runner starts, which is why this test starts its own instead of using the fixture. The
    // probe script names 57 literally, so both numbers must change together.
    ASSERT_EQ(::dup2(2, leaked), leaked);
    // With no HOME in the test's own environment, the probe's check for an empty HOME would prove
    // nothing.
    ASSERT_FALSE(qgetenv("HOME").isEmpty());
    const QByteArray tool = machine("/opt/kavro/bin/probe");
    // Each check has its own exit code, from 3 to 6, so a failing status tells which one it was.
    // The expected KAVRO_ROOT is written into the script as text, to be compared with what the
    // tool really receives.
    writeScript(tool, "#!/bin/sh\n"
                      "[ -e /proc/self/fd/57 ] && exit 3\n"
                      "[ \"$(readlink /proc/self/fd/0)\" = /dev/null ] || exit 4\n"
                      "[ \"$KAVRO_ROOT\" = '" + qgetenv("KAVRO_ROOT") + "' ] || exit 5\n"
                      "[ -z \"$HOME\" ] || exit 6\n"
                      "exit 0\n");
    for (const char* folder : {"/opt", "/opt/kavro", "/opt/kavro/bin"})
        ASSERT_EQ(::chmod(machine(folder).constData(), 0755), 0);
    Authorization::ProcessRunner runner(kRunner, QByteArray());
    ASSERT_EQ(runner.start(), Authorization::Authorized);
    EXPECT_EQ(runner.run(tool, {}), exited(0));
    ::close(leaked);
}
