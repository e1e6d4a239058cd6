#pragma once

// Detaching a daemon from its terminal: the parent ends at once with status 0 (no exit
// handlers) and the child goes on in a session of its own.
class Daemon {
public:
    // SIGHUP is ignored across the fork and restored afterwards. Unless nochdir, the
    // child changes to "/"; unless noclose, its standard streams become /dev/null (a
    // failed open is no error). Answers 0 in the child, -1 with errno set when the fork
    // or the new session fails.
    static int detach(bool nochdir, bool noclose);
};
