#pragma once

#include <QDateTime>

// The file system's date record: seconds since 1904-01-01 00:00:00 UTC in a 16-bit high
// and a 32-bit low part, and a fraction in units of 1/65536 s. As one number it is
// high << 48 | low << 16 | fraction.
struct UTCDateTime {
    quint16 highSeconds = 0;
    quint32 lowSeconds = 0;
    quint16 fraction = 0;
};

class NSCatCalendarDate {
public:
    // 1904-01-01 00:00:00 UTC.
    static QDateTime epoch();
    // epoch + high * 2^32 + low + fraction / 65536 seconds (to the millisecond).
    static QDateTime dateFromUTCDateTime(const UTCDateTime& dateTime);
};
