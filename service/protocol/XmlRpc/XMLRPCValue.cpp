/*
 * Converts the text of XML-RPC elements to variants and gathers finished children into structs and
 * arrays. The type has to be set before the text arrives, since characterData picks the conversion
 * by it and a container type clears what was there. A finished child goes to its parent's
 * endElement, which moves the value out, so a tree grows from the innermost value outward.
 * Integers, booleans, doubles, dates and data that do not convert raise through fail.
 */
#include "service/protocol/XmlRpc/XMLRPCValue.h"

#include "core/util/Base64.h"
#include "core/util/KRException.h"
#include "service/protocol/XmlRpc/KRXRException.h"

#include <QDateTime>

#include <charconv>
#include <limits>

namespace {

[[noreturn]] void fail(const QString& reason)
{
    throw KRXRException(KRErrorInfo::errorInfoWithOtherError(-1), reason);
}

bool isSpace(char16_t c)
{
    // ASCII white space only, so a leading no-break space makes a number fail to convert.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A decimal integer at the start of the text: leading white space, an optional sign,
// digits; what follows is ignored. False without digits or beyond 64 bits.
bool scanInteger(const QString& text, qint64& result)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && isSpace(text[i].unicode()))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    quint64 magnitude = 0;
    // The negative side reaches one further, which lets -9223372036854775808 through.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    qsizetype digits = 0;
    for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i, ++digits) {
        const unsigned d = text[i].unicode() - '0';
        // Tested before multiplying, so the magnitude cannot wrap. At 922337203685477580 a
        // positive number may still take the digit 7, as (limit - 7) / 10 is equal to it, but the
        // digit 8 gives a bound one lower and is refused.
        if (magnitude > (limit - d) / 10)
            return false;
        magnitude = magnitude * 10 + d;
    }
    if (digits == 0)
        return false;
    // The negation is done unsigned because the magnitude 2^63 has no positive qint64.
    result = negative ? qint64(0 - magnitude) : qint64(magnitude);
    return true;
}

}

void XMLRPCValue::setType(int type)
{
    m_type = type;
    if (type == Struct) {
        m_struct.clear();
        m_value = QVariant();
    } else if (type == Array) {
        m_array.clear();
        m_value = QVariant();
    }
}

bool XMLRPCValue::hasValue() const
{
    // A container counts as a value even when empty, so an empty struct or array is still stored
    // by its parent.
    return m_type == Struct || m_type == Array || m_value.isValid();
}

QVariant XMLRPCValue::takeValue()
{
    if (m_type == Struct)
        return QVariant(std::move(m_struct));
    if (m_type == Array)
        return QVariant(std::move(m_array));
    return std::move(m_value);
}

void XMLRPCValue::characterData(const QString& text)
{
    switch (m_type) {
    // String is also the type a new value starts with, so text without a type element is kept as a
    // string.
    case String: m_value = text; break;
    case Int: m_value = createInteger(text); break;
    case Boolean: m_value = createBoolean(text); break;
    case Double: m_value = createDouble(text); break;
    case Date: m_value = createDate(text); break;
    case Base64: m_value = createBase64(text); break;
    // The text of a struct is not its value but the name under which the next child is stored.
    case Struct: m_nextMemberName = text; break;
    default: break;
    }
}

void XMLRPCValue::endElement(XMLRPCValue& child)
{
    // A repeated name replaces the earlier member, and a repeat without a value removes it. An
    // array has no name to drop, so there a missing value raises instead.
    if (m_type == Struct) {
        if (child.hasValue())
            m_struct.insert(m_nextMemberName, child.takeValue());
        else
            m_struct.remove(m_nextMemberName);
    } else if (m_type == Array) {
        if (!child.hasValue())
            throw KRException(NSInvalidArgumentException, QStringLiteral("array element without a value"));
        m_array.append(child.takeValue());
    }
}

void XMLRPCValue::dropMember()
{
    if (m_type == Struct)
        m_struct.remove(m_nextMemberName);
}

QVariant XMLRPCValue::createInteger(const QString& text)
{
    qint64 number = 0;
    if (!scanInteger(text, number))
        fail(QStringLiteral("Bad string for creating integer. String is %1").arg(text));
    // Numbers beyond 32 bits are kept whole rather than cut.
    if (number >= std::numeric_limits<qint32>::min() && number <= std::numeric_limits<qint32>::max())
        return QVariant(qint32(number));
    // 2147483647 still comes back as a qint32, while 2147483648 arrives here.
    return QVariant(qlonglong(number));
}

QVariant XMLRPCValue::createBoolean(const QString& text)
{
    qint64 number = 0;
    if (!scanInteger(text, number))
        fail(QStringLiteral("Bad string for creating boolean. String is %1").arg(text));
    // Only the low eight bits count: 1 and 2 give true, 0 and 256 give false. The words true and
    // false have no digits and raise above.
    return QVariant((number & 0xFF) != 0);
}

QVariant XMLRPCValue::createDouble(const QString& text)
{
    QByteArray bytes = text.toLatin1();
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    while (begin < end && isSpace(char16_t(*begin)))
        ++begin;
    // from_chars takes neither leading white space nor a plus sign, so both are stepped over
    // first.
    if (begin < end && *begin == '+')
        ++begin;
    double number = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, number);
    // Text after the number is ignored, as with integers: 1.5kg gives 1.5.
    if (ec != std::errc() || ptr == begin)
        fail(QStringLiteral("Bad string for creating double. String is %1").arg(text));
    return QVariant(number);
}

QVariant XMLRPCValue::createDate(const QString& text)
{
    // yyyyMMddTHH:mm:ss, taken as UTC.
    static const char pattern[] = "ddddddddTdd:dd:dd";
    bool ok = text.size() == 17;
    for (qsizetype i = 0; ok && i < 17; ++i) {
        const char16_t c = text[i].unicode();
        ok = pattern[i] == 'd' ? (c >= '0' && c <= '9') : c == char16_t(pattern[i]);
    }
    QDateTime date;
    // The shape alone is not enough: 20240230T10:00:00 fits the pattern, but 30 February is no
    // valid day, so the date stays invalid and raises below.
    if (ok) {
        auto field = [&](int from, int length) { return QStringView(text).mid(from, length).toInt(); };
        const QDate day(field(0, 4), field(4, 2), field(6, 2));
        const QTime time(field(9, 2), field(12, 2), field(15, 2));
        if (day.isValid() && time.isValid())
            date = QDateTime(day, time, Qt::UTC);
    }
    if (!date.isValid())
        fail(QStringLiteral("Bad string for creating date. String is %1 +0000").arg(text));
    return QVariant(date);
}

QVariant XMLRPCValue::createBase64(const QString& text)
{
    // Line breaks and indentation inside the element are not part of the data.
    QString compact = text;
    // Works on a copy, so the error message can still show the text as it came.
    compact.removeIf([](QChar c) { return isSpace(c.unicode()); });
    // The leading colons are needed because Base64 alone names the enumerator of this class.
    const QByteArray data = compact.isEmpty() ? QByteArray("") : ::Base64::decode(compact);
    if (data.isNull())
        fail(QStringLiteral("Bad string for creating data. Base64 string is %1").arg(text));
    return QVariant(data);
}
