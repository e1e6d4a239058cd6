#include "service/protocol/ConfigServlet.h"
#include "service/protocol/DHCalculator.h"
#include "service/protocol/SessionFactoryServlet.h"
#include "platform/Paths.h"
#include "testing/ApplianceSimulator.h"
#include "testing/LogRecorder.h"

#include <gtest/gtest.h>

#include <QSettings>

namespace {

const QString kClientId = QStringLiteral("C0FFEE-CLIENT");

// A simulator that agrees session keys and knows no other key: a client call is
// accepted only under the key agreed with it.
class SessionKeyExchangeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QJsonObject script {
            {"bootstrapKey", QString::fromLatin1(SessionFactoryServlet::bootstrapKey())},
            {"methods", QJsonObject {
                {"session.createClientSession", QJsonArray {QJsonObject {{"stateful", "keyExchange"}}}},
                {"session.createUserSession", QJsonArray {QJsonObject {{"stateful", "keyExchange"}}}},
            }},
            {"default", QJsonObject {{"value", ApplianceSimulator::tagged(true)}}},
        };
        if (!simulator.start(script))
            GTEST_SKIP() << "the appliance simulator cannot listen on port 80 here";
        for (ServletObject* servlet : {static_cast<ServletObject*>(&factory), static_cast<ServletObject*>(&client)}) {
            servlet->setUserName(kClientId);
            servlet->setUrlAsString(simulator.url(QStringLiteral("/kavro/ClientSession")));
            servlet->setKey(SessionFactoryServlet::bootstrapKey());
        }
    }

    ApplianceSimulator simulator;
    SessionFactoryServlet factory;
    ConfigServlet client;
};

} // namespace

TEST_F(SessionKeyExchangeTest, BothSidesAgreeAndLaterCallsAreSignedWithTheKey)
{
    LogRecorder log;
    DHCalculator calculator;
    const QString x = calculator.computeX();
    const std::optional<SessionInfo> session = factory.createClientSession(kClientId, x);
    ASSERT_TRUE(session);
    calculator.setKeyExchangeData(session->getKeyExchangeData());
    const QByteArray key = calculator.computeKey();
    ASSERT_FALSE(key.isEmpty());

    // Still under the bootstrap key: refused.
    KRErrorInfo error;
    client.listProtocolVersions(&error);
    EXPECT_EQ(error, KRErrorInfo::errorInfoWithCURLErrorCode(22, 401));

    client.setKey(key);
    error = KRErrorInfo();
    client.listProtocolVersions(&error);
    EXPECT_EQ(error, KRErrorInfo());

    const QList<QJsonObject> requests = simulator.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0]["method"].toString(), QStringLiteral("session.createClientSession"));
    EXPECT_EQ(requests[0]["path"].toString(), QStringLiteral("/ClientSession"));
    EXPECT_EQ(ApplianceSimulator::untagged(requests[0]["params"]), QVariant(QVariantList {kClientId, x}));
    EXPECT_TRUE(requests[0]["authorized"].toBool());
    EXPECT_FALSE(requests[1]["authorized"].toBool());
    EXPECT_TRUE(requests[2]["authorized"].toBool());
    EXPECT_EQ(requests[2]["method"].toString(), QStringLiteral("config.listProtocolVersions"));

    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(QString::fromLatin1(key))) << line.toStdString();
}

TEST_F(SessionKeyExchangeTest, UserSessionUsesItsOwnMethod)
{
    DHCalculator calculator;
    const QString x = calculator.computeX();
    factory.setUserName(QStringLiteral("USER-7"));
    ASSERT_TRUE(factory.createUserSession(QStringLiteral("USER-7"), x));
    EXPECT_EQ(simulator.requests().value(0)["method"].toString(), QStringLiteral("session.createUserSession"));
    EXPECT_EQ(ApplianceSimulator::untagged(simulator.requests().value(0)["params"]),
              QVariant(QVariantList {QStringLiteral("USER-7"), x}));
}

TEST_F(SessionKeyExchangeTest, FailuresGiveNoSession)
{
    LogRecorder log;
    EXPECT_FALSE(factory.createClientSession(kClientId, QString()));
    EXPECT_FALSE(factory.createClientSession(QString(), QStringLiteral("5")));
    EXPECT_TRUE(simulator.requests().isEmpty());
    EXPECT_TRUE(log.lines().join(QLatin1Char('\n'))
                    .contains(QStringLiteral("Exception caught. Exception name = SessionFactoryServlet Exception. "
                                             "Exception reason = NULL param")));

    // Out of range for the appliance: a fault, no session.
    EXPECT_FALSE(factory.createClientSession(kClientId, QStringLiteral("1")));
    // Not signed with the bootstrap key: refused.
    factory.setKey("nope");
    DHCalculator calculator;
    EXPECT_FALSE(factory.createClientSession(kClientId, calculator.computeX()));
    EXPECT_EQ(simulator.requests().size(), 2);
}

TEST_F(SessionKeyExchangeTest, ApplianceValueOutsideTheGroupGivesNoKey)
{
    for (const char* value : {"1", "0", "-3", "12x"}) {
        simulator.setScript(QJsonObject {
            {"bootstrapKey", QString::fromLatin1(SessionFactoryServlet::bootstrapKey())},
            {"default", QJsonObject {{"value", ApplianceSimulator::tagged(QString::fromLatin1(value))}}},
        });
        DHCalculator calculator;
        const std::optional<SessionInfo> session = factory.createClientSession(kClientId, calculator.computeX());
        ASSERT_TRUE(session) << value;
        calculator.setKeyExchangeData(session->getKeyExchangeData());
        EXPECT_TRUE(calculator.computeKey().isNull()) << value;
    }
}

TEST(SessionBootstrapKeyTest, ComesFromTheServiceSettings)
{
    EXPECT_EQ(SessionFactoryServlet::bootstrapKey(), QByteArray("Kv4M"));
    {
        QSettings defaults(Paths::userDefaultsFile(QStringLiteral("KavroService")), QSettings::IniFormat);
        defaults.setValue(QStringLiteral("SessionBootstrapKey"), QStringLiteral("abcd"));
    }
    EXPECT_EQ(SessionFactoryServlet::bootstrapKey(), QByteArray("abcd"));
}
