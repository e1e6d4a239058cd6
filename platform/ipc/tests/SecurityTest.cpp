#include <gtest/gtest.h>

#include "core/util/KRConnectionAuthenticator.h"
#include "platform/ipc/tests/IpcTestSupport.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "platform/ipc/PeerAdmission.h"
#include "platform/ipc/tests/TestProtocols.h"

#include <QFileInfo>
#include <QtEndian>

#include <sys/resource.h>

PLATFORM_DEFINE_LOGGER("SecurityTest")

namespace {

std::shared_ptr<Connection> serveSigned(const QString& name)
{
    auto connection = Connection::registerName(name);
    if (!connection)
        return nullptr;
    connection->setRootObject<TestProtocol>(std::make_shared<TestService>());
    connection->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
    connection->runInNewThread();
    return connection;
}

QByteArray header(quint64 sequence, bool oneway)
{
    SequentialEncoder coder;
    coder.encodeChar(1);
    coder.encodeUInt64(sequence);
    coder.encodeChar(oneway ? 1 : 0);
    return coder.data();
}

// A request for the root object: the selector, then the arguments as given.
QByteArray requestBody(const QString& selector, const QVariantList& arguments)
{
    SequentialEncoder coder;
    coder.encodeUInt64(0);
    coder.encodeObject(selector);
    for (const QVariant& argument : arguments)
        coder.encodeObject(argument);
    return coder.data();
}

enum class Signing { Signed, Wrong, Missing };

QByteArray requestFrame(quint64 sequence, const QString& selector, const QVariantList& arguments,
                        Signing signing = Signing::Signed, bool oneway = false)
{
    PortMessage message;
    message.components = {MessageComponent::dataComponent(header(sequence, oneway)),
                          MessageComponent::dataComponent(requestBody(selector, arguments))};
    if (signing != Signing::Missing) {
        message.hasSignature = true;
        message.signature = KRConnectionAuthenticator().authenticationDataForComponents(message.components);
        if (signing == Signing::Wrong)
            message.signature[0] = char(message.signature[0] ^ 0x5a);
    }
    return message.frame();
}

struct Answer {
    quint64 sequence = 0;
    int status = -1; // 0 answered, 1 raised, 2 refused
    QString exception;
    QString reason;
};

std::optional<Answer> readAnswer(RawClient& client, int milliseconds = 5000)
{
    auto message = client.readMessage(milliseconds);
    if (!message)
        return std::nullopt;
    SequentialDecoder h(message->components.at(0).data);
    Answer answer;
    EXPECT_EQ(h.decodeChar(), 2);
    answer.sequence = h.decodeUInt64();
    answer.status = h.decodeChar();
    if (answer.status == 1) {
        SequentialDecoder body(message->components.at(1).data);
        answer.exception = body.decodeObject().toString();
        answer.reason = body.decodeObject().toString();
    }
    return answer;
}

}

TEST(ConnectionAuthentication, WrongOrMissingSignaturesAreRefusedAndLogged)
{
    LogCapture log;
    auto server = serveSigned(QStringLiteral("TestSigned"));
    ASSERT_TRUE(server);
    RawClient client(QStringLiteral("TestSigned"));
    ASSERT_TRUE(client.isConnected());

    client.write(requestFrame(1, QStringLiteral("echo:"), {QStringLiteral("ok")}));
    auto answer = readAnswer(client);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 0);

    client.write(requestFrame(2, QStringLiteral("echo:"), {QStringLiteral("x")}, Signing::Wrong));
    answer = readAnswer(client);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->sequence, 2u);
    EXPECT_EQ(answer->status, 2);
    client.write(requestFrame(3, QStringLiteral("echo:"), {QStringLiteral("x")}, Signing::Missing));
    answer = readAnswer(client);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 2);
    EXPECT_TRUE(log.text().contains(QStringLiteral("received signature <")));
    EXPECT_TRUE(log.text().contains(QStringLiteral("received signature <> doesn't match computed signature <")));

    // A refused oneway message is dropped; nothing of it reaches the object.
    client.write(requestFrame(4, QStringLiteral("note:"), {QStringLiteral("forged")}, Signing::Wrong, true));
    client.write(requestFrame(5, QStringLiteral("echo:"), {QStringLiteral("after")}));
    answer = readAnswer(client);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->sequence, 5u);
    auto proxy = testProxyForName(QStringLiteral("TestSigned"));
    EXPECT_TRUE(proxy->notes().isEmpty());
}

TEST(ConnectionAuthentication, APeerWithoutTheAuthenticatorGetsAnAuthenticationFailure)
{
    auto server = serveSigned(QStringLiteral("TestUnsignedPeer"));
    auto connection = Connection::connectionWithRegisteredName(QStringLiteral("TestUnsignedPeer"));
    ASSERT_TRUE(connection);
    auto proxy = connection->rootProxy<TestProtocol>();
    try {
        proxy->echo(QStringLiteral("x"));
        FAIL() << "an unsigned message was accepted";
    } catch (const NamedException& e) {
        EXPECT_EQ(e.name(), NSFailedAuthenticationException);
    }
    // With the authenticator set, the same connection works: the child connection on
    // the serving side checks with its parent's delegate.
    connection->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
    EXPECT_EQ(proxy->echo(QStringLiteral("x")), QStringLiteral("x"));
}

TEST(ConnectionBadInput, ErrorsReachTheCallerAndTheServerGoesOn)
{
    LogCapture log;
    auto server = serveSigned(QStringLiteral("TestBadInput"));
    RawClient client(QStringLiteral("TestBadInput"));
    ASSERT_TRUE(client.isConnected());

    struct Case {
        const char* what;
        QString selector;
        QVariantList arguments;
        const char* reasonPart;
    };
    const Case cases[] = {
        {"unknown selector", QStringLiteral("noSuchThing:"), {1}, "does not answer noSuchThing:"},
        {"wrong type", QStringLiteral("echo:"), {42}, "argument 1 of echo: is int, not QString"},
        {"integer out of range", QStringLiteral("add:to:product:"), {qlonglong(1) << 40, 1, false}, "argument 1"},
        {"missing argument", QStringLiteral("echo:"), {}, "damaged arguments"},
        {"extra argument", QStringLiteral("echo:"), {QStringLiteral("a"), QStringLiteral("b")}, "more arguments"},
        {"record expected", QStringLiteral("roundTrip:"), {QStringLiteral("text")}, "argument 1 of roundTrip:"},
    };
    quint64 sequence = 10;
    for (const Case& c : cases) {
        client.write(requestFrame(++sequence, c.selector, c.arguments));
        auto answer = readAnswer(client);
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->sequence, sequence) << c.what;
        EXPECT_EQ(answer->status, 1) << c.what;
        EXPECT_EQ(answer->exception, NSInvalidArgumentException) << c.what;
        EXPECT_TRUE(answer->reason.contains(QLatin1String(c.reasonPart))) << c.what << ": " << answer->reason.toStdString();
    }

    // A frame whose payload is cut short: the header still names the caller's request.
    QByteArray frame = requestFrame(++sequence, QStringLiteral("echo:"), {QStringLiteral("abcdef")});
    frame.chop(9);
    qToBigEndian(quint32(frame.size() - 4), frame.data());
    client.write(frame);
    auto answer = readAnswer(client);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->sequence, sequence);
    EXPECT_EQ(answer->exception, NSInvalidArgumentException);

    // A oneway message with bad arguments is dropped and logged.
    client.write(requestFrame(++sequence, QStringLiteral("note:"), {1.5}, Signing::Signed, true));
    client.write(requestFrame(++sequence, QStringLiteral("echo:"), {QStringLiteral("still here")}));
    answer = readAnswer(client);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->sequence, sequence) << "no answer to the oneway message";
    EXPECT_EQ(answer->status, 0);
    EXPECT_TRUE(log.text().contains(QStringLiteral("Dropped a oneway message")));

    // Garbage with a sane length is dropped; the stream goes on.
    QByteArray garbage(4, 0);
    qToBigEndian(quint32(5), garbage.data());
    client.write(garbage + QByteArray("\xff\xff\xff\xff\xff", 5));
    client.write(requestFrame(++sequence, QStringLiteral("echo:"), {QStringLiteral("again")}));
    answer = readAnswer(client);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->sequence, sequence);

    // An oversized length cannot be skipped: that peer's connection is closed.
    QByteArray huge(4, 0);
    qToBigEndian(quint32(PortMessage::kMaxFrameLength + 1), huge.data());
    client.write(huge);
    EXPECT_TRUE(client.isClosedByPeer());
    EXPECT_TRUE(log.text().contains(QStringLiteral("exceeds the limit")));

    auto proxy = testProxyForName(QStringLiteral("TestBadInput"));
    EXPECT_EQ(proxy->echo(QStringLiteral("served")), QStringLiteral("served")) << "the server goes on";
}

TEST(ConnectionCallers, AnUnprivilegedPeerIsRefusedRootSelectorsAndOtherUsersIds)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a peer as another user";
    if (!peerProgramRunsAs(kTestUid))
        GTEST_SKIP() << "the build tree cannot be reached by uid " << kTestUid << ", so no peer can run as that user";
    openTestRootTo(kTestUid);
    auto server = serveSigned(QStringLiteral("TestCallers"));
    ASSERT_TRUE(server);
    qputenv("KAVRO_CONSOLE_USER", QByteArray::number(kTestUid + 1));
    PeerProcess peer({QStringLiteral("probe"), QStringLiteral("TestCallers")}, kTestUid);
    ASSERT_TRUE(peer.isReady()) << peer.standardError().toStdString();
    QStringList lines;
    for (QString line = peer.readLine(); !line.isEmpty() && line != QLatin1String("done"); line = peer.readLine())
        lines << line;
    EXPECT_EQ(lines, (QStringList{
                         QStringLiteral("register-root=fail"),
                         QStringLiteral("register-user=ok"),
                         QStringLiteral("echo=hi"),
                         QStringLiteral("rootOnly=NSFailedAuthenticationException"),
                         QStringLiteral("forUser-own=%1").arg(kTestUid),
                         QStringLiteral("forUser-root=NSFailedAuthenticationException"),
                         QStringLiteral("console=NSFailedAuthenticationException"),
                         QStringLiteral("ownThreads=NSFailedAuthenticationException"),
                         QStringLiteral("ownUser=NSFailedAuthenticationException"),
                     }));
    // The console user may send what the console user or root may send.
    qputenv("KAVRO_CONSOLE_USER", QByteArray::number(kTestUid));
    PeerProcess console({QStringLiteral("probe"), QStringLiteral("TestCallers")}, kTestUid);
    ASSERT_TRUE(console.isReady());
    QString line;
    while (!(line = console.readLine()).isEmpty() && !line.startsWith(QLatin1String("console=")))
        ;
    EXPECT_EQ(line, QStringLiteral("console=2"));
    // Root itself may name any user.
    auto proxy = testProxyForName(QStringLiteral("TestCallers"));
    EXPECT_EQ(proxy->forUser(QStringLiteral("501")), QStringLiteral("501"));
    EXPECT_EQ(proxy->rootOnly(), 1);
    // Only the serving process's own threads may send what is kept for them, even over a
    // name served on a socket.
    EXPECT_EQ(proxy->ownThreadsOnly(), 3);
    // What is kept for the serving process's own user is refused to another user, above;
    // a process of the same user may send it.
    PeerProcess sameUser({QStringLiteral("probe"), QStringLiteral("TestCallers")});
    ASSERT_TRUE(sameUser.isReady());
    while (!(line = sameUser.readLine()).isEmpty() && !line.startsWith(QLatin1String("ownUser=")))
        ;
    EXPECT_EQ(line, QStringLiteral("ownUser=4"));
}

namespace {

QString socketPathOf(const QString& name)
{
    return IpcRuntime::folderForName(name) + QLatin1Char('/') + name;
}

// Whether the server answers a call on the connection (false: it closed the connection).
bool answersOn(RawClient& client)
{
    client.write(requestFrame(1, QStringLiteral("echo:"), {QStringLiteral("hi")}));
    const auto answer = readAnswer(client);
    return answer && answer->status == 0;
}

int refusalLines(const LogCapture& log, const QString& where)
{
    return int(log.text().count(QStringLiteral("Refused a connection to %1 ").arg(where)));
}

}

TEST(ConnectionLimits, AUserPastItsBoundIsRefusedWhileRootAndOtherUsersStillConnect)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as other users";
    openTestRootTo(kTestUid);
    PeerAdmission::instance()->setLimits({});
    LogCapture log;
    const QString name = QStringLiteral("TestLimits");
    auto server = serveSigned(name);
    ASSERT_TRUE(server);
    const int bound = PeerAdmission::instance()->limits().perUid;
    EXPECT_EQ(bound, 64);

    std::vector<int> user = socketsConnectedAs(kTestUid, socketPathOf(name), bound + 6);
    ASSERT_EQ(int(user.size()), bound + 6);
    ASSERT_TRUE(waitFor([&] { return socketsClosedByPeer(user) == 6; })) << socketsClosedByPeer(user);
    EXPECT_EQ(PeerAdmission::instance()->peersOf(kTestUid), bound);
    EXPECT_EQ(refusalLines(log, name), 1) << log.text().toStdString();
    EXPECT_TRUE(log.text().contains(QStringLiteral("from uid %1 (pid ").arg(kTestUid)));

    // Root and another user are still served.
    RawClient root(name);
    EXPECT_TRUE(answersOn(root));
    std::vector<int> other = socketsConnectedAs(kTestUid + 1, socketPathOf(name), 1);
    ASSERT_EQ(other.size(), 1u);
    RawClient otherClient(other[0]);
    EXPECT_TRUE(answersOn(otherClient));

    // A place the user gives back can be taken again.
    std::vector<int> admitted;
    for (int fd : user) {
        if (socketsClosedByPeer({fd}) == 0)
            admitted.push_back(fd);
        else
            ::close(fd);
    }
    ASSERT_EQ(int(admitted.size()), bound);
    RawClient first(admitted.front());
    EXPECT_TRUE(answersOn(first));
    ::close(admitted.back());
    ASSERT_TRUE(waitFor([&] { return PeerAdmission::instance()->peersOf(kTestUid) == bound - 1; }));
    std::vector<int> again = socketsConnectedAs(kTestUid, socketPathOf(name), 1);
    ASSERT_EQ(again.size(), 1u);
    RawClient againClient(again[0]);
    EXPECT_TRUE(answersOn(againClient));
    for (size_t i = 1; i + 1 < admitted.size(); ++i)
        ::close(admitted[i]);
}

// The daemons log at error level unless told otherwise: refusals still reach the log, as
// warnings, at most once an interval for each user, so that one user's flood neither fills
// the log nor hides another's.
TEST(ConnectionLimits, TheLastPlacesAreKeptForRootAndRefusalsAreLoggedOncePerIntervalForEachUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as other users";
    openTestRootTo(kTestUid);
    PeerAdmission::instance()->setLimits({3, 8, 3});
    Clock::useTestClock();
    const log4cxx::LoggerPtr rootLogger = log4cxx::Logger::getRootLogger();
    const log4cxx::LevelPtr previousLevel = rootLogger->getLevel();
    rootLogger->setLevel(log4cxx::Level::getError());
    LogCapture log;
    const QString name = QStringLiteral("TestReserve");
    auto server = serveSigned(name);
    ASSERT_TRUE(server);
    const auto linesFrom = [&](const QString& peer) {
        return int(log.text().count(QStringLiteral("WARN - Refused a connection to %1 from %2").arg(name, peer)));
    };

    // Users share the 5 places that are not root's: the first takes its 3, the next 2.
    const std::pair<uid_t, int> users[] = {{kTestUid, 1}, {kTestUid + 1, 2}};
    std::vector<std::vector<int>> held;
    for (const auto& user : users) {
        const uid_t uid = user.first;
        const int refused = user.second;
        held.push_back(socketsConnectedAs(uid, socketPathOf(name), 4));
        ASSERT_EQ(held.back().size(), 4u);
        EXPECT_TRUE(waitFor([&] { return socketsClosedByPeer(held.back()) == refused; })) << uid;
    }
    // Root takes the remaining 3, and no more.
    std::vector<std::unique_ptr<RawClient>> roots;
    for (int i = 0; i < 4; ++i) {
        roots.push_back(std::make_unique<RawClient>(name));
        EXPECT_EQ(answersOn(*roots.back()), i < 3) << i;
    }
    EXPECT_EQ(linesFrom(QStringLiteral("uid %1 ").arg(kTestUid)), 1) << log.text().toStdString();
    EXPECT_EQ(linesFrom(QStringLiteral("uid %1 ").arg(kTestUid + 1)), 1) << log.text().toStdString();
    EXPECT_EQ(linesFrom(QStringLiteral("uid %1 ").arg(::geteuid())), 1) << log.text().toStdString();

    // Within the interval the same user is not logged again; after it, its next refusal is,
    // with the count of its refusals not logged.
    held.push_back(socketsConnectedAs(kTestUid + 1, socketPathOf(name), 2));
    EXPECT_TRUE(waitFor([&] { return socketsClosedByPeer(held.back()) == 2; }));
    EXPECT_EQ(linesFrom(QStringLiteral("uid %1 ").arg(kTestUid + 1)), 1) << log.text().toStdString();
    Clock::advance(PeerAdmission::kLogInterval);
    held.push_back(socketsConnectedAs(kTestUid + 1, socketPathOf(name), 1));
    EXPECT_TRUE(waitFor([&] { return socketsClosedByPeer(held.back()) == 1; }));
    EXPECT_EQ(linesFrom(QStringLiteral("uid %1 ").arg(kTestUid + 1)), 2) << log.text().toStdString();
    EXPECT_TRUE(log.text().contains(QStringLiteral("(4 refused from it since its last report")))
        << log.text().toStdString();
    rootLogger->setLevel(previousLevel);
    Clock::useSystemClock();
    for (const auto& sockets : held)
        for (int fd : sockets)
            ::close(fd);
}

TEST(ConnectionLimits, NotificationStreamsCountAlike)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    openTestRootTo(kTestUid);
    PeerAdmission::instance()->setLimits({2, 512, 64});
    ASSERT_TRUE(DistributedNotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("TestLimitedNotification"), [](const DistributedNotificationCenter::Notification&) {}));
    const QString path = DistributedNotificationCenter::defaultCenter()->observerSocketPath();
    std::vector<int> user = socketsConnectedAs(kTestUid, path, 5);
    ASSERT_EQ(user.size(), 5u);
    EXPECT_TRUE(waitFor([&] { return socketsClosedByPeer(user) == 3; }));
    EXPECT_EQ(PeerAdmission::instance()->peersOf(kTestUid), 2);
    for (int fd : user)
        ::close(fd);
    EXPECT_TRUE(waitFor([&] { return PeerAdmission::instance()->peersOf(kTestUid) == 0; }));
}

// Out of descriptors, the waiting connection is taken on a spare one and closed: the
// listener does not stay readable, spinning and logging, while its peer waits forever.
TEST(ConnectionLimits, AConnectionArrivingWithNoDescriptorLeftIsClosedAndLoggedOnce)
{
    PeerAdmission::instance()->setLimits({});
    LogCapture log;
    const QString name = QStringLiteral("TestNoDescriptors");
    auto server = serveSigned(name);
    ASSERT_TRUE(server);
    sockaddr_un address;
    ASSERT_TRUE(UnixSocket::address(socketPathOf(name), &address));
    const int budget = testBudget(5000);
    // The undefined-behaviour sanitizer checks a logger's type the first time with a pipe of
    // its own, which a process without descriptors cannot make: the refusal line must not be
    // the first line logged.
    PLATFORM_LOG_WARN(QStringLiteral("Filling the descriptor table"));

    int highest = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System))
        highest = std::max(highest, entry.toInt());
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    low.rlim_cur = rlim_t(highest + 16);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> filler;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        filler.push_back(fd);
    ASSERT_FALSE(filler.empty());

    const pid_t child = ::fork();
    if (child == 0) {
        ::close(filler.back());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(2);
        pollfd readable{fd, POLLIN, 0};
        char byte;
        ::_exit(::poll(&readable, 1, budget) == 1 && ::read(fd, &byte, 1) == 0 ? 0 : 1);
    }
    int status = -1;
    if (child > 0)
        ::waitpid(child, &status, 0);
    for (int fd : filler)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &old);

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the connection was not closed";
    // The line comes just after the connection is closed, on the server's thread.
    EXPECT_TRUE(waitFor([&] { return refusalLines(log, name) == 1; })) << log.text().toStdString();
    EXPECT_TRUE(log.text().contains(QStringLiteral("no file descriptor left")));
    RawClient client(name);
    EXPECT_TRUE(answersOn(client)) << "the server goes on";
}

// A user's runtime folder holds the sockets of its names and notifications: only that user
// may reach them. Made private by whichever comes first, set right when the user's own
// folder was left open, and refused when it belongs to another user or is a link.
TEST(RuntimeFolders, AUsersFolderIsPrivateAndOneOfAnotherOwnerOrALinkIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a peer as another user";
    if (!peerProgramRunsAs(kTestUid))
        GTEST_SKIP() << "the build tree cannot be reached by uid " << kTestUid << ", so no peer can run as that user";
    openTestRootTo(kTestUid);
    const QString folder = IpcRuntime::userFolder(kTestUid);
    const QString notifications = IpcRuntime::userNotificationFolder(kTestUid);
    const QString name = QStringLiteral("TestPrivate%1").arg(kTestUid);
    const auto modeOf = [](const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    const auto removeFolder = [&] {
        QFile::remove(folder); // a link
        QDir(folder).removeRecursively();
    };
    removeFolder();

    // An observer makes the folder before any name does.
    {
        PeerProcess observer({QStringLiteral("observe"), QStringLiteral("TestNothing")}, kTestUid);
        ASSERT_TRUE(observer.isReady()) << observer.firstLine().toStdString();
        EXPECT_EQ(modeOf(folder), 0700);
        EXPECT_EQ(modeOf(notifications), 0700);
    }
    // The user's own folders, left open, are set right by the next observer and name.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(notifications).constData(), 0777), 0);
    {
        PeerProcess observer({QStringLiteral("observe"), QStringLiteral("TestNothing")}, kTestUid);
        ASSERT_TRUE(observer.isReady()) << observer.firstLine().toStdString();
        EXPECT_EQ(modeOf(folder), 0700);
        EXPECT_EQ(modeOf(notifications), 0700);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0711), 0);
    {
        PeerProcess server({QStringLiteral("serve"), name}, kTestUid);
        ASSERT_TRUE(server.isReady()) << server.firstLine().toStdString();
        EXPECT_EQ(modeOf(folder), 0700);
    }

    // Someone else's folder, or a link to a folder of the user's own, is not taken.
    const QString elsewhere = QFileInfo(folder).path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_EQ(::chown(QFile::encodeName(elsewhere).constData(), kTestUid, kTestUid), 0);
    const struct {
        const char* name;
        std::function<bool()> make;
        QString reason;
    } cases[] = {
        {"root's folder", [&] { return QDir().mkdir(folder) && ::chmod(QFile::encodeName(folder).constData(), 0777) == 0; },
         QStringLiteral("%1 belongs to user 0, not to user %2").arg(folder).arg(kTestUid)},
        {"a link", [&] { return QFile::link(elsewhere, folder); }, QStringLiteral("%1 is not a folder").arg(folder)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        removeFolder();
        ASSERT_TRUE(c.make());
        PeerProcess server({QStringLiteral("serve"), name}, kTestUid);
        EXPECT_FALSE(server.isReady());
        EXPECT_TRUE(server.firstLine().startsWith(QStringLiteral("register failed: cannot register %1: %2").arg(name, c.reason)))
            << server.firstLine().toStdString();
        PeerProcess observer({QStringLiteral("observe"), QStringLiteral("TestNothing")}, kTestUid);
        EXPECT_EQ(observer.firstLine(), QStringLiteral("observe failed"));
        EXPECT_TRUE(QDir(elsewhere).isEmpty());
    }
    removeFolder();
    QDir(elsewhere).removeRecursively();
}
