// The support report's facts of the root-only stores: keys only as fingerprints, each
// appliance's web users and activities as their files hold them, the monitor's folders.
#include "service/core/tests/ServiceManagerTestAccess.h"

#include "core/records/KRActivityInfo.h"
#include "core/records/KRUsedDromos.h"
#include "core/records/KRWebUserInfo.h"
#include "core/util/KRStoreFile.h"
#include "service/core/PathUtils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

// Sixteen bytes, shared by the tests; the fingerprint below belongs to exactly this value and must
// be worked out again if it changes.
const QByteArray kKey = QByteArray::fromHex("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
// The first 16 hex digits of the key's SHA-256, worked out apart from the service.
const QString kKeyFingerprint = QStringLiteral("4179529CAF32C8CC");

// A monitor whose answer the test sets. While folders is left untouched the answer is an invalid
// QVariant, which the report shows as "notConnected".
class FolderListingMonitor : public RecordingMonitorManager {
public:
    QVariant getFolders() override { return folders; }
    QVariant folders;
};

class SupportReportInformationTest : public ::testing::Test {
protected:
    // The known appliances and PathUtils are reached through process-wide instances, so both are
    // set again for each test. Without the new path, KRUsedDromos would still point at the folder
    // of the test before.
    void SetUp() override
    {
        m.linkMonitor(monitor);
        KRUsedDromos::getInstance()->setPath(m.history);
        // The activity class tables, found beside the service as built here.
        static QByteArray service = QByteArray(KAVRO_BINARY_DIR) + "/service/KavroService";
        // Shaped like the argument list of main, ended by a null pointer. The path is static, so
        // the bytes it points to outlive SetUp.
        char* argv[] = {service.data(), nullptr};
        PathUtils::getInstance()->doInit(argv);
    }
    QString historyFile(const QString& name) const { return QDir(m.history).filePath(name); }

    ServiceManagerTestAccess m;
    std::shared_ptr<FolderListingMonitor> monitor = std::make_shared<FolderListingMonitor>();
};

// One appliance has a key and one has an empty key, which covers both shapes an entry can take.
TEST_F(SupportReportInformationTest, KeysTravelOnlyAsFingerprints)
{
    m.config->addUser(QStringLiteral("ann"), QStringLiteral("ANN"));
    m.config->addDromo(QStringLiteral("SER-1"), kKey, QStringLiteral("ann"));
    m.config->addUser(QStringLiteral("bob"), QStringLiteral("BOB"));
    // With an empty key the entry carries its serial alone; the keyFingerprint field is absent
    // instead of being the hash of nothing.
    m.config->addDromo(QStringLiteral("SER-2"), QByteArray(), QStringLiteral("bob"));

    const QVariantMap answer = m->getSupportReportInformation();
    const QVariantList expected{
        QVariantMap{{"serial", "SER-1"}, {"keyFingerprint", kKeyFingerprint}},
        QVariantMap{{"serial", "SER-2"}},
    };
    // Comparing the whole list also fixes the order, and an additional field in either entry would
    // fail it.
    EXPECT_EQ(answer.value("dromos").toList(), expected);
    // The whole answer holds nothing else of the stores: no other key reaches the report.
    EXPECT_EQ(answer.keys(), (QStringList{"activities", "dromos", "knownDromos", "monitoredFolders", "webUsers"}));
}

// Three appliances cover the outcomes. SER-1 has both files intact, SER-2 has a damaged activities
// file and no web users file, and SER-3 is in no user's record and has no files.
TEST_F(SupportReportInformationTest, HistoriesAreReportedAsTheirFilesHoldThem)
{
    m.config->addUser(QStringLiteral("ann"), QStringLiteral("ANN"));
    m.config->addDromo(QStringLiteral("SER-1"), kKey, QStringLiteral("ann"));
    m.config->addDromo(QStringLiteral("SER-2"), kKey, QStringLiteral("ann"));
    // Goes into the list of used appliances, not the configuration, so SER-3 can reach the report
    // by that way alone.
    KRKavroConfiguration known;
    known.setUniqueId(QStringLiteral("SER-3"));
    known.setHumanName(QStringLiteral("Attic"));
    ASSERT_TRUE(KRUsedDromos::getInstance()->addUsedDromo(known));

    KRWebUserInfo webUser;
    webUser.setEmail(QStringLiteral("ann@example.org"));
    webUser.setWebAccessEnabled(true);
    // The web users file maps the user id, "ANN", to the record; the login name "ann" does not
    // appear as a key.
    ASSERT_TRUE(KRStoreFile::writeSequential(historyFile("WebUsers") + "SER-1.data",
                                             QVariantMap{{"ANN", codableVariant(webUser)}}));
    KRActivityInfo activity;
    activity.setClassId(QStringLiteral("Activity.BackupRemoved"));
    activity.setArguments(QVariantList{QStringLiteral("Docs")});
    // The present time, so the check below asks only that the middle part of the line is not
    // empty.
    activity.setTimeStamp(QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(KRStoreFile::writeSequential(historyFile("Activities") + "SER-1.data",
                                             QVariantList{codableVariant(activity)}));
    // A damaged file is reported, and left where it is.
    QFile damaged(historyFile("ActivitiesSER-2.data"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("not an archive");
    // Closed before the query, so the bytes are in the file when the service reads it.
    damaged.close();

    const QVariantMap answer = m->getSupportReportInformation();
    const QVariantMap webUsers = answer.value("webUsers").toMap();
    // Configured and merely known appliances together. SER-2 and SER-3 have no file of web users
    // and are listed all the same, with a state that says so.
    EXPECT_EQ(webUsers.keys(), (QStringList{"SER-1", "SER-2", "SER-3"}));
    EXPECT_EQ(webUsers.value("SER-1").toMap().value("state"), "read");
    const QVariantList users = webUsers.value("SER-1").toMap().value("users").toList();
    // Stops the test on an empty list, on which first() must not be called.
    ASSERT_EQ(users.size(), 1);
    // The decoded value is checked before the next line dereferences it.
    ASSERT_TRUE(codableFromVariant<KRWebUserInfo>(users.first()));
    EXPECT_EQ(codableFromVariant<KRWebUserInfo>(users.first())->getEmail(), "ann@example.org");
    EXPECT_EQ(webUsers.value("SER-2").toMap().value("state"), "missing");

    const QVariantMap activities = answer.value("activities").toMap();
    EXPECT_EQ(activities.value("SER-1").toMap().value("state"), "read");
    const QStringList lines = activities.value("SER-1").toMap().value("lines").toStringList();
    ASSERT_EQ(lines.size(), 1);
    // A line consists of title, time and text joined by " | ". Here the class tables turn the
    // argument "Docs" into both the title "Removed Docs" and the closing sentence.
    const QStringList parts = lines.first().split(QStringLiteral(" | "));
    ASSERT_EQ(parts.size(), 3) << lines.first().toStdString();
    EXPECT_EQ(parts.at(0), "Removed Docs");
    EXPECT_FALSE(parts.at(1).isEmpty());
    EXPECT_EQ(parts.at(2), "Docs is no longer backed up.");
    // "unreadable" is kept apart from "missing": the first means that a file is there but could
    // not be decoded.
    EXPECT_EQ(activities.value("SER-2").toMap().value("state"), "unreadable");
    EXPECT_TRUE(QFile::exists(historyFile("ActivitiesSER-2.data")));
    EXPECT_EQ(activities.value("SER-3").toMap().value("state"), "missing");

    const QVariantList knownDromos = answer.value("knownDromos").toList();
    // Only SER-3 was added as a used appliance, so the two configured ones do not turn up here.
    ASSERT_EQ(knownDromos.size(), 1);
    EXPECT_EQ(knownDromos.first().toMap().value("humanName"), "Attic");
}

TEST_F(SupportReportInformationTest, MonitoredFoldersSayWhetherTheMonitorCouldTell)
{
    // A monitor is linked but its answer is invalid, which differs from having no monitor, tested
    // last.
    EXPECT_EQ(m->getSupportReportInformation().value("monitoredFolders").toMap(),
              (QVariantMap{{"state", "notConnected"}}));

    KRMonitoredFolder folder;
    folder.setPath(QStringLiteral("/home/ann/Docs"));
    monitor->folders = QVariantList{codableVariant(folder)};
    const QVariantMap folders = m->getSupportReportInformation().value("monitoredFolders").toMap();
    EXPECT_EQ(folders.value("state"), "read");
    // The folder list comes along with the state "read"; the other two states are compared as
    // whole maps and carry no list.
    ASSERT_EQ(folders.value("folders").toList().size(), 1);

    m.unlinkMonitor();
    EXPECT_EQ(m->getSupportReportInformation().value("monitoredFolders").toMap(),
              (QVariantMap{{"state", "noMonitor"}}));
}

// Ann and bob share SER-1 but have different keys, web users and folders, so a filter by appliance
// alone would give ann some of bob's data.
TEST_F(SupportReportInformationTest, AUserOtherThanRootSeesOnlyItsOwnPart)
{
    m.config->addUser(QStringLiteral("ann"), QStringLiteral("ANN"));
    m.config->addDromo(QStringLiteral("SER-1"), kKey, QStringLiteral("ann"));
    m.config->addUser(QStringLiteral("bob"), QStringLiteral("BOB"));
    m.config->addDromo(QStringLiteral("SER-1"), QByteArray("bob's key"), QStringLiteral("bob"));
    m.config->addDromo(QStringLiteral("SER-2"), QByteArray("bob's other key"), QStringLiteral("bob"));
    KRWebUserInfo ann;
    ann.setEmail(QStringLiteral("ann@example.org"));
    KRWebUserInfo bob;
    bob.setEmail(QStringLiteral("bob@example.org"));
    ASSERT_TRUE(KRStoreFile::writeSequential(historyFile("WebUsersSER-1.data"),
                                             QVariantMap{{"ANN", codableVariant(ann)}, {"BOB", codableVariant(bob)}}));
    KRMonitoredFolder annsFolder;
    annsFolder.setPath(QStringLiteral("/home/ann/Docs"));
    // Folders are told apart by this numeric owner: 501 is the id ann calls with below, and 502
    // belongs to bob.
    annsFolder.setOwnerId(quint32(501));
    KRMonitoredFolder bobsFolder;
    bobsFolder.setPath(QStringLiteral("/home/bob/Secret"));
    bobsFolder.setOwnerId(quint32(502));
    monitor->folders = QVariantList{codableVariant(annsFolder), codableVariant(bobsFolder)};

    // Looks at SER-1 alone, the one appliance with a web users file here. Each entry has to
    // decode, as the result is dereferenced unchecked.
    auto emails = [](const QVariantMap& answer) {
        QStringList found;
        for (const QVariant& user : answer.value("webUsers").toMap().value("SER-1").toMap().value("users").toList())
            found << codableFromVariant<KRWebUserInfo>(user)->getEmail();
        return found;
    };
    auto paths = [](const QVariantMap& answer) {
        QStringList found;
        for (const QVariant& folder : answer.value("monitoredFolders").toMap().value("folders").toList())
            found << codableFromVariant<KRMonitoredFolder>(folder)->getPath();
        return found;
    };

    // The caller is a name and a numeric id. The name leads to the user's record and so to its
    // appliances, the id to the folders.
    const QVariantMap annsAnswer = m->getSupportReportInformationFor(KRServiceManager::SupportReportCaller{"ann", 501});
    EXPECT_EQ(annsAnswer.value("dromos").toList(),
              (QVariantList{QVariantMap{{"serial", "SER-1"}, {"keyFingerprint", kKeyFingerprint}}}));
    EXPECT_EQ(emails(annsAnswer), QStringList{"ann@example.org"});
    EXPECT_EQ(paths(annsAnswer), QStringList{"/home/ann/Docs"});
    // SER-2 is bob's alone, so even its serial stays out of ann's answer instead of showing up as
    // "missing".
    EXPECT_FALSE(annsAnswer.value("webUsers").toMap().contains("SER-2"));

    // A caller without a record of its own sees no appliance and no web account.
    const QVariantMap strangersAnswer = m->getSupportReportInformationFor(KRServiceManager::SupportReportCaller{"eve", 503});
    EXPECT_EQ(strangersAnswer.value("dromos").toList(), QVariantList());
    EXPECT_EQ(paths(strangersAnswer), QStringList());

    // No caller means no filter. The list counts pairs of user and appliance, not appliances: ann
    // with SER-1, bob with SER-1 and bob with SER-2 make three.
    const QVariantMap rootsAnswer = m->getSupportReportInformationFor(std::nullopt);
    EXPECT_EQ(rootsAnswer.value("dromos").toList().size(), 3);
    EXPECT_EQ(emails(rootsAnswer), (QStringList{"ann@example.org", "bob@example.org"}));
    EXPECT_EQ(paths(rootsAnswer), (QStringList{"/home/ann/Docs", "/home/bob/Secret"}));
}

} // namespace
