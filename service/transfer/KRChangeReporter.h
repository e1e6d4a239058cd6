#pragma once

#include "core/records/FileChangeInfo.h"
#include "core/records/KRMonitoredFolder.h"

#include <QList>

#include <memory>

class ClientServlet;

// The change reporter of an upload session as the counters drive it: it reports the
// folder's changes to the appliance in batches the appliance paces.
class KRChangeReporter {
public:
    virtual ~KRChangeReporter() = default;

    virtual void setMonitoredFolder(const KRMonitoredFolder& folder) = 0;
    virtual void setClientServlet(std::shared_ptr<ClientServlet> servlet) = 0;
    // The largest number of changes per report.
    virtual void setCurrentNoOfChanges(qint32 number) = 0;
    // Allows or forbids the next report.
    virtual void setCanReportChanges(bool canReport) = 0;
    virtual void setIsPaused(bool paused) = 0;
    virtual bool isPaused() = 0;

    virtual void start() = 0;
    // Asks the thread to end; join() then waits for it.
    virtual void stop() = 0;
    virtual void join() = 0;

    virtual void pushTransfersInfo(const QList<FileChangeInfo>& changes) = 0;
    virtual bool isIdle() = 0;
    // Ticks (1/60 s) since the reporter began waiting to report.
    virtual quint32 idleTime() = 0;
};
