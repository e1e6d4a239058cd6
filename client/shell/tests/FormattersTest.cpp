/*
 * Runs the alert and activity formatter builders on class tables written to a temporary folder and
 * compares the records they return with hand-worked texts, images and dates. Small helpers make
 * the table entries, alerts and activities; a builder is constructed from a table path, then asked
 * for a record, which is empty when the class or its format cannot be used. Where logging matters,
 * a recorder is created just before the calls under test, so its lines belong to those calls
 * alone. Other tests compare and sort records directly, and the last one asks the shared builder
 * instances, which use the client's own tables.
 */
#include "client/controls/ImageFactory.h"
#include "client/shell/KRActivityFormatterBuilder.h"
#include "client/shell/KRAlertFormatterBuilder.h"
#include "core/util/ArraySorting.h"
#include "platform/PropertyList.h"
#include "testing/LogRecorder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <ctime>
#include <optional>

namespace {

// An invalid severity and an absent titleArgs leave their keys out of the entry altogether, so
// tests can tell a missing value from a bad one. Passing a QVariant that holds 42 as titleArgs,
// for example, still stores the key.
QVariantMap entry(const QVariant& severity, const QString& title, const QString& message,
                  const std::optional<QVariant>& titleArgs = std::nullopt)
{
    QVariantMap map{{QStringLiteral("titleFmt"), title}, {QStringLiteral("msgFmt"), message}};
    if (severity.isValid())
        map.insert(QStringLiteral("severity"), severity);
    if (titleArgs)
        map.insert(QStringLiteral("titleArgs"), *titleArgs);
    return map;
}

// A class table written into a folder of the test's own.
class Tables {
public:
    // Returns the path even when writing fails, since the expectation only records the failure.
    // Writing the same name twice in one Tables object replaces the earlier table.
    QString write(const QString& name, const QVariantMap& classes)
    {
        const QString path = m_folder.filePath(name);
        EXPECT_TRUE(PropertyList::writeFile(path, classes, 0644));
        return path;
    }

private:
    // Removes the folder and its tables when the Tables object goes, so a returned path is good
    // only while that object lives.
    QTemporaryDir m_folder;
};

// The string list becomes a QVariantList with one entry per argument and is then wrapped in a
// single QVariant, so the arguments travel as one list value. The fake id is what alert records
// are later compared by.
AlertInfo alert(const QString& classId, const QStringList& arguments, const QString& fakeId = QString())
{
    AlertInfo info = AlertInfo::alertInfoWithClassId(classId, QVariant(QVariant::fromValue(arguments).toList()));
    info.setFakeId(fakeId);
    return info;
}

// The default time stamp is evaluated afresh at each call, so activities made without one carry
// the current UTC time. Tests that look at dates pass their own.
KRActivityInfo activity(const QString& classId, const QStringList& arguments,
                        const QDateTime& stamp = QDateTime::currentDateTimeUtc())
{
    return KRActivityInfo::activityInfoWithClassId(classId, stamp, QVariant::fromValue(arguments).toList(),
                                                   QString(), false);
}

// The 25 classes whose first argument comes in the appliance's Windows-legal form.
const QStringList kClassesWithFolderNames{
    "Appliance.FileChange.Add", "Appliance.FileChange.Delete", "Appliance.FileChange.Edit",
    "Appliance.FileChange.Restore", "FileMover.FileOpError.Download", "FilePanel.RestoreConfirm",
    "FileSharing.CreateBackup", "FileSharing.ProblemFiles", "FileSharing.ProblemFolder",
    "FileSharing.ShareAvailableLocally", "FileSharing.ShareAvailableOnWeb", "FileSharing.ShareChangeError",
    "FileSharing.ShareDeleted", "FileSharing.ShareUpdated", "PurgeDeleted.ConfirmMultiple",
    "PurgeDeleted.ConfirmSingleFile", "PurgeDeleted.ConfirmSingleFolder", "PurgeVersions.ConfirmMultiple",
    "PurgeVersions.ConfirmSingleFile", "PurgeVersions.ConfirmSingleFolder", "SharingPanel.NotifyDelete",
    "Undelete.ConfirmMultiple", "Undelete.ConfirmSingleFile", "WatchedFolder.PathTooLong",
    "WatchedFolder.ProblemFilesDetected"};

// The classes the service raises itself, with the arguments it gives them.
const QList<QPair<QString, QStringList>> kServiceAlerts{
    {"KavroNode.DiskFull", {}},
    {"KavroNode.DiskSpaceLow", {"4", "101"}},
    {"FileMover.FileOpError.PendingChanges", {"/home/u/Docs/a.txt", "1200000000"}},
    {"WatchedFolder.ProblemFilesDetected", {"1000", "3", "Docs"}},
    {"KavroService.ConfigurationDamaged", {"/var/lib/kavro/Config.plist.damaged"}}};

} // namespace

// Each format serves as both title and message, in an alert and in an activity, so four texts are
// checked against one expected string. The entries have no titleArgs, and the results show that
// title and message then both draw on the full argument list.
TEST(Formatters, PlaceholdersFillTitlesAndMessagesOrGiveNoRecord)
{
    struct Case {
        QString format;
        QStringList arguments;
        std::optional<QString> expected; // none: no record
    };
    // An index is the single character after the opening brace, and the character after that is
    // consumed as the closing one whatever it is. So "{12}" takes argument 1 and leaves the last
    // brace, giving "b}", and "{0)" gives "a". A character that is no digit counts as 0, hence
    // "[a]" for "[{x}]". An index past the arguments, or a format that ends before both characters
    // are read, gives no record. Surplus arguments are ignored.
    const QList<Case> cases{
        {"Plain text, no placeholder", {}, "Plain text, no placeholder"},
        {"Plain text", {"a", "b"}, "Plain text"},
        {"{1} of {0}", {"a", "b"}, "b of a"},
        {"{12}", {"a", "b"}, "b}"},
        {"[{x}]", {"a", "b"}, "[a]"},
        {"{0)", {"a"}, "a"},
        {"{2} missing", {"a", "b"}, std::nullopt},
        {"ends in {", {"a"}, std::nullopt},
        {"ends in {0", {"a"}, std::nullopt},
    };
    Tables tables;
    QVariantMap alerts, activities;
    for (int i = 0; i < cases.size(); ++i) {
        // The case number is part of the class id, which lets the second loop find the entry for
        // its case again.
        alerts.insert(QStringLiteral("Alert.%1").arg(i), entry(100, cases[i].format, cases[i].format));
        activities.insert(QStringLiteral("Activity.%1").arg(i), entry(100, cases[i].format, cases[i].format));
    }
    const KRAlertFormatterBuilder alertBuilder(tables.write("AlertClasses.plist", alerts));
    // The connection error table is written empty, so the activity builder has just the classes of
    // this test.
    const KRActivityFormatterBuilder activityBuilder(tables.write("ActivityClasses.plist", activities),
                                                     tables.write("ConnectionErrors.plist", {}));
    for (int i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // A new recorder for each case, made after the builders, keeps construction and earlier
        // cases out of the counts below.
        LogRecorder log;
        const auto alertRecord = alertBuilder.alertFormatterForAlert(alert(QStringLiteral("Alert.%1").arg(i), c.arguments));
        const auto activityRecord =
            activityBuilder.activityFormatterForActivity(activity(QStringLiteral("Activity.%1").arg(i), c.arguments));
        if (!c.expected) {
            EXPECT_FALSE(alertRecord) << c.format.toStdString();
            EXPECT_FALSE(activityRecord) << c.format.toStdString();
            // One line is expected from the alert builder and one from the activity builder. The
            // filter starts at the level, because the name in front of it differs between the two,
            // and stops before the reason, which depends on the case.
            EXPECT_EQ(log.lines().filter(QStringLiteral("|ERROR|Exception caught. Exception name = NSRangeException. "
                                                        "Exception reason = "))
                          .size(),
                      2)
                << log.lines().join('\n').toStdString();
            // The records are empty here and must not reach the dereferences below.
            continue;
        }
        ASSERT_TRUE(alertRecord) << c.format.toStdString();
        ASSERT_TRUE(activityRecord) << c.format.toStdString();
        EXPECT_EQ(alertRecord->getSummary(), *c.expected);
        EXPECT_EQ(alertRecord->getMessage(), *c.expected);
        EXPECT_EQ(activityRecord->getSummary(), *c.expected);
        EXPECT_EQ(activityRecord->getMessage(), *c.expected);
        // A format that can be filled must log nothing at all, even when arguments are left over.
        EXPECT_EQ(log.lines(), QStringList());
    }
}

// titleArgs is a comma-separated list of argument indexes. The title's placeholders count within
// the selected arguments, in the order listed, and the message's placeholders count within what is
// left.
TEST(Formatters, TitleArgumentsSelectTheTitlesArgumentsAndLeaveTheRestToTheMessage)
{
    struct Case {
        QVariant titleArgs;
        QString title, message;
        QStringList arguments;
        std::optional<QPair<QString, QString>> expected;
    };
    // With "2" and x, y, z the title sees only z and the message sees x, y, so {0} means z in one
    // and x in the other. With "2,0" and a, b, c the title sees c, a and the message only b.
    // Spaces around an index are ignored: " 1 , 0" selects b, a, so "{1}-{0}" gives "a-b".
    // Selected values are taken from the message by value and not by position, which is why the
    // second case yields y.
    const QList<Case> cases{
        {"2", "Folder {0}", "{0} failed", {"x", "y", "z"}, {{"Folder z", "x failed"}}},
        // Every occurrence of a used argument leaves the message's arguments.
        {"2", "Folder {0}", "{0} failed", {"z", "y", "z"}, {{"Folder z", "y failed"}}},
        {"2,0", "{0}/{1}", "{0}", {"a", "b", "c"}, {{"c/a", "b"}}},
        {" 1 , 0", "{1}-{0}", "{0}", {"a", "b", "c"}, {{"a-b", "c"}}},
        // A placeholder beyond the list, an entry beyond the arguments, a list that is no text.
        {"2", "{1}", "{0}", {"a", "b", "c"}, std::nullopt},
        {"5", "{0}", "{0}", {"a", "b", "c"}, std::nullopt},
        {42, "{0}", "{0}", {"a", "b", "c"}, std::nullopt},
    };
    Tables tables;
    QVariantMap classes;
    for (int i = 0; i < cases.size(); ++i)
        classes.insert(QStringLiteral("Alert.%1").arg(i), entry(101, cases[i].title, cases[i].message, cases[i].titleArgs));
    const KRAlertFormatterBuilder builder(tables.write("AlertClasses.plist", classes));
    for (int i = 0; i < cases.size(); ++i) {
        const auto record = builder.alertFormatterForAlert(alert(QStringLiteral("Alert.%1").arg(i), cases[i].arguments));
        // Both sides are reduced to whether they hold a value. Once they agree, a record implies
        // an expected pair, so the dereferences below are valid.
        ASSERT_EQ(bool(record), bool(cases[i].expected)) << "case " << i;
        if (record) {
            EXPECT_EQ(record->getSummary(), cases[i].expected->first) << "case " << i;
            EXPECT_EQ(record->getMessage(), cases[i].expected->second) << "case " << i;
        }
    }
}

// Both arguments contain an encoded colon, so the results show which position was decoded as well
// as for which classes.
TEST(Formatters, TheFirstArgumentOfTheTwentyFiveClassesIsDecodedAndNoOtherIs)
{
    Tables tables;
    QVariantMap classes;
    // Alert.Other has the same entry as the listed classes but is not one of them, which makes it
    // the control for the undecoded case.
    for (const QString& classId : kClassesWithFolderNames + QStringList{"Alert.Other"})
        classes.insert(classId, entry(100, "{0}", "{0}|{1}"));
    const KRAlertFormatterBuilder builder(tables.write("AlertClasses.plist", classes));
    // The comparison includes the order of the ids, so reordering either list fails here even when
    // the members agree.
    EXPECT_EQ(builder.getAlertTypesContainingFolderNames(), kClassesWithFolderNames);
    const QStringList arguments{"/Docs/Q1%3A Plan", "a%3Ab"};
    for (const QString& classId : kClassesWithFolderNames) {
        const auto record = builder.alertFormatterForAlert(alert(classId, arguments));
        ASSERT_TRUE(record) << classId.toStdString();
        // The title and the message both show the decoded first argument, while the second one
        // keeps its %3A.
        EXPECT_EQ(record->getSummary(), QStringLiteral("/Docs/Q1: Plan")) << classId.toStdString();
        EXPECT_EQ(record->getMessage(), QStringLiteral("/Docs/Q1: Plan|a%3Ab")) << classId.toStdString();
    }
    EXPECT_EQ(builder.alertFormatterForAlert(alert("Alert.Other", arguments))->getMessage(),
              QStringLiteral("/Docs/Q1%3A Plan|a%3Ab"));
    // A name that would decode into a way out of its folder is shown as it came.
    EXPECT_EQ(builder.alertFormatterForAlert(alert("FileSharing.ShareDeleted", {"/Docs/a%2Fb", "x"}))->getSummary(),
              QStringLiteral("/Docs/a%2Fb"));
}

// One table feeds both builders, so alerts and activities are held to the same mapping from
// severity to image.
TEST(Formatters, SeverityChoosesTheImagesAndMissingOrUnknownValuesCountAsError)
{
    // 100 and 103 share the information image, and a number given as text, "101", counts like the
    // number 101. A number outside the known ones, a word and an absent severity all end at the
    // error image. The invalid QVariant makes the entry helper leave the key out.
    const struct {
        QVariant severity;
        QString image;
    } cases[] = {{100, "AlertInfo"},      {103, "AlertInfo"},     {"101", "AlertWarning"}, {101, "AlertWarning"},
                 {102, "AlertError"},     {999, "AlertError"},    {"high", "AlertError"},  {QVariant(), "AlertError"}};
    Tables tables;
    QVariantMap classes;
    for (int i = 0; i < int(std::size(cases)); ++i)
        classes.insert(QStringLiteral("Class.%1").arg(i), entry(cases[i].severity, "t", "m"));
    const KRAlertFormatterBuilder alerts(tables.write("AlertClasses.plist", classes));
    const KRActivityFormatterBuilder activities(tables.write("ActivityClasses.plist", classes), QString());
    ImageFactory* images = ImageFactory::getInstance();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const QString classId = QStringLiteral("Class.%1").arg(i);
        // The two sizes of an image differ only in the suffix of their file name.
        const QImage small = images->imageFromBundle(cases[i].image + "_16_16.tif");
        const QImage large = images->imageFromBundle(cases[i].image + "_64_64.tif");
        // Two null images compare equal, so without these size checks a picture that failed to
        // load could make the comparisons below pass.
        ASSERT_EQ(small.size(), QSize(16, 16));
        ASSERT_EQ(large.size(), QSize(64, 64));
        const auto alertRecord = alerts.alertFormatterForAlert(alert(classId, {}));
        const auto activityRecord = activities.activityFormatterForActivity(activity(classId, {}));
        // The small image is used in lists and the large one beside the message, under different
        // getter names for alerts and activities.
        EXPECT_EQ(alertRecord->getImage(), small) << i;
        EXPECT_EQ(alertRecord->getMessageImage(), large) << i;
        EXPECT_EQ(activityRecord->getListImage(), small) << i;
        EXPECT_EQ(activityRecord->getAlertImage(), large) << i;
    }
}

// The zone is set to one whose time differs from GMT, since in a GMT zone both kinds of date would
// come out the same and the test would prove nothing.
TEST(Formatters, AlertDatesAreWrittenInGmtAndActivityDatesCompactInLocalTime)
{
    // A null result means the variable was not set, which the end of the test needs to know to
    // restore that state and not leave an empty value.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "America/New_York");
    // The C library keeps its zone data until told to read the variable again, so this follows the
    // change of TZ.
    tzset();
    Tables tables;
    const QVariantMap classes{{"Class.A", entry(100, "t", "m")}};
    const KRAlertFormatterBuilder alerts(tables.write("AlertClasses.plist", classes));
    const KRActivityFormatterBuilder activities(tables.write("ActivityClasses.plist", classes), QString());

    AlertInfo stamped = alert("Class.A", {});
    stamped.setTimeStamp(QDateTime(QDate(2007, 5, 3), QTime(14, 5, 9), Qt::UTC));
    // Local time in New York would be 10:05:09 on this date, so 14:05:09 shows that the alert
    // keeps GMT.
    EXPECT_EQ(alerts.alertFormatterForAlert(stamped)->getDate(), QStringLiteral("2007-05-03 14:05:09"));

    // Read after the zone is switched, so that today and yesterday are calendar days in New York.
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime today(now.date(), QTime(0, 0, 30));
    const QDateTime yesterday(now.date().addDays(-1), QTime(23, 59, 1));
    // Built without a zone argument, so it is local time. It becomes 18:05:09 in UTC when passed
    // on, and the formatter has to bring it back to 14:05:09.
    const QDateTime older(QDate(2007, 5, 3), QTime(14, 5, 9));
    // The word replaces the date by calendar day and not by hours elapsed: 00:00:30 is still
    // today, and 23:59:01 on the day before is already yesterday.
    EXPECT_EQ(activities.activityFormatterForActivity(activity("Class.A", {}, today.toUTC()))->getDate(),
              QStringLiteral("Today 00:00:30"));
    EXPECT_EQ(activities.activityFormatterForActivity(activity("Class.A", {}, yesterday.toUTC()))->getDate(),
              QStringLiteral("Yesterday 23:59:01"));
    EXPECT_EQ(activities.activityFormatterForActivity(activity("Class.A", {}, older.toUTC()))->getDate(),
              QStringLiteral("2007-05-03 14:05:09"));
    // The environment belongs to the whole process, so later tests would run in New York time if
    // this were not put back.
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    // Makes the C library take up the restored zone as well.
    tzset();
}

// Covers the ways a lookup can fail, and checks the log as one ordered list, so moving a call in
// this test also moves its expected line.
TEST(Formatters, MissingTablesAndUnknownClassesAreLoggedAndGiveNoRecord)
{
    Tables tables;
    // GenericError stands in both tables with different texts, so the result shows which one wins.
    // Activity.Broken has text where a dictionary belongs, which is logged differently from an
    // unknown class.
    const QString activityTable = tables.write("ActivityClasses.plist", {{"Activity.A", entry(100, "old", "old")},
                                                                        {"ConnectionError.GenericError", entry(102, "old", "old")},
                                                                        {"Activity.Broken", QStringLiteral("text")}});
    const QString errorTable = tables.write("ConnectionErrors.plist", {{"ConnectionError.GenericError",
                                                                       entry(102, "Cannot connect", "{0}")}});
    // Only the folder matters here: x.plist is written to obtain a path, and none.plist is never
    // created.
    const QString missing = QDir(tables.write("x.plist", {})).filePath("../none.plist");

    // Started before the builders, because a table that cannot be loaded is part of the expected
    // log.
    LogRecorder log;
    const KRActivityFormatterBuilder merged(activityTable, errorTable);
    // The message "down" comes from the format "{0}" of the connection error table, so that entry
    // replaced the one reading "old".
    EXPECT_EQ(merged.activityFormatterForActivity(activity("ConnectionError.GenericError", {"down"}))->getMessage(),
              QStringLiteral("down"));
    EXPECT_FALSE(merged.activityFormatterForActivity(activity("Activity.Unknown", {})));
    EXPECT_FALSE(merged.activityFormatterForActivity(activity("Activity.Broken", {})));
    // Each of the two paths gives its own error line, so failing on the first does not keep the
    // builder from trying the second.
    const KRActivityFormatterBuilder halfMissing(QString(), missing);
    const KRAlertFormatterBuilder noAlerts(missing);
    // A builder without its table gives no record, and this lookup adds no "not found" line for
    // Class.A: the failed load is the only line noAlerts brings.
    EXPECT_FALSE(noAlerts.alertFormatterForAlert(alert("Class.A", {})));
    const KRAlertFormatterBuilder alerts(tables.write("AlertClasses.plist", {{"Class.A", entry(100, "t", "m")}}));
    EXPECT_FALSE(alerts.alertFormatterForAlert(alert("Class.B", {})));
    EXPECT_EQ(log.lines(),
              (QStringList{"KRActivityFormatterBuilder|ERROR|Activity class not found for classId = Activity.Unknown",
                           "KRActivityFormatterBuilder|ERROR|Exception caught. Exception name = NSInvalidArgumentException. "
                           "Exception reason = The class entry of Activity.Broken is not a dictionary.",
                           "KRActivityFormatterBuilder|ERROR|Cannot get the bundle path for ActivityClasses.plist",
                           "KRActivityFormatterBuilder|ERROR|Failed to load activity classes from path " + missing,
                           "KRAlertFormatterBuilder|ERROR|Failed to load alert classes from path " + missing,
                           "KRAlertFormatterBuilder|ERROR|Alert class not found for classId = Class.B"}));
}

// The class and the arguments differ between the records on purpose, so only the fake id can make
// them equal.
TEST(Formatters, AlertRecordsAreTheSameAlertByFakeIdWithoutRegardToCase)
{
    AlertFormatter record;
    record.setAlertInfo(alert("Class.A", {}, "ab12-CD"));
    AlertFormatter other;
    other.setAlertInfo(alert("Class.B", {"x"}, "AB12-cd"));
    // The same rule holds for a record, an alert and a bare id string. The last string differs in
    // its final letter and must not match.
    EXPECT_TRUE(record.isEqual(other));
    EXPECT_TRUE(record.isEqual(alert("Class.C", {}, "AB12-CD")));
    EXPECT_TRUE(record.isEqual(QStringLiteral("ab12-cd")));
    EXPECT_FALSE(record.isEqual(QStringLiteral("ab12-ce")));
    // indexOf compares with the equality operator, so finding a record in a list follows the fake
    // id rule too.
    QList<AlertFormatter> list{other};
    EXPECT_EQ(list.indexOf(record), 0);
}

// Two rules stand above the chosen column: the problem files alert stays on top in both
// directions, and a missing value counts as the smallest.
TEST(Formatters, SortingKeepsTheProblemFilesAlertFirstAndMissingValuesFirst)
{
    // No day leaves the time stamp unset and a null summary stays null, which gives the record
    // that lacks both values.
    auto record = [](const QString& classId, const QString& summary, std::optional<int> day) {
        AlertFormatter formatter;
        AlertInfo info = alert(classId, {}, summary);
        if (day)
            info.setTimeStamp(QDateTime(QDate(2020, 1, *day), QTime(12, 0), Qt::UTC));
        formatter.setAlertInfo(info);
        formatter.setSummary(summary);
        formatter.setMessage(summary.isNull() ? QString() : summary.toLower());
        return formatter;
    };
    // The problem files alert has the latest day and the last letter, so its place at the top
    // cannot come from either column. The other days are 1 for B, 2 for a and 3 for b.
    const QList<AlertFormatter> alerts{record("Class.A", "b", 3), record(kProblemFilesAlertClassId, "z", 9),
                                       record("Class.A", "B", 1), record("Class.A", QString(), std::nullopt),
                                       record("Class.A", "a", 2)};
    // Takes the list by value, so every call starts from the same unsorted order.
    auto order = [](QList<AlertFormatter> list, const QString& column, bool ascending) {
        ArraySorting::sortUsingSelectorPassingSortOrder(list, AlertFormatter::comparisonForColumn(column), ascending);
        QStringList summaries;
        for (const AlertFormatter& formatter : list)
            summaries << (formatter.getSummary().isNull() ? QStringLiteral("<none>") : formatter.getSummary());
        return summaries;
    };
    // Ascending puts the undated record before day 1; descending below reverses everything except
    // the fixed first entry.
    EXPECT_EQ(order(alerts, "date", true), (QStringList{"z", "<none>", "B", "a", "b"}));
    EXPECT_EQ(order(alerts, "date", false), (QStringList{"z", "b", "a", "B", "<none>"}));
    // Capital B comes before a, so the comparison is by character code and not alphabetical
    // without regard to case.
    EXPECT_EQ(order(alerts, "summary", true), (QStringList{"z", "<none>", "B", "a", "b"}));
    EXPECT_EQ(order(alerts, "summary", false), (QStringList{"z", "b", "a", "B", "<none>"}));
    EXPECT_EQ(AlertFormatter::comparisonForColumn("description"), &AlertFormatter::descriptionComparison);
    // An unknown column gives a null member pointer, which must be checked for before it is called
    // or passed to a sort.
    EXPECT_EQ(AlertFormatter::comparisonForColumn("image"), nullptr);

    ActivityFormatter early, late;
    early.setActivityInfo(activity("Activity.A", {}, QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC)));
    early.setMessage("b");
    late.setActivityInfo(activity("Activity.A", {}, QDateTime(QDate(2020, 1, 2), QTime(0, 0), Qt::UTC)));
    late.setMessage("a");
    // The comparison is called through the member pointer without the sort, so the sign is the
    // ascending one: 1 January is before 2 January.
    EXPECT_EQ((early.*ActivityFormatter::comparisonForColumn("date"))(late), -1);
    // Only messages are set on these two, so for activities the summary column is ordered by
    // message: "b" after "a" gives 1.
    EXPECT_EQ((early.*ActivityFormatter::comparisonForColumn("summary"))(late), 1);
    // The default record has no message and counts as smaller.
    EXPECT_EQ(early.summaryComparison(ActivityFormatter()), 1);
}

// Adding a class to the lists above without an entry in the client's table fails here, as does a
// format that asks for more arguments than are given.
TEST(Formatters, TheClientsTablesCoverEveryClassTheServiceAndTheApplianceRaise)
{
    KRAlertFormatterBuilder* alerts = KRAlertFormatterBuilder::getInstance();
    for (const QString& classId : kClassesWithFolderNames) {
        const auto record = alerts->alertFormatterForAlert(alert(classId, {"/Docs/a%3Ab", "3", "Docs"}));
        ASSERT_TRUE(record) << classId.toStdString();
        EXPECT_FALSE(record->getSummary().isEmpty() || record->getMessage().isEmpty()) << classId.toStdString();
    }
    // Each class gets exactly its listed arguments. DiskFull has none, so its texts must do
    // without placeholders.
    for (const auto& [classId, arguments] : kServiceAlerts)
        EXPECT_TRUE(alerts->alertFormatterForAlert(alert(classId, arguments))) << classId.toStdString();
    const auto problemFiles = alerts->alertFormatterForAlert(alert(kProblemFilesAlertClassId, {"1000", "3", "Docs"}));
    // The title takes the third argument and the message the second; the first, "1000", appears in
    // neither text.
    EXPECT_EQ(problemFiles->getSummary(), QStringLiteral("Problem files in Docs"));
    EXPECT_EQ(problemFiles->getMessage(), QStringLiteral("3 files cannot be backed up. Open Problem Files to see them."));

    // Two arguments are passed to every class, so a placeholder above {1} in one of these entries
    // would give no record.
    KRActivityFormatterBuilder* activities = KRActivityFormatterBuilder::getInstance();
    for (const QString& classId : {ConnectionError_AuthenticationFailed, ConnectionError_GenericError,
                                   ConnectionError_UnknownError, ConnectionError_UpgradeRequired,
                                   Activity_FileBackedUp, Activity_FileRestoreFailedBecauseOfPendingChanges})
        EXPECT_TRUE(activities->activityFormatterForActivity(activity(classId, {"a", "b"}))) << classId.toStdString();
}
