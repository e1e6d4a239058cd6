#pragma once

#include "service/protocol/CommContext.h"

typedef void CURL;

// Posts XML-RPC bodies over one libcurl easy handle, so its kept-alive connection
// serves every call. Not locked: its owner runs one exchange at a time.
class CURLComm {
public:
    CURLComm();
    ~CURLComm();
    CURLComm(const CURLComm&) = delete;
    CURLComm& operator=(const CURLComm&) = delete;

    // Runs the exchange; afterwards the context holds the response body (whatever
    // arrived) and the error record, if any. Raises nothing.
    void performRequest(CommContext& context);

    // The largest answer taken into memory. The largest real ones (the share and
    // subscription lists) take well under a megabyte; a longer one, announced or not, is
    // stopped at this size and fails with libcurl's code 63, nothing of it kept, so an
    // appliance cannot make the service hold more. An answer handed to a consumer as it
    // arrives (client.getWork's, whose list of file orders may be of any length) is
    // bounded by its consumer instead.
    static constexpr qsizetype kMaxResponseBytes = 64 * 1024 * 1024;
    // The longest an answer handed on as it arrives may take, in seconds.
    static constexpr long kStreamedTimeout = 3600;

private:
    CURL* m_curl;
    // The last URL and its text, since the calls of a session go to one URL.
    QUrl m_lastUrl;
    QByteArray m_lastUrlText;
};
