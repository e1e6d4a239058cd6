/*
 * Turns SIGTERM into a flag and a byte in a non-blocking pipe. The flag is set first, so a reader
 * woken by the pipe already finds isRequested() true.
 */
#include "platform/TerminationSignal.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t g_requested = 0;
int g_pipe[2] = {-1, -1};

void onSigterm(int)
{
    TerminationSignal::request();
}

} // namespace

bool TerminationSignal::makeWakePipe()
{
    // A second call keeps the existing pipe, so a descriptor already being watched stays valid.
    return g_pipe[0] >= 0 || pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) == 0;
}

bool TerminationSignal::install()
{
    if (!makeWakePipe())
        return false;
    struct sigaction action {};
    action.sa_handler = onSigterm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGTERM, &action, nullptr) == 0;
}

bool TerminationSignal::isRequested()
{
    return g_requested != 0;
}

int TerminationSignal::wakeDescriptor()
{
    return g_pipe[0];
}

void TerminationSignal::request()
{
    // The handler may interrupt code that is about to read errno.
    const int savedErrno = errno;
    g_requested = 1;
    if (g_pipe[1] >= 0) {
        const char byte = 1;
        // A full pipe already wakes the reader.
        (void)!write(g_pipe[1], &byte, 1);
    }
    errno = savedErrno;
}
