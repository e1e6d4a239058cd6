/*
 * Carries the monitor's reports and questions to the service process over a connection looked up
 * by name. serviceDOWasCreated fills m_clientProxy; until then sendGuarded, which the sending
 * methods go through, sends nothing and answers false. A sender copies the proxy under m_lock and
 * calls it with the lock released. The connecting step also observes the death of the connection,
 * and connectionToServiceDidDie then runs the action given to setDeathAction or ends the process.
 * That path uses g_linkConnection and m_deathLock, so it never waits for m_lock.
 */
#include "monitor/core/KRMonitorDelegateProxy.h"

#include "core/records/FileChangeInfo.h"
#include "core/util/KRConnectionAuthenticator.h"
#include "core/util/KRConstants.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "platform/SystemLog.h"

#include <QStringList>
#include <QThread>

#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>

KR_DEFINE_LOGGER("KRMonitorDelegateProxy")

namespace {

// The connection whose death ends the process; read by the death handler without the
// link's lock, which a question to a dying service may still hold.
std::atomic<const void*> g_linkConnection{nullptr};

// A change that holds a FileChangeInfo is written by its description(), another one by QVariant's
// own conversion, which gives an empty text for a type it cannot turn into a string. Two changes a
// and b become four lines: an opening parenthesis, "a,", "b" and a closing parenthesis.
QString describeChanges(const QVariantList& changes)
{
    QStringList lines;
    for (const QVariant& change : changes) {
        if (const FileChangeInfo* record = codableFromVariant<FileChangeInfo>(change))
            lines << record->description();
        else
            lines << change.toString();
    }
    return QStringLiteral("(\n%1\n)").arg(lines.join(QStringLiteral(",\n")));
}

}

KRMonitorDelegateProxy* KRMonitorDelegateProxy::getInstance()
{
    // Made on the first call, once even if several threads arrive together, and never deleted: the
    // death observer keeps a plain pointer to it.
    static KRMonitorDelegateProxy* const instance = new KRMonitorDelegateProxy;
    return instance;
}

void KRMonitorDelegateProxy::serviceDOWasCreated()
{
    KR_LOG_INFO(QStringLiteral("-----Service distant object has been created----"));
    std::unique_lock locker(m_lock);
    // Holding the old proxy keeps its object alive, so a new proxy cannot get the same address and
    // the comparison after the loop tells the two apart.
    const std::shared_ptr<KRMonitorManagerDelegateProtocol> previous = m_clientProxy;
    for (;;) {
        if (auto connection = Connection::connectionWithRegisteredName(kKavroServiceConnectionName)) {
            connection->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
            m_clientProxy = connection->rootProxy<KRMonitorManagerDelegateProtocol>();
        }
        if (m_clientProxy) {
            const auto& connection = dynamic_cast<DistantObject&>(*m_clientProxy).connectionForProxy();
            KR_LOG_INFO(QStringLiteral("Connection to service distant object succeeded proxy=<%1 on %2, pid %3>")
                            .arg(KRMonitorManagerDelegateProtocol::protocolTable().name(), connection->name())
                            .arg(connection->peerPid()));
            connection->enableMultipleThreads();
            break;
        }
        KR_LOG_ERROR(QStringLiteral("Connection to service DO failed"));
        KR_LOG_INFO(QStringLiteral("waiting for kavro service"));
        // m_lock stays held through the sleep, so isConnected() and sendGuarded() on other threads
        // wait for the proxy instead of answering false.
        QThread::msleep(500);
    }
    // Only a changed proxy moves the observation. The old observer goes first, so that at most one
    // is registered and m_deathObservation is its token.
    if (m_clientProxy != previous) {
        if (m_deathObservation != 0)
            NotificationCenter::defaultCenter()->removeObserver(m_deathObservation);
        const Connection* connection = dynamic_cast<DistantObject&>(*m_clientProxy).connectionForProxy().get();
        // Stored before the observer is added, so that a death reported at once already finds its
        // sender here. The death handler only compares this pointer and does not follow it.
        g_linkConnection = connection;
        m_deathObservation = NotificationCenter::defaultCenter()->addObserver(
            Connection::DidDieNotification, connection,
            [this](const NotificationCenter::Notification& n) { connectionToServiceDidDie(n); });
    }
}

bool KRMonitorDelegateProxy::isConnected()
{
    // Tells whether a proxy has been stored. The death of the connection does not reset it, since
    // by default the process ends then.
    std::unique_lock locker(m_lock);
    return m_clientProxy != nullptr;
}

void KRMonitorDelegateProxy::removeRunLoop()
{
    std::unique_lock locker(m_lock);
    if (m_clientProxy)
        dynamic_cast<DistantObject&>(*m_clientProxy).connectionForProxy()->removeRunLoop();
}

void KRMonitorDelegateProxy::connectionToServiceDidDie(const NotificationCenter::Notification& notification)
{
    // Written outside the logging facility, so that it is seen whatever the level.
    SystemLog::write(LOG_ERR, QStringLiteral("Service is closing because Kavro Service died"));
    // The end of a connection that has since been replaced must not end the process; only the
    // current link counts. The console line above is written in either case.
    if (notification.sender != g_linkConnection.load())
        return;
    std::function<void()> action;
    {
        std::unique_lock locker(m_deathLock);
        // Copied under the lock and run after it is released: the mutex is not recursive, so an
        // action that called setDeathAction would otherwise block itself.
        action = m_deathAction;
    }
    if (action)
        action();
    else
        // At once and nothing saved, as a kill would; but systemd reads the status as an end of
        // the monitor's own (the unit restarts it), not as a failed unit.
        ::_exit(0);
}

bool KRMonitorDelegateProxy::sendGuarded(const std::function<bool(KRMonitorManagerDelegateProtocol&)>& message)
{
    // Sent outside the lock: a thread waiting for the service's answer serves the
    // service's callbacks meanwhile, and those may report through this link too.
    std::shared_ptr<KRMonitorManagerDelegateProtocol> service;
    {
        std::unique_lock locker(m_lock);
        // The copy shares ownership, so the proxy outlives the call even if serviceDOWasCreated
        // puts another in its place meanwhile.
        service = m_clientProxy;
    }
    if (!service)
        return false;
    // Only KRException stops here; any other exception reaches the caller. False can therefore
    // mean no proxy, a failed call or a real answer of false, and the caller cannot tell which.
    try {
        return message(*service);
    } catch (const KRException& e) {
        KR_LOG_EXCEPTION(e);
        return false;
    }
}

void KRMonitorDelegateProxy::fileMonitorHasChanges(const QVariantList& changes, const QString& subscriptionId,
                                                   const QStringList& ignoredFiles)
{
    // The two-argument form of arg fills both places in one pass, so a "%2" inside the
    // subscriptionId is not taken for a place to fill.
    KR_LOG_DEBUG(QStringLiteral("subscriptionId = %1, changes = %2").arg(subscriptionId, describeChanges(changes)));
    // The lambda may capture the arguments by reference because sendGuarded runs it before
    // returning. It returns true because the message has no answer of its own; the result is
    // dropped.
    sendGuarded([&](KRMonitorManagerDelegateProtocol& service) {
        service.fileMonitorHasChanges(changes, subscriptionId, ignoredFiles);
        return true;
    });
}

void KRMonitorDelegateProxy::fileMonitorDidAddFolder(const QVariant&) {}

void KRMonitorDelegateProxy::fileMonitorDidRemoveFolder(const QVariant&) {}

void KRMonitorDelegateProxy::fileMonitorBeginScanning(const QString& folderPath, const QString& subscriptionId)
{
    sendGuarded([&](KRMonitorManagerDelegateProtocol& service) {
        service.fileMonitorBeginScanning(folderPath, subscriptionId);
        return true;
    });
}

void KRMonitorDelegateProxy::fileMonitorEndScanning(const QString& folderPath, const QString& subscriptionId,
                                                    const QString& subscriptionPath, quint64 folderSize)
{
    sendGuarded([&](KRMonitorManagerDelegateProtocol& service) {
        service.fileMonitorEndScanning(folderPath, subscriptionId, subscriptionPath, folderSize);
        return true;
    });
}

void KRMonitorDelegateProxy::filesForUploadNumber(qint64 numberOfFiles, const KRMonitoredFolder& monitoredFolder)
{
    sendGuarded([&](KRMonitorManagerDelegateProtocol& service) {
        service.filesForUploadNumber(numberOfFiles, monitoredFolder);
        return true;
    });
}

qint32 KRMonitorDelegateProxy::addTransfers(const QVariantList& transfers, qint32 operationType)
{
    sendGuarded([&](KRMonitorManagerDelegateProtocol& service) {
        service.addTransfers(transfers, operationType);
        return true;
    });
    // Also 0 when no proxy is held and nothing was sent, so the caller cannot read a failure from
    // it.
    return 0;
}

void KRMonitorDelegateProxy::updateProblemFiles(const QVariantList& problemFiles, const QString& subscriptionId,
                                                const QString& ownerId)
{
    sendGuarded([&](KRMonitorManagerDelegateProtocol& service) {
        service.updateProblemFiles(problemFiles, subscriptionId, ownerId);
        return true;
    });
}

bool KRMonitorDelegateProxy::hasShareWritePermission(const QString& shareId)
{
    // Without a link, or after a KRException, the answer is false, which the caller reads as a
    // missing permission.
    return sendGuarded(
        [&](KRMonitorManagerDelegateProtocol& service) { return service.hasShareWritePermission(shareId); });
}

bool KRMonitorDelegateProxy::hasFolderSizeToBeCalculatedForFolderWithSubscriptionId(const QString& subscriptionId)
{
    return sendGuarded([&](KRMonitorManagerDelegateProtocol& service) {
        return service.hasFolderSizeToBeCalculatedForFolderWithSubscriptionId(subscriptionId);
    });
}

void KRMonitorDelegateProxy::suspendSubscription(const QString& subscriptionId)
{
    sendGuarded([&](KRMonitorManagerDelegateProtocol& service) {
        service.suspendSubscription(subscriptionId);
        return true;
    });
}

void KRMonitorDelegateProxy::reinstantiateSubscription(const QString& subscriptionId)
{
    sendGuarded([&](KRMonitorManagerDelegateProtocol& service) {
        service.reinstantiateSubscription(subscriptionId);
        return true;
    });
}

bool KRMonitorDelegateProxy::isSubfolderDeleted(const QString& shareId, const QString& relpath)
{
    // A question that could not be asked also answers false, which reads as a subfolder that is
    // not deleted.
    return sendGuarded(
        [&](KRMonitorManagerDelegateProtocol& service) { return service.isSubfolderDeleted(shareId, relpath); });
}

void KRMonitorDelegateProxy::purgeDeleted(const QString& shareId, const QStringList& folderList)
{
    sendGuarded([&](KRMonitorManagerDelegateProtocol& service) {
        service.purgeDeleted(shareId, folderList);
        return true;
    });
}

void KRMonitorDelegateProxy::setDeathAction(std::function<void()> action)
{
    // Takes m_deathLock alone, so the action can be set while serviceDOWasCreated still holds
    // m_lock. An empty function brings back the default, the end of the process.
    std::unique_lock locker(m_deathLock);
    m_deathAction = std::move(action);
}
