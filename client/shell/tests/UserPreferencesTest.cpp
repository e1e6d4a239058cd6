// The client's per-user settings: the defaults written at first start, the answers for
// missing keys, entries changed one at a time, and the 10 s save timer's single write.
#include "client/shell/UserPreferences.h"

#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "testing/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The notification setting written for an action that has none: the action's English text.
QVariantMap defaultSetting(const QString& speakText)
{
    return {{"soundPref", 2}, {"dockBounceIcon", false}, {"speakTextValue", speakText}};
}

// Tests compare the whole file with this map, so a default key added to or dropped from the
// written file must change here too. Keys answered without being stored, such as
// softwareSetupWasProcessed, don't belong in it.
const QVariantMap kDefaults{
    {"shareAvailable", defaultSetting("A shared folder is available.")},
    {"shareDeleted", defaultSetting("A shared folder was removed.")},
    {"shareUpdated", defaultSetting("A shared folder was updated.")},
    {"onNewAlert", defaultSetting("Kavro has a new alert.")},
    {"onLoggingLevel", QVariantMap{{"0", 30}, {"1", 30}, {"2", 30}}},
    {"updateRemainder", QVariantMap{{"updateRemainderInterval", 2}}},
};

// Each test gets its own temporary folder and a clock that it moves itself. The kavro subfolder
// doesn't exist at the start: a test that needs a file in place creates the folder first, the
// others leave that to UserPreferences.
class UserPreferencesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This comes before a test constructs its UserPreferences, so the save timer runs on the
        // time given to Clock::advance and not on real seconds.
        Clock::useTestClock();
        path = folder.path() + QStringLiteral("/kavro/UserPrefs.plist");
    }
    // The clock is set through static calls and outlives the fixture, so later tests in the same
    // process need the system clock back.
    void TearDown() override { Clock::useSystemClock(); }

    QVariantMap onDisk() const { return PropertyList::readFile(path).toMap(); }
    // Every write replaces the file, so a new write shows as a new inode.
    ino_t inode() const
    {
        struct stat status {};
        // A file that can't be examined gives 0, which differs from the inode of a written file.
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
    }

    QTemporaryDir folder;
    QString path;
};

TEST_F(UserPreferencesTest, TheFirstStartWritesTheDefaultsForTheUserAlone)
{
    EXPECT_EQ(UserPreferences::defaultPrefsPath(),
              Paths::location(Paths::UserSupportFolder) + QStringLiteral("/UserPrefs.plist"));
    UserPreferences prefs(path);
    EXPECT_FALSE(prefs.isDirty());
    EXPECT_EQ(onDisk(), kDefaults);
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    // The mask keeps the permission bits and drops the file type, which st_mode also holds.
    EXPECT_EQ(status.st_mode & 07777, 0600u); // it may hold the restore password
    ASSERT_EQ(::stat(QFile::encodeName(folder.path() + QStringLiteral("/kavro")).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);

    // None of the defaults on disk holds the two setup flags, so these are the answers for missing
    // keys: false for seen, but true for processed.
    EXPECT_FALSE(prefs.getSoftwareSetupWasSeen());
    EXPECT_TRUE(prefs.getSoftwareSetupWasProcessed());
    EXPECT_FALSE(prefs.getPasswordWasSet());
    EXPECT_FALSE(prefs.getEmailAddress().isValid());
    EXPECT_EQ(prefs.getUpdateRemainderInterval(), 2);
    EXPECT_FALSE(prefs.getUpdateRemainderLastDay().isValid());
    EXPECT_EQ(prefs.getLoggingLevel(1), 30);
    // Level 7 is neither stored nor among the defaults, so it reads as 0, while 0 to 2 have a
    // default of 30.
    EXPECT_EQ(prefs.getLoggingLevel(7), 0);
}

TEST_F(UserPreferencesTest, AFileMissingOnlyTheReminderGetsItInMemoryUntilTheNextChange)
{
    QVariantMap stored = kDefaults;
    stored.remove("updateRemainder");
    // False is the opposite of the answer for a missing key, so reading it back shows that the
    // stored value was used.
    stored.insert("softwareSetupWasProcessed", false);
    ASSERT_TRUE(QDir().mkpath(folder.path() + QStringLiteral("/kavro")));
    ASSERT_TRUE(PropertyList::writeFile(path, stored, 0600));
    const ino_t before = inode();

    UserPreferences prefs(path);
    EXPECT_EQ(prefs.getUpdateRemainderInterval(), 2);
    EXPECT_FALSE(prefs.getSoftwareSetupWasProcessed());
    EXPECT_EQ(inode(), before);

    // The change is to an unrelated key, yet the write it causes 10 s later also carries the
    // reminder that was only in memory until then.
    prefs.setSoftwareSetupWasSeen(true);
    Clock::advance(10);
    QVariantMap expected = stored;
    expected.insert("softwareSetupWasSeen", true);
    expected.insert("updateRemainder", QVariantMap{{"updateRemainderInterval", 2}});
    EXPECT_EQ(onDisk(), expected);
}

TEST_F(UserPreferencesTest, AStoredLevelOfZeroReadsAsMissing)
{
    // Level 0 is stored as 0 and level 2 is left out. Both become 30, while the 40 of level 1
    // stays.
    QVariantMap stored = kDefaults;
    stored.insert("onLoggingLevel", QVariantMap{{"0", 0}, {"1", 40}});
    ASSERT_TRUE(QDir().mkpath(folder.path() + QStringLiteral("/kavro")));
    ASSERT_TRUE(PropertyList::writeFile(path, stored, 0600));

    UserPreferences prefs(path);
    EXPECT_EQ(prefs.getLoggingLevel(0), 30);
    EXPECT_EQ(prefs.getLoggingLevel(1), 40);
    // The file already holds the filled-in levels with no clock advance or synchronize, unlike a
    // missing reminder, which waits for the next change.
    EXPECT_EQ(onDisk().value("onLoggingLevel"), QVariant(QVariantMap{{"0", 30}, {"1", 40}, {"2", 30}}));
}

TEST_F(UserPreferencesTest, OneEntryChangesAndTheOthersStay)
{
    UserPreferences prefs(path);
    prefs.setSoundPref(UserPreferences::PlaySound, kPrefsShareDeleted);
    // No default exists for this action, so its entry gets the one value set here and its sound
    // setting stays invalid.
    prefs.setDockBounceIcon(true, QStringLiteral("custom"));
    prefs.setUpdateRemainderLastDay(733000);
    prefs.setUpdateRemainderInterval(4);
    // The level comes first and the key second: 10 is stored under "2".
    prefs.setLoggingLevel(10, 2);
    prefs.setPassword(QString(""));
    // Writes the pending changes now; the test clock hasn't moved, so the timer can't have done
    // it.
    prefs.synchronize();

    QVariantMap expected = kDefaults;
    expected.insert("shareDeleted", QVariantMap{{"soundPref", 1}, {"dockBounceIcon", false},
                                                {"speakTextValue", "A shared folder was removed."}});
    expected.insert("custom", QVariantMap{{"dockBounceIcon", true}});
    expected.insert("updateRemainder", QVariantMap{{"updateRemainderInterval", 4}, {"updateRemainderLastDay", 733000}});
    expected.insert("onLoggingLevel", QVariantMap{{"0", 30}, {"1", 30}, {"2", 10}});
    expected.insert("userPassword", QString(""));
    EXPECT_EQ(onDisk(), expected);
    EXPECT_EQ(prefs.getSpeakTextValueForAction(kPrefsShareDeleted), QVariant(QStringLiteral("A shared folder was removed.")));
    EXPECT_FALSE(prefs.getSoundPrefForAction(QStringLiteral("custom")).isValid());
}

TEST_F(UserPreferencesTest, ChangesWithinTenSecondsMakeOneWrite)
{
    UserPreferences prefs(path);
    // The constructor has already written the defaults, so this is the inode of a real file to
    // compare with.
    const ino_t first = inode();
    prefs.setEmailAddress(QStringLiteral("ann@example.org"));
    Clock::advance(4);
    prefs.setKavroServerName(QStringLiteral("Den"));
    // This makes 9.9 s since the first change and 5.9 s since the second, just short of the save.
    Clock::advance(5.9);
    EXPECT_EQ(inode(), first);
    EXPECT_FALSE(onDisk().contains("emailAddress"));

    // The write comes 10 s after the first change. If the second change restarted the timer, it
    // would come only at 14 s and the checks below would fail.
    Clock::advance(0.1);
    const ino_t second = inode();
    EXPECT_NE(second, first);
    EXPECT_EQ(onDisk().value("emailAddress"), QVariant(QStringLiteral("ann@example.org")));
    EXPECT_EQ(onDisk().value("serverName"), QVariant(QStringLiteral("Den")));
    EXPECT_FALSE(prefs.isDirty());
    // Nothing changed: no write.
    Clock::advance(30);
    EXPECT_EQ(inode(), second);
}

TEST_F(UserPreferencesTest, ADamagedFileGivesTheDefaultsAndIsReplaced)
{
    ASSERT_TRUE(QDir().mkpath(folder.path() + QStringLiteral("/kavro")));
    QFile damaged(path);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // The text ends after a key, with no value and no closing tags, so it can't be parsed as a
    // property list.
    damaged.write("<?xml version=\"1.0\"?><plist><dict><key>softwareSetupWasSeen</key>");
    // Closing flushes the buffered text to disk before UserPreferences reads the same path.
    damaged.close();

    UserPreferences prefs(path);
    EXPECT_FALSE(prefs.getSoftwareSetupWasSeen());
    // The defaults are on disk straight after construction, with no change made and no time
    // passed.
    EXPECT_EQ(onDisk(), kDefaults);
}

} // namespace
