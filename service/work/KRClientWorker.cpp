/*
 * Keeps jobs in three queues and runs them one by one on a detached thread. addWork and addWorks
 * append a capsule and wake the thread; workerProc takes the next one through takeNextWork, and
 * processWork looks up its handler by name and calls it. The queues, the handler table and the
 * servlets share m_grabberLock, which is never held while a handler runs, since handlers fetch
 * their servlets under it. start and stop exclude each other through m_controlLock, and stop
 * learns of the thread's end through the lock in ThreadState.
 */
#include "service/work/KRClientWorker.h"

#include "core/records/MetadataInfo.h"
#include "core/util/KRLog.h"
#include "platform/ThreadPriority.h"
#include "service/core/KRActivityAudience.h"
#include "service/protocol/ClientServlet.h"
#include "service/protocol/ConfigServlet.h"
#include "service/protocol/UserServlet.h"
#include "service/work/KRClientWorkerException.h"
#include "service/work/KRWorkMethodNames.h"

#include <chrono>
#include <future>
#include <thread>
#include <typeinfo>

KR_DEFINE_LOGGER("KRClientWorker")

struct KRClientWorker::ThreadState {
    std::mutex threadLock;
};

KRClientWorker* KRClientWorker::getInstance()
{
    // Created on first use and never deleted, so the destructor does not run for this instance at
    // process exit.
    static KRClientWorker* instance = new KRClientWorker;
    return instance;
}

KRClientWorker::KRClientWorker() : m_threadState(std::make_shared<ThreadState>())
{
    installHandlers();
}

KRClientWorker::~KRClientWorker()
{
    stop();
}

const QStringList& KRClientWorker::jobNames()
{
    // setHandler refuses names missing here, while installHandlers fills the table without asking.
    // A new job therefore needs an entry in both places.
    static const QStringList names{
        kMethodRequestFileList, kMethodSetMetadata,  kMethodDeleteMonitor,   kMethodSetUserInfo,
        kMethodGetFiles,        kMethodConfirmFileOp, kMethodPurgeDeleted,   kMethodPurgeVersions,
        kMethodRevertFile,      kMethodUndelete,     kMethodPostShare,       kMethodDeleteShare,
        kMethodUnsubscribe,     kMethodRequestSynchronization, kMethodSetSubscriptionInfo,
        kMethodAddBackup,       kMethodDeleteBackup, kMethodDownloadFolder,  kMethodEnableWebAccess,
        kMethodSynchronize,     kMethodStopRestoring,
    };
    return names;
}

bool KRClientWorker::setHandler(const QString& methodName, Handler handler)
{
    if (!jobNames().contains(methodName))
        return false;
    std::lock_guard locker(m_grabberLock);
    if (handler)
        m_handlers.insert(methodName, std::move(handler));
    else
        m_handlers.remove(methodName);
    return true;
}

void KRClientWorker::setConfigServlet(std::shared_ptr<ConfigServlet> servlet)
{
    std::lock_guard locker(m_grabberLock);
    m_configServlet = std::move(servlet);
}

void KRClientWorker::setClientServlet(std::shared_ptr<ClientServlet> servlet)
{
    std::lock_guard locker(m_grabberLock);
    m_clientServlet = std::move(servlet);
}

void KRClientWorker::setUserServlet(std::shared_ptr<UserServlet> servlet)
{
    std::lock_guard locker(m_grabberLock);
    m_userServlet = std::move(servlet);
}

std::shared_ptr<ConfigServlet> KRClientWorker::getConfigServlet() const
{
    std::lock_guard locker(m_grabberLock);
    return m_configServlet;
}

std::shared_ptr<ClientServlet> KRClientWorker::getClientServlet() const
{
    std::lock_guard locker(m_grabberLock);
    return m_clientServlet;
}

std::shared_ptr<UserServlet> KRClientWorker::getUserServlet() const
{
    std::lock_guard locker(m_grabberLock);
    return m_userServlet;
}

void KRClientWorker::start()
{
    std::lock_guard control(m_controlLock);
    // Cleared before the thread is made: workerProc tests the flag first, and one left from an
    // earlier stop would end the new thread at once.
    m_stopThread = false;
    // A second thread would only wait for the first one's end.
    if (m_isWorking)
        return;
    auto started = std::make_shared<std::promise<void>>();
    std::future<void> running = started->get_future();
    // The thread owns a share of the state, which outlives the guard on its lock. The guard is
    // released after m_isWorking turns false, so whoever gets the lock next sees a worker at rest.
    std::thread([this, state = m_threadState, started] {
        std::lock_guard threadLock(state->threadLock);
        m_isWorking = true;
        started->set_value();
        workerProc(state);
        m_isWorking = false;
    }).detach();
    // Returning only once the thread holds its lock lets a stop right after wait for it.
    running.wait();
}

void KRClientWorker::stop()
{
    std::lock_guard control(m_controlLock);
    {
        // Setting the flag under this lock keeps the wake-up from falling between the idle
        // thread's check and its wait. The lock must be free again before waiting for the thread,
        // because the job in hand may need it.
        std::lock_guard locker(m_grabberLock);
        m_stopThread = true;
        m_workAdded.notify_all();
    }
    // The thread holds this lock until it has ended.
    { std::lock_guard threadLock(m_threadState->threadLock); }
    // Cleared only now, so the last job kept its servlets to the end. Jobs still queued are
    // dropped without being run.
    std::lock_guard locker(m_grabberLock);
    m_highPriorityJobs.clear();
    m_mediumPriorityJobs.clear();
    m_lowPriorityJobs.clear();
    m_configServlet.reset();
    m_clientServlet.reset();
    m_userServlet.reset();
}

void KRClientWorker::addWork(const KRWorkCapsulePtr& work)
{
    if (!work)
        return;
    addWorks({work}, work->getWorkPriority());
}

void KRClientWorker::addWorks(const QList<KRWorkCapsulePtr>& works, qint32 priority)
{
    std::lock_guard locker(m_grabberLock);
    QList<KRWorkCapsulePtr>* queue = nullptr;
    switch (priority) {
    case KRWorkCapsule::kPriorityHigh: queue = &m_highPriorityJobs; break;
    case KRWorkCapsule::kPriorityMedium: queue = &m_mediumPriorityJobs; break;
    case KRWorkCapsule::kPriorityLow: queue = &m_lowPriorityJobs; break;
    default: return;
    }
    // Null entries are left out here, so a null from takeNextWork can only mean that all queues
    // are empty.
    for (const KRWorkCapsulePtr& work : works) {
        if (work)
            queue->append(work);
    }
    m_workAdded.notify_all();
}

void KRClientWorker::removeWorks(const KRWorkCapsulePtr& pattern)
{
    if (!pattern)
        return;
    std::lock_guard locker(m_grabberLock);
    try {
        if (pattern->getMethodName() != kMethodSetMetadata)
            return;
        const QString shareId = pattern->paramAtIndex(0).toString();
        // Only waiting jobs are reached; one already taken by the thread runs on. A job whose
        // parameter is no MetadataInfo stays queued.
        m_lowPriorityJobs.removeIf([&](const KRWorkCapsulePtr& work) {
            if (work->getMethodName() != kMethodSetMetadata || work->paramCount() == 0)
                return false;
            const MetadataInfo* metadata = codableFromVariant<MetadataInfo>(work->paramAtIndex(0));
            return metadata && metadata->getShareId() == shareId;
        });
    } catch (const KRException&) {
        // A pattern without a share id removes nothing.
    }
}

quint32 KRClientWorker::numberOfWorksInLowPriorityQueue() const
{
    std::lock_guard locker(m_grabberLock);
    return quint32(m_lowPriorityJobs.size());
}

quint32 KRClientWorker::numberOfWorksInMediumPriorityQueue() const
{
    std::lock_guard locker(m_grabberLock);
    return quint32(m_mediumPriorityJobs.size());
}

quint32 KRClientWorker::numberOfWorksInHighPriorityQueue() const
{
    std::lock_guard locker(m_grabberLock);
    return quint32(m_highPriorityJobs.size());
}

KRWorkCapsulePtr KRClientWorker::takeNextWork()
{
    std::lock_guard locker(m_grabberLock);
    // The search starts at the high queue for every job. With A and B waiting at low priority, a
    // high C added while A runs goes before B.
    for (QList<KRWorkCapsulePtr>* queue : {&m_highPriorityJobs, &m_mediumPriorityJobs, &m_lowPriorityJobs}) {
        if (!queue->isEmpty())
            return queue->takeFirst();
    }
    return nullptr;
}

void KRClientWorker::workerProc(const std::shared_ptr<ThreadState>&)
{
    ThreadPriority::setCurrentThreadPriority(kThreadPriority);
    while (!m_stopThread) {
        const KRWorkCapsulePtr work = takeNextWork();
        if (work) {
            try {
                processWork(*work);
            } catch (const KRException& e) {
                KR_LOG_ERROR(QStringLiteral("Exception caught.\nException name = %1.\nException reason = %2")
                                 .arg(e.name(), e.reason()));
            } catch (const std::exception& e) {
                // Not the system's own kind: still one job's failure, never the thread's end.
                KR_LOG_ERROR(QStringLiteral("Exception caught.\nException name = %1.\nException reason = %2")
                                 .arg(QString::fromLatin1(typeid(e).name()), QString::fromLocal8Bit(e.what())));
            }
            continue;
        }
        std::unique_lock locker(m_grabberLock);
        // The queues are looked at again under the lock, since a job added after takeNextWork came
        // back empty has already sent its wake-up.
        if (!m_stopThread && m_highPriorityJobs.isEmpty() && m_mediumPriorityJobs.isEmpty()
            && m_lowPriorityJobs.isEmpty())
            m_workAdded.wait_for(locker, std::chrono::milliseconds(kIdlePauseMilliseconds));
    }
}

void KRClientWorker::processWork(const KRWorkCapsule& work)
{
    // Only a null name raises. An empty one goes on, finds no handler and is dropped.
    if (work.getMethodName().isNull())
        throw KRClientWorkerException(std::nullopt, QStringLiteral("Work without a name"));
    Handler handler;
    {
        // The handler is copied out so that it runs without the lock. A setHandler call meanwhile
        // affects the next job, not this one.
        std::lock_guard locker(m_grabberLock);
        handler = m_handlers.value(work.getMethodName());
    }
    // A name that is no job name is dropped without a trace.
    if (!handler)
        return;
    // What the job reports is for the user who asked for it.
    const KRActivityAudience::Scope audience(work.getRequester()
                                                 ? std::optional<qint64>(KRActivityAudience::ofUser(*work.getRequester()))
                                                 : std::nullopt);
    handler(work);
}
