/*
 * Checks three servlet classes end to end against a simulated appliance. The fixture starts the
 * simulator and points the servlets at it. Tables of cases then go through runCases, which scripts
 * the replies first, makes the calls in table order, and compares both the returned value and the
 * request the simulator recorded. Results are brought to QVariant form so that records, lists and
 * "nothing" can be compared in the same way. Further tests cover what the tables leave out:
 * missing arguments, faults, replies of the wrong shape, and texts that are empty but present.
 */
#include "service/protocol/ClientServlet.h"
#include "service/protocol/ConfigServlet.h"
#include "service/protocol/UserServlet.h"
#include "testing/ApplianceSimulator.h"
#include "testing/LogRecorder.h"

#include <gtest/gtest.h>

#include <QDebug>

#include <functional>
#include <optional>

// Readable values in failure messages.
void PrintTo(const QVariant& value, std::ostream* os)
{
    // The temporary QDebug writes into the string and is destroyed at the end of this statement,
    // so the text is complete when the next line reads it.
    QString text;
    QDebug(&text) << value;
    *os << text.toStdString();
}

namespace {

// The simulator's script and the servlets get this same key, and runCases expects each recorded
// request to be marked as authorized.
const QByteArray kKey = "servlet key";

// A record struct as the appliance sends it.
QVariantMap structNamed(const QString& id)
{
    // Both values depend on the id, so records built from different ids can be told apart: "S1"
    // gives the name "name of S1".
    return QVariantMap {{"id", id}, {"name", QStringLiteral("name of ") + id}};
}

// Fills the record through initWithDictionary, the same way expectRecord does, so test arguments
// hold what the class reads from a struct and not values set field by field.
template <class R>
R recordNamed(const QString& id)
{
    R record;
    record.initWithDictionary(structNamed(id));
    return record;
}

// Turns a returned record into a comparable value. An empty optional becomes an invalid QVariant,
// which differs from the map of a record that has no fields.
template <class R>
QVariant form(const std::optional<R>& record)
{
    return record ? QVariant(record->hashtable()) : QVariant();
}

// Keeps "no list" and "empty list" apart: an empty optional gives an invalid QVariant, while a
// present list without elements gives an empty QVariantList. The listRemoteUsers case and the
// failure test depend on that difference.
template <class R>
QVariant form(const std::optional<QList<R>>& records)
{
    if (!records)
        return QVariant();
    QVariantList forms;
    for (const R& record : *records)
        forms.append(record.hashtable());
    return forms;
}

// What a method should make of a reply: the record of its class read from the struct.
template <class R>
QVariant expectRecord(const QVariant& reply)
{
    // The expectation takes the struct through the record class and back, so it holds what the
    // class keeps of the reply and not the raw struct. A case therefore checks that the servlet
    // picked the right class and passed the reply on, not how the class reads single fields.
    R record;
    record.initWithDictionary(reply.toMap());
    return record.hashtable();
}

template <class R>
QVariant expectRecords(const QVariant& reply)
{
    // Keeps the order of the reply, so a servlet that returned the records in another order would
    // fail the comparison.
    QVariantList forms;
    for (const QVariant& element : reply.toList())
        forms.append(expectRecord<R>(element));
    return forms;
}

// One servlet method: what it sends, what the appliance answers, what it returns.
struct MethodCase {
    // Serves twice: as the key under which the reply is scripted, and as the name the recorded
    // request must carry.
    QString method;
    QVariant reply;
    // The parameters expected in the request, in wire order, which can differ from the argument
    // order of the C++ method.
    QVariantList params;
    // Makes the call and brings its outcome to a QVariant. Methods that return nothing end with an
    // explicit QVariant().
    std::function<QVariant(KRErrorInfo*)> call;
    QVariant result; // invalid: the method returns nothing
};

// Holds one simulator and the servlets that talk to it. The test framework builds a new fixture
// for each test, so recorded requests and scripts do not carry over from one test to the next.
class ServletMethodsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before the loop below, which asks the running simulator for its URL. The
        // default answer set here is replaced as soon as a test sets its own script.
        KAVRO_START_SIMULATOR(simulator, ApplianceSimulator::answering(QVariant(), kKey));
        for (ServletObject* servlet : servlets()) {
            servlet->setUrlAsString(simulator.url(QStringLiteral("/kavro/Session1")));
            servlet->setUserName(QStringLiteral("user-1"));
            servlet->setKey(kKey);
        }
    }

    // The pointers refer to members of the fixture, which keeps ownership; the list is only for
    // setting them up alike.
    QList<ServletObject*> servlets() { return {&config, &client, &user}; }

    // Every case against the simulator, which answers each method with the case's reply.
    void runCases(const QList<MethodCase>& cases)
    {
        // Starts from a fresh base script, so answers from an earlier call of runCases are not
        // kept.
        QJsonObject script = ApplianceSimulator::answering(QVariant(), kKey);
        QJsonObject methods;
        // A method that appears twice gets its answers in turn.
        for (const MethodCase& c : cases) {
            // A method not seen yet yields an empty array, so the first and later answers take the
            // same path. The two user.getFiles cases, for example, end up as one entry with two
            // answers in table order.
            QJsonArray answers = methods[c.method].toArray();
            answers.append(QJsonObject {{"value", ApplianceSimulator::tagged(c.reply)}});
            methods[c.method] = answers;
        }
        script["methods"] = methods;
        // The whole script is in place before the first call. The second loop has to run the cases
        // in the same order as the first one collected them, or repeated methods would get each
        // other's answers.
        simulator.setScript(script);

        for (const MethodCase& c : cases) {
            // Requests pile up over the cases, so each case is judged by the growth of the list:
            // with 4 recorded before the call, exactly 5 must be there after it.
            const qsizetype before = simulator.requests().size();
            // A new record for each case, so an error left by one case cannot show up in the next.
            // After a successful call it must still equal a default one.
            KRErrorInfo error;
            const QVariant result = c.call(&error);
            EXPECT_EQ(error, KRErrorInfo()) << c.method.toStdString() << "\n" << error.description().toStdString();
            EXPECT_EQ(result, c.result) << c.method.toStdString();
            const QList<QJsonObject> requests = simulator.requests();
            // An assertion and not an expectation, because last() below needs a non-empty list and
            // must return the request of this very case. On failure it leaves runCases, and the
            // remaining cases are not run.
            ASSERT_EQ(requests.size(), before + 1) << c.method.toStdString();
            const QJsonObject& request = requests.last();
            EXPECT_EQ(request["method"].toString(), c.method);
            // The recorded parameters are turned back from their tagged form into plain variants,
            // so both the types and the order of the arguments take part in the comparison.
            EXPECT_EQ(ApplianceSimulator::untagged(request["params"]), QVariant(c.params)) << c.method.toStdString();
            EXPECT_TRUE(request["authorized"].toBool()) << c.method.toStdString();
            // The servlets were given a URL with a leading "/kavro", yet the path is expected
            // without that part.
            EXPECT_EQ(request["path"].toString(), QStringLiteral("/Session1"));
        }
    }

    // Declared before the servlets, so it is destroyed after them.
    ApplianceSimulator simulator;
    ConfigServlet config;
    ClientServlet client;
    UserServlet user;
};

} // namespace

// Covers the configuration servlet with one case per method. Two cases stand out: the session call
// goes out under the "login." prefix although it is made on this servlet, and listRemoteUsers is
// answered with an empty list, which must come back as a present, empty list. The reply "true" to
// clientCreate is not passed on, as that method returns nothing.
TEST_F(ServletMethodsTest, ConfigurationMethods)
{
    const ClientInfo computer = recordNamed<ClientInfo>("C1");
    // The lists differ in length and ids, so a result taken from the wrong reply would not match.
    const QVariant clients = QVariantList {structNamed("C1"), structNamed("C2")};
    const QVariant users = QVariantList {structNamed("U1"), structNamed("U2"), structNamed("U3")};
    const QVariant versions = QVariantList {QStringLiteral("2.0"), QStringLiteral("2.1")};
    const QString url = QStringLiteral("http://10.0.0.2/kavro/S77");

    runCases({
        {"config.clientCreate", true, {"C1", computer.hashtable()},
         [&](KRErrorInfo* e) { config.clientCreate("C1", &computer, e); return QVariant(); }, QVariant()},
        {"config.getApplianceInfo", structNamed("A"), {},
         [&](KRErrorInfo* e) { return form(config.getApplianceInfo(e)); }, expectRecord<ApplianceInfo>(structNamed("A"))},
        {"config.getClientInfo", structNamed("C1"), {"C1"},
         [&](KRErrorInfo* e) { return form(config.getClientInfo("C1", e)); }, expectRecord<ClientInfo>(structNamed("C1"))},
        {"login.getSession", url, {}, [&](KRErrorInfo* e) { return config.getSession(e); }, url},
        {"config.getUserInfo", structNamed("U1"), {"U1"},
         [&](KRErrorInfo* e) { return form(config.getUserInfo("U1", e)); }, expectRecord<UserInfo>(structNamed("U1"))},
        {"config.listClients", clients, {}, [&](KRErrorInfo* e) { return form(config.listClients(e)); },
         expectRecords<ClientInfo>(clients)},
        {"config.listLocalUsers", users, {}, [&](KRErrorInfo* e) { return form(config.listLocalUsers(e)); },
         expectRecords<UserInfo>(users)},
        {"config.listProtocolVersions", versions, {}, [&](KRErrorInfo* e) { return config.listProtocolVersions(e); },
         versions},
        {"config.listRemoteUsers", QVariantList {}, {}, [&](KRErrorInfo* e) { return form(config.listRemoteUsers(e)); },
         QVariantList {}},
    });
}

// Each call leaves out one required argument, as a null QString, a null pointer or an invalid
// QVariant. The method must refuse it locally with other error -1, log the reason, and contact
// nobody.
TEST_F(ServletMethodsTest, MissingArgumentsSendNothing)
{
    // Valid objects for the arguments that are not under test, so the refusal can only come from
    // the one that is missing.
    const ClientInfo computer;
    const ShareInfo share;
    const QStringList paths;
    const QList<FileChangeInfo> changes;
    // Created before the calls, so that their log output is there to be searched afterwards.
    LogRecorder log;
    // Not every null text counts as missing. Here getFiles is refused for its null second
    // argument, while UserMethods passes null for the third or the fourth and the request is sent.
    const std::function<void(KRErrorInfo*)> calls[] = {
        [&](KRErrorInfo* e) { config.clientCreate(QString(), &computer, e); },
        [&](KRErrorInfo* e) { config.clientCreate("C1", nullptr, e); },
        [&](KRErrorInfo* e) { config.getClientInfo(QString(), e); },
        [&](KRErrorInfo* e) { config.getUserInfo(QString(), e); },
        [&](KRErrorInfo* e) { client.confirmFileOp(QVariant(), e); },
        [&](KRErrorInfo* e) { client.getMetadata(nullptr, e); },
        [&](KRErrorInfo* e) { client.listClientSubscriptions(QString(), e); },
        [&](KRErrorInfo* e) { client.reportChanges(QString(), &changes, e); },
        [&](KRErrorInfo* e) { client.reportChanges("S1", nullptr, e); },
        [&](KRErrorInfo* e) { client.setClientInfo(nullptr, e); },
        [&](KRErrorInfo* e) { client.unsubscribe(QString(), e); },
        [&](KRErrorInfo* e) { user.createShare(nullptr, "S0", e); },
        [&](KRErrorInfo* e) { user.createShare(&share, QString(), e); },
        [&](KRErrorInfo* e) { user.getFiles("S1", QString(), "a", QString(), e); },
        [&](KRErrorInfo* e) { user.getFileVersions("S1", QString(), e); },
        [&](KRErrorInfo* e) { user.postShare(QString(), &share, e); },
        [&](KRErrorInfo* e) { user.purgeDeleted("S1", nullptr, e); },
        [&](KRErrorInfo* e) { user.purgeVersions(QString(), &paths, e); },
        [&](KRErrorInfo* e) { user.revertFile("S1", "a", QString(), e); },
        [&](KRErrorInfo* e) { user.setMonitorInfo("M1", nullptr, e); },
        [&](KRErrorInfo* e) { user.subscribe(nullptr, e); },
        [&](KRErrorInfo* e) { user.undelete(QString(), "a", e); },
    };
    for (const auto& call : calls) {
        // Fresh for each call; a shared record would still hold -1 from the call before and hide a
        // method that reported nothing.
        KRErrorInfo error;
        call(&error);
        EXPECT_EQ(error, KRErrorInfo::errorInfoWithOtherError(-1));
    }
    // The simulator is new for this test, so an empty list covers all the calls above.
    EXPECT_TRUE(simulator.requests().isEmpty());
    // The expected message spans two lines, so the recorded entries are joined before searching.
    // Only the configuration servlet's wording is checked.
    EXPECT_TRUE(log.lines().join('\n').contains(
        QStringLiteral("Exception name = ConfigServlet Exception.\nException reason = NULL param")));
}

// Goes through the ways a call can fail: a fault from the appliance, a reply of the wrong type,
// and a list with wrong elements. Each must give an empty optional and a matching error record.
// The last part checks the opposite case, where success must not touch the caller's record.
TEST_F(ServletMethodsTest, FailedCallsGiveNothingAndTheirErrorRecord)
{
    QJsonObject script = ApplianceSimulator::answering(QVariant(), kKey);
    // The default answer serves the methods that have no entry of their own. None is listed here,
    // so whatever is called gets fault 7.
    script["default"] = QJsonObject {{"fault", QJsonArray {7, "Appliance busy"}}};
    simulator.setScript(script);

    // Kept beyond the first call, because its description is compared with the log lines of all
    // three failures further down.
    KRErrorInfo error;
    LogRecorder log;
    EXPECT_FALSE(config.getApplianceInfo(&error));
    EXPECT_EQ(error, KRErrorInfo::errorInfoWithXMLRPCFaultCode(7, QStringLiteral("Appliance busy")));
    // Every servlet family logs the failed call with the record's description.
    const ClientInfo computer = recordNamed<ClientInfo>("C1");
    // Passing no error record is allowed. The failure then shows only in the log, which is why the
    // log is what gets checked for this call and the next.
    client.setClientInfo(&computer, nullptr);
    user.deleteShare("S1", nullptr);
    QStringList failures;
    for (const QString& line : log.lines()) {
        // Cuts off everything up to the first bar, so that the comparison below starts at the
        // level: "x|ERROR|text" becomes "ERROR|text".
        if (line.contains(QStringLiteral("Error info")))
            failures.append(line.section(u'|', 1));
    }
    // One failure from each of the three servlets. The count is asserted first, because the loop
    // below would pass without checking anything if no line had been found.
    ASSERT_EQ(failures.size(), 3) << failures.join("\n---\n").toStdString();
    // All three calls met the same fault, so the description from the first one must end each
    // line. The exception name between the fixed start and the end is left open.
    for (const QString& line : failures)
        EXPECT_TRUE(line.startsWith(QStringLiteral("ERROR|Exception caught.\nException name = "))
                    && line.endsWith(QStringLiteral(".\nError info =\n") + error.description() + u'.'))
            << line.toStdString();
    // Cleared because it still holds the earlier fault, which would satisfy the next check even if
    // listClients set nothing.
    error = KRErrorInfo();
    EXPECT_FALSE(config.listClients(&error)); // nothing, not an empty list
    EXPECT_TRUE(error.isError(ErrorXMLRPC));

    // Replies of the wrong shape are refused, not read as empty records.
    script["default"] = QJsonObject {{"value", ApplianceSimulator::tagged(QStringLiteral("text"))}};
    simulator.setScript(script);
    // A plain text is neither a struct nor a list, so one call of each kind is tried. Both report
    // other error -1, the same code as for a missing argument, and not an XML-RPC fault.
    for (const auto& call : std::initializer_list<std::function<bool(KRErrorInfo*)>> {
             [&](KRErrorInfo* e) { return config.getApplianceInfo(e).has_value(); },
             [&](KRErrorInfo* e) { return config.listClients(e).has_value(); },
         }) {
        error = KRErrorInfo();
        EXPECT_FALSE(call(&error));
        EXPECT_EQ(error, KRErrorInfo::errorInfoWithOtherError(-1));
    }
    // This time the outer shape is right but the elements are numbers and not structs. The whole
    // list must be refused, without returning a partial or empty one.
    script["default"] = QJsonObject {{"value", ApplianceSimulator::tagged(QVariantList {1, 2})}};
    simulator.setScript(script);
    error = KRErrorInfo();
    EXPECT_FALSE(config.listClients(&error));
    EXPECT_EQ(error, KRErrorInfo::errorInfoWithOtherError(-1));

    // Success leaves outError as it was.
    script["default"] = QJsonObject {{"value", ApplianceSimulator::tagged(QVariantList {})}};
    simulator.setScript(script);
    // Starts with a value no call here produces. Had it been a default record, a method that
    // resets the error on success would go unnoticed.
    error = KRErrorInfo::errorInfoWithOtherError(42);
    // An empty reply is a valid answer and must give a present list, unlike the refused replies
    // above.
    EXPECT_EQ(form(config.listClients(&error)), QVariant(QVariantList {}));
    EXPECT_EQ(error.getOtherError(), 42);
}

// Covers the client servlet. Records passed as arguments must be sent as their hashtable, and
// returned structs must be read into the class that belongs to the method. The "true" replies
// belong to methods that return nothing.
TEST_F(ServletMethodsTest, ClientMethods)
{
    const MetadataInfo metadata = recordNamed<MetadataInfo>("MD");
    const ClientInfo computer = recordNamed<ClientInfo>("C1");
    const SubscriptionInfo subscription = recordNamed<SubscriptionInfo>("SUB1");
    const ClientHealthInfo health = recordNamed<ClientHealthInfo>("H");
    const UserInfo local = recordNamed<UserInfo>("U1");
    const QList<FileChangeInfo> changes {recordNamed<FileChangeInfo>("F1"), recordNamed<FileChangeInfo>("F2")};
    // A pointer to an empty list is a valid argument and is sent as an empty array, whereas a null
    // pointer is refused in MissingArgumentsSendNothing.
    const QList<FileChangeInfo> noChanges;
    const QVariant subscriptions = QVariantList {structNamed("SUB1"), structNamed("SUB2")};
    const QVariant monitors = QVariantList {structNamed("M1")};
    // Written out by hand, since this reply carries a method and its arguments in place of the id
    // and name that structNamed supplies.
    const QVariant work = QVariantMap {{"method", QStringLiteral("deleteFile")}, {"args", QVariantList {1, 2}}};
    // The list is expected as one nested parameter after the subscription id, with its elements in
    // the given order.
    const QVariantList changeForms {changes[0].hashtable(), changes[1].hashtable()};

    runCases({
        {"client.confirmFileOp", true, {"cookie-9"},
         [&](KRErrorInfo* e) { client.confirmFileOp(QStringLiteral("cookie-9"), e); return QVariant(); }, {}},
        {"client.getMetadata", structNamed("MD2"), {metadata.hashtable()},
         [&](KRErrorInfo* e) { return form(client.getMetadata(&metadata, e)); }, expectRecord<MetadataInfo>(structNamed("MD2"))},
        {"client.getMonitorInfo", structNamed("M1"), {"M1"},
         [&](KRErrorInfo* e) { return form(client.getMonitorInfo("M1", e)); }, expectRecord<MonitorInfo>(structNamed("M1"))},
        {"client.getShareInfo", structNamed("S1"), {"S1"},
         [&](KRErrorInfo* e) { return form(client.getShareInfo("S1", e)); }, expectRecord<ShareInfo>(structNamed("S1"))},
        {"client.getWork", work, {}, [&](KRErrorInfo* e) { return form(client.getWork(e)); },
         expectRecord<ClientWorkInfo>(work)},
        {"client.listClientSubscriptions", subscriptions, {"C1"},
         [&](KRErrorInfo* e) { return form(client.listClientSubscriptions("C1", e)); },
         expectRecords<SubscriptionInfo>(subscriptions)},
        {"client.listMonitorSubscriptions", subscriptions, {"M1"},
         [&](KRErrorInfo* e) { return form(client.listMonitorSubscriptions("M1", e)); },
         expectRecords<SubscriptionInfo>(subscriptions)},
        {"client.listMonitors", monitors, {}, [&](KRErrorInfo* e) { return form(client.listMonitors(e)); },
         expectRecords<MonitorInfo>(monitors)},
        {"client.reportChanges", true, {"SUB1", changeForms},
         [&](KRErrorInfo* e) { client.reportChanges("SUB1", &changes, e); return QVariant(); }, {}},
        {"client.reportChanges", true, {"SUB1", QVariantList {}},
         [&](KRErrorInfo* e) { client.reportChanges("SUB1", &noChanges, e); return QVariant(); }, {}},
        {"client.requestGetMetadataStream", structNamed("MD3"), {metadata.hashtable()},
         [&](KRErrorInfo* e) { return form(client.requestGetMetadataStream(&metadata, e)); },
         expectRecord<MetadataInfo>(structNamed("MD3"))},
        {"client.requestSetMetadataStream", structNamed("MD4"), {metadata.hashtable()},
         [&](KRErrorInfo* e) { return form(client.requestSetMetadataStream(&metadata, e)); },
         expectRecord<MetadataInfo>(structNamed("MD4"))},
        {"client.requestSynchronization", true, {},
         [&](KRErrorInfo* e) { client.requestSynchronization(e); return QVariant(); }, {}},
        {"client.setClientInfo", true, {computer.hashtable()},
         [&](KRErrorInfo* e) { client.setClientInfo(&computer, e); return QVariant(); }, {}},
        {"client.setMetadata", true, {metadata.hashtable()},
         [&](KRErrorInfo* e) { client.setMetadata(&metadata, e); return QVariant(); }, {}},
        {"client.setSubscriptionInfo", true, {subscription.hashtable()},
         [&](KRErrorInfo* e) { client.setSubscriptionInfo(&subscription, e); return QVariant(); }, {}},
        {"client.submitHealthReport", true, {health.hashtable()},
         [&](KRErrorInfo* e) { client.submitHealthReport(&health, e); return QVariant(); }, {}},
        {"client.unsubscribe", true, {"SUB1"},
         [&](KRErrorInfo* e) { client.unsubscribe("SUB1", e); return QVariant(); }, {}},
        {"client.userCreateLocal", true, {local.hashtable()},
         [&](KRErrorInfo* e) { client.userCreateLocal(&local, e); return QVariant(); }, {}},
    });

    // The two methods without a call send nothing and leave outError alone.
    const ClientWorkInfo workInfo;
    const FileThumbnailInfo thumbnail;
    // Counted after the table has run, so only requests caused by the next two calls would change
    // it.
    const qsizetype before = simulator.requests().size();
    // Set to 5 beforehand, so that both a newly reported error and a reset to the default would be
    // noticed.
    KRErrorInfo error = KRErrorInfo::errorInfoWithOtherError(5);
    client.putWork(&workInfo, &error);
    client.setThumbnailInfo(&thumbnail, QByteArray("jpeg"), &error);
    EXPECT_EQ(simulator.requests().size(), before);
    EXPECT_EQ(error, KRErrorInfo::errorInfoWithOtherError(5));
}

// Covers the user servlet, including how optional texts are sent. In getFiles a null last argument
// is left out, giving three parameters, while a null path before a given "T-5" is sent as an empty
// text to keep its position, giving four. The single path argument of getFolderInfo,
// requestFileList and undelete is likewise sent as "" when null. For postShare the returned struct
// is dropped, as the method has no result.
TEST_F(ServletMethodsTest, UserMethods)
{
    const MonitorInfo monitor = recordNamed<MonitorInfo>("M1");
    const ShareInfo share = recordNamed<ShareInfo>("S1");
    const UserInfo person = recordNamed<UserInfo>("U1");
    const SubscriptionInfo subscription = recordNamed<SubscriptionInfo>("SUB1");
    // Sent as one array parameter of plain strings, which the two purge cases spell out as a
    // QVariantList.
    const QStringList folders {QStringLiteral("a/b"), QStringLiteral("c")};
    const QVariant versions = QVariantList {structNamed("V1"), structNamed("V2")};
    const QVariant shares = QVariantList {structNamed("S1"), structNamed("S2")};
    const QString local = QStringLiteral("/home/ann/Restored");

    runCases({
        {"user.createMonitor", structNamed("S9"), {monitor.hashtable()},
         [&](KRErrorInfo* e) { return form(user.createMonitor(&monitor, e)); }, expectRecord<ShareInfo>(structNamed("S9"))},
        // The source share goes first.
        {"user.createShare", structNamed("S2"), {"S0", share.hashtable()},
         [&](KRErrorInfo* e) { return form(user.createShare(&share, "S0", e)); }, expectRecord<ShareInfo>(structNamed("S2"))},
        {"user.deleteMonitor", true, {"M1"}, [&](KRErrorInfo* e) { user.deleteMonitor("M1", e); return QVariant(); }, {}},
        {"user.deleteShare", true, {"S1"}, [&](KRErrorInfo* e) { user.deleteShare("S1", e); return QVariant(); }, {}},
        {"user.getFiles", true, {"S1", local, "docs/a.txt"},
         [&](KRErrorInfo* e) { user.getFiles("S1", local, "docs/a.txt", QString(), e); return QVariant(); }, {}},
        {"user.getFiles", true, {"S1", local, "", "T-5"},
         [&](KRErrorInfo* e) { user.getFiles("S1", local, QString(), "T-5", e); return QVariant(); }, {}},
        {"user.getFileVersions", versions, {"S1", "V0"},
         [&](KRErrorInfo* e) { return form(user.getFileVersions("S1", "V0", e)); }, expectRecords<VersionInfo>(versions)},
        {"user.getFolderInfo", structNamed("D1"), {"S1", ""},
         [&](KRErrorInfo* e) { return form(user.getFolderInfo("S1", QString(), e)); },
         expectRecord<FFolderInfo>(structNamed("D1"))},
        {"user.getFolderInfo", structNamed("D2"), {"S1", "x/y"},
         [&](KRErrorInfo* e) { return form(user.getFolderInfo("S1", "x/y", e)); },
         expectRecord<FFolderInfo>(structNamed("D2"))},
        {"user.listShares", shares, {}, [&](KRErrorInfo* e) { return form(user.listShares(e)); },
         expectRecords<ShareInfo>(shares)},
        {"user.mapRemoteShare", structNamed("S3"), {"S3"},
         [&](KRErrorInfo* e) { return form(user.mapRemoteShare("S3", e)); }, expectRecord<ShareInfo>(structNamed("S3"))},
        {"user.postShare", structNamed("S1"), {"S1", share.hashtable()},
         [&](KRErrorInfo* e) { user.postShare("S1", &share, e); return QVariant(); }, {}},
        {"user.purgeDeleted", true, {"S1", QVariantList {"a/b", "c"}},
         [&](KRErrorInfo* e) { user.purgeDeleted("S1", &folders, e); return QVariant(); }, {}},
        {"user.purgeVersions", true, {"S1", QVariantList {"a/b", "c"}},
         [&](KRErrorInfo* e) { user.purgeVersions("S1", &folders, e); return QVariant(); }, {}},
        {"user.requestFileList", true, {"S1", ""},
         [&](KRErrorInfo* e) { user.requestFileList("S1", QString(), e); return QVariant(); }, {}},
        {"user.revertFile", true, {"S1", "", "V2"},
         [&](KRErrorInfo* e) { user.revertFile("S1", "", "V2", e); return QVariant(); }, {}},
        {"user.setMonitorInfo", true, {"M1", monitor.hashtable()},
         [&](KRErrorInfo* e) { user.setMonitorInfo("M1", &monitor, e); return QVariant(); }, {}},
        {"user.setUserInfo", true, {person.hashtable()},
         [&](KRErrorInfo* e) { user.setUserInfo(&person, e); return QVariant(); }, {}},
        {"user.subscribe", structNamed("SUB2"), {subscription.hashtable()},
         [&](KRErrorInfo* e) { return form(user.subscribe(&subscription, e)); },
         expectRecord<SubscriptionInfo>(structNamed("SUB2"))},
        {"user.undelete", true, {"S1", ""}, [&](KRErrorInfo* e) { user.undelete("S1", QString(), e); return QVariant(); }, {}},
        {"user.unmapRemoteShare", true, {"S3"},
         [&](KRErrorInfo* e) { user.unmapRemoteShare("S3", e); return QVariant(); }, {}},
        {"user.userCreateRemote", true, {person.hashtable()},
         [&](KRErrorInfo* e) { user.userCreateRemote(&person, e); return QVariant(); }, {}},
    });
}

// An empty text from the appliance is a present field: it survives the record and goes
// back when the record is written.
TEST_F(ServletMethodsTest, EmptyTextsStayPresentFields)
{
    // Holds two empty texts and leaves the public key out, so present-but-empty and absent fields
    // can be compared in one record. The same map is the reply, the expected result and the
    // parameter expected on the way back.
    const QVariantMap sent {{"action", 0}, {"clientId", "C1"}, {"email", QStringLiteral("")}, {"name", QStringLiteral("")}};
    // Lives outside the table because the first case fills it and the second sends it on. That
    // works only because runCases makes the calls in table order.
    std::optional<UserInfo> fetched;
    runCases({
        {"config.getUserInfo", sent, {"U1"},
         [&](KRErrorInfo* e) {
             // Stored before it is converted, so the second case sends the very record that was
             // read and not a rebuilt one. If this call fails, the second case passes a null
             // pointer and does not dereference an empty optional.
             fetched = config.getUserInfo("U1", e);
             return form(fetched);
         },
         sent},
        {"user.setUserInfo", true, {sent},
         [&](KRErrorInfo* e) { user.setUserInfo(fetched ? &*fetched : nullptr, e); return QVariant(); }, {}},
    });
    // Stops here if nothing was fetched, since the checks below dereference the optional.
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->getEmail(), QStringLiteral(""));
    // Needed besides the comparison above, because Qt treats a null QString and an empty one as
    // equal; only isNull tells them apart.
    EXPECT_FALSE(fetched->getEmail().isNull());
    EXPECT_FALSE(fetched->getName().isNull());
    // The counterpart: a field the appliance did not send stays null and is not turned into an
    // empty text.
    EXPECT_TRUE(fetched->getPublicKey().isNull());
}
