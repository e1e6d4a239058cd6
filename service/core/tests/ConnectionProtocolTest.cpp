// The protocol served on "KavroService": every selector reaches the served object with
// its arguments, and a caller who is neither the console user nor root can ask but not
// command, nor read the console user's data; a status item registers only under its own
// user id.
#include "service/core/tests/BridgeTestSupport.h"
#include "service/core/tests/ConnectionProtocolStub.h"

#include "platform/ipc/IpcRuntime.h"
#include "platform/ipc/tests/IpcTestSupport.h"
#include "testing/FakeConsoleUser.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

namespace {

// A name of the test's own, so that the server registered here does not stand under the name the
// service itself is served on.
const QString kServiceName = QStringLiteral("KavroConnectionTest");

class ConnectionProtocolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Runs ahead of registerName so that the runtime folder exists by the time the name is
        // entered. The root object and the delegate are likewise set before runInNewThread, so the
        // first call served already finds both.
        IpcRuntime::ensureFolder(IpcRuntime::rootFolder(), 0755, nullptr);
        server = Connection::registerName(kServiceName);
        ASSERT_TRUE(server);
        server->setRootObject<KRConnectionProtocol>(service);
        server->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
        server->runInNewThread();
    }
    void TearDown() override
    {
        // gtest runs TearDown even after a failed assertion in SetUp, when no server was
        // registered and the pointer is still null.
        if (server)
            server->invalidate();
    }

    std::shared_ptr<RecordingConnection> service = std::make_shared<RecordingConnection>();
    std::shared_ptr<Connection> server;
};

TEST_F(ConnectionProtocolTest, EverySelectorReachesTheServedObject)
{
    auto connection = Connection::connectionWithRegisteredName(kServiceName);
    ASSERT_TRUE(connection);
    connection->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
    auto proxy = connection->rootProxy<KRConnectionProtocol>();
    // This process owns the runtime folder and serves the name: it may send every selector,
    // those kept for the service's own threads too.
    callEverySelector(*proxy);
    proxy->getServicePath(); // after every oneway message before it

    // The expectation follows the protocol table's own order, so callEverySelector has to send in
    // that order. The getServicePath added at the end is the separate call made above to wait for
    // the oneway messages.
    QStringList expected;
    for (const IpcMethod& method : KRConnectionProtocol::protocolTable().methods())
        expected << method.selector;
    expected << QStringLiteral("getServicePath");
    QStringList received = service->received();
    // Recorded entries may carry arguments after a blank: "registerStatusbarObject:withUID: 501"
    // becomes "registerStatusbarObject:withUID:", which is how the table spells it.
    received.replaceInStrings(QRegularExpression(" .*"), QString());
    EXPECT_EQ(received, expected);
    // A selector added to or taken from the protocol has to change this number too.
    EXPECT_EQ(KRConnectionProtocol::protocolTable().methods().size(), 74);
}

// Needs root to run the caller as another user.
TEST_F(ConnectionProtocolTest, OtherUsersMayAskButNotCommand)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the caller as another user";
    if (!ChildProcess::reachableByOtherUsers(QStringLiteral(KAVRO_BINARY_DIR)))
        GTEST_SKIP() << "the build folder cannot be reached by another user";
    const uid_t caller = kTestUid;
    openTestRootTo(caller);
    const QString own = QString::number(caller);
    struct Case {
        uid_t console;
        QString doDiscovery;
        QStringList received;
    };
    // With caller + 1 at the console the caller is an outsider: doDiscovery is refused and neither
    // it nor connectToDromo: arrives. With the caller at the console both arrive. addDromo is
    // refused either way, so it stands in neither list.
    const QList<Case> cases{
        {caller + 1, NSFailedAuthenticationException,
         {"isSessionStarted", "registerStatusbarObject:withUID: " + own, "getServicePath"}},
        {caller, "ok",
         {"isSessionStarted", "doDiscovery", "connectToDromo:", "registerStatusbarObject:withUID: " + own, "getServicePath"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.console);
        // Each case gets an empty recorder on the running server; otherwise the second case would
        // still hold the calls of the first.
        service = std::make_shared<RecordingConnection>();
        server->setRootObject<KRConnectionProtocol>(service);
        FakeConsoleUser console("someone", c.console, c.console);
        BridgePeer peer({"connection", kServiceName}, caller);
        ASSERT_TRUE(peer.isReady());
        EXPECT_EQ(peer.readLine(), "isSessionStarted=ok");
        EXPECT_EQ(peer.readLine(), "doDiscovery=" + c.doDiscovery);
        EXPECT_EQ(peer.readLine(), "addDromo=" + NSFailedAuthenticationException);
        EXPECT_EQ(peer.readLine(), "getServicePath=ok");
        // getServicePath was sent last and has been answered, so whatever was let through before
        // it is already recorded.
        EXPECT_EQ(service->received(), c.received);
    }
}

// Needs root to run the caller as another user.
TEST_F(ConnectionProtocolTest, OnlyTheConsoleUserAndRootReadTheConsoleUsersData)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the caller as another user";
    if (!ChildProcess::reachableByOtherUsers(QStringLiteral(KAVRO_BINARY_DIR)))
        GTEST_SKIP() << "the build folder cannot be reached by another user";
    // The fixture serves the connection protocol's recorder, while this test needs a
    // RecordingService. The first server gives up the name before it is registered again.
    server->invalidate();
    server = Connection::registerName(kServiceName);
    ASSERT_TRUE(server);
    auto recording = std::make_shared<RecordingService>();
    server->setRootObject<RecordingService>(recording);
    server->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
    server->runInNewThread();

    const uid_t caller = kTestUid;
    openTestRootTo(caller);
    // What shows the console user's appliance, users, shares, subscriptions, folders,
    // transfers, alerts and activities; the status items of every user still ask the rest.
    const QStringList restricted{
        "getSelectedDromo", "getApplianceInfoFromCache", "listClientsFromCache", "listLocalUsersFromCache",
        "listRemoteUsersFromCache", "listMonitorsFromCache", "listSharesFromCache",
        "listClientSubscriptionsFromCache:", "isFolderInsideExcludedFolders:", "getFolderUploadTransferInformation:",
        "getFoldersTransferInformation", "getPresentUser", "getPresentClient", "getRemoteUser",
        "getEnableWebAccessForNewBackups", "getNumberOfFilesOutOfSynch", "getLastCompletedDate",
        "getFolderWithSubscriptionId:", "getFolderWithMonitorId:", "getAlert:", "getAllAlerts", "getAllActivities",
        "getSupportReportInformation", "getAllKnownDevices"};
    // Kept in the order the peer asks, because the recorder's list is compared with it unsorted
    // further down.
    const QStringList open{"getLastRescanTicks", "isSessionStarted", "getServicePath",
                           "getLogLevelForApp:", "fileTransferProcessorIdle", "fileTransferReporterIdle",
                           "wasKavroRestoredFromAnotherComputer"};
    // The outsider's round has to come first. The recorder is not emptied between rounds, so its
    // comparison with the open queries holds only while the console user's queries have not been
    // served yet.
    for (const uid_t console : {caller + 1, caller}) {
        SCOPED_TRACE(console);
        FakeConsoleUser user("someone", console, console);
        BridgePeer peer({"queries", kServiceName}, caller);
        ASSERT_TRUE(peer.isReady());
        QStringList refused;
        QStringList answered;
        // A null line ends the loop as well as "done", so a peer that stops early is noticed by
        // the list comparisons below.
        for (QString line = peer.readLine(); !line.isNull() && line != QLatin1String("done"); line = peer.readLine()) {
            const QString selector = line.section(QLatin1Char('='), 0, 0);
            (line.endsWith(QLatin1String("=ok")) ? answered : refused) << selector;
            // Anything but ok is filed as refused, so this check keeps some other failure from
            // passing as a refusal.
            if (!line.endsWith(QLatin1String("=ok"))) {
                EXPECT_EQ(line.section(QLatin1Char('='), 1), NSFailedAuthenticationException);
            }
        }
        std::sort(refused.begin(), refused.end());
        std::sort(answered.begin(), answered.end());
        QStringList sortedRestricted = restricted;
        QStringList sortedOpen = open;
        std::sort(sortedRestricted.begin(), sortedRestricted.end());
        std::sort(sortedOpen.begin(), sortedOpen.end());
        if (console == caller) {
            EXPECT_EQ(refused, QStringList());
            // 24 restricted and 7 open queries, so 31 answers when the caller is the console user.
            EXPECT_EQ(answered.size(), restricted.size() + open.size());
        } else {
            EXPECT_EQ(refused, sortedRestricted);
            EXPECT_EQ(answered, sortedOpen);
            // A refused query never reaches the served object.
            EXPECT_EQ(recording->received(), open);
        }
    }
}

} // namespace
