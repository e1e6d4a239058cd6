#pragma once

#include "core/records/ShareInfo.h"

#include <QString>

#include <memory>
#include <optional>

// What the change reporter tells the upload-session counters.
class KRReporterCountersLink {
public:
    virtual ~KRReporterCountersLink() = default;

    // Changes of the session that will never be reported (the share forbids them):
    // the counters take them as done with.
    virtual void increaseNumberOfIgnoredFiles(qint32 number) = 0;
};

// What the change reporter asks of the service manager.
class KRReporterServiceLink {
public:
    virtual ~KRReporterServiceLink() = default;

    // A copy of the cached share record; none when the service does not know the share.
    virtual std::optional<ShareInfo> shareForId(const QString& shareId) = 0;
};

// Reaches the two in-process servers the change reporter talks to, as KRTransferLinks
// does for the transfer operations. Either answer is null when its name is not served.
class KRReporterLinks {
public:
    virtual ~KRReporterLinks() = default;

    // The upload-session counters ("KavroFileTransferManagerConnection").
    virtual std::shared_ptr<KRReporterCountersLink> connectToCounters() = 0;
    // The service manager ("KavroService").
    virtual std::shared_ptr<KRReporterServiceLink> connectToService() = 0;
};
