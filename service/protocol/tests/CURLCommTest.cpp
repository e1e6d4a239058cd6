#include <gtest/gtest.h>

#include "core/util/Base64.h"
#include "core/util/Crypto.h"
#include "service/protocol/CURLComm.h"
#include "service/protocol/XmlRpcCommManager.h"
#include "service/protocol/XmlRpc/KRXRDecoder.h"
#include "service/protocol/XmlRpc/KRXREncoder.h"
#include "testing/ApplianceSimulator.h"

#include <QThread>

#include <functional>

namespace {

const QByteArray kKey = "per-appliance key";

QString sign(const QByteArray& body, const QByteArray& key = kKey)
{
    return Base64::encode(Crypto::hmac_sha1(body, key));
}

CommContext contextFor(const ApplianceSimulator& simulator, const QString& method, const QByteArray& key = kKey)
{
    const QByteArray body = KRXREncoder().encodeMethod(method, QVariantList{QStringLiteral("x y")});
    CommContext context;
    context.setURL(QUrl(simulator.url("/Appliance")));
    context.setUser(QStringLiteral("SERIAL-1"));
    context.setPassword(sign(body, key));
    context.setRequest(body);
    context.setTimeout(10);
    return context;
}

class CURLCommTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QJsonObject script = ApplianceSimulator::answering(QVariantMap{{"ok", true}}, kKey);
        script["methods"] = QJsonObject{
            {"http.500", QJsonArray{QJsonObject{{"http", 500}}}},
            {"http.204", QJsonArray{QJsonObject{{"http", 204}}}},
            {"http.302", QJsonArray{QJsonObject{{"http", 302}}}},
            {"slow", QJsonArray{QJsonObject{{"delay", 3}, {"value", ApplianceSimulator::tagged(1)}}}},
            {"drop", QJsonArray{QJsonObject{{"drop", true}}}},
        };
        if (!simulator.start(script, 8080))
            GTEST_SKIP() << "the appliance simulator cannot run here";
    }

    ApplianceSimulator simulator;
    CURLComm comm;
};

}

TEST_F(CURLCommTest, SignedPostComesBackWithTheResponse)
{
    CommContext context = contextFor(simulator, QStringLiteral("config.getInfo"));
    comm.performRequest(context);
    ASSERT_FALSE(context.getErrorInfo()) << context.getErrorInfo()->description().toStdString();
    EXPECT_EQ(KRXRDecoder().parse(context.getResponse()), QVariant(QVariantMap{{"ok", true}}));

    const QList<QJsonObject> requests = simulator.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0]["authorized"].toBool());
    EXPECT_EQ(requests[0]["user"].toString(), "SERIAL-1");
    EXPECT_EQ(requests[0]["path"].toString(), "/Appliance");
    EXPECT_EQ(requests[0]["method"].toString(), "config.getInfo");
    EXPECT_EQ(QByteArray::fromBase64(requests[0]["body"].toString().toLatin1()), context.getRequest());
}

TEST_F(CURLCommTest, FailuresGiveTheirErrorRecords)
{
    struct Case {
        const char* method;
        QByteArray key;
        qint32 curlCode;
        qint32 status;
    } cases[] = {
        {"config.getInfo", "wrong key", 22, 401},
        {"http.500", kKey, 22, 500},
        {"drop", kKey, 52, 0},
        {"config.getInfo", kKey, 0, 200}, // the handle is clean again after failures
    };
    for (const Case& c : cases) {
        CommContext context = contextFor(simulator, QString::fromLatin1(c.method), c.key);
        comm.performRequest(context);
        if (c.curlCode == 0) {
            EXPECT_FALSE(context.getErrorInfo()) << c.method;
            continue;
        }
        ASSERT_TRUE(context.getErrorInfo()) << c.method;
        EXPECT_EQ(context.getErrorInfo()->getCURLErrorCode(), c.curlCode) << c.method;
        EXPECT_EQ(context.getErrorInfo()->getHTTPErrorCode(), c.status) << c.method;
        EXPECT_EQ(context.getErrorInfo()->getWhatErrors(), ErrorCURL | ErrorHTTP) << c.method;
    }

    // Statuses below 400 other than 200 are no failure here; the decoder judges the body.
    for (const char* method : {"http.204", "http.302"}) {
        CommContext context = contextFor(simulator, QString::fromLatin1(method));
        comm.performRequest(context);
        EXPECT_FALSE(context.getErrorInfo()) << method;
    }
}

TEST_F(CURLCommTest, TimeOutAndRefusedConnection)
{
    CommContext slow = contextFor(simulator, QStringLiteral("slow"));
    slow.setTimeout(1);
    comm.performRequest(slow);
    ASSERT_TRUE(slow.getErrorInfo());
    EXPECT_EQ(slow.getErrorInfo()->getCURLErrorCode(), 28);
    EXPECT_EQ(slow.getErrorInfo()->getHTTPErrorCode(), 0);

    CommContext refused = contextFor(simulator, QStringLiteral("config.getInfo"));
    refused.setURL(QUrl(simulator.url("/Appliance").replace(":8080", ":9")));
    comm.performRequest(refused);
    ASSERT_TRUE(refused.getErrorInfo());
    EXPECT_EQ(refused.getErrorInfo()->getCURLErrorCode(), 7);
    EXPECT_EQ(refused.getErrorInfo()->getHTTPErrorCode(), 0);
}

TEST_F(CURLCommTest, MissingPartsSendNothing)
{
    auto otherError = [&](CommContext context) {
        comm.performRequest(context);
        return context.getErrorInfo() ? context.getErrorInfo()->getOtherError() : 0;
    };
    const CommContext good = contextFor(simulator, QStringLiteral("config.getInfo"));
    const std::pair<std::function<void(CommContext&)>, qint32> cases[] = {
        {[](CommContext& c) { c.setPassword(QString()); }, 2},
        {[](CommContext& c) { c.setUser(QString()); }, 2},
        {[](CommContext& c) { c.setURL(QUrl()); }, 2},
        {[](CommContext& c) { c.setRequest(QByteArray()); }, 2},
        {[](CommContext& c) { c.setRequest(QByteArray("")); }, 3},
    };
    for (const auto& [change, expected] : cases) {
        CommContext context = good;
        change(context);
        EXPECT_EQ(otherError(context), expected);
    }
    EXPECT_TRUE(simulator.requests().isEmpty());

    // An empty password is still a password: the call goes out (and is refused).
    CommContext emptyPassword = good;
    emptyPassword.setPassword(QString(""));
    comm.performRequest(emptyPassword);
    ASSERT_TRUE(emptyPassword.getErrorInfo());
    EXPECT_EQ(emptyPassword.getErrorInfo()->getHTTPErrorCode(), 401);
    EXPECT_EQ(simulator.requests().size(), 1);
}

TEST_F(CURLCommTest, ManagerKeepsOneHandlePerThread)
{
    XmlRpcCommManager* manager = XmlRpcCommManager::getInstance();
    EXPECT_EQ(manager, XmlRpcCommManager::getInstance());
    QThread unknown;
    manager->removeThreadCURLComm(&unknown);

    QThread* worker = QThread::create([&] {
        CommContext context = contextFor(simulator, QStringLiteral("config.getInfo"));
        manager->performRequest(context);
        EXPECT_FALSE(context.getErrorInfo());
        manager->removeThreadCURLComm(QThread::currentThread());
    });
    worker->start();
    worker->wait();
    delete worker;
    EXPECT_EQ(simulator.requests().size(), 1);
}
