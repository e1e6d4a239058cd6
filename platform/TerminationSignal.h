#pragma once

// SIGTERM as a request for an orderly end: the handler only sets a flag and writes a byte
// to a pipe (both safe in a handler); the main thread watches the pipe's reading end and
// ends its run loop, so that what holds open state can close it first.
class TerminationSignal {
public:
    TerminationSignal() = delete;

    // Makes the wake-up pipe and installs the handler, which calls request(). Once, on the
    // main thread.
    static bool install();
    // The pipe alone, for a daemon whose own handler calls request().
    static bool makeWakePipe();
    // Set once SIGTERM has arrived (or request was called).
    static bool isRequested();
    // The pipe's reading end, readable once the end was asked for; -1 before installing.
    static int wakeDescriptor();
    // Async-signal-safe.
    static void request();
};
