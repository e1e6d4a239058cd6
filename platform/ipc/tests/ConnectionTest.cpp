/*
 * Checks named connections from registration to death: who may hold a name, how calls and
 * callbacks travel, which thread serves them, and what callers see when a peer dies or stalls. A
 * test registers a name, gives it a root object and a delegate, starts serving, and then calls
 * through a proxy looked up by that name. The server is either in this process, through
 * serveHere() or a connection set up by hand, or in a PeerProcess child. Work that arrives without
 * an answer to wait for, such as oneway notes and death notices, is polled for with waitFor().
 */
#include <gtest/gtest.h>

#include "core/util/KRConnectionAuthenticator.h"
#include "platform/NotificationCenter.h"
#include "platform/ipc/tests/IpcTestSupport.h"
#include "platform/ipc/tests/TestProtocols.h"
#include "platform/ipc/ThreadQueue.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <signal.h>

#include <thread>

namespace {

// Looks for the socket file where the runtime would put it: the folder depends on the name itself,
// so the path cannot be built from the root folder alone.
bool socketExists(const QString& name)
{
    return QFileInfo::exists(IpcRuntime::folderForName(name) + QLatin1Char('/') + name);
}

// A served TestService on a connection thread of this process.
std::shared_ptr<Connection> serveHere(const QString& name, Connection::Scope scope = Connection::Scope::Socket,
                                      bool authenticated = true)
{
    // Null here means the name was refused, for example because it is still held; callers assert
    // on the result before they use it.
    auto connection = Connection::registerName(name, scope);
    if (!connection)
        return nullptr;
    connection->setRootObject<TestProtocol>(std::make_shared<TestService>());
    if (authenticated)
        connection->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
    // Serving starts last, so the connection's thread finds the root object and the delegate
    // already in place.
    connection->runInNewThread();
    return connection;
}

// Runs the call and gives the name of the exception it raised, or "none" when it returned. An
// exception that is not a NamedException passes through and fails the test.
QString exceptionName(const std::function<void()>& call)
{
    try {
        call();
    } catch (const NamedException& e) {
        return e.name();
    }
    return QStringLiteral("none");
}

}

TEST(ConnectionNames, RegistrationLookupAndStaleSockets)
{
    // This reference keeps the name taken until invalidate() further down, which is why the second
    // registration must fail.
    auto first = Connection::registerName(QStringLiteral("TestNames"));
    ASSERT_TRUE(first);
    EXPECT_TRUE(socketExists(QStringLiteral("TestNames")));
    EXPECT_FALSE(Connection::registerName(QStringLiteral("TestNames"))) << "a live name is registered twice";

    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(Connection::connectionWithRegisteredName(QStringLiteral("TestMissing")));
    EXPECT_LT(timer.elapsed(), testBudget(100)) << "a lookup of a missing name must not wait";

    // A socket left by a dead owner (no lock held): refuses connections, and is replaced.
    const QString stale = IpcRuntime::rootFolder() + QStringLiteral("/TestStale");
    ASSERT_TRUE(makeStaleSocket(stale));
    // The file exists, but nobody accepts on it, so the lookup must come back empty instead of
    // handing out a dead connection.
    EXPECT_FALSE(Connection::connectionWithRegisteredName(QStringLiteral("TestStale")));
    auto replaced = serveHere(QStringLiteral("TestStale"));
    ASSERT_TRUE(replaced);
    auto proxy = testProxyForName(QStringLiteral("TestStale"));
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->echo(QStringLiteral("fresh")), QStringLiteral("fresh"));

    // Invalidating frees the name.
    first->invalidate();
    EXPECT_FALSE(socketExists(QStringLiteral("TestNames")));
    EXPECT_TRUE(Connection::registerName(QStringLiteral("TestNames")));

    // So does dropping the last reference to the served name.
    {
        // Locals go in reverse order, so the peer's proxy is released first and the served name
        // after it, with no explicit invalidate().
        auto dropped = Connection::registerName(QStringLiteral("TestDropped"));
        ASSERT_TRUE(dropped);
        auto peer = testProxyForName(QStringLiteral("TestDropped"));
    }
    // (The I/O thread may still hold it for a moment while it accepts a peer.)
    EXPECT_TRUE(waitFor([] { return Connection::registerName(QStringLiteral("TestDropped")) != nullptr; }, 2000));

    // The name becomes a file name inside the folder, so an empty name, one with a slash and ".."
    // are refused, and so is one ending in ".lock".
    for (const QString& bad : {QString(), QStringLiteral("a/b"), QStringLiteral(".."), QStringLiteral("x.lock")})
        EXPECT_FALSE(Connection::registerName(bad)) << bad.toStdString();
}

TEST(ConnectionNames, PerUserNamesLiveInTheUsersFolder)
{
    // Digits at the end of a name select a user's folder: 501 here. A name without them stays in
    // the root folder, and so does "42", which has no text before its digits.
    EXPECT_EQ(IpcRuntime::folderForName(QStringLiteral("KavroStatusItem501")), IpcRuntime::userFolder(501));
    EXPECT_EQ(IpcRuntime::folderForName(QStringLiteral("KavroService")), IpcRuntime::rootFolder());
    EXPECT_EQ(IpcRuntime::folderForName(QStringLiteral("42")), IpcRuntime::rootFolder());
    // Ending the name in this process's own user id makes it a per-user name whose folder this
    // process may use.
    auto connection = Connection::registerName(QStringLiteral("TestUserName%1").arg(::getuid()));
    ASSERT_TRUE(connection);
    EXPECT_EQ(QFileInfo(IpcRuntime::userFolder(::getuid())).permissions() & QFileDevice::ReadOther, 0);
}

TEST(ConnectionNames, PeersThatConnectBeforeTheDelegateIsSetAreSignedAlike)
{
    // A daemon registers its name, then sets its root object and delegate: a peer that
    // connects in between must not be left with unsigned answers.
    auto server = Connection::registerName(QStringLiteral("TestEarlyPeer"));
    ASSERT_TRUE(server);
    // The lookup succeeds although the server has neither root object nor delegate yet; the
    // connection waits in that state until both are set below.
    auto early = Connection::connectionWithRegisteredName(QStringLiteral("TestEarlyPeer"));
    ASSERT_TRUE(early);
    early->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
    // From this process the peer is an in-process one: the name lists it as it connects.
    ASSERT_TRUE(early->isInProcess());
    server->setRootObject<TestProtocol>(std::make_shared<TestService>());
    server->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
    // The first request is sent after this, so the answer comes from the connection thread, and
    // the echo returns only if both sides agree on signing.
    server->runInNewThread();
    EXPECT_EQ(early->rootProxy<TestProtocol>()->echo(QStringLiteral("early")), QStringLiteral("early"));
}

TEST(ConnectionNames, InProcessNamesAreNeverSockets)
{
    auto server = serveHere(QStringLiteral("KavroFileTransferManagerConnection"), Connection::Scope::InProcess);
    ASSERT_TRUE(server);
    EXPECT_FALSE(socketExists(QStringLiteral("KavroFileTransferManagerConnection")));
    // The wildcard also catches other files whose names start alike, not just the socket. A root
    // folder that does not exist passes as well.
    EXPECT_FALSE(QDir(IpcRuntime::rootFolder()).exists() &&
                 !QDir(IpcRuntime::rootFolder()).entryList({QStringLiteral("KavroFileTransfer*")}).isEmpty());
    // An in-process name is exclusive too: a second registration fails while the server above
    // holds the first.
    EXPECT_FALSE(Connection::registerName(QStringLiteral("KavroFileTransferManagerConnection"), Connection::Scope::InProcess));
    std::shared_ptr<Connection> connection;
    auto proxy = testProxyForName(QStringLiteral("KavroFileTransferManagerConnection"), &connection);
    ASSERT_TRUE(proxy);
    EXPECT_TRUE(connection->isInProcess());
    EXPECT_EQ(proxy->echo(QStringLiteral("inside")), QStringLiteral("inside"));
}

// The same calls against a server in this process (in-process and over a socket) and
// in another process.
class ConnectionCalls : public ::testing::TestWithParam<const char*> {
protected:
    // Picks the server by the test's parameter; the calls in the tests are the same for each kind.
    // A failed ASSERT here makes the test framework skip the test body, so the bodies use m_proxy
    // without a check.
    void SetUp() override
    {
        const QString kind = QString::fromLatin1(GetParam());
        if (kind == QLatin1String("process")) {
            m_peer = std::make_unique<PeerProcess>(QStringList{QStringLiteral("serve"), QStringLiteral("TestCalls")});
            ASSERT_TRUE(m_peer->isReady());
        } else {
            m_server = serveHere(QStringLiteral("TestCalls"), kind == QLatin1String("in-process")
                                                                  ? Connection::Scope::InProcess
                                                                  : Connection::Scope::Socket);
            ASSERT_TRUE(m_server);
        }
        m_proxy = testProxyForName(QStringLiteral("TestCalls"), &m_connection);
        ASSERT_TRUE(m_proxy);
    }

    // Members are destroyed from last to first: the proxy and its connection let go before the
    // server or the child process they talk to.
    std::unique_ptr<PeerProcess> m_peer;
    std::shared_ptr<Connection> m_server;
    std::shared_ptr<Connection> m_connection;
    std::shared_ptr<TestProtocol> m_proxy;
};

TEST_P(ConnectionCalls, AnswersOutParametersAndExceptions)
{
    EXPECT_EQ(m_proxy->echo(QStringLiteral("h\u00e9llo")), QStringLiteral("h\u00e9llo"));
    EXPECT_TRUE(m_proxy->echo(QString()).isNull()) << "nil travels as the null placeholder";

    // The out parameter is filled from the answer, apart from the returned sum: 6 + 7 is 13 and 6
    // * 7 is 42. A caller may also pass null for it and still get the sum.
    qint32 product = 0;
    EXPECT_EQ(m_proxy->add(6, 7, &product), 13);
    EXPECT_EQ(product, 42);
    EXPECT_EQ(m_proxy->add(2, 3, nullptr), 5);
    // The serving side wraps what a peer sends instead of overflowing.
    EXPECT_EQ(m_proxy->add(0x40000000, 0x40000000, &product), INT32_MIN);
    // The sum 2^31 wrapped to INT32_MIN; the product is 2^60, whose low 32 bits are all zero.
    EXPECT_EQ(product, 0);
    // INT32_MIN - 1 wraps round to INT32_MAX, and the product, 2^31, is one more than INT32_MAX
    // and wraps to INT32_MIN.
    EXPECT_EQ(m_proxy->add(INT32_MIN, -1, &product), INT32_MAX);
    EXPECT_EQ(product, INT32_MIN);

    // Caught by hand because exceptionName() gives just the name, while the reason and the user
    // info must survive the trip too. FAIL() leaves the test when nothing was raised.
    try {
        m_proxy->raise(QStringLiteral("ServiceException"), QStringLiteral("it failed"));
        FAIL() << "no exception";
    } catch (const NamedException& e) {
        EXPECT_EQ(e.name(), QStringLiteral("ServiceException"));
        EXPECT_EQ(e.reason(), QStringLiteral("it failed"));
        EXPECT_EQ(e.userInfo().value(QStringLiteral("key")), QStringLiteral("value"));
    }
    EXPECT_EQ(m_proxy->echo(QStringLiteral("after")), QStringLiteral("after")) << "the connection survives";
    EXPECT_TRUE(std::dynamic_pointer_cast<DistantObject>(m_proxy)->description().contains(QStringLiteral("TestProtocol")));
}

TEST_P(ConnectionCalls, OnewayCallsReturnAtOnceAndArriveInOrder)
{
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(m_proxy->note(QString::number(i)), 0) << "a oneway caller gets zero";
    QStringList expected;
    for (int i = 0; i < 100; ++i)
        expected << QString::number(i);
    // This call waits for an answer and follows the notes on the same connection, so it is served
    // after all 100 of them and needs no polling.
    EXPECT_EQ(m_proxy->notes(), expected);
}

TEST_P(ConnectionCalls, RecordsByCopyAndObjectsByReference)
{
    TestRecord record;
    record.name = QStringLiteral("folder");
    record.count = 4;
    // A list inside a map, with a number, a string and a null value, covers nesting and mixed
    // types in one record.
    record.extra = {{QStringLiteral("list"), QVariantList{1, QStringLiteral("x"), QVariant()}}};
    TestRecord expected = record;
    // The answer carries a count one higher than what was sent, 5 for 4, so a record merely handed
    // back unchanged would not pass.
    expected.count = 5;
    EXPECT_EQ(m_proxy->roundTrip(record), expected);
    EXPECT_FALSE(m_proxy->maybe(false).has_value());
    EXPECT_EQ(m_proxy->maybe(true)->name, QStringLiteral("present"));

    // The server calls the object back while this thread still waits for its answer.
    auto callback = std::make_shared<TestCallback>();
    // The text makes two trips: the server calls the object with "x", and its result comes back as
    // the answer with a "!" at the end.
    EXPECT_EQ(m_proxy->callBack(callback, QStringLiteral("x")), QStringLiteral("called back with x!"));
    EXPECT_EQ(callback->calls, 1);
    // A null object reference arrives as null and is answered with "nil"; it adds nothing to the
    // callback's count.
    EXPECT_EQ(m_proxy->callBack(nullptr, QStringLiteral("x")), QStringLiteral("nil"));

    // The object stays alive with the connection, and later calls reach it.
    m_proxy->keep(callback);
    EXPECT_EQ(m_proxy->callKept(QStringLiteral("y")), QStringLiteral("called back with y"));
    // One call came from callBack() and one from callKept().
    EXPECT_EQ(callback->calls, 2);
}

// SetUp() compares these strings: "process" starts a child, "in-process" registers without a
// socket, and any other value falls to the socket case.
INSTANTIATE_TEST_SUITE_P(Servers, ConnectionCalls, ::testing::Values("in-process", "socket", "process"));

TEST(ConnectionThreads, CallsThatCallBackThroughAnotherProgramDoNotDeadlock)
{
    auto a = serveHere(QStringLiteral("TestRelayA"));
    ASSERT_TRUE(a);
    PeerProcess b({QStringLiteral("serve"), QStringLiteral("TestRelayB")});
    ASSERT_TRUE(b.isReady());
    auto proxy = testProxyForName(QStringLiteral("TestRelayA"));
    ASSERT_TRUE(proxy);
    // This thread -> A's connection thread -> B -> A's connection thread (still waiting) -> B.
    const QString route = proxy->relay({QStringLiteral("TestRelayB"), QStringLiteral("TestRelayA"), QStringLiteral("TestRelayB")},
                                       QStringLiteral("x"));
    const QString self = QString::number(::getpid()), other = QString::number(b.pid());
    // Each hop adds its process id after the inner call returns, so the route reads from the
    // innermost hop outwards: B, this process, B, this process. Here %1 is B and %2 is this
    // process.
    EXPECT_EQ(route, QStringLiteral("x@%1@%2@%1@%2").arg(other, self));
}

TEST(ConnectionThreads, CallsThatCallBackThroughTwoOtherProgramsDoNotDeadlock)
{
    // A waits for B; the callback comes from C, which A does not wait for: it belongs to
    // A's call all the same.
    auto a = serveHere(QStringLiteral("TestChainA"));
    ASSERT_TRUE(a);
    PeerProcess b({QStringLiteral("serve"), QStringLiteral("TestChainB")});
    PeerProcess c({QStringLiteral("serve"), QStringLiteral("TestChainC")});
    ASSERT_TRUE(b.isReady());
    ASSERT_TRUE(c.isReady());
    std::shared_ptr<Connection> connection;
    auto proxy = testProxyForName(QStringLiteral("TestChainA"), &connection);
    ASSERT_TRUE(proxy);
    // The budget is in milliseconds and the time-out in seconds. With the limit set, a deadlock
    // shows up as an exception and not as a hang.
    connection->setReplyTimeout(testBudget(20000) / 1000.0);
    const QString route = proxy->relay({QStringLiteral("TestChainB"), QStringLiteral("TestChainC"), QStringLiteral("TestChainA")},
                                       QStringLiteral("x"));
    const QString self = QString::number(::getpid());
    // The calls go A, B, C, A, and the ids are added on the way back: this process, C, B, this
    // process. The first arg() fills both places marked %1.
    EXPECT_EQ(route, QStringLiteral("x@%1@%2@%3@%1").arg(self).arg(c.pid()).arg(b.pid()));
}

TEST(ConnectionThreads, AWaitingThreadServesItsCallsCallbacksAndLeavesOtherRequestsQueued)
{
    // The waiting side records, in order, what its thread serves.
    struct Waiter : TestService {
        QString echo(const QString& text) override
        {
            note(text);
            return text;
        }
        QString callBack(std::shared_ptr<TestCallbackProtocol> object, const QString& text) override
        {
            // This thread's wait runs inside the call: an echo recorded before "answered" was
            // therefore served during the wait, and a note recorded after it was served once the
            // wait was over.
            const QString answer = object->callback(text);
            note(QStringLiteral("answered"));
            return answer;
        }
    };
    auto server = Connection::registerName(QStringLiteral("TestWaiter"), Connection::Scope::InProcess);
    ASSERT_TRUE(server);
    auto waiter = std::make_shared<Waiter>();
    // The test keeps its own reference to the service, so it can read the recorded notes directly
    // instead of through another request.
    server->setRootObject<TestProtocol>(waiter);
    server->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
    server->runInNewThread();

    std::shared_ptr<Connection> connection;
    auto proxy = testProxyForName(QStringLiteral("TestWaiter"), &connection);
    ASSERT_TRUE(proxy);
    connection->setReplyTimeout(testBudget(10000) / 1000.0);
    // Runs on this thread while the waiter waits for it: first other requests reach the
    // waiter's queue, from another thread and another connection; then the callback calls
    // the waiter again, which serves it inside its wait, ahead of them.
    struct Caller : TestCallbackProtocol {
        std::shared_ptr<TestProtocol> waiter;
        std::shared_ptr<TestProtocol> other; // kept: a closed connection's requests go unserved
        QString callback(const QString& text) override
        {
            // Joining makes sure both notes have been sent before the echo below. They are oneway,
            // so the thread can finish although the waiter has not served them; waiting for
            // answers here would never end.
            std::thread([this] {
                other = testProxyForName(QStringLiteral("TestWaiter"));
                other->note(QStringLiteral("unrelated 1"));
                other->note(QStringLiteral("unrelated 2"));
            }).join();
            // This goes out from within the waiter's call and so carries its conversation, which
            // is what lets it pass the two notes sent earlier.
            return waiter->echo(QStringLiteral("callback ") + text);
        }
    };
    auto caller = std::make_shared<Caller>();
    caller->waiter = proxy;
    EXPECT_EQ(proxy->callBack(caller, QStringLiteral("x")), QStringLiteral("callback x"));
    // callBack() may return before the two unrelated notes are served, so the count is polled: the
    // echo, "answered" and two notes make 4.
    EXPECT_TRUE(waitFor([&] { return waiter->notes().size() == 4; }));
    EXPECT_EQ(waiter->notes(),
              QStringList({QStringLiteral("callback x"), QStringLiteral("answered"), QStringLiteral("unrelated 1"),
                           QStringLiteral("unrelated 2")}));
    server->invalidate();
}

TEST(ConnectionThreads, APeerThatNeverStopsSendingDoesNotStarveTheServingThreadsTimers)
{
    // Starts a timer on the serving thread with the first note it serves, and serves
    // more slowly than the sender sends: the socket always has more to read.
    struct TimerStarter : TestService {
        // Atomic because the timer fires on the serving thread while the test's thread polls it,
        // which are two threads in the first round below.
        std::atomic<bool> fired{false};
        std::unique_ptr<QTimer> timer;
        qint32 note(const QString&) override
        {
            // Made inside the first note and not in a constructor, because a QTimer belongs to the
            // thread that creates it and fires from that thread's event loop.
            if (!timer) {
                timer = std::make_unique<QTimer>();
                timer->setSingleShot(true);
                QObject::connect(timer.get(), &QTimer::timeout, [this] { fired = true; });
                timer->start(5);
            }
            // Spins for 20 microseconds per note instead of sleeping, so the serving thread stays
            // busy throughout.
            QElapsedTimer busy;
            busy.start();
            while (busy.nsecsElapsed() < 20000) {
            }
            return 0;
        }
    };
    // The two rounds cover both ways of serving: a connection thread, and the thread that
    // registered the name, which here is the test's own.
    for (const bool ownThread : {true, false}) {
        SCOPED_TRACE(ownThread ? "served on a connection thread" : "served on the registering thread");
        const QString name = ownThread ? QStringLiteral("TestFloodThread") : QStringLiteral("TestFloodHere");
        auto server = Connection::registerName(name);
        ASSERT_TRUE(server);
        auto service = std::make_shared<TimerStarter>();
        server->setRootObject<TestProtocol>(service);
        server->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
        if (ownThread)
            server->runInNewThread();
        std::atomic<bool> stop{false};
        std::thread sender([&] {
            // The proxy is looked up on the sending thread. When the lookup fails the loop ends at
            // once, and the missing timer then fails the test.
            auto proxy = testProxyForName(name);
            while (proxy && !stop)
                proxy->note(QStringLiteral("x"));
        });
        // In the second round the notes and the timer are both served on this thread, while it
        // waits here.
        EXPECT_TRUE(waitFor([&] { return service->fired.load(); }, 3000));
        // The sender uses stop and name by reference, so it is stopped and joined before they go
        // out of scope at the end of the round.
        stop = true;
        sender.join();
        server->invalidate(); // what is still queued goes unserved
    }
}

TEST(ConnectionThreads, RequestsAreServedOnTheConnectionThread)
{
    auto server = Connection::registerName(QStringLiteral("TestThread"));
    ASSERT_TRUE(server);
    struct ThreadRecorder : TestService {
        // Answers with the address of the serving QThread as a number, which the test can compare
        // with its own thread and with a second answer.
        QString echo(const QString&) override { return QString::number(quintptr(QThread::currentThread())); }
    };
    server->setRootObject<TestProtocol>(std::make_shared<ThreadRecorder>());
    server->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
    server->runInNewThread();
    auto proxy = testProxyForName(QStringLiteral("TestThread"));
    const QString first = proxy->echo({});
    EXPECT_NE(first, QString::number(quintptr(QThread::currentThread())));
    // A second call must land on the same thread: requests are not spread over new ones.
    EXPECT_EQ(proxy->echo({}), first);
}

TEST(ConnectionDeath, KilledPeerPostsDeathAndProxiesRaise)
{
    PeerProcess peer({QStringLiteral("serve"), QStringLiteral("TestDeath")});
    ASSERT_TRUE(peer.isReady());
    std::shared_ptr<Connection> connection;
    auto proxy = testProxyForName(QStringLiteral("TestDeath"), &connection);
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->processId(), peer.pid());

    int deaths = 0;
    // Observes this one connection, so the death of a connection left from another test is not
    // counted.
    const auto token = NotificationCenter::defaultCenter()->addObserver(
        Connection::DidDieNotification, connection.get(), [&deaths](const auto&) { ++deaths; });
    peer.kill();
    EXPECT_TRUE(waitFor([&] { return deaths == 1; }));
    // The observer writes to the local deaths, so it is removed before that variable goes.
    NotificationCenter::defaultCenter()->removeObserver(token);
    EXPECT_FALSE(connection->isValid());
    EXPECT_EQ(exceptionName([&] { proxy->echo(QStringLiteral("x")); }), NSObjectInaccessibleException);
    // A oneway call raises as well, although its caller waits for no answer: the connection is
    // already known to be invalid.
    EXPECT_EQ(exceptionName([&] { proxy->note(QStringLiteral("x")); }), NSObjectInaccessibleException);
}

TEST(ConnectionDeath, OnewayMessagesAPeerSentJustBeforeItEndedAreServed)
{
    // Served on this thread, whose sockets the I/O thread reads: the peer's notes and then
    // the end of its connection are all read before this thread serves the first note.
    auto server = Connection::registerName(QStringLiteral("TestLastWords"));
    ASSERT_TRUE(server);
    auto service = std::make_shared<TestService>();
    server->setRootObject<TestProtocol>(service);
    server->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
    // The child sends its 20 notes and ends by itself. Its exit is awaited next, so nothing more
    // can come from it when this thread starts to wait.
    PeerProcess peer({QStringLiteral("notes"), QStringLiteral("TestLastWords"), QStringLiteral("20")});
    ASSERT_TRUE(peer.isReady()) << peer.firstLine().toStdString();
    EXPECT_EQ(peer.waitForExit(), 0);
    // Until the connection's death is told here, this thread serves nothing of its peer: a
    // wait of no conversation runs only what is not a peer's request.
    bool died = false;
    // The connection made for the peer is not at hand here, so the observer listens to every
    // sender and picks by name. Once set, died stays set.
    const auto token = NotificationCenter::defaultCenter()->addObserver(
        Connection::DidDieNotification, nullptr, [&died](const NotificationCenter::Notification& notification) {
            died = died || static_cast<const Connection*>(notification.sender)->name() == QLatin1String("TestLastWords");
        });
    const std::shared_ptr<ThreadQueue> queue = ThreadQueue::current();
    // An empty conversation has peer 0 and id 0, which includes() matches with no request. Tasks
    // without an origin still run, so the death notice arrives while the notes stay queued.
    EXPECT_TRUE(queue->waitUntil([&died] { return died; },
                                 ThreadQueue::Clock::now() + std::chrono::milliseconds(testBudget(5000)), {}));
    NotificationCenter::defaultCenter()->removeObserver(token);
    // Nothing served yet shows that the death was told first, which is the order this test depends
    // on.
    EXPECT_EQ(service->notes(), QStringList());
    QStringList expected;
    for (int i = 0; i < 20; ++i)
        expected << QString::number(i);
    // Outside the wait the notes may run again. All 20 must come, in the order sent, although
    // their connection is already dead.
    EXPECT_TRUE(waitFor([&] { return service->notes().size() == expected.size(); }));
    EXPECT_EQ(service->notes(), expected);
    server->invalidate();
}

TEST(ConnectionDeath, AConnectionKeptPastTheApplicationEndsCleanly)
{
    auto server = serveHere(QStringLiteral("TestKept"));
    ASSERT_TRUE(server);
    PeerProcess peer({QStringLiteral("keep"), QStringLiteral("TestKept")});
    ASSERT_TRUE(peer.isReady());
    // The child reports that it holds the connection, and only then is its exit checked; a crash
    // on the way out would give another exit code.
    EXPECT_EQ(peer.readLine(), QStringLiteral("kept"));
    EXPECT_EQ(peer.waitForExit(), 0) << "a normal exit with code 0";
}

TEST(ConnectionDeath, ConnectionsInvalidatedOnAThreadThatEndsAreReleased)
{
    // Their death notices are queued for the thread that served them, which ends unserved.
    std::weak_ptr<Connection> listener, client;
    std::thread([&] {
        auto server = Connection::registerName(QStringLiteral("TestReleased"), Connection::Scope::InProcess);
        ASSERT_TRUE(server);
        server->setRootObject<TestProtocol>(std::make_shared<TestService>());
        auto link = Connection::connectionWithRegisteredName(QStringLiteral("TestReleased"));
        ASSERT_TRUE(link);
        listener = server;
        client = link;
        server->invalidate();
    }).join();
    EXPECT_TRUE(listener.expired());
    EXPECT_TRUE(client.expired());
}

TEST(ThreadQueues, AQueueWhoseThreadHasEndedHoldsNoTaskAndStillRemovesSockets)
{
    std::shared_ptr<ThreadQueue> queue;
    // The copy taken here keeps the queue object alive after its thread is gone, so the calls
    // below reach a queue in its detached state.
    std::thread([&queue] { queue = ThreadQueue::current(); }).join();

    auto held = std::make_shared<int>(1);
    const std::weak_ptr<int> weak = held;
    bool ran = false;
    // The pointer is moved into the task, which makes the task its sole owner: weak expires only
    // if the task itself was destroyed and not just left unrun.
    queue->post([held = std::move(held), &ran] { ran = true; });
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(ran);

    // The step that closes a removed socket runs at once: no thread is left to run it.
    bool removed = false;
    // The number was never added to this queue, so there is nothing to unwatch; the point is that
    // the follow-up step runs before removeSocket() returns.
    queue->removeSocket(12345, [&removed] { removed = true; });
    EXPECT_TRUE(removed);
}

TEST(ConnectionDeath, PeerDyingDuringACallRaisesAtOnce)
{
    PeerProcess peer({QStringLiteral("serve"), QStringLiteral("TestDying")});
    ASSERT_TRUE(peer.isReady());
    auto proxy = testProxyForName(QStringLiteral("TestDying"));
    // Killed once it is serving the call.
    QString served;
    // This thread is blocked in the call, so another one waits for the child's line and then kills
    // it.
    std::thread killer([&peer, &served] {
        served = peer.readLine();
        peer.kill();
    });
    EXPECT_EQ(exceptionName([&] { proxy->sleepFor(10000); }), NSObjectInaccessibleException);
    // The join comes before served is read, since the other thread writes it.
    killer.join();
    EXPECT_EQ(served, QStringLiteral("sleeping"));
}

TEST(ConnectionTimeouts, ReplyTimeOutRaises)
{
    auto server = serveHere(QStringLiteral("TestTimeout"));
    std::shared_ptr<Connection> connection;
    auto proxy = testProxyForName(QStringLiteral("TestTimeout"), &connection);
    // The limit is 50 ms and the service sleeps for 800 ms. Raising in under 700 ms shows that the
    // limit ended the call and not the answer.
    connection->setReplyTimeout(0.05);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(exceptionName([&] { proxy->sleepFor(800); }), NSPortTimeoutException);
    EXPECT_LT(timer.elapsed(), 700);
    // A late answer is dropped; the next call gets its own answer.
    connection->setReplyTimeout(-1);
    EXPECT_EQ(proxy->echo(QStringLiteral("next")), QStringLiteral("next"));
}

TEST(ConnectionTimeouts, RequestTimeOutRaisesWhenThePeerStopsReading)
{
    PeerProcess peer({QStringLiteral("serve"), QStringLiteral("TestStalled")});
    ASSERT_TRUE(peer.isReady());
    std::shared_ptr<Connection> connection;
    auto proxy = testProxyForName(QStringLiteral("TestStalled"), &connection);
    ::kill(pid_t(peer.pid()), SIGSTOP);
    // A stopped process keeps its socket open but reads nothing, so sends succeed until the
    // buffers are full; from then on this limit applies, 100 ms.
    connection->setRequestTimeout(0.1);
    const QString big(256 * 1024, QLatin1Char('x'));
    QString raised = QStringLiteral("none");
    // How much the buffers hold is not fixed, so notes of 262144 characters are sent until one
    // raises. The bound of 200 ends the loop if none ever does.
    for (int i = 0; i < 200 && raised == QLatin1String("none"); ++i)
        raised = exceptionName([&] { proxy->note(big); });
    EXPECT_EQ(raised, NSPortTimeoutException);
    ::kill(pid_t(peer.pid()), SIGCONT);
}
