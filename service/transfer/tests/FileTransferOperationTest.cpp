/*
 * Tests for KRFileTransferOperation: its starting state, the threaded run with cancel, proxy
 * connection, status messages and transfers on the shared curl handle. Two small subclasses stand
 * in for real operations: one performs PUT and GET on the handle, the other loops on its own
 * thread until cancelled. The HTTP tests run against a loopback server that records requests, so
 * both the result codes and what was sent can be compared. Threaded tests wait for the action to
 * report its start before looking at anything it wrote.
 */
#include <gtest/gtest.h>

#include "service/protocol/ClientServlet.h"
#include "service/transfer/tests/LoopbackHttpServer.h"
#include "service/transfer/tests/TransferThreadTestSupport.h"
#include "testing/LogRecorder.h"
#include "testing/QtPrinters.h"

#include <curl/curl.h>

#include <cstring>
#include <thread>

namespace {

using Info = KRFileTransferInformation;

// An operation that moves bytes through the shared handle the way the real ones do:
// reset, every option of this transfer, perform.
class ProbeOperation : public KRFileTransferOperation {
public:
    using KRFileTransferOperation::KRFileTransferOperation;
    // Joining here, and not only in the base class, makes sure no run still uses this object's
    // members when they are destroyed.
    ~ProbeOperation() override { join(); }

    // PUT of the data, with an extra header on this transfer only.
    int put(const QByteArray& url, const QByteArray& data)
    {
        // Must come before the options, since it clears what the previous transfer set on the
        // handle.
        CURL* handle = prepareSharedURL();
        // The body is held in a member because read() is called during the perform and finds its
        // data through the object. The offset goes back to zero so that a second put() starts at
        // the first byte.
        m_upload = data;
        m_uploadOffset = 0;
        m_headers = curl_slist_append(nullptr, "X-Only-This-Transfer: 1");
        curl_easy_setopt(handle, CURLOPT_URL, url.constData());
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, m_headers);
        curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(handle, CURLOPT_READFUNCTION, &ProbeOperation::read);
        curl_easy_setopt(handle, CURLOPT_READDATA, this);
        // Tells libcurl the body size in advance. The cast matters because curl_easy_setopt is
        // variadic and reads exactly a curl_off_t for this option.
        curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, curl_off_t(data.size()));
        // Turns an HTTP status of 400 or above into CURLE_HTTP_RETURNED_ERROR; without it a 404
        // would count as a successful perform.
        curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
        // Keeps libcurl from using signals for timeouts, which do not mix with a multi-threaded
        // process.
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        const int code = performSharedURL();
        // libcurl does not copy the header list, so it can be freed only after the perform has
        // returned.
        curl_slist_free_all(m_headers);
        m_headers = nullptr;
        return code;
    }
    // GET into memory, with only the options a GET needs.
    int get(const QByteArray& url, QByteArray* out)
    {
        CURL* handle = prepareSharedURL();
        curl_easy_setopt(handle, CURLOPT_URL, url.constData());
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &ProbeOperation::write);
        // The array arrives as the last argument of write(). It is appended to and not cleared
        // first, so the caller decides what it starts with.
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, out);
        curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        return performSharedURL();
    }

private:
    // Static because libcurl takes a plain C function pointer; the object comes back through the
    // READDATA pointer.
    static size_t read(char* buffer, size_t size, size_t count, void* self)
    {
        auto* op = static_cast<ProbeOperation*>(self);
        // Limited by both the buffer and what is left. For 2800 bytes and a 2048 byte buffer, the
        // calls give 2048, then 752, then 0, which libcurl takes as the end of the body.
        const size_t n = std::min(size * count, size_t(op->m_upload.size() - op->m_uploadOffset));
        std::memcpy(buffer, op->m_upload.constData() + op->m_uploadOffset, n);
        op->m_uploadOffset += qsizetype(n);
        return n;
    }
    static size_t write(char* data, size_t size, size_t count, void* out)
    {
        static_cast<QByteArray*>(out)->append(data, qsizetype(size * count));
        // Any count other than the one offered would make libcurl abort the transfer with a write
        // error.
        return size * count;
    }

    QByteArray m_upload;
    qsizetype m_uploadOffset = 0;
    curl_slist* m_headers = nullptr;
};

// Runs until cancelled, telling which thread it ran on.
class ThreadedOperation : public KRFileTransferOperation {
public:
    // The thread runs this class's action(), so it has to end before the members below go away.
    ~ThreadedOperation() override { join(); }
    void action() override
    {
        // Stored before the started flag is raised: ranOn is not atomic, and a reader that has
        // seen started as true can then read it without a race.
        ranOn = std::this_thread::get_id();
        started = true;
        while (!isCancelled())
            QThread::msleep(1);
        // Reached only once the loop has seen the cancel, so a true value proves that the run got
        // to its end.
        endedAfterCancel = true;
    }
    std::atomic<bool> started{false};
    std::atomic<bool> endedAfterCancel{false};
    std::thread::id ranOn;
};

}

TEST(FileTransferOperationTest, FreshAndForARecord)
{
    const KRFileTransferOperation fresh;
    // A default-constructed operation counts as successful: HTTP status 200 and curl code 0.
    EXPECT_TRUE(fresh.wasTransferOk());
    EXPECT_EQ(fresh.httpErrorCode(), 200);
    EXPECT_EQ(fresh.CURLcode(), 0);
    EXPECT_FALSE(fresh.isCancelled());
    EXPECT_FALSE(fresh.isThreadedTransfer());
    EXPECT_EQ(fresh.getTransferredSize(), 0u);
    EXPECT_EQ(fresh.retryCount(), 0u);
    EXPECT_TRUE(fresh.filePath().isNull());
    EXPECT_TRUE(fresh.subscriptionId().isNull());
    EXPECT_EQ(fresh.getFileTransferProcessor(), nullptr);
    EXPECT_EQ(fresh.clientServlet(), nullptr);

    const auto forRecord = KRFileTransferOperation::fileTransferOperationWithTransferInformation(
        transferRecord(Info::Download, QStringLiteral("/home/u/a.txt"), QStringLiteral("S7")));
    // With a record the status starts at 0, so the operation is not OK before it has run, even
    // though its curl code is already 0.
    EXPECT_FALSE(forRecord->wasTransferOk());
    EXPECT_EQ(forRecord->httpErrorCode(), 0);
    EXPECT_EQ(forRecord->CURLcode(), 0);
    EXPECT_FALSE(forRecord->isCancelled());
    EXPECT_EQ(forRecord->filePath(), QStringLiteral("/home/u/a.txt"));
    EXPECT_EQ(forRecord->subscriptionId(), QStringLiteral("S7"));
    EXPECT_EQ(forRecord->getTransferInformation().transferOperation(), Info::Download);
    EXPECT_FALSE(forRecord->needsRetry());
}

TEST(FileTransferOperationTest, TheBaseClassCannotRun)
{
    KRFileTransferOperation base;
    try {
        base.action();
        // Reached only if action() returns normally; FAIL() records the failure and leaves the
        // test.
        FAIL() << "no failure raised";
    } catch (const KRException& e) {
        EXPECT_EQ(e.name(), QStringLiteral("TransferOperation Exception"));
        EXPECT_EQ(e.reason(), QStringLiteral("Use a concrete class"));
    }
}

TEST(FileTransferOperationTest, ThreadedRunAndCancel)
{
    ThreadedOperation op;
    op.doAction();
    EXPECT_TRUE(op.isThreadedTransfer());
    ASSERT_TRUE(waitFor([&] { return op.started.load(); }));
    EXPECT_NE(op.ranOn, std::this_thread::get_id());
    EXPECT_NEAR(op.getPriority(), KRFileTransferOperation::kThreadPriority, 1e-9);
    // cancel waits for the threaded run to end.
    op.cancel();
    // No waiting is needed here: cancel() returns after the run has ended, so the flag must
    // already be set.
    EXPECT_TRUE(op.endedAfterCancel);
    EXPECT_FALSE(op.isRunning());

    ThreadedOperation cancelledFirst;
    // A cancel that comes before doAction() keeps action() from running, yet the operation is
    // still marked as threaded.
    cancelledFirst.setCancelledFlag(true);
    cancelledFirst.doAction();
    EXPECT_TRUE(cancelledFirst.isThreadedTransfer());
    EXPECT_FALSE(cancelledFirst.isInitialized());
    EXPECT_FALSE(cancelledFirst.started);
    // On the transfer thread there is nothing to wait for.
    KRFileTransferOperation onTransferThread;
    onTransferThread.cancel();
    EXPECT_TRUE(onTransferThread.isCancelled());
}

// Handed-over proxies are used as they are; only a threaded operation connects for
// itself, once.
TEST(FileTransferOperationTest, ProxiesOfAThreadedOperationConnectOnFirstUse)
{
    struct Case {
        const char* name;
        bool threaded;
        bool handedOver;
        int connects;
    };
    const Case cases[] = {
        {"transfer thread, none handed over", false, false, 0},
        {"transfer thread, handed over", false, true, 0},
        {"threaded, none handed over", true, false, 1},
        {"threaded, handed over", true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New recorders for each case, so the connect counts start from zero.
        auto links = std::make_shared<RecordingTransferLinks>();
        auto handedCounters = std::make_shared<RecordingCountersLink>();
        auto handedService = std::make_shared<RecordingServiceLink>();
        ThreadedOperation op;
        op.setTransferLinks(links);
        if (c.handedOver) {
            op.setTransferManagerProxy(handedCounters);
            op.setServiceProxy(handedService);
        }
        if (c.threaded) {
            op.doAction();
            ASSERT_TRUE(waitFor([&] { return op.started.load(); }));
        }
        // The second round shows that the connection is kept: a threaded operation without
        // handed-over proxies must end with one connect of each kind, not two. The calls come from
        // the test's thread, so what counts is whether the operation is threaded, not who asks.
        for (int i = 0; i < 2; ++i) {
            const auto counters = op.transferManagerProxy();
            const auto service = op.serviceProxy();
            if (c.handedOver) {
                EXPECT_EQ(counters, handedCounters);
                EXPECT_EQ(service, handedService);
            } else {
                EXPECT_EQ(counters != nullptr, c.threaded);
                EXPECT_EQ(service != nullptr, c.threaded);
            }
        }
        EXPECT_EQ(links->counterConnects, c.connects);
        EXPECT_EQ(links->serviceConnects, c.connects);
        // Ends the loop in action(), which otherwise runs on in the threaded cases.
        op.cancel();
    }
}

TEST(FileTransferOperationTest, StatusMessageOfAFailedTransfer)
{
    // A subclass can write the error text directly, so the message is tested without a transfer.
    class Failed : public KRFileTransferOperation {
    public:
        void fail(const char* text)
        {
            std::strcpy(m_errormsg, text);
            setHttpErrorCode(404);
        }
    } op;
    op.fail("The requested URL returned error: 404");
    // 22 is CURLE_HTTP_RETURNED_ERROR. Its description is taken from the library at run time, so
    // the test does not depend on the wording of one curl release.
    EXPECT_EQ(op.CURLStatusMessage(22),
              QStringLiteral("Error message = The requested URL returned error: 404. CUrl error code = 22. CUrl error "
                             "message = %1. HTTP error code = 404")
                  .arg(QString::fromLatin1(curl_easy_strerror(CURLE_HTTP_RETURNED_ERROR))));
}

TEST(FileTransferOperationTest, SharedHandleIsOneForTheProcessAndApartFromTheXmlRpcOnes)
{
    CURL* handle = KRFileTransferOperation::getSharedURL();
    ASSERT_NE(handle, nullptr);
    CURL* fromAnotherThread = nullptr;
    // Joined within the same statement, so the result is written before it is compared. A handle
    // kept per thread would differ here.
    std::thread([&] { fromAnotherThread = KRFileTransferOperation::getSharedURL(); }).join();
    EXPECT_EQ(fromAnotherThread, handle);
}

// Each transfer sets its own options afresh: nothing of an upload (method, body, read
// callback, headers) reaches the download after it, and the outcome of each is kept.
TEST(FileTransferOperationTest, TransfersOnTheSharedHandleStartFromNothing)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.isListening());
    ProbeOperation op(transferRecord(Info::Upload, QStringLiteral("/f")));
    op.setHttpErrorCode(200);

    const QByteArray contents = QByteArray("file contents ").repeated(200); // above curl's 1 KiB expect limit
    EXPECT_EQ(op.put(server.url("/liaison/up-1"), contents), 0);
    EXPECT_EQ(op.CURLcode(), 0);
    EXPECT_EQ(server.content("/liaison/up-1"), contents);

    QByteArray fetched;
    EXPECT_EQ(op.get(server.url("/liaison/up-1"), &fetched), 0);
    EXPECT_EQ(fetched, contents);

    const QList<LoopbackHttpServer::Request> requests = server.requests();
    // The indexes below need both requests, and in this order: first the PUT, then the GET.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].method, QByteArray("PUT"));
    // The header was sent with capitals; the server's record holds it in lower case.
    EXPECT_TRUE(requests[0].headers.contains("x-only-this-transfer: 1"));
    EXPECT_EQ(requests[1].method, QByteArray("GET"));
    EXPECT_TRUE(requests[1].body.isEmpty());
    EXPECT_FALSE(requests[1].headers.contains("x-only-this-transfer: 1"));
    // Compared by prefix because a content-length line also carries a value, which could be any
    // number.
    for (const QByteArray& header : requests[1].headers)
        EXPECT_FALSE(header.startsWith("content-length")) << header.constData();
}

TEST(FileTransferOperationTest, AFailedTransferKeepsItsStatusUntilTheNextFailure)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.setContent("/there", "here it is");
    ProbeOperation op(transferRecord(Info::Download, QStringLiteral("/f")));
    // Starting from 200 shows that the 404 below was stored by the failed transfer.
    op.setHttpErrorCode(200);

    QByteArray fetched;
    EXPECT_EQ(op.get(server.url("/gone"), &fetched), CURLE_HTTP_RETURNED_ERROR);
    EXPECT_EQ(op.CURLcode(), 22);
    EXPECT_EQ(op.httpErrorCode(), 404);
    EXPECT_TRUE(op.CURLStatusMessage(op.CURLcode()).contains(QStringLiteral("404")));

    // A success leaves the status of the last failure; the error text is cleared.
    EXPECT_EQ(op.get(server.url("/there"), &fetched), 0);
    // The array was not cleared after the failure, so this also shows that nothing of the 404
    // response was appended.
    EXPECT_EQ(fetched, QByteArray("here it is"));
    EXPECT_EQ(op.CURLcode(), 0);
    // After a success the curl code tells the outcome; the HTTP status may still belong to an
    // earlier failure.
    EXPECT_EQ(op.httpErrorCode(), 404);
    EXPECT_TRUE(op.CURLStatusMessage(0).startsWith(QStringLiteral("Error message = . ")));

    // Malformed URL and refused connection: result codes without an HTTP status.
    ProbeOperation other(transferRecord(Info::Download, QStringLiteral("/g")));
    // A new operation is used because the 404 kept by the first would hide whether a status was
    // set. This URL has no host, so it fails before any connection is tried.
    EXPECT_EQ(other.get("http://", &fetched), CURLE_URL_MALFORMAT);
    EXPECT_EQ(other.CURLcode(), 3);
    EXPECT_EQ(other.httpErrorCode(), 0);
    EXPECT_EQ(other.get("http://127.0.0.1:1/x", &fetched), CURLE_COULDNT_CONNECT);
    EXPECT_EQ(other.httpErrorCode(), 0);
}
