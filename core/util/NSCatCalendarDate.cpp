/*
 * Turns the split 1904-based record into a UTC date; adding 32768 before dividing rounds to the
 * nearest millisecond, so fraction 32768 gives 500.
 */
#include "core/util/NSCatCalendarDate.h"

QDateTime NSCatCalendarDate::epoch()
{
    return QDateTime(QDate(1904, 1, 1), QTime(0, 0), Qt::UTC);
}

QDateTime NSCatCalendarDate::dateFromUTCDateTime(const UTCDateTime& dateTime)
{
    const qint64 seconds = (qint64(dateTime.highSeconds) << 32) + dateTime.lowSeconds;
    const qint64 milliseconds = (qint64(dateTime.fraction) * 1000 + 32768) / 65536;
    return epoch().addSecs(seconds).addMSecs(milliseconds);
}
