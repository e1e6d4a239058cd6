// The file-state requests as the service sends them: through the daemon's served
// protocol, in this process, onto the session's history database.
#include <gtest/gtest.h>

#include "monitor/core/tests/FileStateFakes.h"

#include "testing/LogRecorder.h"
#include "testing/QtPrinters.h"

#include "core/protocols/KRMonitorManagerProtocol.h"
#include "core/util/KRConnectionAuthenticator.h"
#include "core/util/KRConstants.h"
#include "core/util/KRLoggerCfg.h"
#include "monitor/core/KRFileStateRequests.h"
#include "monitor/core/KRMonitorManager.h"
#include "monitor/db/KRHistoryManager.h"
#include "monitor/db/tests/HistoryTestSupport.h"
#include "platform/Clock.h"

#include <QDir>

#include <unistd.h>

namespace {

// Requests travel through a protocol proxy to a daemon object living in the same process, and
// their effect is read back from the history database with plain SQL. The fixture opens a fresh
// session holding one root, and each test then decides whether a scheduler is installed to resolve
// roots. Scheduler, history database and clock are process-wide, so they are put back after use.
// Rows touched by oneway requests may only be read after waitForOneway has returned.
const QString kSub = QStringLiteral("SUB-A");

class FileStateServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        KRLoggerCfg::initLogger(QStringLiteral("KavroMonitor"), false);
        // Comes before the lookup because this object is what answers under the registered name.
        m_manager = KRMonitorManager::init();
        m_connection = Connection::connectionWithRegisteredName(kKavroMonitorConnectionName);
        ASSERT_TRUE(m_connection);
        m_connection->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
        m_monitor = m_connection->rootProxy<KRMonitorManagerProtocol>();

        m_dbPath = freshDatabasePath(QStringLiteral("FilesSERIAL9.data"));
        // Opens the database that addRootFolder and storeRow write to, so it has to precede both.
        ASSERT_TRUE(m_monitor->createMonitor(m_dbPath, {}, true, QStringLiteral("10.0.0.2")));
        m_rootPath = QDir::homePath() + QStringLiteral("/Docs");
        ASSERT_TRUE(QDir().mkpath(m_rootPath + QStringLiteral("/sub")));
        m_item.setId(kSub);
        m_item.setPath(m_rootPath);
        m_item.setMonitorId(QStringLiteral("MON-A"));
        m_item.setOwnerId(::getuid());
        // The root goes straight into the database, not through the monitor's addFolder, so a
        // scheduler knows it only if a test adds it there as well.
        ASSERT_EQ(KRHistoryManager::getInstance()->addRootFolder(m_item), 0);
    }

    void TearDown() override
    {
        // The requests object is a singleton; without this a fake scheduler would stay installed
        // for the next test.
        KRFileStateRequests::getInstance()->setScheduler(nullptr);
        m_monitor->destroyMonitor();
    }

    // Seeds a row directly, bypassing the requests under test. The change type is kChangeEdit,
    // read back as integer:1, and URL, transaction and upload time stay null. A failing ASSERT
    // here leaves only this helper, not the calling test.
    void storeRow(const QString& relPath, qint32 state)
    {
        KRFileItem item;
        item.setPath(relPath);
        item.setTimestamp(1600000000);
        item.setBackupState(state);
        item.setFileChangeType(KRFileItem::kChangeEdit);
        ASSERT_TRUE(KRHistoryManager::getInstance()->addFileItem(item, kSub));
    }

    // BackupState, FileChangeType, URL, FileTransaction, LastUploadTimestamp.
    QString state(const QString& relPath)
    {
        // File rows live in a table of their own per root, whose name has to be asked for by
        // subscription id.
        const QString table = KRHistoryManager::getInstance()->hashFilesTableNameForRootFolder(kSub);
        // Stored paths carry a leading underscore, so "a.txt" is looked up as "_a.txt". With no
        // matching row value(0) yields a default string, and the comparison fails instead of
        // reading past the end.
        return rawRows(m_dbPath, QStringLiteral("SELECT BackupState,FileChangeType,URL,FileTransaction,"
                                                "LastUploadTimestamp FROM %1 WHERE Path='_%2'")
                                     .arg(table, relPath))
            .value(0);
    }

    // A oneway message is served before the next request on the same connection.
    void waitForOneway() { m_monitor->getLogLevel(); }

    // Declared first and therefore destroyed last, so it still records while the connection and
    // the manager go away.
    LogRecorder m_log;
    std::shared_ptr<KRMonitorManager> m_manager;
    std::shared_ptr<Connection> m_connection;
    std::shared_ptr<KRMonitorManagerProtocol> m_monitor;
    QString m_dbPath;
    QString m_rootPath;
    KRRootFolderItem m_item;
};

} // namespace

TEST_F(FileStateServer, WithoutASchedulerOnlyTheAppliancesFileRequestsAreRecorded)
{
    KRFileStateRequests::getInstance()->setScheduler(nullptr);
    storeRow(QStringLiteral("a.txt"), 3);
    storeRow(QStringLiteral("b.txt"), 2);
    // The leading slash does not matter: "/a.txt" updates the row stored as "a.txt". Its state
    // goes from 3 to 2 and URL and transaction are filled in, while the change type stays 1.
    m_monitor->filesGet({QVariantMap{{QStringLiteral("url"), QStringLiteral("http://10.0.0.2/a")},
                                     {QStringLiteral("relPath"), QStringLiteral("/a.txt")},
                                     {QStringLiteral("subscriptionId"), kSub},
                                     {QStringLiteral("transaction"), QStringLiteral("T1")}}});
    waitForOneway();
    EXPECT_EQ(state(QStringLiteral("a.txt")), QStringLiteral("integer:2|integer:1|text:http://10.0.0.2/a|text:T1|null:"));

    // The requests that need the roots find none and say why.
    const QString path = m_rootPath + QStringLiteral("/b.txt");
    EXPECT_FALSE(m_monitor->needsReport(kSub, path, 1));
    m_monitor->updateFile(path, kSub, QDateTime::currentDateTimeUtc(), 0100644, 0, false);
    m_monitor->resetFileBackupState(path, kSub);
    m_monitor->setCompletedFiles({QVariantMap{{QStringLiteral("monId"), QStringLiteral("MON-A")},
                                              {QStringLiteral("relPath"), QStringLiteral("b.txt")},
                                              {QStringLiteral("changeType"), 1}}});
    // Needed for setCompletedFiles alone; the three calls before it are answered requests and have
    // already finished.
    waitForOneway();
    // Exactly the row storeRow wrote, so none of the four refused requests changed it.
    EXPECT_EQ(state(QStringLiteral("b.txt")), QStringLiteral("integer:2|integer:1|null:|null:|null:"));
    for (const char* operation : {"needsReport", "updateFile", "resetFileBackupState", "setCompletedFiles"})
        EXPECT_TRUE(m_log.lines().contains(
            QStringLiteral("KRMonitor|ERROR|KRMonitor::%1 - the folder scheduler is not available").arg(QLatin1String(operation))))
            << operation;
}

TEST_F(FileStateServer, TheServicesFileRequestsReachTheInstalledScheduler)
{
    auto scheduler = std::make_shared<FakeFileStateScheduler>();
    auto root = scheduler->addRoot(m_item);
    root->setFolders({QString(QLatin1String("")), QStringLiteral("sub")});
    KRFileStateRequests::getInstance()->setScheduler(scheduler);
    // Pins the time so that the upload timestamp checked at the end is exactly 1700000000.
    Clock::useTestClock(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));

    // A download the service wrote: stored as backed up and handed to the changes processor.
    const QString path = m_rootPath + QStringLiteral("/sub/new.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The id is given in lower case and still finds the root SUB-A, so ids are matched without
    // regard to case.
    m_monitor->updateFile(path, QStringLiteral("sub-a"), QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC),
                          0100644, 0, false);
    // URL and transaction are empty text here, not null as in rows written by storeRow.
    EXPECT_EQ(state(QStringLiteral("sub/new.txt")), QStringLiteral("integer:3|integer:2|text:|text:|null:"));
    EXPECT_EQ(root->synchronized(), QStringList{QStringLiteral("sub/new.txt|locked")});
    m_monitor->updateFile(QString(), kSub, QDateTime(), QVariant(), QVariant(), true); // nil path: nothing
    EXPECT_EQ(root->synchronized().size(), 1);

    // Its upload has to be done again: a conflict from then on, and its folder is queued.
    m_monitor->resetFileBackupState(path, kSub);
    // Only the state moves, from 3 to 1; the change type 2 is kept.
    EXPECT_EQ(state(QStringLiteral("sub/new.txt")), QStringLiteral("integer:1|integer:2|text:|text:|null:"));
    EXPECT_TRUE(m_monitor->needsReport(kSub, path, 1));
    // What is queued is the file's parent folder, relative to the root, and a repeated request
    // shows up as a second entry.
    EXPECT_EQ(scheduler->queued(), (QStringList{QStringLiteral("SUB-A:sub|shallow"), QStringLiteral("SUB-A:sub|shallow")}));

    // The appliance completes it while the root is being synchronised.
    scheduler->setWorker(root);
    // This request names the root by monitor id, not subscription id; MON-A leads to the same root
    // through m_item.
    m_monitor->setCompletedFiles({QVariantMap{{QStringLiteral("monId"), QStringLiteral("MON-A")},
                                              {QStringLiteral("relPath"), QStringLiteral("sub/new.txt")},
                                              {QStringLiteral("changeType"), 2}}});
    waitForOneway();
    // Completion takes the state from 1 back to 3 and stamps the pinned clock time.
    EXPECT_EQ(state(QStringLiteral("sub/new.txt")), QStringLiteral("integer:3|integer:2|text:|text:|integer:1700000000"));
    // The clock is shared by the process, so later tests would otherwise keep seeing the pinned
    // time.
    Clock::useSystemClock();
}
