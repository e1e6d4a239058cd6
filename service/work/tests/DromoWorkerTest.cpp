/*
 * These tests run the real polling worker against a scripted appliance and check what reaches the
 * service manager. A script of getWork answers goes into the simulator, the worker's thread polls
 * it, and each item it dispatches travels over an in-process connection to a recording object that
 * the test reads back. Time comes from a test clock that moves when a test advances it, so a test
 * waits for the thread to begin a pause, checks its length and then steps over it. Scripts must be
 * in place before polling starts. The worker is a process-wide singleton, so it has to be stopped
 * before the next test or round starts it again.
 */
#include "service/work/KRDromoWorker.h"

#include "core/protocols/SharingClientProtocol.h"
#include "core/util/KRConnectionAuthenticator.h"
#include "core/util/KRConstants.h"
#include "platform/Clock.h"
#include "platform/ipc/Connection.h"
#include "service/protocol/ClientServlet.h"
#include "service/protocol/UserServlet.h"
#include "service/transfer/KRRestoreOrder.h"
#include "service/work/KRWorkListSpill.h"
#include "testing/PrivateMount.h"
#include "testing/ApplianceSimulator.h"
#include "testing/LogRecorder.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <atomic>
#include <cmath>
#include <mutex>

#include <sys/mount.h>

namespace {

// The simulator and the servlets are both given this key; the two sides have to agree for polls to
// be answered.
const QByteArray kKey = "poller key";
// With fault code 0 this text counts towards the appliance being gone; with code 7 it does not, as
// the cases of the failure test show.
const QString kAuthFault = QStringLiteral("org.apache.xmlrpc.AuthenticationFailed");

// What the service manager received: the selector and its arguments, records as their
// type name and dictionary form.
struct Received {
    QString selector;
    QVariantList arguments;
};

// Adds the type name under "$record", so two records of different types with equal dictionaries
// still compare unequal. Expected values go through the same function, which keeps both sides in
// one form.
template <class R>
QVariant recorded(const char* type, const R& record)
{
    QVariantMap map = record.hashtable();
    map.insert(QStringLiteral("$record"), QString::fromLatin1(type));
    return map;
}

// Serves the handlers' messages and the two of the service's own on "KavroService" in
// the process, recording each.
class RecordingService : public SharingClientProtocol {
public:
    void fileDelete(const QString& s, const QString& r) override { add("fileDelete:withRelPath:", {s, r}); }
    void fileDeleteWithCookie(const QString& s, const QString& r, const QVariant& c) override
    {
        add("fileDelete:withRelPath:withConfirmationCookie:", {s, r, c});
    }
    void fileDeleteWithTimestamp(const QString& s, const QString& r, const QVariant& t, const QVariant& c) override
    {
        add("fileDelete:withRelPath:withTimestamp:withConfirmationCookie:", {s, r, t, c});
    }
    void fileGet(const QString& s, const QString& r, const QString& u) override
    {
        add("fileGet:withRelPath:withLiaisonUrl:", {s, r, u});
    }
    void fileGetThumbnail(const QString& s, const QString& r, qint32 w, qint32 h) override
    {
        add("fileGetThumbnail:withRelPath:withWidth:withHeight:", {s, r, w, h});
    }
    void fileList(const QString& m, const QString& r, const QVariant& t, const QVariantList& l) override
    {
        add("fileList:withRelPath:withToken:withList:", {m, r, t, l});
    }
    void filePut(const QString& s, const QString& r, const QVariantMap& a, const QString& u) override
    {
        add("filePut:withRelPath:withFileAttributes:withLiaisonUrl:", {s, r, a, u});
    }
    // The explicit QVariant makes the whole list a single argument. Bare braces around a list
    // could be taken as a copy of it, and the elements would then appear as separate arguments.
    void filesPut(const QVariantList& l) override { add("filesPut:", {QVariant(l)}); }
    // The order as its file holds it; the file is the handler's to remove, or to keep while
    // it works through the order (keepOrders).
    std::atomic<bool> keepOrders{false};
    // Reads the order to its end before removing it, then records the entries as one list, so a
    // test can compare them with the list it scripted. It runs on the connection's thread, which
    // is why keepOrders is atomic.
    void filesPutFromOrder(const QString& path) override
    {
        QVariantList entries;
        // An order that cannot be opened is still recorded, with an empty list: the selector then
        // matches and the comparison of arguments fails.
        if (const std::shared_ptr<KRRestoreOrder> order = KRRestoreOrder::open(path, nullptr)) {
            QVariant entry;
            quint64 index = 0;
            while (order->next(&entry, &index))
                entries.append(entry);
            if (!keepOrders)
                order->remove();
        }
        add("filesPutFromOrder:", {QVariant(entries)});
    }
    void filesPutTooLarge(const QString& s, qint64 n) override { add("filesPutTooLarge:count:", {s, n}); }
    void fileSetAttrs(const QString& s, const QString& r, const QVariantMap& a) override
    {
        add("fileSetAttrs:withRelPath:withFileAttributes:", {s, r, a});
    }
    void filesGet(const QVariantList& l) override { add("filesGet:", {QVariant(l)}); }
    void monitorAvailable(const MonitorInfo& m) override { add("monitorAvailable:", {recorded("MonitorInfo", m)}); }
    void monitorDeleted(const QString& m) override { add("monitorDeleted:", {m}); }
    void remoteUserCreated(const UserInfo& u) override { add("remoteUserCreated:", {recorded("UserInfo", u)}); }
    void setAlertInfo(const AlertInfo& a) override { add("setAlertInfo:", {recorded("AlertInfo", a)}); }
    void setAlertList(const QVariant& l) override { add("setAlertList:", {l}); }
    void setApplianceInfo(const ApplianceInfo& a) override
    {
        add("setApplianceInfo:", {recorded("ApplianceInfo", a)});
    }
    void setShareInfo(const ShareInfo& s) override { add("setShareInfo:", {recorded("ShareInfo", s)}); }
    void setSubscriptionInfo(const SubscriptionInfo& s) override
    {
        add("setSubscriptionInfo:", {recorded("SubscriptionInfo", s)});
    }
    void setCompletedFiles(const QVariant& l) override { add("setCompletedFiles:", {l}); }
    void setCompletedFilesList(const QVariant& f, const QVariant& l) override { add("setCompletedFiles:list:", {f, l}); }
    void localUserCreated(const UserInfo& u) override { add("localUserCreated:", {recorded("UserInfo", u)}); }
    void clientCreated(const ClientInfo& c) override { add("clientCreated:", {recorded("ClientInfo", c)}); }
    void getChanges(qint32 n) override { add("getChanges:", {n}); }

    // This message and updateShares: are not part of SharingClientProtocol, so they override
    // nothing and reach the object only through the entries added in protocolTable().
    void deviceTimedOut() { add("deviceTimedOut", {}); }
    void updateShares(const QVariantList& shares)
    {
        // Keeps just the ids, in the order sent. An element that does not hold a ShareInfo is left
        // out, so a wrongly typed share shows up as a missing id.
        QVariantList ids;
        for (const QVariant& share : shares)
            if (const ShareInfo* record = codableFromVariant<ShareInfo>(share))
                ids.append(record->getId());
        add("updateShares:", {QVariant(ids)});
    }

    // Builds the dispatch table once, on first use; a function-local static is initialised by one
    // thread while others wait. It takes the shared protocol's methods and appends the service's
    // own two.
    static const ProtocolTable<RecordingService>& protocolTable()
    {
        static const ProtocolTable<RecordingService> table = [] {
            QList<IpcMethod> methods = SharingClientProtocol::methodsFor<RecordingService>();
            // Oneway messages give the sender no sign that they were handled, so tests wait on
            // received() or selectors() before comparing. InProcessOnly matches the connection,
            // which is registered with in-process scope.
            constexpr IpcOptions internal{.oneway = true, .callers = IpcCallers::InProcessOnly};
            methods.append(ipcMethod("deviceTimedOut", &RecordingService::deviceTimedOut, internal));
            methods.append(ipcMethod("updateShares:", &RecordingService::updateShares, internal));
            // The factory returns null because no object is created per connection: the fixture
            // hands over its own instance with setRootObject, and that is the one the tests
            // inspect.
            return ProtocolTable<RecordingService>(
                "RecordingService",
                [](const std::shared_ptr<Connection>&, quint64) { return std::shared_ptr<RecordingService>(); },
                methods);
        }();
        return table;
    }

    // Returns a copy taken under the lock, so a test can walk through it while the connection's
    // thread goes on appending.
    QList<Received> received() const
    {
        std::lock_guard locker(m_lock);
        return m_received;
    }
    QStringList selectors() const
    {
        // Takes no lock here, since received() does. Holding m_lock around that call would
        // deadlock, as std::mutex is not recursive. Two calls in a row are separate snapshots and
        // may differ if a message arrives between them.
        QStringList list;
        for (const Received& r : received())
            list.append(r.selector);
        return list;
    }

    void clear()
    {
        std::lock_guard locker(m_lock);
        m_received.clear();
    }

private:
    // The one place that appends. Handlers call it on the connection's thread, and the order of
    // the list is the order of arrival.
    void add(const char* selector, const QVariantList& arguments)
    {
        std::lock_guard locker(m_lock);
        m_received.append({QString::fromLatin1(selector), arguments});
    }
    mutable std::mutex m_lock;
    QList<Received> m_received;
};

// Wraps a result in the form the simulator's script uses for a successful answer; tagged() turns
// the QVariant into JSON.
QJsonObject value(const QVariant& v)
{
    return QJsonObject{{"value", ApplianceSimulator::tagged(v)}};
}

// An item of work is a map of a method name and its argument list. The arguments are positional,
// so tests vary their number to choose between handlers or to provoke an error.
QJsonObject work(const QString& method, const QVariantList& args)
{
    return value(QVariantMap{{"method", method}, {"args", args}});
}

// The argument is in milliseconds while the pauses read from the worker are in seconds:
// sleepFor(1500) is seen as a pause of 1.5.
QJsonObject sleepFor(int milliseconds)
{
    return work(QStringLiteral("sleep"), {milliseconds});
}

// A fault is an answer in its own right, code first and text second, unlike kTransportFailure,
// where the HTTP request itself fails.
QJsonObject fault(int code, const QString& text)
{
    return QJsonObject{{"fault", QJsonArray{code, text}}};
}

// An HTTP error status fails the transfer itself (a dropped connection would be tried
// again by libcurl on a fresh one).
const QJsonObject kTransportFailure{{"http", 500}};
// Ends a script: the thread then rests 600 s between polls.
const QJsonObject kRest = sleepFor(600000);

class DromoWorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KAVRO_START_SIMULATOR(simulator, ApplianceSimulator::answering(true, kKey));
        // The test clock must be in use before the worker starts, since its waits are measured on
        // it. It begins at zero: one test compares monotonicSeconds() with the plain sum of the
        // waits passed.
        Clock::useTestClock();
        connection = Connection::registerName(kKavroServiceConnectionName, Connection::Scope::InProcess);
        ASSERT_TRUE(connection);
        // The object and the delegate are set before the connection's thread runs, so no message
        // can arrive while either is absent.
        connection->setRootObject<RecordingService>(service);
        connection->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
        connection->runInNewThread();
    }
    void TearDown() override
    {
        // The thread goes first, because it still uses the connection and waits on the test clock;
        // both may change only once it has ended.
        worker->stop();
        // The connection is null when registering the name failed, since TearDown also runs after
        // a fatal failure in SetUp, and in the test that drops it on purpose.
        if (connection)
            connection->invalidate();
        Clock::useSystemClock();
    }

    // Replaces the whole script, so methods other than getWork have to be passed in more. The
    // answers are used in order and the last one is repeated: a script of just sleepFor(60000)
    // keeps the worker polling once a minute.
    void script(const QJsonArray& getWork, const QJsonObject& more = {})
    {
        QJsonObject s = ApplianceSimulator::answering(true, kKey);
        QJsonObject methods = more;
        methods["client.getWork"] = getWork;
        s["methods"] = methods;
        simulator.setScript(s);
    }

    // Gives the worker fresh servlets, then starts the thread and releases it with
    // sessionStarted(); without that last call the thread waits and sends no poll.
    void startPolling()
    {
        auto client = std::make_shared<ClientServlet>();
        auto user = std::make_shared<UserServlet>();
        for (ServletObject* servlet : std::initializer_list<ServletObject*>{client.get(), user.get()}) {
            servlet->setUrlAsString(simulator.url(QStringLiteral("/kavro/Session1")));
            servlet->setUserName(QStringLiteral("C1"));
            servlet->setKey(kKey);
        }
        worker->setClientServlet(client);
        worker->setUserServlet(user);
        // Read before start(). Taken afterwards, the first pause could already be included in the
        // count, and nextPause() would wait for one that does not come while the clock stands
        // still.
        pausesSeen = worker->pausesBegun();
        pending = -1;
        worker->start();
        worker->sessionStarted();
    }

    // The length of the next wait the thread begins; its clock stands still meanwhile.
    double nextPause()
    {
        // The limit of 20000 is real time, independent of the test clock. On a timeout the test is
        // marked as failed but goes on, and the length returned is then that of an older pause.
        EXPECT_TRUE(waitFor([&] { return worker->pausesBegun() > pausesSeen; }, 20000));
        pausesSeen = worker->pausesBegun();
        return worker->currentPause();
    }

    // Lets the thread run its waits until it begins one of that length; answers the
    // waits passed on the way.
    QList<double> runUntilPause(double seconds)
    {
        // The matching wait is not stepped over: the thread stays in it, and the clock excludes
        // it. This bypasses pending, so call it only while pending is negative; otherwise it would
        // wait for a second pause while the thread still sits in the first.
        QList<double> passed;
        for (int i = 0; i < 50; ++i) {
            const double pause = nextPause();
            // Lengths are doubles worked out by the worker, so they are matched within a small
            // tolerance. The limit of 50 waits turns a pause that never comes into a failure
            // instead of an endless loop.
            if (std::fabs(pause - seconds) < 1e-9)
                return passed;
            passed.append(pause);
            Clock::advance(pause);
        }
        ADD_FAILURE() << "no wait of " << seconds << " s";
        return passed;
    }

    // Lets the thread run its waits until the clock has reached that time; returns with
    // the thread in its next wait.
    void runUntil(double seconds)
    {
        // Steps over whole waits, so the clock may end past the target. The closing awaitPause()
        // matters: once the thread is in its next wait, the calls of the last cycle have been made
        // and can be counted.
        for (int i = 0; i < 1000 && Clock::monotonicSeconds() < seconds; ++i) {
            Clock::advance(awaitPause());
            pending = -1;
        }
        awaitPause();
    }
    double awaitPause()
    {
        // Remembers a pause already seen, so asking twice does not wait for a second one. Whoever
        // advances the clock past it must set pending back to -1.
        if (pending < 0)
            pending = nextPause();
        return pending;
    }
    // Lets the thread run its waits until the condition holds.
    bool runUntil(const std::function<bool()>& condition)
    {
        // Tests the condition before touching the clock, then again once the thread is waiting,
        // with 50 ms of real time for a message still on its way through the connection. Only then
        // is the pause stepped over. When it returns true, pending may still hold the current
        // pause, so the caller should go on with awaitPause().
        for (int i = 0; i < 50; ++i) {
            if (condition())
                return true;
            const double pause = awaitPause();
            if (waitFor(condition, 50))
                return true;
            Clock::advance(pause);
            pending = -1;
        }
        return false;
    }

    // Covers the simulator's whole life: a new script does not empty it, so a test with several
    // rounds has to subtract the number it saw before.
    QStringList methods() const { return simulator.requestedMethods(); }

    ApplianceSimulator simulator;
    std::shared_ptr<RecordingService> service = std::make_shared<RecordingService>();
    std::shared_ptr<Connection> connection;
    KRDromoWorker* worker = KRDromoWorker::getInstance();
    // The number of pauses already accounted for; the worker's own counter exceeding it means a
    // new pause has begun.
    quint64 pausesSeen = 0;
    // The length of the pause the thread is in, or -1 when none has been fetched since the clock
    // last moved.
    double pending = -1;
};

// Sends one item per case in a single run, so it checks the order of delivery as well as the
// mapping from method names to selectors.
TEST_F(DromoWorkerTest, WorkItemsReachTheirHandlersWithTheirArguments)
{
    const QVariantMap attributes{{"versionId", "V1"}, {"size", 12}};
    const QVariantMap monitor{{"id", "M1"}, {"name", "Docs"}};
    const QVariantMap user{{"id", "U1"}, {"name", "al"}};
    const QVariantMap alert{{"id", "A1"}};
    const QVariantMap appliance{{"serial", "SN1"}, {"name", "Box"}};
    const QVariantMap share{{"id", "S1"}, {"name", "Holiday"}};
    const QVariantMap subscription{{"id", "B1"}, {"shareId", "S1"}};
    const QVariantMap client{{"id", "C9"}, {"name", "laptop"}};
    const QVariantList list{QVariantMap{{"relpath", "a"}}, QVariantMap{{"relpath", "b"}}};
    struct Case {
        QString method;
        QVariantList args;
        QString selector; // empty: nothing is sent
        QVariantList sent;
    };
    // The number of arguments picks the handler for fileDelete (two, three or four) and
    // setCompletedFiles (one or two), and one too many drops the item. fileGet instead ignores a
    // fourth argument. filesPut arrives as filesPutFromOrder:, yet with the same list, since the
    // recorder reads the order's file back.
    const QList<Case> cases{
        {"syncagent.fileDelete", {"B1", "d/f"}, "fileDelete:withRelPath:", {"B1", "d/f"}},
        {"syncagent.fileDelete", {"B1", "d/f", "K"}, "fileDelete:withRelPath:withConfirmationCookie:",
         {"B1", "d/f", "K"}},
        {"syncagent.fileDelete", {"B1", "d/f", 1234, "K"},
         "fileDelete:withRelPath:withTimestamp:withConfirmationCookie:", {"B1", "d/f", 1234, "K"}},
        {"syncagent.fileDelete", {"B1", "d/f", 1, "K", "extra"}, "", {}},
        {"syncagent.fileGet", {"B1", "d/f", "http://x/1", "ignored"}, "fileGet:withRelPath:withLiaisonUrl:",
         {"B1", "d/f", "http://x/1"}},
        {"syncagent.fileGetThumbnail", {"B1", "p.jpg", 64, 48}, "fileGetThumbnail:withRelPath:withWidth:withHeight:",
         {"B1", "p.jpg", 64, 48}},
        {"syncagent.fileList", {"M1", "d", "T", list}, "fileList:withRelPath:withToken:withList:",
         {"M1", "d", "T", list}},
        {"syncagent.fileSetAttrs", {"B1", "d/f", attributes}, "fileSetAttrs:withRelPath:withFileAttributes:",
         {"B1", "d/f", attributes}},
        {"syncagent.filesPut", {QVariant(list)}, "filesPutFromOrder:", {QVariant(list)}},
        {"syncagent.filesGet", {QVariant(list)}, "filesGet:", {QVariant(list)}},
        {"syncagent.monitorAvailable", {monitor}, "monitorAvailable:",
         {recorded("MonitorInfo", MonitorInfo::monitorInfoWithDictionary(monitor))}},
        {"syncagent.monitorDeleted", {"M1"}, "monitorDeleted:", {"M1"}},
        {"syncagent.remoteUserCreated", {user}, "remoteUserCreated:",
         {recorded("UserInfo", UserInfo::userInfoWithDictionary(user))}},
        {"syncagent.setAlertInfo", {alert}, "setAlertInfo:",
         {recorded("AlertInfo", AlertInfo::alertInfoWithDictionary(alert))}},
        {"syncagent.setAlertList", {QVariant(list)}, "setAlertList:", {QVariant(list)}},
        {"syncagent.setApplianceInfo", {appliance}, "setApplianceInfo:",
         {recorded("ApplianceInfo", ApplianceInfo::applianceInfoWithDictionary(appliance))}},
        {"syncagent.setShareInfo", {share}, "setShareInfo:",
         {recorded("ShareInfo", ShareInfo::shareInfoWithDictionary(share))}},
        {"syncagent.setSubscriptionInfo", {subscription}, "setSubscriptionInfo:",
         {recorded("SubscriptionInfo", SubscriptionInfo::subscriptionInfoWithDictionary(subscription))}},
        {"syncagent.localUserCreated", {user}, "localUserCreated:",
         {recorded("UserInfo", UserInfo::userInfoWithDictionary(user))}},
        {"syncagent.clientCreated", {client}, "clientCreated:",
         {recorded("ClientInfo", ClientInfo::clientInfoWithDictionary(client))}},
        {"syncagent.setCompletedFiles", {QVariant(list)}, "setCompletedFiles:", {QVariant(list)}},
        {"syncagent.setCompletedFiles", {"S1", list}, "setCompletedFiles:list:", {"S1", list}},
        {"syncagent.setCompletedFiles", {"S1", list, "extra"}, "", {}},
        {"syncagent.getChanges", {50}, "getChanges:", {50}},
        // Names are matched exactly; anything else is dropped.
        {"syncagent.FileGet", {"B1", "d/f", "u"}, "", {}},
        {"syncagent.unknown", {"B1"}, "", {}},
        // Too few arguments: logged, nothing sent, polling goes on.
        {"syncagent.fileGet", {"B1", "d/f"}, "", {}},
        {"syncagent.monitorAvailable", {}, "", {}},
    };
    // Answers and expectations are built in one pass. Cases with an empty selector add an answer
    // but no expectation, so anything sent for them would shift the recorded lists and fail the
    // comparison.
    QJsonArray answers;
    QStringList expectedSelectors;
    QList<QVariantList> expectedArguments;
    for (const Case& c : cases) {
        answers.append(work(c.method, c.args));
        if (!c.selector.isEmpty()) {
            expectedSelectors.append(c.selector);
            expectedArguments.append(c.sent);
        }
    }
    answers.append(kRest);
    script(answers);
    LogRecorder log;
    startPolling();

    const QList<double> passed = runUntilPause(600);
    // Every item costs one cycle pause, nothing else.
    EXPECT_EQ(passed, QList<double>(cases.size(), 0.005));
    // The last poll may be over before the connection's thread has recorded the final message,
    // hence the wait. It asks for at least the expected number, so that surplus messages are
    // caught by the next comparison.
    ASSERT_TRUE(waitFor([&] { return service->received().size() >= expectedSelectors.size(); }));
    EXPECT_EQ(service->selectors(), expectedSelectors);
    const QList<Received> received = service->received();
    // The shorter length bounds the loop, because a failed EXPECT on the selectors does not end
    // the test and the two lists may then differ in size.
    for (qsizetype i = 0; i < std::min(received.size(), expectedArguments.size()); ++i)
        EXPECT_EQ(received[i].arguments, expectedArguments[i]) << received[i].selector.toStdString();
    // One poll for each case and one for the closing rest: dropped and faulty items cause neither
    // a repeated poll nor a missing one.
    EXPECT_EQ(methods(), QStringList(cases.size() + 1, QStringLiteral("client.getWork")));
    // The two lines come from the two cases with too few arguments: fileGet with two and
    // monitorAvailable with none.
    EXPECT_EQ(log.lines().filter(QStringLiteral("NSRangeException")).size(), 2) << log.lines().join('\n').toStdString();
}

TEST_F(DromoWorkerTest, SleepAnswersAndDownloadOrdersSetTheWaitBeforeTheNextPoll)
{
    script({sleepFor(1500), sleepFor(0), work("sleep", {}),
            work("syncagent.filePut", {"B1", "d/f", QVariantMap{{"versionId", "V1"}}, "http://x/2"}), kRest});
    startPolling();
    // 1.5 s; none at all for 0; the usual 5 ms for a "sleep" without its argument; the
    // download order's 0.5 s, then the cycle's 5 ms.
    EXPECT_EQ(runUntilPause(600), (QList<double>{1.5, 0.005, 0.5, 0.005}));
    // The sleep of 0 leaves no entry in the list of pauses, so the number of polls is what proves
    // that its answer was fetched: four answers and the rest make five.
    EXPECT_EQ(methods().size(), 5);
    // A 600 s rest is spent on the clock: no poll until it has passed.
    EXPECT_EQ(Clock::monotonicSeconds(), 1.5 + 0.005 + 0.5 + 0.005);
    // Stops 1 ms short of the 600 s, gives the thread 100 ms of real time to poll wrongly, then
    // adds the missing millisecond. This pins the end of the rest from both sides.
    Clock::advance(599.999);
    EXPECT_FALSE(waitFor([&] { return methods().size() > 5; }, 100));
    Clock::advance(0.001);
    EXPECT_TRUE(waitFor([&] { return methods().size() == 6; }));
}

// Two counted failures with no success between them make the worker report deviceTimedOut.
// Transport errors and authentication faults with code 0 count; other faults neither count nor
// reset, so failure, fault with code 7, failure logs 1 and then 2.
TEST_F(DromoWorkerTest, CountedFailuresDeclareTheApplianceGone)
{
    struct Case {
        const char* name;
        QJsonArray answers;
        QStringList counts; // the failure counts logged, in order
        // How many faults are logged as plain errors, without touching the count.
        qsizetype uncounted;
        bool timedOut;
    };
    const QList<Case> cases{
        {"a success resets the count", {kTransportFailure, sleepFor(1), kTransportFailure, kRest}, {"1", "1"}, 0, false},
        {"a fault with another code counts nothing",
         {kTransportFailure, fault(7, kAuthFault + " bad signature"), kTransportFailure}, {"1", "2"}, 1, true},
        {"two authentication faults", {fault(0, kAuthFault), fault(0, kAuthFault)}, {"1", "2"}, 0, true},
        {"other faults are never counted", {fault(0, "org.apache.xmlrpc.Other"), fault(3, "x"), kRest}, {}, 2, false},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject s = ApplianceSimulator::answering(true, kKey);
        s["methods"] = QJsonObject{{"client.getWork", c.answers}};
        s["round"] = ++round;
        simulator.setScript(s);
        service->clear();
        // Earlier rounds have left their requests in the simulator, so this round's polls are
        // measured from here.
        const qsizetype before = methods().size();
        LogRecorder log;
        startPolling();
        if (c.timedOut) {
            ASSERT_TRUE(runUntil([&] { return service->selectors().contains("deviceTimedOut"); }));
            const qsizetype polls = methods().size();
            // The worker used up exactly the scripted answers, so it gave up at the second counted
            // failure, neither earlier nor after a further poll.
            EXPECT_EQ(polls - before, c.answers.size());
            // From then on the thread only sleeps in long waits that stop() ends, never
            // waking every few milliseconds, and never polls again.
            Clock::advance(awaitPause());
            pending = -1;
            EXPECT_EQ(awaitPause(), 3600);
            // 60 s is well within the 3600 s wait. A thread that woke more often would begin
            // another pause here and raise pausesBegun().
            Clock::advance(60);
            EXPECT_FALSE(waitFor([&] { return worker->pausesBegun() > pausesSeen; }, 200));
            EXPECT_EQ(methods().size(), polls);
            EXPECT_EQ(service->selectors(), QStringList{"deviceTimedOut"});
            EXPECT_EQ(log.lines().filter("Dromo went down. Disconnecting").size(), 1);
        } else {
            runUntilPause(600);
            EXPECT_EQ(methods().size() - before, c.answers.size());
            EXPECT_TRUE(service->selectors().isEmpty());
        }
        EXPECT_EQ(log.lines().filter("getWork request failed with the following error").size(), c.uncounted);
        QStringList counts;
        const QString marker = QStringLiteral("getWork request timed out. Increasing timeout count = ");
        // Takes the text after the marker, which is the count, from each matching line. Comparing
        // the list in order shows a reset as "1", "1" and a rise as "1", "2".
        for (const QString& line : log.lines()) {
            if (line.contains(marker))
                counts.append(line.mid(line.indexOf(marker) + marker.size()));
        }
        EXPECT_EQ(counts, c.counts);
        // The next round gives the worker new servlets and starts it again, so the thread must
        // have ended by then.
        worker->stop();
    }
}

TEST_F(DromoWorkerTest, FailedPollsWaitHalfASecondAndSkipTheReports)
{
    // Far past the share-list period while the count is 1: no share list until a poll
    // has succeeded.
    script({kTransportFailure, kRest},
           QJsonObject{{"user.listShares", QJsonArray{value(QVariantList{QVariantMap{{"id", "S1"}}})}}});
    startPolling();
    EXPECT_EQ(nextPause(), 0.5);
    // Steps over the 0.5 s wait and also puts the clock beyond the 90 s after which a share list
    // is due. The next cycle still has to be a poll, because the failure count is 1.
    Clock::advance(100);
    EXPECT_EQ(runUntilPause(600), (QList<double>{0.005}));
    EXPECT_EQ(methods(), (QStringList{"client.getWork", "client.getWork"}));
    // The successful poll has reset the count, so after the rest the overdue share list comes
    // first and the poll one cycle later.
    Clock::advance(600);
    runUntilPause(600);
    EXPECT_EQ(methods(), (QStringList{"client.getWork", "client.getWork", "user.listShares", "client.getWork"}));
}

TEST_F(DromoWorkerTest, SharesEveryNinetySecondsAndTheHealthReportAfterHalfAnHourOfMachineTime)
{
    const QStringList poll{"client.getWork"};
    // Each poll is answered with a minute's sleep, so the thread looks at its timers about once a
    // minute and the reports can be late by up to that much.
    script({sleepFor(60000)},
           QJsonObject{{"user.listShares",
                        QJsonArray{value(QVariantList{QVariantMap{{"id", "S1"}}, QVariantMap{{"id", "S2"}}})}},
                       {"client.submitHealthReport", QJsonArray{value(true)}}});
    // The machine has run for 10 minutes when the session starts.
    Clock::advance(600);
    startPolling();
    // Polls at 0 and 60 s; more than 90 s after the start the share list, then a poll.
    runUntil(600 + 120.001);
    // Worked through: polls at 600 and 660 s; at 720 s the session is 120 s old, more than 90, so
    // the share list takes that cycle; after 5 ms the next poll follows at 720.005 s. The target
    // of 720.001 s makes the helper run that last short pause too.
    EXPECT_EQ(methods(), (QStringList{"client.getWork", "client.getWork", "user.listShares", "client.getWork"}));
    ASSERT_TRUE(waitFor([&] { return !service->received().isEmpty(); }));
    EXPECT_EQ(service->selectors(), QStringList{"updateShares:"});
    EXPECT_EQ(service->received().first().arguments, QVariantList{QVariant(QVariantList{"S1", "S2"})});

    // Each cycle does one thing; the clock stands still within it. The health report is
    // the first cycle once the machine has run for more than 30 minutes, and comes again
    // 30 minutes after it.
    QList<double> reports;
    // One turn of the loop is one cycle: advance past the pause, note the time, wait until the
    // thread pauses again, then take the requests made in between. The turn limit ends the loop
    // even if the clock hardly moves.
    for (int i = 0; i < 200 && Clock::monotonicSeconds() < 3700; ++i) {
        const qsizetype before = methods().size();
        Clock::advance(awaitPause());
        pending = -1;
        const double cycleTime = Clock::monotonicSeconds();
        awaitPause();
        // Exactly one request may be new. Two would mean that a report and a poll shared a cycle,
        // none that a cycle did nothing.
        const QStringList done = methods().mid(before);
        ASSERT_EQ(done.size(), 1) << done.join(',').toStdString() << " at " << cycleTime;
        if (done.first() == QLatin1String("client.submitHealthReport"))
            reports.append(cycleTime);
    }
    ASSERT_EQ(reports.size(), 2);
    EXPECT_GT(reports[0], 1800);
    // The report is due after 1800 s, but a sleep of 60 s may just have begun; the extra 0.01 s
    // leaves room for the short pauses between cycles.
    EXPECT_LE(reports[0], 1800 + 60.01);
    EXPECT_GT(reports[1] - reports[0], 1800);
    EXPECT_LE(reports[1] - reports[0], 1800 + 60.01);
}

TEST_F(DromoWorkerTest, TheHealthReportGoesOutAtOnceOnAMachineThatRanLonger)
{
    script({kRest}, QJsonObject{{"client.submitHealthReport", QJsonArray{value(true)}}});
    // Advanced before polling starts, to 7200 s: the half hour is measured on the machine's clock
    // and not from the start of the session, so the report precedes even the first poll.
    Clock::advance(2 * 3600);
    startPolling();
    runUntilPause(600);
    EXPECT_EQ(methods(), (QStringList{"client.submitHealthReport", "client.getWork"}));
}

TEST_F(DromoWorkerTest, WithoutTheServiceManagerItemsGoNowhereAndPollingStillEnds)
{
    // Resetting the pointer as well keeps TearDown from invalidating the connection a second time.
    connection->invalidate();
    connection.reset();
    script({work("syncagent.monitorDeleted", {"M1"}), kTransportFailure, kTransportFailure});
    LogRecorder log;
    startPolling();
    // With nobody to receive deviceTimedOut, the log line is the sign that the worker has given
    // up.
    ASSERT_TRUE(runUntil([&] { return !log.lines().filter("Dromo went down. Disconnecting").isEmpty(); }));
    // Three polls show that the undeliverable item did not count as a failure; had it counted, the
    // first transport failure would have been the second and ended the polling.
    EXPECT_EQ(methods(), QStringList(3, QStringLiteral("client.getWork")));
    EXPECT_EQ(log.lines().filter("Cannot reach the service manager").size(), 1);
    // Giving up ends the polling, not the thread, which goes on waiting until stop() is called.
    EXPECT_TRUE(worker->isRunning());
}

TEST_F(DromoWorkerTest, StopEndsTheThreadWhileItWaitsForTheSessionOrSleeps)
{
    script({kRest});
    // Started without sessionStarted(), so the thread is still waiting for the session when stop()
    // comes, and no request may have been sent.
    worker->start();
    EXPECT_TRUE(worker->isRunning());
    worker->stop();
    EXPECT_FALSE(worker->isRunning());
    EXPECT_TRUE(methods().isEmpty());

    startPolling();
    runUntilPause(600);
    // The clock is not advanced, so the 600 s rest cannot run out: stop() itself has to wake the
    // thread. This part also shows that the worker can be started again after a stop.
    worker->stop();
    EXPECT_FALSE(worker->isRunning());
    EXPECT_EQ(methods(), QStringList{"client.getWork"});
}

}

namespace {

TEST_F(DromoWorkerTest, EachClientPollsItsOwnQueueOfWork)
{
    QJsonObject s = ApplianceSimulator::answering(true, kKey);
    // An entry with "@" and a user name is that user's own queue, so C1 and C2 draw their answers
    // independently.
    s["methods"] = QJsonObject{
        {"client.getWork@C1", QJsonArray{work("syncagent.monitorDeleted", {"M1"}), kRest}},
        {"client.getWork@C2", QJsonArray{work("syncagent.monitorDeleted", {"M2"}), kTransportFailure}},
        {"client.getWork", QJsonArray{kRest}},
    };
    simulator.setScript(s);
    startPolling();
    runUntilPause(600);
    ASSERT_TRUE(waitFor([&] { return !service->received().isEmpty(); }));
    EXPECT_EQ(service->received().first().arguments, QVariantList{"M1"});

    // Another computer gets its own items in its own order, untouched by the first.
    ClientServlet other;
    // This servlet is called directly on the test's thread, without the worker, while the worker
    // rests on the standing clock and sends nothing in between.
    other.setUrlAsString(simulator.url(QStringLiteral("/kavro/Session2")));
    other.setUserName(QStringLiteral("C2"));
    other.setKey(kKey);
    KRErrorInfo error;
    const std::optional<ClientWorkInfo> first = other.getWork(&error);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getArgs(), QVariant(QVariantList{"M2"}));
    // The second answer for C2 is the HTTP 500, so getWork returns no value and the reason is
    // found in error.
    EXPECT_FALSE(other.getWork(&error));
    EXPECT_TRUE(error.isError(ErrorHTTP));

    // Each poll is recorded with its user and when it came.
    const QList<QJsonObject> requests = simulator.requests();
    QStringList users;
    for (const QJsonObject& request : requests) {
        users.append(request["user"].toString());
        EXPECT_LE(request["start"].toDouble(), request["end"].toDouble());
    }
    // The order is certain because the worker had begun its rest, with both its polls made, before
    // the second client sent its first.
    EXPECT_EQ(users, (QStringList{"C1", "C1", "C2", "C2"}));
    EXPECT_LE(requests[1]["start"].toDouble(), requests[2]["start"].toDouble());
}

} // namespace

namespace {

// A restore's file orders, each with a path of that length.
QVariantList putOrders(int count, int pathLength = 40)
{
    // The index is padded with zeros to the given length, which keeps paths distinct and fixes an
    // order's size: index 7 with length 40 gives 39 zeros and a 7. The shared subscription id lets
    // a test see refusals for one subscription grouped together.
    QVariantList orders;
    for (int i = 0; i < count; ++i)
        orders.append(QVariantMap{{"subscriptionId", "SUB-R"},
                                  {"relPath", QStringLiteral("%1").arg(i, pathLength, 10, QLatin1Char('0'))},
                                  {"liaisonUrl", QStringLiteral("http://x/%1").arg(i)}});
    return orders;
}

} // namespace

TEST_F(DromoWorkerTest, ARestoreOrderOfAnyLengthReachesItsHandlerAsAFileAndOtherListsAsBefore)
{
    // Past the elements held in memory: the list goes through a file, and comes out whole.
    const QVariantList restore = putOrders(int(KRWorkListSpill::kHeldElements) + 100);
    const QVariantList completions = putOrders(int(KRWorkListSpill::kHeldElements) + 1);
    // Both long lists exceed what is held in memory, the second by a single element, yet only
    // filesPut is handed over as a file. The empty filesPut at the end sends nothing, which is why
    // just two selectors are expected.
    script({work("syncagent.filesPut", {QVariant(restore)}), work("syncagent.setCompletedFiles", {QVariant(completions)}),
            work("syncagent.filesPut", {QVariantList()}), kRest});
    startPolling();
    runUntilPause(600);
    ASSERT_TRUE(waitFor([&] { return service->received().size() >= 2; }));
    const QList<Received> received = service->received();
    ASSERT_EQ(service->selectors(), (QStringList{"filesPutFromOrder:", "setCompletedFiles:"}));
    EXPECT_EQ(received.at(0).arguments, QVariantList{QVariant(restore)});
    EXPECT_EQ(received.at(1).arguments, QVariantList{QVariant(completions)});
    // Nothing is left behind: the handler removed the order, the other list was read back.
    EXPECT_TRUE(KRRestoreOrder::ordersIn(KRRestoreOrder::folder()).isEmpty());
    // Hidden is included so that leftovers with a leading dot, which ordersIn() might not list,
    // are found too.
    EXPECT_TRUE(QDir(KRRestoreOrder::folder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(DromoWorkerTest, ARestoreOrderLargerThanTheServiceMayKeepIsRefusedWholeAndSaidSo)
{
    // The orders' folder on a volume of 1 MB: an order may take a quarter of it.
    QString reason;
    // The encoded path serves both for mounting and for the unmount at the end, which uses
    // MNT_DETACH so that it succeeds even if something in the folder is still open.
    const QByteArray folder = QFile::encodeName(KRRestoreOrder::folder());
    // Mounting needs rights that not every machine grants, so the test is skipped there instead of
    // failing.
    if (!mountPrivately("tmpfs", folder, &reason, "size=1m,mode=0700"))
        GTEST_SKIP() << "no private mount here: " << reason.toStdString();
    // The paths alone come to 5000 × 200 = 1,000,000 bytes, nearly four times the 262,144 bytes
    // that a quarter of the volume allows.
    const QVariantList tooLarge = putOrders(5000, 200);
    // The sleep of 7 ms is an easily recognised mark: seeing 0.007 straight after the cycle's
    // 0.005 proves that the refusal led directly to the next poll.
    script({work("syncagent.filesPut", {QVariant(tooLarge)}), sleepFor(7), kRest});
    LogRecorder log;
    startPolling();
    // The refused answer costs no failure and no wait of its own: the next poll follows.
    EXPECT_EQ(runUntilPause(600), (QList<double>{0.005, 0.007}));
    ASSERT_TRUE(waitFor([&] { return service->received().size() >= 1; }));
    ASSERT_EQ(service->selectors(), QStringList{"filesPutTooLarge:count:"});
    const QVariantList told = service->received().first().arguments;
    EXPECT_EQ(told.at(0), QVariant("SUB-R"));
    // The number told lies between these bounds and is therefore not the length of the whole list,
    // which is 5000.
    EXPECT_GT(told.at(1).toLongLong(), 1000);
    EXPECT_LT(told.at(1).toLongLong(), 5000);
    EXPECT_TRUE(log.holds(QStringLiteral("The restore order is larger than the")));
    // Both messages for a failed poll begin with these words, so this rules out counted and
    // uncounted failures alike.
    EXPECT_FALSE(log.holds(QStringLiteral("getWork request")));
    // Nothing of it stays on disk.
    EXPECT_TRUE(QDir(KRRestoreOrder::folder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    ::umount2(folder.constData(), MNT_DETACH);
}

TEST_F(DromoWorkerTest, RestoreOrdersSentOneAfterAnotherStopAtTheBoundOfAllKeptOrders)
{
    // The orders' folder on a volume of 1 MB: all kept orders together may take a quarter
    // of it, whatever each order takes.
    QString reason;
    const QByteArray folder = QFile::encodeName(KRRestoreOrder::folder());
    if (!mountPrivately("tmpfs", folder, &reason, "size=1m,mode=0700"))
        GTEST_SKIP() << "no private mount here: " << reason.toStdString();
    // The handler now leaves the files in place, so the space taken by earlier orders reduces what
    // later ones may use.
    service->keepOrders = true;
    // Each order about 50 KB, well under a quarter of what is free when it comes.
    QJsonArray answers;
    // At about 50 KB each, roughly five orders fit into 262,144 bytes; twelve are sent so that
    // several are refused one after another.
    for (int i = 0; i < 12; ++i)
        answers.append(work("syncagent.filesPut", {QVariant(putOrders(300, 100))}));
    // Once the appliance has had nothing more for a while, a refusal is told again.
    answers.append(sleepFor(7));
    answers.append(work("syncagent.filesPut", {QVariant(putOrders(300, 100))}));
    answers.append(kRest);
    script(answers);
    startPolling();
    runUntilPause(600);
    // Two notices are expected: one for the first refusal in the series and one for the order
    // after the sleep. Waiting for the second ensures that everything before it has been recorded.
    ASSERT_TRUE(waitFor([&] { return service->selectors().count("filesPutTooLarge:count:") == 2; }))
        << service->selectors().join(", ").toStdString();

    const QStringList selectors = service->selectors();
    // The exact number depends on how large an order is on disk, so a range is accepted and the
    // checks below use the number actually kept.
    const qsizetype kept = selectors.count("filesPutFromOrder:");
    EXPECT_GE(kept, 3);
    EXPECT_LE(kept, 5);
    // The first refusal is told; the ones right after it, for the same subscription, are not.
    EXPECT_EQ(selectors.indexOf("filesPutTooLarge:count:"), kept);
    // After the first notice just one more message may follow, the notice for the order after the
    // sleep; the other refusals of the series leave no trace.
    EXPECT_EQ(selectors.mid(kept + 1), QStringList{"filesPutTooLarge:count:"});
    EXPECT_EQ(KRRestoreOrder::ordersIn(KRRestoreOrder::folder()).size(), kept);
    qint64 keptBytes = 0;
    for (const QFileInfo& file : QDir(KRRestoreOrder::folder()).entryInfoList(QDir::Files | QDir::Hidden))
        keptBytes += file.size();
    // 1 << 18 is 262,144, a quarter of 1 MB. Hidden files are counted as well, so unfinished
    // leftovers would also use up the allowance.
    EXPECT_LE(keptBytes, 1 << 18);
    // The recorder kept these orders, so the test removes them itself before the volume is
    // detached.
    for (const QString& path : KRRestoreOrder::ordersIn(KRRestoreOrder::folder()))
        QFile::remove(path);
    ::umount2(folder.constData(), MNT_DETACH);
}
