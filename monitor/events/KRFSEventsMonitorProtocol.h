#pragma once

#include "monitor/events/KRFSChangeInfo.h"

#include <QString>

#include <optional>

// What every file-system event monitor of the daemon answers: the built-in per-folder
// monitor and the two loadable ones. The front-end forwards to the one it chose.
//
// A descriptor-based monitor (implementsKQueue true) watches single folders and answers
// a descriptor per folder; a root-based one watches whole roots and answers -1.
class KRFSEventsMonitorProtocol {
public:
    virtual ~KRFSEventsMonitorProtocol() = default;

    // Starts watching the folder; the user data comes back in its change records.
    virtual int addPath(const QString& path, void* userData, bool* isMonitorFull) = 0;
    virtual void removePath(const QString& path) = 0;
    // The next change, oldest first; none (or a record without user data) when there is none.
    virtual std::optional<KRFSChangeInfo> pollForChanges() = 0;
    virtual void removeFileDescriptor(int descriptor) = 0;
    virtual bool isFileDescriptorAdded(int descriptor) = 0;
    virtual bool isPathAdded(const QString& path) = 0;
    virtual bool implementsKQueue() = 0;
    // Forgets everything watched and starts afresh with that latency in seconds.
    virtual void reset(double latency) = 0;
    virtual void destroy() = 0;
};

// A loadable monitor exports one C function named after its class followed by
// "_getInstance" (KRFSEventsMonitorTiger_getInstance) that answers its single instance,
// or null when it cannot work here.
using KRFSEventsMonitorGetInstance = KRFSEventsMonitorProtocol* (*)();

#define KR_FS_EVENTS_MONITOR_EXPORT extern "C" __attribute__((visibility("default")))
