/*
 * Exercises the service's persistent key-value store through its setters and getters, and checks
 * the file it leaves by unarchiving ServiceDataStore.data directly. Each test works in a folder of
 * its own name, so none reads what another wrote. Where it matters that a value reached the disk,
 * a second store is set to the same folder and reads it back, which rules out the first store's
 * memory as the source.
 */
#include <gtest/gtest.h>

#include "platform/SequentialCoder.h"
#include "service/core/KRServiceDataStore.h"
#include "service/core/tests/StoreTestSupport.h"

#include <QThread>

#include <thread>

namespace {

// Reads the file past the store's getters. QVariant::toMap() turns a root object that is not a map
// into an empty map, so a test that needs the file to be there has to check that separately.
QVariantMap storedData(const QString& folder)
{
    return SequentialArchive::unarchiveObjectWithData(fileBytes(folder + QStringLiteral("/ServiceDataStore.data"))).toMap();
}

} // namespace

TEST(KRServiceDataStore, DefaultsWithoutAFile)
{
    const QString folder = freshFolder(QStringLiteral("datadefaults"));
    KRServiceDataStore store;
    // Before the path is set, too.
    EXPECT_TRUE(store.getEnableWebAccessForNewBackups());
    store.setPath(folder);
    EXPECT_TRUE(store.getEnableWebAccessForNewBackups());
    EXPECT_TRUE(store.getLastCompletedDate().isNull());
    EXPECT_TRUE(store.getBootVolumeCreationDate().isNull());
    EXPECT_FALSE(store.getDiskSpaceLowForDromo(QStringLiteral("SER1")));
    EXPECT_FALSE(store.getDiskFullForDromo(QStringLiteral("SER1")));
    // 4294967295 is -1 in 32 unsigned bits: no user or group has been set yet.
    EXPECT_EQ(store.getCurrentUserId(), 4294967295u);
    EXPECT_EQ(store.getCurrentGroupId(), 4294967295u);
    // Neither setPath() nor the getters may create the file; it appears with the first change.
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/ServiceDataStore.data")));
}

TEST(KRServiceDataStore, WebAccessDefaultIsPerUser)
{
    const QString folder = freshFolder(QStringLiteral("datawebaccess"));
    InstalledRecordingBridge client;
    KRServiceDataStore store;
    store.setPath(folder);
    store.setCurrentUserId(501);
    store.setEnableWebAccessForNewBackups(false);
    EXPECT_FALSE(store.getEnableWebAccessForNewBackups());
    // One key holds a map from user id to choice, so the false of user 501 does not decide for
    // anyone else.
    EXPECT_EQ(storedData(folder).value(QStringLiteral("webAccessForNewBackups")).toMap(), (QVariantMap{{"501", false}}));
    store.setCurrentUserId(KRServiceDataStore::kNoId);
    EXPECT_TRUE(store.getEnableWebAccessForNewBackups()); // entry "-1": none
    store.setEnableWebAccessForNewBackups(true);
    EXPECT_EQ(storedData(folder).value(QStringLiteral("webAccessForNewBackups")).toMap(),
              (QVariantMap{{"501", false}, {"-1", true}}));
    // Exactly two events for two changes: switching the user id and reading the value send
    // nothing.
    EXPECT_EQ(client.bridge->events(), (QStringList{"enableWebAccessForNewBackupsChanged: 0",
                                                    "enableWebAccessForNewBackupsChanged: 1"}));
    EXPECT_EQ(fileMode(folder + QStringLiteral("/ServiceDataStore.data")), 0600u);
}

TEST(KRServiceDataStore, DiskSpaceStates)
{
    const QString folder = freshFolder(QStringLiteral("datadisk"));
    const QString path = folder + QStringLiteral("/ServiceDataStore.data");
    KRServiceDataStore store;
    store.setPath(folder);

    struct Step {
        bool full;
        bool low;
        QStringList keys;
    };
    // The steps share one store, so each starts from what the last one left. In the third,
    // setDiskFull(false) takes DromoDiskFull_SER1 away and setDiskSpaceLow(true) adds the other
    // key: false removes a key instead of storing false.
    const Step steps[] = {
        {true, false, {"DromoDiskFull_SER1"}},
        {true, false, {"DromoDiskFull_SER1"}}, // twice: one key, written again
        {false, true, {"DromoDiskSpaceLow_SER1"}},
        {false, false, {}},
        {false, false, {}}, // NO on an absent key only writes the file
    };
    for (const Step& step : steps) {
        // With the file deleted before each setter, its return proves that this setter wrote it.
        // It also proves a full write from memory: in the first step setDiskSpaceLow(false) has to
        // bring back the DromoDiskFull_SER1 key written before the second deletion.
        QFile::remove(path);
        store.setDiskFull(step.full, QStringLiteral("SER1"));
        ASSERT_TRUE(QFile::exists(path));
        QFile::remove(path);
        store.setDiskSpaceLow(step.low, QStringLiteral("SER1"));
        ASSERT_TRUE(QFile::exists(path));
        EXPECT_EQ(storedData(folder).keys(), step.keys);
        EXPECT_EQ(store.getDiskFullForDromo(QStringLiteral("SER1")), step.full);
        EXPECT_EQ(store.getDiskSpaceLowForDromo(QStringLiteral("SER1")), step.low);
        EXPECT_FALSE(store.getDiskFullForDromo(QStringLiteral("SER2")));
    }
}

TEST(KRServiceDataStore, ClearDropsEverything)
{
    const QString folder = freshFolder(QStringLiteral("dataclear"));
    InstalledRecordingBridge client;
    KRServiceDataStore store;
    store.setPath(folder);
    const QDateTime completed = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    store.setLastCompletedDate(completed);
    store.setDiskFull(true, QStringLiteral("SER1"));
    store.setEnableWebAccessForNewBackups(false);
    EXPECT_EQ(client.bridge->events().first(), QStringLiteral("lastCompletedDateChanged: 2023-11-14T22:13:20Z"));

    store.clear();
    EXPECT_TRUE(store.getLastCompletedDate().isNull());
    EXPECT_FALSE(store.getDiskFullForDromo(QStringLiteral("SER1")));
    EXPECT_TRUE(store.getEnableWebAccessForNewBackups());
    // The date, the disk-full key and the web access map are still on disk, so after clear()
    // memory and file differ until the next setter.
    EXPECT_EQ(storedData(folder).size(), 3); // nothing written by clear itself

    const QDateTime boot = QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC);
    store.setBootVolumeCreationDate(boot);
    // The next change writes memory as it stands, one key, and the three old ones go from the
    // disk.
    EXPECT_EQ(storedData(folder), (QVariantMap{{"kBootVolumeCreationDate", boot}}));

    KRServiceDataStore reread;
    reread.setPath(folder);
    EXPECT_EQ(reread.getBootVolumeCreationDate(), boot);
    EXPECT_TRUE(reread.getLastCompletedDate().isNull());
}

TEST(KRServiceDataStore, UnreadableFileIsKeptAsideAndLaterChangesAreKept)
{
    const QString folder = freshFolder(QStringLiteral("databad"));
    const QString path = folder + QStringLiteral("/ServiceDataStore.data");
    // Two kinds of damage: bytes that are no archive, and a readable archive whose root is a list
    // where a map is expected.
    const QByteArray damaged[] = {QByteArray("garbage"),
                                  SequentialArchive::archivedDataWithRootObject(QVariantList{1, 2})};
    for (const QByteArray& bytes : damaged) {
        // Starting each round with an empty folder keeps the count of files kept aside at one.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        writeBytes(path, bytes);
        ::chmod(QFile::encodeName(path).constData(), 0755);
        KRServiceDataStore store;
        store.setPath(folder);
        EXPECT_TRUE(store.getData().isEmpty());
        const QStringList aside = filesStartingWith(folder, QStringLiteral("ServiceDataStore.data.unreadable-"));
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(fileBytes(folder + QLatin1Char('/') + aside.first()), bytes);

        store.setDiskFull(true, QStringLiteral("SER1"));
        KRServiceDataStore reread;
        reread.setPath(folder);
        EXPECT_TRUE(reread.getDiskFullForDromo(QStringLiteral("SER1")));
    }
}

TEST(KRServiceDataStore, ConcurrentChangesLeaveAConsistentFile)
{
    const QString folder = freshFolder(QStringLiteral("datahammer"));
    KRServiceDataStore store;
    store.setPath(folder);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 40; ++i) {
                // Thread and loop number make each serial unique, for example S2-17, so the
                // threads share only the completion date's key.
                const QString serial = QStringLiteral("S%1-%2").arg(t).arg(i);
                store.setDiskFull(true, serial);
                store.setDiskSpaceLow(i % 2 == 0, serial);
                store.setLastCompletedDate(QDateTime::fromSecsSinceEpoch(1700000000 + i, Qt::UTC));
                store.getEnableWebAccessForNewBackups();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    const QVariantMap data = store.getData();
    // 240 disk-full keys, 120 disk-low keys (only even i store one) and the single date: 361
    // entries.
    EXPECT_EQ(data.size(), 6 * 40 + 6 * 20 + 1);
    KRServiceDataStore reread;
    reread.setPath(folder);
    // Equality shows that the last write to disk was not an older state overtaking a newer one.
    EXPECT_EQ(reread.getData(), data);
}
