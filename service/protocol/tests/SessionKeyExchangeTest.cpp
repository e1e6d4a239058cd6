/*
 * Runs the session servlets against a simulated appliance and checks how a session key is agreed,
 * used and kept out of the log. A test gets a public value from DHCalculator, passes it through
 * the factory to the simulator, feeds the answer back into the same calculator and computes the
 * key from it. The fixture's servlets start under the bootstrap key, so a call on the new session
 * succeeds only after setKey() has replaced it. The simulator records the requests that reach it,
 * which lets the tests tell a local refusal from a remote one.
 */
#include "service/protocol/ClientServlet.h"
#include "service/protocol/DHCalculator.h"
#include "service/protocol/SessionFactoryServlet.h"
#include "service/protocol/UserServlet.h"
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
        // The session and password methods keep state in the simulator between calls. Other
        // methods, such as client.requestSynchronization, fall through to the default answer, a
        // tagged true.
        QJsonObject script {
            {"bootstrapKey", QString::fromLatin1(SessionFactoryServlet::bootstrapKey())},
            {"methods", QJsonObject {
                {"session.createClientSession", QJsonArray {QJsonObject {{"stateful", "keyExchange"}}}},
                {"session.createUserSession", QJsonArray {QJsonObject {{"stateful", "keyExchange"}}}},
                {"user.setRestorePassword", QJsonArray {QJsonObject {{"stateful", "restorePassword"}}}},
                {"user.applyRestorePassword", QJsonArray {QJsonObject {{"stateful", "restorePassword"}}}},
            }},
            {"default", QJsonObject {{"value", ApplianceSimulator::tagged(true)}}},
        };
        KAVRO_START_SIMULATOR(simulator, script);
        // A braced list needs one element type, so both pointers are cast to the common base.
        // Factory and client get identical settings, which leaves the key as the one thing a test
        // has to change.
        for (ServletObject* servlet : {static_cast<ServletObject*>(&factory), static_cast<ServletObject*>(&client)}) {
            servlet->setUserName(kClientId);
            servlet->setUrlAsString(simulator.url(QStringLiteral("/kavro/ClientSession")));
            servlet->setKey(SessionFactoryServlet::bootstrapKey());
        }
    }

    // Declared first and so destroyed last: the simulator outlives the servlets that point at it.
    // Each test gets its own fixture and starts with an empty request record.
    ApplianceSimulator simulator;
    SessionFactoryServlet factory;
    ClientServlet client;
};

} // namespace

TEST_F(SessionKeyExchangeTest, BothSidesAgreeAndLaterCallsAreSignedWithTheKey)
{
    // Recording has to begin before the key exists, since the last loop searches everything logged
    // during the exchange.
    LogRecorder log;
    DHCalculator calculator;
    const QString x = calculator.computeX();
    const std::optional<SessionInfo> session = factory.createClientSession(kClientId, x);
    ASSERT_TRUE(session);
    // The same calculator must take the answer, because the key depends on the secret behind the x
    // it handed out.
    calculator.setKeyExchangeData(session->getKeyExchangeData());
    const QByteArray key = calculator.computeKey();
    ASSERT_FALSE(key.isEmpty());

    // Still under the bootstrap key: refused.
    KRErrorInfo error;
    // The simulator now expects the agreed key while the client still signs with the bootstrap
    // key. The refusal arrives as transport error 22 with HTTP status 401.
    client.requestSynchronization(&error);
    EXPECT_EQ(error, KRErrorInfo::errorInfoWithCURLErrorCode(22, 401));

    client.setKey(key);
    // A successful call leaves the record untouched, so the 401 has to be cleared or the next
    // comparison would still see it.
    error = KRErrorInfo();
    client.requestSynchronization(&error);
    EXPECT_EQ(error, KRErrorInfo());

    const QList<QJsonObject> requests = simulator.requests();
    // One session request, one refused call and one accepted call: the refused one is recorded
    // too, with authorized false.
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0]["method"].toString(), QStringLiteral("session.createClientSession"));
    // The servlet keeps just the last component of the URL's path, so /kavro/ClientSession is
    // requested as /ClientSession.
    EXPECT_EQ(requests[0]["path"].toString(), QStringLiteral("/ClientSession"));
    EXPECT_EQ(ApplianceSimulator::untagged(requests[0]["params"]), QVariant(QVariantList {kClientId, x}));
    EXPECT_TRUE(requests[0]["authorized"].toBool());
    EXPECT_FALSE(requests[1]["authorized"].toBool());
    EXPECT_TRUE(requests[2]["authorized"].toBool());
    EXPECT_EQ(requests[2]["method"].toString(), QStringLiteral("client.requestSynchronization"));

    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(QString::fromLatin1(key))) << line.toStdString();
}

TEST_F(SessionKeyExchangeTest, UserSessionUsesItsOwnMethod)
{
    DHCalculator calculator;
    const QString x = calculator.computeX();
    // The request goes out under the user's name instead of the client id that SetUp() gave the
    // factory.
    factory.setUserName(QStringLiteral("USER-7"));
    ASSERT_TRUE(factory.createUserSession(QStringLiteral("USER-7"), x));
    // value(0) gives an empty object when no request arrived, so the comparison fails instead of
    // indexing past the end.
    EXPECT_EQ(simulator.requests().value(0)["method"].toString(), QStringLiteral("session.createUserSession"));
    EXPECT_EQ(ApplianceSimulator::untagged(simulator.requests().value(0)["params"]),
              QVariant(QVariantList {QStringLiteral("USER-7"), x}));
}

TEST_F(SessionKeyExchangeTest, FailuresGiveNoSession)
{
    LogRecorder log;
    // A null argument in either position is refused locally. The caller gets an empty optional,
    // not an exception; the reason shows up in the log alone.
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
    // Only the last two attempts left the process. The appliance turned both down, and the two
    // calls with null arguments added nothing to the count.
    EXPECT_EQ(simulator.requests().size(), 2);
}

TEST_F(SessionKeyExchangeTest, ApplianceValueOutsideTheGroupGivesNoKey)
{
    // 0 and 1 would give a shared secret that anyone can predict, -3 is negative and 12x is not a
    // number.
    for (const char* value : {"1", "0", "-3", "12x"}) {
        // The new script replaces the whole old one, so it has to repeat the bootstrap key.
        // Without a methods entry, the default value answers createClientSession.
        simulator.setScript(QJsonObject {
            {"bootstrapKey", QString::fromLatin1(SessionFactoryServlet::bootstrapKey())},
            {"default", QJsonObject {{"value", ApplianceSimulator::tagged(QString::fromLatin1(value))}}},
        });
        DHCalculator calculator;
        const std::optional<SessionInfo> session = factory.createClientSession(kClientId, calculator.computeX());
        // The factory passes the appliance's value on unjudged, so a session does come back. The
        // rejection happens later, in computeKey(), and callers have to check for a null key
        // there.
        ASSERT_TRUE(session) << value;
        calculator.setKeyExchangeData(session->getKeyExchangeData());
        EXPECT_TRUE(calculator.computeKey().isNull()) << value;
    }
}

TEST(SessionBootstrapKeyTest, ComesFromTheServiceSettings)
{
    EXPECT_EQ(SessionFactoryServlet::bootstrapKey(), QByteArray("Kv4M"));
    {
        // The inner scope matters: QSettings writes its pending changes when it is destroyed, so
        // the file is up to date before the key is read again. The second read also shows that the
        // first result is not cached.
        QSettings defaults(Paths::userDefaultsFile(QStringLiteral("KavroService")), QSettings::IniFormat);
        defaults.setValue(QStringLiteral("SessionBootstrapKey"), QStringLiteral("abcd"));
    }
    EXPECT_EQ(SessionFactoryServlet::bootstrapKey(), QByteArray("abcd"));
}

TEST_F(SessionKeyExchangeTest, RestorePasswordsTravelEncipheredUnderTheUserKey)
{
    LogRecorder log;
    const QString userId = QStringLiteral("USER-7");
    DHCalculator calculator;
    factory.setUserName(userId);
    const std::optional<SessionInfo> session = factory.createUserSession(userId, calculator.computeX());
    ASSERT_TRUE(session);
    calculator.setKeyExchangeData(session->getKeyExchangeData());
    const QByteArray key = calculator.computeKey();
    ASSERT_GT(key.size(), 32); // only its first 32 bytes key the cipher

    UserServlet user;
    user.setUserName(userId);
    user.setUrlAsString(simulator.url(QStringLiteral("/kavro/UserSession")));
    user.setKey(key);

    // Characters outside ASCII, one of them a surrogate pair in QString, show that the text
    // survives encoding, enciphering and deciphering.
    const QString oldPassword = QStringLiteral("\u00f6ld \U0001F600");
    const QString newPassword = QStringLiteral("n\u00e9w.pass");
    KRErrorInfo error;
    // A null old password is accepted and travels as an empty string, as the first expected row
    // shows.
    user.setRestorePassword(newPassword, QString(), key, &error);
    user.setRestorePassword(newPassword, oldPassword, key, &error);
    EXPECT_TRUE(user.applyRestorePassword(userId, newPassword, key, &error));
    // A wrong password is an ordinary false answer, not an error. The record shared by these four
    // calls therefore stays at its initial value.
    EXPECT_FALSE(user.applyRestorePassword(userId, QStringLiteral("guess"), key, &error));
    EXPECT_EQ(error, KRErrorInfo());

    struct Expected {
        const char* method;
        QString first;
        QString second;
    } expected[] = {
        {"user.setRestorePassword", QStringLiteral(""), newPassword},
        {"user.setRestorePassword", oldPassword, newPassword},
        {"user.applyRestorePassword", userId, newPassword},
        {"user.applyRestorePassword", userId, QStringLiteral("guess")},
    };
    // Skips the createUserSession request, which was recorded first.
    const QList<QJsonObject> requests = simulator.requests().mid(1);
    ASSERT_EQ(requests.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const QJsonObject& request = requests[i];
        EXPECT_EQ(request["method"].toString(), QString::fromLatin1(expected[i].method));
        EXPECT_TRUE(request["authorized"].toBool());
        const QVariantList params = ApplianceSimulator::untagged(request["params"]).toList();
        ASSERT_EQ(params.size(), 2);
        // Both texts travel enciphered together in the first parameter, and the second stays
        // empty. The simulator deciphers the pair and reports it in order: old and new password,
        // or user id and password.
        EXPECT_NE(params[0].toString(), expected[i].second); // never in the clear
        EXPECT_EQ(params[1], QVariant(QStringLiteral("")));
        EXPECT_EQ(request["deciphered"].toArray(), (QJsonArray {expected[i].first, expected[i].second}))
            << request["decipherError"].toString().toStdString();
    }

    // No password and no key reaches the log, at any level.
    for (const QString& line : log.lines()) {
        // Searching for the first 32 bytes catches the cipher key alone as well as the whole
        // session key, which begins with them.
        for (const QString& secret : {newPassword, oldPassword, QString::fromLatin1(key.left(32))})
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    }
}

TEST_F(SessionKeyExchangeTest, RestorePasswordFailures)
{
    UserServlet user;
    user.setUserName(QStringLiteral("USER-7"));
    user.setUrlAsString(simulator.url(QStringLiteral("/kavro/UserSession")));
    // One byte less than the cipher needs. The 32-byte key at the end of the test gets as far as
    // the transport, so the limit lies exactly there.
    const QByteArray shortKey(31, 'k');

    KRErrorInfo error;
    user.setRestorePassword(QStringLiteral("new"), QStringLiteral("old"), shortKey, &error);
    EXPECT_EQ(error, KRErrorInfo::errorInfoWithOtherError(-1));
    error = KRErrorInfo();
    // The result is true even though nothing was sent. Callers must read the error record before
    // they believe the answer.
    EXPECT_TRUE(user.applyRestorePassword(QStringLiteral("USER-7"), QStringLiteral("pw"), shortKey, &error));
    EXPECT_EQ(error, KRErrorInfo::errorInfoWithOtherError(-1));
    EXPECT_TRUE(simulator.requests().isEmpty());

    // Unreachable appliance: the answer stays YES, the transport's record tells the failure.
    user.setServerIP(QStringLiteral("127.0.0.9"));
    error = KRErrorInfo();
    EXPECT_TRUE(user.applyRestorePassword(QStringLiteral("USER-7"), QStringLiteral("pw"), QByteArray(40, 'k'), &error));
    // 7 is curl's code for a failed connection; the 0 says that no HTTP status was received.
    EXPECT_EQ(error, KRErrorInfo::errorInfoWithCURLErrorCode(7, 0));
    error = KRErrorInfo();
    user.setRestorePassword(QStringLiteral("new"), QStringLiteral("old"), QByteArray(32, 'k'), &error);
    EXPECT_EQ(error, KRErrorInfo::errorInfoWithCURLErrorCode(7, 0));
}
