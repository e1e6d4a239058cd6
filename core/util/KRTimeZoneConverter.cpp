/*
 * Moves time stamps between UTC and local seconds with one shared copy of the system's time zone.
 * initialize() fills that copy and can refresh it later; both conversions read it under the same
 * mutex, so a refresh cannot fall in the middle of a conversion.
 */
#include "core/util/KRTimeZoneConverter.h"

#include <QDateTime>

#include <ctime>

KRTimeZoneConverter* KRTimeZoneConverter::getInstance()
{
    static KRTimeZoneConverter* const instance = new KRTimeZoneConverter;
    return instance;
}

KRTimeZoneConverter::KRTimeZoneConverter()
{
    initialize();
}

void KRTimeZoneConverter::initialize()
{
    // Qt reads the TZ variable afresh only after the C library has.
    tzset();
    QMutexLocker locker(&m_lock);
    m_systemTimeZone = QTimeZone::systemTimeZone();
}

QTimeZone KRTimeZoneConverter::currentTimeZone()
{
    QMutexLocker locker(&m_lock);
    return m_systemTimeZone;
}

qint64 KRTimeZoneConverter::UTCTimeStampToUTCLocalTimestamp(qint64 timeStamp)
{
    QMutexLocker locker(&m_lock);
    const qint64 offset = m_systemTimeZone.offsetFromUtc(QDateTime::currentDateTimeUtc());
    return timeStamp + offset + daylightCorrection(timeStamp);
}

qint64 KRTimeZoneConverter::UTCLocalTimestampToUTCTimeStamp(qint64 localTimeStamp)
{
    QMutexLocker locker(&m_lock);
    const qint64 offset = m_systemTimeZone.offsetFromUtc(QDateTime::currentDateTimeUtc());
    return localTimeStamp - offset - daylightCorrection(localTimeStamp);
}

// Expects the caller to hold m_lock. In a zone at +3600 in winter and +7200 in summer, a summer
// stamp converted in winter gets 3600 + 3600 = 7200.
qint64 KRTimeZoneConverter::daylightCorrection(qint64 stamp) const
{
    const bool now = m_systemTimeZone.isDaylightTime(QDateTime::currentDateTimeUtc());
    const bool then = m_systemTimeZone.isDaylightTime(QDateTime::fromSecsSinceEpoch(stamp, Qt::UTC));
    if (then && !now)
        return 3600;
    if (now && !then)
        return -3600;
    return 0;
}
