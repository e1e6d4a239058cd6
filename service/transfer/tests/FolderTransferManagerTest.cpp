/*
 * Checks how KRFolderTransferManager turns byte reports for single files into the progress of a
 * folder, and what it saves, announces and logs on the way. A typical test stores a record, opens
 * a file with newFileTransferForSubscription, reports bytes with
 * updateTransferInformationForSubscription, then reads the outcome from the store, from the
 * bridge's events or from an archive loaded by a second manager. The clock and the
 * KRActivityManager instance are shared by the whole process, so the fixture sets both up again
 * before it starts the store.
 */
#include "service/transfer/KRFolderTransferManager.h"

#include "platform/Clock.h"
#include "platform/SequentialCoder.h"
#include "service/core/KRActivityManager.h"
#include "service/core/KRServiceDataStore.h"
#include "service/transfer/tests/TransferTestSupport.h"
#include "testing/LogRecorder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <vector>

namespace {

const QString kSerial = QStringLiteral("SER1");

// Builds a record as it looks before the first byte: nothing completed, no file under way, no
// dates set. Type 0 is an upload and type 1 a download; a folderSize of 0 bytes makes a folder
// that counts as complete straight away.
KRFolderTransferInformation record(const QString& id, qint32 type, quint64 folderSize)
{
    KRFolderTransferInformation info;
    info.setSubscriptionId(id);
    info.setLocalPath(QStringLiteral("/backups/") + id);
    info.setOperationType(type);
    info.setFolderSize(folderSize);
    info.setCompletedBytes(quint64(0));
    info.setLastTransferredBytes(quint64(0));
    info.setChunkNr(0);
    return info;
}

// Gives 0 both for a missing record and for one without progress, so a test that must tell them
// apart looks at getFolderTransferInformation itself.
quint64 completedOf(const KRFolderTransferManager& store, const QString& id)
{
    const auto info = store.getFolderTransferInformation(id);
    return info ? info->getCompletedBytes().toULongLong() : 0;
}

} // namespace

class FolderTransferManagerTest : public ::testing::Test {
protected:
    // The test clock lets the dates taken by the store be compared with Clock::now() for equality.
    // The activity manager outlives a single test, so it is pointed at the new folder too;
    // otherwise activities of earlier tests could enter the counts. The true passed to start()
    // opens a new session, which drops an old archive.
    void SetUp() override
    {
        Clock::useTestClock();
        m_history = freshFolder(QStringLiteral("History"));
        KRActivityManager::getInstance()->load(m_history + QStringLiteral("/ActivitiesSER1.data"), true);
        m_store.start(m_history, kSerial, true);
    }
    void TearDown() override { Clock::useSystemClock(); }

    QString archive() const { return m_history + QStringLiteral("/FolderTransferInfoSER1.data"); }
    QStringList activities() const { return m_bridge.bridge->events().filter(QStringLiteral("newActivityAvailable")); }

    QString m_history;
    // Declared before the store and so destroyed after it: the bridge is still there while the
    // store goes away.
    InstalledTransferBridge m_bridge;
    KRFolderTransferManager m_store;
};

// A report gives the current file's total so far, so it replaces that file's earlier report, and
// only a new file makes the amount permanent. A download counts whole 1024-byte blocks per file:
// 50000 becomes 50176, 120000 becomes 120832, and the second file's 10000 adds 10240 to give
// 131072. An upload counts bytes as they are: 120000 + 10000 = 130000.
TEST_F(FolderTransferManagerTest, ProgressReportsReplaceTheCurrentFilesContribution)
{
    struct Report {
        bool newFile;
        quint64 bytes;
        quint64 upload;   // completed bytes of an upload record after the report
        quint64 download; // and of a download record
    };
    const std::vector<Report> reports = {
        {true, 50000, 50000, 50176},
        {false, 120000, 120000, 120832},
        {true, 10000, 130000, 131072},
        {false, 10000, 130000, 131072},
        {true, 0, 130000, 131072},
    };
    m_store.setFolderTransferInformation(record(QStringLiteral("UP"), 0, 10'000'000), QStringLiteral("UP"));
    m_store.setFolderTransferInformation(record(QStringLiteral("DOWN"), 1, 10'000'000), QStringLiteral("DOWN"));
    for (const Report& report : reports) {
        for (const QString& id : {QStringLiteral("UP"), QStringLiteral("DOWN")}) {
            // Must precede the report: without it 10000 would replace the 120000 of the file
            // before instead of adding to it.
            if (report.newFile)
                m_store.newFileTransferForSubscription(id);
            m_store.updateTransferInformationForSubscription(id, report.bytes);
        }
        EXPECT_EQ(completedOf(m_store, QStringLiteral("UP")), report.upload) << report.bytes;
        EXPECT_EQ(completedOf(m_store, QStringLiteral("DOWN")), report.download) << report.bytes;
    }
    const auto up = m_store.getFolderTransferInformation(QStringLiteral("UP"));
    // The clock has not moved, so the date set when the transfer began equals now. 130000 of
    // 10000000 bytes leave the folder unfinished, hence no finish date.
    EXPECT_EQ(up->getStartDate(), Clock::now());
    EXPECT_FALSE(up->getFinishDate().isValid());
    EXPECT_EQ(up->getLastTransferredBytes(), QVariant(quint64(0)));
    EXPECT_EQ(m_store.getFilesTransferred(), 6);
}

// Saving depends on the time since the last save, except on stop() and when the folder size is
// reached. The clock stands still between calls, so 200 is held back after 100, 300 passes once a
// full second has gone by, and 400 waits again.
TEST_F(FolderTransferManagerTest, ProgressReportsRewriteTheArchiveAtMostOnceASecondAndAtTheFolderEnd)
{
    // Reads the file with a second manager, since m_store itself already knows the newer value.
    // Passing false matters: true would delete the archive under test.
    const auto archived = [this] {
        KRFolderTransferManager reread;
        reread.start(m_history, kSerial, false);
        return completedOf(reread, QStringLiteral("UP"));
    };
    m_store.setFolderTransferInformation(record(QStringLiteral("UP"), 0, 1000), QStringLiteral("UP"));
    m_store.newFileTransferForSubscription(QStringLiteral("UP"));
    m_store.updateTransferInformationForSubscription(QStringLiteral("UP"), quint64(100));
    EXPECT_EQ(archived(), 100u) << "the first report is saved";
    m_store.updateTransferInformationForSubscription(QStringLiteral("UP"), quint64(200));
    EXPECT_EQ(archived(), 100u) << "within the second";
    Clock::advance(1.0);
    m_store.updateTransferInformationForSubscription(QStringLiteral("UP"), quint64(300));
    EXPECT_EQ(archived(), 300u);
    m_store.updateTransferInformationForSubscription(QStringLiteral("UP"), quint64(400));
    EXPECT_EQ(archived(), 300u);
    m_store.stop();
    EXPECT_EQ(archived(), 400u) << "the end of the session saves what is left";
    m_store.start(m_history, kSerial, false);
    m_store.updateTransferInformationForSubscription(QStringLiteral("UP"), quint64(1000));
    EXPECT_EQ(archived(), 1000u) << "the folder's end is saved at once";
}

// A report is passed on when it brings a record's first bytes, enters a new chunk, belongs to the
// fifth started file or completes the folder. Files are counted over both subscriptions, so the
// single download is one of the five.
TEST_F(FolderTransferManagerTest, TheClientHearsOfFirstBytesChunksEveryFifthFileAndTheEnd)
{
    m_store.setFolderTransferInformation(record(QStringLiteral("UP"), 0, 400'000), QStringLiteral("UP"));
    m_store.setFolderTransferInformation(record(QStringLiteral("DOWN"), 1, 10'000'000), QStringLiteral("DOWN"));
    struct Step {
        const char* what;
        QString id;
        bool newFile;
        quint64 bytes;
        const char* event; // none: no notification
    };
    // The first UP file ends at 131072 and the next two add 1000 each, giving 133072. The fifth
    // started file lifts that to 134072, reported for the file count alone. The last step would
    // make 133072 + 400000 = 533072 and is cut to the folder size.
    const std::vector<Step> steps = {
        {"first bytes", "UP", true, 1000, "uploadProgressForFolder: UP 1000"},
        {"same chunk", "UP", false, 100000, nullptr},
        {"next chunk", "UP", false, 131072, "uploadProgressForFolder: UP 131072"},
        {"same chunk of a second file", "UP", true, 1000, nullptr},
        {"a download's first bytes", "DOWN", true, 10, "downloadProgressForFolder: DOWN 1024"},
        {"fourth file, same chunk", "UP", true, 1000, nullptr},
        {"the download's file goes on", "DOWN", false, 10, nullptr},
        {"the fifth started file", "UP", true, 1000, "uploadProgressForFolder: UP 134072"},
        {"the fifth again is no news", "UP", false, 1500, nullptr},
        {"the folder size reached", "UP", false, 400000, "uploadProgressForFolder: UP 400000"},
    };
    for (const Step& step : steps) {
        // Leaves only what this step causes, so an unexpected event fails the step it belongs to.
        m_bridge.bridge->clearTransferEvents();
        if (step.newFile)
            m_store.newFileTransferForSubscription(step.id);
        m_store.updateTransferInformationForSubscription(step.id, step.bytes);
        EXPECT_EQ(m_bridge.bridge->transferEvents(), step.event ? QStringList{step.event} : QStringList()) << step.what;
    }
    const auto up = m_store.getFolderUploadTransferInformation(QStringLiteral("UP"));
    ASSERT_TRUE(up);
    EXPECT_EQ(up->getFinishDate(), Clock::now());
}

// A report without a byte count and one for an unknown id each log an error and change nothing.
// setFolderSize on an unknown id is dropped as well but adds no such error, so three calls give
// two messages.
TEST_F(FolderTransferManagerTest, ReportsWithoutBytesOrRecordAreDropped)
{
    LogRecorder log;
    m_store.setFolderTransferInformation(record(QStringLiteral("UP"), 0, 1000), QStringLiteral("UP"));
    m_store.updateTransferInformationForSubscription(QStringLiteral("UP"), std::nullopt);
    m_store.updateTransferInformationForSubscription(QStringLiteral("NONE"), quint64(5));
    m_store.setFolderSize(5, QStringLiteral("NONE"), true);
    EXPECT_EQ(completedOf(m_store, QStringLiteral("UP")), 0u);
    EXPECT_FALSE(m_store.getFolderTransferInformation(QStringLiteral("NONE")));
    EXPECT_TRUE(m_bridge.bridge->transferEvents().isEmpty());
    QStringList errors;
    // Keeps only the store's own error lines. section() from field 2 cuts off class and level:
    // KRFolderTransferManager|ERROR|text gives text.
    for (const QString& line : log.lines())
        if (line.startsWith(QStringLiteral("KRFolderTransferManager|ERROR|")))
            errors << line.section(QLatin1Char('|'), 2);
    EXPECT_EQ(errors, (QStringList{"transferredBytes is nil for subscription UP!",
                                   "folderTransferInfo is nil for subscriptionId NONE!"}));
}

// An announcement needs a known folder size, completed bytes that reach it and a record not yet
// announced. The check can be repeated, as the record remembers that its notification was sent.
TEST_F(FolderTransferManagerTest, ACompleteFolderIsAnnouncedOnce)
{
    m_store.setFolderTransferInformation(record(QStringLiteral("UP"), 0, KRFolderTransferManager::kUnknownFolderSize),
                                         QStringLiteral("UP"));
    m_store.setFolderTransferInformation(record(QStringLiteral("DOWN"), 1, 2048), QStringLiteral("DOWN"));
    m_store.newFileTransferForSubscription(QStringLiteral("UP"));
    m_store.updateTransferInformationForSubscription(QStringLiteral("UP"), quint64(5000));
    m_store.checkAndSendFolderTransferCompletedNotification(QStringLiteral("UP"));
    EXPECT_TRUE(activities().isEmpty()) << "a folder of unknown size is never complete";

    // The size arrives after 5000 bytes were counted, so the completed bytes are cut to 4000 and
    // the folder becomes complete without another report.
    m_store.setFolderSize(4000, QStringLiteral("UP"), true);
    const auto sized = m_store.getFolderTransferInformation(QStringLiteral("UP"));
    EXPECT_EQ(sized->getCompletedBytes(), QVariant(quint64(4000))) << "never more than the folder";
    EXPECT_EQ(sized->getIsFolderSizeCalculated(), QVariant(true));
    // The second round must stay silent. DOWN has 0 of 2048 bytes and NONE has no record, so UP
    // alone is announced.
    for (int i = 0; i < 2; ++i) {
        m_store.checkAndSendFolderTransferCompletedNotification(QStringLiteral("UP"));
        m_store.checkAndSendFolderTransferCompletedNotification(QStringLiteral("DOWN"));
        m_store.checkAndSendFolderTransferCompletedNotification(QStringLiteral("NONE"));
    }
    EXPECT_EQ(activities(), QStringList{"newActivityAvailable: Activity.FolderBackedUp"});

    // 2000 bytes round up to two blocks of 1024, exactly the folder size of 2048; without the
    // rounding this download would not count as complete.
    m_store.updateTransferInformationForSubscription(QStringLiteral("DOWN"), quint64(2000));
    m_store.checkAndSendFolderTransferCompletedNotification(QStringLiteral("DOWN"));
    m_store.checkAndSendFolderTransferCompletedNotification(QStringLiteral("DOWN"));
    EXPECT_EQ(activities(), (QStringList{"newActivityAvailable: Activity.FolderBackedUp",
                                         "newActivityAvailable: Activity.FolderRestored"}));
    const QList<KRActivityInfo> logged = KRActivityManager::getInstance()->getAllActivities();
    ASSERT_EQ(logged.size(), 2);
    EXPECT_EQ(logged[1].getArguments(), QVariant(QVariantList{QStringLiteral("/backups/DOWN")}));
    EXPECT_FALSE(logged[1].getDisplayable());
    EXPECT_EQ(logged[1].getTimeStamp(), Clock::now());

    // A record stored again (a subscription added again) may be announced again.
    m_store.setFolderTransferInformation(record(QStringLiteral("DOWN"), 1, 0), QStringLiteral("DOWN"));
    // With size 0 the new record is complete at 0 bytes, and it does not carry the old one's mark
    // of having been announced.
    m_store.checkAndSendFolderTransferCompletedNotification(QStringLiteral("DOWN"));
    EXPECT_EQ(activities().size(), 3);
}

// A restore whose links leading outside the folder came back as files holding their targets
// says how many did instead of every file restored; a backup never counts them, and the next
// restore of the folder starts from none.
TEST_F(FolderTransferManagerTest, ARestoreWithLinksKeptAsFilesSaysHowMany)
{
    m_store.setFolderTransferInformation(record(QStringLiteral("DOWN"), 1, 2048), QStringLiteral("DOWN"));
    m_store.setFolderTransferInformation(record(QStringLiteral("UP"), 0, 0), QStringLiteral("UP"));
    // Counted per subscription until the announcement, whose arguments then carry the path and the
    // number, here 2. The note for UP leaves its event the plain FolderBackedUp.
    m_store.noteLinkRestoredAsFile(QStringLiteral("DOWN"));
    m_store.noteLinkRestoredAsFile(QStringLiteral("DOWN"));
    m_store.noteLinkRestoredAsFile(QStringLiteral("UP"));
    m_store.updateTransferInformationForSubscription(QStringLiteral("DOWN"), quint64(2000));
    m_store.checkAndSendFolderTransferCompletedNotification(QStringLiteral("DOWN"));
    m_store.checkAndSendFolderTransferCompletedNotification(QStringLiteral("UP"));
    EXPECT_EQ(activities(), (QStringList{"newActivityAvailable: Activity.FolderRestoredWithLinksAsFiles",
                                         "newActivityAvailable: Activity.FolderBackedUp"}));
    const QList<KRActivityInfo> logged = KRActivityManager::getInstance()->getAllActivities();
    ASSERT_EQ(logged.size(), 2);
    EXPECT_EQ(logged[0].getArguments(), QVariant(QVariantList{QStringLiteral("/backups/DOWN"), 2}));

    // Storing the record again resets the count; left at 2, this restore would be announced with
    // links once more.
    m_store.setFolderTransferInformation(record(QStringLiteral("DOWN"), 1, 0), QStringLiteral("DOWN"));
    m_store.checkAndSendFolderTransferCompletedNotification(QStringLiteral("DOWN"));
    EXPECT_EQ(activities().value(2), "newActivityAvailable: Activity.FolderRestored");
}

// All cases use one id, so each replaces the record of the one before. Subscription type 0 makes
// an upload record; 1 and 2 both make a download record. A backup ignores the share size of 99,
// while a download takes the share's kilobytes times 1024.
TEST_F(FolderTransferManagerTest, AddingASubscriptionStartsItsRecord)
{
    const QString full = freshFolder(QStringLiteral("Full"));
    writeBytes(full + QStringLiteral("/a.txt"), QByteArray(10, 'a'));
    // Counts as having nothing to back up: the hidden file is ignored despite its 10 bytes, and a
    // file of no bytes adds nothing.
    const QString empty = freshFolder(QStringLiteral("Empty"));
    writeBytes(empty + QStringLiteral("/.hidden"), QByteArray(10, 'h'));
    QDir().mkpath(empty + QStringLiteral("/sub"));
    writeBytes(empty + QStringLiteral("/sub/zero"), QByteArray());
    KRServiceDataStore::getInstance()->setCurrentUserId(::getuid());

    struct Case {
        const char* what;
        qint32 subscriptionType;
        QString path;
        qint64 shareKilobytes;
        QVariant folderSize;
        bool datesSet;
        QStringList events;
    };
    // A size of 0 means the transfer is over as it begins, so both dates are set and the client
    // hears of it at once. 5 kilobytes give 5120 bytes; 3 << 31 give 3 << 41 or 6 TiB, and neither
    // value fits in 32 bits.
    const std::vector<Case> cases = {
        {"backup of a folder with data", 0, full, 99, QVariant(KRFolderTransferManager::kUnknownFolderSize), false, {}},
        {"backup with nothing to back up", 0, empty, 99, QVariant(quint64(0)), true, {"uploadProgressForFolder: S 0"}},
        {"download of an empty share, told as upload progress", 1, full, 0, QVariant(quint64(0)), true,
         {"uploadProgressForFolder: S 0"}},
        {"download-first of a share", 2, empty, 5, QVariant(quint64(5120)), false, {}},
        {"a share of more than 2 TiB", 1, full, qint64(3) << 31, QVariant(quint64(3) << 41), false, {}},
    };
    for (const Case& c : cases) {
        m_bridge.bridge->clearTransferEvents();
        SubscriptionInfo subscription;
        subscription.setId(QStringLiteral("S"));
        subscription.setLocalPath(c.path);
        subscription.setMonitorId(QStringLiteral("M"));
        subscription.setType(c.subscriptionType);
        ShareInfo share;
        share.setId(QStringLiteral("SH"));
        share.setLocalCreatorId(QStringLiteral("501"));
        share.setSize(c.shareKilobytes);
        m_store.addSubscription(subscription, share);

        const auto info = m_store.getFolderTransferInformation(QStringLiteral("S"));
        ASSERT_TRUE(info) << c.what;
        EXPECT_EQ(info->getOperationType().toInt(), c.subscriptionType == 0 ? 0 : 1) << c.what;
        EXPECT_EQ(m_store.getTransferTypeForSubscription(QStringLiteral("S")), c.subscriptionType == 0 ? 0 : 1) << c.what;
        EXPECT_EQ(info->getFolderSize(), c.folderSize) << c.what;
        EXPECT_EQ(info->getStartDate().isValid(), c.datesSet) << c.what;
        EXPECT_EQ(info->getFinishDate().isValid(), c.datesSet) << c.what;
        EXPECT_EQ(info->getCompletedBytes(), QVariant(quint64(0))) << c.what;
        EXPECT_EQ(info->getLocalPath(), c.path) << c.what;
        EXPECT_EQ(info->getShareId(), QStringLiteral("SH")) << c.what;
        EXPECT_EQ(info->getUserId(), QStringLiteral("501")) << c.what;
        EXPECT_EQ(info->getMonitorId(), QStringLiteral("M")) << c.what;
        EXPECT_EQ(info->getTransferCompletedNotificationWasSent(), QVariant(false)) << c.what;
        EXPECT_EQ(m_bridge.bridge->transferEvents(), c.events) << c.what;
        EXPECT_EQ(m_store.getFolderUploadTransferInformation(QStringLiteral("S")).has_value(), c.subscriptionType == 0);
        EXPECT_EQ(m_store.getFolderDownloadTransferInformation(QStringLiteral("S")).has_value(), c.subscriptionType != 0);
    }
    EXPECT_EQ(m_store.getFoldersTransferInformation().size(), 1) << "each addition replaced the record";
    m_store.removeSubscription(QStringLiteral("S"));
    EXPECT_TRUE(m_store.getFoldersTransferInformation().isEmpty());
    // 0 is also the answer for an id without a record, so this value alone does not prove that an
    // upload exists.
    EXPECT_EQ(m_store.getTransferTypeForSubscription(QStringLiteral("S")), 0);
}

// The flag of start() decides about an archive found on disk: false loads it, true deletes it.
// After stop() the records in memory are gone and new ones are refused until the next start().
TEST_F(FolderTransferManagerTest, TheArchiveSurvivesARestartWithinASessionOnly)
{
    KRFolderTransferInformation info = record(QStringLiteral("UP"), 0, 1000);
    m_store.setFolderUploadTransferInformation(info, QStringLiteral("UP"));
    // This setter tells the client at once, unlike setFolderTransferInformation, which sends no
    // transfer event.
    EXPECT_EQ(m_bridge.bridge->transferEvents(), QStringList{"uploadProgressForFolder: UP 0"});
    m_store.newFileTransferForSubscription(QStringLiteral("UP"));
    m_store.updateTransferInformationForSubscription(QStringLiteral("UP"), quint64(300));
    ASSERT_TRUE(QFile::exists(archive()));
    EXPECT_EQ(fileMode(archive()), 0600u);
    EXPECT_EQ(filesStartingWith(m_history, QStringLiteral("FolderTransferInfo")), QStringList{"FolderTransferInfoSER1.data"})
        << "written in place, no temporary file left";

    // Another process of the same appliance session reads it back.
    KRFolderTransferManager restarted;
    ::chmod(QFile::encodeName(archive()).constData(), 0644);
    // The mode was widened to 0644 just before, so 0600 afterwards shows that loading sets it
    // again.
    restarted.start(m_history, kSerial, false);
    EXPECT_EQ(completedOf(restarted, QStringLiteral("UP")), 300u);
    EXPECT_EQ(fileMode(archive()), 0600u) << "kept to its owner";

    // Between sessions nothing is kept or stored.
    restarted.stop();
    restarted.setFolderTransferInformation(info, QStringLiteral("LATE"));
    EXPECT_TRUE(restarted.getFoldersTransferInformation().isEmpty());
    EXPECT_FALSE(restarted.getFolderTransferInformation(QStringLiteral("UP")));

    // A new appliance session discards the archive.
    restarted.start(m_history, kSerial, true);
    EXPECT_TRUE(restarted.getFoldersTransferInformation().isEmpty());
    EXPECT_FALSE(QFile::exists(archive()));

    // Another appliance's archive is its own.
    m_store.stop();
    KRFolderTransferManager other;
    other.start(m_history, QStringLiteral("SER2"), false);
    EXPECT_TRUE(other.getFoldersTransferInformation().isEmpty());
}

// An archive that does not decode, or decodes to something other than a map of records, is set
// aside rather than overwritten. Its bytes stay under a name with an added .unreadable- part, and
// the normal name is free for new progress.
TEST_F(FolderTransferManagerTest, AnUnreadableArchiveIsKeptAsideAndProgressStartsEmpty)
{
    m_store.stop();
    const std::vector<std::pair<const char*, QByteArray>> damaged = {
        {"not an archive", QByteArray("garbage")},
        {"an archive of something else", SequentialArchive::archivedDataWithRootObject(QVariantList{1, 2})},
        {"a dictionary of other things",
         SequentialArchive::archivedDataWithRootObject(QVariantMap{{QStringLiteral("UP"), QStringLiteral("text")}})},
    };
    for (const auto& [what, bytes] : damaged) {
        const QString history = freshFolder(QStringLiteral("Damaged"));
        const QString path = history + QStringLiteral("/FolderTransferInfoSER1.data");
        writeBytes(path, bytes);
        KRFolderTransferManager store;
        store.start(history, kSerial, false);
        EXPECT_TRUE(store.getFoldersTransferInformation().isEmpty()) << what;
        const QStringList aside = filesStartingWith(history, QStringLiteral("FolderTransferInfoSER1.data.unreadable-"));
        ASSERT_EQ(aside.size(), 1) << what;
        EXPECT_EQ(fileBytes(history + QLatin1Char('/') + aside.first()), bytes) << what;
        store.setFolderTransferInformation(record(QStringLiteral("UP"), 0, 10), QStringLiteral("UP"));
        KRFolderTransferManager reread;
        reread.start(history, kSerial, false);
        EXPECT_EQ(reread.getFoldersTransferInformation().size(), 1) << what;
    }
}

// The serial goes into the file name, and this one would lead out of the folder:
// inner/FolderTransferInfo/../../escaped.data comes down to escaped.data beside inner. The store
// then has no archive path and works in memory alone.
TEST_F(FolderTransferManagerTest, ASerialThatIsNoFileNameWritesNothing)
{
    m_store.stop();
    const QString history = freshFolder(QStringLiteral("Serials"));
    QDir().mkpath(history + QStringLiteral("/inner"));
    KRFolderTransferManager store;
    store.start(history + QStringLiteral("/inner"), QStringLiteral("/../../escaped"), false);
    EXPECT_TRUE(store.archivePath().isNull());
    store.setFolderTransferInformation(record(QStringLiteral("UP"), 0, 10), QStringLiteral("UP"));
    EXPECT_EQ(store.getFoldersTransferInformation().size(), 1) << "progress is still kept in memory";
    store.stop();
    EXPECT_TRUE(QDir(history).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(history + QStringLiteral("/inner")).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(QFile::exists(QFileInfo(history).dir().filePath(QStringLiteral("escaped.data"))));
}

// Each reporting thread owns one id and starts 10 files of 1000 bytes, so every interleaving must
// end at 10000 bytes per record and 40 files in all; a lost update would show as a smaller number.
TEST_F(FolderTransferManagerTest, ReportsFromTransferThreadsMeetChangesFromOthers)
{
    constexpr int kThreads = 4;
    constexpr int kFiles = 10;
    for (int i = 0; i < kThreads; ++i)
        m_store.setFolderTransferInformation(record(QStringLiteral("S%1").arg(i), 0, KRFolderTransferManager::kUnknownFolderSize),
                                             QStringLiteral("S%1").arg(i));
    std::vector<QThread*> threads;
    for (int i = 0; i < kThreads; ++i) {
        // Captures i by value because the loop moves on before the thread runs. The report of 1000
        // replaces the 500 of the same file, so a file adds 1000, not 1500.
        threads.push_back(QThread::create([this, i] {
            const QString id = QStringLiteral("S%1").arg(i);
            for (int file = 0; file < kFiles; ++file) {
                m_store.newFileTransferForSubscription(id);
                m_store.updateTransferInformationForSubscription(id, quint64(500));
                m_store.updateTransferInformationForSubscription(id, quint64(1000));
            }
        }));
    }
    // Meanwhile the service's connection thread sizes folders and adds and removes others.
    threads.push_back(QThread::create([this] {
        for (int n = 0; n < kFiles; ++n) {
            // S0 may be receiving reports at this moment. The size is far above the 10000 bytes it
            // reaches, so the cut to the folder size never alters its total.
            m_store.setFolderSize(1'000'000, QStringLiteral("S0"), true);
            m_store.setFolderTransferInformation(record(QStringLiteral("X"), 1, 10), QStringLiteral("X"));
            m_store.removeSubscription(QStringLiteral("X"));
        }
    }));
    for (QThread* thread : threads)
        thread->start();
    // A QThread must have finished before it is deleted, and the totals below are final only after
    // the last wait.
    for (QThread* thread : threads) {
        ASSERT_TRUE(thread->wait(60000));
        delete thread;
    }
    for (int i = 0; i < kThreads; ++i)
        EXPECT_EQ(completedOf(m_store, QStringLiteral("S%1").arg(i)), quint64(kFiles * 1000)) << i;
    EXPECT_EQ(m_store.getFilesTransferred(), kThreads * kFiles);
    EXPECT_FALSE(m_store.getFolderTransferInformation(QStringLiteral("X")));
    EXPECT_EQ(m_store.getFolderTransferInformation(QStringLiteral("S0"))->getFolderSize(), QVariant(quint64(1'000'000)));
}
