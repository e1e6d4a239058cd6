/*
 * Turns a method name and a tree of variants into the bytes of one XML-RPC call. encodeMethod
 * writes the prolog and the outer element, encodeParams wraps the parameters, and encodeValue
 * calls itself for the contents of lists and maps. Names and strings go through appendChardata,
 * which escapes them, while tags and formatted scalars go straight to put. All of them write at
 * one shared position in the buffer, so the order of the calls is the order of the text.
 */
#include "service/protocol/XmlRpc/KRXREncoder.h"

#include "core/util/Base64.h"
#include "core/util/KRException.h"
#include "service/protocol/XmlRpc/KRXRTags.h"

#include <QDateTime>

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace {
// No line break follows it. The utf-8 label holds because text beyond ASCII goes out as numeric
// references.
constexpr char kXMLProlog[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
}

QByteArray KRXREncoder::encodeMethod(const QString& methodName, const QVariant& params)
{
    // The pointers are dropped together with the old block: put writes through them without asking
    // the byte array, and the last result may still share that block with a caller.
    m_buffer = QByteArray();
    m_next = m_end = nullptr;
    try {
        appendXMLProlog();
        startElement(kMethodCallTag);
        encodeMethodName(methodName);
        encodeParams(params);
        endElement(kMethodCallTag);
    } catch (...) {
        // What was written before the throw stays readable as the last request, without the unused
        // room behind it.
        m_buffer.truncate(m_next ? m_next - m_buffer.constData() : 0);
        throw;
    }
    // While writing, the buffer is longer than its text: 300 bytes of text sit in a block of 1024
    // until this cut.
    m_buffer.truncate(m_next ? m_next - m_buffer.constData() : 0);
    return m_buffer;
}

void KRXREncoder::grow(size_t length)
{
    // The position is kept as an offset because resize may move the block, which would leave both
    // pointers stale.
    const qsizetype used = m_next ? m_next - m_buffer.constData() : 0;
    // The last term covers a piece that doubling cannot hold: with 1000 of 1024 bytes used and
    // 5000 to add, the size becomes 6000, not 2048.
    m_buffer.resize(std::max<qsizetype>({1024, 2 * m_buffer.size(), used + qsizetype(length)}));
    m_next = m_buffer.data() + used;
    m_end = m_buffer.data() + m_buffer.size();
}

bool KRXREncoder::isValidXMLChar(char16_t c)
{
    return c == 9 || c == 10 || c == 13 || (c >= 0x21 && c <= 0xD7FF) || (c >= 0xE001 && c <= 0xFFFD);
}

void KRXREncoder::appendXMLProlog()
{
    put(kXMLProlog);
}

void KRXREncoder::encodeMethodName(const QString& methodName)
{
    if (methodName.isNull())
        throw KRException(QStringLiteral("NULL param"), QString());
    startElement(kMethodNameTag);
    appendChardata(methodName);
    endElement(kMethodNameTag);
}

void KRXREncoder::encodeParams(const QVariant& params)
{
    // A null variant gives one empty-element tag, while an empty list goes on below and gives a
    // start and an end tag, so the two bodies differ.
    if (params.isNull()) {
        emptyElement(kParamsTag);
        return;
    }
    startElement(kParamsTag);
    for (const QVariant& param : params.toList()) {
        startElement(kParamTag);
        encodeValue(param);
        endElement(kParamTag);
    }
    endElement(kParamsTag);
}

// Each case writes a complete value element, or nothing at all for the kinds that end in the
// default case.
void KRXREncoder::encodeValue(const QVariant& value)
{
    const int type = value.metaType().id();
    switch (type) {
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        // Lists are read in place; a copy of a large file list would cost as much as its text.
        const QVariantList converted = type == QMetaType::QStringList ? value.toList() : QVariantList();
        // The cast relies on the type tested by the switch. Both branches are const lvalues, so
        // the reference binds to the list itself and no temporary copy is made.
        const QVariantList& list = type == QMetaType::QStringList
            ? converted
            : *static_cast<const QVariantList*>(value.constData());
        startElement(kValueTag);
        startElement(kArrayTag);
        startElement(kDataTag);
        for (const QVariant& element : list)
            encodeValue(element);
        endElement(kDataTag);
        endElement(kArrayTag);
        endElement(kValueTag);
        return;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        // A hash has no stable order; the text is signed, so it goes in key order.
        const QVariantMap converted = type == QMetaType::QVariantHash ? value.toMap() : QVariantMap();
        const QVariantMap& map = type == QMetaType::QVariantHash
            ? converted
            : *static_cast<const QVariantMap*>(value.constData());
        startElement(kValueTag);
        startElement(kStructTag);
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            startElement(kMemberTag);
            startElement(kNameTag);
            appendChardata(it.key());
            endElement(kNameTag);
            // A null value writes nothing here, so such a member goes out with its name alone.
            encodeValue(it.value());
            endElement(kMemberTag);
        }
        endElement(kStructTag);
        endElement(kValueTag);
        return;
    }
    case QMetaType::QString:
        startElement(kValueTag);
        startElement(kStringTag);
        appendChardata(value.toString());
        endElement(kStringTag);
        endElement(kValueTag);
        return;
    case QMetaType::Bool:
        startElement(kValueTag);
        startElement(kBooleanTag);
        put(value.toBool() ? '1' : '0');
        endElement(kBooleanTag);
        endElement(kValueTag);
        return;
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        // The wire carries 32-bit integers: wider numbers travel as their low 32 bits.
        const qint32 number = type == QMetaType::ULongLong ? qint32(value.toULongLong())
                                                           : qint32(value.toLongLong());
        startElement(kValueTag);
        startElement(kIntTag);
        // 3000000000 goes out as -1294967296, and 4294967297 as 1.
        appendNumber(number);
        endElement(kIntTag);
        endElement(kValueTag);
        return;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        // The longest finite double in this form has a sign, 309 digits, the point and six
        // decimals, 317 characters in all.
        char text[400];
        std::snprintf(text, sizeof text, "%f", value.toDouble());
        startElement(kValueTag);
        startElement(kDoubleTag);
        put(text);
        endElement(kDoubleTag);
        endElement(kValueTag);
        return;
    }
    case QMetaType::QDateTime: {
        // In UTC, the form the decoder (and the appliance) reads: a date written in the
        // process's own zone would move by its offset on the way back.
        const QDateTime utc = value.toDateTime().toUTC();
        const QDate day = utc.date();
        const QTime time = utc.time();
        char text[64];
        // Milliseconds are dropped: 14:30:15.250 on 5 March 2024, in a zone two hours ahead of
        // UTC, gives 20240305T12:30:15.
        std::snprintf(text, sizeof text, "%04d%02d%02dT%02d:%02d:%02d", day.year(), day.month(), day.day(),
                      time.hour(), time.minute(), time.second());
        startElement(kValueTag);
        startElement(kDateTag);
        put(text);
        endElement(kDateTag);
        endElement(kValueTag);
        return;
    }
    case QMetaType::QByteArray:
        startElement(kValueTag);
        startElement(kBase64Tag);
        put(Base64::encode(value.toByteArray()).toStdString());
        endElement(kBase64Tag);
        endElement(kValueTag);
        return;
    default:
        // Null placeholders and kinds without an XML-RPC form write nothing.
        return;
    }
}

void KRXREncoder::startElement(const char* name)
{
    put('<');
    put(name);
    put('>');
}

void KRXREncoder::endElement(const char* name)
{
    put("</");
    put(name);
    put('>');
}

void KRXREncoder::emptyElement(const char* name)
{
    put('<');
    put(name);
    put("/>");
}

void KRXREncoder::appendNumber(qint64 number)
{
    // The longest 64-bit number takes 20 characters with its sign, so the conversion cannot run
    // out of room and its error code needs no test.
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, number);
    put(digits, size_t(end - digits));
}

void KRXREncoder::appendCharReference(uint codePoint)
{
    put("&#");
    appendNumber(codePoint);
    put(';');
}

// Works on UTF-16 units. The switch takes the units with a fixed form first, and its continue goes
// on to the next unit of the text. The rest splits into ASCII, surrogates and other units.
// isValidXMLChar does not accept the space, so it leaves as the decimal reference 32.
void KRXREncoder::appendChardata(const QString& text)
{
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype count = text.size();
    for (qsizetype i = 0; i < count; ++i) {
        const char16_t c = units[i];
        switch (c) {
        case '<': put("&lt;"); continue;
        case '>': put("&gt;"); continue;
        case '&': put("&amp;"); continue;
        case '"': put("&quot;"); continue;
        case '\'': put("&apos;"); continue;
        case '\t':
        case '\n': put(char(c)); continue;
        // Has to be caught before the isValidXMLChar test, which accepts 13: an XML parser turns a
        // raw carriage return into a line feed, and the reference keeps it.
        case '\r': put("&#13;"); continue;
        default: break;
        }
        if (c <= 0x7F) {
            if (isValidXMLChar(c))
                put(char(c));
            else
                appendCharReference(c);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A pair is taken in either order; a lone half has no character and is
            // written as the replacement character.
            const char16_t next = i + 1 < count ? units[i + 1] : 0;
            // The high range lies wholly below the low one, so sorting puts the high half first.
            // At the end of the text the 0 becomes the high unit and fails the range test.
            const char16_t high = std::min(c, next);
            const char16_t low = std::max(c, next);
            if (high >= 0xD800 && high <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF) {
                // For D83D and DE00: 0x3D * 0x400 + 0x200 + 0x10000 is 0x1F600, written as the
                // decimal 128512.
                appendCharReference((uint(high) - 0xD800) * 0x400 + (uint(low) - 0xDC00) + 0x10000);
                // The second half is used up here; otherwise the loop would meet it again as a
                // lone half.
                ++i;
            } else {
                appendCharReference(0xFFFD);
            }
        } else {
            appendCharReference(c);
        }
    }
}
