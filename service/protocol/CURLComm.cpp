#include "service/protocol/CURLComm.h"

#include "core/util/KRLog.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstring>

KR_DEFINE_LOGGER("CURLComm")

namespace {

// The answer as it arrives, up to its bound, or handed on piece by piece.
struct ResponseSink {
    QByteArray bytes;
    bool tooLarge = false;
    const CommContext::ResponseConsumer* consumer = nullptr;
    bool consumerStopped = false;
};

size_t write_callback(char* data, size_t size, size_t count, void* userData)
{
    auto* sink = static_cast<ResponseSink*>(userData);
    const size_t length = size * count;
    if (!sink)
        return length;
    if (sink->consumer) {
        // Nothing may be thrown through libcurl.
        try {
            if ((*sink->consumer)(data, length))
                return length;
        } catch (...) {
        }
        sink->consumerStopped = true;
        return 0;
    }
    if (length > size_t(CURLComm::kMaxResponseBytes - sink->bytes.size())) {
        sink->tooLarge = true;
        return 0; // libcurl stops reading and fails the exchange
    }
    sink->bytes.append(data, qsizetype(length));
    return length;
}

size_t writeHeader_callback(char*, size_t size, size_t count, void*)
{
    return size * count;
}

}

CURLComm::CURLComm() : m_curl(curl_easy_init()) {}

CURLComm::~CURLComm()
{
    if (m_curl)
        curl_easy_cleanup(m_curl);
}

void CURLComm::performRequest(CommContext& context)
{
    if (context.getURL() != m_lastUrl || m_lastUrlText.isNull()) {
        m_lastUrl = context.getURL();
        m_lastUrlText = m_lastUrl.toString(QUrl::FullyEncoded).toUtf8();
    }
    const QByteArray url = m_lastUrlText;
    const QString& user = context.getUser();
    const QString& password = context.getPassword();
    const QByteArray& request = context.getRequest();
    long status = 200;

    if (url.isEmpty() || user.isNull() || password.isNull() || request.isNull()) {
        KR_LOG_ERROR(QStringLiteral("URL or User or Password or Request data is nil."));
        context.setErrorInfo(KRErrorInfo::errorInfoWithOtherError(2));
        context.setResponse(QByteArray());
        return;
    }
    if (request.isEmpty() || !m_curl) {
        KR_LOG_ERROR(request.isEmpty() ? QStringLiteral("Request buffer is NULL") : QStringLiteral("cURL object is NULL"));
        context.setErrorInfo(KRErrorInfo::errorInfoWithOtherError(3));
        context.setResponse(QByteArray());
        return;
    }

    ResponseSink response{QByteArray("")};
    if (context.getResponseConsumer())
        response.consumer = &context.getResponseConsumer();
    const QByteArray userBytes = user.toUtf8();
    const QByteArray passwordBytes = password.toUtf8();

    // The handle is reset after every exchange (below), so nothing of the previous call
    // (method, body, callbacks, output) reaches this one; the reset keeps the connection.
    curl_easy_setopt(m_curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(m_curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(m_curl, CURLOPT_POST, 1L);
    // The body from memory, which libcurl sends with the head in one write and sends
    // again by itself when a kept-alive connection the appliance had closed is replaced.
    curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.size()));
    curl_easy_setopt(m_curl, CURLOPT_POSTFIELDS, request.constData());
    // Separate fields, so a colon in the user name cannot move into the password.
    curl_easy_setopt(m_curl, CURLOPT_USERNAME, userBytes.constData());
    curl_easy_setopt(m_curl, CURLOPT_PASSWORD, passwordBytes.constData());
    curl_easy_setopt(m_curl, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, write_callback);
    curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &response);
    curl_easy_setopt(m_curl, CURLOPT_HEADERFUNCTION, writeHeader_callback);
    if (response.consumer) {
        // A long answer read as it comes may take longer than one call is given, as long
        // as it keeps coming.
        curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_TIME, context.getTimeout());
        curl_easy_setopt(m_curl, CURLOPT_TIMEOUT, kStreamedTimeout);
    } else {
        curl_easy_setopt(m_curl, CURLOPT_TIMEOUT, context.getTimeout());
        // An answer announced longer than the bound is refused before its body.
        curl_easy_setopt(m_curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(kMaxResponseBytes));
    }

    CURLcode code = curl_easy_perform(m_curl);
    curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status);
    // The handle keeps pointers to this call's buffers and password: drop them now.
    curl_easy_reset(m_curl);

    if (response.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        KR_LOG_ERROR(QStringLiteral("The answer is longer than %1 bytes: it is dropped and the call fails.")
                         .arg(kMaxResponseBytes));
        code = CURLE_FILESIZE_EXCEEDED;
        response.bytes = QByteArray("");
    }
    if (response.consumerStopped) {
        // The consumer has said why; the exchange just ends.
        context.setErrorInfo(KRErrorInfo::errorInfoWithCURLErrorCode(int(code), int(status)));
        context.setResponse(QByteArray(""));
        return;
    }
    if (code != CURLE_OK) {
        KR_LOG_ERROR(QStringLiteral("POST operation failed. CURL error code = %1. CURL error message = %2")
                         .arg(int(code))
                         .arg(QString::fromUtf8(curl_easy_strerror(code))));
        context.setErrorInfo(KRErrorInfo::errorInfoWithCURLErrorCode(int(code), int(status)));
    } else {
        if (status != 200)
            KR_LOG_ERROR(QStringLiteral("HTTP error code for POST is %1").arg(status));
        context.setErrorInfo(std::nullopt);
    }
    context.setResponse(response.bytes);
}
