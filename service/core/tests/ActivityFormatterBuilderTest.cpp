// The service's activity display records: class texts filled from an activity's
// arguments, the two tables merged, and the tables the project ships.
#include "service/core/KRActivityFormatterBuilder.h"

#include "core/records/KRActivityInfo.h"
#include "platform/PropertyList.h"
#include "service/core/PathUtils.h"
#include "service/core/tests/StoreTestSupport.h"
#include "testing/LogRecorder.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <optional>

namespace {

// Builds one class entry with the three keys used by the tables these tests write. The title comes
// back through getSummary() and the message through getMessage(); the severity is the same in each
// entry and no check here reads it.
QVariantMap entry(const QString& title, const QString& message)
{
    return {{"severity", 102}, {"titleFmt", title}, {"msgFmt", message}};
}

// A failed write is reported without ending the test. Writing under a name already used replaces
// the earlier table, which the format test relies on in each of its rounds.
QString writeTable(const QString& folder, const QString& name, const QVariantMap& table)
{
    const QString path = folder + QLatin1Char('/') + name;
    EXPECT_TRUE(PropertyList::writeFile(path, table, 0644));
    return path;
}

// The position in the list is the index a format uses: "{0}" takes the first element. An empty
// list leaves nothing to fill a placeholder from.
KRActivityInfo activity(const QString& classId, const QVariantList& arguments)
{
    return KRActivityInfo::activityInfoWithClassId(classId, arguments);
}

// KAVRO_SOURCE_DIR has to be a string literal, because it is joined with the literal after it at
// compile time. The tables are thus read from the source tree, not from a copy.
const QString kShippedActivities = QStringLiteral(KAVRO_SOURCE_DIR "/service/resources/ActivityClasses.plist");
const QString kShippedErrors = QStringLiteral(KAVRO_SOURCE_DIR "/service/resources/ConnectionErrors.plist");

} // namespace

// A brace takes the next character as the index and swallows the one after that, so each argument
// replaces three characters. With "a" and "b", "{12}" becomes "b" for "{1", loses the "2" where a
// closing brace would stand, and keeps "}", giving "b}". By the same rule "{0" at the very end
// fails, as no third character follows.
TEST(ActivityFormatterBuilderTest, FormatsAreFilledFromTheArgumentsByOneDigitIndexes)
{
    const QString folder = freshFolder(QStringLiteral("tables"));
    // The rows fill these members by position, so a new member must keep the order in step with
    // every row.
    const struct {
        const char* name;
        QString message;
        QVariantList arguments;
        std::optional<QString> expected; // none: no record
    } cases[] = {
        {"verbatim without a brace, whatever the arguments", "Plain text", {"a"}, QString("Plain text")},
        {"arguments in any order", "{1} of {0}", {"a", "b"}, QString("b of a")},
        {"one digit only: the brace stays", "{12}", {"a", "b"}, QString("b}")},
        {"the character after the digit is dropped", "[{0)]", {"a"}, QString("[a]")},
        {"a non-digit selects the first argument", "{x}", {"a", "b"}, QString("a")},
        {"a brace at the end", "end {", {"a"}, std::nullopt},
        {"a brace and a digit at the end", "end {0", {"a"}, std::nullopt},
        {"an argument that is missing", "{1}", {"a"}, std::nullopt},
        {"no arguments at all", "{0} failed", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeTable(folder, QStringLiteral("ActivityClasses.plist"),
                                        {{"Activity.Test", entry(QStringLiteral("Title"), c.message)}});
        // The builder reads its tables while it is constructed, so the table has to be written
        // before this line. The empty second path is itself logged as an error, which is why the
        // recorder starts only afterwards.
        const KRActivityFormatterBuilder builder(path, QString());
        LogRecorder log;
        const std::optional<ActivityFormatter> formatter =
            builder.activityFormatterForActivity(activity(QStringLiteral("Activity.Test"), c.arguments));
        // A format that cannot be filled must not throw to the caller: the result is empty and
        // exactly one matching error line is logged. The pattern leaves the exception's name and
        // reason open.
        if (!c.expected) {
            EXPECT_FALSE(formatter);
            EXPECT_EQ(log.lines().filter(QRegularExpression(QStringLiteral(
                          "^KRActivityFormatterBuilder\\|ERROR\\|Exception caught\\. Exception name = \\w+\\. "
                          "Exception reason = .+\\.$"))).size(),
                      1);
            continue;
        }
        // Unlike the checks above, this one ends the whole test, because the next lines read
        // through the optional.
        ASSERT_TRUE(formatter);
        EXPECT_EQ(formatter->getMessage(), *c.expected);
        EXPECT_EQ(formatter->getSummary(), QStringLiteral("Title"));
    }
}

TEST(ActivityFormatterBuilderTest, ConnectionErrorsWinAndEachMissingTableOrClassIsLogged)
{
    const QString folder = freshFolder(QStringLiteral("tables"));
    // The second class is in both tables, and the third has text where a dictionary belongs. That
    // bad entry does not stop the table from loading; it is reported only when its class is asked
    // for.
    const QString activities = writeTable(folder, QStringLiteral("ActivityClasses.plist"),
                                          {{"Activity.A", entry("A", "activity {0}")},
                                           {"ConnectionError.GenericError", entry("old", "old {0}")},
                                           {"Activity.NotADictionary", QStringLiteral("text")}});
    const QString errors = writeTable(folder, QStringLiteral("ConnectionErrors.plist"),
                                      {{"ConnectionError.GenericError", entry("Cannot connect", "{0}")}});
    const KRActivityFormatterBuilder builder(activities, errors);
    // The entry from the errors table gives "down"; had the activities table won, the text would
    // be "old down".
    EXPECT_EQ(builder.activityFormatterForActivity(activity("ConnectionError.GenericError", {"down"}))->getMessage(),
              QStringLiteral("down"));
    EXPECT_EQ(builder.activityFormatterForActivity(activity("Activity.A", {"x"}))->getMessage(),
              QStringLiteral("activity x"));

    // Started after the successful lookups, so the list below must match in content and order: the
    // unknown class, the entry that is no dictionary, then the two tables that could not be found.
    LogRecorder log;
    EXPECT_FALSE(builder.activityFormatterForActivity(activity("Activity.Unknown", {"x"})));
    EXPECT_FALSE(builder.activityFormatterForActivity(activity("Activity.NotADictionary", {"x"})));
    // Constructing the builder is enough to log both missing tables. It does not throw, and the
    // object stays usable.
    const KRActivityFormatterBuilder withoutTables(folder + QStringLiteral("/missing.plist"), QString());
    EXPECT_EQ(log.lines(),
              (QStringList{
                  "KRActivityFormatterBuilder|ERROR|Activity class not found for classId = Activity.Unknown",
                  "KRActivityFormatterBuilder|ERROR|Exception caught. Exception name = NSInvalidArgumentException. "
                  "Exception reason = The class entry of Activity.NotADictionary is not a dictionary.",
                  "KRActivityFormatterBuilder|ERROR|Failed to load activity classes from path " + folder
                      + "/missing.plist",
                  "KRActivityFormatterBuilder|ERROR|Cannot get the bundle path for ConnectionErrors.plist"}));
    // Placed after the log comparison, since looking up an unknown class logs a line of its own.
    // Without tables each class is unknown.
    EXPECT_FALSE(withoutTables.activityFormatterForActivity(activity("Activity.A", {"x"})));
}

TEST(ActivityFormatterBuilderTest, TheDateIsTheLocalTimeOfTheStamp)
{
    const QString folder = freshFolder(QStringLiteral("tables"));
    const KRActivityFormatterBuilder builder(
        writeTable(folder, QStringLiteral("ActivityClasses.plist"), {{"Activity.A", entry("A", "a")}}), QString());
    KRActivityInfo info = activity("Activity.A", {});
    // The stamp is made in the system's own zone, so the expected text is the same wherever the
    // test runs. The single digits 5 and 9 also show that minutes and seconds are padded to "05"
    // and "09".
    const QDateTime stamp(QDate(2026, 12, 14), QTime(14, 5, 9), QTimeZone::systemTimeZone());
    info.setTimeStamp(stamp);
    EXPECT_EQ(builder.activityFormatterForActivity(info)->getDate(), QStringLiteral("2026-12-14 14:05:09"));
}

// Every activity the service raises has texts, and each fills from the arguments the
// service gives it: a folder or file, and for a few a count after it.
TEST(ActivityFormatterBuilderTest, TheShippedTablesFormatTheServicesActivities)
{
    // Started before the builder, so that trouble in loading the tables also breaks the empty-log
    // check at the end.
    LogRecorder log;
    const KRActivityFormatterBuilder builder(kShippedActivities, kShippedErrors);
    const QVariantMap activities = PropertyList::readFile(kShippedActivities).toMap();
    // The keys come straight from the file and not from the builder, so an entry the builder
    // cannot use is found. Two arguments are given, so a format that asks for "{2}" fails here.
    for (auto it = activities.cbegin(); it != activities.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_TRUE(builder.activityFormatterForActivity(activity(it.key(), {"/home/ann/Photos", 2})));
    }
    // Keeps the loop above from passing on an empty or shortened table. As a lower bound it lets
    // classes be added freely.
    EXPECT_GE(activities.size(), 56);
    // The rows also cover arguments that the text leaves out: UpgradeRequired gets three, and its
    // message shows only the first two.
    const struct {
        QString classId;
        QVariantList arguments;
        QString message;
    } cases[] = {
        {"Activity.FileBackedUpFailedFileNotPresent", {"/home/ann/a.txt"},
         "/home/ann/a.txt could not be backed up because it no longer exists."},
        {"Activity.ShareNoLongerAvailableSyncState", {"Photos"},
         "Photos is no longer shared with you; its synchronization stopped."},
        {"Activity.FailedToSynchronizeBecauseAlreadyAdded", {}, "The folder is already backed up or synchronized."},
        {"Activity.FolderRestoredWithLinksAsFiles", {"/home/ann/Photos", 2},
         "/home/ann/Photos was restored. Links leading outside it came back as files holding their targets: 2."},
        {"ConnectionError.GenericError", {"Dromo or network is down"}, "Dromo or network is down"},
        {"ConnectionError.UpgradeRequired", {"2.1", "1.0,2.0", "http://updates.example.org/fw.bin"},
         "This computer speaks protocol 2.1; the appliance speaks 1.0,2.0."},
        {"ConnectionError.AuthenticationFailed", {}, "The appliance did not accept this computer's key."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.classId.toStdString());
        const std::optional<ActivityFormatter> formatter = builder.activityFormatterForActivity(activity(c.classId, c.arguments));
        ASSERT_TRUE(formatter);
        EXPECT_EQ(formatter->getMessage(), c.message);
    }
    EXPECT_EQ(log.lines(), QStringList());
}

// The service finds the tables beside its own folder, as built here.
TEST(ActivityFormatterBuilderTest, AFailedUploadIsDescribedByItsActivitysMessage)
{
    // doInit() takes an argument vector like that of main(), with writable strings and a null at
    // the end, so the path is held in a byte array whose buffer can be handed out. It must run
    // before failureText(), which is given no table paths.
    QByteArray executable(KAVRO_BINARY_DIR "/service/KavroService");
    char* argv[] = {executable.data(), nullptr};
    PathUtils::getInstance()->doInit(argv);
    const KRActivityInfo failed =
        KRActivityInfo::activityInfoWithClassId(Activity_FileBackedUpFailedOfNetworkError, QStringLiteral("/home/ann/a.txt"));
    EXPECT_EQ(KRActivityFormatterBuilder::failureText(failed),
              QStringLiteral("/home/ann/a.txt could not be backed up because of a network error."));
    // A class without texts still names what failed.
    EXPECT_EQ(KRActivityFormatterBuilder::failureText(activity(QStringLiteral("Activity.Unheard"), {})),
              QStringLiteral("Activity.Unheard"));
}
