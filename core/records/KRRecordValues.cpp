/*
 * Two families of conversions for record fields. The decode functions are strict: they take one
 * coded value, let nil through and throw ArchiveError on a wrong kind. The Object functions are
 * lenient: they turn a loose value, such as one from a dictionary, into the field's number or list
 * type and give nil where that cannot be done.
 */
#include "core/records/KRRecordValues.h"

#include "core/records/RecordValue.h"
#include "platform/KeyedCoder.h"
#include "platform/SequentialCoder.h"

namespace {

// Does not return, so the code after each check can rely on the value's kind.
[[noreturn]] void wrongKind(const char* className, const QString& field, const char* kind)
{
    throw ArchiveError(QStringLiteral("%1: coded field %2 is not %3")
                           .arg(QLatin1String(className), field, QLatin1String(kind)));
}

bool isNumberOrText(const QVariant& value)
{
    // Looks at the kind only; whether a text really holds a number is left to the RecordValue
    // conversion that follows.
    return RecordValue::isNumber(value) || value.metaType().id() == QMetaType::QString;
}

}

QString KRRecordValues::decodeText(SequentialDecoder& coder, const char* className, const char* field)
{
    const QVariant value = coder.decodeSafeObject();
    if (value.isValid() && value.metaType().id() != QMetaType::QString)
        wrongKind(className, QLatin1String(field), "a text");
    // Nil becomes a null QString, which stays distinct from an empty text.
    return value.toString();
}

QDateTime KRRecordValues::decodeDate(SequentialDecoder& coder, const char* className, const char* field)
{
    const QVariant value = coder.decodeSafeObject();
    if (value.isValid() && value.metaType().id() != QMetaType::QDateTime)
        wrongKind(className, QLatin1String(field), "a date");
    return RecordValue::dateValue(value);
}

QVariant KRRecordValues::decodeNumber(SequentialDecoder& coder, const char* className, const char* field)
{
    const QVariant value = coder.decodeSafeObject();
    if (value.isValid() && !RecordValue::isNumber(value))
        wrongKind(className, QLatin1String(field), "a number");
    // Handed on with the type it was coded with; no width is enforced here, unlike in the
    // int32Object group.
    return value;
}

QVariant KRRecordValues::decodeList(SequentialDecoder& coder, const char* className, const char* field)
{
    const QVariant value = coder.decodeSafeObject();
    // A QStringList is refused here, though listObject accepts one.
    if (value.isValid() && value.metaType().id() != QMetaType::QVariantList)
        wrongKind(className, QLatin1String(field), "a list");
    return value;
}

QString KRRecordValues::decodeText(const KeyedDecoder& coder, const char* className, const QString& key)
{
    const QVariant value = coder.decodeObject(key);
    if (value.isValid() && value.metaType().id() != QMetaType::QString)
        wrongKind(className, key, "a text");
    return value.toString();
}

qint32 KRRecordValues::decodeInt32(const KeyedDecoder& coder, const char* className, const QString& key)
{
    // Absence has to be settled before the kind check, since a key that is present must hold a
    // number.
    if (!coder.containsValueForKey(key))
        return 0;
    const QVariant value = coder.decodeObject(key);
    // A real is refused rather than cut: 2.5 throws instead of becoming 2.
    if (!RecordValue::isNumber(value) || value.metaType().id() == QMetaType::Double)
        wrongKind(className, key, "an integer");
    return RecordValue::intValue(value);
}

QVariant KRRecordValues::int32Object(const QVariant& value)
{
    return isNumberOrText(value) ? QVariant(RecordValue::intValue(value)) : QVariant();
}

// For example, -1 comes out as 4294967295, the all-bits-set id.
QVariant KRRecordValues::uint32Object(const QVariant& value)
{
    // A signed 32-bit id (coded as "i") keeps its bits.
    return isNumberOrText(value) ? QVariant(quint32(RecordValue::intValue(value))) : QVariant();
}

QVariant KRRecordValues::int64Object(const QVariant& value)
{
    return isNumberOrText(value) ? QVariant(qlonglong(RecordValue::int64Value(value))) : QVariant();
}

QVariant KRRecordValues::uint64Object(const QVariant& value)
{
    // Returned before the signed conversion below, because counts above 9223372036854775807 do not
    // fit a qint64.
    if (value.metaType().id() == QMetaType::ULongLong)
        return value;
    if (!isNumberOrText(value))
        return {};
    const qint64 n = RecordValue::int64Value(value);
    // Zero is a valid count and stays a number object; -1 gives nil.
    return n < 0 ? QVariant() : QVariant(qulonglong(n));
}

QVariant KRRecordValues::boolObject(const QVariant& value)
{
    return isNumberOrText(value) ? QVariant(RecordValue::boolValue(value)) : QVariant();
}

QVariant KRRecordValues::numberObject(const QVariant& value)
{
    if (RecordValue::isNumber(value))
        return value;
    if (value.metaType().id() != QMetaType::QString)
        return {};
    bool ok = false;
    const double d = value.toString().trimmed().toDouble(&ok);
    // Only a text with a fractional part becomes a real: "2.5" differs from its whole part 2 and
    // gives 2.5, while "12" equals it and goes on to the integer conversion.
    if (ok && d != qint64(d))
        return d;
    return qlonglong(RecordValue::int64Value(value));
}

QVariant KRRecordValues::listObject(const QVariant& value)
{
    const int type = value.metaType().id();
    // A QStringList becomes a list of text objects; an empty list stays a list and does not turn
    // into nil.
    return (type == QMetaType::QVariantList || type == QMetaType::QStringList) ? QVariant(value.toList())
                                                                               : QVariant();
}

QString KRRecordValues::line(const QString& key, const QVariant& value)
{
    return RecordValue::descriptionLine(key, RecordValue::standardDescription(value));
}
