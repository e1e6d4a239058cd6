#pragma once

#include <QProcess>

#include <signal.h>

// Sends a signal to a test's child process while it runs. A finished QProcess answers pid
// 0, and kill(0, ...) would signal the test's whole process group (ctest included).
inline bool signalProcess(const QProcess& process, int signalNumber)
{
    const qint64 pid = process.processId();
    return pid > 0 && ::kill(pid_t(pid), signalNumber) == 0;
}
