/*
 * Receives the calls that arrive over the monitor's registered connection and hands them to the
 * singletons that do the work: KRMonitor for sessions and folders, KRFileStateRequests for the
 * state of files, KRHistoryManager for the database. init() sets up the scheduler and the thread
 * that serves the connection. After that, createMonitor opens the database and leaves the folder
 * list with KRMonitor, and startMonitor starts the session. The session calls turn a KRException
 * into a logged line and a bool, while the plain forwards let it pass.
 */
#include "monitor/core/KRMonitorManager.h"

#include "core/util/KRConnectionAuthenticator.h"
#include "core/util/KRConstants.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "core/util/KRLoggerCfg.h"
#include "monitor/core/KRFileStateRequests.h"
#include "monitor/core/KRMonitor.h"
#include "monitor/core/KRMonitorDelegateProxy.h"
#include "monitor/core/KRMonitorShutdown.h"
#include "monitor/db/KRHistoryManager.h"
#include "monitor/db/KRMonitorSettingsManager.h"
#include "platform/Codable.h"
#include "platform/SanitizerHooks.h"
#include "platform/ipc/ThreadQueue.h"

#include <QCoreApplication>
#include <QFile>
#include <QSemaphore>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <unistd.h>

KR_DEFINE_LOGGER("KRMonitorManager")

namespace {

const QString kHistoryManagerException = QStringLiteral("KRHistoryManager Exception");

// A database file with its journals: a journal left beside a new file of the same name
// would be played back into it.
void removeDatabaseFiles(const QString& dbPath)
{
    const QByteArray path = QFile::encodeName(dbPath);
    // For a database h.db this removes h.db, h.db-journal, h.db-wal and h.db-shm. A file that does
    // not exist is no error; another failure is logged and the loop goes on with the next file.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        const QByteArray file = path + suffix;
        if (::unlink(file.constData()) != 0 && errno != ENOENT)
            KR_LOG_ERROR(QStringLiteral("Unable to remove %1: %2")
                             .arg(QFile::decodeName(file), QString::fromLocal8Bit(strerror(errno))));
    }
}


// The connection thread registers the name itself and serves it from then on: a peer
// that connects while the server is being set up has its requests served here, never
// on the main thread, which must stay free for the run loop and the orderly end.
class ServerThread : public QThread {
public:
    explicit ServerThread(std::shared_ptr<KRMonitorManager> root) : m_root(std::move(root)) {}

    // connection and error are written by run() before it releases ready, and init() reads them
    // only after acquiring it. The semaphore is their only guard.
    std::shared_ptr<Connection> connection;
    QString error;
    QSemaphore ready;

protected:
    void run() override
    {
        ThreadQueue::current()->setReadsOwnSockets();
        connection = Connection::registerName(kKavroMonitorConnectionName, Connection::Scope::Socket, &error);
        if (connection) {
            connection->setRootObject<KRMonitorManagerProtocol>(m_root);
            connection->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
            connection->enableMultipleThreads();
        }
        // Read before the hand-off: once init() has its answer it may delete this object.
        const bool serving = bool(connection);
        // Pairs with the acquire on the same address in init(). It has to come before the real
        // release, because init() may go on, and even delete this object, right after that.
        SanitizerHooks::release(&ready);
        ready.release();
        // With the name registered, the event loop keeps the thread alive to serve requests.
        // Without it run() returns, which lets the wait() in init() finish.
        if (serving)
            exec();
    }

private:
    // Shared ownership keeps the manager alive as long as the thread that serves it, whatever the
    // caller of init() does with its own pointer.
    std::shared_ptr<KRMonitorManager> m_root;
};

}

std::shared_ptr<KRMonitorManager> KRMonitorManager::init()
{
    auto manager = std::make_shared<KRMonitorManager>();
    // Set before the thread starts, since a request can be served as soon as the name is
    // registered and the file calls go to KRFileStateRequests.
    KRFileStateRequests::getInstance()->setScheduler(KRMonitor::getInstance());
    // SIGTERM ends an open transaction and closes the database before the process ends.
    KRMonitorShutdown::addHandler(QStringLiteral("change-history database"),
                                  [] { KRHistoryManager::getInstance()->closeDb(true); });
    // Lives as long as the process, like the name it serves.
    auto* thread = new ServerThread(manager);
    // Linux keeps at most 15 characters of a thread's name.
    thread->setObjectName(kKavroMonitorConnectionName.left(15));
    thread->start();
    // Blocks until run() has either set up the connection or failed to register the name.
    thread->ready.acquire();
    SanitizerHooks::acquire(&thread->ready);
    if (!thread->connection) {
        // A QThread must have finished before it is deleted, and the error text is copied out
        // first because it lives in the thread object.
        thread->wait();
        const QString error = thread->error;
        delete thread;
        throw KRException(QStringLiteral("KRMonitorManager Exception"),
                          QStringLiteral("Unable to register the name %1: %2").arg(kKavroMonitorConnectionName, error));
    }
    manager->m_clientConnection = thread->connection;
    // qAddPostRoutine takes a plain function, so its lambda cannot capture the thread and reaches
    // it through this static.
    static ServerThread* serving = thread;
    // When the application ends (tests), its thread stops before Qt is torn down.
    qAddPostRoutine([] {
        serving->quit();
        // Waits at most one second, so a request still being served cannot hold up the end of the
        // application for longer.
        serving->wait(1000);
    });
    return manager;
}

// Prepares a session without starting it. The steps run in a fixed order: for a new session the
// old database is closed and removed, then the database is opened, and only then are the folders
// and the address handed over. A failure before that last step returns false and leaves KRMonitor
// with the values it had.
bool KRMonitorManager::createMonitor(const QString& dbPath, const QVariantList& monitoredFolders, bool isNewSession,
                                     const QString& dromoIp)
{
    try {
        if (dbPath.isNull())
            throw KRException(kHistoryManagerException, QStringLiteral("dbPath is nil."));
        KR_LOG_INFO(QStringLiteral("Creating monitor with path %1").arg(dbPath));
        if (isNewSession) {
            KR_LOG_INFO(QStringLiteral("Monitor has a new session. Removing the old DB at path %1").arg(dbPath));
            // An open handle would keep writing into the removed file.
            KRHistoryManager::getInstance()->closeDb(true);
            removeDatabaseFiles(dbPath);
        }
        if (!createDbConnection(dbPath))
            throw KRException(kHistoryManagerException, QStringLiteral("Failed to create DB connection."));
        QList<KRMonitoredFolder> folders;
        // An entry that does not hold a KRMonitoredFolder is skipped without a message: three
        // entries, one of them a plain text, give two folders.
        for (const QVariant& entry : monitoredFolders)
            if (const auto* folder = codableFromVariant<KRMonitoredFolder>(entry))
                folders.append(*folder);
        KRMonitor::getInstance()->setMonitoredFoldersReceivedFromDromo(folders);
        KRMonitor::getInstance()->setDromoIp(dromoIp);
        return true;
    } catch (const KRException& e) {
        KR_LOG_ERROR(QStringLiteral("Exception caught.\nException name = %1.\nException reason = %2")
                         .arg(e.name(), e.reason()));
        return false;
    }
}

bool KRMonitorManager::createDbConnection(const QString& dbPath)
{
    KRHistoryManager* history = KRHistoryManager::getInstance();
    // Whatever database is open is closed first, and if that fails the new one is not opened.
    // After the removal for a new session this is the second close in a row.
    if (!history->closeDb(true))
        return false;
    const int synchMode = KRMonitorSettingsManager::getInstance()->DBSynchronizationMode();
    KR_LOG_INFO(QStringLiteral("DB synchronization mode is %1").arg(synchMode));
    return history->openDb(dbPath, synchMode);
}

bool KRMonitorManager::startMonitor()
{
    try {
        KR_LOG_INFO(QStringLiteral("Starting monitor"));
        // startMonitors reports a KRException as false. Throwing here leads that result into the
        // catch below, where stopMonitor() ends a session that may have started halfway.
        if (!startMonitors())
            throw KRException(kHistoryManagerException, QStringLiteral("Unable to start monitors."));
        KR_LOG_INFO(QStringLiteral("Monitors started"));
        return true;
    } catch (const KRException& e) {
        stopMonitor();
        KR_LOG_EXCEPTION(e);
        return false;
    }
}

bool KRMonitorManager::startMonitors()
{
    try {
        // Stopping first turns a start during a running session into a restart.
        KRMonitor::getInstance()->stop();
        KRMonitor::getInstance()->start();
        return true;
    } catch (const KRException& e) {
        KR_LOG_EXCEPTION(e);
        return false;
    }
}

bool KRMonitorManager::stopMonitors()
{
    try {
        KRMonitor::getInstance()->stop();
    } catch (const KRException& e) {
        KR_LOG_EXCEPTION(e);
    }
    // True even after a KRException, which is only logged, so callers learn nothing about a failed
    // stop from the result.
    return true;
}

bool KRMonitorManager::stopMonitor()
{
    return stopMonitors();
}

bool KRMonitorManager::destroyMonitor()
{
    KR_LOG_INFO(QStringLiteral("KRMonitorManager::destroyMonitor - Begin"));
    try {
        // The session ends before its database is closed, since a synchronisation still running
        // could otherwise use a closed database. The answer is true even if an exception was
        // caught.
        KRMonitor::getInstance()->stop();
        KRHistoryManager::getInstance()->closeDb(true);
    } catch (const KRException& e) {
        KR_LOG_ERROR(QStringLiteral("Exception caught.\nException name = %1.\nException reason = %2.")
                         .arg(e.name(), e.reason()));
    }
    KR_LOG_INFO(QStringLiteral("KRMonitorManager::destroyMonitor - End"));
    return true;
}

void KRMonitorManager::pauseMonitor(bool pause)
{
    KR_LOG_INFO(QStringLiteral("KRMonitorManager::pauseMonitor - Begin"));
    KRMonitor::getInstance()->pause(pause);
    KR_LOG_INFO(QStringLiteral("KRMonitorManager::pauseMonitor - End"));
}

// Unlike the session calls above, this forward and the folder forwards after it catch nothing, so
// a KRException from KRMonitor reaches the caller.
qint32 KRMonitorManager::addFolder(const KRMonitoredFolder& folder)
{
    return KRMonitor::getInstance()->addFolder(folder);
}

qint32 KRMonitorManager::updateFolderWithSubscriptionId(const QString& subscriptionId, qint32 subscriptionType)
{
    return KRMonitor::getInstance()->updateFolderWithSubscriptionId(subscriptionId, subscriptionType);
}

qint32 KRMonitorManager::removeFolderWithSubscriptionId(const QString& subscriptionId)
{
    return KRMonitor::getInstance()->removeFolderWithSubscriptionId(subscriptionId);
}

std::optional<KRMonitoredFolder> KRMonitorManager::getFolderWithSubscriptionId(const QString& subscriptionId)
{
    return KRMonitor::getInstance()->getFolderWithSubscriptionId(subscriptionId);
}

std::optional<KRMonitoredFolder> KRMonitorManager::getFolderWithMonitorId(const QString& monitorId)
{
    return KRMonitor::getInstance()->getFolderWithMonitorId(monitorId);
}

bool KRMonitorManager::isRootFolderWorkingForSubscriptionId(const QString& subscriptionId)
{
    const auto root = KRMonitor::getInstance()->rootFolderWithSubscriptionId(subscriptionId);
    // An unknown subscriptionId gives a null root and so the answer false. The shared pointer
    // keeps the root alive during the question, even if it is removed from the monitor meanwhile.
    return root && root->getIsWorking();
}

QVariant KRMonitorManager::getFolders()
{
    // Nil, not an empty list, while no session is started.
    const std::optional<QList<KRMonitoredFolder>> folders = KRMonitor::getInstance()->getFolders();
    if (!folders)
        return QVariant();
    QVariantList list;
    // Each folder is wrapped with codableVariant, the counterpart of the codableFromVariant in
    // createMonitor. A session without folders gives an empty list.
    for (const KRMonitoredFolder& folder : *folders)
        list.append(codableVariant(folder));
    return list;
}

// Has no effect; a synchronisation is requested by subscription and path through
// requestSynchronizationForFolder.
void KRMonitorManager::requestSynchronization() {}

void KRMonitorManager::requestSynchronizationForFolder(const QString& subscriptionId, const QString& relpath,
                                                       bool deepSync)
{
    KRMonitor::getInstance()->requestSynchronizationForFolder(subscriptionId, relpath, deepSync);
}

// The list is ignored and nothing is queued, so several folders need one
// requestSynchronizationForFolder call each.
void KRMonitorManager::requestSynchronizationForFolders(const QVariantList&) {}

bool KRMonitorManager::needsReport(const QString& subscriptionId, const QString& filePath, qint32 shareType)
{
    return KRFileStateRequests::getInstance()->needsReport(subscriptionId, filePath, shareType);
}

void KRMonitorManager::updateFile(const QString& filePath, const QString& subscriptionId,
                                  const QDateTime& dateModified, const QVariant& posixPermissions,
                                  const QVariant& macAttributes, const QVariant& isDeleted)
{
    // A null path is dropped without a message, and the caller gets no sign of it. An empty path
    // that is not null still goes on.
    if (filePath.isNull())
        return;
    KRFileStateRequests::getInstance()->updateFile(filePath, subscriptionId, dateModified, posixPermissions,
                                                   macAttributes, isDeleted);
}

void KRMonitorManager::resetFileBackupState(const QString& filePath, const QString& subscriptionId)
{
    if (filePath.isNull())
        return;
    KRFileStateRequests::getInstance()->resetFileBackupState(filePath, subscriptionId);
}

// The answer is an invalid QVariant whatever the path. The two bool pointers are not written to,
// so a caller has to give their targets a value beforehand.
QVariant KRMonitorManager::containsFolderPath(const QString&, bool*, bool*)
{
    return QVariant();
}

void KRMonitorManager::modifyExcludedFolders(const QVariantList& excludedFolders, const QString& subscriptionId)
{
    KRMonitor::getInstance()->modifyExcludedFolders(excludedFolders, subscriptionId);
}

bool KRMonitorManager::isFolderInsideExcludedFolders(const QString& path)
{
    return KRMonitor::getInstance()->isFolderInsideExcludedFolders(path);
}

void KRMonitorManager::serviceDOWasCreated()
{
    // Returns only when the proxy is held, so the thread that serves this call may stay here
    // through many retries.
    KRMonitorDelegateProxy::getInstance()->serviceDOWasCreated();
}

qint32 KRMonitorManager::getLogLevel()
{
    const KRLoggerCfg* configuration = KRLoggerCfg::getLogger();
    // Without a logger configuration the answer is a fixed 40, and setLogLevel then changes
    // nothing: after setLogLevel(10) this still returns 40.
    return configuration ? configuration->getLevel() : 40;
}

void KRMonitorManager::setLogLevel(qint32 level)
{
    if (KRLoggerCfg* configuration = KRLoggerCfg::getLogger())
        configuration->setLevel(level);
}

void KRMonitorManager::setCompletedFiles(const QVariantList& files)
{
    KRFileStateRequests::getInstance()->setCompletedFiles(files);
}

void KRMonitorManager::filesGet(const QVariantList& files)
{
    KRFileStateRequests::getInstance()->filesGet(files);
}

void KRMonitorManager::serviceDidUploadScannedFiles()
{
    KRMonitor::getInstance()->serviceDidUploadScannedFiles();
}
