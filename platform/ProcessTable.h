#pragma once

#include <QByteArray>
#include <QList>

#include <sys/types.h>

// The process table from /proc. A process's name is its command name (/proc/<pid>/comm),
// which the kernel keeps to 15 bytes; each of the suite's programs sets its own at start.
//
// Only processes that run under the same KAVRO_ROOT as the asking process are listed
// (from /proc/<pid>/environ; a process whose environment cannot be read counts as having
// none). Outside tests nobody sets it, so this is the whole table; under a test root a
// test sees only the processes it started itself, never those of a test running beside it.
class ProcessTable {
public:
    static constexpr int kNameLength = 15;

    struct Process {
        pid_t pid = 0;
        uid_t realUid = 0;
    };

    // Processes whose command name equals the first 15 bytes of the name, or, for a longer
    // name, whose executable's file name equals the whole name. In ascending pid order.
    // Answers false with the system error number when the table cannot be read.
    static bool processesNamed(const QByteArray& name, QList<Process>* out, int* errorNumber);

    // Sets the calling thread's command name (the process's name when called on the main
    // thread before other threads exist); longer names are cut to 15 bytes.
    static bool setOwnName(const QByteArray& name);
};
