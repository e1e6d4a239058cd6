#pragma once

#include "core/records/FileChangeInfo.h"
#include "core/records/KRMonitoredFolder.h"
#include "core/util/KRThread.h"
#include "service/transfer/KRChangeReporter.h"
#include "service/transfer/KRStepWait.h"

#include <QList>
#include <mutex>
#include <QString>

#include <atomic>
#include <memory>

class ClientServlet;
class KRReporterCountersLink;
class KRReporterLinks;

// The change reporter of one upload session: sends the folder monitor's change records
// for the session's folder to the appliance with client.reportChanges, oldest first, in
// batches of the size the appliance sets. The appliance paces it: after every report
// the next one waits for its permission (the counters pass on each syncagent.getChanges
// with a size above 0) and for at least 5 s. Changes the share's permissions forbid are
// not sent and go to the counters as ignored; paths travel in their Windows-legal form.
//
// The upload-session counters create, configure, start and stop it (one per session; it
// is never restarted), and pause and resume it from their session timer.
class KRFileTransferReporter : public KRThread, public KRChangeReporter {
public:
    static constexpr double kThreadPriority = 0.15;
    static constexpr double kWaitStepSeconds = 0.5;
    static constexpr quint32 kReportWaitSteps = 10; // 5 s after every report

    KRFileTransferReporter();
    // Stops the thread and waits for it.
    ~KRFileTransferReporter() override;
    KRFileTransferReporter(const KRFileTransferReporter&) = delete;
    KRFileTransferReporter& operator=(const KRFileTransferReporter&) = delete;

    // Wiring, before start: how the thread reaches the counters and the service manager
    // (none: nothing is filtered and ignored counts are lost).
    void setReporterLinks(std::shared_ptr<KRReporterLinks> links);

    // Keeps a copy of the session folder: its id is the subscription id, its share id
    // selects the permissions.
    void setMonitoredFolder(const KRMonitoredFolder& folder) override;
    KRMonitoredFolder monitoredFolder() const;
    QString subscriptionId() const;
    QString shareId() const;

    void setClientServlet(std::shared_ptr<ClientServlet> servlet) override;
    std::shared_ptr<ClientServlet> clientServlet() const;

    // The largest number of changes per report; 0 holds reporting back.
    void setCurrentNoOfChanges(qint32 count) override { m_currentNoOfChanges = count; }
    qint32 currentNoOfChanges() const { return m_currentNoOfChanges; }
    // The appliance's permission for the next report; a fresh reporter has it.
    void setCanReportChanges(bool can) override { m_canReportChanges = can; }
    bool canReportChanges() const { return m_canReportChanges; }
    // A paused reporter takes no new batch; a report under way is finished.
    void setIsPaused(bool paused) override { m_isPaused = paused; }
    bool isPaused() override { return m_isPaused; }

    // Stop request off, nothing reported yet, empty queue; starts the thread. Once only.
    void start() override;
    // Asks the thread to end (the counters then join it); a wait ends at once.
    void stop() override;
    void join() override { KRThread::join(); }
    bool isAborted() const { return m_abortThread; }

    // Appends to the queue unless stopping.
    void pushTransferInfo(const FileChangeInfo& change);
    void pushTransfersInfo(const QList<FileChangeInfo>& changes) override;
    bool isThereAReport() const;

    // True while the thread waits until a report is possible, and once it has ended.
    bool isIdle() override { return m_isIdle; }
    // Ticks (1/60 s) since the current wait began.
    quint32 idleTime() override;
    // Changes sent since start.
    quint32 totalReports() const { return m_totalReports; }

    // Tests: the step the thread waits in now, 0 while it does not wait (KRStepWait).
    quint64 waitingStep() const { return m_wait.waitingStep(); }

private:
    // A queued change. The batch shares it with the queue, so a path made Windows-legal
    // for a failed report stays so, and forbidden changes are counted as ignored once.
    struct PendingChange {
        FileChangeInfo change;
        bool pathConverted = false;
        bool countedAsIgnored = false;
    };
    using PendingPtr = std::shared_ptr<PendingChange>;

    void reporterThread();
    void runCycles();
    bool readyToReport() const;
    // The records of the batch the share's permissions allow; the others are logged and
    // counted as ignored (once each).
    QList<PendingPtr> filterBatch(const QList<PendingPtr>& batch, KRReporterCountersLink* counters);
    bool waitSteps(quint32 steps) { return m_wait.waitSteps(steps, m_abortThread); }

    mutable std::mutex m_lock; // the queue, the folder, the servlet, the wiring
    KRMonitoredFolder m_currentFolder;
    std::shared_ptr<ClientServlet> m_clientServlet;
    QList<PendingPtr> m_changesQueue;
    std::atomic<bool> m_abortThread{false};
    std::atomic<bool> m_canReportChanges{true};
    std::atomic<bool> m_isIdle{true};
    std::atomic<bool> m_isPaused{false};
    std::atomic<qint32> m_currentNoOfChanges{0};
    std::atomic<quint32> m_lastActivityCount{0};
    std::atomic<quint32> m_totalReports{0};
    std::shared_ptr<KRReporterLinks> m_links;
    KRStepWait m_wait{kWaitStepSeconds};
};
