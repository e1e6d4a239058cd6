// KavroService as a process with its service manager: the link to the monitor daemon
// (a fake monitor program here), and the client's view of a session with the appliance
// simulator through kavro-test-client.
#include <gtest/gtest.h>

#include "testing/ChildProcess.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"

#include "core/util/KRLoggerCfg.h"
#include "service/core/ServiceConfig.h"
#include "service/protocol/SessionFactoryServlet.h"
#include "testing/ApplianceSimulator.h"
#include "testing/FakeConsoleUser.h"
#include "testing/LoopbackNetwork.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <memory>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

const QString kService = QStringLiteral(KAVRO_BINARY_DIR "/service/KavroService");
const QString kFakeMonitor = QStringLiteral(KAVRO_BINARY_DIR "/service/service_fake_monitor");
const QString kClient = QStringLiteral(KAVRO_BINARY_DIR "/testing/kavro-test-client");

QString logFile()
{
    return Paths::location(Paths::DaemonLogFolder) + QStringLiteral("/KavroService.log");
}

QByteArray logText()
{
    QFile file(logFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool logged(const QString& line)
{
    return logText().contains(line.toUtf8());
}

// How long a session may take to start or fail, before the budget scales it (the helpers
// below pass every wait through testBudget).
constexpr int kSessionWait = 90000;

// A program whose standard output the test reads line by line.
class Program {
public:
    explicit Program(const QString& path, const QStringList& arguments = {}) { m_process.start(path, arguments); }

    // The next line of output, or a null text after the time-out.
    QString readLine(int milliseconds = 20000)
    {
        const QByteArray line = m_process.readLine(testBudget(milliseconds));
        return line.isNull() ? QString() : QString::fromUtf8(line).trimmed();
    }
    // Reads until a line equal to the text; false when none comes in time.
    bool waitForLine(const QString& line, int milliseconds = 20000)
    {
        return waitForLineWhere([&](const QString& next) { return next == line; }, milliseconds);
    }
    // Reads until a line that starts with the text; false when none comes in time.
    bool waitForLineStartingWith(const QString& start, int milliseconds = 20000)
    {
        return waitForLineWhere([&](const QString& next) { return next.startsWith(start); }, milliseconds);
    }
    ChildProcess& process() { return m_process; }

private:
    bool waitForLineWhere(const std::function<bool(const QString&)>& wanted, int milliseconds)
    {
        QDeadlineTimer deadline(testBudget(milliseconds));
        while (!deadline.hasExpired()) {
            const QByteArray next = m_process.readLine(int(deadline.remainingTime()));
            if (next.isNull())
                return false;
            if (wanted(QString::fromUtf8(next).trimmed()))
                return true;
        }
        return false;
    }

    ChildProcess m_process;
};

class ServiceManagerProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Info lines in the log, for the test to read.
        QDir().mkpath(Paths::location(Paths::DaemonLogFolder));
        const QString levels = Paths::location(Paths::DaemonLogFolder) + QStringLiteral("/KavroServiceLogLevel.plist");
        const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
        ASSERT_TRUE(PropertyList::writeFile(levels, QVariantMap{{kDate, now}, {kLogLevel, 20}}, 0644));
        QFile::remove(logFile());
        // The service searches for appliances: only ever on a network of the test's own.
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root for a network namespace";
        QString reason;
        if (!network.enter(&reason))
            GTEST_SKIP() << reason.toStdString();
    }

    LoopbackNetwork network;
};

} // namespace

TEST_F(ServiceManagerProcess, WaitsForTheMonitorAndEndsWhenItsLinkDies)
{
    Program service(kService);
    ASSERT_TRUE(waitFor([] { return logged(QStringLiteral("Connnecting to file monitor...")); }, 20000));
    // The monitor shows up a few tries later.
    QThread::msleep(2500);
    EXPECT_TRUE(service.process().isRunning());
    Program monitor(kFakeMonitor);
    ASSERT_EQ(monitor.readLine(), QStringLiteral("ready"));
    EXPECT_TRUE(monitor.waitForLine(QStringLiteral("call serviceDOWasCreated")));
    EXPECT_TRUE(waitFor([] { return logged(QStringLiteral("Connection succeeded.")); }, 20000));
    EXPECT_TRUE(logged(QStringLiteral("Connnected to file monitor...")));

    ASSERT_TRUE(monitor.process().signal(SIGKILL));
    ASSERT_TRUE(service.process().waitForExit(testBudget(20000)));
    // At once, with the status of an end of its own: systemd then keeps no failed unit.
    EXPECT_EQ(service.process().exitSignal(), 0);
    EXPECT_EQ(service.process().exitCode(), std::optional<int>(0));
    EXPECT_TRUE(logged(QStringLiteral("Service is closing because the connection to KavroMonitor died")));
}

TEST_F(ServiceManagerProcess, WithoutAMonitorItExitsAfterSixtyOneSeconds)
{
    QElapsedTimer elapsed;
    elapsed.start();
    Program service(kService);
    ASSERT_TRUE(service.process().waitForExit(testBudget(120000)));
    EXPECT_GE(elapsed.elapsed(), 61000);
    EXPECT_EQ(service.process().exitCode(), 0);
    const QByteArray text = logText();
    EXPECT_TRUE(text.contains("Connection failed."));
    EXPECT_TRUE(text.contains("Timeout expired. Failed to connect to Kavro Monitor. Exiting!!!"));
    EXPECT_FALSE(text.contains("Connection succeeded."));
}

namespace {

const QString kSerial = QStringLiteral("SIM-0042");
const QByteArray kApplianceKey = QByteArray::fromHex("a0b1c2d3e4f5061728394a5b6c7d8e9f");
const QString kConsoleUser = QStringLiteral("ann");

// The appliance calls of a first contact, in the order the appliance expects them; the
// figures are read again once they are all made, to count the computer just created.
const QStringList kFirstContactCalls{
    "config.listProtocolVersions", "login.getSession",        "config.getApplianceInfo",
    "config.listClients",          "config.clientCreate",     "session.createClientSession",
    "client.requestSynchronization", "config.listClients",    "client.listClientSubscriptions",
    "client.listMonitors",         "config.getUserInfo",      "client.userCreateLocal",
    "session.createUserSession",   "config.listLocalUsers",   "config.listRemoteUsers",
    "user.listShares",             "config.getApplianceInfo"};
// Those of a later session, by a computer and user the appliance knows.
const QStringList kLaterSessionCalls{
    "config.listProtocolVersions", "login.getSession",        "config.getApplianceInfo",
    "config.listClients",          "session.createClientSession", "client.requestSynchronization",
    "client.setClientInfo",        "config.listClients",      "client.listClientSubscriptions",
    "client.listMonitors",         "config.getUserInfo",      "session.createUserSession",
    "config.listLocalUsers",       "config.listRemoteUsers",  "user.listShares"};

// The appliance's discovery side (testing/appliance/discovery.py) answering with the
// given address.
class DiscoveryResponder {
public:
    bool start(const QString& address, const QString& updateUrl = QString())
    {
        QJsonObject description{
            {"respType", "discover"},
            {"elements", QJsonObject{{"unique-id", kSerial}, {"human-name", "Basement"}, {"ip-address", address},
                                     {"protocol-version", "2.1"}}}};
        if (!updateUrl.isNull())
            description.insert("update", QJsonObject{{"mac-url", updateUrl}});
        QFile file(m_folder.filePath(QStringLiteral("description.json")));
        if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(description).toJson()) < 0)
            return false;
        file.close();
        ChildProcess::Options options;
        options.input = true;
        return m_process.start(QStringLiteral("python3"),
                               {QStringLiteral(KAVRO_SOURCE_DIR "/testing/appliance/discovery.py"),
                                QStringLiteral("--description"), file.fileName(), QStringLiteral("--record"),
                                m_folder.filePath(QStringLiteral("record.jsonl"))},
                               options) &&
               m_process.readLine(testBudget(10000)).trimmed() == "READY";
    }
    ~DiscoveryResponder()
    {
        m_process.closeInput();
        if (!m_process.waitForExit(testBudget(3000)) && m_process.signal(SIGKILL))
            m_process.waitForExit(testBudget(3000));
    }

private:
    QTemporaryDir m_folder;
    ChildProcess m_process;
};

// The test client's events, one JSON object a line.
class ClientEvents {
public:
    explicit ClientEvents(Program& client) : m_client(client) {}

    // The next event, or an empty object after the time-out.
    QJsonObject next(int milliseconds = 60000)
    {
        const QString line = m_client.readLine(milliseconds);
        return line.isNull() ? QJsonObject() : QJsonDocument::fromJson(line.toUtf8()).object();
    }
    // Events up to and including the first with one of the selectors.
    QList<QJsonObject> until(const QStringList& selectors, int milliseconds = 60000)
    {
        QList<QJsonObject> events;
        QDeadlineTimer deadline(testBudget(milliseconds));
        while (!deadline.hasExpired()) {
            const QJsonObject event = next(int(deadline.remainingTime()));
            if (event.isEmpty())
                break;
            // Only the session's events; discovery's come and go meanwhile.
            const QString name = event.value("selectorName").toString();
            if (!name.startsWith(QLatin1String("service")) && name != QLatin1String("sessionEnded"))
                continue;
            events.append(event);
            if (selectors.contains(event.value("selectorName").toString()))
                break;
        }
        return events;
    }

private:
    Program& m_client;
};

QStringList selectorsOf(const QList<QJsonObject>& events)
{
    QStringList names;
    for (const QJsonObject& event : events) {
        const QString name = event.value("selectorName").toString();
        names << (event.contains("percentage") ? QStringLiteral("%1 %2").arg(name).arg(event.value("percentage").toInt())
                                               : name);
    }
    return names;
}

class ServiceSession : public ServiceManagerProcess {
protected:
    void SetUp() override
    {
        ServiceManagerProcess::SetUp();
        if (IsSkipped())
            return;
        const QJsonObject appliance{{"applianceInfo", QJsonObject{{"name", "Basement"}, {"numClients", 1}}}};
        KAVRO_START_SIMULATOR(simulator, ApplianceSimulator::applianceScript(kSerial, kApplianceKey,
                                                                 SessionFactoryServlet::bootstrapKey(), appliance));
        // As the appliance-key provisioning leaves it: the console user with the key.
        ServiceConfig& config = *ServiceConfig::getInstance();
        QDir().mkpath(QFileInfo(config.getFileName()).path());
        ASSERT_TRUE(config.addUser(kConsoleUser, QStringLiteral("5E55-ANN-GUID")));
        ASSERT_TRUE(config.addDromo(kSerial, kApplianceKey, kConsoleUser));
        config.setLastSelectedDromo(kSerial, kConsoleUser);
    }

    // The monitor, the service and a registered client printing its events.
    void startService(const QStringList& monitorArguments = {})
    {
        monitor = std::make_unique<Program>(kFakeMonitor, monitorArguments);
        ASSERT_EQ(monitor->readLine(), QStringLiteral("ready"));
        service = std::make_unique<Program>(kService);
        ASSERT_TRUE(monitor->waitForLine(QStringLiteral("call serviceDOWasCreated")));
        client = std::make_unique<Program>(kClient, QStringList{"register", "events"});
        events = std::make_unique<ClientEvents>(*client);
    }

    // Discovery searches once the service's reaction to the network coming up has told it
    // that the network is ready: a service that never does is a failure, not a machine
    // that lacks something.
    bool discoverySearches()
    {
        return waitFor([] { return logged(QStringLiteral("Doing discovery.")); }, 20000);
    }

    // The console user is root here, so the client may drive the service.
    FakeConsoleUser console{kConsoleUser.toUtf8(), 0, 0};
    ApplianceSimulator simulator;
    DiscoveryResponder discovery;
    std::unique_ptr<Program> monitor;
    std::unique_ptr<Program> service;
    std::unique_ptr<Program> client;
    std::unique_ptr<ClientEvents> events;
};

} // namespace

TEST_F(ServiceSession, TheConnectTimerOpensTheSessionInTheAppliancesOrder)
{
    ASSERT_TRUE(discovery.start(simulator.address()));
    startService();
    ASSERT_TRUE(discoverySearches()) << "the service did not start its appliance search\n"
                                     << logText().right(4000).toStdString();

    const QList<QJsonObject> seen =
        events->until({"serviceDidConnectToDromo:", "serviceFailedToConnectToDromo:reason:"}, kSessionWait);
    const QStringList names = selectorsOf(seen);
    const QStringList throughAppliance{"serviceWillConnectToDromo:",
                                       "serviceInProgressToConnectToDromo:percentage: 0",
                                       "serviceInProgressToConnectToDromo:percentage: 25",
                                       "serviceInProgressToConnectToDromo:percentage: 50",
                                       "serviceInProgressToConnectToDromo:percentage: 75"};
    ASSERT_EQ(names.mid(0, throughAppliance.size()), throughAppliance) << logText().right(4000).toStdString();
    EXPECT_EQ(simulator.requestedMethods().mid(0, kFirstContactCalls.size()), kFirstContactCalls);
    EXPECT_EQ(seen.first().value("kavroConfiguration").toObject().value("human-name").toString(), "Basement");

    // The session services (history stores, web user, the fake monitor, the transfer engine)
    // complete the start.
    EXPECT_EQ(names.mid(throughAppliance.size()),
              (QStringList{"serviceInProgressToConnectToDromo:percentage: 82",
                           "serviceInProgressToConnectToDromo:percentage: 90",
                           "serviceInProgressToConnectToDromo:percentage: 100", "serviceDidConnectToDromo:"}))
        << logText().right(4000).toStdString();

    // The service started again: the appliance knows this computer and its user now.
    events.reset();
    client.reset();
    ASSERT_TRUE(service->process().signal(SIGTERM));
    ASSERT_TRUE(service->process().waitForExit(testBudget(30000)));
    monitor.reset();
    const qsizetype firstSessionCalls = simulator.requestedMethods().size();
    startService();
    const QStringList again =
        selectorsOf(events->until({"serviceDidConnectToDromo:", "serviceFailedToConnectToDromo:reason:"}, kSessionWait));
    ASSERT_EQ(again.value(again.size() - 1), QStringLiteral("serviceDidConnectToDromo:")) << logText().right(4000).toStdString();
    EXPECT_EQ(simulator.requestedMethods().mid(firstSessionCalls, kLaterSessionCalls.size()), kLaterSessionCalls);
}

TEST_F(ServiceSession, SigtermEndsTheSessionBeforeTheServiceExits)
{
    ASSERT_TRUE(discovery.start(simulator.address()));
    startService();
    ASSERT_TRUE(discoverySearches()) << "the service did not start its appliance search\n"
                                     << logText().right(4000).toStdString();
    ASSERT_EQ(selectorsOf(events->until({"serviceDidConnectToDromo:", "serviceFailedToConnectToDromo:reason:"},
                                        kSessionWait))
                  .last(),
              QStringLiteral("serviceDidConnectToDromo:"))
        << logText().right(4000).toStdString();

    ASSERT_TRUE(service->process().signal(SIGTERM));
    // The session's stop: the client is told, the monitor's session is destroyed.
    EXPECT_EQ(selectorsOf(events->until({"sessionEnded"})).last(), QStringLiteral("sessionEnded"));
    EXPECT_TRUE(monitor->waitForLine(QStringLiteral("call destroyMonitor")));
    ASSERT_TRUE(service->process().waitForExit(testBudget(60000)));
    EXPECT_EQ(service->process().exitCode(), std::optional<int>(0));
    const QByteArray text = logText();
    for (const char* line : {"Stopping the session before the service ends.", "End stopFileTransferSession.",
                             "Deconnected from dromo.", "Kavro Service stopped"})
        EXPECT_TRUE(text.contains(line)) << line;
    EXPECT_LT(text.indexOf("Deconnected from dromo."), text.indexOf("Kavro Service stopped"));
}

// systemd stops both daemons together: the service gets SIGTERM, and the monitor ends while
// the service still stops its session, or still starts one. Nothing of that is a failure: the
// service logs no error and ends in order rather than at once.
TEST_F(ServiceSession, TheMonitorEndingBesideTheServicesOwnEndIsNoFailure)
{
    // An appliance that answers the session's work polls too: no failure of the session's own.
    simulator.enableStorage();
    ASSERT_TRUE(discovery.start(simulator.address()));
    for (const char* held : {"createMonitor", "destroyMonitor"}) {
        SCOPED_TRACE(held);
        startService({"--hold", held});
        const bool starting = QLatin1String(held) == QLatin1String("createMonitor");
        if (!starting) {
            ASSERT_EQ(selectorsOf(events->until({"serviceDidConnectToDromo:", "serviceFailedToConnectToDromo:reason:"},
                                                kSessionWait))
                          .last(),
                      QStringLiteral("serviceDidConnectToDromo:"))
                << logText().right(4000).toStdString();
        }
        qsizetype ending = 0;
        if (starting) {
            // The session's start waits for the monitor's answer when the service is told to end.
            ASSERT_TRUE(monitor->waitForLineStartingWith(QStringLiteral("call createMonitor"), kSessionWait))
                << logText().right(4000).toStdString();
            ending = logText().size();
            ASSERT_TRUE(service->process().signal(SIGTERM));
        } else {
            ending = logText().size();
            ASSERT_TRUE(service->process().signal(SIGTERM));
            ASSERT_TRUE(monitor->waitForLine(QStringLiteral("call destroyMonitor")));
        }
        ASSERT_TRUE(monitor->process().signal(SIGTERM));
        ASSERT_TRUE(service->process().waitForExit(testBudget(60000)));
        EXPECT_EQ(service->process().exitCode(), std::optional<int>(0));
        const QByteArray text = logText().mid(ending);
        QStringList errors;
        for (const QByteArray& line : text.split('\n')) {
            if (line.startsWith("ERROR") || line.startsWith("FATAL"))
                errors << QString::fromUtf8(line);
        }
        EXPECT_EQ(errors, QStringList());
        for (const char* line : {"The connection to KavroMonitor closed while the service stops", "Kavro Service stopped"})
            EXPECT_TRUE(text.contains(line)) << line << "\n" << text.right(4000).toStdString();
        events.reset();
        client.reset();
        monitor.reset();
    }
}

TEST_F(ServiceSession, AnApplianceThatDoesNotAnswerThePingIsTriedAgainAfterTwentySeconds)
{
    // Nothing routes there from this network.
    ASSERT_TRUE(discovery.start(QStringLiteral("192.0.2.1")));
    startService();
    ASSERT_TRUE(discoverySearches()) << "the service did not start its appliance search\n"
                                     << logText().right(4000).toStdString();

    QList<QJsonObject> seen = events->until({"serviceFailedToConnectToDromo:reason:"}, kSessionWait);
    QElapsedTimer sinceFailure;
    sinceFailure.start();
    EXPECT_EQ(selectorsOf(seen), (QStringList{"serviceWillConnectToDromo:", "serviceInProgressToConnectToDromo:percentage: 0",
                                              "serviceFailedToConnectToDromo:reason:"}));
    const QJsonObject reason = seen.last().value("reason").toObject();
    EXPECT_EQ(reason.value("classId").toString(), QStringLiteral("ConnectionError.GenericError"));
    EXPECT_EQ(reason.value("arguments").toArray(), QJsonArray{"Dromo or network is down"});
    EXPECT_TRUE(simulator.requestedMethods().isEmpty());

    seen = events->until({"serviceWillConnectToDromo:"}, 60000);
    EXPECT_EQ(selectorsOf(seen).last(), QStringLiteral("serviceWillConnectToDromo:"));
    EXPECT_GE(sinceFailure.elapsed(), 19000);
    EXPECT_TRUE(logged(QStringLiteral(" seconds ago. Do not connect")));
}

TEST_F(ServiceSession, AnApplianceThatDropsEchoRequestsIsReachedOnItsHttpPort)
{
    // The appliance's network ignores echo requests; its HTTP port still answers.
    ASSERT_EQ(ChildProcess::run(QStringLiteral("sysctl"), {"-q", "-w", "net.ipv4.icmp_echo_ignore_all=1"}, testBudget(10000)), 0);
    ASSERT_TRUE(discovery.start(simulator.address()));
    startService();
    ASSERT_TRUE(discoverySearches()) << "the service did not start its appliance search\n"
                                     << logText().right(4000).toStdString();

    const QList<QJsonObject> seen =
        events->until({"serviceDidConnectToDromo:", "serviceFailedToConnectToDromo:reason:"}, kSessionWait);
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(selectorsOf(seen).last(), QStringLiteral("serviceDidConnectToDromo:"))
        << QJsonDocument(seen.last()).toJson().toStdString() << logText().right(4000).toStdString();
    EXPECT_EQ(simulator.requestedMethods().mid(0, kFirstContactCalls.size()), kFirstContactCalls);
}

TEST_F(ServiceSession, AnApplianceWithoutTheProtocolAsksForAnUpgrade)
{
    const QJsonObject appliance{{"applianceInfo", QJsonObject{{"name", "Basement"}}},
                                {"protocolVersions", QJsonArray{"1.0", "2.0"}}};
    simulator.setScript(
        ApplianceSimulator::applianceScript(kSerial, kApplianceKey, SessionFactoryServlet::bootstrapKey(), appliance));
    ASSERT_TRUE(discovery.start(simulator.address(), QStringLiteral("http://updates.example.org/fw.bin")));
    startService();
    ASSERT_TRUE(discoverySearches()) << "the service did not start its appliance search\n"
                                     << logText().right(4000).toStdString();

    const QList<QJsonObject> seen = events->until({"serviceFailedToConnectToDromo:reason:"}, kSessionWait);
    EXPECT_EQ(selectorsOf(seen), (QStringList{"serviceWillConnectToDromo:", "serviceInProgressToConnectToDromo:percentage: 0",
                                              "serviceFailedToConnectToDromo:reason:"}));
    const QJsonObject reason = seen.last().value("reason").toObject();
    EXPECT_EQ(reason.value("classId").toString(), QStringLiteral("ConnectionError.UpgradeRequired"));
    // The update location is passed on, never fetched.
    EXPECT_EQ(reason.value("arguments").toArray(),
              (QJsonArray{"2.1", "1.0,2.0", "http://updates.example.org/fw.bin"}));
    EXPECT_EQ(simulator.requestedMethods().mid(0, 2), (QStringList{"config.listProtocolVersions", "login.getSession"}));
}

TEST_F(ServiceSession, ADamagedConfigurationIsToldAndTheKeyProvisionedAgainResumesTheSameClient)
{
    // The appliance-key command provisions users with an account: root is at the console.
    const QString user = QStringLiteral("root");
    FakeConsoleUser rootAtTheConsole{user.toUtf8(), 0, 0};
    ServiceConfig& config = *ServiceConfig::getInstance();
    ASSERT_TRUE(config.addUser(user, QStringLiteral("5E55-ROOT-GUID")));
    ASSERT_TRUE(config.addDromo(kSerial, kApplianceKey, user));
    config.setLastSelectedDromo(kSerial, user);

    ASSERT_TRUE(discovery.start(simulator.address()));
    startService();
    ASSERT_TRUE(discoverySearches()) << "the service did not start its appliance search\n"
                                     << logText().right(4000).toStdString();
    // A first session makes this computer a client of the appliance, with its user.
    QStringList seen =
        selectorsOf(events->until({"serviceDidConnectToDromo:", "serviceFailedToConnectToDromo:reason:"}, kSessionWait));
    ASSERT_EQ(seen.last(), QStringLiteral("serviceDidConnectToDromo:")) << logText().right(4000).toStdString();
    const QJsonObject firstState = simulator.applianceState();
    ASSERT_EQ(firstState.value("clients").toObject().size(), 1);
    const QString clientId = firstState.value("clients").toObject().keys().first();
    const QStringList userIds = firstState.value("localUsers").toObject().keys();
    ASSERT_EQ(userIds, QStringList{"5E55-ROOT-GUID"});

    events.reset();
    client.reset();
    ASSERT_TRUE(service->process().signal(SIGTERM));
    ASSERT_TRUE(service->process().waitForExit(testBudget(30000)));
    monitor.reset();
    const QString configFile = ServiceConfig::getInstance()->getFileName();
    QFile damaged(configFile);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("<?xml version=\"1.0\"?><plist><dict><key>users</key>");
    damaged.close();

    // The client shows why nothing is backed up any more, and where the damaged file went.
    const QByteArray found = QStringLiteral("New dromo with id %1").arg(kSerial).toUtf8();
    const qsizetype foundBefore = logText().count(found);
    startService();
    QByteArray alerts;
    ASSERT_EQ(ChildProcess::run(kClient, {"alerts"}, testBudget(20000), &alerts), 0);
    const QList<QByteArray> lines = alerts.split('\n');
    ASSERT_GE(lines.size(), 1);
    const QJsonObject alert = QJsonDocument::fromJson(lines.first()).object();
    EXPECT_EQ(alert.value("classId").toString(), QStringLiteral("KavroService.ConfigurationDamaged"));
    const QString aside = alert.value("arguments").toArray().first().toString();
    EXPECT_TRUE(aside.startsWith(configFile + QStringLiteral(".unreadable-"))) << aside.toStdString();
    EXPECT_TRUE(QFile::exists(aside));

    // Root provisions the key again, the user picks the appliance: the same client and user.
    ChildProcess provision;
    ChildProcess::Options reading;
    reading.errors = ChildProcess::Stream::Read;
    ASSERT_TRUE(provision.start(QStringLiteral(KAVRO_BINARY_DIR "/service/kavro-appliance-key"), {"add", user, kSerial},
                                reading));
    provision.write(kApplianceKey.toHex() + "\n");
    provision.closeInput();
    ASSERT_TRUE(provision.waitForExit(testBudget(20000)));
    ASSERT_EQ(provision.exitCode(), std::optional<int>(0)) << provision.readErrors().toStdString();
    // The restarted service must have found the appliance again before the user can pick it.
    ASSERT_TRUE(waitFor([&] { return logText().count(found) > foundBefore; }, 20000));
    const qsizetype before = simulator.requests().size();
    Program connect(kClient,
                    {"register", "connect", kSerial, "wait", "serviceDidConnectToDromo:", testBudgetSeconds(90)});
    ASSERT_TRUE(connect.process().waitForExit(testBudget(120000)));
    ASSERT_EQ(connect.process().exitCode(), std::optional<int>(0)) << logText().right(4000).toStdString();

    const QJsonObject state = simulator.applianceState();
    EXPECT_EQ(state.value("clients").toObject().keys(), QStringList{clientId});
    EXPECT_EQ(state.value("localUsers").toObject().keys(), userIds);
    const QStringList methods = simulator.requestedMethods().mid(before);
    EXPECT_FALSE(methods.contains("config.clientCreate")) << methods.join(' ').toStdString();
    EXPECT_FALSE(methods.contains("client.userCreateLocal")) << methods.join(' ').toStdString();
    EXPECT_TRUE(methods.contains("client.listClientSubscriptions"));
    EXPECT_EQ(ServiceConfig(QFileInfo(configFile).path()).getClientId(), clientId);
}

TEST_F(ServiceManagerProcess, TheTestClientReportsWhatItCannotDo)
{
    struct Case {
        QStringList arguments;
        int status;
        QString error;
    };
    const QList<Case> withoutService{
        {{"register"}, 2, "KavroService is not running"},
        {{}, 2, "usage: kavro-test-client COMMAND"},
        {{"jump"}, 2, "unknown command jump"},
        {{"connect"}, 2, "connect: SERIAL missing"},
    };
    const QList<Case> withService{
        {{"register", "connect", "NOPE"}, 2, "connect: NOPE is not in the discovery list"},
        {{"register", "wait", "sessionEnded", "1"}, 1, "wait: no sessionEnded within 1 s"},
        {{"register", "disconnect"}, 0, ""},
    };
    auto run = [](const Case& c) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        ChildProcess::Options options;
        options.errors = ChildProcess::Stream::Read;
        ChildProcess client;
        ASSERT_TRUE(client.start(kClient, c.arguments, options));
        ASSERT_TRUE(client.waitForExit(testBudget(20000)));
        EXPECT_EQ(client.exitCode(), c.status);
        const QString error = QString::fromUtf8(client.readErrors());
        if (c.error.isEmpty())
            EXPECT_EQ(error, QString());
        else
            EXPECT_TRUE(error.startsWith(c.error)) << error.toStdString();
    };
    for (const Case& c : withoutService)
        run(c);
    Program monitor(kFakeMonitor);
    ASSERT_EQ(monitor.readLine(), QStringLiteral("ready"));
    Program service(kService);
    ASSERT_TRUE(monitor.waitForLine(QStringLiteral("call serviceDOWasCreated")));
    for (const Case& c : withService)
        run(c);
    EXPECT_TRUE(waitFor([] { return logged(QStringLiteral("Client registered")); }, 10000));
}
