#include "service/protocol/XmlRpc/KRXREncoder.h"

#include "core/util/Base64.h"
#include "core/util/KRException.h"
#include "service/protocol/XmlRpc/KRXRTags.h"

#include <QDateTime>

#include <charconv>
#include <cstdio>

namespace {
constexpr char kXMLProlog[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
}

QByteArray KRXREncoder::encodeMethod(const QString& methodName, const QVariant& params)
{
    m_text.clear();
    m_buffer.clear();
    appendXMLProlog();
    startElement(kMethodCallTag);
    encodeMethodName(methodName);
    encodeParams(params);
    endElement(kMethodCallTag);
    m_buffer = QByteArray(m_text.data(), qsizetype(m_text.size()));
    return m_buffer;
}

bool KRXREncoder::isValidXMLChar(char16_t c)
{
    return c == 9 || c == 10 || c == 13 || (c >= 0x21 && c <= 0xD7FF) || (c >= 0xE001 && c <= 0xFFFD);
}

void KRXREncoder::appendXMLProlog()
{
    m_text.append(kXMLProlog);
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

void KRXREncoder::encodeValue(const QVariant& value)
{
    const int type = value.metaType().id();
    switch (type) {
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        // Lists are read in place; a copy of a large file list would cost as much as its text.
        const QVariantList converted = type == QMetaType::QStringList ? value.toList() : QVariantList();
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
        m_text.push_back(value.toBool() ? '1' : '0');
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
        appendNumber(number);
        endElement(kIntTag);
        endElement(kValueTag);
        return;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        char text[400];
        std::snprintf(text, sizeof text, "%f", value.toDouble());
        startElement(kValueTag);
        startElement(kDoubleTag);
        m_text.append(text);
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
        std::snprintf(text, sizeof text, "%04d%02d%02dT%02d:%02d:%02d", day.year(), day.month(), day.day(),
                      time.hour(), time.minute(), time.second());
        startElement(kValueTag);
        startElement(kDateTag);
        m_text.append(text);
        endElement(kDateTag);
        endElement(kValueTag);
        return;
    }
    case QMetaType::QByteArray:
        startElement(kValueTag);
        startElement(kBase64Tag);
        m_text.append(Base64::encode(value.toByteArray()).toStdString());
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
    m_text.push_back('<');
    m_text.append(name);
    m_text.push_back('>');
}

void KRXREncoder::endElement(const char* name)
{
    m_text.append("</");
    m_text.append(name);
    m_text.push_back('>');
}

void KRXREncoder::emptyElement(const char* name)
{
    m_text.push_back('<');
    m_text.append(name);
    m_text.append("/>");
}

void KRXREncoder::appendNumber(qint64 number)
{
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, number);
    m_text.append(digits, size_t(end - digits));
}

void KRXREncoder::appendCharReference(uint codePoint)
{
    m_text.append("&#");
    appendNumber(codePoint);
    m_text.push_back(';');
}

void KRXREncoder::appendChardata(const QString& text)
{
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype count = text.size();
    for (qsizetype i = 0; i < count; ++i) {
        const char16_t c = units[i];
        switch (c) {
        case '<': m_text.append("&lt;"); continue;
        case '>': m_text.append("&gt;"); continue;
        case '&': m_text.append("&amp;"); continue;
        case '"': m_text.append("&quot;"); continue;
        case '\'': m_text.append("&apos;"); continue;
        case '\t':
        case '\n': m_text.push_back(char(c)); continue;
        case '\r': m_text.append("&#13;"); continue;
        default: break;
        }
        if (c <= 0x7F) {
            if (isValidXMLChar(c))
                m_text.push_back(char(c));
            else
                appendCharReference(c);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A pair is taken in either order; a lone half has no character and is
            // written as the replacement character.
            const char16_t next = i + 1 < count ? units[i + 1] : 0;
            const char16_t high = std::min(c, next);
            const char16_t low = std::max(c, next);
            if (high >= 0xD800 && high <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF) {
                appendCharReference((uint(high) - 0xD800) * 0x400 + (uint(low) - 0xDC00) + 0x10000);
                ++i;
            } else {
                appendCharReference(0xFFFD);
            }
        } else {
            appendCharReference(c);
        }
    }
}
