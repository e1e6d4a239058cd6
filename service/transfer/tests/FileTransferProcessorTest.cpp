/*
 * Runs the file transfer processor on its own thread against fake operations and checks the order,
 * timing, cancelling and logging of its work. A test pushes records or a restore order, moves the
 * test clock in steps until the shared journal holds enough runs, then compares the journal with
 * the expected order and times. Fake operations can be told to fail, to report a status or to hold
 * until released; a held one gives the test a fixed moment at which to push, stop or purge during
 * a transfer. The factory and the links have to be set before the thread starts.
 */
#include <gtest/gtest.h>

#include "platform/FolderEvents.h"
#include "service/protocol/ClientServlet.h"
#include "service/transfer/KRRestoreOrder.h"
#include "service/transfer/KRRestoreOrderSource.h"
#include "service/transfer/tests/TransferThreadTestSupport.h"
#include "testing/LogRecorder.h"
#include "testing/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>

#include <errno.h>

#include <thread>
#include <vector>

namespace {

using Info = KRFileTransferInformation;
// The kind goes to the push methods as a plain number, separate from the operation named in the
// record. The two may disagree, and QueueKindDecidesAndUnknownOperationsAreDropped covers what
// happens then.
constexpr qint32 kDownloadQueue = KRFileTransferProcessor::DownloadAndDeleteJob;
constexpr qint32 kUploadQueue = KRFileTransferProcessor::UploadJob;

// Leaves the processor configured but not running. A test that wants its records found together
// pushes them first and calls processor->start(); one that needs the thread already waiting uses
// start().
class FileTransferProcessorTest : public ::testing::Test {
protected:
    // The test clock comes on before the thread exists, so that the thread's waits are measured on
    // it from the first. All four members are replaced, which lets a test call this again to get a
    // fresh processor and an empty journal.
    void SetUp() override
    {
        Clock::useTestClock();
        journal = std::make_shared<FakeJournal>();
        factory = std::make_shared<FakeOperationFactory>(journal);
        links = std::make_shared<RecordingTransferLinks>();
        processor = std::make_unique<KRFileTransferProcessor>();
        processor->setOperationFactory(factory);
        processor->setTransferLinks(links);
    }
    void TearDown() override
    {
        // A test may end with an operation still held. Releasing it first lets that operation
        // finish before the processor is destroyed, and the system clock comes back last, when the
        // processor is gone. A second call is harmless, since reset() on an empty pointer does
        // nothing.
        journal->released = true;
        processor.reset();
        Clock::useSystemClock();
    }

    // Starts the thread and lets it reach its first wait for a job.
    void start()
    {
        processor->start();
        // waitingStep() is zero while the thread is not waiting, so any other value shows that it
        // has started up and found no job.
        ASSERT_TRUE(waitFor([&] { return processor->waitingStep() != 0; }));
    }
    // The number is the total since SetUp, not the runs still to come: a test that has seen two
    // runs and wants two more passes 4. The step limit makes a run that does not come fail the
    // test instead of hanging it.
    bool stepUntilRuns(qsizetype runs, int maxSteps = 100)
    {
        return stepTransferThreadUntil(*processor, [&] { return journal->size() >= runs; }, maxSteps);
    }

    // Shared with the factory, so the operations it makes write into the same journal that the
    // test reads. It stays readable after the processor has stopped.
    std::shared_ptr<FakeJournal> journal;
    std::shared_ptr<FakeOperationFactory> factory;
    std::shared_ptr<RecordingTransferLinks> links;
    std::unique_ptr<KRFileTransferProcessor> processor;
};

}

namespace {

// An order of the restores folder whose entries name their files; each becomes the
// download of that path unless it names "refused".
std::shared_ptr<KRRestoreOrderSource> orderOf(const QStringList& paths)
{
    QString reason;
    // The order is a real file in the restores folder: written, committed, then opened for
    // reading. An order cut short by a stop leaves that file behind, so such a test has to remove
    // it.
    auto writer = KRRestoreOrder::Writer::create(KRRestoreOrder::folder(), 1 << 20, &reason);
    EXPECT_TRUE(writer) << reason.toStdString();
    for (const QString& path : paths)
        writer->append(QVariantMap{{"subscriptionId", "S1"}, {"relPath", path}});
    const std::shared_ptr<KRRestoreOrder> order = KRRestoreOrder::open(writer->commit(), &reason);
    EXPECT_TRUE(order) << reason.toStdString();
    // An entry for which this gives nullopt is passed over without a run: "/r1", "refused", "/r2"
    // lead to two downloads. The entry's subscriptionId is not handed on to the record.
    return std::make_shared<KRRestoreOrderSource>(order, [](const QVariant& entry) -> std::optional<Info> {
        const QString path = entry.toMap().value("relPath").toString();
        if (path == QLatin1String("refused"))
            return std::nullopt;
        return transferRecord(Info::Download, path);
    });
}

}

// Two rules show in one sequence: the download queue goes first at each choice, and within a queue
// the oldest record goes first. So /d1, pushed last, runs first, while /x1 overtakes /u2 and /u3
// but not /u1, which is already running.
TEST_F(FileTransferProcessorTest, DownloadsAndDeletesRunBeforeUploads)
{
    factory->setBehaviour(QStringLiteral("/u1"), FakeBehaviour{.holdUntilReleased = true});
    // Queued before the thread looks: it finds them all at once.
    processor->pushJobs({transferRecord(Info::Upload, QStringLiteral("/u1")),
                         transferRecord(Info::Upload, QStringLiteral("/u2"))},
                        kUploadQueue);
    // A single push joins the same queue behind the two records pushed together, which makes the
    // count 2 + 1 = 3.
    processor->pushJob(transferRecord(Info::Upload, QStringLiteral("/u3")), kUploadQueue);
    processor->pushJob(transferRecord(Info::Download, QStringLiteral("/d1")), kDownloadQueue);
    EXPECT_EQ(processor->numberOfUploadTransfers(), 3u);
    EXPECT_EQ(processor->numberOfDownloadTransfers(), 1u);

    // The download, then the first upload, which holds on.
    processor->start();
    // One held operation means that /d1 is done and /u1 has begun. The clock need not move for
    // this, because the records were already queued when the thread first looked.
    ASSERT_TRUE(waitFor([&] { return journal->holding == 1; }));
    // A delete queued while that upload runs goes before the other uploads.
    processor->pushJob(transferRecord(Info::LocalDelete, QStringLiteral("/x1")), kDownloadQueue);
    // The release has to come before the stepping: while /u1 is held the thread cannot take
    // another record, and five runs would not be reached.
    journal->released = true;
    ASSERT_TRUE(stepUntilRuns(5));
    EXPECT_EQ(journal->order(), QStringList({"download /d1", "upload /u1", "delete /x1", "upload /u2", "upload /u3"}));
    EXPECT_EQ(processor->numberOfUploadTransfers(), 0u);
    EXPECT_EQ(processor->numberOfDownloadTransfers(), 0u);
}

// The expected order follows from the dropping. The first turn takes /odd from the download queue,
// drops it and goes on to the uploads, so /as-upload runs ahead of /d. The next turn drops
// /odd-upload, finds no upload left, and /d follows after that.
TEST_F(FileTransferProcessorTest, QueueKindDecidesAndUnknownOperationsAreDropped)
{
    // One of the expected lines is logged at DEBUG, so that level is needed for this category
    // while the test runs.
    const DebugLevel debug("KRFileTransferProcessor");
    LogRecorder log;
    // The kind picks the queue: an upload-queue record is an upload whatever it says.
    processor->pushJob(transferRecord(Info::Download, QStringLiteral("/as-upload")), 7);
    processor->pushJob(transferRecord(Info::NoOperation, QStringLiteral("/odd")), kDownloadQueue);
    processor->pushJob(transferRecord(Info::Upload, QStringLiteral("/odd-upload")), kDownloadQueue);
    processor->pushJob(transferRecord(Info::Download, QStringLiteral("/d")), kDownloadQueue);
    processor->start();
    // An unknown record makes way for the next upload in the same turn.
    ASSERT_TRUE(stepUntilRuns(2));
    EXPECT_EQ(journal->order(), QStringList({"upload /as-upload", "download /d"}));
    const QStringList lines = log.lines();
    // The number in the message is the operation value of the record itself, 3 for NoOperation and
    // 0 for Upload. An upload put in the download queue is dropped there and not moved to the
    // other queue.
    EXPECT_TRUE(lines.contains(QStringLiteral("KRFileTransferProcessor|ERROR|Unknown job = 3 found for file /odd")))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("KRFileTransferProcessor|ERROR|Unknown job = 0 found for file /odd-upload")));
    EXPECT_TRUE(lines.contains(QStringLiteral("KRFileTransferProcessor|INFO|Download Job found for file /d")));
    EXPECT_TRUE(lines.contains(QStringLiteral("KRFileTransferProcessor|DEBUG|Upload Job found for file /as-upload")));
    // Dropped records leave the count too, not just the one that ran.
    EXPECT_EQ(processor->numberOfDownloadTransfers(), 0u);
}

// A failing job keeps the thread until it succeeds or has used its three attempts. /always runs at
// 0, 10 and 20; its last failure brings no further wait, so /once starts at 20 as well. /once
// fails, succeeds at 30, and /next follows at the same time.
TEST_F(FileTransferProcessorTest, RetriesComeTenSecondsApartThreeAttemptsInAll)
{
    // 100 failures are far more than the attempts allowed, so this job does not succeed in any of
    // them.
    factory->setBehaviour(QStringLiteral("/always"), FakeBehaviour{.failedAttempts = 100});
    factory->setBehaviour(QStringLiteral("/once"), FakeBehaviour{.failedAttempts = 1});
    processor->pushJob(transferRecord(Info::Upload, QStringLiteral("/always")), kUploadQueue);
    processor->pushJob(transferRecord(Info::Upload, QStringLiteral("/once")), kUploadQueue);
    processor->pushJob(transferRecord(Info::Upload, QStringLiteral("/next")), kUploadQueue);
    processor->start();
    // Six runs are three of /always, two of /once and one of /next.
    ASSERT_TRUE(stepUntilRuns(6));
    // Nothing more comes however long the clock runs.
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(stepTransferThread(*processor));
    EXPECT_EQ(journal->order(), QStringList({"upload /always", "upload /always", "upload /always", "upload /once",
                                             "upload /once", "upload /next"}));
    EXPECT_EQ(journal->times(), QList<double>({0, 10, 20, 20, 30, 30}));
}

// Each of the three ways to queue work, pushJob, pushOrder and pushJobs, has to wake a waiting
// thread by itself. Since the test clock is not advanced, a push that failed to wake it would
// leave the journal short and the wait would run out.
TEST_F(FileTransferProcessorTest, AJobQueuedWhileTheThreadWaitsForOneRunsAtOnce)
{
    start();
    // The clock stands still: the job does not wait for the rest of the step.
    processor->pushJob(transferRecord(Info::Download, QStringLiteral("/d")), kDownloadQueue);
    ASSERT_TRUE(waitFor([&] { return journal->size() == 1; }, 2000));
    processor->pushOrder(orderOf({"/r"}));
    ASSERT_TRUE(waitFor([&] { return journal->size() == 2; }, 2000));
    processor->pushJobs({transferRecord(Info::Upload, QStringLiteral("/u"))}, kUploadQueue);
    ASSERT_TRUE(waitFor([&] { return journal->size() == 3; }, 2000));
    EXPECT_EQ(journal->order(), QStringList({"download /d", "download /r", "upload /u"}));
    EXPECT_EQ(journal->times(), QList<double>({0, 0, 0}));
}

// Covers a stop that falls between two attempts, when no operation is running that could be
// cancelled.
TEST_F(FileTransferProcessorTest, StopEndsTheRetryWaitAtOnceAndEmptiesTheQueues)
{
    factory->setBehaviour(QStringLiteral("/always"), FakeBehaviour{.failedAttempts = 100});
    start();
    processor->pushJob(transferRecord(Info::Upload, QStringLiteral("/always")), kUploadQueue);
    // After this first run has failed, the thread is in the wait before the second attempt and the
    // job is no longer in the queue.
    ASSERT_TRUE(stepUntilRuns(1));
    // Queued during the 10 s wait: they wait for the retries.
    processor->pushJob(transferRecord(Info::Upload, QStringLiteral("/waiting")), kUploadQueue);
    processor->pushJob(transferRecord(Info::Download, QStringLiteral("/later")), kDownloadQueue);
    ASSERT_TRUE(stepTransferThread(*processor));
    // The count is 1 and not 2 because /always has left the queue although attempts remain. The
    // download still being counted shows that even the preferred queue does not get in between the
    // attempts of one job.
    EXPECT_EQ(processor->numberOfUploadTransfers(), 1u);
    EXPECT_EQ(processor->numberOfDownloadTransfers(), 1u);
    EXPECT_FALSE(processor->isAborted());

    processor->stop();
    // The clock does not move: the stop alone ends the wait.
    ASSERT_TRUE(waitFor([&] { return !processor->isRunning(); }, 2000));
    EXPECT_TRUE(processor->isAborted());
    EXPECT_EQ(journal->order(), QStringList({"upload /always"}));
    EXPECT_EQ(processor->numberOfUploadTransfers(), 0u);
    EXPECT_EQ(processor->numberOfDownloadTransfers(), 0u);
    // The job whose retries were cut off must not linger as the current one.
    EXPECT_EQ(processor->currentJob(), nullptr);
    // Once stopped, the processor ignores both kinds of push. Otherwise the counts would rise with
    // no thread left to bring them down.
    processor->pushJob(transferRecord(Info::Upload, QStringLiteral("/after")), kUploadQueue);
    processor->pushJobs({transferRecord(Info::Download, QStringLiteral("/after"))}, kDownloadQueue);
    EXPECT_EQ(processor->numberOfUploadTransfers(), 0u);
    EXPECT_EQ(processor->numberOfDownloadTransfers(), 0u);
}

TEST_F(FileTransferProcessorTest, StopCancelsTheRunningOperation)
{
    const DebugLevel debug("KRFileTransferProcessor");
    LogRecorder log;
    // The operation would also fail if it ran to its end, so a single run in the journal shows
    // that a cancelled job is not tried again.
    factory->setBehaviour(QStringLiteral("/long"), FakeBehaviour{.failedAttempts = 100, .holdUntilReleased = true});
    start();
    processor->pushJob(transferRecord(Info::Upload, QStringLiteral("/long")), kUploadQueue);
    Clock::advance(KRFileTransferProcessor::kWaitStepSeconds);
    ASSERT_TRUE(waitFor([&] { return journal->holding == 1; }));
    processor->stop();
    // Joining first makes sure that the end of the run and the thread's exit line are recorded
    // before they are read.
    processor->join();
    ASSERT_EQ(journal->size(), 1);
    EXPECT_TRUE(journal->runs()[0].cancelledAtEnd);
    const QStringList lines = log.lines();
    // The whole list is compared, so an extra line from the processor, such as an error about the
    // cancelled upload, would fail the test.
    EXPECT_EQ(lines.filter(QStringLiteral("KRFileTransferProcessor|")),
              QStringList({"KRFileTransferProcessor|INFO|Worker thread will begin",
                           "KRFileTransferProcessor|DEBUG|Upload Job found for file /long",
                           "KRFileTransferProcessor|INFO|Worker thread will exit"}));
}

// The pause falls between one job and the next. Each case pushes two uploads, and the gap between
// their times is the pause that the result of the first one caused.
TEST_F(FileTransferProcessorTest, NotFoundOrMalformedURLPausesThreeSeconds)
{
    struct Case {
        const char* name;
        qint32 httpStatus;
        qint32 curlCode;
        double pause;
    };
    // The 404 and 500 rows share curl code 22, so the HTTP status has to make the difference
    // there. The time-out row shows that a curl error alone does not bring the pause.
    const Case cases[] = {
        {"HTTP 404", 404, 22, 3.0},
        {"malformed URL", 0, 3, 3.0},
        {"HTTP 500", 500, 22, 0.0},
        {"time-out", 200, 28, 0.0},
        {"success", 200, 0, 0.0},
    };
    start();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString first = QStringLiteral("/first%1").arg(n);
        factory->setBehaviour(first, FakeBehaviour{.httpStatus = c.httpStatus, .curlCode = c.curlCode});
        processor->pushJob(transferRecord(Info::Upload, first), kUploadQueue);
        processor->pushJob(transferRecord(Info::Upload, QStringLiteral("/second%1").arg(n)), kUploadQueue);
        // The journal keeps growing over the cases, two runs for each. For n = 1 the test waits
        // for 4 runs in all and compares the times at 2 and 3.
        ASSERT_TRUE(stepUntilRuns(2 * (n + 1)));
        const QList<double> times = journal->times();
        EXPECT_EQ(times[2 * n + 1] - times[2 * n], c.pause);
        ++n;
    }
}

// A purge reaches three places: the running operation, the upload queue and the download queue.
// Records of other subscriptions keep their places.
TEST_F(FileTransferProcessorTest, PurgeCancelsTheRunningOperationAndDropsTheSubscriptionsRecords)
{
    // The test does not release this operation before its last check, so the purge has to end the
    // hold. It would also fail and be retried if the cancel did not rule that out.
    factory->setBehaviour(QStringLiteral("/s1-running"),
                          FakeBehaviour{.failedAttempts = 100, .holdUntilReleased = true});
    start();
    processor->pushJobs({transferRecord(Info::Upload, QStringLiteral("/s1-running"), QStringLiteral("S1")),
                         transferRecord(Info::Upload, QStringLiteral("/s2-a"), QStringLiteral("S2")),
                         transferRecord(Info::Upload, QStringLiteral("/s1-queued"), QStringLiteral("S1")),
                         transferRecord(Info::Upload, QStringLiteral("/none"), QString()),
                         transferRecord(Info::Upload, QStringLiteral("/empty"), QStringLiteral("")),
                         transferRecord(Info::Upload, QStringLiteral("/s1-case"), QStringLiteral("s1")),
                         transferRecord(Info::Upload, QStringLiteral("/s2-b"), QStringLiteral("S2"))},
                        kUploadQueue);
    Clock::advance(KRFileTransferProcessor::kWaitStepSeconds);
    ASSERT_TRUE(waitFor([&] { return journal->holding == 1; }));
    processor->pushJobs({transferRecord(Info::Download, QStringLiteral("/s1-down"), QStringLiteral("S1")),
                         transferRecord(Info::LocalDelete, QStringLiteral("/s2-delete"), QStringLiteral("S2"))},
                        kDownloadQueue);

    // A missing id matches nothing, not even records without one.
    processor->purge(QString());
    // Seven uploads were pushed and one of them is running, which leaves six.
    EXPECT_EQ(processor->numberOfUploadTransfers(), 6u);
    EXPECT_FALSE(processor->currentJob()->isCancelled());

    processor->purge(QStringLiteral("S1"));
    // One upload goes, /s1-queued, and one download, /s1-down. /s1-case stays because its id is
    // "s1": ids are compared with case.
    EXPECT_EQ(processor->numberOfUploadTransfers(), 5u);
    EXPECT_EQ(processor->numberOfDownloadTransfers(), 1u);
    // The operation stops at its next progress report and is not run again.
    ASSERT_TRUE(stepUntilRuns(7));
    EXPECT_EQ(journal->order(), QStringList({"upload /s1-running", "delete /s2-delete", "upload /s2-a", "upload /none",
                                             "upload /empty", "upload /s1-case", "upload /s2-b"}));
    EXPECT_TRUE(journal->runs()[0].cancelledAtEnd);
}

// Idle time belongs to the present wait and is not summed over the life of the processor: 120
// before the job, 0 right after it, then 60.
TEST_F(FileTransferProcessorTest, IdleTimeCountsFromTheStartOfTheCurrentWait)
{
    EXPECT_TRUE(processor->isIdle());
    factory->setBehaviour(QStringLiteral("/held"), FakeBehaviour{.holdUntilReleased = true});
    start();
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(stepTransferThread(*processor));
    EXPECT_TRUE(processor->isIdle());
    // Four steps make 120, so one step counts for 30.
    EXPECT_EQ(processor->idleTime(), 120u);

    processor->pushJob(transferRecord(Info::Upload, QStringLiteral("/held")), kUploadQueue);
    Clock::advance(KRFileTransferProcessor::kWaitStepSeconds);
    ASSERT_TRUE(waitFor([&] { return journal->holding == 1; }));
    EXPECT_FALSE(processor->isIdle());
    ASSERT_NE(processor->currentJob(), nullptr);
    journal->released = true;
    // While the operation runs waitingStep() is zero; a non-zero value here means that the job is
    // over and a new wait has begun.
    ASSERT_TRUE(waitFor([&] { return processor->waitingStep() != 0; }));
    EXPECT_TRUE(processor->isIdle());
    EXPECT_EQ(processor->idleTime(), 0u);
    ASSERT_TRUE(stepTransferThread(*processor));
    ASSERT_TRUE(stepTransferThread(*processor));
    EXPECT_EQ(processor->idleTime(), 60u);
    EXPECT_EQ(processor->currentJob(), nullptr);
}

// A link that is not served is still asked for once and then missing from the runs, whereas
// without a links object nothing is asked for and the transfers run all the same.
TEST_F(FileTransferProcessorTest, OperationsGetTheThreadTheServletAndTheLinks)
{
    struct Case {
        const char* name;
        bool withLinks;
        bool countersServed;
        bool serviceServed;
    };
    const Case cases[] = {
        {"both served", true, true, true},
        {"no counters", true, false, true},
        {"no service", true, true, false},
        {"no links at all", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Called by hand so that each case gets its own processor, journal and links; the connect
        // counts below would otherwise add up over the cases.
        SetUp();
        links->countersServed = c.countersServed;
        links->serviceServed = c.serviceServed;
        // Replaces the links given in SetUp, with none at all in the last case. This has to happen
        // before start(), because the thread connects as it begins.
        processor->setTransferLinks(c.withLinks ? links : nullptr);
        processor->setClientServlet(std::make_shared<ClientServlet>());
        start();
        processor->pushJob(transferRecord(Info::Upload, QStringLiteral("/a")), kUploadQueue);
        processor->pushJob(transferRecord(Info::Download, QStringLiteral("/b")), kDownloadQueue);
        ASSERT_TRUE(stepUntilRuns(2));
        for (const FakeRun& run : journal->runs()) {
            EXPECT_EQ(run.processor, processor.get());
            EXPECT_TRUE(run.hasServlet);
            EXPECT_EQ(run.hasCounters, c.countersServed);
            EXPECT_EQ(run.hasService, c.serviceServed);
        }
        // Connected once, by the thread, not per operation.
        EXPECT_EQ(links->counterConnects, c.withLinks ? 1 : 0);
        EXPECT_EQ(links->serviceConnects, c.withLinks ? 1 : 0);
        TearDown();
    }
}

// The queue exists as long as the thread does, but it is shared: whoever took a pointer while the
// thread ran can go on using it after the stop.
TEST_F(FileTransferProcessorTest, EventQueueForTheUploadsFileWatches)
{
    LogRecorder log;
    EXPECT_EQ(processor->sharedKqueue(), nullptr);
    start();
    std::shared_ptr<FolderEvents> queue = processor->sharedKqueue();
    ASSERT_NE(queue, nullptr);
    QTemporaryDir dir;
    const QByteArray file = QFile::encodeName(dir.filePath(QStringLiteral("sent")));
    QFile sent(QString::fromUtf8(file));
    // Opening the file for writing creates it, and it has to exist before a watch can be put on
    // it.
    ASSERT_TRUE(sent.open(QIODevice::WriteOnly));
    const int id = queue->add(file, FolderEvents::File);
    ASSERT_GT(id, 0);

    processor->stop();
    processor->join();
    // The processor gives up its own pointer, while the one held by the test keeps the queue
    // alive.
    EXPECT_EQ(processor->sharedKqueue(), nullptr);
    // A watch that still holds the queue goes on to its end.
    sent.write("written during the upload");
    sent.flush();
    EXPECT_TRUE(queue->waitForEvents(2000));
    EXPECT_FALSE(queue->readEvents().isEmpty());
    EXPECT_TRUE(log.lines().filter(QStringLiteral("Kqueue")).isEmpty());
}

TEST_F(FileTransferProcessorTest, WithoutAnEventQueueTransfersStillRun)
{
    LogRecorder log;
    // Set before start(), since the queue is made as the thread starts. One start fails as if the
    // process had no file descriptors left (EMFILE).
    FolderEvents::setStartFailuresForTesting(1, EMFILE);
    start();
    EXPECT_EQ(processor->sharedKqueue(), nullptr);
    processor->pushJob(transferRecord(Info::Upload, QStringLiteral("/a")), kUploadQueue);
    ASSERT_TRUE(stepUntilRuns(1));
    EXPECT_TRUE(log.lines().contains(QStringLiteral(
        "KRFileTransferProcessor|ERROR|Kqueue is not available. The write in files during backup will not be observed.")));
}

// The factory makes an operation for /base that throws instead of running. The exception ends the
// thread, but by the same route as a stop: the queue is emptied, the processor counts as aborted
// and later pushes are ignored.
TEST_F(FileTransferProcessorTest, AFailureLeftOutOfAnOperationEndsTheThreadInOrder)
{
    LogRecorder log;
    factory->useBaseClassFor(QStringLiteral("/base"));
    start();
    processor->pushJobs({transferRecord(Info::Upload, QStringLiteral("/base")),
                         transferRecord(Info::Upload, QStringLiteral("/never"))},
                        kUploadQueue);
    Clock::advance(KRFileTransferProcessor::kWaitStepSeconds);
    ASSERT_TRUE(waitFor([&] { return !processor->isRunning(); }));
    // Neither record shows up: /base threw before a run was noted, and /never was still queued
    // behind it.
    EXPECT_TRUE(journal->order().isEmpty());
    EXPECT_EQ(processor->numberOfUploadTransfers(), 0u);
    EXPECT_TRUE(processor->isIdle());
    EXPECT_TRUE(processor->isAborted());
    processor->pushJob(transferRecord(Info::Upload, QStringLiteral("/later")), kUploadQueue);
    EXPECT_EQ(processor->numberOfUploadTransfers(), 0u);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("KRFileTransferProcessor|ERROR|Exception caught.\nException name = "
                                                    "TransferOperation Exception.\nException reason = Use a concrete class.")))
        << log.lines().join('\n').toStdString();
}

// Producers queue from several threads while the thread runs and others look at the
// queues and purge: every record runs once, each producer's records in their order.
TEST_F(FileTransferProcessorTest, RecordsPushedFromSeveralThreadsAllRunOnceInOrder)
{
    // SetUp chose the test clock, but nobody steps it here. On the system clock the thread's waits
    // pass by themselves.
    Clock::useSystemClock();
    start();
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 150;
    std::atomic<bool> producing{true};
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                // The index is padded to three digits so that sorting as text gives the order of
                // pushing. Unpadded, 10 would sort before 9.
                const QString path = QStringLiteral("/p%1/%2").arg(p).arg(i, 3, 10, QLatin1Char('0'));
                // Mixes both queues and both push methods: every third record is a download, and
                // of the rest those divisible by 7 go through pushJobs. Record 21 is divisible by
                // both and so is a download.
                if (i % 3 == 0)
                    processor->pushJob(transferRecord(Info::Download, path), kDownloadQueue);
                else if (i % 7 == 0)
                    processor->pushJobs({transferRecord(Info::Upload, path)}, kUploadQueue);
                else
                    processor->pushJob(transferRecord(Info::Upload, path), kUploadQueue);
            }
        });
    }
    std::thread observer([&] {
        for (int round = 0; producing; ++round) {
            processor->numberOfUploadTransfers();
            processor->numberOfDownloadTransfers();
            processor->idleTime();
            processor->currentJob();
            // Rarely: a cycle that sees a purge under way pauses 2 s.
            if (round % 100 == 0)
                processor->purge(QStringLiteral("nobody"));
            QThread::usleep(500);
        }
    });
    for (std::thread& thread : threads)
        thread.join();
    // 4 producers with 150 records each make 600 runs. The limit is in real time here.
    ASSERT_TRUE(waitFor([&] { return journal->size() == kProducers * kPerProducer; }, 20000)) << journal->size();
    // The observer loops until this is cleared, so it has to come before the join.
    producing = false;
    observer.join();

    // Downloads overtake uploads, so the order of one producer holds just within each kind. The
    // key joins the two, for example "p0" and the kind of run for the path /p0/003.
    QHash<QString, QStringList> seen; // producer and kind -> paths in run order
    QSet<QString> paths;
    for (const FakeRun& run : journal->runs()) {
        paths.insert(run.path);
        seen[run.path.section('/', 1, 1) + run.kind] << run.path;
    }
    // 600 runs with 600 different paths leave no room for a lost record or a repeated one.
    EXPECT_EQ(paths.size(), kProducers * kPerProducer);
    for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
        QStringList sorted = it.value();
        sorted.sort();
        EXPECT_EQ(it.value(), sorted) << it.key().toStdString();
    }
}

// An order holds its place in the download queue until its last entry is through, so /x1, pushed
// after it, waits for /r3. Its progress is kept in its file, which the test reads through a second
// object while /r2 is held.
TEST_F(FileTransferProcessorTest, ARestoreOrderRunsInItsTurnOneTransferAtATimeNotedInItsFile)
{
    factory->setBehaviour(QStringLiteral("/r2"), FakeBehaviour{.holdUntilReleased = true});
    processor->pushJob(transferRecord(Info::Download, QStringLiteral("/d0")), kDownloadQueue);
    const std::shared_ptr<KRRestoreOrderSource> order = orderOf({"/r1", "refused", "/r2", "/r3"});
    const QString path = order->order()->path();
    processor->pushOrder(order);
    processor->pushJob(transferRecord(Info::LocalDelete, QStringLiteral("/x1")), kDownloadQueue);
    // The order counts once, whatever its length.
    EXPECT_EQ(processor->numberOfDownloadTransfers(), 3u);

    processor->start();
    ASSERT_TRUE(waitFor([&] { return journal->holding == 1; }));
    // While /r2 runs, its file says so: what another start of the service would go on from.
    const std::shared_ptr<KRRestoreOrder> seen = KRRestoreOrder::open(path, nullptr);
    ASSERT_TRUE(seen);
    // /r1 alone counts as done. The refused entry before /r2 has led to no transfer and is not
    // counted.
    EXPECT_EQ(seen->doneCount(), 1u);
    // Entries are numbered from 0 with the refused one included, so /r2 is number 2.
    EXPECT_EQ(seen->unfinishedClaim(), std::optional<quint64>(2));
    QVariant entry;
    quint64 index = 0;
    ASSERT_TRUE(seen->next(&entry, &index));
    EXPECT_EQ(index, 1u); // the refused one is read again, and refused again

    journal->released = true;
    ASSERT_TRUE(stepUntilRuns(5));
    EXPECT_EQ(journal->order(), QStringList({"download /d0", "download /r1", "download /r2", "download /r3", "delete /x1"}));
    // Through: its file is gone.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(processor->numberOfDownloadTransfers(), 0u);
}

// The cancelled /r2 must not be noted as done. The file keeps one finished entry, and a claim on
// entry 1, which is /r2 here because no entry was refused before it.
TEST_F(FileTransferProcessorTest, AStopLeavesARestoreOrderWhereItWas)
{
    factory->setBehaviour(QStringLiteral("/r2"), FakeBehaviour{.holdUntilReleased = true});
    start();
    const std::shared_ptr<KRRestoreOrderSource> order = orderOf({"/r1", "/r2", "/r3"});
    const QString path = order->order()->path();
    processor->pushOrder(order);
    Clock::advance(KRFileTransferProcessor::kWaitStepSeconds);
    ASSERT_TRUE(waitFor([&] { return journal->holding == 1; }));
    processor->stop();
    processor->join();
    EXPECT_TRUE(journal->runs().last().cancelledAtEnd);
    const std::shared_ptr<KRRestoreOrder> left = KRRestoreOrder::open(path, nullptr);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->doneCount(), 1u);
    EXPECT_EQ(left->unfinishedClaim(), std::optional<quint64>(1));
    // The stop keeps the file on purpose for a later run, so the test has to delete it from the
    // restores folder itself.
    left->remove();
}

// Unlike a stop, a purge gives the order up for good: the current download is cancelled, /r2 and
// /r3 do not run and the file goes. The download of S2 queued behind it still runs.
TEST_F(FileTransferProcessorTest, APurgeOfItsSubscriptionEndsARestoreOrder)
{
    factory->setBehaviour(QStringLiteral("/r1"), FakeBehaviour{.holdUntilReleased = true});
    start();
    const std::shared_ptr<KRRestoreOrderSource> order = orderOf({"/r1", "/r2", "/r3"});
    // orderOf puts the subscription in the entries alone; here the order as a whole is marked as
    // belonging to S1.
    order->order()->setInfo(QVariantMap{{"subscriptionId", "S1"}});
    const QString path = order->order()->path();
    processor->pushOrder(order);
    processor->pushJob(transferRecord(Info::Download, QStringLiteral("/other"), QStringLiteral("S2")), kDownloadQueue);
    Clock::advance(KRFileTransferProcessor::kWaitStepSeconds);
    ASSERT_TRUE(waitFor([&] { return journal->holding == 1; }));
    processor->purge(QStringLiteral("S1"));
    // Checked before any further step: the file has to be gone by the time purge() returns.
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_TRUE(stepUntilRuns(2));
    EXPECT_EQ(journal->order(), QStringList({"download /r1", "download /other"}));
    EXPECT_TRUE(journal->runs().first().cancelledAtEnd);
}
