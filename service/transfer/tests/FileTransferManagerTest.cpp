/*
 * Exercises the transfer manager through its public calls, with recording fakes in place of the
 * transfer thread, the change reporter, the subscription lookup and the session listener. The
 * fixture starts a manager on a test clock, and most tests then open a session by reporting a
 * scanned folder with its file count. From there they send counter messages, queue transfers or
 * advance the clock so that the session timer ticks. Results are read from the calls the fakes
 * recorded, the events at the client bridge and the captured log lines. A transfer thread is made
 * per start and a reporter per session, so tests look at the newest of each, or at an older one by
 * index.
 */
#include "service/transfer/KRFileTransferManager.h"

#include "core/util/KRConnectionAuthenticator.h"
#include "platform/Clock.h"
#include "platform/ipc/Connection.h"
#include "service/core/KRActivityManager.h"
#include "service/core/KRServiceDataStore.h"
#include "service/protocol/ClientServlet.h"
#include "service/transfer/KRFolderTransferManager.h"
#include "service/transfer/tests/TransferTestSupport.h"
#include "testing/LogRecorder.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QThread>

#include <functional>
#include <future>
#include <set>
#include <vector>

namespace {

const QString kSerial = QStringLiteral("SER1");

// The share and monitor ids are derived from the subscription id, so "SUB1" gives "SHARE-SUB1" and
// "MON-SUB1". The upload context test relies on exactly these values.
KRMonitoredFolder monitoredFolder(const QString& id, const QString& path)
{
    KRMonitoredFolder folder;
    folder.setId(id);
    folder.setPath(path);
    folder.setShareId(QStringLiteral("SHARE-") + id);
    folder.setMonitorId(QStringLiteral("MON-") + id);
    folder.setOwnerId(quint32(::getuid()));
    folder.setVolumeIgnoresOwnership(false);
    return folder;
}

// The subscription id is stored in the sub-record that belongs to the operation, and the other two
// stay unset. An operation that is neither download nor upload falls through to the delete record.
KRFileTransferInformation transfer(const QString& subscriptionId, const QString& path, qint32 operation)
{
    KRFileTransferInformation info;
    info.setTransferOperation(operation);
    info.setFilePath(path);
    if (operation == KRFileTransferInformation::Download) {
        FilePutInfo put;
        put.setSubscriptionId(subscriptionId);
        info.setFilePutInfo(put);
    } else if (operation == KRFileTransferInformation::Upload) {
        FileGetInfo get;
        get.setSubscriptionId(subscriptionId);
        info.setFileGetInfo(get);
    } else {
        FileDeleteInfo del;
        del.setSubscriptionId(subscriptionId);
        info.setFileDeleteInfo(del);
    }
    return info;
}

// Lines of one logger at warning level and above, without the logger's name.
QStringList linesOf(const LogRecorder& log, const QString& level)
{
    QStringList lines;
    // A recorded line reads logger|level|message. The level must match exactly, so asking for
    // "WARN" brings no "ERROR" lines, and section() from field 2 to the end keeps a message whole
    // even if it contains a bar itself.
    for (const QString& line : log.lines())
        if (line.startsWith(QStringLiteral("KRFileTransferManager|") + level + QLatin1Char('|')))
            lines << line.section(QLatin1Char('|'), 2);
    return lines;
}

} // namespace

// Owns the manager under test and all its collaborators. The manager gets only the address of the
// progress manager, and the factories capture the fixture itself, so the manager must be gone
// before these members are destroyed.
class FileTransferManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test clock goes in before anything that reads the time or sets up a timer, so that
        // ticks come only from Clock::advance.
        Clock::useTestClock();
        m_history = freshFolder(QStringLiteral("History"));
        m_backup = freshFolder(QStringLiteral("Backup"));
        // Gives the backup folder one visible file, so that sessions on it are not taken for those
        // of an empty folder, which has its own test below.
        writeBytes(m_backup + QStringLiteral("/photo.jpg"), QByteArray(100, 'x'));
        KRServiceDataStore::getInstance()->setPath(m_history);
        KRActivityManager::getInstance()->load(m_history + QStringLiteral("/Activities") + kSerial + QStringLiteral(".data"), true);
        m_progress.start(m_history, kSerial, true);

        m_manager = std::make_unique<KRFileTransferManager>();
        // The factories must be set before start(), which makes the transfer thread at once. The
        // fixture keeps its own shared pointer to each fake, so the recorded calls can still be
        // read after the manager has let the worker go.
        m_manager->setTransferThreadFactory([this] {
            auto thread = std::make_shared<FakeTransferThread>();
            m_threads.push_back(thread);
            return thread;
        });
        // A reporter is made when a session opens, not at start, so this list stays empty until a
        // test reports a scanned folder.
        m_manager->setChangeReporterFactory([this] {
            auto reporter = std::make_shared<FakeChangeReporter>();
            m_reporters.push_back(reporter);
            return reporter;
        });
        // The counter is read anew through this lambda, so a test changes what the next tick sees
        // just by assigning m_lowJobs.
        m_manager->setLowPriorityJobCounter([this] { return m_lowJobs.load(); });
        m_manager->setUploadSessionListener(m_listener);
        m_manager->setSubscriptionLookup(m_lookup);
        m_manager->setFolderTransferManager(&m_progress);
        m_manager->setClientServlet(std::make_shared<ClientServlet>());
        // A fatal failure here makes GoogleTest skip the test body but still run TearDown.
        ASSERT_TRUE(m_manager->start());
    }

    void TearDown() override
    {
        // The manager goes first, while the progress manager it points to is still running. Left
        // to the implicit destruction it would also outlive the worker lists and m_lowJobs, which
        // are declared after it and so destroyed earlier.
        m_manager.reset();
        m_progress.stop();
        // The clock is process-wide, so it is put back for the tests that follow, and only after
        // the manager and the progress manager have stopped.
        Clock::useSystemClock();
    }

    // Opens the session of "SUB1" on the backup folder, with its upload progress record.
    void openSession(qint64 files)
    {
        KRFolderTransferInformation info;
        info.setSubscriptionId(QStringLiteral("SUB1"));
        info.setLocalPath(m_backup);
        info.setOperationType(0);
        // Size and completed bytes differ on purpose: a finished session announces 1000, while a
        // session given up halfway announces the 400 as it stands.
        info.setFolderSize(quint64(1000));
        info.setCompletedBytes(quint64(400));
        m_progress.setFolderTransferInformation(info, QStringLiteral("SUB1"));
        m_manager->monitoredFolder(monitoredFolder(QStringLiteral("SUB1"), m_backup), files);
        // Opening a session sends a count event of its own. It is dropped here, so that a test
        // compares only the events it causes itself.
        m_bridge.bridge->clearTransferEvents();
    }

    // Both accessors return the newest fake. back() on an empty vector is undefined, so reporter()
    // may be called only once a session has been opened.
    FakeTransferThread& thread() { return *m_threads.back(); }
    FakeChangeReporter& reporter() { return *m_reporters.back(); }

    QString m_history;
    QString m_backup;
    // Declared ahead of the progress manager and the manager, so the bridge is destroyed after
    // both.
    InstalledTransferBridge m_bridge;
    KRFolderTransferManager m_progress;
    std::unique_ptr<KRFileTransferManager> m_manager;
    std::vector<std::shared_ptr<FakeTransferThread>> m_threads;
    std::vector<std::shared_ptr<FakeChangeReporter>> m_reporters;
    std::atomic<quint32> m_lowJobs{0};
    std::shared_ptr<RecordingSessionListener> m_listener = std::make_shared<RecordingSessionListener>();
    std::shared_ptr<FakeSubscriptionLookup> m_lookup = std::make_shared<FakeSubscriptionLookup>();
};

// Follows one start, session, stop and restart. The recorded call lists are cumulative, so each
// later check skips the calls that were already compared.
TEST_F(FileTransferManagerTest, StartAndStopRunTheWorkersOfOneApplianceSession)
{
    ASSERT_EQ(m_threads.size(), 1u);
    // The servlet must reach the transfer thread before the thread starts; the list comparison
    // fixes that order.
    EXPECT_EQ(thread().calls(), (QStringList{"setClientServlet set", "start"}));
    EXPECT_TRUE(m_manager->start()) << "a second start answers true";
    EXPECT_EQ(m_threads.size(), 1u) << "and makes no second transfer thread";
    EXPECT_EQ(m_manager->getCurrentNumberOfChanges(), 16);

    openSession(5);
    // The reporter is likewise set up completely before it starts: folder, servlet and the current
    // batch size of 16 come first.
    EXPECT_EQ(reporter().calls(), (QStringList{"setMonitoredFolder SUB1", "setClientServlet set",
                                               "setCurrentNoOfChanges 16", "start"}));
    EXPECT_TRUE(m_manager->hasSyncTimer());
    // An id without a session still reaches the transfer thread and leaves the session alone. It
    // becomes the thread's third recorded call, ahead of the stop.
    m_manager->purgeTransfersForSubscriptionId(QStringLiteral("OTHER"));

    m_manager->stop();
    EXPECT_FALSE(m_manager->isWorking());
    // The first four calls came from opening the session. Stopping asks the worker to stop and
    // then joins it, in that order.
    EXPECT_EQ(reporter().calls().mid(4), (QStringList{"stop", "join"}));
    EXPECT_EQ(thread().calls().mid(2), (QStringList{"purge OTHER", "stop", "join"}));
    EXPECT_FALSE(m_manager->hasSyncTimer());
    // isNull() is stricter than isEmpty(): without a session the id is a null string, not merely
    // an empty one.
    EXPECT_TRUE(m_manager->getCurrentSubscription().isNull());
    EXPECT_EQ(m_manager->getNumberOfFilesOutOfSynch(), 0);
    EXPECT_FALSE(m_manager->getCurrentUploadContext());
    EXPECT_TRUE(m_manager->fileTransferProcessorIdle()) << "no transfer thread counts as idle";
    EXPECT_TRUE(m_manager->fileTransferReporterIdle());

    // Nothing is queued while stopped; the next start begins afresh.
    m_manager->addTransfer(transfer(QStringLiteral("SUB1"), QStringLiteral("/x"), 1), 1);
    // A batch size set while stopped does not survive: the next start goes back to 16, as the last
    // check shows.
    m_manager->setCurrentNumberOfChanges(4);
    ASSERT_TRUE(m_manager->start());
    ASSERT_EQ(m_threads.size(), 2u);
    // Two calls from starting, then the purge, stop and join make five. A sixth would mean that
    // the transfer added after the stop had reached the old thread.
    EXPECT_EQ(m_threads[0]->calls().size(), 5u);
    EXPECT_EQ(m_manager->getCurrentNumberOfChanges(), 16);
}

TEST_F(FileTransferManagerTest, CounterMessagesKeepFilesOutOfSynchAndTellTheClient)
{
    using M = KRFileTransferManager;
    // One counter message and the state expected after it. The files out of synch are not listed,
    // as they must equal total minus completed.
    struct Step {
        const char* what;
        std::function<void(M&)> call;
        qint32 total;
        qint32 completed;
        // A null pointer means that the bridge must have received no event at all, which is
        // checked as an empty list.
        const char* event; // the client's event, or none
    };
    // Without a session only the total moves. It reaches 2 here, and the session opened later must
    // start from its own 10 rather than 12.
    const std::vector<Step> noSession = {
        {"completed files count only in a session", [](M& m) { m.increaseNumberOfCompletedFiles(3); }, 0, 0, nullptr},
        {"ignored files neither", [](M& m) { m.increaseNumberOfIgnoredFiles(3); }, 0, 0, nullptr},
        {"the total counts", [](M& m) { m.increaseNumberOfTotalFiles(2); }, 2, 0, "numberOfFilesOutOfSynchChanged: 2"},
    };
    // The rows build on each other, so their order matters. In the list with repeats, "a/b.txt" is
    // known already, "@c.d" counts once, and "e" and "A/B.TXT" are new because paths compare by
    // case: 5 + 3 = 8. The last row gives 13 - 14 = -1, as the difference is not clamped at zero.
    const std::vector<Step> inSession = {
        {"completed", [](M& m) { m.increaseNumberOfCompletedFiles(4); }, 10, 4, "numberOfFilesOutOfSynchChanged: 6"},
        {"fewer completed", [](M& m) { m.decreaseNumberOfCompletedFiles(1); }, 10, 3, "numberOfFilesOutOfSynchChanged: 7"},
        {"more in total", [](M& m) { m.increaseNumberOfTotalFiles(5); }, 15, 3, "numberOfFilesOutOfSynchChanged: 12"},
        {"fewer in total", [](M& m) { m.decreaseNumberOfTotalFiles(2); }, 13, 3, "numberOfFilesOutOfSynchChanged: 10"},
        {"ignored count as completed", [](M& m) { m.increaseNumberOfIgnoredFiles(2); }, 13, 5, "numberOfFilesOutOfSynchChanged: 8"},
        {"no ignored files: no event", [](M& m) { m.increaseNumberOfIgnoredFiles(0); }, 13, 5, nullptr},
        {"ignored taken back", [](M& m) { m.decreaseNumberOfIgnoredFiles(1); }, 13, 4, "numberOfFilesOutOfSynchChanged: 9"},
        {"no ignored taken back: no event", [](M& m) { m.decreaseNumberOfIgnoredFiles(0); }, 13, 4, nullptr},
        {"one file", [](M& m) { m.updateWithCompletedFile(QStringLiteral("a/b.txt")); }, 13, 5, "numberOfFilesOutOfSynchChanged: 8"},
        {"the same file again", [](M& m) { m.updateWithCompletedFile(QStringLiteral("a/b.txt")); }, 13, 5, nullptr},
        {"a list with repeats counts each new path once",
         [](M& m) { m.updateWithCompletedFiles({"a/b.txt", "@c.d", "@c.d", "e", "A/B.TXT"}); }, 13, 8,
         "numberOfFilesOutOfSynchChanged: 5"},
        {"a list of known paths", [](M& m) { m.updateWithCompletedFiles({"e", "@c.d"}); }, 13, 8, nullptr},
        {"an empty list", [](M& m) { m.updateWithCompletedFiles({}); }, 13, 8, nullptr},
        {"more completed than total", [](M& m) { m.increaseNumberOfCompletedFiles(6); }, 13, 14,
         "numberOfFilesOutOfSynchChanged: -1"},
    };
    auto run = [this](const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            // Clearing before each step lets the whole event list be compared, so a step that
            // sends its event twice fails as well.
            m_bridge.bridge->clearTransferEvents();
            step.call(*m_manager);
            EXPECT_EQ(m_manager->getTotalFilesFromFolder(), step.total) << step.what;
            EXPECT_EQ(m_manager->getTotalFilesCompleted(), step.completed) << step.what;
            EXPECT_EQ(m_manager->getNumberOfFilesOutOfSynch(), step.total - step.completed) << step.what;
            EXPECT_EQ(m_bridge.bridge->transferEvents(), step.event ? QStringList{step.event} : QStringList()) << step.what;
        }
    };
    run(noSession);
    EXPECT_TRUE(m_manager->getCompletedFiles().isEmpty());

    LogRecorder log;
    openSession(10);
    run(inSession);
    // Each path is stored with a leading underscore and in its own case. Files counted by number
    // only, such as the ignored ones, leave no entry.
    EXPECT_EQ(m_manager->getCompletedFiles(),
              (QVariantMap{{"_a/b.txt", "1"}, {"_@c.d", "1"}, {"_e", "1"}, {"_A/B.TXT", "1"}}));
    // No step so far left both counters equal: the last one jumped from 8 to 14 completed, past
    // the total of 13.
    EXPECT_EQ(linesOf(log, QStringLiteral("INFO")).count(QStringLiteral(
                  "The number of completed files is the same as total files from folder")),
              0);
    // 14 - 2 leaves 12 completed of 13, still unequal. Lowering the total to 12 makes the counters
    // meet, and the line must appear exactly once.
    m_manager->decreaseNumberOfCompletedFiles(2); // 13 in total, 12 completed
    m_manager->decreaseNumberOfTotalFiles(1);
    EXPECT_EQ(linesOf(log, QStringLiteral("INFO")).count(QStringLiteral(
                  "The number of completed files is the same as total files from folder")),
              1);

    // A new session starts from its own total with empty tables.
    openSession(3);
    EXPECT_EQ(m_manager->getNumberOfFilesOutOfSynch(), 3);
    EXPECT_TRUE(m_manager->getCompletedFiles().isEmpty());
    // This path was counted in the previous session. It counts again because the new session
    // forgot the earlier paths.
    m_manager->updateWithCompletedFile(QStringLiteral("a/b.txt"));
    EXPECT_EQ(m_manager->getTotalFilesCompleted(), 1);
}

// Several threads send overlapping messages through the registered name. Which sender's message
// comes first is left open, so only sums that do not depend on the interleaving are checked.
TEST_F(FileTransferManagerTest, WorkersSendTheCounterMessagesFromSeveralThreadsWithoutWaiting)
{
    openSession(100);
    ASSERT_TRUE(m_manager->isServingConnection());
    constexpr int kSenders = 4;
    std::vector<QThread*> senders;
    // Like the workers' connections, these stay open while their messages are handled.
    std::vector<std::shared_ptr<Connection>> connections(kSenders);
    for (int i = 0; i < kSenders; ++i) {
        senders.push_back(QThread::create([i, &connections] {
            // Each worker thread looks the name up itself, as the transfer thread and the
            // reporter do.
            auto connection = Connection::connectionWithRegisteredName(KRFileTransferManager::kConnectionName);
            // Inside the lambda a failed ASSERT returns from this sender only. The test itself
            // then fails at the expected sum.
            ASSERT_TRUE(connection);
            // Each sender writes only its own slot, and the vector was given its full size
            // beforehand, so the writes need no lock.
            connections[i] = connection;
            connection->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
            auto counters = connection->rootProxy<KRFileTransferManagerAsyncProtocol>();
            for (int j = 0; j < 50; ++j) {
                // All the senders report the same 50 paths, so each path may count only once
                // however the messages interleave.
                counters->updateWithCompletedFile(QStringLiteral("shared/f%1").arg(j));
                // The pair cancels out, so the total must be back at 100 in the end.
                counters->increaseNumberOfTotalFiles(1);
                counters->decreaseNumberOfTotalFiles(1);
            }
            // The path is sent twice in one list together with a shared one, so each sender adds
            // exactly one new path here.
            counters->updateWithCompletedFiles({QStringLiteral("own/%1").arg(i), QStringLiteral("own/%1").arg(i),
                                                QStringLiteral("shared/f0")});
            // 3 - 1 + 0 leaves two ignored files per sender, which count as completed. The
            // completed pair after it cancels out.
            counters->increaseNumberOfIgnoredFiles(3);
            counters->decreaseNumberOfIgnoredFiles(1);
            counters->increaseNumberOfIgnoredFiles(0);
            counters->increaseNumberOfCompletedFiles(2);
            counters->decreaseNumberOfCompletedFiles(2);
        }));
        senders.back()->start();
    }
    for (QThread* sender : senders) {
        // A QThread must have finished before it is deleted.
        ASSERT_TRUE(sender->wait(10000));
        delete sender;
    }
    // 50 shared paths once each, one own path per sender, two ignored per sender.
    const qint32 expected = 50 + kSenders + 2 * kSenders;
    // The senders may be done before their messages are handled, so the sum 50 + 4 + 8 = 62 is
    // polled for instead of read once.
    ASSERT_TRUE(waitFor([&] { return m_manager->getTotalFilesCompleted() == expected; }));
    // The event is awaited separately, since it may reach the bridge later than the counter
    // changes. The last one must report 100 - 62 = 38.
    ASSERT_TRUE(waitFor([&] {
        return m_bridge.bridge->lastTransferEvent() == QStringLiteral("numberOfFilesOutOfSynchChanged: %1").arg(100 - expected);
    }));
    EXPECT_EQ(m_manager->getTotalFilesFromFolder(), 100);
    // 54 paths against 62 completed files: the eight ignored files have no path to record.
    EXPECT_EQ(m_manager->getCompletedFiles().size(), 50 + kSenders);

    // All were handled one at a time on the counters' own thread.
    const QList<QThread*> threads = m_bridge.bridge->eventThreads();
    ASSERT_FALSE(threads.isEmpty());
    // The set collapses equal threads, so size one means that every recorded event came from the
    // same thread.
    EXPECT_EQ(std::set<QThread*>(threads.begin(), threads.end()).size(), 1u);
    EXPECT_NE(threads.first(), QThread::currentThread());
}

TEST_F(FileTransferManagerTest, TheNameIsServedByOneManagerAtATime)
{
    // The name is claimed by the constructor, since start() is never called on this manager. As
    // the fixture's manager holds it, the second one stays without it.
    KRFileTransferManager second;
    EXPECT_FALSE(second.isServingConnection());
    EXPECT_TRUE(m_manager->isServingConnection());
    m_manager.reset();
    EXPECT_FALSE(Connection::connectionWithRegisteredName(KRFileTransferManager::kConnectionName))
        << "the name is gone with its manager";
    // The second manager still exists here but does not take the freed name over; a newly
    // constructed one gets it.
    KRFileTransferManager third;
    EXPECT_TRUE(third.isServingConnection());
}

// Single orders and lists follow different rules for deletes: a single delete of another
// subscription is passed on, while a list keeps only those of the session.
TEST_F(FileTransferManagerTest, QueueingRoutesTransfersByKindAndSession)
{
    // The "Adding file" lines counted below are logged at DEBUG, so that level is switched on for
    // this logger.
    const DebugLevel debug("KRFileTransferManager");
    LogRecorder log;
    const QString inSession = m_backup + QStringLiteral("/docs/a.txt");
    // Without a session uploads are dropped; downloads and deletes go ahead.
    m_manager->addTransfer(transfer(QStringLiteral("SUB1"), inSession, 0), 0);
    openSession(3);
    // An order and the calls it must cause on the transfer thread. An empty list means that the
    // order is dropped.
    struct Case {
        const char* what;
        KRFileTransferInformation record;
        qint32 type;
        QStringList calls;
    };
    const std::vector<Case> cases = {
        {"upload of the session, id in another case", transfer(QStringLiteral("sub1"), inSession, 0), 0,
         {"pushJob " + inSession + " 1"}},
        {"upload of another subscription", transfer(QStringLiteral("SUB2"), QStringLiteral("/other/b"), 0), 0, {}},
        {"download of another subscription", transfer(QStringLiteral("SUB2"), QStringLiteral("/other/c"), 1), 1,
         {"pushJob /other/c 0"}},
        {"local delete of another subscription", transfer(QStringLiteral("SUB2"), QStringLiteral("/other/d"), 2), 2,
         {"pushJob /other/d 0"}},
        {"unknown operation type", transfer(QStringLiteral("SUB1"), inSession, 1), 3, {}},
    };
    for (const Case& c : cases) {
        thread().clearCalls();
        m_manager->addTransfer(c.record, c.type);
        EXPECT_EQ(thread().calls(), c.calls) << c.what;
    }
    // Of the five cases only the session's upload is remembered, by its path relative to the
    // session's folder. Downloads and deletes for other subscriptions leave no entry.
    EXPECT_EQ(m_manager->getAlreadyProcessedFiles(), (QVariantMap{{"_docs/a.txt", "1"}}));
    QStringList adding;
    for (const QString& line : linesOf(log, QStringLiteral("DEBUG")))
        if (line.startsWith(QStringLiteral("Adding file")))
            adding << line;
    // One order before the session plus the five cases. The line is written before the order is
    // judged, so the unknown type is counted too.
    EXPECT_EQ(adding.size(), 6) << "every order is logged, also the dropped ones";
    EXPECT_TRUE(linesOf(log, QStringLiteral("ERROR")).isEmpty());

    // Several at once: one hand-over per call, uploads and deletes only for the session.
    const QList<KRFileTransferInformation> uploads = {
        transfer(QStringLiteral("SUB1"), m_backup + QStringLiteral("/u1"), 0),
        transfer(QStringLiteral("SUB2"), QStringLiteral("/other/u2"), 0),
        transfer(QStringLiteral("Sub1"), m_backup + QStringLiteral("/sub/u3"), 0),
    };
    thread().clearCalls();
    // Two of the three uploads belong to the session, one of them as "Sub1", so ids match
    // regardless of case. They are handed over in a single pushJobs call.
    m_manager->addTransfers(uploads, 0);
    // These are downloads, type 1, so both go through although one belongs to another
    // subscription.
    m_manager->addTransfers({transfer(QStringLiteral("SUB2"), QStringLiteral("/other/d1"), 1),
                             transfer(QStringLiteral("SUB1"), m_backup + QStringLiteral("/d2"), 1)},
                            1);
    // Here the delete of the other subscription is filtered out of the list before the hand-over.
    m_manager->addTransfers({transfer(QStringLiteral("SUB2"), QStringLiteral("/other/x1"), 2),
                             transfer(QStringLiteral("SUB1"), m_backup + QStringLiteral("/x2"), 2)},
                            2);
    // The same records with an unknown type cause no call, so it is the type argument that decides
    // and not the operation in the record.
    m_manager->addTransfers(uploads, 7);
    EXPECT_EQ(thread().calls(), (QStringList{"pushJobs [" + m_backup + "/u1," + m_backup + "/sub/u3] 1",
                                             "pushJobs [/other/d1," + m_backup + "/d2] 0",
                                             "pushJobs [" + m_backup + "/x2] 0"}));
    // The delete "x2" is remembered like the uploads, while the download "d2" is not, although
    // both lie in the session's folder.
    EXPECT_EQ(m_manager->getAlreadyProcessedFiles(),
              (QVariantMap{{"_docs/a.txt", "1"}, {"_u1", "1"}, {"_sub/u3", "1"}, {"_x2", "1"}}));
    EXPECT_TRUE(linesOf(log, QStringLiteral("INFO")).contains(QStringLiteral("Adding 3 files to the queue")));

    // The upload context shows the session and its tables.
    const auto context = m_manager->getCurrentUploadContext();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->value("subscriptionId"), QStringLiteral("SUB1"));
    EXPECT_EQ(context->value("localPath"), m_backup);
    EXPECT_EQ(context->value("shareId"), QStringLiteral("SHARE-SUB1"));
    EXPECT_EQ(context->value("monitorId"), QStringLiteral("MON-SUB1"));
    EXPECT_EQ(context->value("filesAlreadyProcessed").toMap().size(), 4);
    // Queued files appear as processed only; nothing has been reported as completed yet.
    EXPECT_EQ(context->value("filesCompleted").toMap(), QVariantMap());
}

TEST_F(FileTransferManagerTest, PurgingTheSessionsSubscriptionEndsTheSessionAndRefusesItsTransfers)
{
    LogRecorder log;
    openSession(4);
    m_manager->updateWithCompletedFile(QStringLiteral("x"));

    // Another subscription: its transfers go, the session and the purged list stay.
    EXPECT_EQ(m_manager->purgeTransfersForSubscriptionId(QStringLiteral("SUB2")), 0);
    EXPECT_TRUE(m_manager->getPurgedSubscriptions().isEmpty());
    EXPECT_EQ(m_manager->getCurrentSubscription(), QStringLiteral("SUB1"));
    EXPECT_EQ(thread().calls().last(), QStringLiteral("purge SUB2"));

    m_bridge.bridge->clearTransferEvents();
    // The id differs in case from the session's "SUB1" and still ends that session. The purged
    // list keeps it as it was passed in.
    m_manager->purgeTransfersForSubscriptionId(QStringLiteral("sub1"));
    EXPECT_EQ(m_manager->getPurgedSubscriptions(), QStringList{"sub1"});
    EXPECT_TRUE(m_manager->getCurrentSubscription().isNull());
    EXPECT_FALSE(m_manager->hasSyncTimer());
    EXPECT_EQ(reporter().calls().mid(4), (QStringList{"stop", "join"}));
    EXPECT_EQ(thread().calls().last(), QStringLiteral("purge sub1"));
    EXPECT_EQ(m_manager->getNumberOfFilesOutOfSynch(), 0);
    EXPECT_TRUE(m_manager->getCompletedFiles().isEmpty());
    // The counters fall back to zero with one single event, not one for each counter that is
    // reset.
    EXPECT_EQ(m_bridge.bridge->transferEvents(), QStringList{"numberOfFilesOutOfSynchChanged: 0"});
    EXPECT_EQ(m_listener->calls, 0) << "a purge is no finished upload";

    // The purged list compares exactly: the id as purged is refused, until taken off.
    thread().clearCalls();
    m_manager->addTransfer(transfer(QStringLiteral("sub1"), QStringLiteral("/d/1"), 1), 1);
    m_manager->addTransfer(transfer(QStringLiteral("SUB1"), QStringLiteral("/d/2"), 1), 1);
    // A list whose only transfer is refused causes no pushJobs call at all, rather than one with
    // an empty list.
    m_manager->addTransfers({transfer(QStringLiteral("sub1"), QStringLiteral("/d/3"), 1)}, 1);
    EXPECT_EQ(thread().calls(), QStringList{"pushJob /d/2 0"});
    EXPECT_TRUE(linesOf(log, QStringLiteral("ERROR"))
                    .contains(QStringLiteral("The subscription for file at path /d/1 is purged. Do not add file")));
    EXPECT_EQ(m_manager->unpurgeTransferForSubscriptionId(QStringLiteral("sub1")), 0);
    m_manager->addTransfer(transfer(QStringLiteral("sub1"), QStringLiteral("/d/1"), 1), 1);
    EXPECT_EQ(thread().calls().last(), QStringLiteral("pushJob /d/1 0"));

    // The timer of the purged session never ends anything.
    Clock::advance(10);
    // Ten seconds would cover three ticks of a timer that was still running.
    EXPECT_EQ(m_listener->calls, 0);
}

TEST_F(FileTransferManagerTest, ChangesReachTheReporterOfTheSessionOnly)
{
    FileChangeInfo change;
    change.setId(QStringLiteral("a.txt"));
    // There is no reporter yet, so the change is dropped and not kept: the reporter opened next
    // receives only the two changes sent during its own session.
    m_manager->addChanges({change}, QStringLiteral("SUB1")); // no session yet
    openSession(1);
    // The id matches regardless of case, and both changes travel in one call, hence the single
    // "pushTransfersInfo 2".
    m_manager->addChanges({change, change}, QStringLiteral("sub1"));
    m_manager->addChanges({change}, QStringLiteral("SUB2"));
    EXPECT_EQ(reporter().calls().filter(QStringLiteral("pushTransfersInfo")), QStringList{"pushTransfersInfo 2"});
}

TEST_F(FileTransferManagerTest, TheAppliancePacesTheReporterThroughTheBatchSize)
{
    LogRecorder log;
    m_manager->setCurrentNumberOfChanges(8); // no reporter yet: kept for the next one
    openSession(2);
    EXPECT_TRUE(reporter().calls().contains(QStringLiteral("setCurrentNoOfChanges 8")));
    // Remembers how many calls opening the session made, so that mid(before) leaves just those
    // caused by the batch sizes.
    const qsizetype before = reporter().calls().size();
    m_manager->setCurrentNumberOfChanges(0);
    m_manager->setCurrentNumberOfChanges(0);
    m_manager->setCurrentNumberOfChanges(16);
    m_manager->setCurrentNumberOfChanges(32);
    // Each new size reaches the reporter first, followed by the flag that is 0 for size zero and 1
    // otherwise. A repeated zero is passed on again.
    EXPECT_EQ(reporter().calls().mid(before),
              (QStringList{"setCurrentNoOfChanges 0", "setCanReportChanges 0", "setCurrentNoOfChanges 0",
                           "setCanReportChanges 0", "setCurrentNoOfChanges 16", "setCanReportChanges 1",
                           "setCurrentNoOfChanges 32", "setCanReportChanges 1"}));
    // Every zero is logged, but resuming only on the change from 0 to 16; going on from 16 to 32
    // is silent.
    EXPECT_EQ(linesOf(log, QStringLiteral("WARN")),
              (QStringList{"Number of changes which Dromo accepts is = 0", "Number of changes which Dromo accepts is = 0",
                           "Dromo resumed the accept of changes. Number of changes is= 16"}));
}

TEST_F(FileTransferManagerTest, AScanWithoutFilesEndsAtTheFirstTickOnceTheReporterIsIdle)
{
    LogRecorder log;
    // With zero files in total nothing is left to complete, so only the reporter can keep this
    // session open.
    openSession(0);
    m_lowJobs = 10;
    // The flag is set directly on the fake and not through the manager, so the only pause call
    // recorded later is the one that resumes it.
    reporter().paused = true;
    Clock::advance(3.0);
    EXPECT_EQ(m_listener->calls, 0) << "the reporter still has changes";
    EXPECT_TRUE(reporter().paused) << "too many low-priority jobs to resume";
    // Resuming needs fewer than ten low-priority jobs: 10 kept the reporter paused, 9 releases it.
    m_lowJobs = 9;
    Clock::advance(3.0);
    EXPECT_FALSE(reporter().paused) << "resumed with all files completed";
    EXPECT_TRUE(linesOf(log, QStringLiteral("WARN")).isEmpty()) << "resumed without a line";

    reporter().idle = true;
    // Computed before the clock moves, so it equals the moment of the tick that ends the session
    // and can be compared exactly with the stored date.
    const QDateTime end = Clock::now().addSecs(3);
    Clock::advance(3.0);
    EXPECT_EQ(m_listener->calls, 1);
    EXPECT_FALSE(m_manager->hasSyncTimer());
    EXPECT_TRUE(m_manager->getCurrentSubscription().isNull());
    EXPECT_EQ(reporter().calls().mid(4), (QStringList{"setIsPaused 0", "stop", "join"}));
    EXPECT_EQ(KRServiceDataStore::getInstance()->getLastCompletedDate(), end);
    // The folder is forced complete and announced once.
    EXPECT_EQ(m_bridge.bridge->transferEvents(),
              (QStringList{"numberOfFilesOutOfSynchChanged: 0", "uploadProgressForFolder: SUB1 1000"}));
    const auto info = m_progress.getFolderUploadTransferInformation(QStringLiteral("SUB1"));
    ASSERT_TRUE(info);
    // The record was opened with 400 of 1000 bytes. Ending a completed session raises it to the
    // full size.
    EXPECT_EQ(info->getCompletedBytes(), QVariant(quint64(1000)));
    EXPECT_TRUE(info->getFinishDate().isValid());
    EXPECT_EQ(m_bridge.bridge->events().filter(QStringLiteral("newActivityAvailable")),
              QStringList{"newActivityAvailable: Activity.FolderBackedUp"});
    EXPECT_TRUE(linesOf(log, QStringLiteral("INFO"))
                    .contains(QStringLiteral("The files are uploaded. The upload session will be finished.")));

    Clock::advance(30);
    EXPECT_EQ(m_listener->calls, 1) << "the timer has gone with the session";
    // Even an explicit report of finished files is ignored once the session is gone, so the
    // listener is not called twice.
    m_manager->serviceDidUploadScannedFiles(true);
    EXPECT_EQ(m_listener->calls, 1) << "no session, nothing to end";
}

TEST_F(FileTransferManagerTest, TheSessionEndsBeforeTheMonitorIsAskedForItsFolderAndWithoutTheLock)
{
    // While the service waits for the monitor's answer, its thread serves the monitor's
    // requests (here the next scan's report), and other threads go on using the manager.
    struct ServingLookup : FakeSubscriptionLookup {
        std::function<void()> whileAsked;
        std::optional<KRMonitoredFolder> getFolderWithSubscriptionId(const QString& subscriptionId) override
        {
            // The callback is emptied before it runs, so a lookup made while it is running does
            // not enter it again.
            if (whileAsked)
                std::exchange(whileAsked, {})();
            return FakeSubscriptionLookup::getFolderWithSubscriptionId(subscriptionId);
        }
    };
    auto lookup = std::make_shared<ServingLookup>();
    m_manager->setSubscriptionLookup(lookup);
    openSession(0);
    // Kept out here: a thread still waiting for the lock is joined once the lock is free.
    std::future<QString> other;
    bool otherThreadServed = false;
    // Runs inside the manager's own lookup call. If the manager held its lock there, the other
    // thread could not answer within the budget, and otherThreadServed would stay false instead of
    // the test hanging.
    lookup->whileAsked = [&] {
        other = std::async(std::launch::async, [&] { return m_manager->getCurrentSubscription(); });
        otherThreadServed = other.wait_for(std::chrono::milliseconds(testBudget(5000))) == std::future_status::ready;
        // Opens the next session on the same thread while the end of the old one is still under
        // way.
        m_manager->monitoredFolder(monitoredFolder(QStringLiteral("SUB2"), m_backup), 5);
    };
    reporter().idle = true;
    Clock::advance(3.0);
    EXPECT_TRUE(otherThreadServed);
    EXPECT_TRUE(other.get().isNull()) << "the ended session was gone for the other thread";
    EXPECT_EQ(m_listener->calls, 1);
    // The rest of the old session's end must not tear down the session that was opened meanwhile.
    EXPECT_EQ(m_manager->getCurrentSubscription(), QStringLiteral("SUB2")) << "the next session stays open";
    EXPECT_EQ(m_manager->getNumberOfFilesOutOfSynch(), 5);
}

TEST_F(FileTransferManagerTest, ASessionIsGivenUpOnlyWhenBothWorkersWereIdleForThreeMinutes)
{
    LogRecorder log;
    openSession(5);
    // 2 of 5 files are completed, so the session cannot end as finished and only the idle time can
    // end it.
    m_manager->increaseNumberOfCompletedFiles(2);
    // Idle time is counted in ticks of a sixtieth of a second: 3 * 3600 = 10800 ticks are 180
    // seconds, and 2 * 3600 are two minutes.
    constexpr quint32 kThreeMinutes = 3 * 3600;
    thread().idle = true;
    thread().idleTicks = kThreeMinutes;
    reporter().idle = true;
    reporter().idleTicks = 2 * 3600;
    Clock::advance(3.0);
    EXPECT_EQ(m_listener->calls, 0) << "the reporter was idle for two minutes only";
    thread().idle = false;
    reporter().idleTicks = kThreeMinutes;
    Clock::advance(3.0);
    EXPECT_EQ(m_listener->calls, 0) << "the transfer thread is busy";
    thread().idle = true;
    // 10799 ticks are not enough while exactly 10800 are, so the limit itself counts as reached.
    thread().idleTicks = kThreeMinutes - 1;
    Clock::advance(3.0);
    EXPECT_EQ(m_listener->calls, 0) << "one tick short";

    thread().idleTicks = kThreeMinutes;
    Clock::advance(3.0);
    EXPECT_EQ(m_listener->calls, 1);
    EXPECT_TRUE(linesOf(log, QStringLiteral("WARN"))
                    .contains(QStringLiteral("The current upload session timed out. Breaking upload session.")));
    // Not completed: the progress record is sent as it stands.
    EXPECT_EQ(m_bridge.bridge->transferEvents().last(), QStringLiteral("uploadProgressForFolder: SUB1 400"));
    // A session given up halfway is not announced as a backed-up folder.
    EXPECT_TRUE(m_bridge.bridge->events().filter(QStringLiteral("newActivityAvailable")).isEmpty());
    EXPECT_EQ(m_manager->getNumberOfFilesOutOfSynch(), 0);
}

TEST_F(FileTransferManagerTest, TheTimerPausesTheReporterWhileTheQueuesAreLong)
{
    LogRecorder log;
    // With 500 files open and none completed the session cannot finish, so every tick gets as far
    // as the pausing.
    openSession(500);
    struct Tick {
        quint32 uploads;
        quint32 lowJobs;
        bool paused; // after the tick
    };
    // Either queue above 128 pauses; resuming needs fewer than 32 uploads and fewer than 10 jobs
    // together. In between the state stays as it was: 129 uploads pause, 32 keep the pause, 31
    // with 10 jobs still keep it, and 31 with 9 lift it.
    const std::vector<Tick> ticks = {
        {128, 0, false}, {129, 0, true}, {32, 0, true}, {31, 10, true}, {31, 9, false},
        {0, 128, false}, {0, 129, true}, {0, 9, false},
    };
    for (const Tick& tick : ticks) {
        thread().uploads = tick.uploads;
        m_lowJobs = tick.lowJobs;
        Clock::advance(3.0);
        EXPECT_EQ(reporter().paused.load(), tick.paused) << tick.uploads << " uploads, " << tick.lowJobs << " jobs";
    }
    // Eight ticks give four lines, as only a change of state is logged.
    EXPECT_EQ(linesOf(log, QStringLiteral("WARN")),
              (QStringList{"Pausing FileTransferReporter", "Unpausing FileTransferReporter",
                           "Pausing FileTransferReporter", "Unpausing FileTransferReporter"}));
    EXPECT_EQ(m_listener->calls, 0);
}

TEST_F(FileTransferManagerTest, AnEmptyFolderEndsWithSizeZeroForItsOwner)
{
    const QString empty = freshFolder(QStringLiteral("Empty"));
    // The folder holds ten bytes in a hidden file and must still end with size zero.
    writeBytes(empty + QStringLiteral("/.hidden"), QByteArray(10, 'h'));
    KRFolderTransferInformation info;
    info.setSubscriptionId(QStringLiteral("SUB9"));
    info.setLocalPath(empty);
    info.setOperationType(0);
    // The size starts as unknown, so the 0 found at the end can only have been set while the
    // session was being finished.
    info.setFolderSize(KRFolderTransferManager::kUnknownFolderSize);
    m_progress.setFolderTransferInformation(info, QStringLiteral("SUB9"));
    // The lookup must know this subscription, because the manager asks it for the folder when the
    // session ends.
    m_lookup->folders[QStringLiteral("SUB9")] = monitoredFolder(QStringLiteral("SUB9"), empty);

    m_manager->monitoredFolder(monitoredFolder(QStringLiteral("SUB9"), empty), 0);
    reporter().idle = true;
    m_bridge.bridge->clearTransferEvents();
    Clock::advance(3.0);
    const auto stored = m_progress.getFolderUploadTransferInformation(QStringLiteral("SUB9"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->getFolderSize(), QVariant(quint64(0)));
    EXPECT_TRUE(stored->getFinishDate().isValid());
    // Progress is sent twice at the end: first with the size still unknown, then with the
    // corrected size of zero.
    EXPECT_EQ(m_bridge.bridge->transferEvents(),
              (QStringList{"numberOfFilesOutOfSynchChanged: 0", "uploadProgressForFolder: SUB9 " +
                                                                    QString::number(KRFolderTransferManager::kUnknownFolderSize),
                           "uploadProgressForFolder: SUB9 0"}));
    EXPECT_EQ(m_bridge.bridge->events().filter(QStringLiteral("newActivityAvailable")),
              QStringList{"newActivityAvailable: Activity.FolderBackedUp"});
}

TEST_F(FileTransferManagerTest, StoppingFromAnotherThreadWhileTheTimerRunsHere)
{
    openSession(3);
    QThread* stopper = QThread::create([this] { m_manager->stop(); });
    stopper->start();
    ASSERT_TRUE(waitFor([&] { return stopper->isFinished(); }));
    delete stopper;
    EXPECT_FALSE(m_manager->isWorking());
    EXPECT_FALSE(m_manager->hasSyncTimer());
    // Thirty seconds are ten tick intervals. A timer that had survived the stop would show up as a
    // listener call or a pause call.
    Clock::advance(30);
    EXPECT_EQ(m_listener->calls, 0);
    EXPECT_EQ(reporter().calls().filter(QStringLiteral("setIsPaused")), QStringList());
}

TEST_F(FileTransferManagerTest, ASecondScanReportReplacesAnOpenSession)
{
    openSession(3);
    m_manager->updateWithCompletedFile(QStringLiteral("a"));
    m_manager->monitoredFolder(monitoredFolder(QStringLiteral("SUB2"), m_backup), 7);
    ASSERT_EQ(m_reporters.size(), 2u);
    // The first reporter is stopped and joined, just as if its session had been ended, although
    // only a new scan report came in.
    EXPECT_EQ(m_reporters[0]->calls().mid(4), (QStringList{"stop", "join"}));
    EXPECT_EQ(m_manager->getCurrentSubscription(), QStringLiteral("SUB2"));
    EXPECT_EQ(m_manager->getNumberOfFilesOutOfSynch(), 7);
    EXPECT_TRUE(m_manager->getCompletedFiles().isEmpty());
    EXPECT_EQ(m_bridge.bridge->lastTransferEvent(), QStringLiteral("numberOfFilesOutOfSynchChanged: 7"));
    reporter().idle = true;
    // Completes 7 of 7, so the next tick ends the second session.
    m_manager->increaseNumberOfCompletedFiles(7);
    Clock::advance(3.0);
    // The count covers the whole test, so replacing the first session was not reported as a
    // finished upload either.
    EXPECT_EQ(m_listener->calls, 1) << "one timer, one end";
}
