#pragma once

#include <QString>

// The system log (syslog(3), default facility, no explicit opening). Under a test root
// (KAVRO_ROOT set) the lines go to the datagram socket <root>/dev/log instead, when one
// listens there, so that a test reads what a program wrote and the host's log stays clean.
class SystemLog {
public:
    static void write(int priority, const QString& message);
};
