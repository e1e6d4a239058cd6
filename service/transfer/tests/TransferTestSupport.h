/*
 * Lets the transfer engine be tested without a running transfer thread, change reporter or client.
 * The thread and reporter fakes turn commands into lines of text, kept in order of arrival, and
 * answer status queries from atomics the test sets; nothing pushed to them is carried out. The
 * bridge hears of events only while it is registered for the whole process, which
 * InstalledTransferBridge does for its own lifetime. The recorded lists are guarded by mutexes and
 * read as copies, so calls may come from other threads.
 */
#pragma once

// Fixtures of the transfer-engine tests: recording stand-ins for the transfer thread,
// the change reporter and the service manager, and a client bridge that also records
// the transfer events.

#include "core/records/KRFolderTransferInformation.h"
#include "service/core/KRFolderOwners.h"
#include "service/core/KRSubscriptionLookup.h"
#include "service/core/tests/StoreTestSupport.h"
#include "service/transfer/KRChangeReporter.h"
#include "service/transfer/KRRestoreOrderSource.h"
#include "service/transfer/KRTransferThread.h"
#include "service/transfer/KRUploadSessionListener.h"
#include "testing/FakeConsoleUser.h"

#include <mutex>
#include <QThread>

#include <atomic>
#include <map>

// The client bridge of the store tests, plus the transfer events as
// "<selector> <argument>", and the threads they were told on.
class RecordingTransferBridge : public RecordingClientBridge {
public:
    void uploadProgressForFolder(const KRFolderTransferInformation& info) override
    {
        recordTransfer(QStringLiteral("uploadProgressForFolder: %1 %2").arg(info.getSubscriptionId(), info.getCompletedBytes().toString()));
    }
    void downloadProgressForFolder(const std::optional<KRFolderTransferInformation>& info) override
    {
        // Without info the line is "downloadProgressForFolder: nil " with a trailing space,
        // because the byte count is then an empty string.
        recordTransfer(QStringLiteral("downloadProgressForFolder: %1 %2")
                           .arg(info ? info->getSubscriptionId() : QStringLiteral("nil"),
                                info ? info->getCompletedBytes().toString() : QString()));
    }
    void numberOfFilesOutOfSynchChanged(qint64 number) override
    {
        recordTransfer(QStringLiteral("numberOfFilesOutOfSynchChanged: %1").arg(number));
    }

    QStringList transferEvents() const
    {
        std::lock_guard guard(m_transferLock);
        return m_transferEvents;
    }
    QString lastTransferEvent() const
    {
        std::lock_guard guard(m_transferLock);
        // Answers a null string when nothing was recorded, since last() must not be called on an
        // empty list.
        return m_transferEvents.isEmpty() ? QString() : m_transferEvents.last();
    }
    // Entry i is the thread that delivered event i. The pointers serve for comparison only, as a
    // thread may have ended since.
    QList<QThread*> eventThreads() const
    {
        std::lock_guard guard(m_transferLock);
        return m_threads;
    }
    void clearTransferEvents()
    {
        std::lock_guard guard(m_transferLock);
        // Both lists are cleared under one lock, or their indexes would no longer match.
        m_transferEvents.clear();
        m_threads.clear();
    }

private:
    void recordTransfer(const QString& event)
    {
        // One lock covers both appends, so two threads reporting at once cannot pair an event with
        // the other's thread.
        std::lock_guard guard(m_transferLock);
        m_transferEvents.append(event);
        m_threads.append(QThread::currentThread());
    }
    mutable std::mutex m_transferLock;
    QStringList m_transferEvents;
    QList<QThread*> m_threads;
};

// The recording client of the console user, who owns every folder of the test: it hears
// of every file's activity.
class InstalledTransferBridge {
public:
    // Bridge and owners are process-wide, so only one instance may live at a time: the destructor
    // of a second would also undo the registration of the first.
    InstalledTransferBridge() : bridge(std::make_shared<RecordingTransferBridge>())
    {
        KRClientBridge::setClientBridge(bridge);
        // Ownership is set on the root folder so that it covers whatever temporary folder a test
        // uses.
        KRFolderOwners::getInstance()->setOwner(QStringLiteral("/"), kConsoleUid);
    }
    // The body runs before the members are destroyed, so the process-wide registrations are gone
    // while the console user and the bridge still exist.
    ~InstalledTransferBridge()
    {
        KRFolderOwners::getInstance()->clear();
        KRClientBridge::setClientBridge(nullptr);
    }
    // The same id goes to the owner of "/" and to the console user; the client counts as the owner
    // only while the two agree.
    static constexpr uid_t kConsoleUid = 501;
    FakeConsoleUser console{"ann", kConsoleUid, kConsoleUid};
    std::shared_ptr<RecordingTransferBridge> bridge;
};

// A transfer thread that records its calls ("start", "pushJob <path> <kind>", ...) and
// answers the figures the test sets.
class FakeTransferThread : public KRTransferThread {
public:
    void setClientServlet(std::shared_ptr<ClientServlet> servlet) override
    {
        // Only the presence of a servlet is noted; the pointer itself is not kept.
        record(QStringLiteral("setClientServlet %1").arg(servlet ? QStringLiteral("set") : QStringLiteral("none")));
    }
    void start() override { record(QStringLiteral("start")); }
    void stop() override { record(QStringLiteral("stop")); }
    void join() override { record(QStringLiteral("join")); }
    // The job is noted but never run, so a test that needs its effects has to produce them itself.
    void pushJob(const KRFileTransferInformation& transfer, qint32 jobKind) override
    {
        record(QStringLiteral("pushJob %1 %2").arg(transfer.filePath()).arg(jobKind));
    }
    void pushJobs(const QList<KRFileTransferInformation>& transfers, qint32 jobKind) override
    {
        QStringList paths;
        for (const auto& transfer : transfers)
            paths << transfer.filePath();
        // A batch makes a single line, so it can be told from separate pushJob calls: paths a and
        // b with kind 1 give "pushJobs [a,b] 1", an empty batch "pushJobs [] 1".
        record(QStringLiteral("pushJobs [%1] %2").arg(paths.join(QLatin1Char(','))).arg(jobKind));
    }
    void pushOrder(std::shared_ptr<KRRestoreOrderSource> order) override
    {
        record(QStringLiteral("pushOrder %1").arg(order ? order->order()->path() : QString()));
    }
    void purge(const QString& subscriptionId) override { record(QStringLiteral("purge ") + subscriptionId); }
    // This query and the two idle queries are not recorded, so code that polls them does not fill
    // the list of calls.
    quint32 numberOfUploadTransfers() override { return uploads; }
    bool isIdle() override { return idle; }
    quint32 idleTime() override { return idleTicks; }

    QStringList calls() const
    {
        std::lock_guard guard(m_lock);
        return m_calls;
    }
    void clearCalls()
    {
        std::lock_guard guard(m_lock);
        m_calls.clear();
    }

    std::atomic<quint32> uploads{0};
    // Idle from the start, unlike the change reporter below, which a test has to set idle
    // explicitly.
    std::atomic<bool> idle{true};
    std::atomic<quint32> idleTicks{0};

private:
    void record(const QString& call)
    {
        std::lock_guard guard(m_lock);
        m_calls.append(call);
    }
    mutable std::mutex m_lock;
    QStringList m_calls;
};

// A change reporter that records its calls and keeps the pause flag.
class FakeChangeReporter : public KRChangeReporter {
public:
    void setMonitoredFolder(const KRMonitoredFolder& folder) override { record(QStringLiteral("setMonitoredFolder ") + folder.getId()); }
    void setClientServlet(std::shared_ptr<ClientServlet> servlet) override
    {
        record(QStringLiteral("setClientServlet %1").arg(servlet ? QStringLiteral("set") : QStringLiteral("none")));
    }
    void setCurrentNoOfChanges(qint32 number) override { record(QStringLiteral("setCurrentNoOfChanges %1").arg(number)); }
    // A bool is formatted as a number, so the expected line ends in 1 or 0, not in true or false.
    void setCanReportChanges(bool canReport) override { record(QStringLiteral("setCanReportChanges %1").arg(canReport)); }
    void setIsPaused(bool isPaused) override
    {
        // The flag changes before the call is recorded, so a test that waits for the line already
        // finds the new value in isPaused().
        paused = isPaused;
        record(QStringLiteral("setIsPaused %1").arg(isPaused));
    }
    bool isPaused() override { return paused; }
    void start() override { record(QStringLiteral("start")); }
    void stop() override { record(QStringLiteral("stop")); }
    void join() override { record(QStringLiteral("join")); }
    void pushTransfersInfo(const QList<FileChangeInfo>& changes) override
    {
        // Only the number of changes is kept, so the line cannot tell which files were reported.
        record(QStringLiteral("pushTransfersInfo %1").arg(changes.size()));
    }
    bool isIdle() override { return idle; }
    quint32 idleTime() override { return idleTicks; }

    QStringList calls() const
    {
        std::lock_guard guard(m_lock);
        return m_calls;
    }

    std::atomic<bool> paused{false};
    std::atomic<bool> idle{false};
    std::atomic<quint32> idleTicks{0};

private:
    void record(const QString& call)
    {
        std::lock_guard guard(m_lock);
        m_calls.append(call);
    }
    mutable std::mutex m_lock;
    QStringList m_calls;
};

class RecordingSessionListener : public KRUploadSessionListener {
public:
    void serviceDidUploadScannedFiles() override { ++calls; }
    // Atomic, so that a test can watch the count while another thread raises it.
    std::atomic<int> calls{0};
};

// The service manager's cached monitored folders.
class FakeSubscriptionLookup : public KRSubscriptionLookup {
public:
    // Answers a copy of the folder, so later changes to the map do not reach the caller; an
    // unknown id gives nullopt.
    std::optional<KRMonitoredFolder> getFolderWithSubscriptionId(const QString& subscriptionId) override
    {
        std::lock_guard guard(m_lock);
        auto it = folders.find(subscriptionId);
        if (it == folders.end())
            return std::nullopt;
        return it->second;
    }
    // Subscriptions are unknown here whatever the id; only the folder lookup can be given answers.
    std::optional<SubscriptionInfo> subscriptionForId(const QString&) override { return std::nullopt; }

    // Filled directly by the test without the lock, so this belongs before any other thread starts
    // looking folders up.
    std::map<QString, KRMonitoredFolder> folders;

private:
    std::mutex m_lock;
};
