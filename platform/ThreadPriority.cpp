/*
 * Maps a priority to a nice value relative to the process's and sets it for the calling thread
 * alone.
 */
#include "platform/ThreadPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

int ThreadPriority::niceValueFor(double priority, int processNice)
{
    // With a process nice value of 5, priority 0.25 gives 5 + 5 = 10, while 1.0 gives 5 - 10 = -5,
    // clamped to 0.
    const int offset = int(std::lround((0.5 - priority) * 20));
    return std::clamp(processNice + offset, 0, 19);
}

bool ThreadPriority::setCurrentThreadPriority(double priority)
{
    // The main thread's nice value is the process's.
    errno = 0;
    // -1 is also a valid nice value, so only errno, cleared beforehand, tells a failure.
    const int processNice = getpriority(PRIO_PROCESS, id_t(getpid()));
    if (processNice == -1 && errno != 0)
        return false;
    // Linux accepts a thread id under PRIO_PROCESS and then changes that thread only.
    const id_t thread = id_t(syscall(SYS_gettid));
    return setpriority(PRIO_PROCESS, thread, niceValueFor(priority, processNice)) == 0;
}
