// The simulated appliance of the session tests: it keeps its clients, users,
// subscriptions, monitors and shares, creates the computer and the user the service
// sends, answers fault 19 for a user it does not know, and forgets both when reset.
// Driven here through the service's own servlets, in the order of a session start.
#include "core/records/ApplianceInfo.h"
#include "core/records/ClientInfo.h"
#include "core/records/MonitorInfo.h"
#include "core/records/ShareInfo.h"
#include "core/records/SubscriptionInfo.h"
#include "core/records/UserInfo.h"
#include "service/protocol/ClientServlet.h"
#include "service/protocol/ConfigServlet.h"
#include "service/protocol/DHCalculator.h"
#include "service/protocol/SessionFactoryServlet.h"
#include "service/protocol/UserServlet.h"
#include "testing/ApplianceSimulator.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

#include <QJsonArray>

namespace {

// Runs a session start against a simulator that each test starts afresh. The configuration servlet
// asks for a session URL and registers the computer, then the client and user servlets each agree
// a key before sending requests of their own. The servlets and the simulator are fixture members,
// so a URL or key set by one helper holds for the later calls of that test. Results are checked
// from both ends: what the servlets return, and what the simulator recorded. The tests reuse one
// error object and clear it by hand after an expected failure.
const QString kSerial = QStringLiteral("SIM-0001");
// The 32 hex digits make 16 bytes. SetUp gives the same bytes to the script and to the
// configuration servlet, so both ends start with one key.
const QByteArray kApplianceKey = QByteArray::fromHex("00112233445566778899aabbccddeeff");
const QString kClientId = QStringLiteral("C1-GUID");
const QString kUserId = QStringLiteral("U1-GUID");

// Sorted, so that a comparison does not depend on the order the appliance lists its records in. A
// missing answer and an empty list both give an empty result, so a test that must tell them apart
// looks at the optional or at the error instead.
template <class R>
QStringList idsOf(const std::optional<QList<R>>& records)
{
    QStringList ids;
    if (records) {
        for (const R& record : *records)
            ids << record.getId();
    }
    ids.sort();
    return ids;
}

// The helpers build on each other: SetUp points config at the appliance, configSession moves it to
// the session URL, and openClientAndUser needs that URL to reach the same place with the other two
// servlets.
class ApplianceSimulatorSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // What the appliance already holds: a subscription of this computer to a share
        // the user's share list lacks, and another computer's.
        const QJsonObject appliance{
            {"applianceInfo", QJsonObject{{"name", "Basement"}, {"numClients", 2}}},
            {"subscriptions", QJsonArray{QJsonObject{{"id", "S1"}, {"clientId", kClientId}, {"shareId", "SH-HIDDEN"}},
                                         QJsonObject{{"id", "S2"}, {"clientId", "OTHER"}, {"shareId", "SH1"}}}},
            {"monitors", QJsonArray{QJsonObject{{"id", "M1"}, {"name", "Docs"}}}},
            {"shares", QJsonArray{QJsonObject{{"id", "SH1"}, {"name", "Docs"}, {"shareType", 0}}}},
            {"remoteUsers", QJsonArray{QJsonObject{{"id", "R1"}, {"email", "friend@example.org"}}}},
        };
        // Kept as a member because a test can copy it, change the copy and hand that to the
        // running simulator.
        script = ApplianceSimulator::applianceScript(kSerial, kApplianceKey, SessionFactoryServlet::bootstrapKey(), appliance);
        KAVRO_START_SIMULATOR(simulator, script);
        config.setUserName(kSerial);
        config.setKey(kApplianceKey);
        // Asked of the simulator only once it has been started above.
        config.setUrlAsString(simulator.url(QStringLiteral("/Appliance")));
    }

    // Opens the configuration session; answers the session URL.
    QString configSession()
    {
        KRErrorInfo error;
        const QVariant url = config.getSession(&error);
        // EXPECT and not ASSERT, because the ASSERT macros can only be used in functions that
        // return void.
        EXPECT_EQ(error, KRErrorInfo());
        // From here on every config request goes to the session URL, so a call meant for the first
        // address has to come before this helper.
        config.setUrlAsString(url.toString());
        return url.toString();
    }

    // The key exchange of one servlet, as the service makes it.
    template <class Create>
    void exchangeKeys(ServletObject& servlet, const QString& id, Create create)
    {
        // A short-lived factory makes the exchange under the bootstrap key. It takes its server
        // and path from the servlet, whose URL must therefore be set already.
        SessionFactoryServlet factory;
        factory.setUserName(id);
        factory.setKey(SessionFactoryServlet::bootstrapKey());
        factory.setServerIP(servlet.getServerIP());
        factory.setResourcePath(servlet.getResourcePath());
        DHCalculator calculator;
        const std::optional<SessionInfo> session = create(factory, id, calculator.computeX());
        // A failure leaves only this helper: the servlet stays without its new key and the test
        // itself runs on.
        ASSERT_TRUE(session);
        // The calculator that produced the X must also finish the exchange, and it needs the
        // appliance's half before it can compute the key.
        calculator.setKeyExchangeData(session->getKeyExchangeData());
        servlet.setKey(calculator.computeKey());
    }

    void openClientAndUser(const QString& url)
    {
        // Both URLs are set before the first exchange, which reads them. The casts give the braced
        // list a single element type; two different pointer types would not compile here.
        for (ServletObject* servlet : {static_cast<ServletObject*>(&client), static_cast<ServletObject*>(&user)})
            servlet->setUrlAsString(url);
        client.setUserName(kClientId);
        user.setUserName(kUserId);
        exchangeKeys(client, kClientId, [](SessionFactoryServlet& f, const QString& id, const QString& x) {
            return f.createClientSession(id, x);
        });
        exchangeKeys(user, kUserId, [](SessionFactoryServlet& f, const QString& id, const QString& x) {
            return f.createUserSession(id, x);
        });
    }

    // The id is fixed and only the name varies, so two records built here stand for the same
    // computer, before and after a rename.
    ClientInfo newClient(const QString& name) const
    {
        return ClientInfo::clientInfoWithDictionary(
            {{"id", kClientId}, {"name", name}, {"platform", "Mac OS X"}, {"protocolVersion", "2.1"}});
    }
    UserInfo newUser() const
    {
        return UserInfo::userInfoWithDictionary(
            {{"id", kUserId}, {"name", "ann"}, {"clientId", kClientId}, {"email", ""}, {"dromoId", kSerial}});
    }

    QJsonObject script;
    // Declared ahead of the servlets, so it is destroyed after them.
    ApplianceSimulator simulator;
    ConfigServlet config;
    ClientServlet client;
    UserServlet user;
};

TEST_F(ApplianceSimulatorSessionTest, FirstContactCreatesTheComputerAndTheUser)
{
    KRErrorInfo error;
    // Asked before configSession, while config still points at the appliance address. The
    // appliance description in SetUp lists no versions.
    EXPECT_EQ(config.listProtocolVersions(&error), QVariant(QVariantList{"2.1"}));
    const QString url = configSession();
    EXPECT_EQ(url, simulator.url(QStringLiteral("/Session")));
    const std::optional<ApplianceInfo> info = config.getApplianceInfo(&error);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->hashtable().value("name"), "Basement");
    // Empty although applianceInfo says numClients is 2: that number is scripted text and does not
    // come from the client records.
    EXPECT_EQ(idsOf(config.listClients(&error)), QStringList());

    const ClientInfo computer = newClient("laptop");
    config.clientCreate(kClientId, &computer, &error);
    EXPECT_EQ(error, KRErrorInfo());
    openClientAndUser(url);
    client.requestSynchronization(&error);
    EXPECT_EQ(error, KRErrorInfo());
    EXPECT_EQ(idsOf(config.listClients(&error)), QStringList{kClientId});
    // S2 belongs to the client OTHER and is left out, so the list is filtered by the id asked for.
    EXPECT_EQ(idsOf(client.listClientSubscriptions(kClientId, &error)), QStringList{"S1"});
    EXPECT_EQ(idsOf(client.listMonitors(&error)), QStringList{"M1"});

    // An unknown user is fault 19, without a record; once created it is known.
    EXPECT_FALSE(config.getUserInfo(kUserId, &error));
    EXPECT_EQ(error.getXMLRPCFaultCode(), 19);
    // Clears fault 19, so that the check after userCreateLocal cannot trip over the old error.
    error = KRErrorInfo();
    const UserInfo account = newUser();
    client.userCreateLocal(&account, &error);
    EXPECT_EQ(error, KRErrorInfo());
    const std::optional<UserInfo> known = config.getUserInfo(kUserId, &error);
    ASSERT_TRUE(known);
    EXPECT_EQ(known->hashtable().value("dromoId"), kSerial);
    EXPECT_EQ(idsOf(config.listLocalUsers(&error)), QStringList{kUserId});
    EXPECT_EQ(idsOf(config.listRemoteUsers(&error)), QStringList{"R1"});
    EXPECT_EQ(idsOf(user.listShares(&error)), QStringList{"SH1"});
    EXPECT_EQ(error, KRErrorInfo());
    // S1 names this share, yet the share list holds only SH1, so a subscription alone does not
    // make its share known.
    EXPECT_FALSE(client.getShareInfo(QStringLiteral("SH-HIDDEN"), &error)) << "a share the appliance does not have";
    EXPECT_NE(error, KRErrorInfo());

    // The whole sequence must match, so an extra, repeated or reordered request fails here. Calls
    // that ended in a fault count too: config.getUserInfo stands twice, once for fault 19 and once
    // for the created user.
    EXPECT_EQ(simulator.requestedMethods(),
              (QStringList{"config.listProtocolVersions", "login.getSession", "config.getApplianceInfo", "config.listClients",
                           "config.clientCreate", "session.createClientSession", "session.createUserSession",
                           "client.requestSynchronization", "config.listClients", "client.listClientSubscriptions",
                           "client.listMonitors", "config.getUserInfo", "client.userCreateLocal", "config.getUserInfo",
                           "config.listLocalUsers", "config.listRemoteUsers", "user.listShares", "client.getShareInfo"}));
    for (const QJsonObject& request : simulator.requests())
        EXPECT_TRUE(request.value("authorized").toBool()) << request.value("method").toString().toStdString();

    // Clients and local users are kept as objects keyed by id, hence the lookup by kClientId and
    // kUserId.
    const QJsonObject state = simulator.applianceState();
    EXPECT_EQ(state.value("clients").toObject().value(kClientId).toObject().value("name").toString(), "laptop");
    EXPECT_EQ(state.value("localUsers").toObject().value(kUserId).toObject().value("email").toString(), "");
}

TEST_F(ApplianceSimulatorSessionTest, AKnownComputerIsUpdatedAndAResetForgetsComputerAndUser)
{
    KRErrorInfo error;
    const QString url = configSession();
    const ClientInfo computer = newClient("laptop");
    config.clientCreate(kClientId, &computer, &error);
    openClientAndUser(url);
    const UserInfo account = newUser();
    client.userCreateLocal(&account, &error);
    ASSERT_EQ(error, KRErrorInfo());

    ClientInfo update = newClient("renamed");
    update.setAction(2);
    client.setClientInfo(&update, &error);
    EXPECT_EQ(error, KRErrorInfo());
    const std::optional<QList<ClientInfo>> clients = config.listClients(&error);
    ASSERT_TRUE(clients);
    // One record, not two: the update carries the id already created and so replaces its name.
    // ASSERT, since first() must not be called on an empty list.
    ASSERT_EQ(clients->size(), 1);
    EXPECT_EQ(clients->first().hashtable().value("name"), "renamed");

    // No new key exchange follows; the client servlet goes on with the key it agreed before the
    // reset, and its listMonitors below must still be answered.
    simulator.resetAppliance();
    EXPECT_EQ(idsOf(config.listClients(&error)), QStringList());
    EXPECT_FALSE(config.getUserInfo(kUserId, &error));
    EXPECT_EQ(error.getXMLRPCFaultCode(), 19);
    error = KRErrorInfo();
    EXPECT_EQ(idsOf(config.listLocalUsers(&error)), QStringList());
    EXPECT_EQ(idsOf(client.listMonitors(&error)), QStringList{"M1"}) << "the script's own records come back";
    EXPECT_EQ(simulator.applianceState().value("clients").toObject(), QJsonObject());

    // The same computer is created again after the reset.
    config.clientCreate(kClientId, &computer, &error);
    EXPECT_EQ(idsOf(config.listClients(&error)), QStringList{kClientId});
}

TEST_F(ApplianceSimulatorSessionTest, ScriptedFailuresAndVersionsComeFirst)
{
    // Qt's JSON values are copied out, so the changed appliance object has to be inserted back to
    // take effect. The member script stays as it was.
    QJsonObject changed = script;
    QJsonObject appliance = changed.value("appliance").toObject();
    appliance.insert("protocolVersions", QJsonArray{"1.0", "2.0"});
    changed.insert("appliance", appliance);
    // Each method name maps to a list of scripted answers: here an HTTP status of 500 for one, and
    // a fault with its code and text for the other.
    changed.insert("methods", QJsonObject{{"config.listClients", QJsonArray{QJsonObject{{"http", 500}}}},
                                          {"config.getUserInfo", QJsonArray{QJsonObject{{"fault", QJsonArray{7, "Busy"}}}}}});
    simulator.setScript(changed);

    KRErrorInfo error;
    EXPECT_EQ(config.listProtocolVersions(&error), QVariant(QVariantList{"1.0", "2.0"}));
    configSession();
    // Tested on the optional itself, because idsOf would show a failed call as an empty list.
    EXPECT_FALSE(config.listClients(&error));
    EXPECT_NE(error, KRErrorInfo());
    error = KRErrorInfo();
    EXPECT_FALSE(config.getUserInfo(kUserId, &error));
    // The user is unknown here and would otherwise give fault 19; getting 7 shows that the
    // scripted fault is taken before the lookup.
    EXPECT_EQ(error.getXMLRPCFaultCode(), 7);
}

} // namespace
