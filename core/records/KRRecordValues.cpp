#include "core/records/KRRecordValues.h"

#include "core/util/NSCatString.h"
#include "platform/KeyedCoder.h"
#include "platform/SequentialCoder.h"

namespace {

[[noreturn]] void wrongKind(const char* className, const char* field, const char* kind)
{
    throw ArchiveError(QStringLiteral("%1: coded field %2 is not %3")
                           .arg(QLatin1String(className), QLatin1String(field), QLatin1String(kind)));
}

}

QVariant KRRecordValues::object(const QString& value)
{
    return value.isNull() ? QVariant() : QVariant(value);
}

QVariant KRRecordValues::object(const QDateTime& value)
{
    return value.isValid() ? QVariant(value.toUTC()) : QVariant();
}

bool KRRecordValues::isNumber(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

QString KRRecordValues::decodeText(SequentialDecoder& coder, const char* className, const char* field)
{
    const QVariant value = coder.decodeSafeObject();
    if (!value.isValid())
        return {};
    if (value.metaType().id() != QMetaType::QString)
        wrongKind(className, field, "a text");
    return value.toString();
}

QDateTime KRRecordValues::decodeDate(SequentialDecoder& coder, const char* className, const char* field)
{
    const QVariant value = coder.decodeSafeObject();
    if (!value.isValid())
        return {};
    if (value.metaType().id() != QMetaType::QDateTime)
        wrongKind(className, field, "a date");
    return value.toDateTime().toUTC();
}

QVariant KRRecordValues::decodeNumber(SequentialDecoder& coder, const char* className, const char* field)
{
    const QVariant value = coder.decodeSafeObject();
    if (value.isValid() && !isNumber(value))
        wrongKind(className, field, "a number");
    return value;
}

QVariant KRRecordValues::decodeList(SequentialDecoder& coder, const char* className, const char* field)
{
    const QVariant value = coder.decodeSafeObject();
    if (value.isValid() && value.metaType().id() != QMetaType::QVariantList)
        wrongKind(className, field, "a list");
    return value;
}

QString KRRecordValues::decodeText(const KeyedDecoder& coder, const char* className, const QString& key)
{
    const QVariant value = coder.decodeObject(key);
    if (!value.isValid())
        return {};
    if (value.metaType().id() != QMetaType::QString)
        wrongKind(className, key.toUtf8().constData(), "a text");
    return value.toString();
}

qint32 KRRecordValues::decodeInt32(const KeyedDecoder& coder, const char* className, const QString& key)
{
    if (!coder.containsValueForKey(key))
        return 0;
    const QVariant value = coder.decodeObject(key);
    if (!isNumber(value) || value.metaType().id() == QMetaType::Double)
        wrongKind(className, key.toUtf8().constData(), "an integer");
    return qint32(value.toLongLong());
}

QString KRRecordValues::text(const QVariantMap& dictionary, const QString& key)
{
    const QVariant value = dictionary.value(key);
    if (value.metaType().id() == QMetaType::QString)
        return value.toString();
    if (isNumber(value) && value.metaType().id() != QMetaType::Bool)
        return value.toString();
    return {};
}

QDateTime KRRecordValues::date(const QVariantMap& dictionary, const QString& key)
{
    const QVariant value = dictionary.value(key);
    if (value.metaType().id() != QMetaType::QDateTime)
        return {};
    return value.toDateTime().toUTC();
}

QVariant KRRecordValues::int32Object(const QVariant& value)
{
    bool ok = false;
    const qlonglong n = value.metaType().id() == QMetaType::QString
                            ? value.toString().trimmed().toLongLong(&ok)
                            : (isNumber(value) ? (ok = true, value.toLongLong()) : 0);
    return ok ? QVariant(qint32(n)) : QVariant();
}

QVariant KRRecordValues::uint32Object(const QVariant& value)
{
    bool ok = false;
    const qlonglong n = value.metaType().id() == QMetaType::QString
                            ? value.toString().trimmed().toLongLong(&ok)
                            : (isNumber(value) ? (ok = true, value.toLongLong()) : 0);
    // A signed 32-bit value (an id coded as "i") keeps its bits.
    return ok ? QVariant(quint32(n)) : QVariant();
}

QVariant KRRecordValues::uint64Object(const QVariant& value)
{
    bool ok = false;
    quint64 n = 0;
    if (value.metaType().id() == QMetaType::QString) {
        n = value.toString().trimmed().toULongLong(&ok);
    } else if (value.metaType().id() == QMetaType::Double) {
        const double d = value.toDouble();
        ok = d >= 0 && d < 18446744073709551616.0;
        n = ok ? quint64(d) : 0;
    } else if (isNumber(value)) {
        // A byte count is never negative: a negative number is no count at all.
        ok = value.metaType().id() == QMetaType::ULongLong || value.toLongLong() >= 0;
        n = value.toULongLong();
    }
    return ok ? QVariant(qulonglong(n)) : QVariant();
}

QVariant KRRecordValues::int64Object(const QVariant& value)
{
    bool ok = false;
    const qlonglong n = value.metaType().id() == QMetaType::QString
                            ? value.toString().trimmed().toLongLong(&ok)
                            : (isNumber(value) ? (ok = true, value.toLongLong()) : 0);
    return ok ? QVariant(n) : QVariant();
}

QVariant KRRecordValues::boolObject(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::QString) {
        const QString t = value.toString().trimmed().toLower();
        if (t == QLatin1String("yes") || t == QLatin1String("true"))
            return true;
        if (t == QLatin1String("no") || t == QLatin1String("false"))
            return false;
        bool ok = false;
        const qlonglong n = t.toLongLong(&ok);
        return ok ? QVariant(n != 0) : QVariant();
    }
    return isNumber(value) ? QVariant(value.toBool()) : QVariant();
}

QVariant KRRecordValues::numberObject(const QVariant& value)
{
    if (isNumber(value))
        return value;
    if (value.metaType().id() == QMetaType::QString) {
        bool ok = false;
        const qlonglong n = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            return n;
        const double d = value.toString().trimmed().toDouble(&ok);
        if (ok)
            return d;
    }
    return {};
}

QString KRRecordValues::describe(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::QDateTime:
        return NSCatString::dateDescription(value.toDateTime());
    case QMetaType::QVariantList: {
        QStringList parts;
        for (const QVariant& element : value.toList())
            parts.append(element.isValid() ? describe(element) : QStringLiteral("<null>"));
        return QStringLiteral("(") + parts.join(QStringLiteral(", ")) + QStringLiteral(")");
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        QString out = QStringLiteral("{");
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            out += QStringLiteral(" %1 = %2;").arg(it.key(), it.value().isValid() ? describe(it.value()) : QStringLiteral("<null>"));
        return out + QStringLiteral(" }");
    }
    default:
        return value.toString();
    }
}

QString KRRecordValues::line(const QString& key, const QVariant& value)
{
    return NSCatString::buildDescription(key, describe(value));
}
