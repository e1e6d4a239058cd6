#pragma once

#include "service/work/KRWorkCapsule.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class ClientServlet;
class ConfigServlet;
class UserServlet;

// The client worker: three queues of jobs by priority and one thread that runs them one
// at a time, high before medium before low, oldest first within a priority. Adding a job
// returns at once; its outcome shows only in the log, in activities and in what the
// appliance pushes later. Every operation may be called from any thread.
class KRClientWorker {
public:
    // Runs one job on the job thread.
    using Handler = std::function<void(const KRWorkCapsule& work)>;

    static constexpr double kThreadPriority = 0.1;
    // The longest the idle thread waits before it looks at its queues again; a job
    // added meanwhile wakes it at once.
    static constexpr int kIdlePauseMilliseconds = 500;

    static KRClientWorker* getInstance();

    // Empty queues, no servlets, the handlers of the jobs built so far.
    KRClientWorker();
    // Stops a running thread first.
    ~KRClientWorker();
    KRClientWorker(const KRClientWorker&) = delete;
    KRClientWorker& operator=(const KRClientWorker&) = delete;

    // The session's servlets; null drops the one kept.
    void setConfigServlet(std::shared_ptr<ConfigServlet> servlet);
    void setClientServlet(std::shared_ptr<ClientServlet> servlet);
    void setUserServlet(std::shared_ptr<UserServlet> servlet);
    std::shared_ptr<ConfigServlet> getConfigServlet() const;
    std::shared_ptr<ClientServlet> getClientServlet() const;
    std::shared_ptr<UserServlet> getUserServlet() const;

    // Starts the job thread and returns once it runs; on a running worker it only
    // takes back a stop request not yet acted on.
    void start();
    // Returns once the thread has finished the job in hand and ended; then empties the
    // queues and drops the servlets. Harmless when no thread runs. Not for the job
    // thread itself.
    void stop();
    bool isWorking() const { return m_isWorking.load(); }
    // A stop was asked for: the thread ends after the job in hand.
    bool isStopRequested() const { return m_stopThread.load(); }

    // Queues the job by its own priority; any priority but 0, 1 and 2 drops it.
    void addWork(const KRWorkCapsulePtr& work);
    // Queues the jobs at the end of the queue of that priority, whatever their own.
    void addWorks(const QList<KRWorkCapsulePtr>& works, qint32 priority);
    // With a "setMetadata" pattern whose parameter 0 is a share id: removes the queued
    // low-priority "setMetadata" jobs of exactly that share. Other patterns remove nothing.
    void removeWorks(const KRWorkCapsulePtr& pattern);

    quint32 numberOfWorksInLowPriorityQueue() const;
    quint32 numberOfWorksInMediumPriorityQueue() const;
    quint32 numberOfWorksInHighPriorityQueue() const;

    // The job names in the order the dispatcher compares them.
    static const QStringList& jobNames();
    // Replaces the handler of one job name (null removes it); false, and nothing
    // changed, for a name that is not a job name.
    bool setHandler(const QString& methodName, Handler handler);

private:
    struct ThreadState;

    void workerProc(const std::shared_ptr<ThreadState>& state);
    // Runs one job: dispatch by its exact name; a job without a name raises.
    void processWork(const KRWorkCapsule& work);
    KRWorkCapsulePtr takeNextWork();
    void installHandlers();

    // The job handlers (one per job name, each taking its job).
    void handleRequestFileList(const KRWorkCapsule& work);
    void handleSetMetadata(const KRWorkCapsule& work);
    void handleDeleteMonitor(const KRWorkCapsule& work);
    void handleSetUserInfo(const KRWorkCapsule& work);
    void handleGetFiles(const KRWorkCapsule& work);
    void handleConfirmFileOp(const KRWorkCapsule& work);
    void handlePurgeDeleted(const KRWorkCapsule& work);
    void handlePurgeVersions(const KRWorkCapsule& work);
    void handleRevertFile(const KRWorkCapsule& work);
    void handleUndelete(const KRWorkCapsule& work);
    void handlePostShare(const KRWorkCapsule& work);
    void handleDeleteShare(const KRWorkCapsule& work);
    void handleUnsubscribe(const KRWorkCapsule& work);
    void handleRequestSynchronization(const KRWorkCapsule& work);
    void handleSetSubscriptionInfo(const KRWorkCapsule& work);
    void handleDeleteBackup(const KRWorkCapsule& work);
    void handleSynchronize(const KRWorkCapsule& work);
    void handleStopRestoring(const KRWorkCapsule& work);
    // The jobs that make several calls and undo the first when a later one fails.
    void handleAddBackup(const KRWorkCapsule& work);
    void handleDownloadFolder(const KRWorkCapsule& work);
    void handleEnableWebAccess(const KRWorkCapsule& work);

    QList<KRWorkCapsulePtr> m_highPriorityJobs;
    QList<KRWorkCapsulePtr> m_mediumPriorityJobs;
    QList<KRWorkCapsulePtr> m_lowPriorityJobs;
    std::shared_ptr<ConfigServlet> m_configServlet;
    std::shared_ptr<ClientServlet> m_clientServlet;
    std::shared_ptr<UserServlet> m_userServlet;
    // Held by the job thread for its whole life; shared with the thread, so that the
    // thread's last release never touches a worker that is being destroyed.
    std::shared_ptr<ThreadState> m_threadState;
    mutable std::mutex m_grabberLock;      // the queues, the handler table and the servlets
    std::condition_variable m_workAdded;   // with m_grabberLock: wakes the idle thread
    std::mutex m_controlLock;       // one start or stop at a time
    std::atomic<bool> m_isWorking{false};
    std::atomic<bool> m_stopThread{false};
    QHash<QString, Handler> m_handlers;
};
