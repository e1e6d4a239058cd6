#include <gtest/gtest.h>

#include "platform/NotificationCenter.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "platform/ipc/tests/IpcTestSupport.h"
#include "platform/ipc/tests/TestProtocols.h"

#include <QElapsedTimer>
#include <QThread>

#include <signal.h>

#include <thread>

namespace {

using Notification = DistributedNotificationCenter::Notification;

DistributedNotificationCenter* center()
{
    return DistributedNotificationCenter::defaultCenter();
}

// A payload as it travels on a notification stream: its length, then itself.
QByteArray frame(const QByteArray& payload)
{
    QByteArray out(4, 0);
    qToBigEndian(quint32(payload.size()), out.data());
    return out + payload;
}

// The next "got ..." line of an observing peer, or empty.
QString nextNotification(PeerProcess& peer, int milliseconds = 5000)
{
    return peer.readLine(milliseconds);
}

}

TEST(DistributedNotifications, ReachEveryObserverOfTheNameWithThePostersUid)
{
    PeerProcess first({QStringLiteral("observe"), QStringLiteral("Test.event")});
    PeerProcess second({QStringLiteral("observe"), QStringLiteral("Test.event")});
    PeerProcess other({QStringLiteral("observe"), QStringLiteral("Test.other")});
    ASSERT_TRUE(first.isReady() && second.isReady() && other.isReady());

    QList<Notification> received;
    DistributedNotificationCenter::Token token = 0;
    ASSERT_TRUE(center()->addObserver(QStringLiteral("Test.event"), [&](const Notification& n) { received << n; }, {}, &token));
    const QVariantMap userInfo{{QStringLiteral("index"), 7},
                               {QStringLiteral("selectorName"), QStringLiteral("sessionEnded")},
                               {QStringLiteral("list"), QVariantList{1.5, true, QByteArray("\0\1", 2)}},
                               {QStringLiteral("date"), QDateTime::fromSecsSinceEpoch(1000, Qt::UTC)}};
    center()->postNotification(QStringLiteral("Test.event"), QStringLiteral("sender"), userInfo);
    const QString expected = QStringLiteral("got Test.event|sender|%1|7").arg(::geteuid());
    EXPECT_EQ(nextNotification(first), expected);
    EXPECT_EQ(nextNotification(second), expected);
    EXPECT_TRUE(nextNotification(other, 200).isEmpty());

    ASSERT_TRUE(waitFor([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0].userInfo, userInfo);
    EXPECT_EQ(received[0].senderPid, ::getpid());

    // Order is kept, and a notification posted by another process arrives with its pid.
    PeerProcess poster({QStringLiteral("post"), QStringLiteral("Test.event"), QStringLiteral("peer"), QStringLiteral("20")});
    ASSERT_EQ(poster.readLine(), QStringLiteral("posted"));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(nextNotification(first), QStringLiteral("got Test.event|peer|%1|%2").arg(::geteuid()).arg(i));
    ASSERT_TRUE(waitFor([&] { return received.size() == 21; }));
    EXPECT_EQ(received.last().senderPid, poster.pid());
    center()->removeObserver(token);
}

TEST(DistributedNotifications, UsersReachOnlyRootAndThemselves)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run peers as other users";
    if (!peerProgramRunsAs(kTestUid))
        GTEST_SKIP() << "the build tree cannot be reached by uid " << kTestUid << ", so no peer can run as that user";
    const uid_t otherUid = kTestUid + 1;
    openTestRootTo(kTestUid);
    openTestRootTo(otherUid);
    PeerProcess anyone({QStringLiteral("observe"), QStringLiteral("Test.event")});
    PeerProcess rootOnly({QStringLiteral("observe"), QStringLiteral("Test.event"), QString::number(IpcRuntime::rootUid())});
    PeerProcess user({QStringLiteral("observe"), QStringLiteral("Test.event")}, kTestUid);
    ASSERT_TRUE(anyone.isReady() && rootOnly.isReady() && user.isReady());

    // A user's post reaches root's observers, but not one that accepts only root, and
    // never another user's.
    PeerProcess forger({QStringLiteral("post"), QStringLiteral("Test.event"), QStringLiteral("forged")}, otherUid);
    ASSERT_EQ(forger.readLine(), QStringLiteral("posted"));
    EXPECT_EQ(nextNotification(anyone), QStringLiteral("got Test.event|forged|%1|0").arg(otherUid));
    EXPECT_TRUE(nextNotification(rootOnly, 300).isEmpty());
    EXPECT_TRUE(nextNotification(user, 100).isEmpty());

    // Root reaches everyone; a post for one user reaches only that user's observers.
    center()->postNotification(QStringLiteral("Test.event"), QStringLiteral("to-user"), {}, QList<uid_t>{kTestUid});
    EXPECT_EQ(nextNotification(user), QStringLiteral("got Test.event|to-user|0|0"));
    center()->postNotification(QStringLiteral("Test.event"), QStringLiteral("all"));
    EXPECT_EQ(nextNotification(rootOnly), QStringLiteral("got Test.event|all|0|0"));
    EXPECT_EQ(nextNotification(user), QStringLiteral("got Test.event|all|0|0"));
    EXPECT_EQ(nextNotification(anyone), QStringLiteral("got Test.event|all|0|0")) << "the user's post came first";
}

TEST(DistributedNotifications, AStalledObserverNeverBlocksThePoster)
{
    LogCapture log;
    PeerProcess stalled({QStringLiteral("observe"), QStringLiteral("Test.flood")});
    PeerProcess live({QStringLiteral("observe"), QStringLiteral("Test.flood")});
    ASSERT_TRUE(stalled.isReady() && live.isReady());
    ::kill(pid_t(stalled.pid()), SIGSTOP);

    const QVariantMap bulky{{QStringLiteral("payload"), QByteArray(16 * 1024, 'x')}};
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 1000; ++i)
        center()->postNotification(QStringLiteral("Test.flood"), QString::number(i), bulky);
    EXPECT_LT(timer.elapsed(), testBudget(3000));
    EXPECT_FALSE(center()->flush(300)) << "the stalled observer's queue cannot drain";
    EXPECT_TRUE(waitFor([&] { return log.text().contains(QStringLiteral("stalled observer")); }));
    // The live observer still gets what is posted.
    center()->postNotification(QStringLiteral("Test.flood"), QStringLiteral("final"));
    QString line;
    while (!(line = live.readLine()).isEmpty() && !line.contains(QLatin1String("|final|")))
        ;
    EXPECT_EQ(line, QStringLiteral("got Test.flood|final|%1|0").arg(::geteuid()));
    ::kill(pid_t(stalled.pid()), SIGCONT);
}

// Posts are written by the posting thread while the stream is idle and by the I/O thread
// while it is behind; the observer sees one order either way.
TEST(DistributedNotifications, EveryPostArrivesInOrderWhetherTheStreamIsIdleOrBehind)
{
    PeerProcess observer({QStringLiteral("observe"), QStringLiteral("Test.order")});
    ASSERT_TRUE(observer.isReady());
    const QVariantMap bulky{{QStringLiteral("payload"), QByteArray(16 * 1024, 'x')}};
    const auto post = [&](const QString& object) { center()->postNotification(QStringLiteral("Test.order"), object, bulky); };
    QStringList expected;
    const auto postNumbered = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            post(QString::number(i));
            expected << QString::number(i);
        }
    };
    postNumbered(0, 5);
    ::kill(pid_t(observer.pid()), SIGSTOP);
    postNumbered(5, 60); // beyond what the socket holds, within the queue's bound
    ::kill(pid_t(observer.pid()), SIGCONT);
    postNumbered(60, 120);
    // What is queued so far is written before the next burst, so that a slow observer on a
    // loaded machine does not take the burst beyond the queue's bound.
    ASSERT_TRUE(center()->flush(testBudget(5000)));

    // Two threads at once: each one's posts keep their order.
    std::thread other([&] {
        for (int i = 0; i < 100; ++i)
            post(QStringLiteral("b%1").arg(i));
    });
    for (int i = 0; i < 100; ++i)
        post(QStringLiteral("a%1").arg(i));
    other.join();
    ASSERT_TRUE(center()->flush(testBudget(5000)));

    QStringList numbered;
    int nextA = 0;
    int nextB = 0;
    for (int received = 0; received < 320; ++received) {
        const QString line = nextNotification(observer);
        ASSERT_FALSE(line.isEmpty()) << "after " << received << " notifications";
        const QString object = line.section(QLatin1Char('|'), 1, 1);
        if (object.startsWith(QLatin1Char('a')))
            EXPECT_EQ(object, QStringLiteral("a%1").arg(nextA++));
        else if (object.startsWith(QLatin1Char('b')))
            EXPECT_EQ(object, QStringLiteral("b%1").arg(nextB++));
        else
            numbered << object;
    }
    EXPECT_EQ(numbered, expected);
    EXPECT_TRUE(nextNotification(observer, 200).isEmpty());
}

// Posts that follow one another closely go out together; each observer still gets every
// one, in order, and a post after a quiet spell goes out by itself.
TEST(DistributedNotifications, ABurstReachesEveryObserverWholeAndInOrder)
{
    PeerProcess first({QStringLiteral("observe"), QStringLiteral("Test.burst")});
    PeerProcess second({QStringLiteral("observe"), QStringLiteral("Test.burst")});
    ASSERT_TRUE(first.isReady() && second.isReady());
    const auto postBurst = [](int from, int to) {
        for (int i = from; i < to; ++i)
            center()->postNotification(QStringLiteral("Test.burst"), QString::number(i));
    };
    const auto expectArrivals = [](PeerProcess& observer, int from, int to) {
        for (int i = from; i < to; ++i)
            ASSERT_EQ(nextNotification(observer), QStringLiteral("got Test.burst|%1|%2|0").arg(i).arg(::geteuid()));
    };
    // The first post opens the streams; the burst then finds them idle.
    postBurst(0, 1);
    ASSERT_TRUE(center()->flush(testBudget(5000)));
    postBurst(1, 200);
    ASSERT_TRUE(center()->flush(testBudget(5000)));
    expectArrivals(first, 0, 200);
    expectArrivals(second, 0, 200);

    QThread::msleep(50);
    postBurst(200, 201);
    expectArrivals(first, 200, 201);
    expectArrivals(second, 200, 201);
    EXPECT_TRUE(nextNotification(first, 200).isEmpty());

    // A program that posts a burst and ends at once still has all of it written.
    PeerProcess ending({QStringLiteral("post-and-end"), QStringLiteral("Test.burst"), QStringLiteral("end"), QStringLiteral("100")});
    ASSERT_TRUE(ending.isReady());
    ASSERT_EQ(ending.waitForExit(), 0);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(nextNotification(first), QStringLiteral("got Test.burst|end|%1|%2").arg(::geteuid()).arg(i));
}

TEST(DistributedNotifications, DeadObserverSocketsAreRemoved)
{
    const QString folder = IpcRuntime::rootNotificationFolder();
    ASSERT_TRUE(IpcRuntime::ensureFolder(folder, 0755, nullptr));
    const QString stale = folder + QStringLiteral("/999999");
    ASSERT_TRUE(makeStaleSocket(stale));
    center()->postNotification(QStringLiteral("Test.any"));
    EXPECT_TRUE(waitFor([&] { return !QFile::exists(stale); }));
}

TEST(DistributedNotifications, BadInputIsDroppedAndTheObserverGoesOn)
{
    LogCapture log;
    QStringList received;
    DistributedNotificationCenter::Token token = 0;
    ASSERT_TRUE(center()->addObserver({}, [&](const Notification& n) { received << n.name; }, {}, &token));
    center()->postNotification(QStringLiteral("Test.record"), {}, {{QStringLiteral("r"), codableVariant(TestRecord())}});
    EXPECT_TRUE(log.text().contains(QStringLiteral("not a property list")));

    const QString path = center()->observerSocketPath();
    const int fd = UnixSocket::connectTo(path, false);
    ASSERT_GE(fd, 0);
    SequentialEncoder withRecord;
    withRecord.encodeObject(QStringLiteral("Test.forged"));
    withRecord.encodeObject(QVariant());
    withRecord.encodeObject(QVariantMap{{QStringLiteral("r"), codableVariant(TestRecord())}});
    const QByteArray good = frame(DistributedNotificationCenter::encodeNotification(QStringLiteral("Test.good"), {}, {}));
    const QByteArray input = frame(QByteArray("\x07\x00", 2)) + frame(withRecord.data()) + good;
    ASSERT_EQ(::write(fd, input.constData(), size_t(input.size())), input.size());
    ASSERT_TRUE(waitFor([&] { return received.contains(QStringLiteral("Test.good")); }));
    EXPECT_FALSE(received.contains(QStringLiteral("Test.forged")));
    EXPECT_TRUE(log.text().contains(QStringLiteral("Dropped a damaged notification")));
    ::close(fd);
    center()->removeObserver(token);
}

// A notification nobody here observes is read no further than its name: its damaged rest
// goes unnoticed, while the observed one after it arrives.
TEST(DistributedNotifications, WhatNobodyObservesIsNotDecoded)
{
    LogCapture log;
    QStringList received;
    DistributedNotificationCenter::Token token = 0;
    ASSERT_TRUE(center()->addObserver(QStringLiteral("Test.wanted"), [&](const Notification& n) { received << n.name; },
                                      {}, &token));
    const int fd = UnixSocket::connectTo(center()->observerSocketPath(), false);
    ASSERT_GE(fd, 0);
    SequentialEncoder unwanted;
    unwanted.encodeObject(QStringLiteral("Test.unwanted"));
    const QByteArray damagedRest = unwanted.data() + QByteArray("\x07\x00", 2);
    SequentialEncoder wantedButDamaged;
    wantedButDamaged.encodeObject(QStringLiteral("Test.wanted"));
    const QByteArray input = frame(damagedRest) +
                             frame(DistributedNotificationCenter::encodeNotification(QStringLiteral("Test.unwanted"), {}, {})) +
                             frame(DistributedNotificationCenter::encodeNotification(QStringLiteral("Test.wanted"), {}, {}));
    ASSERT_EQ(::write(fd, input.constData(), size_t(input.size())), input.size());
    ASSERT_TRUE(waitFor([&] { return received.contains(QStringLiteral("Test.wanted")); }));
    EXPECT_EQ(received, QStringList {QStringLiteral("Test.wanted")});
    EXPECT_FALSE(log.text().contains(QStringLiteral("Dropped a damaged notification")));

    // An observed name with a damaged rest is still refused aloud.
    const QByteArray damaged = frame(wantedButDamaged.data() + QByteArray("\x07\x00", 2));
    ASSERT_EQ(::write(fd, damaged.constData(), size_t(damaged.size())), damaged.size());
    ASSERT_TRUE(waitFor([&] { return log.text().contains(QStringLiteral("Dropped a damaged notification")); }));
    EXPECT_EQ(received.size(), 1);
    ::close(fd);
    center()->removeObserver(token);
}

TEST(DistributedNotifications, ObserversThatComeOrGoBetweenPostsAreSeenByTheNextPost)
{
    const QString folder = IpcRuntime::rootNotificationFolder();
    ASSERT_TRUE(IpcRuntime::ensureFolder(folder, 0755, nullptr));
    const QString expected = QStringLiteral("got Test.arrival|%2|%1|0").arg(::geteuid());
    center()->postNotification(QStringLiteral("Test.arrival"), QStringLiteral("before"));

    // An observer that starts after a post is reached by the next one.
    PeerProcess first({QStringLiteral("observe"), QStringLiteral("Test.arrival")});
    ASSERT_TRUE(first.isReady());
    center()->postNotification(QStringLiteral("Test.arrival"), QStringLiteral("first"));
    EXPECT_EQ(nextNotification(first), expected.arg(QStringLiteral("first")));

    // One that goes is dropped: its socket is removed, and one that comes instead is reached.
    const QString firstSocket = folder + QLatin1Char('/') + QString::number(first.pid());
    ASSERT_TRUE(QFile::exists(firstSocket));
    first.kill();
    PeerProcess second({QStringLiteral("observe"), QStringLiteral("Test.arrival")});
    ASSERT_TRUE(second.isReady());
    center()->postNotification(QStringLiteral("Test.arrival"), QStringLiteral("second"));
    EXPECT_EQ(nextNotification(second), expected.arg(QStringLiteral("second")));
    center()->postNotification(QStringLiteral("Test.arrival"), QStringLiteral("again"));
    EXPECT_EQ(nextNotification(second), expected.arg(QStringLiteral("again")));
    EXPECT_TRUE(waitFor([&] { return !QFile::exists(firstSocket); }));

    // The folder removed and made again (a new runtime folder) is listed afresh, also while
    // a socket still bound in the old one keeps it alive, which inotify then never reports.
    second.kill();
    QString error;
    const int pinning = UnixSocket::listenAt(folder + QStringLiteral("/pinning"), 0600, &error);
    ASSERT_GE(pinning, 0) << error.toStdString();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(IpcRuntime::ensureFolder(folder, 0755, nullptr));
    center()->postNotification(QStringLiteral("Test.arrival"), QStringLiteral("empty"));
    PeerProcess third({QStringLiteral("observe"), QStringLiteral("Test.arrival")});
    ASSERT_TRUE(third.isReady());
    center()->postNotification(QStringLiteral("Test.arrival"), QStringLiteral("third"));
    EXPECT_EQ(nextNotification(third), expected.arg(QStringLiteral("third")));
    ::close(pinning);

    // A post while the folder is not there at all; the observer that makes it is reached.
    third.kill();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    center()->postNotification(QStringLiteral("Test.arrival"), QStringLiteral("none"));
    PeerProcess fourth({QStringLiteral("observe"), QStringLiteral("Test.arrival")});
    ASSERT_TRUE(fourth.isReady());
    center()->postNotification(QStringLiteral("Test.arrival"), QStringLiteral("fourth"));
    EXPECT_EQ(nextNotification(fourth), expected.arg(QStringLiteral("fourth")));
}

// Root posts into a user's folder only to what is what it seems: a socket of that user,
// not a link, where a process of that user listens; and to no more than a few of them, so
// that a folder stuffed with links or with sockets that never read costs root nothing
// much and never makes it write where the user cannot.
TEST(DistributedNotifications, RootReachesOnlyAFewOfTheUsersOwnListenersInTheirFolder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run peers as other users";
    if (!peerProgramRunsAs(kTestUid))
        GTEST_SKIP() << "the build tree cannot be reached by uid " << kTestUid << ", so no peer can run as that user";
    openTestRootTo(kTestUid);
    PeerProcess user({QStringLiteral("observe"), QStringLiteral("Test.planted")}, kTestUid);
    ASSERT_TRUE(user.isReady());
    const QString folder = IpcRuntime::userNotificationFolder(kTestUid);

    // Root's own socket in a folder the user cannot reach; one in the user's folder that
    // looks like the user's but where root listens.
    const QString secretPath = qEnvironmentVariable("KAVRO_ROOT") + QStringLiteral("/rootonly/secret");
    QString error;
    const int secret = listenerOnlyRootReaches(secretPath, &error);
    ASSERT_GE(secret, 0) << error.toStdString();
    const QString disguised = folder + QStringLiteral("/1");
    const int disguisedListener = UnixSocket::listenAt(disguised, 0600, &error);
    ASSERT_GE(disguisedListener, 0) << error.toStdString();
    ASSERT_EQ(::chown(QFile::encodeName(disguised).constData(), kTestUid, kTestUid), 0);
    // The user's own: thousands of links to root's socket and to the user's observer, and
    // more sockets that never read than a post reaches. Named after the observer's socket,
    // so that it comes first among the user's sockets.
    QStringList links;
    for (int i = 0; i < 3000; ++i)
        links << folder + QStringLiteral("/link%1").arg(i);
    ASSERT_TRUE(linksMadeAs(kTestUid, secretPath, links));
    ASSERT_TRUE(linksMadeAs(kTestUid, folder + QLatin1Char('/') + QString::number(user.pid()),
                            {folder + QStringLiteral("/mirror")}));
    QStringList neverReading;
    for (int i = 0; i < 100; ++i)
        neverReading << folder + QStringLiteral("/never%1").arg(i);
    const std::vector<int> stalled = socketsListeningAs(kTestUid, neverReading);
    ASSERT_EQ(stalled.size(), size_t(neverReading.size()));

    // Counted once posting has set itself up (its thread, its watch of the folders).
    center()->postNotification(QStringLiteral("Test.warmup"), {}, {}, QList<uid_t>{IpcRuntime::rootUid()});
    ASSERT_TRUE(center()->flush(testBudget(5000)));
    const int descriptorsBefore = openDescriptorCount();
    for (int i = 0; i < 20; ++i)
        center()->postNotification(QStringLiteral("Test.planted"), QString::number(i), {}, QList<uid_t>{kTestUid});
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(nextNotification(user), QStringLiteral("got Test.planted|%1|0|0").arg(i));
    EXPECT_TRUE(nextNotification(user, 200).isEmpty()) << "reached once, not again through a link";
    EXPECT_LE(openDescriptorCount() - descriptorsBefore, DistributedNotificationCenter::kMaxObserversPerFolder);
    // Root's socket is never connected to; the disguised one is left at once, unwritten.
    EXPECT_EQ(receivedOn(secret).connections, 0);
    EXPECT_EQ(receivedOn(disguisedListener).bytes, 0);
    int reached = 0;
    for (int fd : stalled) {
        const Received received = receivedOn(fd);
        reached += received.connections;
        EXPECT_EQ(received.bytes > 0, received.connections > 0);
    }
    EXPECT_EQ(reached, DistributedNotificationCenter::kMaxObserversPerFolder - 2)
        << "the observer and the disguised socket come first";
    for (int fd : stalled)
        ::close(fd);
    ::close(secret);
    ::close(disguisedListener);
}

namespace {

// Takes the connection waiting on the listening socket: the poster's stream as its
// observer sees it; -1 when none came in time.
int acceptedStream(int listening)
{
    int accepted = -1;
    waitFor([&] { return (accepted = ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0; });
    return accepted;
}

// Whether the poster closed the stream (whatever it wrote before read and dropped).
bool closedByPoster(int stream)
{
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(stream, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
        ;
    return n == 0;
}

}

// A stream lives only while its socket is in its folder's listing: the next post closes the
// stream to a name that has gone, and to a user's folder that has gone with its runtime
// folder, though their listeners still live and nothing was ever written to fail.
TEST(DistributedNotifications, AStreamIsClosedOnceItsSocketIsNoLongerListed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make sockets as another user";
    openTestRootTo(kTestUid);
    const QString userRuntime = QFileInfo(IpcRuntime::userFolder(kTestUid)).path();
    const QString userFolder = IpcRuntime::userNotificationFolder(kTestUid);
    ASSERT_TRUE(QDir().mkpath(userFolder));
    for (const QString& made : {IpcRuntime::userFolder(kTestUid), userFolder}) {
        ASSERT_EQ(::chown(QFile::encodeName(made).constData(), kTestUid, kTestUid), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(made).constData(), 0700), 0);
    }
    const QString rootFolder = IpcRuntime::rootNotificationFolder();
    ASSERT_TRUE(IpcRuntime::ensureFolder(rootFolder, 0755, nullptr));

    struct Case {
        const char* what;
        uid_t owner;
        QString path;
        std::function<bool()> unlist;
    };
    const QString rootSocket = rootFolder + QStringLiteral("/leaving");
    const QString userSocket = userFolder + QStringLiteral("/leaving");
    const std::vector<Case> cases{
        {"its name removed", IpcRuntime::rootUid(), rootSocket, [&] { return QFile::remove(rootSocket); }},
        {"the user's runtime folder removed", kTestUid, userSocket,
         [&] { return QDir(userRuntime).removeRecursively(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<int> listening = socketsListeningAs(c.owner, {c.path});
        ASSERT_EQ(listening.size(), 1u);
        const QList<uid_t> to{c.owner};
        center()->postNotification(QStringLiteral("Test.leaving"), QStringLiteral("listed"), {}, to);
        const int stream = acceptedStream(listening[0]);
        ASSERT_GE(stream, 0);
        EXPECT_FALSE(closedByPoster(stream));
        ASSERT_TRUE(c.unlist());
        center()->postNotification(QStringLiteral("Test.leaving"), QStringLiteral("gone"), {}, to);
        EXPECT_TRUE(waitFor([&] { return closedByPoster(stream); }));
        ::close(stream);
        ::close(listening[0]);
    }
}

// Sockets that come and go in a folder, never accepting, cost the poster no more streams
// than one listing holds, however long it goes on; an observer there all along gets every post.
TEST(DistributedNotifications, SocketsComingAndGoingKeepThePostersStreamsBounded)
{
    const QString folder = IpcRuntime::rootNotificationFolder();
    ASSERT_TRUE(IpcRuntime::ensureFolder(folder, 0755, nullptr));
    PeerProcess observer({QStringLiteral("observe"), QStringLiteral("Test.churn")});
    ASSERT_TRUE(observer.isReady());
    const QString expected = QStringLiteral("got Test.churn|%2|%1|0").arg(::geteuid());
    center()->postNotification(QStringLiteral("Test.churn"), QStringLiteral("first"));
    ASSERT_EQ(nextNotification(observer), expected.arg(QStringLiteral("first")));
    ASSERT_TRUE(center()->flush(testBudget(5000)));
    const int descriptorsBefore = openDescriptorCount();

    constexpr int kRounds = 40;
    constexpr int kSocketsARound = 8;
    int mostAdded = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<int> listening;
        QStringList paths;
        for (int i = 0; i < kSocketsARound; ++i) {
            paths << folder + QStringLiteral("/churn%1-%2").arg(round).arg(i);
            QString error;
            listening.push_back(UnixSocket::listenAt(paths.last(), 0600, &error));
            ASSERT_GE(listening.back(), 0) << error.toStdString();
        }
        center()->postNotification(QStringLiteral("Test.churn"), QString::number(round));
        ASSERT_EQ(nextNotification(observer), expected.arg(round));
        ASSERT_TRUE(center()->flush(testBudget(5000)));
        for (int i = 0; i < kSocketsARound; ++i) {
            ASSERT_TRUE(QFile::remove(paths[i]));
            ::close(listening[size_t(i)]);
        }
        mostAdded = std::max(mostAdded, openDescriptorCount() - descriptorsBefore);
    }
    EXPECT_LE(mostAdded, kSocketsARound + 1) << "descriptors added at most over " << kRounds << " rounds";
}

// An observer that ends normally takes its socket with it, even when it exits as the
// daemons do, with no static destructors; one that starts removes the sockets of observers
// that were killed, and nothing else: not a live listener's, not one named after a live
// process (which may be between its bind and its listen), not a link.
TEST(DistributedNotifications, ObserversRemoveTheirOwnSocketAndThoseOfDeadObservers)
{
    const QString folder = IpcRuntime::rootNotificationFolder();
    ASSERT_TRUE(IpcRuntime::ensureFolder(folder, 0755, nullptr));
    const auto present = [](const QString& path) {
        struct stat status {};
        return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
    };
    PeerProcess killed({QStringLiteral("observe"), QStringLiteral("Test.sweep")});
    ASSERT_TRUE(killed.isReady());
    const QString killedSocket = folder + QLatin1Char('/') + QString::number(killed.pid());
    killed.kill();
    ASSERT_TRUE(present(killedSocket));
    QString error;
    const QString live = folder + QStringLiteral("/live");
    const int liveListener = UnixSocket::listenAt(live, 0600, &error);
    ASSERT_GE(liveListener, 0) << error.toStdString();
    const QString ofLiveProcess = folder + QStringLiteral("/1");
    ASSERT_TRUE(makeStaleSocket(ofLiveProcess));
    const QString outside = qEnvironmentVariable("KAVRO_ROOT") + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(makeStaleSocket(outside + QStringLiteral("/dead")));
    const QString link = folder + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/dead"), link));

    PeerProcess ending({QStringLiteral("observe-and-end"), QStringLiteral("Test.sweep")});
    ASSERT_TRUE(ending.isReady()) << ending.firstLine().toStdString();
    const QString endingSocket = folder + QLatin1Char('/') + QString::number(ending.pid());
    EXPECT_FALSE(present(killedSocket));
    EXPECT_TRUE(present(live));
    EXPECT_TRUE(present(ofLiveProcess));
    EXPECT_TRUE(present(link));
    EXPECT_TRUE(present(outside + QStringLiteral("/dead")));
    ASSERT_EQ(ending.waitForExit(), 0);
    EXPECT_FALSE(present(endingSocket));

    ::close(liveListener);
    for (const QString& path : {live, ofLiveProcess, link})
        QFile::remove(path);
}
