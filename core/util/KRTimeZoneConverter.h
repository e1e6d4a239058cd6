#pragma once

#include <QMutex>
#include <QTimeZone>

// Shifts time stamps (seconds since 1970) between UTC and local time by the held zone's
// current offset from GMT, corrected by an hour when daylight saving time differs
// between now and the stamp. The appliance exchanges file times as UTC seconds.
class KRTimeZoneConverter {
public:
    static KRTimeZoneConverter* getInstance();

    // Takes a fresh copy of the system time zone (the service does so at each session start).
    void initialize();
    QTimeZone currentTimeZone();

    qint64 UTCTimeStampToUTCLocalTimestamp(qint64 timeStamp);
    qint64 UTCLocalTimestampToUTCTimeStamp(qint64 localTimeStamp);

private:
    KRTimeZoneConverter();
    KRTimeZoneConverter(const KRTimeZoneConverter&) = delete;
    KRTimeZoneConverter& operator=(const KRTimeZoneConverter&) = delete;

    // The correction in seconds for a stamp: +3600 when daylight saving time is in
    // force at the stamp but not now, -3600 the other way round, else 0.
    qint64 daylightCorrection(qint64 stamp) const;

    QMutex m_lock;
    QTimeZone m_systemTimeZone;
};
