#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

// The system log of the test root: a datagram socket at <KAVRO_ROOT>/dev/log, where
// programs started under that root write their system-log lines (platform/SystemLog).
// Made before the programs start.
class SystemLogReader {
public:
    SystemLogReader();
    ~SystemLogReader();
    SystemLogReader(const SystemLogReader&) = delete;
    SystemLogReader& operator=(const SystemLogReader&) = delete;

    // The messages of one process received so far, in order, without their prefix.
    QStringList messagesOf(pid_t pid);
    bool waitFor(pid_t pid, const QString& message, int milliseconds = 5000);

private:
    void drain();

    int m_fd = -1;
    QStringList m_lines;
};
