#pragma once

#include "core/records/ClientHealthInfo.h"

#include <QDateTime>

#include <optional>

// Collects the health report of this computer that the polling thread sends to the
// appliance every 30 minutes. Holds no state; callable from any thread.
class KRHealthReporter {
public:
    static KRHealthReporter* getInstance();

    // The figures of this moment; nothing when the collection failed. A figure that
    // cannot be read is left out and the rest is still reported.
    std::optional<ClientHealthInfo> collectHealthInfo() const;

    // The default time zone's offset from GMT at that moment, in seconds (east positive).
    static qint64 defaultTimeZoneOffset(const QDateTime& moment);
    // When the suite was installed: the birth time of its state folder, or invalid when
    // the file system does not keep one.
    static QDateTime installDate();
    // Seconds since the machine started, or -1 when unknown.
    static qint64 machineUptime();
};
