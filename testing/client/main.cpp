// kavro-test-client: talks to "KavroService" as the user who runs it, the way the desktop
// client does, without a display. Used by the process tests, scripts/demo and anyone
// checking an appliance by hand.
//
//   kavro-test-client COMMAND [ARGUMENTS] [COMMAND [ARGUMENTS] ...]
//
// Commands run in order, in one process (a registration lives as long as the process):
//   register                  registers this process as the service's client
//   session                   prints {"sessionStarted": true} or false, as one JSON line:
//                             whether a session with an appliance runs now
//   connect SERIAL            connects to that appliance of the discovery list
//   disconnect                disconnects from the appliance, as the user
//   rescan                    starts a new discovery (the known appliances are forgotten)
//   devices                   prints each appliance of the discovery list as one JSON line
//                             of its dictionary form
//   add-folder PATH           adds a folder to the backup
//   restore SHARE-ID RELPATH DEST
//                             restores a file of a share
//   restore-folder SHARE-ID MONITOR-ID RELPATH DEST
//                             restores a folder of a backup into the folder DEST
//   revert SHARE-ID RELPATH TRANSACTION
//                             reverts a file of a share to that version, as a revert the
//                             user was not asked about
//   revert-replacing SHARE-ID RELPATH TRANSACTION
//                             the same revert, confirmed over the file's changes that are
//                             not backed up
//   undelete SHARE-ID RELPATH undeletes a file of a share
//   purge-deleted SHARE-ID FOLDER
//                             purges the deleted files below a folder of a share
//   purge-versions SHARE-ID RELPATH
//                             purges the older versions of a file of a share
//   remove-folder PATH        removes this computer's backup of the folder
//   delete-monitor MONITOR-ID removes a backup by its monitor, as the client's Remove does
//   unsubscribe SUBSCRIPTION-ID
//                             ends a subscription
//   stop-restoring SUBSCRIPTION-ID
//                             ends a folder restore, as the client's Cancel does
//   exclude SUBSCRIPTION-ID RELPATH
//                             leaves that folder of a backup out of it
//   synchronize SHARE-ID MONITOR-ID DEST
//                             synchronises a share into the folder DEST
//   list SHARE-ID FOLDER      asks for the listing of a folder of a share ("" for its top),
//                             as the file manager's module does
//   post-share SHARE-ID MONITOR-ID NAME
//                             posts a share of that backup under that name: a new share
//                             when the id is new, else the share renamed
//   delete-share SHARE-ID     removes a share
//   force-sync SUBSCRIPTION-ID
//                             has the monitor look through a backed-up folder again
//   picture SHARE-ID RELPATH  asks for the picture of a file of a share; prints
//                             {"answered": true} or false
//   wait EVENT [SECONDS]      waits (default 60 s) for a "KavroClientNotification" whose
//                             "selectorName" is EVENT, observed since the start and not yet
//                             taken by an earlier wait; status 1 when none comes
//   events                    prints every notification observed, from the start on, as
//                             one JSON line, and keeps doing so until the process ends
//   alerts                    prints the alerts the client shows, each as one JSON line
//                             of its dictionary form
//   activities                prints the activities the client shows, each as one JSON line
//                             of its dictionary form
//   add-activities COUNT      adds COUNT activities of the class "Activity.Test" in one call
//                             (the client never does; a user other than root is refused)
//   clear-activities          removes all activities, as the client's "Clear Activity List"
//   support-report            prints what the service gives the support report: a line
//                             "activity SERIAL | LINE" per activity and "folder PATH" per
//                             monitored folder
//   problem-files             prints the number of problem files of each owner as one JSON line
//   open-client UID ARGUMENT  hands ARGUMENT, as it stands, to the running desktop client
//                             of user UID, as a later start of that client hands its
//                             arguments
// With "events" the process runs until it is stopped (SIGTERM, SIGINT) or its standard
// input closes. Errors go to standard error; the status is 2 for a bad command line or an
// unreachable service.
#include "core/protocols/KRActivityManagerProtocol.h"
#include "core/protocols/KRAlertManagerProtocol.h"
#include "core/protocols/KRClientLaunchProtocol.h"
#include "core/protocols/KRClientProtocol.h"
#include "core/protocols/KRConnectionProtocol.h"
#include "core/protocols/KRProblemFilesManagerProtocol.h"
#include "core/records/KRActivityInfo.h"
#include "core/records/KRKavroConfiguration.h"
#include "core/records/KRMonitoredFolder.h"
#include "core/util/KRConnectionAuthenticator.h"
#include "core/util/KRConstants.h"
#include "platform/Codable.h"
#include "platform/NamedException.h"
#include "platform/ipc/Connection.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "platform/ipc/IpcRuntime.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QStorageInfo>

#include <csignal>
#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

const QString kNotificationName = QStringLiteral("KavroClientNotification");

class TestClient : public KRClientProtocol {};

// The facts of the volume that holds the folder (or, for a folder still to be made, its
// nearest existing parent), as the desktop client gives them.
void describeVolume(KRMonitoredFolder& folder)
{
    QString existing = folder.getPath();
    while (!QFileInfo::exists(existing) && existing != QFileInfo(existing).path())
        existing = QFileInfo(existing).path();
    const QStorageInfo volume(existing);
    folder.setMountName(volume.rootPath());
    folder.setVolumeFreeSpace(qint64(volume.bytesAvailable()));
    folder.setVolumeIgnoresOwnership(false);
}

void say(FILE* stream, const QString& line)
{
    std::fprintf(stream, "%s\n", line.toUtf8().constData());
    std::fflush(stream);
}

QString json(const QVariantMap& userInfo)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(userInfo)).toJson(QJsonDocument::Compact));
}

class Session {
public:
    Session()
    {
        DistributedNotificationCenter::defaultCenter()->addObserver(
            kNotificationName,
            [this](const DistributedNotificationCenter::Notification& notification) {
                m_observed.append(notification.userInfo);
                if (m_printing)
                    say(stdout, json(notification.userInfo));
            },
            // Only the service (the owner of the root runtime folder) is listened to.
            {IpcRuntime::rootUid()});
    }

    // The status of the command line: 0, 1 (a wait ran out), 2 (bad use or no service).
    int run(QStringList arguments)
    {
        while (!arguments.isEmpty()) {
            const QString command = arguments.takeFirst();
            auto argument = [&](const char* what) -> std::optional<QString> {
                if (arguments.isEmpty()) {
                    say(stderr, QStringLiteral("%1: %2 missing").arg(command, QLatin1String(what)));
                    return std::nullopt;
                }
                return arguments.takeFirst();
            };
            try {
                if (command == QLatin1String("register")) {
                    if (!service())
                        return 2;
                    m_client = std::make_shared<TestClient>();
                    m_service->registerClient(m_client);
                } else if (command == QLatin1String("session")) {
                    // Whether a session runs now: with the observer already in place, one that
                    // starts later is told by its event, one that started earlier by this line.
                    if (!service())
                        return 2;
                    say(stdout, json({{QStringLiteral("sessionStarted"), m_service->isSessionStarted()}}));
                } else if (command == QLatin1String("connect")) {
                    const auto serial = argument("SERIAL");
                    if (!serial || !service())
                        return 2;
                    std::optional<KRKavroConfiguration> found;
                    for (const QVariant& element : m_service->getAllKnownDevices()) {
                        const auto* device = codableFromVariant<KRKavroConfiguration>(element);
                        if (device && device->getSerial() == *serial)
                            found = *device;
                    }
                    if (!found) {
                        say(stderr, QStringLiteral("connect: %1 is not in the discovery list").arg(*serial));
                        return 2;
                    }
                    m_service->connectToDromo(found);
                } else if (command == QLatin1String("disconnect")) {
                    if (!service())
                        return 2;
                    m_service->disconnectFromDromo(true);
                } else if (command == QLatin1String("rescan")) {
                    if (!service())
                        return 2;
                    m_service->doDiscovery();
                } else if (command == QLatin1String("devices")) {
                    if (!service())
                        return 2;
                    for (const QVariant& element : m_service->getAllKnownDevices())
                        if (const auto* device = codableFromVariant<KRKavroConfiguration>(element))
                            say(stdout, json(device->hashtable()));
                } else if (command == QLatin1String("add-folder")) {
                    const auto path = argument("PATH");
                    if (!path || !service())
                        return 2;
                    // As the desktop client sends it: named after the folder, owned by
                    // the user who adds it.
                    KRMonitoredFolder folder;
                    folder.setPath(*path);
                    folder.setName(QFileInfo(*path).fileName());
                    folder.setOwnerId(qint64(::getuid()));
                    folder.setGroupId(qint64(::getgid()));
                    describeVolume(folder);
                    m_service->addFolderToBackup(*path, folder);
                } else if (command == QLatin1String("open-client")) {
                    const auto uid = argument("UID");
                    const auto handed = argument("ARGUMENT");
                    if (!uid || !handed)
                        return 2;
                    const auto client = Connection::connectionWithRegisteredName(kKavroClientConnectionName + *uid);
                    if (!client) {
                        say(stderr, QStringLiteral("Kavro is not running for user %1").arg(*uid));
                        return 2;
                    }
                    client->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
                    client->rootProxy<KRClientLaunchProtocol>()->openWithArguments({*handed});
                } else if (command == QLatin1String("restore")) {
                    const auto shareId = argument("SHARE-ID");
                    const auto relpath = shareId ? argument("RELPATH") : std::nullopt;
                    const auto destination = relpath ? argument("DEST") : std::nullopt;
                    if (!destination || !service())
                        return 2;
                    m_service->downloadFile(*shareId, *destination, *relpath, QVariant());
                } else if (command == QLatin1String("restore-folder")) {
                    const auto shareId = argument("SHARE-ID");
                    const auto monitorId = shareId ? argument("MONITOR-ID") : std::nullopt;
                    const auto relpath = monitorId ? argument("RELPATH") : std::nullopt;
                    const auto destination = relpath ? argument("DEST") : std::nullopt;
                    if (!destination || !service())
                        return 2;
                    KRMonitoredFolder folder;
                    folder.setPath(*destination);
                    folder.setName(QFileInfo(*destination).fileName());
                    folder.setShareId(*shareId);
                    folder.setMonitorId(*monitorId);
                    folder.setOwnerId(qint64(::getuid()));
                    folder.setGroupId(qint64(::getgid()));
                    describeVolume(folder);
                    m_service->downloadFolder(folder, *relpath);
                } else if (command == QLatin1String("revert")) {
                    const auto shareId = argument("SHARE-ID");
                    const auto relpath = shareId ? argument("RELPATH") : std::nullopt;
                    const auto transaction = relpath ? argument("TRANSACTION") : std::nullopt;
                    if (!transaction || !service())
                        return 2;
                    m_service->revertFile(*shareId, *relpath, *transaction);
                } else if (command == QLatin1String("revert-replacing")) {
                    const auto shareId = argument("SHARE-ID");
                    const auto relpath = shareId ? argument("RELPATH") : std::nullopt;
                    const auto transaction = relpath ? argument("TRANSACTION") : std::nullopt;
                    if (!transaction || !service())
                        return 2;
                    m_service->revertFileReplacingChanges(*shareId, *relpath, *transaction);
                } else if (command == QLatin1String("undelete")) {
                    const auto shareId = argument("SHARE-ID");
                    const auto relpath = shareId ? argument("RELPATH") : std::nullopt;
                    if (!relpath || !service())
                        return 2;
                    m_service->undelete(*shareId, *relpath, false);
                } else if (command == QLatin1String("purge-deleted")) {
                    const auto shareId = argument("SHARE-ID");
                    const auto folder = shareId ? argument("FOLDER") : std::nullopt;
                    if (!folder || !service())
                        return 2;
                    m_service->purgeDeleted(*shareId, {*folder});
                } else if (command == QLatin1String("purge-versions")) {
                    const auto shareId = argument("SHARE-ID");
                    const auto relpath = shareId ? argument("RELPATH") : std::nullopt;
                    if (!relpath || !service())
                        return 2;
                    m_service->purgeVersions(*shareId, {*relpath}, false);
                } else if (command == QLatin1String("remove-folder")) {
                    const auto path = argument("PATH");
                    if (!path || !service())
                        return 2;
                    m_service->removeFolderFromBackup(*path);
                } else if (command == QLatin1String("delete-monitor")) {
                    const auto monitorId = argument("MONITOR-ID");
                    if (!monitorId || !service())
                        return 2;
                    m_service->deleteMonitor(*monitorId);
                } else if (command == QLatin1String("unsubscribe")) {
                    const auto subscriptionId = argument("SUBSCRIPTION-ID");
                    if (!subscriptionId || !service())
                        return 2;
                    m_service->unsubscribe(*subscriptionId);
                } else if (command == QLatin1String("stop-restoring")) {
                    const auto subscriptionId = argument("SUBSCRIPTION-ID");
                    if (!subscriptionId || !service())
                        return 2;
                    SubscriptionInfo subscription;
                    subscription.setId(*subscriptionId);
                    m_service->stopRestoring(subscription);
                } else if (command == QLatin1String("exclude")) {
                    const auto subscriptionId = argument("SUBSCRIPTION-ID");
                    const auto relpath = subscriptionId ? argument("RELPATH") : std::nullopt;
                    if (!relpath || !service())
                        return 2;
                    m_service->modifyExcludedFolders(
                        {QVariantMap{{MONITOREDFOLDER_EXCLUSION_RELPATH, *relpath}, {MONITOREDFOLDER_EXCLUSION_WASPURGED, false}}},
                        *subscriptionId);
                } else if (command == QLatin1String("synchronize")) {
                    const auto shareId = argument("SHARE-ID");
                    const auto monitorId = shareId ? argument("MONITOR-ID") : std::nullopt;
                    const auto destination = monitorId ? argument("DEST") : std::nullopt;
                    if (!destination || !service())
                        return 2;
                    KRMonitoredFolder folder;
                    folder.setPath(*destination);
                    folder.setName(QFileInfo(*destination).fileName());
                    folder.setShareId(*shareId);
                    folder.setMonitorId(*monitorId);
                    folder.setOwnerId(qint64(::getuid()));
                    folder.setGroupId(qint64(::getgid()));
                    describeVolume(folder);
                    m_service->synchronize(folder);
                } else if (command == QLatin1String("list")) {
                    const auto shareId = argument("SHARE-ID");
                    const auto folder = shareId ? argument("FOLDER") : std::nullopt;
                    if (!folder)
                        return 2;
                    DistributedNotificationCenter* center = DistributedNotificationCenter::defaultCenter();
                    center->postNotification(QStringLiteral("Kavro.getFileList"), QString(),
                                             {{QStringLiteral("shareId"), *shareId}, {QStringLiteral("folderId"), *folder}},
                                             QList<uid_t>{IpcRuntime::rootUid()});
                    if (!center->flush(10000)) {
                        say(stderr, QStringLiteral("list: the request was not delivered"));
                        return 2;
                    }
                } else if (command == QLatin1String("post-share")) {
                    const auto shareId = argument("SHARE-ID");
                    const auto monitorId = shareId ? argument("MONITOR-ID") : std::nullopt;
                    const auto name = monitorId ? argument("NAME") : std::nullopt;
                    if (!name || !service())
                        return 2;
                    ShareInfo share = ShareInfo::shareInfo();
                    share.setId(*shareId);
                    share.setMonitorId(*monitorId);
                    share.setName(*name);
                    m_service->postShare(*shareId, share);
                } else if (command == QLatin1String("delete-share")) {
                    const auto shareId = argument("SHARE-ID");
                    if (!shareId || !service())
                        return 2;
                    m_service->deleteShare(*shareId);
                } else if (command == QLatin1String("force-sync")) {
                    const auto subscriptionId = argument("SUBSCRIPTION-ID");
                    if (!subscriptionId || !service())
                        return 2;
                    m_service->forceSynchronization(*subscriptionId, QString(), false, false);
                } else if (command == QLatin1String("picture")) {
                    const auto shareId = argument("SHARE-ID");
                    const auto relpath = shareId ? argument("RELPATH") : std::nullopt;
                    if (!relpath || !service())
                        return 2;
                    MetadataInfo metadata;
                    metadata.setShareId(*shareId);
                    metadata.setRelpath(*relpath);
                    metadata.setMetadataType(1);
                    KRErrorInfo error;
                    const std::optional<MetadataInfo> answer = m_service->getMetadataInfo(metadata, &error);
                    say(stdout, json({{QStringLiteral("answered"), answer.has_value()}}));
                } else if (command == QLatin1String("wait")) {
                    const auto event = argument("EVENT");
                    if (!event)
                        return 2;
                    int seconds = 60;
                    if (!arguments.isEmpty()) {
                        bool isNumber = false;
                        const int value = arguments.first().toInt(&isNumber);
                        if (isNumber) {
                            seconds = value;
                            arguments.removeFirst();
                        }
                    }
                    if (!waitFor(*event, seconds)) {
                        say(stderr, QStringLiteral("wait: no %1 within %2 s").arg(*event).arg(seconds));
                        return 1;
                    }
                } else if (command == QLatin1String("alerts")) {
                    if (!service())
                        return 2;
                    for (const QVariant& element : m_connection->rootProxy<KRAlertManagerProtocol>()->getAllAlerts())
                        if (const auto* alert = codableFromVariant<AlertInfo>(element))
                            say(stdout, json(alert->hashtable()));
                } else if (command == QLatin1String("activities")) {
                    if (!service())
                        return 2;
                    for (const QVariant& element : m_connection->rootProxy<KRActivityManagerProtocol>()->getAllActivities())
                        if (const auto* activity = codableFromVariant<KRActivityInfo>(element))
                            say(stdout, json(activity->hashtable()));
                } else if (command == QLatin1String("add-activities")) {
                    const auto count = argument("COUNT");
                    if (!count || !service())
                        return 2;
                    QVariantList activities;
                    for (int i = 0; i < count->toInt(); ++i)
                        activities.append(codableVariant(KRActivityInfo::activityInfoWithClassId(
                            QStringLiteral("Activity.Test"), QStringLiteral("added %1").arg(i))));
                    m_connection->rootProxy<KRActivityManagerProtocol>()->addActivities(activities);
                } else if (command == QLatin1String("clear-activities")) {
                    if (!service())
                        return 2;
                    m_connection->rootProxy<KRActivityManagerProtocol>()->removeAllActivities();
                } else if (command == QLatin1String("support-report")) {
                    if (!service())
                        return 2;
                    const QVariantMap answer = m_service->getSupportReportInformation();
                    const QVariantMap activities = answer.value(QStringLiteral("activities")).toMap();
                    for (auto it = activities.begin(); it != activities.end(); ++it)
                        for (const QString& line : it.value().toMap().value(QStringLiteral("lines")).toStringList())
                            say(stdout, QStringLiteral("activity %1 | %2").arg(it.key(), line));
                    const QVariantMap folders = answer.value(QStringLiteral("monitoredFolders")).toMap();
                    for (const QVariant& element : folders.value(QStringLiteral("folders")).toList())
                        if (const auto* folder = codableFromVariant<KRMonitoredFolder>(element))
                            say(stdout, QStringLiteral("folder %1").arg(folder->getPath()));
                } else if (command == QLatin1String("problem-files")) {
                    if (!service())
                        return 2;
                    say(stdout, json(m_connection->rootProxy<KRProblemFilesManagerProtocol>()->getProblemFilesNumberFromAllUsers()));
                } else if (command == QLatin1String("events")) {
                    m_printing = true;
                    for (const QVariantMap& userInfo : m_observed)
                        say(stdout, json(userInfo));
                } else {
                    say(stderr, QStringLiteral("unknown command %1").arg(command));
                    return 2;
                }
            } catch (const NamedException& e) {
                // A handler that is not there yet answers so.
                if (e.reason().endsWith(QLatin1String("is not available")))
                    say(stdout, QStringLiteral("%1: not available").arg(command));
                else {
                    say(stderr, QStringLiteral("%1: %2: %3").arg(command, e.name(), e.reason()));
                    return 2;
                }
            }
        }
        return 0;
    }

    bool printing() const { return m_printing; }

private:
    bool service()
    {
        if (m_service)
            return true;
        m_connection = Connection::connectionWithRegisteredName(kKavroServiceConnectionName);
        if (!m_connection) {
            say(stderr, QStringLiteral("KavroService is not running"));
            return false;
        }
        m_connection->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
        m_service = m_connection->rootProxy<KRConnectionProtocol>();
        return true;
    }

    bool waitFor(const QString& event, int seconds)
    {
        QDeadlineTimer deadline(qint64(seconds) * 1000);
        for (;;) {
            for (qsizetype i = m_taken; i < m_observed.size(); ++i) {
                if (m_observed.at(i).value(QStringLiteral("selectorName")).toString() == event) {
                    m_taken = i + 1;
                    return true;
                }
            }
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
    }

    std::shared_ptr<Connection> m_connection;
    std::shared_ptr<KRConnectionProtocol> m_service;
    std::shared_ptr<TestClient> m_client;
    QList<QVariantMap> m_observed;
    qsizetype m_taken = 0;
    bool m_printing = false;
};

void quitOnSignal(int)
{
    // Only async-signal-safe work here.
    _exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty()) {
        say(stderr, QStringLiteral("usage: kavro-test-client COMMAND [ARGUMENTS] ... (register, connect SERIAL, "
                                   "disconnect, rescan, devices, add-folder PATH, restore SHARE-ID RELPATH DEST, "
                                   "restore-folder SHARE-ID MONITOR-ID RELPATH DEST, wait EVENT [SECONDS], "
                                   "alerts, activities, add-activities COUNT, clear-activities, events, "
                                   "open-client UID ARGUMENT)"));
        return 2;
    }
    Session session;
    const int status = session.run(arguments);
    if (status != 0 || !session.printing())
        return status;

    std::signal(SIGTERM, quitOnSignal);
    std::signal(SIGINT, quitOnSignal);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}
