/*
 * Runs the built appliance-key command as a child process and checks its exit code, its output and
 * the config file it leaves; the hex parser is called directly. Tests that look at the config
 * begin by deleting the support folder, so they find what they made themselves. With no service
 * name registered the command edits the file itself; where a test registers the name in its own
 * process, the command's request arrives there instead. Two tests fork by hand because they need a
 * child with a chosen user id, and skip where that is not possible.
 */
#include <gtest/gtest.h>

#include "core/protocols/KRApplianceKeyProtocol.h"
#include "core/util/KRConnectionAuthenticator.h"
#include "core/util/KRException.h"
#include "platform/Paths.h"
#include "platform/ipc/Connection.h"
#include "service/core/KRApplianceKeyCommand.h"
#include "service/core/KRApplianceKeyService.h"
#include "service/core/KRFileLock.h"
#include "service/core/ServiceConfig.h"
#include "service/core/tests/StoreTestSupport.h"
#include "testing/ChildProcess.h"
#include "testing/WaitFor.h"


#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const kCommand = KAVRO_BINARY_DIR "/service/kavro-appliance-key";

// The status stays -1 when the command could not be started, ran out of time or gave no exit code,
// so it cannot be mistaken for the 0 and 1 the tests expect.
struct Outcome {
    int status = -1;
    QString out;
    QString err;
};

// Starts the command, feeds it the key text on standard input and collects both output streams
// once it has exited. It blocks until then, so a test that must act while the command is running
// cannot use it.
Outcome runCommand(const QStringList& arguments, const QByteArray& input = {})
{
    ChildProcess::Options options;
    options.errors = ChildProcess::Stream::Read;
    options.input = true;
    ChildProcess process;
    Outcome outcome;
    if (!process.start(QString::fromUtf8(kCommand), arguments, options))
        return outcome;
    process.write(input);
    // The end of input marks the end of the key text; a child that reads up to it would otherwise
    // wait until the time limit.
    process.closeInput();
    if (!process.waitForExit(testBudget(30000)))
        return outcome;
    outcome.status = process.exitCode().value_or(-1);
    outcome.out = QString::fromUtf8(process.readAvailable());
    outcome.err = QString::fromUtf8(process.readErrors());
    return outcome;
}

// Deletes the folder with everything in it and returns its path without creating it again. A test
// that writes into the folder itself has to call mkpath afterwards.
QString supportFolder()
{
    const QString folder = Paths::location(Paths::ProductSupportFolder);
    QDir(folder).removeRecursively();
    return folder;
}

QString configFile()
{
    return Paths::location(Paths::ProductSupportFolder) + QStringLiteral("/Config.plist");
}

// A provisioning handler that refuses every request, as a service that cannot take it.
class RefusingService : public KRApplianceKeyProtocol {
public:
    qint32 addDromo(const QString&, const QByteArray&, const QString&) override
    {
        throw KRException(QStringLiteral("NSInvalidArgumentException"), QStringLiteral("not now"));
    }
};

// Serves the handler from a thread of this process under the name the command looks for. Null
// means the name could not be registered. The caller keeps the returned connection and invalidates
// it at the end.
std::shared_ptr<Connection> serveKeyService(std::shared_ptr<KRApplianceKeyProtocol> handler)
{
    auto connection = Connection::registerName(KRApplianceKeyCommand::serviceName());
    if (!connection)
        return nullptr;
    // The root object and the authenticating delegate are set before the thread starts, so no
    // request can arrive while either is still unset.
    connection->setRootObject<KRApplianceKeyProtocol>(std::move(handler));
    connection->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
    connection->runInNewThread();
    return connection;
}

} // namespace

TEST(ApplianceKeyCommand, KeyFromHex)
{
    struct Case {
        QByteArray text;
        QByteArray key;
        bool valid;
    };
    // White space around the text and the case of the digits do not matter. The other texts need
    // an explicit check, because QByteArray::fromHex skips characters that are not hex digits: "ab
    // cd" would pass as the two bytes ab and cd.
    const Case cases[] = {
        {"00ff10", QByteArray::fromHex("00ff10"), true},
        {"  AbCd\n", QByteArray::fromHex("abcd"), true},
        {"abc", {}, false},
        {"zz", {}, false},
        {"ab cd", {}, false},
        {"0x12", {}, false},
        {"", {}, false},
        {"\n", {}, false},
    };
    for (const Case& c : cases) {
        const QByteArray key = KRApplianceKeyCommand::keyFromHex(c.text);
        // A refusal is a null array, which is what callers have to test for; the key column is
        // compared for valid texts alone.
        EXPECT_EQ(!key.isNull(), c.valid) << c.text.toStdString();
        if (c.valid) {
            EXPECT_EQ(key, c.key);
        }
    }
}

TEST(ApplianceKeyCommand, OfflineAddAndList)
{
    supportFolder();
    // The key ends in a newline, as it does when it is typed or piped from a text tool.
    Outcome added = runCommand({"add", "root", "SERIAL-A"}, "00112233aabbccdd\n");
    ASSERT_EQ(added.status, 0) << added.err.toStdString();
    EXPECT_EQ(added.out, QStringLiteral("Added appliance SERIAL-A for user root.\n"));

    // The store is opened after the command has exited, so these checks read what was saved to
    // disk.
    ServiceConfig config(Paths::location(Paths::ProductSupportFolder));
    const QString userId = config.getUserId(QStringLiteral("root"));
    // 36 characters is the length of a UUID written with hyphens and without braces.
    EXPECT_EQ(userId.size(), 36);
    EXPECT_EQ(config.getPrivateKeyForDromo(QStringLiteral("SERIAL-A"), QStringLiteral("root")),
              QByteArray::fromHex("00112233aabbccdd"));
    // The file holds private keys, so its owner alone may read or write it.
    EXPECT_EQ(fileMode(configFile()), 0600u);

    // A second appliance goes to the same user record; the same key again is no error;
    // another key for a known appliance is refused and the stored one stays.
    EXPECT_EQ(runCommand({"add", "root", "SERIAL-B"}, "0102").status, 0);
    // The same eight bytes in upper case: keys are compared as bytes, not as typed text.
    EXPECT_EQ(runCommand({"add", "root", "SERIAL-A"}, "00112233AABBCCDD").status, 0);
    const Outcome other = runCommand({"add", "root", "SERIAL-A"}, "ffff");
    EXPECT_EQ(other.status, 1);
    EXPECT_TRUE(other.err.contains(QStringLiteral("stored key was kept"))) << other.err.toStdString();
    // A new store object makes the comparison rest on the file as the later commands left it.
    ServiceConfig reread(Paths::location(Paths::ProductSupportFolder));
    EXPECT_EQ(reread.getUserId(QStringLiteral("root")), userId);
    EXPECT_EQ(reread.getPrivateKeyForDromo(QStringLiteral("SERIAL-A"), QStringLiteral("root")),
              QByteArray::fromHex("00112233aabbccdd"));

    const Outcome listed = runCommand({"list"});
    ASSERT_EQ(listed.status, 0) << listed.err.toStdString();
    EXPECT_EQ(listed.out, QStringLiteral("root (user id %1)\n  SERIAL-A  disconnected\n  SERIAL-B  disconnected\n").arg(userId));
    // The whole key: a part of it could stand in the random user id.
    EXPECT_FALSE(listed.out.contains(QStringLiteral("00112233aabbccdd"), Qt::CaseInsensitive));
    EXPECT_TRUE(listed.err.isEmpty()) << listed.err.toStdString();
}

// One valid appliance is stored first, so there is a file whose bytes can be compared after all
// the refusals.
TEST(ApplianceKeyCommand, RefusalsChangeNothing)
{
    supportFolder();
    ASSERT_EQ(runCommand({"add", "root", "SERIAL-A"}, "0a0b").status, 0);
    const QByteArray before = fileBytes(configFile());

    struct Case {
        QStringList arguments;
        QByteArray input;
        const char* message;
    };
    // A serial of one space counts as empty. The "remove" row names an appliance that exists, so
    // its usage error comes from the verb and not from an unknown serial.
    const Case cases[] = {
        {{"add", "root", "SERIAL-X"}, "abc", "even number of hex digits"},
        {{"add", "root", "SERIAL-X"}, "zz", "even number of hex digits"},
        {{"add", "root", "SERIAL-X"}, "", "even number of hex digits"},
        {{"add", "no-such-user-here", "SERIAL-X"}, "0a0b", "is not a local user"},
        {{"add", "root", " "}, "0a0b", "serial must not be empty"},
        {{"add", "root"}, "0a0b", "usage:"},
        {{"remove", "root", "SERIAL-A"}, "", "usage:"},
        {{}, "", "usage:"},
        {{"list", "extra"}, "", "usage:"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = runCommand(c.arguments, c.input);
        EXPECT_EQ(outcome.status, 1) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(outcome.err.contains(QLatin1String(c.message))) << outcome.err.toStdString();
        EXPECT_TRUE(outcome.out.isEmpty());
    }
    // Comparing bytes rather than parsed values also catches a rewrite that would change nothing
    // but the layout.
    EXPECT_EQ(fileBytes(configFile()), before);
}

TEST(ApplianceKeyCommand, ListRefusesAnUnreadableConfigWithoutTouchingIt)
{
    supportFolder();
    // supportFolder() has just removed the folder, and the file below needs it.
    QDir().mkpath(Paths::location(Paths::ProductSupportFolder));
    writeBytes(configFile(), "not a plist");
    const Outcome listed = runCommand({"list"});
    EXPECT_EQ(listed.status, 1);
    EXPECT_TRUE(listed.err.contains(QStringLiteral("cannot be read"))) << listed.err.toStdString();
    // The unreadable file must survive as it is, since it may be the sole copy of the keys;
    // replacing it with an empty config would lose them.
    EXPECT_EQ(fileBytes(configFile()), QByteArray("not a plist"));
}

// The user id is dropped in a forked child, because a process that gives up root this way cannot
// take it back and the later tests still need it.
TEST(ApplianceKeyCommand, OnlyRootMayRunIt)
{
    constexpr uid_t kOtherUid = 4242;
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::close(pipeFds[0]);
        // The group goes first: once the user id is no longer root, the process may not change its
        // group any more. Leaving by _exit keeps the child from flushing the test program's
        // buffers a second time.
        if (::setresgid(kOtherUid, kOtherUid, kOtherUid) != 0 || ::setresuid(kOtherUid, kOtherUid, kOtherUid) != 0)
            ::_exit(90);
        // access() judges by the real user id, which setresuid has changed as well, so this tells
        // whether the other user can reach the command.
        if (::access(kCommand, X_OK) != 0)
            ::_exit(91);
        ::execl(kCommand, kCommand, "list", static_cast<char*>(nullptr));
        ::_exit(92);
    }
    ::close(pipeFds[1]);
    QByteArray err;
    char buffer[256];
    // The loop ends when no write end of the pipe is open, which is why the parent closed its own
    // copy first. Reading before waitpid keeps a child with much output from blocking on a full
    // pipe.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        err.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // Codes 90 and 91 mean the surroundings do not allow the test. A failed execl gives 92, which
    // is not skipped and fails the check below.
    if (WEXITSTATUS(status) == 90 || WEXITSTATUS(status) == 91)
        GTEST_SKIP() << "this test needs root and a build tree that other users can reach";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(err.contains("only root")) << err.toStdString();
}

// This process plays the running service: it holds the store and serves it, while the command
// connects from a process of its own.
TEST(ApplianceKeyCommand, ARunningServiceMakesTheChange)
{
    supportFolder();
    QDir().mkpath(Paths::location(Paths::ProductSupportFolder));
    ServiceConfig running(Paths::location(Paths::ProductSupportFolder));
    running.setClientId(QStringLiteral("CLIENT-RUNNING"));
    // The service works on the store through a plain pointer, so the store has to outlive the
    // connection, which is invalidated at the end of the test.
    auto connection = serveKeyService(std::make_shared<KRApplianceKeyService>(&running));
    ASSERT_TRUE(connection);

    const Outcome added = runCommand({"add", "root", "SERIAL-ONLINE"}, "c0ffee");
    EXPECT_EQ(added.status, 0) << added.err.toStdString();
    // The running store itself holds the appliance, so its next save cannot lose it.
    EXPECT_EQ(running.getPrivateKeyForDromo(QStringLiteral("SERIAL-ONLINE"), QStringLiteral("root")),
              QByteArray::fromHex("c0ffee"));
    // Another change makes the running store save its own view. Had the command written to the
    // file behind its back, this save would drop the appliance.
    running.setClientId(QStringLiteral("CLIENT-RUNNING-2"));
    ServiceConfig reread(Paths::location(Paths::ProductSupportFolder));
    EXPECT_TRUE(reread.dromoExists(QStringLiteral("SERIAL-ONLINE"), QStringLiteral("root")));

    // The service's own checks answer through the command.
    const Outcome unknown = runCommand({"add", "root", "SERIAL-ONLINE"}, "beef");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("stored key was kept")));
    // Calling the service without the command shows the result codes of its own checks; the
    // command reports an unknown user or an empty serial as text.
    auto proxy = Connection::connectionWithRegisteredName(KRApplianceKeyCommand::serviceName());
    ASSERT_TRUE(proxy);
    proxy->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
    EXPECT_EQ(proxy->rootProxy<KRApplianceKeyProtocol>()->addDromo(QStringLiteral("S"), QByteArray("k"),
                                                                    QStringLiteral("no-such-user-here")),
              KRApplianceKeyUnknownUser);
    EXPECT_EQ(proxy->rootProxy<KRApplianceKeyProtocol>()->addDromo(QString(), QByteArray("k"), QStringLiteral("root")),
              KRApplianceKeyInvalidArgument);
    proxy->invalidate();
    connection->invalidate();
}

// Runs the peer's provisioning call as the given user; its output, or null when the
// peer cannot run as that user here.
QString callKeyServiceAs(uid_t uid)
{
    const char* peer = KAVRO_BINARY_DIR "/service/service_store_peer";
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        // Both a failed change of ids and an unreachable peer end in 90; the caller does not tell
        // them apart.
        if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0 || ::access(peer, X_OK) != 0)
            ::_exit(90);
        ::execl(peer, peer, "call-key-service", static_cast<char*>(nullptr));
        ::_exit(91);
    }
    ::close(pipeFds[1]);
    QByteArray out;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Any exit code but 0 gives null, so a peer that fails for another reason looks the same as
    // one that could not run.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return QString::fromUtf8(out).trimmed();
}

TEST(ApplianceKeyCommand, OnlyRootReachesTheServiceSelector)
{
    supportFolder();
    QDir().mkpath(Paths::location(Paths::ProductSupportFolder));
    ServiceConfig running(Paths::location(Paths::ProductSupportFolder));
    auto connection = serveKeyService(std::make_shared<KRApplianceKeyService>(&running));
    ASSERT_TRUE(connection);
    // Let another user reach the served socket, as on a real system.
    ::chmod(qgetenv("KAVRO_ROOT").constData(), 0755);

    const QString other = callKeyServiceAs(4242);
    if (other.isNull())
        GTEST_SKIP() << "this test needs root and a build tree that other users can reach";
    EXPECT_EQ(other, QStringLiteral("NSFailedAuthenticationException"));
    // Checked before root's call, because that call adds this very serial.
    EXPECT_FALSE(running.dromoExists(QStringLiteral("SERIAL-PEER"), QStringLiteral("root")));

    // The peer prints the numeric result of the call. A null here is no longer a reason to skip:
    // it fails the comparison.
    EXPECT_EQ(callKeyServiceAs(0), QString::number(KRApplianceKeyAdded));
    EXPECT_TRUE(running.dromoExists(QStringLiteral("SERIAL-PEER"), QStringLiteral("root")));
    connection->invalidate();
}

// A service that answers with an error is still running, so the command must report the refusal
// and not fall back to editing the file.
TEST(ApplianceKeyCommand, AServiceThatRefusesIsNeverBypassed)
{
    supportFolder();
    auto connection = serveKeyService(std::make_shared<RefusingService>());
    ASSERT_TRUE(connection);
    const Outcome added = runCommand({"add", "root", "SERIAL-A"}, "0a0b");
    EXPECT_EQ(added.status, 1);
    EXPECT_TRUE(added.err.contains(QStringLiteral("KavroService refused the request"))) << added.err.toStdString();
    // The folder was deleted at the start, so a config file here could have come from nothing but
    // the command.
    EXPECT_FALSE(QFile::exists(configFile()));
    connection->invalidate();
}

TEST(ApplianceKeyCommand, OfflineChangeWaitsForTheConfigLock)
{
    supportFolder();
    QDir().mkpath(Paths::location(Paths::ProductSupportFolder));
    // Held through a pointer so that the test can release the lock midway.
    auto lock = std::make_unique<KRFileLock>(configFile());
    ASSERT_TRUE(lock->isLocked());

    // runCommand() would wait for the exit, and this test has to release the lock while the
    // command is still running.
    ChildProcess::Options options;
    options.input = true;
    ChildProcess process;
    ASSERT_TRUE(process.start(QString::fromUtf8(kCommand),
                              {QStringLiteral("add"), QStringLiteral("root"), QStringLiteral("SERIAL-L")},
                              options));
    process.write("0102");
    process.closeInput();
    // Here running out of time is the expected result: after half a second the command must still
    // be waiting and must have written nothing.
    EXPECT_FALSE(process.waitForExit(500)) << "the command did not wait for the lock";
    EXPECT_FALSE(QFile::exists(configFile()));
    // Releasing the lock is all that changes between the two waits, so the exit that follows shows
    // what the command was waiting for.
    lock.reset();
    ASSERT_TRUE(process.waitForExit(testBudget(30000)));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(QFile::exists(configFile()));
}
