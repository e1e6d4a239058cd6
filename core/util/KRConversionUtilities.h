#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

// Numbers and dates in the forms the programs show or send. Sizes use powers of two
// (1 KB = 1024 bytes). Number results are doubles unless said otherwise; an invalid
// argument answers nil.
class KRConversionUtilities {
public:
    static QVariant convertBytesToKilo(const QVariant& bytes);
    static QVariant convertBytesToMega(const QVariant& bytes);
    static QVariant convertBytesToGiga(const QVariant& bytes);
    static QVariant convertKBytesToMega(const QVariant& kiloBytes);
    static QVariant convertKBytesToGiga(const QVariant& kiloBytes);
    // The argument itself up to 1023 bytes, else KB, MB or GB, whichever fits.
    static QVariant convertBytesToAproperly(const QVariant& bytes);
    // The argument itself below 1024 KB, else MB or GB.
    static QVariant convertKBytesToAproperly(const QVariant& kiloBytes);

    // "1023 bytes", "  1.50 KB", "  1.00 MB", "  5.00 GB".
    static QString convertBytesToAproperlyWithMeasureUnit(const QVariant& bytes);
    // "512.00 KB", "2.00 MB", "1.00 GB".
    static QString convertKBytesToAproperlyWithMeasureUnit(const QVariant& kiloBytes);
    // The same rounded to whole units: "2 MB".
    static QString convertTruncatedKBytesToAproperlyWithMeasureUnit(const QVariant& kiloBytes);

    // Date texts in local time, with "today" and "yesterday" where they apply.
    static QString convertDateToString(const QDateTime& date);
    static QString convertDateToBackupInProgressString(const QDateTime& date);
    static QString convertDateToCompactedString(const QDateTime& date, const QString& dateFormat,
                                                const QString& timeFormat);
    static QString convertDateToCompactedString(const QDateTime& date);
    // The date in a calendar format ("%B %e, %Y, %I:%M %p") in local time.
    static QString formatDate(const QDateTime& date, const QString& calendarFormat);

    // "GMT" followed by the current offset from GMT, as "GMT-0800".
    static QString abbreviatedTimezone();

    // Modes for the installer's commands, three octal digits written in decimal.
    // 493 gives "755"; higher bits are dropped.
    static QString makeOctalRepresentationFromDecimal(const QVariant& mode);
    // Each digit OR 5: 700 gives "755". Nil when a digit is not octal.
    static QString setReadExecuteAttributesForAll(const QVariant& permission);
    // Digit-by-digit OR: 770 and 5 give "775". Nil when a digit is not octal.
    static QString setFlags(int flags, const QVariant& permission);
};
