/*
 * Runs one file transfer on a thread of its own and gives the concrete transfer classes a common
 * way to use libcurl. doAction starts the thread, which calls action(), and the class derived from
 * this one supplies the real work there. A transfer calls prepareSharedURL, sets its own options
 * on the handle, then calls performSharedURL, which stores the outcome for CURLStatusMessage to
 * print. The curl handle is one for the whole process, so prepare, options and perform of one
 * operation must not interleave with those of another. The transfer information and the links are
 * read and replaced under m_lock.
 */
#include "service/transfer/KRFileTransferOperation.h"

#include "core/util/KRException.h"
#include "service/transfer/KRTransferLinks.h"

#include <curl/curl.h>

#include <cstring>
#include <mutex>

KRFileTransferOperation::KRFileTransferOperation()
{
    // Keeps the text empty for a CURLStatusMessage call made before any transfer ran.
    std::memset(m_errormsg, 0, sizeof m_errormsg);
}

KRFileTransferOperation::KRFileTransferOperation(const KRFileTransferInformation& transferInformation)
    : KRFileTransferOperation()
{
    m_transferInformation = transferInformation;
    m_wasTransferOk = false;
    m_httpErrorCode = 0;
}

KRFileTransferOperation::~KRFileTransferOperation()
{
    // The thread's lambda captures this, so it has to be finished before the members go.
    join();
}

std::shared_ptr<KRFileTransferOperation> KRFileTransferOperation::fileTransferOperation()
{
    return std::make_shared<KRFileTransferOperation>();
}

std::shared_ptr<KRFileTransferOperation>
KRFileTransferOperation::fileTransferOperationWithTransferInformation(const KRFileTransferInformation& transferInformation)
{
    return std::make_shared<KRFileTransferOperation>(transferInformation);
}

void KRFileTransferOperation::setTransferInformation(const KRFileTransferInformation& transferInformation)
{
    std::lock_guard locker(m_lock);
    m_transferInformation = transferInformation;
}

KRFileTransferInformation KRFileTransferOperation::getTransferInformation() const
{
    std::lock_guard locker(m_lock);
    return m_transferInformation;
}

QString KRFileTransferOperation::subscriptionId() const
{
    std::lock_guard locker(m_lock);
    return m_transferInformation.subscriptionId();
}

QString KRFileTransferOperation::filePath() const
{
    std::lock_guard locker(m_lock);
    return m_transferInformation.filePath();
}

void KRFileTransferOperation::setClientServlet(std::shared_ptr<ClientServlet> clientServlet)
{
    std::lock_guard locker(m_lock);
    m_clientServlet = std::move(clientServlet);
}

std::shared_ptr<ClientServlet> KRFileTransferOperation::clientServlet() const
{
    std::lock_guard locker(m_lock);
    return m_clientServlet;
}

void KRFileTransferOperation::setTransferLinks(std::shared_ptr<KRTransferLinks> links)
{
    std::lock_guard locker(m_lock);
    m_links = std::move(links);
}

void KRFileTransferOperation::setServiceProxy(std::shared_ptr<KRTransferServiceLink> proxy)
{
    std::lock_guard locker(m_lock);
    m_serviceProxy = std::move(proxy);
}

std::shared_ptr<KRTransferServiceLink> KRFileTransferOperation::serviceProxy()
{
    std::lock_guard locker(m_lock);
    // A proxy that was set from outside wins. Otherwise the connection is made on first use, once
    // doAction has been called and links are present, and is then kept; before that the result is
    // null.
    if (!m_serviceProxy && m_workingThreaded && m_links)
        m_serviceProxy = m_links->connectToService();
    return m_serviceProxy;
}

void KRFileTransferOperation::setTransferManagerProxy(std::shared_ptr<KRTransferCountersLink> proxy)
{
    std::lock_guard locker(m_lock);
    m_transferManagerProxy = std::move(proxy);
}

std::shared_ptr<KRTransferCountersLink> KRFileTransferOperation::transferManagerProxy()
{
    std::lock_guard locker(m_lock);
    if (!m_transferManagerProxy && m_workingThreaded && m_links)
        m_transferManagerProxy = m_links->connectToCounters();
    return m_transferManagerProxy;
}

void KRFileTransferOperation::cancel()
{
    // Raised before the join, so a doAction that comes later returns without starting a thread.
    m_cancelled = true;
    join();
}

bool KRFileTransferOperation::needsRetry()
{
    return false;
}

void KRFileTransferOperation::action()
{
    throw KRException(KRTransferOperationException, QStringLiteral("Use a concrete class"));
}

void KRFileTransferOperation::doAction()
{
    // Set before the thread starts, so action() can already get its proxies through the links.
    m_workingThreaded = true;
    if (m_cancelled)
        return;
    runWithSelector([this] { action(); }, kThreadPriority);
}

QString KRFileTransferOperation::CURLStatusMessage(qint32 code) const
{
    // The buffer is libcurl's: text up to its first zero byte, never past its end.
    const QByteArray buffer(m_errormsg, qsizetype(strnlen(m_errormsg, sizeof m_errormsg)));
    return QStringLiteral("Error message = %1. CUrl error code = %2. CUrl error message = %3. HTTP error code = %4")
        .arg(QString::fromLocal8Bit(buffer))
        .arg(code)
        .arg(QString::fromLocal8Bit(curl_easy_strerror(static_cast<::CURLcode>(code))))
        .arg(m_httpErrorCode.load());
}

CURL* KRFileTransferOperation::getSharedURL()
{
    static std::once_flag made;
    static CURL* handle = nullptr;
    // The global setup has to precede the first easy handle and runs once. If creating the handle
    // fails, it stays null for the life of the process, so callers check for null.
    std::call_once(made, [] {
        curl_global_init(CURL_GLOBAL_ALL);
        handle = curl_easy_init();
    });
    return handle;
}

CURL* KRFileTransferOperation::prepareSharedURL()
{
    CURL* handle = getSharedURL();
    std::memset(m_errormsg, 0, sizeof m_errormsg);
    if (!handle)
        return nullptr;
    // Drops the options of the previous transfer, the error buffer among them, which is why the
    // buffer is attached after it.
    curl_easy_reset(handle);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, m_errormsg);
    return handle;
}

int KRFileTransferOperation::performSharedURL()
{
    CURL* handle = getSharedURL();
    if (!handle) {
        recordTransferResult(CURLE_FAILED_INIT);
        return CURLE_FAILED_INIT;
    }
    const ::CURLcode code = curl_easy_perform(handle);
    recordTransferResult(code);
    // The operation may go before the next transfer resets the handle.
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    return code;
}

// Must run before the handle is reset or reused, as the HTTP status is read from its last
// transfer. With CURLOPT_FAILONERROR set, a 404 arrives here as code 22 and stores 404; a failed
// host lookup stores 0. Without that option a 404 counts as CURLE_OK and its status is not stored.
void KRFileTransferOperation::recordTransferResult(int curlCode)
{
    m_curlCode = curlCode;
    if (curlCode == CURLE_OK)
        return;
    long status = 0;
    if (CURL* handle = getSharedURL(); handle && curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK)
        m_httpErrorCode = qint32(status);
}
