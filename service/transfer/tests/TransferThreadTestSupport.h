#pragma once

// Fixtures of the transfer-thread tests: queued records, operations that record their
// runs and can fail, ask for retries or hold on until released, recording links to the
// counters and the service, and moving the test clock while the thread waits.

#include "core/records/KRFileTransferInformation.h"
#include "platform/Clock.h"
#include "service/transfer/KRFileTransferOperation.h"
#include "service/transfer/KRFileTransferOperationFactory.h"
#include "service/transfer/KRFileTransferProcessor.h"
#include "service/transfer/KRTransferCountersLink.h"
#include "service/transfer/KRTransferLinks.h"
#include "service/transfer/KRTransferServiceLink.h"
#include "testing/WaitFor.h"

#include <QDeadlineTimer>
#include <QHash>
#include <mutex>
#include <QThread>

#include <atomic>
#include <memory>

inline KRFileTransferInformation transferRecord(qint32 operation, const QString& path,
                                                const QString& subscriptionId = QStringLiteral("S1"))
{
    KRFileTransferInformation record;
    record.setTransferOperation(operation);
    record.setFilePath(path);
    if (operation == KRFileTransferInformation::Upload) {
        FileGetInfo order;
        order.setSubscriptionId(subscriptionId);
        record.setFileGetInfo(order);
    } else if (operation == KRFileTransferInformation::Download) {
        FilePutInfo order;
        order.setSubscriptionId(subscriptionId);
        record.setFilePutInfo(order);
    } else if (operation == KRFileTransferInformation::LocalDelete) {
        FileDeleteInfo order;
        order.setSubscriptionId(subscriptionId);
        record.setFileDeleteInfo(order);
    }
    return record;
}

// How a recording operation behaves, chosen per file path.
struct FakeBehaviour {
    quint32 failedAttempts = 0; // attempts that fail with a cause worth a retry
    qint32 httpStatus = -1;     // set after each attempt unless -1
    qint32 curlCode = -1;       // likewise
    bool holdUntilReleased = false; // stays in action() until released or cancelled
    bool raise = false;             // lets a failure out of action()
};

struct FakeRun {
    QString kind; // "upload", "download", "delete"
    QString path;
    double time = 0; // test clock, when the attempt began
    KRFileTransferProcessor* processor = nullptr;
    bool hasServlet = false;
    bool hasCounters = false;
    bool hasService = false;
    bool cancelledAtEnd = false;
};

class FakeJournal {
public:
    void add(const FakeRun& run)
    {
        std::lock_guard locker(m_lock);
        m_runs << run;
    }
    QList<FakeRun> runs() const
    {
        std::lock_guard locker(m_lock);
        return m_runs;
    }
    qsizetype size() const { return runs().size(); }
    // "kind path" of every attempt, in order.
    QStringList order() const
    {
        QStringList order;
        for (const FakeRun& run : runs())
            order << run.kind + QLatin1Char(' ') + run.path;
        return order;
    }
    QList<double> times() const
    {
        QList<double> times;
        for (const FakeRun& run : runs())
            times << run.time;
        return times;
    }

    std::atomic<bool> released{false};
    std::atomic<int> holding{0}; // attempts that hold on now

private:
    mutable std::mutex m_lock;
    QList<FakeRun> m_runs;
};

class FakeOperation : public KRFileTransferOperation {
public:
    FakeOperation(const KRFileTransferInformation& record, QString kind, std::shared_ptr<FakeJournal> journal,
                  FakeBehaviour behaviour)
        : KRFileTransferOperation(record), m_kind(std::move(kind)), m_journal(std::move(journal)),
          m_behaviour(behaviour)
    {
    }
    ~FakeOperation() override { join(); }

    void action() override
    {
        FakeRun run{m_kind, filePath(), Clock::monotonicSeconds(), getFileTransferProcessor(),
                    clientServlet() != nullptr, transferManagerProxy() != nullptr, serviceProxy() != nullptr};
        if (m_behaviour.holdUntilReleased) {
            ++m_journal->holding;
            QDeadlineTimer limit(testBudget(20000));
            while (!m_journal->released && !isCancelled() && !limit.hasExpired())
                QThread::msleep(1);
            --m_journal->holding;
        }
        run.cancelledAtEnd = isCancelled();
        m_journal->add(run);
        if (m_behaviour.raise)
            throw KRException(KRTransferOperationException, QStringLiteral("escaped"));
        if (m_behaviour.httpStatus >= 0)
            setHttpErrorCode(m_behaviour.httpStatus);
        if (m_behaviour.curlCode >= 0)
            setCURLcode(m_behaviour.curlCode);
        m_failed = m_attempts++ < m_behaviour.failedAttempts;
        if (m_failed)
            ++m_retryCount;
    }
    // As the real operations: only a retryable failure, not cancelled, fewer than 3.
    bool needsRetry() override { return m_failed && !isCancelled() && m_retryCount < 3; }

private:
    QString m_kind;
    std::shared_ptr<FakeJournal> m_journal;
    FakeBehaviour m_behaviour;
    quint32 m_attempts = 0;
    bool m_failed = false;
};

class FakeOperationFactory : public KRFileTransferOperationFactory {
public:
    explicit FakeOperationFactory(std::shared_ptr<FakeJournal> journal) : m_journal(std::move(journal)) {}

    void setBehaviour(const QString& path, FakeBehaviour behaviour)
    {
        std::lock_guard locker(m_lock);
        m_behaviours.insert(path, behaviour);
    }
    // The base class itself for this path: its action() raises.
    void useBaseClassFor(const QString& path)
    {
        std::lock_guard locker(m_lock);
        m_baseClassPaths << path;
    }

    std::shared_ptr<KRFileTransferOperation> makeUploadOperation(const KRFileTransferInformation& record) override
    {
        return make(record, QStringLiteral("upload"));
    }
    std::shared_ptr<KRFileTransferOperation> makeDownloadOperation(const KRFileTransferInformation& record) override
    {
        return make(record, QStringLiteral("download"));
    }
    std::shared_ptr<KRFileTransferOperation> makeDeleteOperation(const KRFileTransferInformation& record) override
    {
        return make(record, QStringLiteral("delete"));
    }

private:
    std::shared_ptr<KRFileTransferOperation> make(const KRFileTransferInformation& record, const QString& kind)
    {
        std::lock_guard locker(m_lock);
        if (m_baseClassPaths.contains(record.filePath()))
            return KRFileTransferOperation::fileTransferOperationWithTransferInformation(record);
        return std::make_shared<FakeOperation>(record, kind, m_journal, m_behaviours.value(record.filePath()));
    }

    std::mutex m_lock;
    std::shared_ptr<FakeJournal> m_journal;
    QHash<QString, FakeBehaviour> m_behaviours;
    QStringList m_baseClassPaths;
};

class RecordingCountersLink : public KRTransferCountersLink {
public:
    void updateWithCompletedFile(const QString& relativePath) override
    {
        std::lock_guard locker(m_lock);
        completed << relativePath;
    }
    std::mutex m_lock;
    QStringList completed;
};

class RecordingServiceLink : public KRTransferServiceLink {
public:
    void forceSetCompletedFiles(const QVariantList&) override { ++calls; }
    void resetFileBackupState(const QString&, const QString&) override { ++calls; }
    void updateFile(const QString&, const QString&, const QDateTime&, const QVariant&, const QVariant&,
                    const QVariant&) override
    {
        ++calls;
    }
    std::atomic<int> calls{0};
};

// Connects to recording links, or answers none when a name is "not served".
class RecordingTransferLinks : public KRTransferLinks {
public:
    std::shared_ptr<KRTransferCountersLink> connectToCounters() override
    {
        ++counterConnects;
        return countersServed ? counters : nullptr;
    }
    std::shared_ptr<KRTransferServiceLink> connectToService() override
    {
        ++serviceConnects;
        return serviceServed ? service : nullptr;
    }

    bool countersServed = true;
    bool serviceServed = true;
    std::shared_ptr<RecordingCountersLink> counters = std::make_shared<RecordingCountersLink>();
    std::shared_ptr<RecordingServiceLink> service = std::make_shared<RecordingServiceLink>();
    std::atomic<int> counterConnects{0};
    std::atomic<int> serviceConnects{0};
};

// Under the test clock: once the transfer thread waits, moves the clock one wait step on
// and returns when the thread waits again (or has ended). False when it never waited.
inline bool stepTransferThread(KRFileTransferProcessor& processor)
{
    quint64 step = 0;
    if (!waitFor([&] { return (step = processor.waitingStep()) != 0 || !processor.isRunning(); }))
        return false;
    if (step == 0)
        return false;
    Clock::advance(KRFileTransferProcessor::kWaitStepSeconds);
    return waitFor([&] {
        const quint64 now = processor.waitingStep();
        return (now != 0 && now != step) || !processor.isRunning();
    });
}

// Steps the clock until the condition holds, at most that many steps; looks at the
// condition only while the thread waits.
inline bool stepTransferThreadUntil(KRFileTransferProcessor& processor, const std::function<bool()>& condition,
                                    int maxSteps)
{
    for (int i = 0; i < maxSteps; ++i) {
        if (!waitFor([&] { return processor.waitingStep() != 0 || !processor.isRunning(); }))
            return false;
        if (condition())
            return true;
        if (!stepTransferThread(processor))
            return condition();
    }
    return condition();
}
