/*
 * Checks in which order the worker runs its jobs, how it picks a handler, and what it does with
 * failing jobs and on stop. Fake handlers append a label to a list, so the list shows what ran and
 * in which order. A test that needs a backlog blocks the thread in a "gate" job, fills the queues
 * and then opens the gate; others fill the queues before start(). The worker thread writes the
 * list while the test thread polls it, so both go through one mutex.
 */
#include "service/work/KRClientWorker.h"

#include "core/records/MetadataInfo.h"
#include "core/util/KRException.h"
#include "service/protocol/ClientServlet.h"
#include "service/work/KRClientWorkerException.h"
#include "service/work/KRWorkMethodNames.h"
#include "testing/LogRecorder.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>


#include <mutex>
#include <semaphore>
#include <stdexcept>
#include <thread>

namespace {

KRWorkCapsulePtr job(const QString& name, const QVariantList& params = {}, qint32 priority = 0)
{
    return KRWorkCapsule::workCapsuleWithMethodName(name, params, priority);
}

// The share id is what removeWorks() matches on; the label travels in relpath, where labelOf()
// finds it again.
KRWorkCapsulePtr metadataJob(const QString& shareId, const QString& label, qint32 priority = 0)
{
    MetadataInfo metadata;
    metadata.setShareId(shareId);
    metadata.setRelpath(label);
    return job(kMethodSetMetadata, {codableVariant(metadata)}, priority);
}

// Jobs are told apart by a label: parameter 0 as text, or a metadata record's relpath.
QString labelOf(const KRWorkCapsule& work)
{
    if (work.paramCount() == 0)
        return work.getMethodName();
    // Null when the parameter holds no metadata record; the label is then its plain text.
    if (const MetadataInfo* metadata = codableFromVariant<MetadataInfo>(work.paramAtIndex(0)))
        return metadata->getRelpath();
    return work.paramAtIndex(0).toString();
}

class ClientWorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every job name runs a recording fake; the label "gate" holds the thread until
        // the test opens it.
        for (const QString& name : KRClientWorker::jobNames())
            worker.setHandler(name, [this](const KRWorkCapsule& work) { record(work); });
    }
    void TearDown() override
    {
        // Lets go a job still held at the gate after a test ended early; stop() waits for the job
        // in hand and would otherwise hang.
        gate.release(100);
        worker.stop();
    }

    void record(const KRWorkCapsule& work)
    {
        const QString label = labelOf(work);
        if (label == QStringLiteral("gate")) {
            // Set before blocking, so holdTheThread() knows the job has left its queue and is not
            // counted in the queue sizes.
            gateEntered = true;
            gate.acquire();
        }
        // Taken after the gate, not before: a thread blocked with the mutex held would block
        // ranSoFar() too. So "gate" enters the list once it is released.
        std::lock_guard locker(lock);
        ran.append(label);
    }

    QStringList ranSoFar()
    {
        std::lock_guard locker(lock);
        return ran;
    }

    // Starts the thread and holds it in a job, so that what is added next waits.
    void holdTheThread()
    {
        worker.start();
        worker.addWork(job(kMethodGetFiles, {"gate"}, 2));
        ASSERT_TRUE(waitFor([this] { return gateEntered.load(); }));
    }

    bool waitForRun(qsizetype count)
    {
        return waitFor([&] { return ranSoFar().size() >= count; });
    }

    // Declared first and so destroyed last, after the gate, mutex and list its handlers use; that
    // is why TearDown() stops the thread itself.
    KRClientWorker worker;
    std::counting_semaphore<> gate{0};
    std::atomic<bool> gateEntered{false};
    std::mutex lock;
    QStringList ran;
};

} // namespace

TEST(WorkCapsuleTest, ParametersByPosition)
{
    const KRWorkCapsulePtr empty = KRWorkCapsule::workCapsule();
    EXPECT_TRUE(empty->getMethodName().isNull());
    EXPECT_EQ(empty->paramCount(), 0u);
    EXPECT_EQ(empty->getWorkPriority(), 0);
    empty->popParam(); // nothing to remove
    EXPECT_EQ(empty->paramCount(), 0u);

    KRWorkCapsule work(kMethodGetFiles, {"S1", "/local"}, 2);
    work.pushParam(QStringLiteral("a/b"));
    EXPECT_EQ(work.paramCount(), 3u);
    EXPECT_EQ(work.paramAtIndex(2), QVariant("a/b"));
    work.popParam();
    EXPECT_EQ(work.getMethodParams(), (QVariantList{"S1", "/local"}));
    work.setMethodParams({"X"});
    EXPECT_EQ(work.getMethodParams(), QVariantList{"X"});

    // One parameter is left, so index 1 is the first past the end.
    for (const quint32 index : {1u, 7u}) {
        try {
            work.paramAtIndex(index);
            ADD_FAILURE() << "no exception for index " << index;
        } catch (const KRException& e) {
            EXPECT_EQ(e.name(), NSRangeException);
        }
    }
    EXPECT_THROW(work.pushParam(QVariant()), KRException);
    EXPECT_EQ(work.paramCount(), 1u);
}

TEST_F(ClientWorkerTest, HighBeforeMediumBeforeLowOldestFirst)
{
    holdTheThread();
    worker.addWork(job(kMethodGetFiles, {"low 1"}, 0));
    worker.addWork(job(kMethodGetFiles, {"high 1"}, 2));
    worker.addWork(job(kMethodGetFiles, {"medium 1"}, 1));
    worker.addWork(job(kMethodPurgeDeleted, {"low 2"}, 0));
    worker.addWork(job(kMethodRevertFile, {"high 2"}, 2));
    EXPECT_EQ(worker.numberOfWorksInHighPriorityQueue(), 2u);
    EXPECT_EQ(worker.numberOfWorksInMediumPriorityQueue(), 1u);
    EXPECT_EQ(worker.numberOfWorksInLowPriorityQueue(), 2u);

    gate.release();
    // Six: the gate job, which was already in hand, and the five queued behind it.
    ASSERT_TRUE(waitForRun(6));
    EXPECT_EQ(ranSoFar(), (QStringList{"gate", "high 1", "high 2", "medium 1", "low 1", "low 2"}));
    EXPECT_EQ(worker.numberOfWorksInLowPriorityQueue(), 0u);
}

TEST_F(ClientWorkerTest, OtherPrioritiesAreNeverQueued)
{
    // The thread is not running yet, so the queue sizes below hold still.
    worker.addWork(job(kMethodGetFiles, {"three"}, 3));
    worker.addWork(job(kMethodGetFiles, {"minus one"}, -1));
    worker.addWork(nullptr);
    worker.addWorks({job(kMethodGetFiles, {"five"})}, 5);
    // A list queued at priority 1 goes into the medium queue, whatever the jobs' own.
    worker.addWorks({job(kMethodGetFiles, {"listed 1"}, 0), job(kMethodGetFiles, {"listed 2"}, 2)}, 1);
    EXPECT_EQ(worker.numberOfWorksInHighPriorityQueue(), 0u);
    EXPECT_EQ(worker.numberOfWorksInMediumPriorityQueue(), 2u);
    EXPECT_EQ(worker.numberOfWorksInLowPriorityQueue(), 0u);

    // Jobs added before the start wait for it.
    worker.start();
    // Goes to the back of the low queue, so a refused job that had been queued after all would
    // have run before it and be in the list.
    worker.addWork(job(kMethodGetFiles, {"last"}, 0));
    ASSERT_TRUE(waitForRun(3));
    EXPECT_EQ(ranSoFar(), (QStringList{"listed 1", "listed 2", "last"}));
}

TEST_F(ClientWorkerTest, RemoveWorksTakesOnlyTheShareMetadataOfTheLowQueue)
{
    worker.addWork(metadataJob("A", "low A 1"));
    // Share ids are compared with case: removing "A" leaves this one.
    worker.addWork(metadataJob("a", "low a"));
    worker.addWork(job(kMethodGetFiles, {"A"}));
    worker.addWork(metadataJob("A", "low A 2"));
    worker.addWork(metadataJob("A", "medium A", 1));

    // Patterns that remove nothing.
    worker.removeWorks(nullptr);
    worker.removeWorks(job(kMethodGetFiles, {"A"}));
    worker.removeWorks(job(kMethodSetMetadata));
    worker.removeWorks(job(kMethodSetMetadata, {"B"}));
    EXPECT_EQ(worker.numberOfWorksInLowPriorityQueue(), 4u);

    // The pattern gives the share id as text, though the queued jobs carry a whole record. Of the
    // four low jobs "low A 1" and "low A 2" go; the getFiles job stays although its parameter is
    // "A" too.
    worker.removeWorks(job(kMethodSetMetadata, {"A"}));
    EXPECT_EQ(worker.numberOfWorksInLowPriorityQueue(), 2u);
    EXPECT_EQ(worker.numberOfWorksInMediumPriorityQueue(), 1u);
    worker.start();
    ASSERT_TRUE(waitForRun(3));
    EXPECT_EQ(ranSoFar(), (QStringList{"medium A", "low a", "A"}));
}

TEST_F(ClientWorkerTest, DispatchIsByExactName)
{
    LogRecorder log;
    worker.start();
    // A name that is none of the job names is dropped without a line; a job without a
    // name is logged by the thread.
    for (const QString& name : {QStringLiteral("GetFiles"), QStringLiteral("custom.unknown"), QString("")})
        worker.addWork(job(name, {"dropped"}));
    // A null name makes the thread throw, and its catch writes the one line expected below.
    worker.addWork(job(QString(), {"nameless"}));
    // Each job name reaches its own handler.
    for (const QString& name : KRClientWorker::jobNames()) {
        worker.setHandler(name, [this, name](const KRWorkCapsule& work) {
            EXPECT_EQ(work.getMethodName(), name);
            record(work);
        });
        // Added after its handler is set, so the running thread cannot reach the old one. With
        // equal priority the jobs run in the order of jobNames().
        worker.addWork(job(name, {name}));
    }
    ASSERT_TRUE(waitForRun(KRClientWorker::jobNames().size()));
    EXPECT_EQ(ranSoFar(), KRClientWorker::jobNames());
    EXPECT_EQ(log.lines(), QStringList{"KRClientWorker|ERROR|Exception caught.\nException name = ClientWorker "
                                       "Exception.\nException reason = Work without a name"});
    EXPECT_FALSE(worker.setHandler(QStringLiteral("GetFiles"), [](const KRWorkCapsule&) {}));
}

TEST_F(ClientWorkerTest, AFailingJobIsLoggedAndTheNextOneRuns)
{
    LogRecorder log;
    worker.setHandler(kMethodUndelete, [](const KRWorkCapsule&) {
        throw KRClientWorkerException(KRErrorInfo::errorInfoWithCURLErrorCode(7), QStringLiteral("call failed"));
    });
    worker.setHandler(kMethodRevertFile, [](const KRWorkCapsule&) { throw std::runtime_error("out of luck"); });
    // Asks for parameter 4 of a job with one, which gives the "index (4) beyond bounds (1)" below.
    worker.setHandler(kMethodPostShare, [](const KRWorkCapsule& work) { work.paramAtIndex(4); });
    worker.start();
    worker.addWork(job(kMethodUndelete, {"u"}));
    worker.addWork(job(kMethodRevertFile, {"r"}));
    worker.addWork(job(kMethodPostShare, {"p"}));
    worker.addWork(job(kMethodGetFiles, {"after"}));
    // One entry is enough: the failing handlers record nothing, and the jobs run oldest first, so
    // their three log lines are written before "after" runs.
    ASSERT_TRUE(waitForRun(1));
    EXPECT_EQ(ranSoFar(), QStringList{"after"});
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "KRClientWorker|ERROR|Exception caught.\nException name = ClientWorker Exception.\n"
                        "Exception reason = call failed");
    EXPECT_TRUE(lines[1].endsWith("Exception reason = out of luck")) << lines[1].toStdString();
    EXPECT_EQ(lines[2], "KRClientWorker|ERROR|Exception caught.\nException name = NSRangeException.\n"
                        "Exception reason = -[KRWorkCapsule paramAtIndex:]: index (4) beyond bounds (1)");
}

TEST_F(ClientWorkerTest, StopWaitsForTheJobInHandAndDiscardsTheQueues)
{
    auto first = std::make_shared<ClientServlet>();
    worker.setClientServlet(first);
    holdTheThread();
    worker.addWork(job(kMethodGetFiles, {"queued high"}, 2));
    worker.addWork(job(kMethodGetFiles, {"queued low"}, 0));

    std::atomic<bool> stopReturned{false};
    bool gateDoneWhenStopReturned = false;
    std::thread stopper([&] {
        worker.stop();
        // Read the moment stop() returns: the label is there only if stop() waited for the job.
        // The plain bool needs no lock, since the test reads it after join().
        gateDoneWhenStopReturned = ranSoFar().contains("gate");
        stopReturned = true;
    });
    // Once the stop is requested the gate is still shut, so stop() must be waiting; checking
    // earlier could pass before the stopper had run.
    ASSERT_TRUE(waitFor([&] { return worker.isStopRequested(); }));
    EXPECT_FALSE(stopReturned);
    EXPECT_TRUE(worker.isWorking());
    gate.release();
    stopper.join();
    EXPECT_TRUE(gateDoneWhenStopReturned);
    EXPECT_FALSE(worker.isWorking());
    EXPECT_EQ(worker.numberOfWorksInHighPriorityQueue() + worker.numberOfWorksInLowPriorityQueue(), 0u);
    // stop() lets go of the servlet too, so a new session has to set its own.
    EXPECT_EQ(worker.getClientServlet(), nullptr);

    // The next session runs with its own servlets, and only what was added after its start.
    auto second = std::make_shared<ClientServlet>();
    std::shared_ptr<ClientServlet> seen;
    worker.setHandler(kMethodUnsubscribe, [&, this](const KRWorkCapsule& work) {
        seen = worker.getClientServlet();
        // Recorded after seen is set: the mutex shared with ranSoFar() then makes seen visible to
        // the test thread.
        record(work);
    });
    worker.setClientServlet(second);
    worker.start();
    worker.addWork(job(kMethodUnsubscribe, {"next session"}));
    ASSERT_TRUE(waitForRun(2));
    EXPECT_EQ(ranSoFar(), (QStringList{"gate", "next session"}));
    EXPECT_EQ(seen, second);

    worker.stop();
    worker.stop(); // harmless on a stopped worker
    EXPECT_FALSE(worker.isWorking());
}
