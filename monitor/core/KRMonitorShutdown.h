#pragma once

#include <QString>

#include <functional>

// The daemon's orderly end on SIGTERM. The signal handler only sets a flag and wakes the
// main run loop through a pipe (platform/TerminationSignal); the main thread then runs the
// registered handlers, newest first, so that whatever owns open state (the history
// database's open transaction and handle) closes it before the process ends, and never
// in the middle of a write.
class KRMonitorShutdown {
public:
    KRMonitorShutdown() = delete;

    // Installs the SIGTERM handler and makes the wake-up pipe. Once, on the main thread.
    static bool installSignalHandler();
    // Set once SIGTERM has arrived (or requestFromSignal was called).
    static bool isRequested();
    // The pipe's reading end, readable once the end was asked for; -1 before installing.
    static int wakeDescriptor();
    // What the SIGTERM handler does; async-signal-safe.
    static void requestFromSignal();

    // Adds a handler run at the orderly end; answers its token for removeHandler.
    static int addHandler(const QString& name, std::function<void()> handler);
    static void removeHandler(int token);
    // Runs every handler once, newest first; a handler's KRException is logged and the
    // next one runs. Handlers added later are not run again.
    static void runHandlers();
};
