#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <initializer_list>

// Conversions shared by every record of the appliance family: what a number-object
// setter makes of the object it is given, how an absent field becomes a null QVariant,
// and the standard description of a value in the description lines.
class RecordValue {
public:
    // A number, a boolean or a decimal text ("42", " -7", "12abc" gives 12); anything
    // else, absent included, gives 0. Doubles are cut towards zero.
    // A number object: a boolean, an integer of any width or a real.
    static bool isNumber(const QVariant& value);
    static qint64 int64Value(const QVariant& value);
    // The low 32 bits of int64Value, the way a 32-bit field takes a wider number: an
    // attribute word received as the unsigned 2684387748 is the signed -1610579548.
    static qint32 intValue(const QVariant& value);
    // A number is true when not zero; a text when it starts with Y, y, T, t or a
    // non-zero decimal number.
    static bool boolValue(const QVariant& value);
    // A text as it is, a number as its decimal text; anything else is absent (null).
    static QString textValue(const QVariant& value);
    // A date, or a text in ISO 8601; anything else is absent (invalid).
    static QDateTime dateValue(const QVariant& value);

    // An object field's value as it is held: as given, except that a list of texts
    // becomes a plain array and a hash a dictionary, so that dictionary forms and coded
    // forms hold one kind of array and dictionary whoever set them.
    static QVariant objectValue(const QVariant& value);

    // Absent values become a null QVariant, so that they are left out of a dictionary
    // form and travel as the null placeholder.
    static QVariant textObject(const QString& text);
    static QVariant dateObject(const QDateTime& date);
    // A size or count as an integer number object: 32 bits when it fits, else 64.
    static QVariant countObject(qint64 value);
    // A size or count on the 32-bit coded form: kept at the nearest bound rather than
    // wrapped, so a large size never turns negative.
    static qint32 countOnWire(qint64 value);

    // The display text of an enumerated value: texts[value - first], or the fallback
    // for a value outside the table or whose entry is null.
    static QString displayText(qint32 value, std::initializer_list<const char*> texts,
                               const char* fallback = "Unknown", qint32 first = 0);

    // The description line (NSCatString::buildDescription): key, " = ", value text, "\n",
    // "<nil>" for a null text.
    static QString descriptionLine(const QString& key, const QString& valueText);

    // The standard description of a value: numbers in decimal, flags as 0 or 1, dates
    // as "2001-01-01 00:00:00 +0000", arrays and dictionaries in the property-list text
    // style. A null QVariant gives a null text.
    static QString standardDescription(const QVariant& value);
};
