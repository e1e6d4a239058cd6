#pragma once

// Starting a child process with posix_spawn. The child's signals are at their defaults and none
// is blocked: what the parent ignores or masks (a daemon's SIGPIPE, a worker thread's mask) is
// not the started program's business. Plain C library, no Qt: the root runner uses it too.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>

#include <initializer_list>

namespace ChildSpawn {

// Stands for /dev/null where a parent's descriptor would go.
inline constexpr int kNull = -1;

// One of the child's descriptors: a copy of one of the parent's, or /dev/null (read-only as
// descriptor 0, write-only otherwise).
struct Descriptor {
    int child;
    int parent;
};

enum class Lookup { ExactPath, SearchPath };

// Starts argv[0] (argv and environment end in a null pointer); answers 0 and the child's pid in
// *pid, or the error number. Descriptors not named keep their own close-on-exec flags.
inline int start(pid_t* pid, char* const argv[], char* const environment[],
                 std::initializer_list<Descriptor> descriptors = {}, Lookup lookup = Lookup::ExactPath)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const Descriptor& descriptor : descriptors) {
        if (descriptor.parent == kNull)
            posix_spawn_file_actions_addopen(&actions, descriptor.child, "/dev/null",
                                             descriptor.child == 0 ? O_RDONLY : O_WRONLY, 0);
        else
            posix_spawn_file_actions_adddup2(&actions, descriptor.parent, descriptor.child);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const int error = lookup == Lookup::SearchPath
                          ? ::posix_spawnp(pid, argv[0], &actions, &attributes, argv, environment)
                          : ::posix_spawn(pid, argv[0], &actions, &attributes, argv, environment);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error;
}

} // namespace ChildSpawn
