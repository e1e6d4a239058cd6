/*
 * Bridges the transfer engine, the reporter, the client worker and the problem files manager to
 * one service manager, so that those parts call narrow interfaces instead of the manager itself.
 * Small adapters in the unnamed namespace share ownership of one hub object, and the hub forwards
 * their calls to the manager, its sessions or its file monitor on the calling thread. Two kinds of
 * message go through named connections instead: completed files to the manager, and progress to
 * the transfer counters. Installation wires everything up, and needs a manager whose transfer,
 * worker and problem file parts can already be asked for.
 */
#include "service/core/KRServiceManagerLinks.h"

#include "core/protocols/KRFileTransferManagerAsyncProtocol.h"
#include "core/protocols/KRServiceManagerInternalProtocol.h"
#include "core/util/KRConstants.h"
#include "core/util/KRConnectionAuthenticator.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "platform/ipc/Connection.h"
#include "service/core/KRApplianceSessions.h"
#include "service/core/KRProblemFilesManager.h"
#include "service/core/KRServiceManager.h"
#include "service/core/KRSubscriptionLookup.h"
#include "service/transfer/KRFileTransferManager.h"
#include "service/transfer/KRFileTransferOperationFactory.h"
#include "service/transfer/KRFileTransferProcessor.h"
#include "service/transfer/KRFileTransferReporter.h"
#include "service/transfer/KRReporterLinks.h"
#include "service/transfer/KRTransferCountersLink.h"
#include "service/transfer/KRTransferLinks.h"
#include "service/transfer/KRTransferServiceLink.h"
#include "service/transfer/KRUploadSessionListener.h"
#include "service/work/KRClientWorker.h"
#include "service/work/KRServiceManagerLink.h"

KR_DEFINE_LOGGER("KRServiceManagerLinks")

namespace {

using LinksPtr = std::shared_ptr<KRServiceManagerLinks>;

// Shared ending for the catch blocks below: the exception is logged and goes no further, so a
// caller cannot tell from it that a forward failed.
void logForwardException(const KRException& e)
{
    // Both texts are filled in by one arg call, so a "%2" that happens to occur inside the
    // exception name is not taken for the second placeholder.
    KR_LOG_ERROR(QStringLiteral("Exception caught. Exception Name = %1. Exception Reason = %2").arg(e.name(), e.reason()));
}

// Gives worker code its view of clients and subscriptions. It shares ownership of the hub, so the
// hub lives at least as long as this link.
class WorkerSideLink : public KRServiceManagerLink {
public:
    explicit WorkerSideLink(LinksPtr links) : m_links(std::move(links)) {}
    std::optional<ClientInfo> getPresentClient() override { return m_links->presentClient(); }
    QList<SubscriptionInfo> listClientSubscriptionsFromCache(const QString& clientId) override
    {
        return m_links->clientSubscriptions(clientId);
    }

private:
    LinksPtr m_links;
};

class SessionListener : public KRUploadSessionListener {
public:
    explicit SessionListener(LinksPtr links) : m_links(std::move(links)) {}
    void serviceDidUploadScannedFiles() override { m_links->serviceDidUploadScannedFiles(); }

private:
    LinksPtr m_links;
};

class SubscriptionLookup : public KRSubscriptionLookup {
public:
    explicit SubscriptionLookup(LinksPtr links) : m_links(std::move(links)) {}
    std::optional<KRMonitoredFolder> getFolderWithSubscriptionId(const QString& subscriptionId) override
    {
        return m_links->folderWithSubscriptionId(subscriptionId);
    }
    std::optional<SubscriptionInfo> subscriptionForId(const QString& subscriptionId) override
    {
        return m_links->subscriptionForId(subscriptionId);
    }

private:
    LinksPtr m_links;
};

// The service manager's internal messages over its own name "KavroService": handled on
// the manager's connection thread, with the appliance's orders, never on the sender's.
class InternalMessages {
public:
    // Connects once, at construction, and does not try again later. If the name cannot be reached
    // the object still exists, but with an empty proxy, and its messages are logged as lost. The
    // delegate is set before the root proxy is requested, so the authenticator is in place when
    // the conversation starts.
    InternalMessages()
    {
        m_connection = Connection::connectionWithRegisteredName(kKavroServiceConnectionName);
        if (!m_connection)
            return;
        m_connection->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
        m_connection->enableMultipleThreads();
        m_proxy = m_connection->rootProxy<KRServiceManagerInternalProtocol>();
    }
    void forceSetCompletedFiles(const QVariantList& files) const
    {
        // The proxy is empty when the constructor got no connection. The files are then dropped
        // with a log entry giving their number: for a list of 3, the entry says that 3 completed
        // files are not recorded.
        if (!m_proxy) {
            KR_LOG_ERROR(QStringLiteral("Cannot reach %1: %2 completed files are not recorded.")
                             .arg(kKavroServiceConnectionName)
                             .arg(files.size()));
            return;
        }
        // A failure in the remote call is logged here, so the transfer code that reported the
        // files carries on.
        try {
            m_proxy->forceSetCompletedFiles(files);
        } catch (const KRException& e) {
            logForwardException(e);
        }
    }

private:
    // Declared before the proxy, so it is destroyed after it: the proxy is released while this
    // object still holds its connection.
    std::shared_ptr<Connection> m_connection;
    std::shared_ptr<KRServiceManagerInternalProtocol> m_proxy;
};

// One class serves both the processor side and the reporter side. A method that both base
// interfaces declare with the same signature is implemented by a single override, so the two sides
// cannot drift apart in behaviour.
class TransferServiceLink : public KRTransferServiceLink, public KRReporterServiceLink {
public:
    explicit TransferServiceLink(LinksPtr links) : m_links(std::move(links)) {}
    // Goes through the named connection, unlike the other methods of this class, which call the
    // hub directly on the caller's thread.
    void forceSetCompletedFiles(const QVariantList& files) override { m_internal.forceSetCompletedFiles(files); }
    void resetFileBackupState(const QString& filePath, const QString& subscriptionId) override
    {
        m_links->resetFileBackupState(filePath, subscriptionId);
    }
    void updateFile(const QString& filePath, const QString& subscriptionId, const QDateTime& dateModified,
                    const QVariant& posixPermissions, const QVariant& macAttributes, const QVariant& isDeleted) override
    {
        m_links->updateFile(filePath, subscriptionId, dateModified, posixPermissions, macAttributes, isDeleted);
    }
    std::optional<ShareInfo> shareForId(const QString& shareId) override { return m_links->shareForId(shareId); }
    std::optional<KRMonitoredFolder> getFolderWithSubscriptionId(const QString& subscriptionId) override
    {
        return m_links->folderWithSubscriptionId(subscriptionId);
    }
    void updateProblemFiles(const QList<KRProblemFileInfo>& problemFiles, const QString& subscriptionId,
                            const QString& ownerId) override
    {
        m_links->updateProblemFiles(problemFiles, subscriptionId, ownerId);
    }
    void sendProblemFilesNumberToClient(qint32 number, const QString& subscriptionId, const QString& ownerId) override
    {
        m_links->sendProblemFilesNumberToClient(number, subscriptionId, ownerId);
    }
    bool needsReport(const QString& subscriptionId, const QString& filePath, qint32 shareType) override
    {
        return m_links->needsReport(subscriptionId, filePath, shareType);
    }

private:
    LinksPtr m_links;
    // Constructed together with the link, so creating a link also looks up the manager's
    // connection. Code that asks for many links makes that many lookups.
    InternalMessages m_internal;
};

// The counters' oneway messages over their in-process name. A message that cannot be
// delivered is logged: the sender never waits for the counters.
class CountersLink : public KRTransferCountersLink, public KRReporterCountersLink {
public:
    CountersLink(std::shared_ptr<Connection> connection, std::shared_ptr<KRFileTransferManagerAsyncProtocol> proxy)
        : m_connection(std::move(connection)), m_proxy(std::move(proxy))
    {
    }
    void updateWithCompletedFile(const QString& relativePath) override
    {
        // The exception is caught per message, so one failed update does not stop the sender from
        // trying the next.
        try {
            m_proxy->updateWithCompletedFile(relativePath);
        } catch (const KRException& e) {
            logForwardException(e);
        }
    }
    void increaseNumberOfIgnoredFiles(qint32 number) override
    {
        try {
            m_proxy->increaseNumberOfIgnoredFiles(number);
        } catch (const KRException& e) {
            logForwardException(e);
        }
    }

private:
    std::shared_ptr<Connection> m_connection;
    std::shared_ptr<KRFileTransferManagerAsyncProtocol> m_proxy;
};

// Returns null when the counters' name cannot be reached, so callers must check before use. As
// with the manager's connection, the authenticator is set before the root proxy is requested. A
// successful call makes a new link with its own connection handle.
std::shared_ptr<CountersLink> connectToCountersName()
{
    const std::shared_ptr<Connection> connection =
        Connection::connectionWithRegisteredName(KRFileTransferManager::kConnectionName);
    if (!connection)
        return nullptr;
    connection->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
    connection->enableMultipleThreads();
    return std::make_shared<CountersLink>(connection, connection->rootProxy<KRFileTransferManagerAsyncProtocol>());
}

// Handed to a processor so that it can connect when it is ready to, not when it is built. The
// counters link may be null, while the service link is always an object, even if its inner
// connection failed.
class TransferLinks : public KRTransferLinks {
public:
    explicit TransferLinks(LinksPtr links) : m_links(std::move(links)) {}
    std::shared_ptr<KRTransferCountersLink> connectToCounters() override { return connectToCountersName(); }
    std::shared_ptr<KRTransferServiceLink> connectToService() override
    {
        return std::make_shared<TransferServiceLink>(m_links);
    }

private:
    LinksPtr m_links;
};

// Reporter counterpart of the class above. It returns the same concrete link classes, seen through
// the reporter's own interfaces.
class ReporterLinks : public KRReporterLinks {
public:
    explicit ReporterLinks(LinksPtr links) : m_links(std::move(links)) {}
    std::shared_ptr<KRReporterCountersLink> connectToCounters() override { return connectToCountersName(); }
    std::shared_ptr<KRReporterServiceLink> connectToService() override
    {
        return std::make_shared<TransferServiceLink>(m_links);
    }

private:
    LinksPtr m_links;
};

} // namespace

// Stores a plain pointer and does not own the manager, which must stay valid for as long as an
// adapter may still call through this hub.
KRServiceManagerLinks::KRServiceManagerLinks(KRServiceManager* manager) : m_manager(manager)
{
}

std::shared_ptr<KRServiceManagerLink> KRServiceManagerLinks::serviceManagerLink()
{
    // shared_from_this works only when the hub is already owned by a shared_ptr, so the hub has to
    // be created with make_shared, as install does, and this must not be called from its
    // constructor. The same holds for the other adapter makers below.
    return std::make_shared<WorkerSideLink>(shared_from_this());
}

std::shared_ptr<KRUploadSessionListener> KRServiceManagerLinks::uploadSessionListener()
{
    return std::make_shared<SessionListener>(shared_from_this());
}

std::shared_ptr<KRSubscriptionLookup> KRServiceManagerLinks::subscriptionLookup()
{
    return std::make_shared<SubscriptionLookup>(shared_from_this());
}

std::shared_ptr<KRTransferServiceLink> KRServiceManagerLinks::transferServiceLink()
{
    return std::make_shared<TransferServiceLink>(shared_from_this());
}

std::shared_ptr<KRTransferLinks> KRServiceManagerLinks::transferLinks()
{
    return std::make_shared<TransferLinks>(shared_from_this());
}

std::shared_ptr<KRReporterLinks> KRServiceManagerLinks::reporterLinks()
{
    return std::make_shared<ReporterLinks>(shared_from_this());
}

std::optional<ClientInfo> KRServiceManagerLinks::presentClient() const
{
    // Having no sessions object is treated like having no client: both give an empty optional.
    return m_manager->m_sessions ? m_manager->m_sessions->getClientInfo() : std::nullopt;
}

// Filters the sessions' subscriptions by exact client id and keeps their order. With subscriptions
// owned by "a", "b" and "a", asking for "a" returns the first and third. An unknown client and a
// missing sessions object both give an empty list.
QList<SubscriptionInfo> KRServiceManagerLinks::clientSubscriptions(const QString& clientId) const
{
    QList<SubscriptionInfo> found;
    if (!m_manager->m_sessions)
        return found;
    for (const SubscriptionInfo& subscription : m_manager->m_sessions->getSubscriptions())
        if (subscription.getClientId() == clientId)
            found.append(subscription);
    return found;
}

std::optional<SubscriptionInfo> KRServiceManagerLinks::subscriptionForId(const QString& subscriptionId) const
{
    return m_manager->subscriptionForId(subscriptionId);
}

std::optional<ShareInfo> KRServiceManagerLinks::shareForId(const QString& shareId) const
{
    return m_manager->shareForId(shareId);
}

std::optional<KRMonitoredFolder> KRServiceManagerLinks::folderWithSubscriptionId(const QString& subscriptionId) const
{
    // Asked from the transfer engine's threads, which treat no folder as unknown.
    try {
        return m_manager->getFolderWithSubscriptionId(subscriptionId);
    } catch (const KRException& e) {
        logForwardException(e);
        return std::nullopt;
    }
}

void KRServiceManagerLinks::serviceDidUploadScannedFiles() const
{
    // The end of an upload session lets the monitor's waiting scan finish; it runs on the
    // counters' timer, which must not see an exception.
    try {
        // The local shared_ptr keeps the monitor alive until the call returns, even if the manager
        // drops its own reference meanwhile. With no monitor there is no scan to release, so
        // nothing happens. The other monitor calls below use the same pattern.
        if (const std::shared_ptr<KRMonitorManagerProtocol> monitor = m_manager->m_fileMonitor)
            monitor->serviceDidUploadScannedFiles();
    } catch (const KRException& e) {
        logForwardException(e);
    }
}

// Without a monitor the request is dropped silently, and a KRException is only logged; the caller
// gets no sign of either.
void KRServiceManagerLinks::resetFileBackupState(const QString& filePath, const QString& subscriptionId) const
{
    try {
        if (const std::shared_ptr<KRMonitorManagerProtocol> monitor = m_manager->m_fileMonitor)
            monitor->resetFileBackupState(filePath, subscriptionId);
    } catch (const KRException& e) {
        logForwardException(e);
    }
}

void KRServiceManagerLinks::updateFile(const QString& filePath, const QString& subscriptionId,
                                       const QDateTime& dateModified, const QVariant& posixPermissions,
                                       const QVariant& macAttributes, const QVariant& isDeleted) const
{
    try {
        if (const std::shared_ptr<KRMonitorManagerProtocol> monitor = m_manager->m_fileMonitor)
            monitor->updateFile(filePath, subscriptionId, dateModified, posixPermissions, macAttributes, isDeleted);
    } catch (const KRException& e) {
        logForwardException(e);
    }
}

void KRServiceManagerLinks::updateProblemFiles(const QList<KRProblemFileInfo>& problemFiles,
                                               const QString& subscriptionId, const QString& ownerId) const
{
    // The manager's method takes variants, so the typed records are converted first, in the same
    // order. An empty input is still forwarded, as an empty list.
    QVariantList records;
    for (const KRProblemFileInfo& problemFile : problemFiles)
        records.append(codableVariant(problemFile));
    try {
        m_manager->updateProblemFiles(records, subscriptionId, ownerId);
    } catch (const KRException& e) {
        logForwardException(e);
    }
}

void KRServiceManagerLinks::sendProblemFilesNumberToClient(qint32 number, const QString& subscriptionId,
                                                           const QString& ownerId) const
{
    try {
        m_manager->sendProblemFilesNumberToClient(number, subscriptionId, ownerId);
    } catch (const KRException& e) {
        logForwardException(e);
    }
}

bool KRServiceManagerLinks::needsReport(const QString& subscriptionId, const QString& filePath, qint32 shareType) const
{
    // Without the monitor's answer the local file counts as changed, so a restore keeps it.
    try {
        // The monitor's answer is returned unchanged when there is one. A missing monitor and a
        // caught exception both fall through to the final return, so false comes only from the
        // monitor itself.
        if (const std::shared_ptr<KRMonitorManagerProtocol> monitor = m_manager->m_fileMonitor)
            return monitor->needsReport(subscriptionId, filePath, shareType);
    } catch (const KRException& e) {
        logForwardException(e);
    }
    return true;
}

void KRServiceManagerLinks::install(KRServiceManager* manager)
{
    const auto links = std::make_shared<KRServiceManagerLinks>(manager);

    // The worker side keeps a plain pointer, so every installed link is kept to the end of
    // the process (never destroyed: worker threads may still read it while the process
    // exits), held from a static so that it stays reachable.
    static auto* const installedLinks = new QList<std::shared_ptr<KRServiceManagerLink>>();
    // The list takes ownership before the plain pointer is published. A second install appends
    // another link and makes it the current one, while the first stays valid for threads that
    // already read it. Growing the list moves only the shared pointers, not the links they point
    // to.
    installedLinks->append(links->serviceManagerLink());
    KRServiceManagerLink::setInstance(installedLinks->last().get());

    // One lookup object is shared by the file transfer manager and the problem files manager, so
    // both resolve subscriptions through the same hub.
    const std::shared_ptr<KRSubscriptionLookup> lookup = links->subscriptionLookup();
    KRFileTransferManager* transfers = manager->fileTransferManager();
    // The factory captures the hub by shared_ptr, which keeps it alive while the factory is
    // stored. A call builds a new processor and sets its links and operation factory before
    // returning it, so the receiver gets it fully wired.
    transfers->setTransferThreadFactory([links]() -> std::shared_ptr<KRTransferThread> {
        auto processor = std::make_shared<KRFileTransferProcessor>();
        processor->setTransferLinks(links->transferLinks());
        processor->setOperationFactory(std::make_shared<KRDefaultFileTransferOperationFactory>());
        return processor;
    });
    transfers->setChangeReporterFactory([links]() -> std::shared_ptr<KRChangeReporter> {
        auto reporter = std::make_shared<KRFileTransferReporter>();
        reporter->setReporterLinks(links->reporterLinks());
        return reporter;
    });
    // Captures the manager itself and asks it for the worker on each call, so the count is current
    // and comes from whichever worker the manager then returns. The folder transfer manager below
    // is instead fetched once, during installation.
    transfers->setLowPriorityJobCounter([manager] { return manager->clientWorker()->numberOfWorksInLowPriorityQueue(); });
    transfers->setUploadSessionListener(links->uploadSessionListener());
    transfers->setSubscriptionLookup(lookup);
    transfers->setFolderTransferManager(manager->folderTransferManager());
    manager->problemFilesManager()->setSubscriptionLookup(lookup);
}

// Plain function entry to the static install. The manager must not be null, because installation
// calls its methods straight away.
void installServiceManagerLinks(KRServiceManager* manager)
{
    KRServiceManagerLinks::install(manager);
}
