// The daemon's server object, served and called in this process.
#include <gtest/gtest.h>

#include "testing/LogRecorder.h"
#include "testing/QtPrinters.h"
#include "testing/RecordingMonitorDelegate.h"

#include "core/protocols/KRMonitorManagerDelegateProtocol.h"
#include "core/protocols/KRMonitorManagerProtocol.h"
#include "core/util/KRConnectionAuthenticator.h"
#include "core/util/KRConstants.h"
#include "core/util/KRLoggerCfg.h"
#include "monitor/core/KRMonitorDelegateProxy.h"
#include "monitor/core/KRMonitorManager.h"
#include "monitor/core/KRMonitorShutdown.h"
#include "monitor/db/KRHistoryManager.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QSet>

namespace {

// Two things are checked: the protocol tables as declared, and the server object as it behaves
// when called through its proxy. For the tables, selectorsOf condenses the methods into names,
// oneway names and a caller flag, which are compared with literal lists. For the server, the
// fixture brings up the manager, then a connection, then the proxy, and the tests drive sessions
// through that proxy. Because the server runs in this process, they can also look straight at the
// history database and the link singletons it uses.
struct Selectors {
    QStringList all;
    QSet<QString> oneway;
    bool rootOnly = true;
};

// Names are kept in table order, so comparing them also checks the order of declaration; the
// oneway names go into a set, where order does not count.
Selectors selectorsOf(const ProtocolTableBase& table)
{
    Selectors out;
    for (const IpcMethod& method : table.methods()) {
        out.all << method.selector;
        if (method.options.oneway)
            out.oneway << method.selector;
        // One method open to other callers turns the flag false for good. An empty table would
        // leave it true, which the comparison of the name lists catches.
        out.rootOnly = out.rootOnly && method.options.callers == IpcCallers::RootOnly;
    }
    return out;
}

class MonitorManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        KRLoggerCfg::initLogger(QStringLiteral("KavroMonitor"), false);
        m_manager = KRMonitorManager::init();
        m_connection = Connection::connectionWithRegisteredName(kKavroMonitorConnectionName);
        ASSERT_TRUE(m_connection);
        // Attached before the root proxy is taken, so the authenticator is in place for the first
        // request.
        m_connection->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
        m_monitor = m_connection->rootProxy<KRMonitorManagerProtocol>();
    }

    // Looks for a complete line, level and class prefix included, not for a fragment.
    bool logged(const QString& line) const { return m_log.lines().contains(line); }

    // Members are destroyed in reverse order, so the recorder outlives the proxy, the connection
    // and the manager and still catches what they log on the way out.
    LogRecorder m_log;
    std::shared_ptr<KRMonitorManager> m_manager;
    std::shared_ptr<Connection> m_connection;
    std::shared_ptr<KRMonitorManagerProtocol> m_monitor;
};

} // namespace

// A plain TEST, because the tables are static and need neither a running server nor a connection.
TEST(MonitorProtocols, DeclareEveryMessageWithItsKindForRootCallersOnly)
{
    const Selectors server = selectorsOf(KRMonitorManagerProtocol::protocolTable());
    // Adding, renaming or moving a message fails here until the list is changed with it.
    EXPECT_EQ(server.all, (QStringList{
                              "createMonitor:monitoredFolders:isNewSession:dromoIp:",
                              "startMonitor",
                              "stopMonitor",
                              "destroyMonitor",
                              "pauseMonitor:",
                              "addFolder:",
                              "updateFolderWithSubscriptionId:withSubscriptionType:",
                              "removeFolderWithSubscriptionId:",
                              "getFolderWithSubscriptionId:",
                              "getFolderWithMonitorId:",
                              "isRootFolderWorkingForSubscriptionId:",
                              "getFolders",
                              "requestSynchronization",
                              "requestSynchronizationForFolder:relpath:deepSync:",
                              "requestSynchronizationForFolders:",
                              "needsReport:filePath:shareType:",
                              "updateFile:subscriptionId:dateModified:posixPermissions:macAttributes:isDeleted:",
                              "resetFileBackupState:subscriptionId:",
                              "containsFolderPath:isContained:isChild:",
                              "modifyExcludedFolders:forSubscriptionId:",
                              "isFolderInsideExcludedFolders:",
                              "serviceDOWasCreated",
                              "getLogLevel",
                              "setLogLevel:",
                              "setCompletedFiles:",
                              "filesGet:",
                              "serviceDidUploadScannedFiles",
                          }));
    // Five of the 27 messages are oneway. The other 22 make the caller wait for a reply, so
    // changing a message's kind also changes when a caller may rely on its effect.
    EXPECT_EQ(server.oneway, (QSet<QString>{"modifyExcludedFolders:forSubscriptionId:", "setLogLevel:",
                                            "setCompletedFiles:", "filesGet:", "serviceDidUploadScannedFiles"}));
    EXPECT_TRUE(server.rootOnly);

    const Selectors delegate = selectorsOf(KRMonitorManagerDelegateProtocol::protocolTable());
    EXPECT_EQ(delegate.all, (QStringList{
                                "fileMonitorHasChanges:fromSubscriptionId:ignoredFiles:",
                                "fileMonitorDidAddFolder:",
                                "fileMonitorDidRemoveFolder:",
                                "fileMonitorBeginScanning:subscriptionId:",
                                "fileMonitorEndScanning:subscriptionId:subscriptionPath:folderSize:",
                                "filesForUploadNumber:monitoredFolder:",
                                "addTransfers:operationType:",
                                "updateProblemFiles:forSubscriptionId:forOwnerId:",
                                "hasShareWritePermission:",
                                "hasFolderSizeToBeCalculatedForFolderWithSubscriptionId:",
                                "suspendSubscription:",
                                "reinstantiateSubscription:",
                                "isSubfolderDeleted:relpath:",
                                "purgeDeleted:folderList:",
                            }));
    // The proportion is reversed in this direction: of 14 messages only these three wait, since
    // the monitor needs their answer. The set difference below leaves exactly the messages that
    // are not oneway, so the 11 oneway ones need no list of their own.
    const QSet<QString> waiting{"hasShareWritePermission:", "hasFolderSizeToBeCalculatedForFolderWithSubscriptionId:",
                                "isSubfolderDeleted:relpath:"};
    EXPECT_EQ(QSet<QString>(delegate.all.begin(), delegate.all.end()) - delegate.oneway, waiting);
    EXPECT_TRUE(delegate.rootOnly);
}

TEST_F(MonitorManager, AnswersWithoutASessionAsNoRootsExist)
{
    EXPECT_FALSE(m_monitor->getFolders().isValid()); // nil, not an empty list
    EXPECT_FALSE(m_monitor->getFolderWithSubscriptionId(QStringLiteral("S1")).has_value());
    EXPECT_FALSE(m_monitor->getFolderWithMonitorId(QStringLiteral("M1")).has_value());
    EXPECT_FALSE(m_monitor->isRootFolderWorkingForSubscriptionId(QStringLiteral("S1")));
    // An unknown id is no error for removing or updating: both return 0.
    EXPECT_EQ(m_monitor->removeFolderWithSubscriptionId(QStringLiteral("unknown")), 0);
    EXPECT_EQ(m_monitor->updateFolderWithSubscriptionId(QStringLiteral("unknown"), 1), 0);
    EXPECT_FALSE(m_monitor->isFolderInsideExcludedFolders(QStringLiteral("/home/ann/Docs")));
    // Neither call returns anything to check, but both are answered messages, so getting past them
    // means the server has dealt with them without a session.
    m_monitor->requestSynchronization();
    m_monitor->requestSynchronizationForFolders({QStringLiteral("S1")});

    // With no roots the result is invalid and both flags must come back false, so a caller that
    // reads only the flags also sees "not contained".
    bool contained = false;
    bool child = false;
    EXPECT_FALSE(m_monitor->containsFolderPath(QStringLiteral("/home/ann/Docs"), &contained, &child).isValid());
    EXPECT_FALSE(contained);
    EXPECT_FALSE(child);

    // Ending a session that was never created counts as success, so a caller need not know whether
    // one exists.
    EXPECT_TRUE(m_monitor->stopMonitor());
    EXPECT_TRUE(m_monitor->destroyMonitor());
}

TEST_F(MonitorManager, LogLevelIsReadAndSetThroughTheServer)
{
    // The level in force when none has been set.
    EXPECT_EQ(m_monitor->getLogLevel(), 40);
    m_monitor->setLogLevel(20); // oneway, but served before the next request
    // Also serves as the barrier for the oneway call above, so the level file has been written by
    // the time it is read below.
    EXPECT_EQ(m_monitor->getLogLevel(), 20);
    const QString levelFile = Paths::location(Paths::DaemonLogFolder) + QStringLiteral("/KavroMonitorLogLevel.plist");
    // The new level is stored on disk as well as applied, under the key kLogLevel.
    EXPECT_EQ(PropertyList::readFile(levelFile).toMap().value(kLogLevel).toInt(), 20);

    EXPECT_TRUE(m_monitor->destroyMonitor());
    EXPECT_TRUE(logged(QStringLiteral("KRMonitorManager|INFO|KRMonitorManager::destroyMonitor - Begin")));
    EXPECT_TRUE(logged(QStringLiteral("KRMonitorManager|INFO|KRMonitorManager::destroyMonitor - End")));
}

TEST_F(MonitorManager, CreateMonitorRefusesANilPathAndANewSessionRemovesTheOldDatabase)
{
    // The exception raised for the null path stays in the server: the caller just gets false, and
    // the log holds name and reason.
    EXPECT_FALSE(m_monitor->createMonitor(QString(), {}, true, QStringLiteral("10.0.0.2")));
    EXPECT_TRUE(logged(QStringLiteral("KRMonitorManager|ERROR|Exception caught.\nException name = KRHistoryManager "
                                      "Exception.\nException reason = dbPath is nil.")));

    // The old database and its journal go; a missing file is no error.
    const QString history = Paths::location(Paths::HistoryFolder);
    ASSERT_TRUE(QDir().mkpath(history));
    const QString db = history + QStringLiteral("/FilesSERIAL1.data");
    // Both files get content that is no database, so whatever is found at the path afterwards
    // shows whether they were replaced. Each QFile closes at the end of its pass, which writes the
    // data out before the session starts.
    for (const QString& file : {db, db + QStringLiteral("-journal")}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    // The INFO line about the removal is looked for after lowering the level from 40 to 20; the
    // ERROR line above is expected at the default level.
    m_monitor->setLogLevel(20);
    EXPECT_TRUE(m_monitor->createMonitor(db, {}, true, QStringLiteral("10.0.0.2")));
    // The session's database is a new one in the old one's place.
    QFile created(db);
    ASSERT_TRUE(created.open(QIODevice::ReadOnly));
    // The SQLite header is 16 bytes long: 15 characters and a closing zero byte. The explicit
    // length makes the comparison include that zero.
    EXPECT_EQ(created.read(16), QByteArray("SQLite format 3", 16));
    EXPECT_FALSE(QFile::exists(db + QStringLiteral("-journal")));
    EXPECT_TRUE(logged(QStringLiteral("KRMonitorManager|INFO|Monitor has a new session. Removing the old DB at path ")
                       + db));
    // Nothing exists at this path, so the removal has no file to work on. Only the absence of a
    // complaint in the log is checked, not the return value.
    m_monitor->createMonitor(db + QStringLiteral("-missing"), {}, true, QStringLiteral("10.0.0.2"));
    EXPECT_FALSE(m_log.lines().filter(QStringLiteral("Unable to remove")).size());
}

TEST_F(MonitorManager, ASessionOpensTheHistoryDatabaseAndItsEndClosesIt)
{
    const QString history = Paths::location(Paths::HistoryFolder);
    ASSERT_TRUE(QDir().mkpath(history));
    const QString db = history + QStringLiteral("/FilesSERIAL2.data");
    // The same singleton the server works with, so its state can be read here while the session is
    // driven through the proxy.
    KRHistoryManager* database = KRHistoryManager::getInstance();

    m_monitor->setLogLevel(20);
    EXPECT_TRUE(m_monitor->createMonitor(db, {}, true, QStringLiteral("10.0.0.2")));
    EXPECT_TRUE(database->isOpen());
    EXPECT_EQ(database->getDbPath(), db);
    EXPECT_TRUE(logged(QStringLiteral("KRMonitorManager|INFO|DB synchronization mode is 2")));
    // A list that is present, even an empty one, means the query ran against the open database.
    EXPECT_TRUE(database->getRootFolders().has_value());

    m_monitor->destroyMonitor();
    EXPECT_FALSE(database->isOpen());

    // A file that is no database fails the session start and is kept, not written over.
    const QString damaged = history + QStringLiteral("/FilesSERIAL3.data");
    QFile bad(damaged);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // 4096 bytes of "x" lack the SQLite header, so the file cannot be opened as a database. It is
    // closed before the server gets to it, so the bytes are on disk by then.
    bad.write(QByteArray(4096, 'x'));
    bad.close();
    // The session is passed as not new. With true the file would be removed first and a fresh
    // database put in its place, and the start would succeed.
    EXPECT_FALSE(m_monitor->createMonitor(damaged, {}, false, QStringLiteral("10.0.0.2")));
    EXPECT_TRUE(logged(QStringLiteral("KRMonitorManager|ERROR|Exception caught.\nException name = KRHistoryManager "
                                      "Exception.\nException reason = Failed to create DB connection.")));
    // A failed start must not leave a half-open database behind.
    EXPECT_FALSE(database->isOpen());
}

TEST_F(MonitorManager, TheOrderlyEndClosesAnOpenDatabase)
{
    const QString history = Paths::location(Paths::HistoryFolder);
    ASSERT_TRUE(QDir().mkpath(history));
    EXPECT_TRUE(m_monitor->createMonitor(history + QStringLiteral("/FilesSERIAL4.data"), {}, true,
                                         QStringLiteral("10.0.0.2")));
    ASSERT_TRUE(KRHistoryManager::getInstance()->isOpen());
    // Runs the shutdown handlers without ending the process. destroyMonitor is not called, so the
    // closing seen below is the handlers' work.
    KRMonitorShutdown::runHandlers();
    EXPECT_FALSE(KRHistoryManager::getInstance()->isOpen());
}

TEST_F(MonitorManager, ServiceDOWasCreatedReturnsOnceTheLinkBackStands)
{
    auto service = std::make_shared<RecordingMonitorDelegate>();
    auto server = Connection::registerName(kKavroServiceConnectionName);
    ASSERT_TRUE(server);
    server->setRootObject<KRMonitorManagerDelegateProtocol>(service);
    server->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
    // The service needs a thread of its own, because this one is blocked in serviceDOWasCreated
    // while the monitor connects back.
    server->runInNewThread();

    // The stand-in's end must not end this process.
    KRMonitorDelegateProxy::getInstance()->setDeathAction([] {});
    EXPECT_FALSE(KRMonitorDelegateProxy::getInstance()->isConnected());
    // An answered message: the reply comes only after the link is up, so isConnected can be
    // checked at once without polling.
    m_monitor->serviceDOWasCreated();
    EXPECT_TRUE(KRMonitorDelegateProxy::getInstance()->isConnected());
}
