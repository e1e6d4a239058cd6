/*
 * Fills the stores under the test's root, lets a second process load the same files and then
 * reloads them here, so that data crosses the process border twice and by file alone. The
 * comparison runs on the text of ServiceStores::summary(): the peer must print exactly the text
 * taken here, and its own additions must show up in a summary built afterwards. The order matters:
 * the first stores are gone before the peer starts, and the last ones are opened after it has
 * ended.
 */
#include <gtest/gtest.h>

#include "service/core/tests/StoreSummary.h"
#include "service/core/tests/StoreTestSupport.h"
#include "testing/ChildProcess.h"
#include "testing/WaitFor.h"


// Every store written by one process is read back by a fresh process under the same
// root, and what that process changes is read back here.
TEST(StoresRestart, AFreshProcessReadsEveryStore)
{
    QString written;
    {
        // Lives in a block of its own, so its destructors have run before the peer opens the same
        // files.
        ServiceStores stores;
        stores.config.setClientId(QStringLiteral("CLIENT-1"));
        stores.config.addUser(QStringLiteral("ann"), QStringLiteral("USER-ANN"));
        stores.config.addDromo(QStringLiteral("SER1"), QByteArray::fromHex("a1b2c3"), QStringLiteral("ann"));
        stores.config.setLastSelectedDromo(QStringLiteral("SER1"), QStringLiteral("ann"));
        stores.alerts.addAlert(AlertInfo::alertInfoWithClassId(QStringLiteral("Alert.One"), QVariant(QStringList{})));
        stores.alerts.addAlert(AlertInfo::alertInfoWithClassId(kProblemFilesAlertClassId, QVariant(QStringList{"501"})));
        stores.activities.addActivities({KRActivityInfo::activityInfoWithClassId(QStringLiteral("Activity.One")),
                                         KRActivityInfo::activityInfoWithClassId(QStringLiteral("Activity.Two"))});
        stores.webUsers.webUserCreated(QStringLiteral("ann@example.org"), 5);
        KRProblemFileInfo file;
        file.setFilePath(QStringLiteral("/Users/ann/locked"));
        file.setProblemType(8);
        stores.problemFiles.updateProblemFiles({file}, QStringLiteral("501"));
        stores.dataStore.setLastCompletedDate(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
        stores.dataStore.setEnableWebAccessForNewBackups(false);
        // Becomes the third value of the data line: 1 here, and 0 in the last summary once the
        // peer has cleared the flag.
        stores.dataStore.setDiskFull(true, ServiceStores::kSerial);
        stores.dataStore.setBootVolumeCreationDate(QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC));
        written = stores.summary();
    }
    // Every kind of record made it into the summary.
    for (const char* part : {"client CLIENT-1", "user ann USER-ANN SER1=a1b2c3/0", "Alert.One", "Activity.Two",
                             "webuser ann@example.org 2 1", "problem 501 /Users/ann/locked 8",
                             "data 2023-11-14T22:13:20Z 0 1 2020-09-13T12:26:40Z"})
        EXPECT_TRUE(written.contains(QLatin1String(part))) << part << "\n" << written.toStdString();

    // Its standard error goes to the test's own.
    QByteArray output;
    // A failed peer ends the test here, since the checks below need its output and its changes.
    ASSERT_EQ(ChildProcess::run(QStringLiteral(KAVRO_BINARY_DIR "/service/service_store_peer"), {}, testBudget(60000), &output), 0);
    EXPECT_EQ(QString::fromUtf8(output).trimmed(), written);

    ServiceStores reread;
    const QString after = reread.summary();
    for (const char* part : {"user peer USER-PEER SER7=0707/1", "Alert.FromPeer", "Activity.FromPeer",
                             "webuser ann@example.org 2 0", "problem 502 /peer/file 1",
                             "data 2023-11-14T22:13:20Z 0 0 2020-09-13T12:26:40Z"})
        EXPECT_TRUE(after.contains(QLatin1String(part))) << part << "\n" << after.toStdString();
    // Adding the user peer must not disturb the record of ann that was already there.
    EXPECT_TRUE(after.contains(QLatin1String("user ann USER-ANN SER1=a1b2c3/0")));

    // Every store file holds keys, addresses or paths: owner only.
    const QString history = Paths::location(Paths::HistoryFolder);
    // fileMode() gives 0 for a file it cannot stat, so that case fails the comparison too.
    for (const QString& name : QDir(history).entryList(QDir::Files))
        EXPECT_EQ(fileMode(history + QLatin1Char('/') + name), 0600u) << name.toStdString();
    // The configuration is opened from the product support folder, so it gets a check of its own.
    EXPECT_EQ(fileMode(reread.config.getFileName()), 0600u);
}
