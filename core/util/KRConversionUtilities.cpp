/*
 * Turns byte and kilobyte counts, dates and permission modes into numbers or texts. The methods
 * that return sizes as numbers share one division helper, and the ones that choose a unit compare
 * the value, read as a double, with fixed limits. The date methods ask dayOf whether today or
 * yesterday applies and leave the rest to formatDate, a small interpreter of percent directives.
 * The mode methods split a value into three octal digits and join them again as decimal text. No
 * state is kept between calls, and a missing argument gives an invalid QVariant or a null string.
 */
#include "core/util/KRConversionUtilities.h"

#include <QLocale>

namespace {

// Each factor is 1024 times the one before, so the same constants serve kilobyte input one step
// down: kKilo takes KB to MB and kMega takes KB to GB.
constexpr double kKilo = 1024.0;
constexpr double kMega = 1048576.0;
constexpr double kGiga = 1073741824.0;

const QString kFullFormat = QStringLiteral("%B %e, %Y, %I:%M %p");
const QString kShortDateFormat = QStringLiteral("%b %e, %Y, ");
// The trailing space is part of the text, so a backup-in-progress string ends with one.
const QString kTimeFormat = QStringLiteral("%I:%M %p ");
const QString kCompactDateFormat = QStringLiteral("%B %e, %Y");
// Starts with a comma because it is appended directly to a date or to "Today", as in "Today, 02:07
// PM".
const QString kCompactTimeFormat = QStringLiteral(", %I:%M %p");

QVariant divided(const QVariant& number, double by)
{
    if (!number.isValid() || number.isNull())
        return QVariant();
    return QVariant(number.toDouble() / by);
}

enum class Day { Other, Today, Yesterday };

// Where the date lies relative to now, in local time. The date is taken to the
// minute, as the texts show it. A day is the calendar day before today, whatever
// the year.
Day dayOf(const QDateTime& date)
{
    QDateTime local = date.toLocalTime();
    // Dropping the seconds matters for the comparison below: with now at 10:30:20, a date of
    // 10:30:45 becomes 10:30:00 and still counts as today.
    local.setTime(QTime(local.time().hour(), local.time().minute()));
    const QDateTime now = QDateTime::currentDateTime();
    // A later minute of the current day is not Today; it falls through to Other and is shown with
    // its full date.
    if (local.date() == now.date() && local <= now)
        return Day::Today;
    if (local.date() == now.date().addDays(-1))
        return Day::Yesterday;
    return Day::Other;
}

// The format must consume exactly one double, as nothing checks it against the argument.
QString withUnit(const char* format, double value)
{
    return QString::asprintf(format, value);
}

// The value is already in kilobytes, so the formats are for one, 1024 and 1048576 of them. For
// 1792 KB the value is divided by 1024 to 1.75, which gives "1.75 MB" with two decimals and "2 MB"
// with none.
QString kiloBytesWithUnit(const QVariant& kiloBytes, const char* kb, const char* mb, const char* gb)
{
    if (!kiloBytes.isValid() || kiloBytes.isNull())
        return QString();
    const double value = kiloBytes.toDouble();
    if (value <= 1023)
        return withUnit(kb, value);
    if (value <= 1048575)
        return withUnit(mb, value / kKilo);
    return withUnit(gb, value / kMega);
}

// The three lowest decimal digits of a mode written in decimal; false when one is not octal.
bool octalDigits(qint64 value, int digits[3])
{
    if (value < 0)
        return false;
    // Fills from the right: 750 stores 0, 5, 7 into digits[2], digits[1], digits[0]. With 785 the
    // 8 stops the loop and digits[0] stays unset, so the array may be read only after a true
    // result.
    for (int i = 2; i >= 0; --i) {
        digits[i] = int(value % 10);
        value /= 10;
        if (digits[i] > 7)
            return false;
    }
    return true;
}

QString digitsText(const int digits[3])
{
    return QString::number(digits[0] * 100 + digits[1] * 10 + digits[2]);
}

} // namespace

QVariant KRConversionUtilities::convertBytesToKilo(const QVariant& bytes)
{
    return divided(bytes, kKilo);
}

QVariant KRConversionUtilities::convertBytesToMega(const QVariant& bytes)
{
    return divided(bytes, kMega);
}

QVariant KRConversionUtilities::convertBytesToGiga(const QVariant& bytes)
{
    return divided(bytes, kGiga);
}

QVariant KRConversionUtilities::convertKBytesToMega(const QVariant& kiloBytes)
{
    return divided(kiloBytes, kKilo);
}

QVariant KRConversionUtilities::convertKBytesToGiga(const QVariant& kiloBytes)
{
    return divided(kiloBytes, kMega);
}

QVariant KRConversionUtilities::convertBytesToAproperly(const QVariant& bytes)
{
    if (!bytes.isValid() || bytes.isNull())
        return QVariant();
    const double value = bytes.toDouble();
    // Small values go back as they came, keeping the caller's variant type, while the larger ones
    // come back as doubles: 1000 stays 1000 and 1536 becomes 1.5. The result does not say which
    // unit was chosen.
    if (value <= 1023)
        return bytes;
    if (value <= 1048575)
        return convertBytesToKilo(bytes);
    if (value <= 1073741823)
        return convertBytesToMega(bytes);
    return convertBytesToGiga(bytes);
}

QVariant KRConversionUtilities::convertKBytesToAproperly(const QVariant& kiloBytes)
{
    if (!kiloBytes.isValid() || kiloBytes.isNull())
        return QVariant();
    const double value = kiloBytes.toDouble();
    if (value < 1024)
        return kiloBytes;
    if (value <= 1048575)
        return convertKBytesToMega(kiloBytes);
    return convertKBytesToGiga(kiloBytes);
}

QString KRConversionUtilities::convertBytesToAproperlyWithMeasureUnit(const QVariant& bytes)
{
    if (!bytes.isValid() || bytes.isNull())
        return QString();
    const double value = bytes.toDouble();
    // The count is printed from the variant's own text rather than the double, so a whole number
    // gets no decimals.
    if (value <= 1023)
        return bytes.toString() + QLatin1String(" bytes");
    // The width of 6 pads short numbers with spaces on the left, so 1.50 takes as much room as
    // 100.25.
    if (value <= 1048575)
        return withUnit("%6.2f KB", value / kKilo);
    if (value <= 1073741823)
        return withUnit("%6.2f MB", value / kMega);
    return withUnit("%6.2f GB", value / kGiga);
}

QString KRConversionUtilities::convertKBytesToAproperlyWithMeasureUnit(const QVariant& kiloBytes)
{
    return kiloBytesWithUnit(kiloBytes, "%.2f KB", "%.2f MB", "%.2f GB");
}

QString KRConversionUtilities::convertTruncatedKBytesToAproperlyWithMeasureUnit(const QVariant& kiloBytes)
{
    return kiloBytesWithUnit(kiloBytes, "%.0f KB", "%.0f MB", "%.0f GB");
}

QString KRConversionUtilities::convertDateToString(const QDateTime& date)
{
    if (!date.isValid())
        return QString();
    QString text = formatDate(date, kFullFormat);
    // The day is added after the complete date, as in "March 5, 2024, 02:07 PM (today)"; the other
    // two date texts put the word in place of the date.
    switch (dayOf(date)) {
    case Day::Today:
        text += QLatin1String(" (today)");
        break;
    case Day::Yesterday:
        text += QLatin1String(" (yesterday)");
        break;
    case Day::Other:
        break;
    }
    return text;
}

QString KRConversionUtilities::convertDateToBackupInProgressString(const QDateTime& date)
{
    if (!date.isValid())
        return QString();
    QString text;
    switch (dayOf(date)) {
    case Day::Today:
        text = QStringLiteral("today at ");
        break;
    case Day::Yesterday:
        text = QStringLiteral("yesterday at ");
        break;
    case Day::Other:
        text = formatDate(date, kShortDateFormat);
        break;
    }
    return text + formatDate(date, kTimeFormat);
}

QString KRConversionUtilities::convertDateToCompactedString(const QDateTime& date, const QString& dateFormat,
                                                            const QString& timeFormat)
{
    if (!date.isValid())
        return QString();
    switch (dayOf(date)) {
    case Day::Today:
        // The caller's time format must bring its own separator, since nothing is put between the
        // word and the time.
        return QStringLiteral("Today") + formatDate(date, timeFormat);
    case Day::Yesterday:
        return QStringLiteral("Yesterday") + formatDate(date, timeFormat);
    case Day::Other:
        break;
    }
    return formatDate(date, dateFormat) + formatDate(date, timeFormat);
}

QString KRConversionUtilities::convertDateToCompactedString(const QDateTime& date)
{
    return convertDateToCompactedString(date, kCompactDateFormat, kCompactTimeFormat);
}

// Copies ordinary characters and replaces each percent directive with a field of the local date.
// Names come from the C locale, so they are English whatever the user's language. For example, "%b
// %e, %I:%M %p" at 14:07 on 5 March gives "Mar 5, 02:07 PM".
QString KRConversionUtilities::formatDate(const QDateTime& date, const QString& calendarFormat)
{
    if (!date.isValid())
        return QString();
    const QDateTime local = date.toLocalTime();
    const QLocale english = QLocale::c();
    const QDate day = local.date();
    const QTime time = local.time();
    const auto twoDigits = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    // Maps 0 and 12 to 12 and 13 to 1, as a 12-hour clock has no hour zero.
    const int hour12 = time.hour() % 12 == 0 ? 12 : time.hour() % 12;

    QString text;
    for (qsizetype i = 0; i < calendarFormat.size(); ++i) {
        const QChar c = calendarFormat[i];
        // A percent sign at the very end has no directive after it and is copied as text; this
        // test also keeps the index increment below within the string.
        if (c != QLatin1Char('%') || i + 1 == calendarFormat.size()) {
            text += c;
            continue;
        }
        const char directive = calendarFormat[++i].toLatin1();
        switch (directive) {
        case '%': text += QLatin1Char('%'); break;
        case 'a': text += english.dayName(day.dayOfWeek(), QLocale::ShortFormat); break;
        case 'A': text += english.dayName(day.dayOfWeek(), QLocale::LongFormat); break;
        case 'b': text += english.monthName(day.month(), QLocale::ShortFormat); break;
        case 'B': text += english.monthName(day.month(), QLocale::LongFormat); break;
        case 'd': text += twoDigits(day.day()); break;
        // The day has no padding, unlike 'd': the fifth gives "5" here and "05" there.
        case 'e': text += QString::number(day.day()); break;
        case 'H': text += twoDigits(time.hour()); break;
        case 'I': text += twoDigits(hour12); break;
        case 'j': text += QStringLiteral("%1").arg(day.dayOfYear(), 3, 10, QLatin1Char('0')); break;
        case 'm': text += twoDigits(day.month()); break;
        case 'M': text += twoDigits(time.minute()); break;
        case 'p': text += time.hour() < 12 ? QLatin1String("AM") : QLatin1String("PM"); break;
        case 'S': text += twoDigits(time.second()); break;
        case 'y': text += twoDigits(day.year() % 100); break;
        case 'Y': text += QString::number(day.year()); break;
        case 'Z': text += local.timeZoneAbbreviation(); break;
        case 'z': {
            const int offset = local.offsetFromUtc();
            // The sign is taken off before dividing, so hours and minutes both come out positive:
            // -28800 seconds is 480 minutes and gives "-0800", and 19800 is 330 and gives "+0530".
            const int minutes = qAbs(offset) / 60;
            text += (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) + twoDigits(minutes / 60)
                + twoDigits(minutes % 60);
            break;
        }
        // An unknown directive stays in the text with its percent sign. The original character is
        // appended, not its Latin-1 form, so characters outside Latin-1 survive.
        default: text += c; text += calendarFormat[i]; break;
        }
    }
    return text;
}

QString KRConversionUtilities::abbreviatedTimezone()
{
    return QStringLiteral("GMT") + formatDate(QDateTime::currentDateTime(), QStringLiteral("%z"));
}

QString KRConversionUtilities::makeOctalRepresentationFromDecimal(const QVariant& mode)
{
    if (!mode.isValid() || mode.isNull())
        return QString();
    // The mask keeps the nine permission bits, and each group of three becomes a digit: 493 gives
    // 493 >> 6 = 7, 61 & 7 = 5 and 493 & 7 = 5.
    const qint64 value = mode.toLongLong() & 0777;
    const int digits[3] = {int(value >> 6), int((value >> 3) & 7), int(value & 7)};
    return digitsText(digits);
}

QString KRConversionUtilities::setReadExecuteAttributesForAll(const QVariant& permission)
{
    // 555 is a decimal number whose digits are read as octal, not the octal literal 0555.
    return setFlags(555, permission);
}

QString KRConversionUtilities::setFlags(int flags, const QVariant& permission)
{
    int mine[3];
    int theirs[3];
    // The remainder drops everything above the third digit, so 1755 is taken as 755.
    if (!permission.isValid() || permission.isNull() || !octalDigits(flags % 1000, mine)
        || !octalDigits(permission.toLongLong() % 1000, theirs))
        return QString();
    // Working digit by digit avoids carries: 640 with 555 gives 6|5 = 7, 4|5 = 5 and 0|5 = 5, so
    // "755", where adding would give 1195.
    const int digits[3] = {mine[0] | theirs[0], mine[1] | theirs[1], mine[2] | theirs[2]};
    return digitsText(digits);
}
