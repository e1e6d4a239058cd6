/*
 * Moves the calling process into the background and widens its descriptor allowance with plain
 * POSIX calls; the two steps share no state.
 */
#include "platform/Daemon.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

int Daemon::detach(bool nochdir, bool noclose)
{
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    const bool hupIgnored = sigaction(SIGHUP, &ignore, &previous) == 0;
    switch (fork()) {
    case -1:
        return -1;
    case 0:
        break;
    default:
        _exit(0);
    }
    // setsid() fails for a process group leader; the forked child is not one, which is why the
    // fork comes first.
    const int sessionResult = setsid();
    const int sessionErrno = errno;
    if (hupIgnored)
        sigaction(SIGHUP, &previous, nullptr);
    if (sessionResult == -1) {
        errno = sessionErrno;
        return -1;
    }
    if (!nochdir && chdir("/") != 0)
        return -1;
    if (!noclose) {
        const int fd = open("/dev/null", O_RDWR, 0);
        if (fd != -1) {
            dup2(fd, STDIN_FILENO);
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
            // With the standard streams closed beforehand, open may itself return 0, 1 or 2, and
            // closing that would undo the redirection.
            if (fd > 2)
                close(fd);
        }
    }
    return 0;
}

rlim_t Daemon::raiseDescriptorLimit()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            return raised.rlim_cur;
    }
    return limit.rlim_cur;
}
