#pragma once

#include <functional>

// SIGUSR1 as a request to the main thread: the handler only writes a byte to a pipe (safe in
// a handler), and the pipe's reader runs the request on the application's event loop, once
// for the signals that arrived since it last ran.
class UserSignal {
public:
    UserSignal() = delete;

    // Installs the handler and the reader; the request runs on the thread of the
    // application object, which must exist. Once per process: false when already installed
    // or when the pipe cannot be made.
    static bool install(std::function<void()> request);
};
