#include "service/protocol/ConfigServlet.h"
#include "testing/ApplianceSimulator.h"
#include "testing/LogRecorder.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

const QByteArray kKey = "servlet key";

// A record struct as the appliance sends it.
QVariantMap structNamed(const QString& id)
{
    return QVariantMap {{"id", id}, {"name", QStringLiteral("name of ") + id}};
}

template <class R>
QVariant form(const std::optional<R>& record)
{
    return record ? QVariant(record->hashtable()) : QVariant();
}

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
    R record;
    record.initWithDictionary(reply.toMap());
    return record.hashtable();
}

template <class R>
QVariant expectRecords(const QVariant& reply)
{
    QVariantList forms;
    for (const QVariant& element : reply.toList())
        forms.append(expectRecord<R>(element));
    return forms;
}

// One servlet method: what it sends, what the appliance answers, what it returns.
struct MethodCase {
    QString method;
    QVariant reply;
    QVariantList params;
    std::function<QVariant(KRErrorInfo*)> call;
    QVariant result; // invalid: the method returns nothing
};

class ServletMethodsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!simulator.start(ApplianceSimulator::answering(QVariant(), kKey)))
            GTEST_SKIP() << "the appliance simulator cannot listen on port 80 here";
        for (ServletObject* servlet : servlets()) {
            servlet->setUrlAsString(simulator.url(QStringLiteral("/kavro/Session1")));
            servlet->setUserName(QStringLiteral("user-1"));
            servlet->setKey(kKey);
        }
    }

    QList<ServletObject*> servlets() { return {&config}; }

    // Every case against the simulator, which answers each method with the case's reply.
    void runCases(const QList<MethodCase>& cases)
    {
        QJsonObject script = ApplianceSimulator::answering(QVariant(), kKey);
        QJsonObject methods;
        for (const MethodCase& c : cases)
            methods[c.method] = QJsonArray {QJsonObject {{"value", ApplianceSimulator::tagged(c.reply)}}};
        script["methods"] = methods;
        simulator.setScript(script);

        for (const MethodCase& c : cases) {
            const qsizetype before = simulator.requests().size();
            KRErrorInfo error;
            const QVariant result = c.call(&error);
            EXPECT_EQ(error, KRErrorInfo()) << c.method.toStdString() << "\n" << error.description().toStdString();
            EXPECT_EQ(result, c.result) << c.method.toStdString();
            const QList<QJsonObject> requests = simulator.requests();
            ASSERT_EQ(requests.size(), before + 1) << c.method.toStdString();
            const QJsonObject& request = requests.last();
            EXPECT_EQ(request["method"].toString(), c.method);
            EXPECT_EQ(ApplianceSimulator::untagged(request["params"]), QVariant(c.params)) << c.method.toStdString();
            EXPECT_TRUE(request["authorized"].toBool()) << c.method.toStdString();
            EXPECT_EQ(request["path"].toString(), QStringLiteral("/Session1"));
        }
    }

    ApplianceSimulator simulator;
    ConfigServlet config;
};

} // namespace

TEST_F(ServletMethodsTest, ConfigurationMethods)
{
    ClientInfo client;
    client.setId(QStringLiteral("C1"));
    client.setName(QStringLiteral("Study Mac"));
    const QVariant clients = QVariantList {structNamed("C1"), structNamed("C2")};
    const QVariant users = QVariantList {structNamed("U1"), structNamed("U2"), structNamed("U3")};
    const QVariant versions = QVariantList {QStringLiteral("2.0"), QStringLiteral("2.1")};
    const QString url = QStringLiteral("http://10.0.0.2/kavro/S77");

    runCases({
        {"config.clientCreate", true, {"C1", client.hashtable()},
         [&](KRErrorInfo* e) { config.clientCreate("C1", &client, e); return QVariant(); }, QVariant()},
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

TEST_F(ServletMethodsTest, MissingArgumentsSendNothing)
{
    ClientInfo client;
    LogRecorder log;
    const std::function<void(KRErrorInfo*)> calls[] = {
        [&](KRErrorInfo* e) { config.clientCreate(QString(), &client, e); },
        [&](KRErrorInfo* e) { config.clientCreate("C1", nullptr, e); },
        [&](KRErrorInfo* e) { config.getClientInfo(QString(), e); },
        [&](KRErrorInfo* e) { config.getUserInfo(QString(), e); },
    };
    for (const auto& call : calls) {
        KRErrorInfo error;
        call(&error);
        EXPECT_EQ(error, KRErrorInfo::errorInfoWithOtherError(-1));
    }
    EXPECT_TRUE(simulator.requests().isEmpty());
    EXPECT_TRUE(log.lines().join('\n').contains(
        QStringLiteral("Exception name = ConfigServlet Exception.\nException reason = NULL param")));
}

TEST_F(ServletMethodsTest, FailedCallsGiveNothingAndTheirErrorRecord)
{
    QJsonObject script = ApplianceSimulator::answering(QVariant(), kKey);
    script["default"] = QJsonObject {{"fault", QJsonArray {7, "Appliance busy"}}};
    simulator.setScript(script);

    KRErrorInfo error;
    EXPECT_FALSE(config.getApplianceInfo(&error));
    EXPECT_EQ(error, KRErrorInfo::errorInfoWithXMLRPCFaultCode(7, QStringLiteral("Appliance busy")));
    error = KRErrorInfo();
    EXPECT_FALSE(config.listClients(&error)); // nothing, not an empty list
    EXPECT_TRUE(error.isError(ErrorXMLRPC));

    // Replies of the wrong shape are refused, not read as empty records.
    script["default"] = QJsonObject {{"value", ApplianceSimulator::tagged(QStringLiteral("text"))}};
    simulator.setScript(script);
    for (const auto& call : std::initializer_list<std::function<bool(KRErrorInfo*)>> {
             [&](KRErrorInfo* e) { return config.getApplianceInfo(e).has_value(); },
             [&](KRErrorInfo* e) { return config.listClients(e).has_value(); },
         }) {
        error = KRErrorInfo();
        EXPECT_FALSE(call(&error));
        EXPECT_EQ(error, KRErrorInfo::errorInfoWithOtherError(-1));
    }
    script["default"] = QJsonObject {{"value", ApplianceSimulator::tagged(QVariantList {1, 2})}};
    simulator.setScript(script);
    error = KRErrorInfo();
    EXPECT_FALSE(config.listClients(&error));
    EXPECT_EQ(error, KRErrorInfo::errorInfoWithOtherError(-1));

    // Success leaves outError as it was.
    script["default"] = QJsonObject {{"value", ApplianceSimulator::tagged(QVariantList {})}};
    simulator.setScript(script);
    error = KRErrorInfo::errorInfoWithOtherError(42);
    EXPECT_EQ(form(config.listClients(&error)), QVariant(QVariantList {}));
    EXPECT_EQ(error.getOtherError(), 42);
}
