#pragma once

#include <QDateTime>

// Conversions between dates and the catalogue's 48.16 fixed-point count of seconds
// since 1904-01-01 00:00:00 UTC.
class NSCatDate {
public:
    // 1904-01-01 00:00:00 UTC.
    static QDateTime dateForJan1904();
    // The whole seconds of the number after 1904 (the fraction is dropped);
    // 1970-01-01 00:00:00 UTC for 0.
    static QDateTime convertUTCtoNSDate(quint64 dateTime);
    // The date's interval since 1904 times 65536; 0 for an invalid date or one before 1904.
    static quint64 convertNSDatetoUTC(const QDateTime& date);
};
