#include <gtest/gtest.h>

#include "core/util/KRConnectionAuthenticator.h"
#include "platform/ipc/tests/IpcTestSupport.h"
#include "platform/ipc/tests/TestProtocols.h"

#include <QtEndian>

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
}
