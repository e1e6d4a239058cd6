#pragma once

#include <sys/resource.h>

// A daemon's start-up steps.
class Daemon {
public:
    // Detaches from the terminal: the parent ends at once with status 0 (no exit
    // handlers) and the child goes on in a session of its own. SIGHUP is ignored across the fork and restored afterwards. Unless nochdir, the
    // child changes to "/"; unless noclose, its standard streams become /dev/null (a
    // failed open is no error). Answers 0 in the child, -1 with errno set when the fork
    // or the new session fails.
    static int detach(bool nochdir, bool noclose);
    // Raises the soft limit of open files to the hard one: a daemon serving every user
    // needs room for their connections beside its own files. Answers the limit now in
    // force.
    static rlim_t raiseDescriptorLimit();
};
