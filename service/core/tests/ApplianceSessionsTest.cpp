// The three sessions with an appliance, opened against the simulated appliance that keeps
// its own clients, users, subscriptions, monitors and shares: the call order, the creation
// of this computer and the console user, the update of a known computer, the protocol
// check, and what every failure leaves behind.
#include "core/records/KRActivityInfo.h"
#include "core/util/Base64.h"
#include "service/core/KRApplianceSessions.h"
#include "service/core/ServiceConfig.h"
#include "service/protocol/ClientServlet.h"
#include "service/protocol/ConfigServlet.h"
#include "service/protocol/SessionFactoryServlet.h"
#include "service/protocol/UserServlet.h"
#include "testing/ApplianceSimulator.h"
#include "testing/FakeConsoleUser.h"
#include "testing/LogRecorder.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTemporaryDir>

namespace {

const QString kSerial = QStringLiteral("SIM-0042");
// Both ends get this key: SetUp() stores it in the config and script() hands it to the simulator.
// The log check later searches for it.
const QByteArray kApplianceKey = QByteArray::fromHex("a0b1c2d3e4f5061728394a5b6c7d8e9f");
const QString kConsoleUser = QStringLiteral("ann");
// The activity argument expected for nearly every stage in the failure test; the exception's
// reason names the call, while the activity carries this general text.
const QString kCommunicationError = QStringLiteral("Communication error with the dromo");

// The calls of a start with a known computer and user, and the additions of first contact.
const QStringList kKnownComputerCalls{
    "config.listProtocolVersions", "login.getSession",        "config.getApplianceInfo",
    "config.listClients",          "session.createClientSession", "client.requestSynchronization",
    "client.setClientInfo",        "config.listClients",      "client.listClientSubscriptions",
    "client.listMonitors",         "config.getUserInfo",      "session.createUserSession",
    "config.listLocalUsers",       "config.listRemoteUsers",  "user.listShares",
    "client.getShareInfo",         "client.getShareInfo"};
// The appliance's figures are read again only after the opening's last call, when they
// count the computer just created.
const QStringList kFirstContactCalls{
    "config.listProtocolVersions", "login.getSession",        "config.getApplianceInfo",
    "config.listClients",          "config.clientCreate",     "session.createClientSession",
    "client.requestSynchronization", "config.listClients",    "client.listClientSubscriptions",
    "client.listMonitors",         "config.getUserInfo",      "client.userCreateLocal",
    "session.createUserSession",   "config.listLocalUsers",   "config.listRemoteUsers",
    "user.listShares",             "client.getShareInfo",     "client.getShareInfo",
    "config.getApplianceInfo"};

// The same map serves twice: as JSON in the appliance's own list of shares and as a tagged value
// in the scripted answer of user.listShares.
QVariantMap share(const QString& id, const QString& name)
{
    return {{"id", id}, {"name", name}, {"shareType", 0}};
}

// Each test gets a new config folder with a provisioned console user, a simulated appliance that
// shares its key, and a sessions object between the two. Tests steer the appliance by replacing
// its script and then compare the calls it received, the state it keeps and what the sessions
// object holds.
class ApplianceSessionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_configFolder.isValid());
        m_config = std::make_unique<ServiceConfig>(m_configFolder.path());
        // As the appliance-key provisioning leaves it: the user with an id and the key.
        m_config->addUser(kConsoleUser, QStringLiteral("5E55-ANN-GUID"));
        // The key is stored for this appliance and this user together, so another console user
        // finds none, as RefusalsBeforeAnyCall relies on.
        m_config->addDromo(kSerial, kApplianceKey, kConsoleUser);
        // The callback keeps the percentages in order and checks that each report names the
        // appliance being opened. It uses the fixture through its pointer.
        m_sessions = std::make_unique<KRApplianceSessions>(
            m_config.get(), [this](const KRKavroConfiguration& configuration, int percentage) {
                EXPECT_EQ(configuration.getSerial(), kSerial);
                m_progress << percentage;
            });
        m_dromo.setUniqueId(kSerial);
        m_dromo.setHumanName(QStringLiteral("Basement"));
        KAVRO_START_SIMULATOR(m_simulator, script());
        // The address is known only once the simulator is running, so it is set last.
        m_dromo.setIpAddress(m_simulator.address());
    }

    // What the appliance holds (it counts its clients itself): this computer's subscriptions to a share the user's list
    // lacks but the appliance can tell (SH2) and to one it cannot (SH-GONE), another
    // computer's subscription, a monitor, a remote user.
    QJsonObject appliance(int reset = 0) const
    {
        // S1 and S3 belong to this computer and S2 to another one. The client id is read when this
        // object is built, so a script made before the id is known carries the placeholder and has
        // to be built again.
        return QJsonObject{
            {"applianceInfo", QJsonObject{{"name", "Basement"}}},
            {"subscriptions", QJsonArray{QJsonObject{{"id", "S1"}, {"clientId", m_clientId}, {"shareId", "SH-GONE"}},
                                         QJsonObject{{"id", "S2"}, {"clientId", "OTHER"}, {"shareId", "SH1"}},
                                         QJsonObject{{"id", "S3"}, {"clientId", m_clientId}, {"shareId", "SH2"}}}},
            {"monitors", QJsonArray{QJsonObject{{"id", "M1"}, {"name", "Docs"}}}},
            {"shares", QJsonArray{QJsonObject::fromVariantMap(share("SH1", "Docs")),
                                  QJsonObject::fromVariantMap(share("SH2", "Photos"))}},
            {"remoteUsers", QJsonArray{QJsonObject{{"id", "R1"}, {"email", "friend@example.org"}}}},
            {"reset", reset},
        };
    }

    // The session script; the user's share list lacks SH2 unless the methods say otherwise.
    QJsonObject script(const QJsonObject& methods = {}, int round = 0, int reset = 0) const
    {
        // Builds the whole simulator script: the serial, both keys, the appliance's contents, the
        // scripted answers and the two counters. Tests that replace a script after calls have been
        // made pass a higher round. A new reset number stands for an appliance that has forgotten
        // its clients and users, the same number for one that remembers them.
        QJsonObject result = ApplianceSimulator::applianceScript(kSerial, kApplianceKey,
                                                                 SessionFactoryServlet::bootstrapKey(), appliance(reset));
        // user.listShares names SH1 alone although the appliance also holds SH2. The sessions
        // object therefore has to ask for SH2 by itself, having learned of it from subscription
        // S3.
        QJsonObject all{{"user.listShares", QJsonArray{QJsonObject{
                                                {"value", ApplianceSimulator::tagged(QVariantList{share("SH1", "Docs")})}}}}};
        // insert() replaces an entry of the same name, so a test's own answers for user.listShares
        // would take the place of the default above.
        for (auto it = methods.begin(); it != methods.end(); ++it)
            all.insert(it.key(), it.value());
        result.insert("methods", all);
        result.insert("round", round);
        return result;
    }

    // The calls received since the given count of requests.
    QStringList callsSince(qsizetype first) const { return m_simulator.requestedMethods().mid(first); }

    // The state expected after a stop and after a failed start alike: no servlet, no record, and
    // every collection empty. A new member with a getter belongs in this list, or a leftover in it
    // would go unnoticed.
    void expectEverythingReleased() const
    {
        EXPECT_FALSE(m_sessions->getConfigServlet());
        EXPECT_FALSE(m_sessions->getClientServlet());
        EXPECT_FALSE(m_sessions->getUserServlet());
        EXPECT_FALSE(m_sessions->getApplianceInfo());
        EXPECT_FALSE(m_sessions->getClientInfo());
        EXPECT_FALSE(m_sessions->getClientSessionInfo());
        EXPECT_FALSE(m_sessions->getUserInfo());
        EXPECT_FALSE(m_sessions->getUserSessionInfo());
        EXPECT_TRUE(m_sessions->getClients().isEmpty());
        EXPECT_TRUE(m_sessions->getLocalUsers().isEmpty());
        EXPECT_TRUE(m_sessions->getRemoteUsers().isEmpty());
        EXPECT_TRUE(m_sessions->getSubscriptions().isEmpty());
        EXPECT_TRUE(m_sessions->getMonitors().isEmpty());
        EXPECT_TRUE(m_sessions->getUserShares().isEmpty());
    }

    // This computer's id is known before the appliance is scripted, so that the
    // appliance's subscriptions can name it.
    void useClientId()
    {
        // The order matters: script() reads m_clientId while it builds the subscriptions, so the
        // id is set before the script is made.
        m_clientId = QStringLiteral("7A1C-GUID");
        m_config->setClientId(m_clientId);
        m_simulator.setScript(script());
    }

    // Opens the sessions and answers the new-session flag.
    bool start()
    {
        // Clearing the progress first makes the list describe this start alone, even when an
        // earlier one in the same test succeeded. If the start throws, the exception passes
        // through to the test and no flag is returned.
        bool newSession = false;
        m_progress.clear();
        m_sessions->startDromoSession(&m_dromo, &newSession);
        return newSession;
    }

    // Declared first so that the console user is in place before the config and the sessions are
    // created, and is withdrawn after they are gone.
    FakeConsoleUser m_consoleUser{kConsoleUser.toUtf8(), 4242, 4242};
    QTemporaryDir m_configFolder;
    // Declared before m_sessions, which keeps a plain pointer to it; members are destroyed in
    // reverse order, so the sessions go first.
    std::unique_ptr<ServiceConfig> m_config;
    std::unique_ptr<KRApplianceSessions> m_sessions;
    KRKavroConfiguration m_dromo;
    ApplianceSimulator m_simulator;
    QList<int> m_progress;
    // The computer's id as the appliance's subscriptions name it; set once known.
    QString m_clientId = QStringLiteral("not-yet");
};

// Follows a first contact from end to end: the calls in their order, what the appliance stored,
// what the sessions object offers afterwards, what reached the log, and the release at the stop.
TEST_F(ApplianceSessionsTest, FirstContactCreatesTheComputerAndTheUserInTheCallOrder)
{
    useClientId();

    LogRecorder log;
    EXPECT_TRUE(start()) << "this computer was created";
    EXPECT_EQ(m_progress, (QList<int>{25, 50}));
    EXPECT_EQ(m_simulator.requestedMethods(), kFirstContactCalls);
    // Every request has to carry an authorization that the simulator accepted, including the ones
    // sent before a client or user session exists.
    for (const QJsonObject& request : m_simulator.requests())
        EXPECT_TRUE(request.value("authorized").toBool()) << request.value("method").toString().toStdString();

    // What the appliance was given.
    const QString userId = m_config->getUserId(kConsoleUser);
    // Stops here when the id is empty, since the lookup of the user below would then compare
    // against nothing.
    ASSERT_FALSE(userId.isEmpty());
    const QJsonObject state = m_simulator.applianceState();
    const QJsonObject computer = state.value("clients").toObject().value(m_clientId).toObject();
    EXPECT_EQ(computer.value("platform").toString(), "Mac OS X");
    EXPECT_EQ(computer.value("protocolVersion").toString(), "2.1");
    // The key travels as Base64, so it is decoded before it is compared with the text of the
    // stored public key.
    EXPECT_EQ(Base64::decode(computer.value("publicKey").toString()), m_config->getPublicRSAKey().toUtf8());
    EXPECT_FALSE(computer.contains("keyExchangeData")) << "a new computer carries no key exchange data";
    const QJsonObject user = state.value("localUsers").toObject().value(userId).toObject();
    EXPECT_EQ(user.value("name").toString(), kConsoleUser);
    EXPECT_EQ(user.value("email").toString(), QStringLiteral(""));
    EXPECT_EQ(user.value("dromoId").toString(), kSerial);
    EXPECT_EQ(user.value("clientId").toString(), m_clientId);

    // What the session holds: the appliance's figures count this computer once it is created.
    EXPECT_EQ(m_sessions->getApplianceInfo()->hashtable().value("name"), "Basement");
    // The count of 1 comes from the second config.getApplianceInfo, the last call of the list. The
    // first one was answered before config.clientCreate and counted none.
    EXPECT_EQ(m_sessions->getApplianceInfo()->getNumClients(), 1);
    EXPECT_EQ(m_sessions->getClientInfo()->getId(), m_clientId);
    EXPECT_EQ(m_sessions->getUserInfo()->getId(), userId);
    EXPECT_EQ(m_sessions->getClients().keys(), QStringList{m_clientId});
    // S2 is left out because its clientId is OTHER.
    EXPECT_EQ(m_sessions->getSubscriptions().keys(), (QStringList{"S1", "S3"}));
    EXPECT_EQ(m_sessions->getMonitors().keys(), QStringList{"M1"});
    EXPECT_EQ(m_sessions->getLocalUsers().keys(), QStringList{userId});
    // Remote users are keyed by their email address and not by the id R1.
    EXPECT_EQ(m_sessions->getRemoteUsers().keys(), QStringList{"friend@example.org"});
    // The user's list gives SH1. S1 and S3 point to SH-GONE and SH2, which are not in it, so each
    // costs one client.getShareInfo, the two at the end of the call list. The appliance knows SH2
    // and its answer is added; SH-GONE fails, is logged and does not stop the start.
    EXPECT_EQ(m_sessions->getUserShares().keys(), (QStringList{"SH1", "SH2"})) << "SH2 fetched, SH-GONE skipped";
    EXPECT_EQ(m_sessions->getUserShares().value("SH2").getName(), "Photos");

    // The servlets sign as the appliance, the computer and the user.
    EXPECT_EQ(m_sessions->getConfigServlet()->getUserName(), kSerial);
    EXPECT_EQ(m_sessions->getConfigServlet()->getResourcePath(), "/Session");
    EXPECT_EQ(m_sessions->getClientServlet()->getUserName(), m_clientId);
    EXPECT_EQ(m_sessions->getUserServlet()->getUserName(), userId);

    // Nothing secret reached the log.
    const QString logged = log.lines().join('\n');
    EXPECT_TRUE(logged.contains("Client was not connected to this Dromo or the Dromo was reseted."));
    EXPECT_TRUE(logged.contains("Unable to get info for share with ID = SH-GONE"));
    // The two session keys are taken from the servlets, so this has to come before the stop
    // releases them.
    for (const QByteArray& secret : {kApplianceKey, m_sessions->getClientServlet()->getKey(),
                                     m_sessions->getUserServlet()->getKey()}) {
        // Every string contains the empty one, so an empty key would make the checks below fail
        // with a misleading message.
        ASSERT_FALSE(secret.isEmpty());
        // Looks for the key in the three forms a log line could give it: hex in either case,
        // Base64 exactly as encoded, and the raw bytes as Latin-1.
        EXPECT_FALSE(logged.contains(QString::fromLatin1(secret.toHex()), Qt::CaseInsensitive));
        EXPECT_FALSE(logged.contains(QString::fromLatin1(secret.toBase64())));
        EXPECT_FALSE(logged.contains(QString::fromLatin1(secret)));
    }

    m_sessions->stopDromoSession();
    expectEverythingReleased();
}

TEST_F(ApplianceSessionsTest, FiguresThatCannotBeReadAgainAfterTheComputerIsCreatedStayAsFirstRead)
{
    // The first reading is answered from the appliance's state, the second with a fault. By then
    // all sessions are open, so the failure must not undo them.
    useClientId();
    m_simulator.setScript(script({{"config.getApplianceInfo",
                                   QJsonArray{QJsonObject{{"stateful", "appliance"}},
                                              QJsonObject{{"fault", QJsonArray{7, "Busy"}}}}}}));
    EXPECT_TRUE(start());
    EXPECT_EQ(m_simulator.requestedMethods().count("config.getApplianceInfo"), 2);
    // The count is still 0 because the first reading came before this computer was created.
    EXPECT_EQ(m_sessions->getApplianceInfo()->getNumClients(), 0);
    EXPECT_EQ(m_sessions->getUserShares().keys(), (QStringList{"SH1", "SH2"}));
}

// Does not call useClientId(): the config holds no computer id yet, so the start itself has to
// make one. The console user's id was already there from SetUp().
TEST_F(ApplianceSessionsTest, TheFirstSessionEverMakesTheIdsAndKeepsThem)
{
    ASSERT_TRUE(m_config->getClientId().isEmpty());
    EXPECT_TRUE(start());
    const QString clientId = m_config->getClientId();
    const QString userId = m_config->getUserId(kConsoleUser);
    ASSERT_FALSE(clientId.isEmpty());
    ASSERT_FALSE(userId.isEmpty());
    // The appliance knows exactly one computer, under the id that was just saved.
    EXPECT_EQ(m_simulator.applianceState().value("clients").toObject().keys(), QStringList{clientId});
    // Both were saved at once.
    ServiceConfig reread(m_configFolder.path());
    EXPECT_EQ(reread.getClientId(), clientId);
    EXPECT_EQ(reread.getUserId(kConsoleUser), userId);
    m_sessions->stopDromoSession();
    expectEverythingReleased();

    // The same sessions object is used again. The start answers false because the appliance now
    // knows the computer.
    EXPECT_FALSE(start());
    EXPECT_EQ(m_config->getClientId(), clientId);
    // Still one computer and one user: an id made anew at the second start would show up here as a
    // second entry.
    EXPECT_EQ(m_simulator.applianceState().value("clients").toObject().keys(), QStringList{clientId});
    EXPECT_EQ(m_simulator.applianceState().value("localUsers").toObject().keys(), QStringList{userId});
    m_sessions->stopDromoSession();
}

// Three starts against one appliance: the first creates the computer, the second updates it, and
// the third creates it again after the reset. The ids in the config must stay the same throughout.
TEST_F(ApplianceSessionsTest, AKnownComputerIsUpdatedAndAResetApplianceCreatesItAgain)
{
    useClientId();
    EXPECT_TRUE(start());
    const QString userId = m_config->getUserId(kConsoleUser);
    m_sessions->stopDromoSession();

    // Known now: updated with the appliance's half of the key exchange, nothing created.
    m_simulator.setScript(script({}, 1));
    // The simulator's list of requests goes on growing, so each start is judged by the calls after
    // this mark.
    qsizetype before = m_simulator.requests().size();
    EXPECT_FALSE(start());
    EXPECT_EQ(callsSince(before), kKnownComputerCalls);
    const QJsonObject computer = m_simulator.applianceState().value("clients").toObject().value(m_clientId).toObject();
    EXPECT_EQ(computer.value("keyExchangeData").toString(), m_sessions->getClientSessionInfo()->getKeyExchangeData());
    // Two absent values would also compare as equal, so the data must be shown to exist.
    EXPECT_FALSE(computer.value("keyExchangeData").toString().isEmpty());
    EXPECT_EQ(computer.value("protocolVersion").toString(), "2.1");
    EXPECT_EQ(m_sessions->getClientInfo()->getAction(), 2);
    EXPECT_EQ(m_progress, (QList<int>{25, 50}));
    m_sessions->stopDromoSession();
    expectEverythingReleased();

    // A reset appliance forgets both; they come back under the same ids.
    m_simulator.resetAppliance();
    // Marked again after the reset, so that the calls of the second start are not counted.
    before = m_simulator.requests().size();
    EXPECT_TRUE(start());
    EXPECT_EQ(callsSince(before), kFirstContactCalls);
    EXPECT_EQ(m_config->getClientId(), m_clientId);
    EXPECT_EQ(m_config->getUserId(kConsoleUser), userId);
    EXPECT_EQ(m_simulator.applianceState().value("localUsers").toObject().keys(), QStringList{userId});
    // The subscriptions still name this computer by the old id, so they are found again only
    // because the id did not change.
    EXPECT_EQ(m_sessions->getSubscriptions().keys(), (QStringList{"S1", "S3"}));
    m_sessions->stopDromoSession();
}

TEST_F(ApplianceSessionsTest, AFailedUpdateOfAKnownComputerDoesNotStopTheStart)
{
    useClientId();
    EXPECT_TRUE(start());
    m_sessions->stopDromoSession();
    // The update alone fails; every other call is answered as usual. The higher round goes with a
    // script replaced after a start.
    m_simulator.setScript(script({{"client.setClientInfo", QJsonArray{QJsonObject{{"http", 500}}}}}, 1));
    LogRecorder log;
    // A false answer shows that the failed update did not lead to the computer being created a
    // second time.
    EXPECT_FALSE(start());
    EXPECT_TRUE(log.lines().join('\n').contains("Failed to update the client"));
    // The shares are read last, so having both shows that the start went through to its end.
    EXPECT_EQ(m_sessions->getUserShares().keys(), (QStringList{"SH1", "SH2"}));
    m_sessions->stopDromoSession();
}

TEST_F(ApplianceSessionsTest, AnApplianceWithoutTheProtocolNeedsAnUpgrade)
{
    struct Case {
        QJsonArray versions;
        QString updateUrl;
        QVariantList arguments;
        QString listed;
    };
    // The activity's arguments are the needed protocol, the offered ones joined by commas, and the
    // update location if there is one. A null and an empty location are both left out. The offer
    // of 2.10 must not pass for 2.1, so versions are compared whole and not by their beginning; no
    // offer at all gives an empty text.
    const QList<Case> cases{
        {{"1.0", "2.0"}, "http://updates.example.org/fw.bin", {"2.1", "1.0,2.0", "http://updates.example.org/fw.bin"}, "1.0,2.0"},
        {{"2.0"}, QString(), {"2.1", "2.0"}, "2.0"},
        {{"2.0", "2.10"}, "", {"2.1", "2.0,2.10"}, "2.0,2.10"},
        {{}, QString(), {"2.1", ""}, ""},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listed.toStdString());
        QJsonObject changed = script({}, ++round);
        // value() returns a copy, so the changed object has to be inserted into the script again
        // to take effect.
        QJsonObject entry = changed.value("appliance").toObject();
        entry.insert("protocolVersions", c.versions);
        changed.insert("appliance", entry);
        m_simulator.setScript(changed);
        m_dromo.setUpdateUrl(c.updateUrl);
        const qsizetype before = m_simulator.requests().size();
        try {
            start();
            // Reached only if no exception came; without this line a start that wrongly succeeds
            // would pass the case unnoticed.
            ADD_FAILURE() << "the start went on";
        } catch (const KRException& e) {
            EXPECT_EQ(e.name(), "ServiceException");
            EXPECT_EQ(e.reason(), "The selected Dromo doesn't support protocol 2.1.\nDromo's protocols: " + c.listed);
            const KRActivityInfo activity = KRActivityInfo::activityInfoWithHashtable(e.userInfo());
            EXPECT_EQ(activity.getClassId(), "ConnectionError.UpgradeRequired");
            EXPECT_EQ(activity.getArguments(), QVariant(c.arguments));
            EXPECT_FALSE(activity.getDisplayable());
        }
        // The update location is passed on, never fetched.
        EXPECT_EQ(callsSince(before), (QStringList{"config.listProtocolVersions", "login.getSession"}));
        // The check comes before the first progress report, so not even the 25 was sent.
        EXPECT_TRUE(m_progress.isEmpty());
        expectEverythingReleased();
    }
}

TEST_F(ApplianceSessionsTest, RefusalsBeforeAnyCall)
{
    // No per-appliance key for this console user: nothing is sent.
    FakeConsoleUser stranger("bob", 4343, 4343);
    try {
        // The console user is now "bob", for whom the config holds no key, so the start ends
        // before it reaches the network.
        start();
        ADD_FAILURE() << "the start went on";
    } catch (const KRException& e) {
        EXPECT_EQ(e.name(), "ServiceException");
        EXPECT_EQ(e.reason(), "Could not retrieve privateKey");
        EXPECT_EQ(e.userInfo(), QVariantMap()) << "no activity";
    }
    try {
        bool flag = false;
        // "bob" is still the console user here, yet the reason speaks of the parameter: the null
        // appliance is refused before any key is looked up.
        m_sessions->startDromoSession(nullptr, &flag);
        ADD_FAILURE() << "the start went on";
    } catch (const KRException& e) {
        // This name is written with a space, unlike the "ServiceException" of the other failures,
        // so code that compares names has to know both.
        EXPECT_EQ(e.name(), "Service Exception");
        EXPECT_EQ(e.reason(), "Invalid Param!");
    }
    EXPECT_EQ(m_simulator.requests().size(), 0);
    expectEverythingReleased();
}

TEST_F(ApplianceSessionsTest, AnAuthenticationRejectionIsToldApartFromOtherFailures)
{
    // The first three rows share fault code 2, so the text alone decides: "authenticationfailed"
    // in any case and anywhere in it counts as a rejection. Written as two words it does not
    // match, and like an HTTP error it gives the general failure.
    const struct {
        QJsonObject action;
        QString reason;
        QString classId;
    } cases[] = {
        {QJsonObject{{"fault", QJsonArray{2, "xmlrpc.AuthenticationFAILED: wrong key"}}}, "Authentication failed",
         "ConnectionError.AuthenticationFailed"},
        {QJsonObject{{"fault", QJsonArray{2, "authenticationfailed"}}}, "Authentication failed",
         "ConnectionError.AuthenticationFailed"},
        {QJsonObject{{"fault", QJsonArray{2, "Authentication failed"}}}, "Method config.getApplianceInfo failed.",
         "ConnectionError.GenericError"},
        {QJsonObject{{"http", 500}}, "Method config.getApplianceInfo failed.", "ConnectionError.GenericError"},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        // One entry per script: config.getApplianceInfo answers with this failure, and the higher
        // round goes with each replaced script.
        m_simulator.setScript(script({{"config.getApplianceInfo", QJsonArray{c.action}}}, ++round));
        try {
            start();
            ADD_FAILURE() << "the start went on";
        } catch (const KRException& e) {
            EXPECT_EQ(e.reason(), c.reason);
            EXPECT_EQ(KRActivityInfo::activityInfoWithHashtable(e.userInfo()).getClassId(), c.classId);
        }
        expectEverythingReleased();
    }
}

// Every call that a start cannot do without fails in turn, by fault, HTTP error and a
// dropped connection: the start raises the call's reason with its activity, holds
// nothing afterwards, and the next start succeeds.
TEST_F(ApplianceSessionsTest, AFailureAtEachStageLeavesNothingHalfOpen)
{
    // One call of first contact that is made to fail, with the reason and the single activity
    // argument the exception must then carry.
    struct Stage {
        QString method;
        // Counted from 0: config.listClients with turn 1 fails at its second call, the one made
        // after the synchronization.
        int turn; // which call of that method fails
        QString reason;
        QString activityArgument;
    };
    const QString generic = kCommunicationError;
    // The stages stand in the order of kFirstContactCalls. client.getShareInfo and the second
    // config.getApplianceInfo are left out because a start goes on without them.
    // client.requestSynchronization alone puts the failed method into the activity in place of the
    // general text.
    const QList<Stage> stages{
        {"config.listProtocolVersions", 0, "Method config.listProtocolVersions failed.", generic},
        {"login.getSession", 0, "Method login.getSession failed.", generic},
        {"config.getApplianceInfo", 0, "Method config.getApplianceInfo failed.", generic},
        {"config.listClients", 0, "Method config.listClients failed.", generic},
        {"config.clientCreate", 0, "Error calling createClient", generic},
        {"session.createClientSession", 0, "Error calling createClientSession", generic},
        {"client.requestSynchronization", 0, "Error calling requestSynchronization",
         "Method client.requestSynchronization failed."},
        {"config.listClients", 1, "Method config.listClients failed.", generic},
        {"client.listClientSubscriptions", 0, "Method client.listClientSubscriptions failed.", generic},
        {"client.listMonitors", 0, "Method client.listMonitors failed.", generic},
        {"config.getUserInfo", 0, "Error calling createUser", generic},
        {"client.userCreateLocal", 0, "Error calling createUser", generic},
        {"session.createUserSession", 0, "Error calling createUserSession", generic},
        {"config.listLocalUsers", 0, "Method config.listLocalUsers failed.", generic},
        {"config.listRemoteUsers", 0, "Method config.listRemoteUsers failed.", generic},
        {"user.listShares", 0, "Method user.listShares failed.", generic},
    };
    const QList<QPair<QString, QJsonObject>> failures{
        {"fault", QJsonObject{{"fault", QJsonArray{7, "Busy"}}}},
        {"HTTP 500", QJsonObject{{"http", 500}}},
        {"dropped", QJsonObject{{"drop", true}}},
    };

    useClientId();
    // Two rounds are used for each case. The first case runs with round 1 and reset 1 and its
    // repeat with round 2 and reset 1; the next case then begins with round 3 and reset 3.
    int round = 0;
    for (const Stage& stage : stages) {
        for (const auto& [kind, failure] : failures) {
            SCOPED_TRACE((stage.method + " #" + QString::number(stage.turn + 1) + ", " + kind).toStdString());
            // Each case meets an appliance that has just been reset: first contact.
            ++round;
            QJsonArray turns;
            // Calls before the chosen turn are answered normally. For config.listClients with turn
            // 1 the list becomes one stateful answer followed by the failure; for turn 0 it is the
            // failure alone.
            for (int i = 0; i < stage.turn; ++i)
                turns.append(QJsonObject{{"stateful", stage.method.startsWith("session.") ? "keyExchange" : "appliance"}});
            turns.append(failure);
            // Passing the round as the reset number as well gives each case an appliance that
            // knows neither the computer nor the user, whatever the case before it created.
            m_simulator.setScript(script({{stage.method, turns}}, round, round));
            const qsizetype before = m_simulator.requests().size();
            try {
                start();
                ADD_FAILURE() << "the start went on";
            } catch (const KRException& e) {
                EXPECT_EQ(e.name(), "ServiceException");
                EXPECT_EQ(e.reason(), stage.reason);
                const KRActivityInfo activity = KRActivityInfo::activityInfoWithHashtable(e.userInfo());
                EXPECT_EQ(activity.getClassId(), "ConnectionError.GenericError");
                // Comparing the whole list also makes sure that no further argument is added.
                EXPECT_EQ(activity.getArguments(), QVariant(QVariantList{stage.activityArgument}));
            }
            const QStringList calls = callsSince(before);
            // The transport sends again once on a reused connection that the appliance dropped.
            if (kind == "dropped")
                EXPECT_GE(calls.count(stage.method), stage.turn + 1);
            else
                EXPECT_EQ(calls.count(stage.method), stage.turn + 1);
            // The failed call must be the last one: once a stage fails, no later stage and no
            // cleanup call may reach the appliance.
            EXPECT_EQ(calls.last(), stage.method) << "nothing is sent after the failure";
            expectEverythingReleased();
            // A stop after a failed start finds nothing to release; it must neither throw nor
            // bring anything back.
            m_sessions->stopDromoSession(); // as the staging undoes a failed start
            expectEverythingReleased();

            // The same appliance, working again.
            const int reset = round;
            // Keeping the reset number lets the appliance remember what the failed attempt had
            // already created there, while the new script no longer contains the failure.
            m_simulator.setScript(script({}, ++round, reset));
            // The new-session flag is not checked because it depends on the stage: a failure after
            // config.clientCreate leaves the computer known to the appliance, an earlier one does
            // not.
            EXPECT_NO_THROW(start());
            // Both shares show that the repeated start ran to its end and was not hindered by
            // anything left over from the failed one.
            EXPECT_EQ(m_sessions->getUserShares().keys(), (QStringList{"SH1", "SH2"}));
            m_sessions->stopDromoSession();
        }
    }
}

} // namespace
