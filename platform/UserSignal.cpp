/*
 * Carries SIGUSR1 from the handler through a non-blocking pipe to a socket notifier, which calls
 * the request on the application's event loop.
 */
#include "platform/UserSignal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};

void onSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    // A full pipe already wakes the reader.
    (void)!::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

bool UserSignal::install(std::function<void()> request)
{
    // A set g_pipe[0] doubles as the mark of an earlier installation.
    if (g_pipe[0] >= 0 || !QCoreApplication::instance() || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, QCoreApplication::instance(),
                     [request = std::move(request)] {
                         char bytes[16];
                         // Emptied before the request runs: several waiting bytes become one call,
                         // and a signal that arrives during the request leaves a new byte and so
                         // brings another call.
                         while (::read(g_pipe[0], bytes, sizeof bytes) > 0)
                             ;
                         request();
                     });
    // The handler comes last, when the pipe it writes to and its reader exist.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGUSR1, &action, nullptr) == 0;
}
