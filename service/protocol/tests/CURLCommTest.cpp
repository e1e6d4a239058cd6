/*
 * Runs CURLComm against real HTTP servers on the local machine and checks the error record, the
 * response and what the server received. The fixture scripts an ApplianceSimulator that answers by
 * method name, so a test picks a failure by the method it calls. ClosingServer covers what needs
 * control of the connection itself, a kept-alive connection that is dropped under a request. Many
 * tests send several calls through one CURLComm on purpose, so that state left over from a failed
 * call would show in the next.
 */
#include <gtest/gtest.h>

#include "core/util/Base64.h"
#include "core/util/Crypto.h"
#include "service/protocol/CURLComm.h"
#include "service/protocol/XmlRpcCommManager.h"
#include "service/protocol/XmlRpc/KRXRDecoder.h"
#include "service/protocol/XmlRpc/KRXREncoder.h"
#include "testing/ApplianceSimulator.h"
#include "testing/LogRecorder.h"

#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

const QByteArray kKey = "per-appliance key";

// The password is the Base64 text of an HMAC-SHA1 over the request body, so it fits those exact
// bytes and that key alone.
QString sign(const QByteArray& body, const QByteArray& key = kKey)
{
    return Base64::encode(Crypto::hmac_sha1(body, key));
}

// Signs the same bytes that it sets as the request. Passing a key other than the simulator's gives
// a well-formed call that is refused with 401.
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

// A loopback HTTP server that keeps each connection alive after its first answer, then
// reads the next request on it and closes the connection without answering: what an
// appliance does that drops idle connections just as a request arrives.
class ClosingServer {
public:
    // On failure the constructor returns with the port still 0 and no thread started, so a test
    // must check port() first. The socket is already listening when the thread starts, so a client
    // may connect straight after construction.
    ClosingServer()
    {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port in the address is 0, which lets the system choose a free one; getsockname then
        // reads back which it was.
        if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || listen(m_listener, 8) != 0
            || getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~ClosingServer()
    {
        // The thread polls the listener, so it has to be joined before that descriptor is closed.
        stop();
        if (m_listener >= 0)
            close(m_listener);
    }
    void stop()
    {
        // May be called again, as the destructor does after a test has stopped the server: once
        // joined, the thread is no longer joinable.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    int port() const { return m_port; }
    // Connections accepted, and the bodies of the requests that were answered (once stopped).
    int connections() const { return m_connections; }
    QList<QByteArray> answeredBodies() const { return m_bodies; }

private:
    bool readable(int fd)
    {
        // Waits in slices of 50 ms so that a stop is noticed soon even when nothing arrives. A
        // closed peer counts as readable too, and recv then reports the end.
        pollfd p {fd, POLLIN, 0};
        while (!m_stop) {
            if (poll(&p, 1, 50) > 0)
                return true;
        }
        return false;
    }

    // One request's body; empty when the peer closed first.
    QByteArray readRequest(int fd)
    {
        QByteArray data;
        qsizetype end = -1;
        qsizetype length = 0;
        char buffer[4096];
        // end stays -1 until the blank line after the headers is found; then the loop runs until
        // the body is complete. With the headers ending at offset 100 and a Content-Length of 20,
        // it needs 100 + 4 + 20 = 124 bytes.
        while (end < 0 || data.size() < end + 4 + length) {
            if (!readable(fd))
                return {};
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return {};
            data.append(buffer, n);
            // The assignment inside the condition makes the headers be parsed once, as soon as
            // they are complete, even if they came in several pieces.
            if (end < 0 && (end = data.indexOf("\r\n\r\n")) >= 0) {
                for (const QByteArray& line : data.left(end).split('\n')) {
                    // The name is 15 characters long with its colon, hence mid(15) below;
                    // trimmed() also drops the carriage return that splitting at the line feed
                    // leaves.
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                }
            }
        }
        return data.mid(end + 4, length);
    }

    void serve()
    {
        // Serves one connection at a time. A client's new connection waits in the listen queue
        // until the old one has been closed.
        while (!m_stop) {
            if (!readable(m_listener))
                return;
            const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            ++m_connections;
            const QByteArray body = readRequest(fd);
            if (!body.isEmpty()) {
                // Recorded before the answer is sent. The second request on the connection is not
                // recorded, so the list holds answered bodies alone.
                m_bodies.append(body);
                const QByteArray answer = KRXREncoder().encodeMethod(QStringLiteral("answer"));
                // The Content-Length lets the client see the end of the answer while the
                // connection stays open, which it needs in order to reuse it.
                const QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: keep-alive\r\n"
                                         "Content-Length: "
                    + QByteArray::number(answer.size()) + "\r\n\r\n" + answer;
                (void)send(fd, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
                // The next request on this connection is read and left unanswered.
                readRequest(fd);
            }
            close(fd);
        }
    }

    int m_listener = -1;
    int m_port = 0;
    // Written by the test's thread and read by the server's, hence atomic. The list of bodies has
    // no such protection and may be read only after stop() has joined the thread.
    std::atomic<bool> m_stop {false};
    std::atomic<int> m_connections {0};
    QList<QByteArray> m_bodies; // read once the exchanges are over
    std::thread m_thread;
};

class CURLCommTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Methods without an entry below get this answer, a struct with ok set to true, provided
        // the signature was made with kKey.
        QJsonObject script = ApplianceSimulator::answering(QVariantMap{{"ok", true}}, kKey);
        script["methods"] = QJsonObject{
            {"http.500", QJsonArray{QJsonObject{{"http", 500}}}},
            {"http.204", QJsonArray{QJsonObject{{"http", 204}}}},
            {"http.302", QJsonArray{QJsonObject{{"http", 302}}}},
            {"slow", QJsonArray{QJsonObject{{"delay", 3}, {"value", ApplianceSimulator::tagged(1)}}}},
            {"drop", QJsonArray{QJsonObject{{"drop", true}}}},
            {"flood.bound", QJsonArray{QJsonObject{{"flood", double(CURLComm::kMaxResponseBytes)}}}},
            {"flood.over", QJsonArray{QJsonObject{{"flood", double(CURLComm::kMaxResponseBytes + 1)}}}},
            {"flood.endless", QJsonArray{QJsonObject{{"flood", "endless"}}}},
        };
        KAVRO_START_SIMULATOR(simulator, script, 8080);
    }

    // Declared before the CURLComm and so destroyed after it: the client lets go of its
    // connections while the simulator still exists.
    ApplianceSimulator simulator;
    CURLComm comm;
};

}

TEST_F(CURLCommTest, SignedPostComesBackWithTheResponse)
{
    CommContext context = contextFor(simulator, QStringLiteral("config.getInfo"));
    comm.performRequest(context);
    // The text after << is evaluated only when the check fails, which is when there is a record to
    // describe.
    ASSERT_FALSE(context.getErrorInfo()) << context.getErrorInfo()->description().toStdString();
    EXPECT_EQ(KRXRDecoder().parse(context.getResponse()), QVariant(QVariantMap{{"ok", true}}));

    const QList<QJsonObject> requests = simulator.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0]["authorized"].toBool());
    EXPECT_EQ(requests[0]["user"].toString(), "SERIAL-1");
    EXPECT_EQ(requests[0]["path"].toString(), "/Appliance");
    EXPECT_EQ(requests[0]["method"].toString(), "config.getInfo");
    // Comparing the received bytes with those set shows that the body was not altered on its way,
    // which the signature depends on.
    EXPECT_EQ(QByteArray::fromBase64(requests[0]["body"].toString().toLatin1()), context.getRequest());
}

TEST_F(CURLCommTest, FailuresGiveTheirErrorRecords)
{
    // In libcurl's numbering, 22 is an HTTP status of 400 or above taken as a failure and 52 a
    // server that closed without answering; the latter has no status, hence 0. A curlCode of 0
    // means that no record is expected, and the status in that row is not compared.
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
        // Both flags are expected in every failing row, even for the dropped connection, where no
        // HTTP status came.
        EXPECT_EQ(context.getErrorInfo()->getWhatErrors(), ErrorCURL | ErrorHTTP) << c.method;
    }

    // Statuses below 400 other than 200 are no failure here; the decoder judges the body.
    for (const char* method : {"http.204", "http.302"}) {
        CommContext context = contextFor(simulator, QString::fromLatin1(method));
        comm.performRequest(context);
        EXPECT_FALSE(context.getErrorInfo()) << method;
    }
}

// An answer past the bound, announced or endless, is stopped there: the call fails at
// once (not at its time-out), nothing of it is kept, and the next call goes on.
TEST_F(CURLCommTest, AnswersPastTheBoundFailWithNothingKept)
{
    // Made before the first call, since the log lines of the whole loop are counted at the end.
    LogRecorder log;
    // The bound itself is still accepted: kMaxResponseBytes passes with every byte kept, and one
    // byte more fails with 63. A kept of -1 means that the answer is decoded instead of measured.
    struct Case {
        const char* method;
        qint32 curlCode;
        qsizetype kept;
    } cases[] = {
        {"flood.bound", 0, CURLComm::kMaxResponseBytes},
        {"flood.over", 63, 0},
        {"flood.endless", 63, 0},
        {"config.getInfo", 0, -1},
    };
    for (const Case& c : cases) {
        CommContext context = contextFor(simulator, QString::fromLatin1(c.method));
        // Replaces the 10 seconds of contextFor, as the flood rows move up to 64 MiB.
        context.setTimeout(60);
        comm.performRequest(context);
        if (c.curlCode == 0) {
            EXPECT_FALSE(context.getErrorInfo()) << c.method << ": " << context.getErrorInfo()->description().toStdString();
        } else {
            ASSERT_TRUE(context.getErrorInfo()) << c.method;
            EXPECT_EQ(context.getErrorInfo()->getCURLErrorCode(), c.curlCode) << c.method;
            // The status line had arrived before the transfer was cut off, so the record carries
            // 200 beside the curl error.
            EXPECT_EQ(context.getErrorInfo()->getHTTPErrorCode(), 200) << c.method;
        }
        if (c.kept >= 0)
            EXPECT_EQ(context.getResponse().size(), c.kept) << c.method;
        else
            EXPECT_EQ(KRXRDecoder().parse(context.getResponse()), QVariant(QVariantMap{{"ok", true}}));
    }
    // Two lines, one each for flood.over and flood.endless; the answer of exactly the bound logs
    // none.
    EXPECT_EQ(log.lines().filter(QStringLiteral("|ERROR|The answer is longer than 67108864 bytes: it is dropped and "
                                                "the call fails."))
                  .size(),
              2);
    EXPECT_TRUE(log.hasMessage(QStringLiteral(
        "POST operation failed. CURL error code = 63. CURL error message = Maximum file size exceeded")));
}

TEST_F(CURLCommTest, TimeOutAndRefusedConnection)
{
    CommContext slow = contextFor(simulator, QStringLiteral("slow"));
    // The scripted delay of 3 outlasts this limit of 1 second. libcurl reports a time-out as 28,
    // and as no status line has come by then the HTTP code is 0.
    slow.setTimeout(1);
    comm.performRequest(slow);
    ASSERT_TRUE(slow.getErrorInfo());
    EXPECT_EQ(slow.getErrorInfo()->getCURLErrorCode(), 28);
    EXPECT_EQ(slow.getErrorInfo()->getHTTPErrorCode(), 0);

    CommContext refused = contextFor(simulator, QStringLiteral("config.getInfo"));
    // Depends on the simulator's URL containing :8080; otherwise nothing is replaced and the call
    // reaches the simulator. Nothing should be listening on port 9, and libcurl reports the failed
    // connection as 7.
    refused.setURL(QUrl(simulator.url("/Appliance").replace(":8080", ":9")));
    comm.performRequest(refused);
    ASSERT_TRUE(refused.getErrorInfo());
    EXPECT_EQ(refused.getErrorInfo()->getCURLErrorCode(), 7);
    EXPECT_EQ(refused.getErrorInfo()->getHTTPErrorCode(), 0);
}

TEST_F(CURLCommTest, MissingPartsSendNothing)
{
    // Takes the context by value, so the record of one case cannot leak into another. It gives 0
    // when there is no record, a value that no case expects.
    auto otherError = [&](CommContext context) {
        comm.performRequest(context);
        return context.getErrorInfo() ? context.getErrorInfo()->getOtherError() : 0;
    };
    const CommContext good = contextFor(simulator, QStringLiteral("config.getInfo"));
    // Each case spoils one part of a good context. The last two differ in that a null request
    // counts as missing (2), while one that is set but empty has its own code (3).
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
    // Exactly one request in all: the five cases above sent nothing, and the refused call was not
    // repeated.
    EXPECT_EQ(simulator.requests().size(), 1);
}

TEST_F(CURLCommTest, ManagerKeepsOneHandlePerThread)
{
    XmlRpcCommManager* manager = XmlRpcCommManager::getInstance();
    EXPECT_EQ(manager, XmlRpcCommManager::getInstance());
    // Never started; its address merely serves as a key that the manager does not hold, and
    // removing it must do nothing.
    QThread unknown;
    manager->removeThreadCURLComm(&unknown);

    // Joined as the thread sanitizer sees it: a QThread's end is not.
    std::thread worker([&] {
        CommContext context = contextFor(simulator, QStringLiteral("config.getInfo"));
        manager->performRequest(context);
        EXPECT_FALSE(context.getErrorInfo());
        // Done on the worker itself, while the QThread pointer that keys its entry is still valid.
        manager->removeThreadCURLComm(QThread::currentThread());
    });
    worker.join();
    EXPECT_EQ(simulator.requests().size(), 1);
}

// A request on a kept-alive connection that the appliance closes goes again on a new
// connection, body and all.
TEST(CURLCommRetry, RequestOnAClosedKeptAliveConnectionIsSentAgain)
{
    ClosingServer server;
    ASSERT_NE(server.port(), 0);
    // Shared by all three calls, since a connection can be reused only by the handle that opened
    // it.
    CURLComm comm;
    QList<QByteArray> sent;
    // Call 0 is answered on the first connection. Call 1 goes out on that one, is read and
    // dropped, and is answered on a second; call 2 likewise ends on a third. That makes the 3
    // connections checked below.
    for (int i = 0; i < 3; ++i) {
        CommContext context;
        context.setURL(QUrl(QStringLiteral("http://127.0.0.1:%1/Appliance").arg(server.port())));
        context.setUser(QStringLiteral("SERIAL-1"));
        context.setPassword(QStringLiteral("pw"));
        // The counter makes each body different, so a lost, doubled or swapped request would show
        // in the final comparison.
        context.setRequest(KRXREncoder().encodeMethod(QStringLiteral("call"), QVariantList {i, QString(200, u'x')}));
        context.setTimeout(20);
        comm.performRequest(context);
        ASSERT_FALSE(context.getErrorInfo()) << i << ": " << context.getErrorInfo()->description().toStdString();
        EXPECT_TRUE(context.getResponse().contains("<methodName>answer</methodName>")) << i;
        sent.append(context.getRequest());
    }
    // Every call after the first found its connection closed and was sent again, whole.
    server.stop();
    EXPECT_EQ(server.connections(), 3);
    EXPECT_EQ(server.answeredBodies(), sent);
}
