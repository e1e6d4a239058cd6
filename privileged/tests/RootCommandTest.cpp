// The base of every privileged command: tool paths, authorisation once per process, the
// exception reasons, and which runs count as executed.
#include "privileged/tests/PrivilegedTestSupport.h"

#include "core/util/KRException.h"
#include "privileged/LaunchCtlCommand.h"
#include "privileged/MkDirCommand.h"
#include "privileged/RemoveDirCommand.h"
#include "privileged/RootCommand.h"
#include "privileged/UninstallCommand.h"

#include <QCoreApplication>
#include <QTranslator>

namespace {

// A command with any tools, as a subclass's factory would make it.
class ToolCommand : public RootCommand {
public:
    static std::unique_ptr<ToolCommand> create(const QString& tool, const QString& undoTool)
    {
        // Comes back null when either tool is unsupported; a null undo tool is accepted and means
        // there is none.
        return withTools(std::make_unique<ToolCommand>(), tool, undoTool);
    }

protected:
    void fillExecuteCommandArguments(QList<QByteArray>& arguments) override { arguments << "--" << "/x"; }
};

QString reasonOf(RootCommand& command)
{
    // Runs the command expecting a KRException and gives its reason. A command that succeeds adds
    // a failure but still returns a marker text, so the caller's comparison fails as well instead
    // of the test stopping here.
    try {
        command.execute();
    } catch (const KRException& e) {
        EXPECT_EQ(e.name(), QStringLiteral("Exception"));
        return e.reason();
    }
    ADD_FAILURE() << "no exception";
    return QStringLiteral("<none>");
}

}

class RootCommandTest : public RecordingFixture {};

namespace {

// Texts that show their arguments, one after the other.
class ArgumentsTranslator : public QTranslator {
public:
    QString translate(const char*, const char* key, const char*, int) const override
    {
        // Matches on the message key alone and ignores the context. For other keys the null string
        // makes Qt fall back to the key itself, which is why tests without this translator compare
        // reasons with bare keys.
        if (qstrcmp(key, "KRFailedToRunToolFormat") == 0)
            return QStringLiteral("%1 | %2");
        if (qstrcmp(key, "KRFailedStartDaemonWithLaunchCtl") == 0)
            return QStringLiteral("%1 | %2 | %3");
        return {};
    }
    // No translation file is loaded, so the base class would report itself empty although
    // translate() has answers.
    bool isEmpty() const override { return false; }
};

// An ordinary exit with the given status and the words the tool printed.
Authorization::RunStatus exitedSaying(int code, const QByteArray& said)
{
    return {Authorization::RunStatus::Exited, code, said};
}

}

// A failure always has a reason: a command without a message of its own names its tool and
// how the tool ended; the daemons' command names the unit and systemctl's own words.
TEST_F(RootCommandTest, FailuresSayWhichToolFailedAndWhy)
{
    ArgumentsTranslator translator;
    QCoreApplication::installTranslator(&translator);
    const QString uninstaller = Paths::location(Paths::BinFolder) + QStringLiteral("/KavroUninstaller");
    writeFile(uninstaller, "#!/bin/sh\n", 0755);
    // The tool says nothing here, so the second placeholder is filled from the status: code 2
    // reads "exited with status 2".
    m_runner->setHandler([](const Recorded&) { return exitedSaying(2, {}); });
    auto uninstall = UninstallCommand::create(uninstaller);
    ASSERT_TRUE(uninstall);
    EXPECT_EQ(reasonOf(*uninstall), uninstaller + QStringLiteral(" | exited with status 2"));

    const QString job = m_work + QStringLiteral("/com.kavro.KavroService.plist");
    // Only the run with "enable" among its arguments fails; the others exit with 0. The reason
    // must therefore carry the words of that one run.
    m_runner->setHandler([](const Recorded& run) {
        return run.arguments.contains("enable") ? exitedSaying(1, "Failed to connect to bus: Host is down")
                                                : exitedSaying(0, {});
    });
    auto load = LaunchCtlCommand::create(job);
    ASSERT_TRUE(load);
    // The unit name comes from the job's file name: com.kavro.KavroService.plist gives
    // com.kavro.KavroService.service. The three parts are the job path, the unit and the tool's
    // message.
    EXPECT_EQ(reasonOf(*load), job + QStringLiteral(" | com.kavro.KavroService.service | Failed to connect to bus: Host is down"));
    QCoreApplication::removeTranslator(&translator);
}

TEST_F(RootCommandTest, OnlySupportedToolsMakeACommand)
{
    // The shell and the design's Mac tools are never supported; Debian's are.
    for (const char* tool : {"/bin/sh", "/bin/rm", "/bin/launchctl", "/usr/sbin/chown", "rm", "/usr/bin/rm "})
        EXPECT_FALSE(ToolCommand::create(QString::fromLatin1(tool), QString())) << tool;
    // The undo tool is held to the same list: a supported execute tool does not rescue a command
    // whose undo tool is the shell.
    EXPECT_FALSE(ToolCommand::create(QStringLiteral("/usr/bin/rm"), QStringLiteral("/bin/sh")));

    auto command = ToolCommand::create(QStringLiteral("/usr/bin/rm"), QString());
    ASSERT_TRUE(command);
    EXPECT_TRUE(command->getUnexecuteCommandPath().isNull());
    // Null is a valid undo path and means there is no undo tool, so setting it succeeds without a
    // lookup in the list mattering.
    EXPECT_TRUE(command->setUnexecuteCommandPath(QString()));
    EXPECT_TRUE(command->getUnexecuteCommandPath().isNull());
    // A refused path must leave the earlier one in force, so the command still points at rm
    // afterwards.
    EXPECT_FALSE(command->setExecuteCommandPath(QStringLiteral("/usr/bin/sudo")));
    EXPECT_EQ(command->getExecuteCommandPath(), QStringLiteral("/usr/bin/rm"));

    const QStringList installer = {"/usr/bin/systemctl", "/usr/bin/chmod", "/usr/bin/rm",   "/usr/bin/chown",
                                   "/usr/bin/cp",        "/usr/bin/mkdir", "/usr/bin/kill", "/usr/bin/killall"};
    // List equality includes order. Both forms hold the same eight tools but in a different order,
    // so the two expectations cannot share one list.
    EXPECT_EQ(RootAuthorization::getInstance()->getSupportedCommands(), installer);
    for (const QString& tool : installer)
        EXPECT_TRUE(Authorization::isAllowedTool(tool.toLatin1())) << tool.toStdString();
    EXPECT_FALSE(Authorization::isAllowedTool("/bin/sh"));

    // The client's list is fixed: no executable joins it at run time.
    RootAuthorization::getInstance()->setForm(RootAuthorization::ClientForm);
    EXPECT_EQ(RootAuthorization::getInstance()->getSupportedCommands(),
              (QStringList{"/usr/bin/chmod", "/usr/bin/rm", "/usr/bin/chown", "/usr/bin/cp", "/usr/bin/mkdir",
                           "/usr/bin/kill", "/usr/bin/killall", "/usr/bin/systemctl"}));
    EXPECT_FALSE(RootAuthorization::getInstance()->addSupportedCommand(Paths::location(Paths::BinFolder) +
                                                                      QStringLiteral("/uninstall")));
    EXPECT_EQ(RootAuthorization::getInstance()->getSupportedCommands().size(), 8);
}

TEST_F(RootCommandTest, AuthorisationResultsGiveTheirReasons)
{
    // Each row pairs a form and a start result with the status and message key they must give.
    // Cancelling is the case where the form matters: the installer reports a cancelled
    // installation, while the client reports failed authentication with the same cancelled status.
    const struct {
        RootAuthorization::Form form;
        Authorization::Result result;
        int status;
        const char* reason;
    } cases[] = {
        {RootAuthorization::InstallerForm, Authorization::CancelledByUser, RootAuthorization::errAuthorizationCanceled,
         "KRInstallationCancelledByUser"},
        {RootAuthorization::InstallerForm, Authorization::AuthenticationFailed,
         RootAuthorization::errAuthorizationDenied, "KRAuthentificationFailed"},
        {RootAuthorization::InstallerForm, Authorization::LauncherMissing,
         RootAuthorization::errAuthorizationToolExecuteFailure, "KRAuthorizationLauncherMissingFormat"},
        {RootAuthorization::ClientForm, Authorization::CancelledByUser, RootAuthorization::errAuthorizationCanceled,
         "KRAuthentificationFailed"},
        {RootAuthorization::ClientForm, Authorization::AuthenticationFailed, RootAuthorization::errAuthorizationDenied,
         "KRAuthentificationFailed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        RootAuthorization::getInstance()->setForm(c.form);
        // Makes the runner's start itself fail, so the command ends before a tool is asked for;
        // the empty run list below confirms it.
        m_runner->setStartResult(c.result);
        auto command = MkDirCommand::create(m_work + QStringLiteral("/made"), false);
        ASSERT_TRUE(command);
        EXPECT_EQ(reasonOf(*command), QString::fromLatin1(c.reason));
        // The numeric status stays on the command after the exception, so a caller can still tell
        // cancelled from denied when both carry the same reason, as in the client form.
        EXPECT_EQ(command->getAuthentificationResult(), c.status);
        EXPECT_TRUE(command->getAuthentificationFailed());
        EXPECT_FALSE(command->getWasCommandExecuted());
        EXPECT_TRUE(m_runner->runs().isEmpty());
    }
}

TEST_F(RootCommandTest, AnAdministratorAuthenticatesOncePerProcess)
{
    // Each pass makes a new command, so the authentication being reused must live outside the
    // command objects: three runs, but one start.
    for (int i = 0; i < 3; ++i) {
        auto command = RemoveDirCommand::create(m_work + QStringLiteral("/gone"));
        EXPECT_TRUE(command->execute());
        EXPECT_EQ(command->getAuthentificationResult(), 0);
    }
    EXPECT_EQ(m_runner->starts(), 1);
    EXPECT_EQ(m_runner->runs().size(), 3);
    // The answer is a status code and not a boolean: 0 means authenticated, and an error code
    // means not.
    EXPECT_EQ(RootAuthorization::getInstance()->isAuthenticated(), 0);

    // Once the runner is gone the next command asks again.
    RootAuthorization::getInstance()->deauthenticate();
    EXPECT_EQ(RootAuthorization::getInstance()->isAuthenticated(),
              RootAuthorization::errAuthorizationInteractionNotAllowed);
    EXPECT_TRUE(RemoveDirCommand::create(m_work + QStringLiteral("/gone"))->execute());
    // The second start belongs to the command run after deauthenticate(); the three earlier ones
    // shared the first.
    EXPECT_EQ(m_runner->starts(), 2);
}

TEST_F(RootCommandTest, AToolThatFailsIsAFailureAndLeavesNothingToUndo)
{
    const QString path = m_work + QStringLiteral("/a/b");
    // One row for each way a run can end badly: a non-zero exit, a signal, a refusal, a tool that
    // did not start and a lost runner. The command must treat them alike but keep the exact
    // status.
    const struct {
        Authorization::RunStatus status;
    } failures[] = {
        {AuthorizationRecordingRunner::exited(1)},
        {{Authorization::RunStatus::Signaled, 9, {}}},
        {{Authorization::RunStatus::Refused, 0, "tool not allowed"}},
        {{Authorization::RunStatus::NotStarted, 0, "No such file or directory"}},
        {{Authorization::RunStatus::RunnerLost, 0, {}}},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.status.description().toStdString());
        const Authorization::RunStatus status = failure.status;
        // The status is captured by value because the handler stays in the runner beyond this
        // iteration.
        m_runner->setHandler([status](const Recorded&) { return status; });
        auto command = MkDirCommand::create(path, false);
        // Authorised, so the reason is the command's own message.
        EXPECT_EQ(reasonOf(*command), QStringLiteral("KRFailedToCreateFolderFormat"));
        EXPECT_EQ(command->getAuthentificationResult(), 0);
        EXPECT_EQ(command->getLastRunStatus(), status);
        EXPECT_FALSE(command->getWasCommandExecuted());
        // Empties the record of the failed attempt, so that the check after unexecute() sees only
        // what the undo ran.
        takeRuns();
        // Undoing a command that did not execute is a success that runs nothing; callers can undo
        // a whole list without sorting out the failed ones.
        EXPECT_TRUE(command->unexecute());
        EXPECT_TRUE(takeRuns().isEmpty());
    }

    // A failed undo answers false and leaves the command executed.
    m_runner->setHandler({});
    // With the handler cleared the runner's default answer lets execute() succeed, which gives the
    // next step something to undo.
    auto command = MkDirCommand::create(path, false);
    EXPECT_TRUE(command->execute());
    m_runner->setHandler([](const Recorded&) { return AuthorizationRecordingRunner::exited(1); });
    EXPECT_FALSE(command->unexecute());
    // Staying executed matters: the change is still in place, so the command must not claim to
    // have been undone.
    EXPECT_TRUE(command->getWasCommandExecuted());
}

TEST_F(RootCommandTest, LocalizedTextsFillOnlyThePlaceholdersTheyHave)
{
    // A text without placeholders, such as an untranslated key, comes back unchanged and the
    // arguments are dropped.
    EXPECT_EQ(RootCommand::localizedText("KRFailedToCopyFileFormat", {"a", "b"}),
              QStringLiteral("KRFailedToCopyFileFormat"));
    // %1 is filled wherever it occurs, but %10 is read as placeholder ten and not as %1 followed
    // by 0. With two arguments it has no value and stays, as does the lone percent sign. Filling
    // must also happen in one pass: replacing %1 and then %2 in turn would make "/x/%2" into
    // "/x//y".
    EXPECT_EQ(RootCommand::localizedText("Copy %1 to %2 (%1%10%)", {"a", "b"}), QStringLiteral("Copy a to b (a%10%)"));
    // A path holding a placeholder stays as it is.
    EXPECT_EQ(RootCommand::localizedText("Copy %1 to %2", {"/x/%2", "/y"}), QStringLiteral("Copy /x/%2 to /y"));
}
