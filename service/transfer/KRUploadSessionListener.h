#pragma once

// Told when an upload session has ended (in the service, the service manager, which
// lets the monitor daemon's waiting scan finish).
class KRUploadSessionListener {
public:
    virtual ~KRUploadSessionListener() = default;
    virtual void serviceDidUploadScannedFiles() = 0;
};
