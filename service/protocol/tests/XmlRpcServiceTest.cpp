/*
 * Drives ServletObject calls over HTTP against a simulated appliance and checks what comes back to
 * the caller, what was sent and what was logged. A servlet method runs inside guarded(), which
 * turns an exception into an error record and an invalid QVariant, while invoke() signs, sends and
 * decodes. The fixture points one servlet at the simulator under a shared key, and tests change
 * the script or the servlet's settings before they call. Results are then compared with the
 * simulator's own record of requests.
 */
#include <gtest/gtest.h>

#include "core/util/Base64.h"
#include "core/util/Crypto.h"
#include "service/protocol/ServletObject.h"
#include "testing/ApplianceSimulator.h"
#include "platform/LogExcerpt.h"
#include "testing/LogRecorder.h"

#include <QThread>

#include <algorithm>
#include <thread>

namespace {

const QByteArray kKey = "client session key";

// A servlet of the usual shape: signs under its key, one method with a required argument.
class TestServlet : public ServletObject {
public:
    // Gives the servlet its signing rule: the password of a request is computed from the request's
    // bytes and the current key.
    QString computePasswordUsingData(const QByteArray& data) const override { return signRequest(data); }

    QVariant getThing(const QString& name, KRErrorInfo* outError) const
    {
        return guarded(outError, [&] {
            // Thrown inside the guarded lambda, so the caller sees other error -1 and no
            // exception. An empty but non-null name would pass.
            if (name.isNull())
                throw KRException(QStringLiteral("TestServlet Exception"), QStringLiteral("NULL param"));
            // The constant 7 beside the name lets the tests check the order of the arguments and
            // that an integer arrives as one.
            return invoke(QStringLiteral("client.getThing"), QVariantList{name, 7});
        });
    }
};

// The base servlet has no signing rule.
class UnsignedServlet : public ServletObject {
public:
    QVariant ping(KRErrorInfo* outError) const
    {
        // The call fails while it is being signed, before anything is sent, and is reported as
        // other error -1.
        return guarded(outError, [&] { return invoke(QStringLiteral("client.ping")); });
    }
};

class XmlRpcServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QJsonObject script = ApplianceSimulator::answering(QVariantMap{{"name", QStringLiteral("thing")}}, kKey);
        KAVRO_START_SIMULATOR(simulator, script);
        servlet.setServerIP(simulator.address());
        servlet.setResourcePath(QStringLiteral("/ClientSession42"));
        servlet.setUserName(QStringLiteral("client-id"));
        servlet.setKey(kKey);
    }

    // Changes the answer but keeps kKey as the key the simulator checks. A servlet that signs with
    // another key is refused whatever the action says.
    void answerWith(const QJsonObject& action)
    {
        QJsonObject script = ApplianceSimulator::answering(QVariant(), kKey);
        script["default"] = action;
        simulator.setScript(script);
    }

    ApplianceSimulator simulator;
    TestServlet servlet;
};

}

TEST_F(XmlRpcServiceTest, SignedCallComesBackDecoded)
{
    // Starting from 99 shows that success does not reset the record. Callers who reuse one must
    // clear it between calls.
    KRErrorInfo error = KRErrorInfo::errorInfoWithOtherError(99); // untouched on success
    EXPECT_EQ(servlet.getThing(QStringLiteral("a b"), &error), QVariant(QVariantMap{{"name", QStringLiteral("thing")}}));
    EXPECT_EQ(error.getOtherError(), 99);

    const QList<QJsonObject> requests = simulator.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0]["authorized"].toBool());
    EXPECT_EQ(requests[0]["user"].toString(), "client-id");
    EXPECT_EQ(requests[0]["path"].toString(), "/ClientSession42");
    EXPECT_EQ(requests[0]["method"].toString(), "client.getThing");
    EXPECT_EQ(ApplianceSimulator::untagged(requests[0]["params"]), QVariant(QVariantList{QStringLiteral("a b"), 7}));
}

TEST_F(XmlRpcServiceTest, LargeBodiesTravelWholeBothWays)
{
    // Each of these characters takes two bytes in UTF-8, so a length counted in characters
    // (3,000,000) would cut the text short of its 6,000,000 bytes.
    const QString big(3 * 1000 * 1000, QChar(u'\u00e9'));
    simulator.setScript(ApplianceSimulator::answering(big, kKey));
    KRErrorInfo error;
    // The marker at the end makes a truncated body visible, which a run of equal letters would
    // show by its length alone.
    const QString sent = QString(2 * 1000 * 1000, QChar('z')) + "end";
    EXPECT_EQ(servlet.getThing(sent, &error), QVariant(big));

    const QList<QJsonObject> requests = simulator.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0]["authorized"].toBool()); // signed over every byte that arrived
    EXPECT_EQ(ApplianceSimulator::untagged(requests[0]["params"]), QVariant(QVariantList{sent, 7}));
}

TEST_F(XmlRpcServiceTest, FailuresReachTheCallerAsErrorRecords)
{
    // Each failure has its own kind of record. An appliance fault keeps its code and text.
    // Transport failures carry curl's code and the HTTP status: 22 for an error status, 52 for no
    // reply, 63 for an answer over the size limit, which is why its status is still 200. An answer
    // that arrives but cannot be decoded, even an empty 204, becomes other error -1.
    struct Case {
        const char* what;
        QJsonObject action;
        QByteArray key;
        KRErrorInfo expected;
    } cases[] = {
        {"fault", QJsonObject{{"fault", QJsonArray{2, "No such thing"}}}, kKey,
         KRErrorInfo::errorInfoWithXMLRPCFaultCode(2, QStringLiteral("No such thing"))},
        {"bad signature", QJsonObject{{"value", ApplianceSimulator::tagged(1)}}, "other key",
         KRErrorInfo::errorInfoWithCURLErrorCode(22, 401)},
        {"server error", QJsonObject{{"http", 500}}, kKey, KRErrorInfo::errorInfoWithCURLErrorCode(22, 500)},
        {"dropped", QJsonObject{{"drop", true}}, kKey, KRErrorInfo::errorInfoWithCURLErrorCode(52, 0)},
        {"unreadable", QJsonObject{{"raw", "<methodResponse><params><param><value><int>x"}}, kKey,
         KRErrorInfo::errorInfoWithOtherError(-1)},
        {"empty", QJsonObject{{"http", 204}}, kKey, KRErrorInfo::errorInfoWithOtherError(-1)},
        {"endless", QJsonObject{{"flood", "endless"}}, kKey, KRErrorInfo::errorInfoWithCURLErrorCode(63, 200)},
    };
    for (const Case& c : cases) {
        answerWith(c.action);
        // Set on every round, so that the wrong key of one case does not carry over into the next.
        servlet.setKey(c.key);
        KRErrorInfo error;
        EXPECT_FALSE(servlet.getThing(QStringLiteral("x"), &error).isValid()) << c.what;
        EXPECT_EQ(error, c.expected) << c.what << "\n" << error.description().toStdString();
    }
}

// What the appliance sends reaches the log by its first kilobytes only, however long.
TEST_F(XmlRpcServiceTest, LongAnswersAreLoggedByTheirBeginning)
{
    // Sits behind a million filler characters, so finding it in a log line would mean that the
    // whole answer was written.
    const QString tail = QStringLiteral("the end of the answer");
    const QString longText = QString(1000 * 1000, QChar('y')) + tail;
    struct Case {
        const char* what;
        QJsonObject action;
        QString logged; // a line that shows the excerpt
    } cases[] = {
        {"undecodable", QJsonObject{{"raw", "<methodResponse>" + longText + "<"}},
         QStringLiteral("XMLRPC decoder is unable to decode the following response:\n<methodResponse>yyy")},
        {"long fault", QJsonObject{{"fault", QJsonArray{3, longText}}}, QStringLiteral("Exception reason = ")},
        {"fault of another shape",
         QJsonObject{{"raw", "<methodResponse><fault><value>" + longText + "</value></fault></methodResponse>"}},
         QStringLiteral("Unable to decode response")},
    };
    for (const Case& c : cases) {
        // A fresh recorder for each case keeps an earlier case's lines from satisfying this one's
        // checks.
        LogRecorder log;
        answerWith(c.action);
        KRErrorInfo error;
        EXPECT_FALSE(servlet.getThing(QStringLiteral("x"), &error).isValid()) << c.what;
        // Shortening applies to the log only: the fault text in the caller's record is complete.
        if (c.action.contains("fault")) {
            EXPECT_EQ(error.getXMLRPCFaultString(), longText) << c.what << ": the record keeps the whole text";
        }
        EXPECT_FALSE(log.lines().filter(c.logged).isEmpty()) << c.what;
        for (const QString& line : log.lines()) {
            // The bound is per line and leaves room for the text around an excerpt, yet stays far
            // below the length of the answer.
            EXPECT_LT(line.size(), 3 * PlatformLog::kExcerptLength) << c.what << ": " << line.left(300).toStdString();
            EXPECT_FALSE(line.contains(tail)) << c.what;
        }
        // Part of the note that marks a shortened text, so the reader of the log can tell that
        // something was left out.
        EXPECT_FALSE(log.lines().filter(QStringLiteral("in all]")).isEmpty()) << c.what;
    }
}

TEST_F(XmlRpcServiceTest, RefusedBeforeAnyExchange)
{
    KRErrorInfo error;
    EXPECT_FALSE(servlet.getThing(QString(), &error).isValid());
    EXPECT_EQ(error, KRErrorInfo::errorInfoWithOtherError(-1));

    UnsignedServlet unsignedServlet;
    unsignedServlet.setServerIP(simulator.address());
    unsignedServlet.setResourcePath(QStringLiteral("/Appliance"));
    unsignedServlet.setUserName(QStringLiteral("serial"));
    error = KRErrorInfo();
    EXPECT_FALSE(unsignedServlet.ping(&error).isValid());
    EXPECT_EQ(error.getOtherError(), -1);

    // A null address, one with a path in it and one with a space are all refused with other error
    // 1, apart from the -1 used for exceptions.
    for (const QString& address : {QString(), QStringLiteral("1.2.3.4/evil"), QStringLiteral("a b")}) {
        servlet.setServerIP(address);
        error = KRErrorInfo();
        EXPECT_FALSE(servlet.getThing(QStringLiteral("x"), &error).isValid());
        EXPECT_EQ(error, KRErrorInfo::errorInfoWithOtherError(1)) << address.toStdString();
    }
    EXPECT_TRUE(simulator.requests().isEmpty());
    // The unusable address from the loop's last round is still set, so this call fails and takes
    // the error path with a null pointer.
    servlet.getThing(QStringLiteral("x"), nullptr); // no out-parameter: nothing to fill

    // Nobody listens there (simulators never take 127.0.x.x): the connection is refused.
    servlet.setServerIP(QStringLiteral("127.0.0.9"));
    servlet.setResourcePath(QStringLiteral("/Appliance"));
    error = KRErrorInfo();
    EXPECT_FALSE(servlet.getThing(QStringLiteral("x"), &error).isValid());
    EXPECT_EQ(error, KRErrorInfo::errorInfoWithCURLErrorCode(7, 0));
}

TEST_F(XmlRpcServiceTest, CallsFromTwoThreadsDoNotOverlap)
{
    // The delay keeps each call open for 0.2 seconds. With instant answers, two unserialized calls
    // might miss each other by chance and the test would pass anyway.
    answerWith(QJsonObject{{"delay", 0.2}, {"value", ApplianceSimulator::tagged(1)}});
    // Both threads share one servlet, but each call has its own error record.
    auto calls = [&] {
        for (int i = 0; i < 3; ++i) {
            KRErrorInfo error;
            EXPECT_EQ(servlet.getThing(QStringLiteral("x"), &error), QVariant(1));
        }
    };
    // Joined as the thread sanitizer sees it: a QThread's end is not.
    std::thread first(calls);
    std::thread second(calls);
    first.join();
    second.join();

    QList<QJsonObject> requests = simulator.requests();
    ASSERT_EQ(requests.size(), 6);
    // Sorting by start time makes neighbours comparable whatever order the simulator recorded them
    // in. Each request may start only once the one before it has ended.
    std::sort(requests.begin(), requests.end(),
              [](const QJsonObject& a, const QJsonObject& b) { return a["start"].toDouble() < b["start"].toDouble(); });
    for (qsizetype i = 1; i < requests.size(); ++i)
        EXPECT_GE(requests[i]["start"].toDouble(), requests[i - 1]["end"].toDouble()) << "overlap at " << i;
}

TEST(ServletObject, UrlAndPassword)
{
    TestServlet servlet;
    servlet.setUrlAsString(QStringLiteral("http://192.168.1.20:8080/xmlrpc/sessions/ClientSession42"));
    // The port is not part of the server address, and only the last path component is kept:
    // /xmlrpc/sessions/ClientSession42 gives /ClientSession42.
    EXPECT_EQ(servlet.getServerIP(), "192.168.1.20");
    EXPECT_EQ(servlet.getResourcePath(), "/ClientSession42");
    servlet.setUrlAsString(QStringLiteral("http://10.0.0.1/"));
    EXPECT_EQ(servlet.getResourcePath(), "/");

    const QByteArray request = "<?xml version=\"1.0\" encoding=\"utf-8\"?><methodCall>...";
    servlet.setKey(kKey);
    const QString password = servlet.computePasswordUsingData(request);
    EXPECT_EQ(password, Base64::encode(Crypto::hmac_sha1(request, kKey)));
    // HMAC-SHA1 yields 20 bytes. Base64 turns them into seven groups of four characters, 28 in
    // all, and the last group holds two bytes and so ends in one equals sign.
    EXPECT_EQ(password.size(), 28);
    EXPECT_TRUE(password.endsWith('='));
    EXPECT_EQ(servlet.computePasswordUsingData(request), password);
    QByteArray changed = request;
    // Replaces the space after "<?xml": one changed byte is enough to change the password.
    changed[5] = 'X';
    EXPECT_NE(servlet.computePasswordUsingData(changed), password);
    // A null key signs like an empty one; it is not an error.
    servlet.setKey(QByteArray());
    EXPECT_EQ(servlet.computePasswordUsingData(request), Base64::encode(Crypto::hmac_sha1(request, "")));
}
