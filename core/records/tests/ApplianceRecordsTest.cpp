/*
 * Pins down the dictionary, coded and text forms of the alert, appliance, client, session, user,
 * health and work records. Every test builds its own records, so no state passes between tests and
 * their order is free. The first test gives expectRecordPattern one full sample for each of five
 * classes; the others take up what a full sample can't show, such as defaults, numbers out of
 * range and keys that are written but not read back. For ClientHealthInfo and ClientWorkInfo the
 * dictionary form and the coded form carry different fields, so each form is checked separately.
 */
#include "RecordChecks.h"

#include "core/records/AlertInfo.h"
#include "core/records/ApplianceInfo.h"
#include "core/records/ClientHealthInfo.h"
#include "core/records/ClientInfo.h"
#include "core/records/ClientWorkInfo.h"
#include "core/records/SessionInfo.h"
#include "core/records/UserInfo.h"

// In the order lists a bare name stands for a field coded as an object and ":i" for a 32-bit
// integer. The last list names the plain number fields, which have no unset state: an untouched
// record still writes them as 0, while a text that was never given leaves its key out. The coded
// form has no keys, so moving a field in an encoder makes stored archives unreadable or wrong.
TEST(ApplianceRecords, RecordPattern)
{
    {
        SCOPED_TRACE("AlertInfo");
        expectRecordPattern<AlertInfo>(
            {{"id", "A1"}, {"action", 1}, {"alertType", 3}, {"arguments", QVariantList{"x", "y z"}},
             {"classId", "WatchedFolder.ProblemFilesDetected"}, {"timestamp", utc(1000000000)}, {"fakeId", "F-1"}},
            {"id", "action:i", "alertType:i", "arguments", "classId", "timestamp", "fakeId"}, {"action", "alertType"});
    }
    {
        SCOPED_TRACE("ApplianceInfo");
        // The id "007" must stay a text: taken as a number it would come back as 7 and no longer
        // match the sample.
        expectRecordPattern<ApplianceInfo>(
            {{"id", "007"}, {"action", 2}, {"diskFree", 1000}, {"diskUsed", 2000}, {"name", "Home"},
             {"numClients", 3}, {"numFiles", 4}, {"serviceState", "ServiceOK"}},
            {"id", "action:i", "diskFree:i", "diskUsed:i", "name", "numClients:i", "numFiles:i", "serviceState"},
            {"action", "diskFree", "diskUsed", "numClients", "numFiles"});
    }
    {
        SCOPED_TRACE("ClientInfo");
        expectRecordPattern<ClientInfo>(
            {{"id", "C1"}, {"action", 0}, {"keyExchangeData", "k"}, {"name", "Mac"}, {"platform", "Mac OS X"},
             {"protocolVersion", "2.1"}, {"publicKey", "pk"}, {"timezone", "CET"}},
            {"id", "action:i", "keyExchangeData", "name", "platform", "protocolVersion", "publicKey", "timezone"},
            {"action"});
    }
    {
        SCOPED_TRACE("SessionInfo");
        expectRecordPattern<SessionInfo>({{"action", 0}, {"keyExchangeData", "12345678901234567890"}},
                                         {"id", "action:i", "keyExchangeData"}, {"action"});
    }
    {
        // The guid sample is 1 << 40, or 1099511627776, too wide for 32 bits. It is coded as an
        // object, as its bare name in the order list shows, so it isn't cut to an integer field.
        SCOPED_TRACE("UserInfo");
        // The serial text is coded before the account number, unlike the key order.
        expectRecordPattern<UserInfo>(
            {{"id", "U1"}, {"action", 3}, {"clientId", "C1"}, {"email", "a@b.c"}, {"keyExchangeData", "k"},
             {"name", "Ann"}, {"publicKey", "pk"}, {"serviceAccountId", 42}, {"dromoId", "S123"},
             {"guid", qlonglong(1) << 40}},
            {"id", "action:i", "clientId", "email", "keyExchangeData", "name", "publicKey", "dromoId",
             "serviceAccountId", "guid"},
            {"action"});
    }
}

TEST(ApplianceRecords, AlertTypesFactoriesAndEquality)
{
    // 4 and -1 lie just outside the known range 0 to 3 and must fall back to "Unknown" rather than
    // fail.
    const std::pair<qint32, const char*> types[] = {
        {0, "Alert"}, {1, "Assert"}, {2, "Release"}, {3, "Activity"}, {4, "Unknown"}, {-1, "Unknown"}};
    for (const auto& [type, text] : types) {
        AlertInfo alert;
        alert.setAlertType(type);
        EXPECT_EQ(alert.getAlertTypeAsString(), text);
    }

    // The factory without a type leaves it at 0, which reads as "Alert". The time stamp isn't
    // filled in either, so "timestamp" is missing from the keys below, as are "id" and "fakeId".
    const AlertInfo made = AlertInfo::alertInfoWithClassId("Class.A", QVariantList{"x"});
    EXPECT_EQ(made.getAlertType(), 0);
    EXPECT_FALSE(made.getTimeStamp().isValid());
    EXPECT_EQ(keysOf(made.hashtable()), "action,alertType,arguments,classId");
    EXPECT_EQ(AlertInfo::alertInfoWithClassId("Class.A", 2, {}).getAlertType(), 2);

    // The two alerts differ in class id and arguments, so only the shared fake id can make them
    // equal. The comparison respects case: "F1" and "f1" are different alerts.
    AlertInfo a = made, b = AlertInfo::alertInfoWithClassId("Class.B", {});
    a.setFakeId("F1");
    b.setFakeId("F1");
    EXPECT_TRUE(a.isEqual(b)); // the fake id decides, not the class id
    b.setFakeId("f1");
    EXPECT_FALSE(a.isEqual(b));
    // Two alerts without a fake id aren't equal, so a missing fake id can't merge unrelated
    // alerts.
    EXPECT_FALSE(AlertInfo().isEqual(AlertInfo()));
    InfoObject other;
    other.setId(a.getId());
    EXPECT_FALSE(a.isEqual(other));
}

TEST(ApplianceRecords, CodifiedServiceState)
{
    // The codes run from 1 to 13 and the match is exact: "serviceok" gives 0 where "ServiceOK"
    // gives 6. Unknown, empty and null states all share the code 0, so 0 can't tell them apart.
    const std::pair<QString, qint32> states[] = {
        {"ErrorRefused", 1},  {"ErrorAuth", 2},      {"ErrorServer", 3},     {"ErrorDNS", 4},
        {"ErrorNetwork", 5},  {"ServiceOK", 6},      {"ErrorNone", 7},       {"ErrorPending", 8},
        {"ErrorUnverified", 9}, {"ErrorRejected", 10}, {"ErrorRevoked", 11}, {"ErrorDuplicated", 12},
        {"ErrorIllegal", 13}, {"serviceok", 0},      {"", 0},                {QString(), 0},
    };
    for (const auto& [state, code] : states) {
        ApplianceInfo appliance;
        appliance.setServiceState(state);
        EXPECT_EQ(appliance.getCodifiedServiceState(), code) << state.toStdString();
    }
}

TEST(ApplianceRecords, HealthReportWritesAndReadsDifferentKeys)
{
    ClientHealthInfo report;
    report.setId("C1");
    report.setName("Mac");
    report.setProtocolRev("3");
    report.setDomainName("lan");
    report.setHomeDromoSerialNumber("S1");
    report.setSecurityRev("2");
    report.setIPAddress("10.0.0.2");
    // 8 << 20 is 8388608; the value has to come back as the same 64-bit number after the
    // dictionary is read.
    report.setMemory(qlonglong(8) << 20);
    report.setAttachedMonitors(QVariantMap{{"M1", "/Users/ann"}});

    const QVariantMap written = report.hashtable();
    // These four were set above, yet the dictionary form has no such keys. A receiver that looks
    // for them in a written report finds nothing.
    for (const char* key : {"commProtocolRev", "domainName", "homeDromoSerialNumber", "securityRev"})
        EXPECT_FALSE(written.contains(key)) << key;
    EXPECT_EQ(written.value("name"), QVariant("Mac"));
    EXPECT_EQ(written.value("ipAddress"), QVariant("10.0.0.2"));

    // Read back, the name is lost; the reader's own keys are taken.
    QVariantMap incoming = written;
    // The writer left these keys out, so the values read below can come only from this insert: the
    // domain is "home", not the "lan" set on the report.
    incoming.insert({{"commProtocolRev", "4"}, {"domainName", "home"}, {"securityRev", "5"}});
    const ClientHealthInfo read = ClientHealthInfo::clientHealthInfoWithDictionary(incoming);
    EXPECT_TRUE(read.getName().isNull());
    EXPECT_EQ(read.getCommProtocolRev(), "4");
    EXPECT_EQ(read.getDomainName(), "home");
    EXPECT_EQ(read.getMemory(), QVariant(qlonglong(8) << 20));

    // The coded form keeps all 21 fields.
    const QVariant back =
        SequentialArchive::unarchiveObjectWithData(SequentialArchive::archivedDataWithRootObject(codableVariant(report)));
    // The result is null when the archive holds another class, hence the ASSERT before the pointer
    // is used.
    const auto* decoded = codableFromVariant<ClientHealthInfo>(back);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->getName(), "Mac");
    EXPECT_EQ(decoded->getCommProtocolRev(), "3");
    EXPECT_EQ(decoded->getHomeDromoSerialNumber(), "S1");
    EXPECT_EQ(decoded->getSecurityRev(), "2");
    EXPECT_EQ(decoded->getId(), "C1");
    // Comparing dictionaries can't notice the loss of a field the dictionary form omits, which is
    // why the revisions and the serial number are read through their getters first.
    EXPECT_EQ(decoded->hashtable(), written);
}

TEST(ApplianceRecords, HealthReportDescription)
{
    // An unset field shows as "(null)" here, not as the "<nil>" other records use, and the text
    // has no line for id or action.
    EXPECT_EQ(ClientHealthInfo().description(),
              "Attached monitors = (null)\nCurrent user = (null)\nDate = (null)\nDate installed = (null)\n"
              "Description = (null)\nDisk capacity = (null)\nDisk usage = (null)\nIP Address = (null)\n"
              "Memory = (null)\nModel = (null)\nName = (null)\nOS version = (null)\nSerial Number = (null)\n"
              "Software version = (null)\nRuntime version = (null)\nThermal status = (null)\nUptime = (null)\n");
    // The id is set only to show that it stays out of the text. The date utc(0) must print as the
    // epoch with its offset, and the runtime text passes through unchanged.
    ClientHealthInfo report;
    report.setId("hidden");
    report.setUptime(3600);
    report.setDate(utc(0));
    report.setRuntimeRev("Not applicable");
    const QString text = report.description();
    EXPECT_TRUE(text.contains("Uptime = 3600\n"));
    EXPECT_TRUE(text.contains("Date = 1970-01-01 00:00:00 +0000\n"));
    EXPECT_TRUE(text.contains("Runtime version = Not applicable\n"));
    EXPECT_FALSE(text.contains("hidden"));
}

TEST(ApplianceRecords, WorkItemKeepsItsFieldsOnlyInItsDictionaryForm)
{
    // "result" and the second entry of "args" are numbers among texts, so the comparison also
    // shows that values keep their types through reading and writing.
    const QVariantMap sample{{"id", "W1"},        {"action", 0},           {"args", QVariantList{"a", 1}},
                             {"confirm", true},   {"method", "syncagent.fileGet"},
                             {"result", 5},       {"dest", "d"}};
    const ClientWorkInfo work = ClientWorkInfo::clientWorkInfoWithDictionary(sample);
    EXPECT_EQ(work.hashtable(), sample);
    EXPECT_EQ(work.getMethod(), "syncagent.fileGet");
    EXPECT_TRUE(work.getConfirm());
    // The text has only the base's two lines, so the method and arguments of a work item must be
    // read from its dictionary.
    EXPECT_EQ(work.description(), "id = W1\naction = None\n");
    // "confirm" is a plain flag and is written even when nobody set it; the other fields appear
    // only once given.
    EXPECT_EQ(keysOf(ClientWorkInfo().hashtable()), "action,confirm");

    // Its coded form is the base's alone.
    expectCodedOrder(work, {"id", "action:i"});
}
