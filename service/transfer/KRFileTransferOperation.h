#pragma once

#include "core/records/KRFileTransferInformation.h"
#include "core/util/KRThread.h"

#include <mutex>
#include <QString>

#include <atomic>
#include <memory>

typedef void CURL;

class ClientServlet;
class KRFileTransferProcessor;
class KRTransferCountersLink;
class KRTransferLinks;
class KRTransferServiceLink;

inline const QString KRTransferOperationException = QStringLiteral("TransferOperation Exception");

// Base of the upload, download and delete operations. The transfer thread makes one per
// queued record and runs action() on itself, again after 10 s for as long as needsRetry()
// answers true. Because only one operation runs at a time, every upload and download
// moves its bytes through one shared libcurl easy handle (getSharedURL), apart from the
// handles of the XML-RPC calls.
//
// A subclass's action() does the whole transfer on the calling thread and lets no
// exception out; it keeps the result code and HTTP status of its last transfer (through
// recordTransferResult), counts its failed attempts in m_retryCount and reports progress
// through setTransferredSize().
class KRFileTransferOperation : public KRThread {
public:
    static constexpr double kThreadPriority = 0.15;
    static constexpr int kErrorBufferSize = 256; // libcurl's CURL_ERROR_SIZE

    // Fresh: transfer ok, HTTP status 200, everything else zero.
    KRFileTransferOperation();
    // For a record: transfer not (yet) ok, HTTP status 0, everything else zero.
    explicit KRFileTransferOperation(const KRFileTransferInformation& transferInformation);
    // Waits for a threaded run (doAction) to end.
    ~KRFileTransferOperation() override;

    static std::shared_ptr<KRFileTransferOperation> fileTransferOperation();
    static std::shared_ptr<KRFileTransferOperation>
    fileTransferOperationWithTransferInformation(const KRFileTransferInformation& transferInformation);

    void setTransferInformation(const KRFileTransferInformation& transferInformation);
    KRFileTransferInformation getTransferInformation() const;
    QString subscriptionId() const;
    QString filePath() const;

    // The transfer thread running the operation (not owned).
    void setFileTransferProcessor(KRFileTransferProcessor* processor) { m_fileTransferProcessor = processor; }
    KRFileTransferProcessor* getFileTransferProcessor() const { return m_fileTransferProcessor; }
    void setClientServlet(std::shared_ptr<ClientServlet> clientServlet);
    std::shared_ptr<ClientServlet> clientServlet() const;

    void setHttpErrorCode(qint32 code) { m_httpErrorCode = code; }
    qint32 httpErrorCode() const { return m_httpErrorCode; }
    void setCURLcode(qint32 code) { m_curlCode = code; }
    qint32 CURLcode() const { return m_curlCode; }
    void setWasTransferOk(bool ok) { m_wasTransferOk = ok; }
    bool wasTransferOk() const { return m_wasTransferOk; }
    // Set by cancel() and by a purge (from another thread); read at each progress report.
    void setCancelledFlag(bool cancelled) { m_cancelled = cancelled; }
    bool isCancelled() const { return m_cancelled; }
    virtual void setTransferredSize(quint64 size) { m_transferredSize = size; }
    quint64 getTransferredSize() const { return m_transferredSize; }
    quint32 retryCount() const { return m_retryCount; }

    // How a threaded operation reaches the two servers when none was handed to it.
    void setTransferLinks(std::shared_ptr<KRTransferLinks> links);
    void setServiceProxy(std::shared_ptr<KRTransferServiceLink> proxy);
    // Null when none was handed over; a threaded operation connects on first use.
    std::shared_ptr<KRTransferServiceLink> serviceProxy();
    void setTransferManagerProxy(std::shared_ptr<KRTransferCountersLink> proxy);
    std::shared_ptr<KRTransferCountersLink> transferManagerProxy();

    bool isThreadedTransfer() const { return m_workingThreaded; }

    // Cancelled, then waits for a threaded run to end (at once on the transfer thread).
    void cancel();
    // Whether the transfer thread is to run action() again after 10 s.
    virtual bool needsRetry();
    // One attempt; the base only raises "TransferOperation Exception".
    virtual void action();
    // Runs action() on a thread of its own at priority 0.15, unless cancelled.
    void doAction();

    // The failure of the last transfer, for the log.
    QString CURLStatusMessage(qint32 code) const;

    // The easy handle shared by every transfer of the process, made at its first use.
    static CURL* getSharedURL();

protected:
    // The shared handle, reset for a new transfer: nothing (callback, body, output,
    // method, size) of the previous transfer stays on it. Its error buffer is this
    // operation's, cleared. The caller then sets every option the transfer needs.
    CURL* prepareSharedURL();
    // Runs the transfer prepared on the shared handle and keeps its result
    // (recordTransferResult); the handle then no longer points at the error buffer.
    int performSharedURL();
    // Keeps the result of a transfer on the shared handle: the result code, and after a
    // failure the HTTP status the library read (after a success the earlier one stays).
    void recordTransferResult(int curlCode);

    char m_errormsg[kErrorBufferSize];
    std::atomic<quint32> m_retryCount{0};

private:
    mutable std::mutex m_lock; // the record, the servlet, the links and proxies
    KRFileTransferInformation m_transferInformation;
    KRFileTransferProcessor* m_fileTransferProcessor = nullptr;
    std::shared_ptr<ClientServlet> m_clientServlet;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_wasTransferOk{true};
    std::atomic<quint64> m_transferredSize{0};
    std::atomic<qint32> m_httpErrorCode{200};
    std::atomic<qint32> m_curlCode{0};
    std::shared_ptr<KRTransferServiceLink> m_serviceProxy;
    std::shared_ptr<KRTransferCountersLink> m_transferManagerProxy;
    std::shared_ptr<KRTransferLinks> m_links;
    std::atomic<bool> m_workingThreaded{false};
};
