// The peer process of the bridge tests. Modes:
//   client NAME            registers a client callback object with NAME and stays
//   statusitem NAME UID    registers a status-item object under UID, prints each call
//   observe                prints each "KavroClientNotification" as "<uid> <selectorName>"
//   connection NAME        sends some KRConnectionProtocol selectors as this user, prints
//                          each waiting call's outcome ("ok" or the exception's name)
//   queries NAME           asks every query of the connection, alert and activity
//                          protocols, prints "<selector>=<outcome>" for each, then "done"
// Prints "ready" once set up.
#include "service/core/tests/BridgeTestSupport.h"

#include "core/protocols/KRActivityManagerProtocol.h"
#include "core/protocols/KRAlertManagerProtocol.h"
#include "core/protocols/KRConnectionProtocol.h"
#include "core/util/KRException.h"
#include "platform/ipc/DistributedNotificationCenter.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

// Acts as a separate process that talks to the service over a named connection and reports on
// standard output, one line for each event. The main function picks the mode from the first
// argument. The observing and registering modes set themselves up and then stay in the Qt event
// loop, printing what reaches them, while the two probing modes make a fixed series of calls and
// exit. The probes turn exceptions into text through one helper, so a refused call becomes a
// printed result and the series goes on.
void say(const QString& line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    // Output to a pipe is normally buffered in blocks, so without the flush a line could sit here
    // while the reader waits for it.
    std::fflush(stdout);
}

// Overrides nothing, so calls that reach this object print nothing; it only gives the service
// something to register.
class PeerClient : public KRClientProtocol {};

// Each override prints its own name, followed by a colon and the argument where there is one, so a
// reader can match calls by whole lines.
class PeerStatusItem : public KRStatusbarObjectProtocol {
public:
    void connectedToDromo() override { say(QStringLiteral("connectedToDromo")); }
    void notConnectedToDromo() override { say(QStringLiteral("notConnectedToDromo")); }
    void startApplication(const QString& path) override { say(QStringLiteral("startApplication: ") + path); }
    void kavroWasRestoredFromAnotherComputer() override { say(QStringLiteral("kavroWasRestoredFromAnotherComputer")); }
    void networkIsUp() override { say(QStringLiteral("networkIsUp")); }
    void networkIsDown() override { say(QStringLiteral("networkIsDown")); }
    void dromoIsUp() override { say(QStringLiteral("dromoIsUp")); }
    void dromoIsDown() override { say(QStringLiteral("dromoIsDown")); }
    void addImageRequest(const KRImageRequestInfo& request) override
    {
        say(QStringLiteral("addImageRequest: ") + request.getFilePath());
    }
    void addImageRequests(const QVariantList& requests) override
    {
        QStringList paths;
        for (const QVariant& request : requests) {
            // Null when the element is not an image request. It is then printed as a question
            // mark, which keeps count and position: a.png, a foreign value and b.png give
            // "addImageRequests: a.png,?,b.png".
            const KRImageRequestInfo* info = codableFromVariant<KRImageRequestInfo>(request);
            paths << (info ? info->getFilePath() : QStringLiteral("?"));
        }
        say(QStringLiteral("addImageRequests: ") + paths.join(QLatin1Char(',')));
    }
    void purgeImageRequestsWithShareId(const QString& shareId) override
    {
        say(QStringLiteral("purgeImageRequestsWithShareId: ") + shareId);
    }
};

std::shared_ptr<BridgeRegistrarProtocol> registrar(const QString& name)
{
    // Static so that the connection outlives this call, as the registering modes stay in the event
    // loop long after it returns. A second call would replace it.
    static std::shared_ptr<Connection> connection;
    connection = Connection::connectionWithRegisteredName(name);
    if (!connection)
        return nullptr;
    // Set before the proxy is fetched, so the authenticator is in place for the first request.
    connection->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
    return connection->rootProxy<BridgeRegistrarProtocol>();
}

// Runs the call and drops its return value; only whether it threw matters. Just KRException is
// caught, so an exception of another type would still end the process.
QString outcome(const std::function<void()>& call)
{
    try {
        call();
        return QStringLiteral("ok");
    } catch (const KRException& e) {
        return e.name();
    }
}

// The service's connection, signed as the programs sign it; null (and said) when it is not there.
std::shared_ptr<Connection> serviceConnection(const QString& name)
{
    auto connection = Connection::connectionWithRegisteredName(name);
    if (!connection) {
        say(QStringLiteral("no service"));
        return nullptr;
    }
    connection->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
    return connection;
}

// Returns 1 when the service is not there and 0 once the series has run, whatever the single
// outcomes were. The local connection is held until the last call is done.
int probeConnection(const QString& name)
{
    auto connection = serviceConnection(name);
    if (!connection)
        return 1;
    auto service = connection->rootProxy<KRConnectionProtocol>();
    say(QStringLiteral("ready"));
    // User ids travel as decimal strings, so this process's own id is turned into one for the
    // registration below.
    const QString own = QString::number(::getuid());
    say(QStringLiteral("isSessionStarted=") + outcome([&] { service->isSessionStarted(); }));
    say(QStringLiteral("doDiscovery=") + outcome([&] { service->doDiscovery(); }));
    say(QStringLiteral("addDromo=") + outcome([&] { service->addDromo("S", "k", "u"); }));
    // This call and the next three are made outside the outcome helper and print nothing.
    service->connectToDromo(std::nullopt);
    service->registerStatusbarObject(nullptr, own);
    // Claims user 0 whoever runs the peer, in contrast to the line above, which registers under
    // the peer's own id.
    service->registerStatusbarObject(nullptr, QStringLiteral("0"));
    service->updateShares({});
    say(QStringLiteral("getServicePath=") + outcome([&] { service->getServicePath(); }));
    return 0;
}

int probeQueries(const QString& name)
{
    auto connection = serviceConnection(name);
    if (!connection)
        return 1;
    auto service = connection->rootProxy<KRConnectionProtocol>();
    // The three proxies share one connection, so all queries reach the service through the same
    // authenticator.
    auto alerts = connection->rootProxy<KRAlertManagerProtocol>();
    auto activities = connection->rootProxy<KRActivityManagerProtocol>();
    // A filler argument for every query that takes one; only the outcome is reported, not the
    // answer.
    const QString t = QStringLiteral("t");
    // Pairs the printed selector with the call to make; a trailing colon marks a query with an
    // argument. The lambdas capture the proxies and the filler by reference, so they must run
    // before this function returns, as the loop below does. A query added to a protocol is only
    // probed once it has an entry here.
    const QList<std::pair<const char*, std::function<void()>>> queries{
        {"getSelectedDromo", [&] { service->getSelectedDromo(); }},
        {"getAllKnownDevices", [&] { service->getAllKnownDevices(); }},
        {"getLastRescanTicks", [&] { service->getLastRescanTicks(); }},
        {"isSessionStarted", [&] { service->isSessionStarted(); }},
        {"getServicePath", [&] { service->getServicePath(); }},
        {"getLogLevelForApp:", [&] { service->getLogLevelForApp(t); }},
        {"getApplianceInfoFromCache", [&] { service->getApplianceInfoFromCache(); }},
        {"listClientsFromCache", [&] { service->listClientsFromCache(); }},
        {"listLocalUsersFromCache", [&] { service->listLocalUsersFromCache(); }},
        {"listRemoteUsersFromCache", [&] { service->listRemoteUsersFromCache(); }},
        {"listMonitorsFromCache", [&] { service->listMonitorsFromCache(); }},
        {"listSharesFromCache", [&] { service->listSharesFromCache(); }},
        {"listClientSubscriptionsFromCache:", [&] { service->listClientSubscriptionsFromCache(t); }},
        {"isFolderInsideExcludedFolders:", [&] { service->isFolderInsideExcludedFolders(t); }},
        {"getFolderUploadTransferInformation:", [&] { service->getFolderUploadTransferInformation(t); }},
        {"getFoldersTransferInformation", [&] { service->getFoldersTransferInformation(); }},
        {"getPresentUser", [&] { service->getPresentUser(); }},
        {"getPresentClient", [&] { service->getPresentClient(); }},
        {"getRemoteUser", [&] { service->getRemoteUser(); }},
        {"getEnableWebAccessForNewBackups", [&] { service->getEnableWebAccessForNewBackups(); }},
        {"getNumberOfFilesOutOfSynch", [&] { service->getNumberOfFilesOutOfSynch(); }},
        {"getLastCompletedDate", [&] { service->getLastCompletedDate(); }},
        {"fileTransferProcessorIdle", [&] { service->fileTransferProcessorIdle(); }},
        {"fileTransferReporterIdle", [&] { service->fileTransferReporterIdle(); }},
        {"getFolderWithSubscriptionId:", [&] { service->getFolderWithSubscriptionId(t); }},
        {"getFolderWithMonitorId:", [&] { service->getFolderWithMonitorId(t); }},
        {"getSupportReportInformation", [&] { service->getSupportReportInformation(); }},
        {"wasKavroRestoredFromAnotherComputer", [&] { service->wasKavroRestoredFromAnotherComputer(); }},
        {"getAlert:", [&] { alerts->getAlert(t); }},
        {"getAllAlerts", [&] { alerts->getAllAlerts(); }},
        {"getAllActivities", [&] { activities->getAllActivities(); }},
    };
    say(QStringLiteral("ready"));
    // The queries run one after another in list order, and a refusal in one does not stop the
    // rest.
    for (const auto& [selector, call] : queries)
        say(QStringLiteral("%1=%2").arg(QLatin1String(selector), outcome(call)));
    // Marks a complete run, so a reader can tell it from one cut off halfway.
    say(QStringLiteral("done"));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Drops the program name, leaving the mode first and its own arguments after it.
    const QStringList args = app.arguments().mid(1);
    // value() gives an empty string when the argument is missing, so a short command line causes
    // no out-of-range access here or below.
    const QString mode = args.value(0);
    // Handled first because it needs no connection to the service, only the notification centre.
    if (mode == QLatin1String("observe")) {
        const bool ok = DistributedNotificationCenter::defaultCenter()->addObserver(
            QStringLiteral("KavroClientNotification"), [](const DistributedNotificationCenter::Notification& n) {
                // The number is the user id of this observing process, not of the sender. With
                // peers running under several users, it shows whose session the notification
                // reached.
                say(QStringLiteral("%1 %2").arg(::getuid()).arg(n.userInfo.value(QStringLiteral("selectorName")).toString()));
            });
        say(ok ? QStringLiteral("ready") : QStringLiteral("observe failed"));
        return QCoreApplication::exec();
    }
    if (mode == QLatin1String("connection"))
        return probeConnection(args.value(1));
    if (mode == QLatin1String("queries"))
        return probeQueries(args.value(1));
    // Every mode not handled above connects first. An unknown mode therefore ends with 1 when the
    // service is absent, and reaches its own message and code 2 only when it is there.
    auto service = registrar(args.value(1));
    if (!service) {
        say(QStringLiteral("no service"));
        return 1;
    }
    if (mode == QLatin1String("client")) {
        service->registerClient(std::make_shared<PeerClient>());
    } else if (mode == QLatin1String("statusitem")) {
        // The user id is passed on as given on the command line and not compared with the real
        // one, so a peer can register under another user's id.
        service->registerStatusbarObject(std::make_shared<PeerStatusItem>(), args.value(2));
    } else {
        say(QStringLiteral("unknown mode"));
        return 2;
    }
    say(QStringLiteral("ready"));
    // The event loop keeps the process alive to take the service's calls on the registered object.
    return QCoreApplication::exec();
}
