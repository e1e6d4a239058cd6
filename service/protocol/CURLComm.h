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

private:
    CURL* m_curl;
};
