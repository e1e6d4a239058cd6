// Creation, start and stop, the client listener, the monitor link and the connect timer.
#include "service/core/KRServiceManager.h"
#include "service/core/KRServiceManagerLinks.h"

#include "core/records/KRUsedDromos.h"
#include "core/util/KRComputerUtils.h"
#include "core/util/KRConnectionAuthenticator.h"
#include "core/util/KRConstants.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "core/util/NSCatFileManager.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/SanitizerHooks.h"
#include "platform/TerminationSignal.h"
#include "platform/ipc/Connection.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "platform/ipc/IpcRuntime.h"
#include "service/core/KRActivityManager.h"
#include "service/core/KRAlertManager.h"
#include "service/core/KRApplianceKeyService.h"
#include "service/core/KRApplianceSessions.h"
#include "service/core/KRClientProxy.h"
#include "service/core/KRExTimer.h"
#include "service/core/KRServiceDataStore.h"
#include "service/core/KRStatusBarManager.h"
#include "service/core/KRSystemNotifications.h"
#include "service/core/PathUtils.h"
#include "service/core/ServiceConfig.h"
#include "service/work/KRClientWorker.h"
#include "service/work/KRDromoWorker.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QSet>
#include <QThread>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

KR_DEFINE_LOGGER("KRServiceManager")

namespace {

constexpr double kConnectToDeviceInterval = 5.0;
// Seconds after a failed start before the timer tries again.
constexpr qint64 kFailedStartInterval = 20;
// The monitor daemon gets this long (whole seconds, exclusive) to show up.
constexpr qint64 kMonitorLinkTimeout = 60;
// How long the service's end waits for the session to stop (systemd sends SIGKILL after 90 s).
constexpr qint64 kStopWaitMilliseconds = 60000;

const QString kHistoryPrefix = QStringLiteral("History");

[[noreturn]] void fatalExit(const QString& line)
{
    KR_LOG_FATAL(line);
    std::exit(0);
}

bool isMainThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

// Registers "KavroService" on its own thread and serves it there: a peer that connects
// while the service is still being set up is never served on the main thread.
class KRServiceManager::ListenerThread : public QThread {
public:
    explicit ListenerThread(KRServiceManager* manager) : m_manager(manager) {}

    std::shared_ptr<Connection> connection;
    QString error;
    QSemaphore ready;

protected:
    void run() override
    {
        ThreadQueue::current()->setReadsOwnSockets();
        connection = Connection::registerName(kKavroServiceConnectionName, Connection::Scope::Socket, &error);
        if (connection) {
            // The manager outlives its name: the single instance lives until exit, a
            // test's instance invalidates the name before it goes.
            connection->setRootObject<KRServiceManager>(std::shared_ptr<KRServiceManager>(m_manager, [](auto*) {}));
            connection->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
            connection->enableMultipleThreads();
        }
        SanitizerHooks::release(&ready);
        ready.release();
        if (!connection)
            return;
        exec();
        connection->invalidate();
    }

private:
    KRServiceManager* m_manager;
};

class KRServiceManager::SystemEventsEdge : public KRSystemNotificationsDelegate {
public:
    explicit SystemEventsEdge(KRServiceManager* manager) : m_manager(manager) {}

    void login(const QString& userName, quint32 UID, quint32 GID) override
    {
        guarded([&] { m_manager->login(userName, UID, GID); });
    }
    void logout() override { guarded([&] { m_manager->logout(); }); }
    void networkDown() override { guarded([&] { m_manager->networkDown(); }); }
    void networkUp() override { guarded([&] { m_manager->networkUp(); }); }
    void powerSleep() override { guarded([&] { m_manager->powerSleep(); }); }
    void powerWakeUp() override { guarded([&] { m_manager->powerWakeUp(); }); }

private:
    static void guarded(const std::function<void()>& reaction)
    {
        try {
            reaction();
        } catch (const KRException& e) {
            KR_LOG_ERROR(QStringLiteral("Exception caught. Name = %1. Reason = %2").arg(e.name(), e.reason()));
        }
    }

    KRServiceManager* m_manager;
};

KRServiceManager* KRServiceManager::getInstance()
{
    static KRServiceManager* instance = [] {
        auto* manager = new KRServiceManager();
        manager->init(true);
        // The workers and the transfer engine reach the manager through these.
        installServiceManagerLinks(manager);
        return manager;
    }();
    return instance;
}

std::unique_ptr<KRServiceManager> KRServiceManager::createForTesting()
{
    std::unique_ptr<KRServiceManager> manager(new KRServiceManager());
    manager->init(false);
    return manager;
}

KRServiceManager::KRServiceManager() = default;

KRServiceManager::~KRServiceManager()
{
    // Only tests' instances end: nothing may call back into this one afterwards. A stop
    // thread still at work may wait for this (the main) thread.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(m_stateLock);
            if (m_stopThreads == 0 && !m_pendingStop)
                break;
        }
        if (waited.elapsed() > 10000)
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    if (m_connectToDeviceTimer)
        m_connectToDeviceTimer->stopTimer();
    if (m_discoveryManager) {
        m_discoveryManager->setDelegate(nullptr);
        m_discoveryManager->setHasApplianceKey({});
    }
    if (m_monitorDeathObserver)
        NotificationCenter::defaultCenter()->removeObserver(m_monitorDeathObserver);
    if (m_getFileListObserver)
        DistributedNotificationCenter::defaultCenter()->removeObserver(m_getFileListObserver);
    if (m_fileMonitorConnection)
        m_fileMonitorConnection->invalidate();
    if (m_listenerThread) {
        m_listenerThread->quit();
        m_listenerThread->wait();
        delete m_listenerThread;
    }
    delete m_systemNotifications;
}

void KRServiceManager::init(bool withSystemNotifications)
{
    m_isSessionStarted = false;
    m_needsToStop = false;
    m_disconnectedByTheUser = false;
    m_wasKavroRestoredFromAnotherComputer = false;
    m_canConnectToDromos = true;
    // Not seen yet: the first tick records the address.
    m_ipAddress = QString();

    m_servicePath = PathUtils::getInstance()->getApplicationPath();
    if (m_servicePath.startsWith(QLatin1Char('~')))
        m_servicePath.replace(0, 1, QDir::homePath());

    const QString supportFolder = NSCatFileManager::getProductSupportFolder();
    if (supportFolder.isEmpty())
        fatalExit(QStringLiteral("Cannot get support folder. Exiting......."));
    m_historyPath = supportFolder + QLatin1Char('/') + kHistoryPrefix;

    KRUsedDromos::getInstance()->setPath(m_historyPath);
    KRServiceDataStore::getInstance()->setPath(m_historyPath);
    ServiceConfig::getInstance()->print();
    // Before the restored-computer check, which writes its finding into the folder.
    if (!makeHistoryFolder())
        fatalExit(QStringLiteral("Cannot get history folder. Exiting......."));
    m_wasKavroRestoredFromAnotherComputer =
        KRSystemNotifications::checkIfKavroWasRestoredFromAnotherComputer(KRServiceDataStore::getInstance());

    m_sessions = std::make_unique<KRApplianceSessions>();
    m_lastConnectedFailedDate = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);

    // The contextual-menu plug-in asks for a folder's list this way. Every user may post to
    // root's observers: only the console user's programs (and root) are heard, as on the
    // connection.
    DistributedNotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("Kavro.getFileList"),
        [this](const DistributedNotificationCenter::Notification& notification) {
            if (notification.senderUid != IpcRuntime::rootUid()
                && notification.senderUid != KRComputerUtils::getCurrentConsoleUserUID()) {
                KR_LOG_WARN(QStringLiteral("Ignoring Kavro.getFileList from uid %1 (pid %2): not the console user")
                                .arg(notification.senderUid)
                                .arg(notification.senderPid));
                return;
            }
            try {
                requestFileList(notification.userInfo, notification.senderUid);
            } catch (const KRException& e) {
                KR_LOG_ERROR(QStringLiteral("Exception caught. Name = %1. Reason = %2").arg(e.name(), e.reason()));
            }
        },
        {}, &m_getFileListObserver);

    // The stores post their events through the client bridge.
    KRClientProxy::getInstance();
    m_clientWorker = KRClientWorker::getInstance();
    m_dromoWorker = KRDromoWorker::getInstance();
    m_activityManager = KRActivityManager::getInstance();
    m_alertManager = KRAlertManager::getInstance();
    // Without its configuration the service reaches no appliance: the user must hear of it.
    const QString damagedConfiguration = ServiceConfig::getInstance()->getDamagedFileAside();
    if (!damagedConfiguration.isNull()) {
        AlertInfo alert =
            AlertInfo::alertInfoWithClassId(kConfigurationDamagedAlertClassId, QVariantList{damagedConfiguration});
        alert.setTimeStamp(Clock::now());
        m_alertManager->addServiceAlert(alert);
    }
    m_statusBarManager = KRStatusBarManager::getInstance();
    m_discoveryManager = KRDiscoveryManager::getInstance();
    m_discoveryManager->setDelegate(this);
    // An appliance whose key was provisioned here is the one the user set this computer up
    // for: a flood of other serials must not push it out of discovery's table.
    ServiceConfig* keys = m_sessions->getServiceConfig();
    m_discoveryManager->setHasApplianceKey(
        [keys](const QString& serial) { return keys->anyUserHasKeyForDromo(serial); });
    // UsedDevices.plist holds each appliance where a session last passed its key check.
    for (const KRKavroConfiguration& used : KRUsedDromos::getInstance()->getUsedDromos())
        m_discoveryManager->rememberCheckedAddress(used.getSerial(), used.getIpAddress());

    m_connectToDeviceTimer = std::make_unique<KRExTimer>();
    m_connectToDeviceTimer->setAction([this](KRExTimer* timer) { connectToDeviceTimer(timer); });
    m_connectToDeviceTimer->setTriggerTime(kConnectToDeviceInterval);

    if (withSystemNotifications) {
        m_systemNotifications = new KRSystemNotifications();
        m_systemEventsEdge = std::make_unique<SystemEventsEdge>(this);
        m_systemNotifications->registerDelegate(m_systemEventsEdge.get(), KRSystemNotifications::kAllNotifications);
    }
    setCurrentUserId(KRComputerUtils::getCurrentConsoleUserUID());

    if (!startClientListener())
        fatalExit(QStringLiteral(
            "Server could not register the client listener. Probably an instance of the server is already running."));
}

bool KRServiceManager::makeHistoryFolder() const
{
    return NSCatFileManager::createRecursiveDirectoryAtPath(m_historyPath, NSCatFileManager::attributesWithRootUser())
        && ::chmod(QFile::encodeName(m_historyPath).constData(), 0700) == 0;
}

const ProtocolTable<KRServiceManager>& KRServiceManager::protocolTable()
{
    static const ProtocolTable<KRServiceManager> table = [] {
        QList<IpcMethod> methods;
        QSet<QString> selectors;
        // A selector served by two protocols (purgeDeleted:folderList:) has one handler:
        // the first table's entry holds.
        auto add = [&](const QList<IpcMethod>& more) {
            for (const IpcMethod& method : more)
                if (!selectors.contains(method.selector)) {
                    selectors.insert(method.selector);
                    methods.append(method);
                }
        };
        add(ipcMethodsOf<KRConnectionProtocol, KRServiceManager>());
        add(ipcMethodsOf<SharingClientProtocol, KRServiceManager>());
        add(ipcMethodsOf<KRMonitorManagerDelegateProtocol, KRServiceManager>());
        add(ipcMethodsOf<KRAlertManagerProtocol, KRServiceManager>());
        add(ipcMethodsOf<KRActivityManagerProtocol, KRServiceManager>());
        add(ipcMethodsOf<KRProblemFilesManagerProtocol, KRServiceManager>());
        add(ipcMethodsOf<KRServiceManagerInternalProtocol, KRServiceManager>());
        return ProtocolTable<KRServiceManager>(
            QStringLiteral("KRServiceManager"),
            [](const std::shared_ptr<Connection>&, quint64) { return std::shared_ptr<KRServiceManager>(); },
            methods);
    }();
    return table;
}

void KRServiceManager::notAvailable(const char* operation)
{
    const QString reason = QStringLiteral("%1 is not available").arg(QLatin1String(operation));
    KR_LOG_ERROR(QStringLiteral("KRServiceManager - %1").arg(reason));
    throw KRException(QStringLiteral("ServiceException"), reason);
}

void KRServiceManager::start()
{
    if (!connectToFileMonitor())
        fatalExit(QStringLiteral("Timeout expired. Failed to connect to Kavro Monitor. Exiting!!!"));
    doDiscovery();
    m_connectToDeviceTimer->startTimer();
}

void KRServiceManager::stop()
{
    // The process ends: no new session, and the running one ends as at sleep, so that its
    // threads finish their work and its stores are written before the process goes.
    m_canConnectToDromos = false;
    stopDiscovery();
    if (m_connectToDeviceTimer)
        m_connectToDeviceTimer->stopTimer();
    if (sessionIsStopped())
        return;
    KR_LOG_INFO(QStringLiteral("Stopping the session before the service ends."));
    stopSessions(m_disconnectedByTheUser);
    // The stop hands the connect timer to this (the main) thread and waits for it.
    QElapsedTimer waited;
    waited.start();
    while (!sessionIsStopped() && waited.elapsed() < kStopWaitMilliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void KRServiceManager::stopDiscovery()
{
    if (m_discoveryManager)
        m_discoveryManager->stopDiscovery();
}

void KRServiceManager::doDiscovery()
{
    KR_LOG_DEBUG(QStringLiteral("Doing discovery"));
    m_discoveryManager->doDiscovery();
}

qint32 KRServiceManager::addDromo(const QString& serial, const QByteArray& privateKey, const QString& userName)
{
    return KRApplianceKeyService(ServiceConfig::getInstance()).addDromo(serial, privateKey, userName);
}

bool KRServiceManager::startClientListener()
{
    auto* thread = new ListenerThread(this);
    thread->setObjectName(kKavroServiceConnectionName);
    thread->start();
    thread->ready.acquire();
    SanitizerHooks::acquire(&thread->ready);
    if (!thread->connection) {
        KR_LOG_ERROR(QStringLiteral("Unable to register the name %1: %2").arg(kKavroServiceConnectionName, thread->error));
        thread->wait();
        delete thread;
        return false;
    }
    QThread::msleep(100);
    m_clientListener = thread->connection;
    m_listenerThread = thread;
    return true;
}

bool KRServiceManager::connectToFileMonitor()
{
    QElapsedTimer elapsed;
    elapsed.start();
    KR_LOG_INFO(QStringLiteral("Connnecting to file monitor..."));
    std::shared_ptr<Connection> link;
    for (;;) {
        if (elapsed.elapsed() / 1000 > kMonitorLinkTimeout) {
            KR_LOG_INFO(QStringLiteral("Connection failed."));
            return false;
        }
        link = Connection::connectionWithRegisteredName(kKavroMonitorConnectionName);
        if (link) {
            link->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
            m_fileMonitor = link->rootProxy<KRMonitorManagerProtocol>();
        }
        if (m_fileMonitor)
            break;
        QThread::msleep(1000);
    }
    KR_LOG_INFO(QStringLiteral("Connnected to file monitor..."));
    link->enableMultipleThreads();
    m_fileMonitorConnection = link;
    m_fileMonitor->serviceDOWasCreated();
    m_monitorDeathObserver = NotificationCenter::defaultCenter()->addObserver(
        Connection::DidDieNotification, link.get(), [this](const NotificationCenter::Notification&) {
            connectionToMonitorDidDie();
        });
    KR_LOG_INFO(QStringLiteral("Connection succeeded."));
    return true;
}

bool KRServiceManager::isEnding()
{
    return TerminationSignal::isRequested();
}

void KRServiceManager::connectionToMonitorDidDie()
{
    // The service's own orderly end goes on.
    if (isEnding()) {
        KR_LOG_INFO(QStringLiteral("The connection to KavroMonitor closed while the service stops"));
        return;
    }
    KR_LOG_ERROR(QStringLiteral("Service is closing because the connection to KavroMonitor died"));
    if (m_monitorDeathAction) {
        m_monitorDeathAction();
        return;
    }
    // Ends at once, nothing saved, as a kill would; but with a status that systemd reads as
    // an end of the service's own (the unit restarts it), not as a failed unit. No socket of
    // its own is left behind: when both units stop (an uninstall), none starts after it.
    DistributedNotificationCenter::defaultCenter()->removeSocketFile();
    ::_exit(0);
}

void KRServiceManager::connectToDeviceTimer(KRExTimer*)
{
    QDateTime lastFailure;
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        lastFailure = m_lastConnectedFailedDate;
    }
    const qint64 seconds = std::llabs(lastFailure.msecsTo(Clock::now()) / 1000);
    KR_LOG_DEBUG(QStringLiteral("Entering in timer"));
    if (m_isSessionStarted)
        return;
    if (seconds < kFailedStartInterval) {
        KR_LOG_INFO(QString::asprintf("Last failure was %3.0f seconds ago. Do not connect", double(seconds)));
        return;
    }
    const QString userName = KRComputerUtils::getUserName();
    if (userName.isEmpty()) {
        KR_LOG_INFO(QStringLiteral("No user is logged in."));
        return;
    }
    const QString address = KRComputerUtils::getFirstIpAddress();
    const QString previous = ipAddress();
    if (previous.isNull() || address != previous) {
        KR_LOG_INFO(QStringLiteral("IP address changed from %1 to %2.").arg(previous, address));
        setIpAddress(address);
        if (address != QStringLiteral("0.0.0.0"))
            doDiscovery();
        return;
    }
    QVariantList discoveryList;
    for (const KRKavroConfiguration& device : m_discoveryManager->getAllKnownDevices())
        discoveryList.append(codableVariant(device));
    const QString serial = ServiceConfig::getInstance()->getLastSelectedDromoForUser(userName, discoveryList);
    if (serial.isEmpty()) {
        KR_LOG_INFO(QStringLiteral("No last selected dromo for user %1").arg(userName));
        return;
    }
    KR_LOG_INFO(QStringLiteral("Found last selected dromo %1 for user %2").arg(serial, userName));
    const std::optional<KRKavroConfiguration> device = deviceToConnectTo(serial);
    if (!device) {
        KR_LOG_WARN(QStringLiteral("The selected dromo %1 NOT FOUND in the discovery list").arg(serial));
        return;
    }
    KR_LOG_INFO(QStringLiteral("The selected dromo %1 FOUND in the discovery list, m_disconnectedByTheUser=%2")
                    .arg(serial)
                    .arg(m_disconnectedByTheUser ? 1 : 0));
    if (!m_disconnectedByTheUser) {
        KR_LOG_INFO(QStringLiteral("The session ISN'T disconnected by the user. Dromo serial %1.").arg(serial));
        startSessions(*device);
    } else {
        KR_LOG_WARN(QStringLiteral("The session IS disconnected by the user. Dromo serial %1.").arg(serial));
    }
}

std::optional<KRKavroConfiguration> KRServiceManager::deviceToConnectTo(const QString& serial)
{
    std::optional<KRKavroConfiguration> device = m_discoveryManager->getDeviceWithId(serial);
    if (!m_discoveryManager->hasCandidateWithId(serial))
        return device;
    // Another host answered for the appliance from another address: the address where the
    // appliance's key was last checked is tried first, also when it was not heard; the
    // other one only once that has failed.
    QString lastFailed;
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        lastFailed = m_lastFailedAddress;
    }
    if (!device)
        for (const KRKavroConfiguration& used : KRUsedDromos::getInstance()->getUsedDromos())
            if (used.getSerial() == serial)
                device = used;
    if (device && device->getIpAddress() != lastFailed)
        return device;
    std::optional<KRKavroConfiguration> candidate = m_discoveryManager->takeCandidateWithId(serial);
    if (candidate)
        KR_LOG_INFO(QStringLiteral("Trying dromo %1 at %2, where it answered too").arg(serial, candidate->getIpAddress()));
    return candidate ? candidate : device;
}

void KRServiceManager::setIpAddress(const QString& address)
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    m_ipAddress = address;
}

QString KRServiceManager::ipAddress() const
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    return m_ipAddress;
}

void KRServiceManager::restartConnectTimer(bool wait)
{
    auto restart = [this] { m_connectToDeviceTimer->restartTimer(); };
    if (isMainThread() || !QCoreApplication::instance())
        restart();
    else if (wait)
        RunLoop::performOnMainThreadAndWait(restart);
    else
        RunLoop::perform(QCoreApplication::instance(), restart);
}

void KRServiceManager::stopConnectTimer()
{
    auto stopIt = [this] { m_connectToDeviceTimer->stopTimer(); };
    if (isMainThread() || !QCoreApplication::instance())
        stopIt();
    else
        RunLoop::perform(QCoreApplication::instance(), stopIt);
}

void KRServiceManager::runStage(const char* stage, const std::function<void()>& work)
{
    if (m_stageHook && m_stageHook(QString::fromLatin1(stage)))
        return;
    work();
}
