/*
 * Turns loosely typed QVariant values into the typed fields of records and back, and renders any
 * value as description text. The integer conversions meet in int64Value, which hands texts to
 * parseDecimal and cuts reals; intValue narrows its result, and boolValue uses it for whole
 * numbers. Descriptions come from one recursive function, describe, entered at the outermost level
 * by standardDescription and by textValue. Nothing here keeps state between calls, so the order of
 * calls does not matter.
 */
#include "core/records/RecordValue.h"

#include "core/records/InfoObject.h"
#include "core/util/NSCatString.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Like the platform's longLongValue: leading white space, a sign, then as many decimal
// digits as there are; the result is held at the 64-bit bounds.
qint64 parseDecimal(const QString& text)
{
    int i = 0;
    const int n = int(text.size());
    while (i < n && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == u'-' || text.at(i) == u'+')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    quint64 magnitude = 0;
    // The negative side reaches one further than the positive, so the magnitude
    // 9223372036854775808 is allowed only after a minus sign.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    for (; i < n && text.at(i) >= u'0' && text.at(i) <= u'9'; ++i) {
        const quint64 digit = quint64(text.at(i).unicode() - u'0');
        // Tested before multiplying, so the magnitude never passes the limit. With
        // 922337203685477580 read so far and a positive limit, a next digit 7 still fits, while 8
        // lowers the quotient to 922337203685477579 and the result is held at the bound.
        if (magnitude > (limit - digit) / 10) {
            magnitude = limit;
            for (; i < n && text.at(i) >= u'0' && text.at(i) <= u'9'; ++i) {
            }
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    // The negation is done unsigned because the smallest 64-bit value has no positive signed
    // counterpart to negate.
    return negative ? qint64(0 - magnitude) : qint64(magnitude);
}


bool isReal(const QVariant& value)
{
    const int id = value.metaType().id();
    return id == QMetaType::Double || id == QMetaType::Float;
}

// A text inside an array or dictionary description is quoted unless it is made of the
// characters a property-list word may hold.
QString quotedIfNeeded(const QString& text)
{
    // An empty text counts as not plain, so it shows as a pair of quotes instead of vanishing from
    // the list.
    bool plain = !text.isEmpty();
    for (const QChar c : text) {
        // isLetterOrNumber also accepts letters outside ASCII; the limit of 128 makes those texts
        // quoted.
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'_' && c != u'$' && c != u'/'
            && c != u':' && c != u'.' && c != u'-') {
            plain = false;
            break;
        }
    }
    if (plain)
        return text;
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        if (c == u'\n')
            out += QStringLiteral("\\n");
        else
            out += c;
    }
    return out + u'"';
}

// indent is the nesting depth, four spaces a level. nested selects the form used inside a
// container: texts are quoted where needed and an absent value reads "<null>", while at the
// outermost level it gives a null text that the caller can tell from an empty one.
QString describe(const QVariant& value, int indent, bool nested)
{
    if (!value.isValid() || value.isNull())
        return nested ? QStringLiteral("<null>") : QString();
    if (isCodableVariant(value)) {
        const CodablePtr record = value.value<CodablePtr>();
        if (const auto* info = dynamic_cast<const InfoObject*>(record.get()))
            return info->description();
        return record ? record->className() : QStringLiteral("<null>");
    }
    const QString pad(indent * 4, u' ');
    const QString innerPad((indent + 1) * 4, u' ');
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
    case QMetaType::Float:
        // Sixteen significant digits keep 0.1 as "0.1"; seventeen would show its binary rounding
        // error. A whole real such as 3.0 prints as "3".
        return QString::asprintf("%0.16g", value.toDouble());
    case QMetaType::QString:
        return nested ? quotedIfNeeded(value.toString()) : value.toString();
    case QMetaType::QDateTime:
        return NSCatString::dateDescription(value.toDateTime());
    case QMetaType::QByteArray: {
        const QByteArray hex = value.toByteArray().toHex();
        QString out = QStringLiteral("<");
        // Eight hex digits are four bytes, so the bytes 01 02 03 04 05 give "<01020304 05>".
        for (int i = 0; i < hex.size(); i += 8) {
            if (i > 0)
                out += u' ';
            out += QString::fromLatin1(hex.mid(i, 8));
        }
        return out + u'>';
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        const QVariantList list = value.toList();
        QString out = QStringLiteral("(\n");
        for (int i = 0; i < list.size(); ++i) {
            out += innerPad + describe(list.at(i), indent + 1, true);
            out += i + 1 < list.size() ? QStringLiteral(",\n") : QStringLiteral("\n");
        }
        return out + pad + u')';
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        // Going through a QVariantMap sorts the keys, so a hash gives the same text whatever its
        // internal order.
        const QVariantMap map = value.toMap();
        QString out = QStringLiteral("{\n");
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            out += innerPad + quotedIfNeeded(it.key()) + QStringLiteral(" = ")
                + describe(it.value(), indent + 1, true) + QStringLiteral(";\n");
        return out + pad + u'}';
    }
    default:
        return value.toString();
    }
}

}

qint64 RecordValue::int64Value(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::QString)
        return parseDecimal(value.toString());
    if (!RecordValue::isNumber(value))
        return 0;
    if (isReal(value)) {
        const double d = value.toDouble();
        if (std::isnan(d))
            return 0;
        // Converting a double outside the 64-bit range is undefined in C++, so both bounds are
        // settled before the cast: 1e19 gives the maximum. NaN fails every comparison and needs
        // its own test above.
        if (d >= 9.2233720368547758e18)
            return std::numeric_limits<qint64>::max();
        if (d <= -9.2233720368547758e18)
            return std::numeric_limits<qint64>::min();
        return qint64(d);
    }
    if (value.metaType().id() == QMetaType::ULongLong || value.metaType().id() == QMetaType::ULong)
        return qint64(value.toULongLong());
    return value.toLongLong();
}

qint32 RecordValue::intValue(const QVariant& value)
{
    // Wraps and does not clamp: 4294967297 becomes 1.
    return qint32(quint32(quint64(int64Value(value)) & 0xFFFFFFFFu));
}

bool RecordValue::boolValue(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        if (text.startsWith(u'Y', Qt::CaseInsensitive) || text.startsWith(u'T', Qt::CaseInsensitive))
            return true;
        // Parsing stops at the first non-digit, so "NO" and "0.5" are both false.
        return parseDecimal(text) != 0;
    }
    // Reals are compared directly, since int64Value would cut 0.5 to 0 and make it false.
    if (isReal(value))
        return value.toDouble() != 0.0;
    return RecordValue::isNumber(value) && int64Value(value) != 0;
}

QString RecordValue::textValue(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::QString)
        return value.toString();
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (RecordValue::isNumber(value))
        return describe(value, 0, false);
    return QString();
}

QDateTime RecordValue::dateValue(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime().toUTC();
    // A text without an offset is taken as local time before the change to UTC;
    // "2001-01-01T02:00:00+02:00" becomes midnight UTC.
    if (value.metaType().id() == QMetaType::QString) {
        const QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODate);
        return date.isValid() ? date.toUTC() : QDateTime();
    }
    return QDateTime();
}

QVariant RecordValue::objectValue(const QVariant& value)
{
    // Only the outermost container is converted; a list of texts inside an array stays as it is.
    switch (value.metaType().id()) {
    case QMetaType::QStringList:
        return QVariant(value.toList());
    case QMetaType::QVariantHash:
        return QVariant(value.toMap());
    default:
        return value;
    }
}

QVariant RecordValue::textObject(const QString& text)
{
    // Tests for null, not empty: an empty text that is not null is a present value and keeps its
    // key in the dictionary form.
    return text.isNull() ? QVariant() : QVariant(text);
}

QVariant RecordValue::dateObject(const QDateTime& date)
{
    return date.isValid() ? QVariant(date) : QVariant();
}

QVariant RecordValue::countObject(qint64 value)
{
    if (value >= std::numeric_limits<qint32>::min() && value <= std::numeric_limits<qint32>::max())
        return QVariant(qint32(value));
    return QVariant(qlonglong(value));
}

qint32 RecordValue::countOnWire(qint64 value)
{
    // A count of 3221225472 travels as 2147483647, and the receiver cannot recover the original.
    return qint32(std::clamp<qint64>(value, std::numeric_limits<qint32>::min(),
                                     std::numeric_limits<qint32>::max()));
}

QString RecordValue::displayText(qint32 value, std::initializer_list<const char*> texts,
                                 const char* fallback, qint32 first)
{
    // Subtracting in 64 bits keeps extreme values from overflowing. With first at 1, the value 3
    // picks texts[2] and 0 gives the fallback.
    const qint64 index = qint64(value) - first;
    if (index < 0 || index >= qint64(texts.size()) || !texts.begin()[index])
        return QString::fromLatin1(fallback);
    return QString::fromLatin1(texts.begin()[index]);
}

QString RecordValue::descriptionLine(const QString& key, const QString& valueText)
{
    return NSCatString::buildDescription(key, valueText);
}

QString RecordValue::standardDescription(const QVariant& value)
{
    return describe(value, 0, false);
}

bool RecordValue::isNumber(const QVariant& value)
{
    // Texts are not numbers here, even decimal ones, so the conversions that accept them test for
    // QString first.
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}
