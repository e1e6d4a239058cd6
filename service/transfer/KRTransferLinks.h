#pragma once

#include <memory>

class KRTransferCountersLink;
class KRTransferServiceLink;

// Reaches the two in-process servers the transfer operations report to. Either answer is
// null when its name is not served; the operations then skip those reports.
class KRTransferLinks {
public:
    virtual ~KRTransferLinks() = default;

    // The upload-session counters ("KavroFileTransferManagerConnection").
    virtual std::shared_ptr<KRTransferCountersLink> connectToCounters() = 0;
    // The service manager ("KavroService").
    virtual std::shared_ptr<KRTransferServiceLink> connectToService() = 0;
};
