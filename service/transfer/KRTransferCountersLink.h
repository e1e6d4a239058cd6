#pragma once

#include <QString>

// What a transfer operation tells the upload-session counters (oneway messages on the
// in-process name "KavroFileTransferManagerConnection").
class KRTransferCountersLink {
public:
    virtual ~KRTransferCountersLink() = default;

    // A file of the session is done with, well or not: the relative path as the
    // appliance's order gave it.
    virtual void updateWithCompletedFile(const QString& relativePath) = 0;
};
