#include "core/util/NSCatDate.h"

#include "core/util/NSCatCalendarDate.h"

QDateTime NSCatDate::dateForJan1904()
{
    static const QDateTime date = NSCatCalendarDate::epoch();
    return date;
}

QDateTime NSCatDate::convertUTCtoNSDate(quint64 dateTime)
{
    if (dateTime == 0)
        return QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    return dateForJan1904().addSecs(qint64(dateTime >> 16));
}

quint64 NSCatDate::convertNSDatetoUTC(const QDateTime& date)
{
    if (!date.isValid())
        return 0;
    // Exact integer arithmetic: milliseconds * 65536 / 1000, truncated like the
    // conversion of the floating interval, and kept within the unsigned 64-bit range.
    const __int128 milliseconds = dateForJan1904().msecsTo(date);
    const __int128 value = milliseconds * 65536 / 1000;
    if (value <= 0)
        return 0;
    if (value > __int128(~quint64(0)))
        return ~quint64(0);
    return quint64(value);
}
