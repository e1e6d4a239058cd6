#include "service/protocol/XmlRpc/KRXRDecoder.h"

#include "core/util/KRLog.h"
#include "platform/LogExcerpt.h"
#include "service/protocol/XmlRpc/KRXRException.h"
#include "service/protocol/XmlRpc/KRXRTags.h"

#include <QDebug>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlreader.h>

#include <cstring>
#include <optional>
#include <string_view>

KR_DEFINE_LOGGER("KRXRDecoder")

enum class KRXRDecoder::Tag {
    Other, Fault, Value, MethodName, Name, String, Int, Boolean, Double, Date, Base64, Struct, Array, Member
};

namespace {

// libxml2 reports nothing itself; a failed read is our own error.
void KRXMLStructuredErrorFunc(void*, xmlErrorPtr) {}

QString describe(const QVariant& value)
{
    QString text;
    QDebug(&text).noquote() << value;
    return text;
}

[[noreturn]] void decodeFailure(const QString& reason)
{
    throw KRXRException(KRErrorInfo::errorInfoWithOtherError(-1), reason);
}

// Each thread keeps one text reader and sets it to every new text: making a reader (its
// parser context and dictionary) cost as much as reading a small answer with it.
class ThreadReader {
public:
    ~ThreadReader() { discard(); }

    xmlTextReaderPtr readerFor(const QByteArray& data)
    {
        const int size = int(qMin<qsizetype>(data.size(), INT_MAX));
        if (m_reader && xmlReaderNewMemory(m_reader, data.constData(), size, nullptr, "UTF-8", XML_PARSE_NONET) != 0)
            discard();
        if (!m_reader)
            m_reader = xmlReaderForMemory(data.constData(), size, nullptr, "UTF-8", XML_PARSE_NONET);
        return m_reader;
    }

    // Lets go of the text, which the caller may free.
    void release() { xmlTextReaderClose(m_reader); }

    // A reader that failed is not used again.
    void discard()
    {
        if (m_reader)
            xmlFreeTextReader(m_reader);
        m_reader = nullptr;
    }

private:
    xmlTextReaderPtr m_reader = nullptr;
};

}

KRXRDecoder::Tag KRXRDecoder::tagOf(const char* name)
{
    // Names compare without regard to case (ASCII letters only, as the names are); the
    // length picks the few candidates, since this runs twice for every element.
    const size_t length = std::strlen(name);
    const auto is = [&](std::string_view tagName) {
        const auto folded = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; };
        for (size_t i = 0; i < length; ++i) {
            if (folded(name[i]) != folded(tagName[i]))
                return false;
        }
        return true;
    };
    switch (length) {
    case 2: return is(kI4Tag) ? Tag::Int : Tag::Other;
    case 3: return is(kIntTag) ? Tag::Int : Tag::Other;
    case 4: return is(kNameTag) ? Tag::Name : Tag::Other;
    case 5:
        return is(kValueTag) ? Tag::Value : is(kArrayTag) ? Tag::Array : is(kFaultTag) ? Tag::Fault : Tag::Other;
    case 6:
        return is(kMemberTag)   ? Tag::Member
            : is(kStringTag)    ? Tag::String
            : is(kStructTag)    ? Tag::Struct
            : is(kDoubleTag)    ? Tag::Double
            : is(kBase64Tag)    ? Tag::Base64
                                : Tag::Other;
    case 7: return is(kBooleanTag) ? Tag::Boolean : Tag::Other;
    case 10: return is(kMethodNameTag) ? Tag::MethodName : Tag::Other;
    case 16: return is(kDateTag) ? Tag::Date : Tag::Other;
    default: return Tag::Other;
    }
}

void KRXRDecoder::reset(const QByteArray& data)
{
    Q_ASSERT(!data.isNull());
    if (data.size() < 3)
        decodeFailure(QStringLiteral("Skipping data with length %1").arg(data.size()));

    m_values.clear();
    m_memberDepths.clear();
    m_cdata.clear();
    m_readData = false;
    m_methodName = QString();
    m_isFault = false;
    m_faultCode = 0;
    m_faultString = QString();
    m_response = QVariant();
    m_text.clear();
    m_textLength = 0;
    m_inText = false;
    m_depth = 0;
    m_sawDocumentType = false;
    m_error.reset();
    m_foreignError = nullptr;
}

QVariant KRXRDecoder::parse(const QByteArray& data)
{
    reset(data);
    std::optional<KRErrorInfo> error = readEvents(data);
    if (m_sawDocumentType) {
        reset(data);
        error = readWithReader(data);
    }
    return finish(data, error);
}

QVariant KRXRDecoder::parseWithReader(const QByteArray& data)
{
    reset(data);
    const std::optional<KRErrorInfo> error = readWithReader(data);
    return finish(data, error);
}

QVariant KRXRDecoder::finish(const QByteArray& data, const std::optional<KRErrorInfo>& error)
{
    if (error) {
        m_values.clear();
        KR_LOG_ERROR(QStringLiteral("XMLRPC decoder is unable to decode the following response:\n%1")
                         .arg(PlatformLog::excerpt(data)));
        throw KRXRException(*error, QStringLiteral("Unable to decode the XMLRPC response"));
    }
    if (m_isFault) {
        decodeFault(m_response);
        return codableVariant(KRErrorInfo::errorInfoWithXMLRPCFaultCode(m_faultCode, m_faultString));
    }
    return m_response;
}

// libxml2's events drive the decoder directly: no node is built, only the text of the
// element being collected is copied.
struct KRXRDecoder::Events {
    static KRXRDecoder& decoder(void* context) { return *static_cast<KRXRDecoder*>(context); }

    // Runs one step of the state machine; an error stops the parser, since nothing may
    // be thrown through libxml2.
    template <typename Step>
    static void guarded(KRXRDecoder& decoder, Step step)
    {
        if (decoder.m_error || decoder.m_foreignError || decoder.m_sawDocumentType)
            return;
        try {
            step();
            return;
        } catch (const KRXRException& e) {
            decoder.m_error = e.errorInfo();
        } catch (const KRException&) {
            decoder.m_error = KRErrorInfo::errorInfoWithOtherError(-1);
        } catch (...) {
            decoder.m_foreignError = std::current_exception();
        }
        xmlStopParser(threadParser().context());
    }

    static KRXRDecoder::Tag tagOf(const xmlChar* localName, const xmlChar* prefix)
    {
        // A prefixed name ("a:value") is no element of ours, as the reader's qualified name.
        return prefix ? Tag::Other : KRXRDecoder::tagOf(reinterpret_cast<const char*>(localName));
    }

    static void startElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar*, int,
                             const xmlChar**, int, int, const xmlChar**)
    {
        KRXRDecoder& d = decoder(context);
        guarded(d, [&] {
            d.endTextNode();
            // The depth at which libxml2's tree builder, which the reader uses, stops.
            if (++d.m_depth > xmlParserMaxDepth + 1)
                decodeFailure(QStringLiteral("Excessive depth in document"));
            d.startElement(tagOf(localName, prefix));
        });
    }

    static void endElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar*)
    {
        KRXRDecoder& d = decoder(context);
        guarded(d, [&] {
            d.endTextNode();
            --d.m_depth;
            d.endElement(tagOf(localName, prefix));
        });
    }

    static void characters(void* context, const xmlChar* text, int length)
    {
        KRXRDecoder& d = decoder(context);
        guarded(d, [&] {
            if (!d.m_inText) {
                d.m_inText = true;
                d.m_textLength = 0;
                d.m_text.clear();
            }
            // The tree builder's bound on one text node, kept whether or not it is collected.
            d.m_textLength += size_t(length);
            if (d.m_textLength > XML_MAX_TEXT_LENGTH)
                decodeFailure(QStringLiteral("Huge text node"));
            if (d.m_readData)
                d.m_text.append(reinterpret_cast<const char*>(text), size_t(length));
        });
    }

    // Comments, processing instructions, character data sections and entity references
    // are skipped, but each ends the text node before it.
    static void otherItem(void* context)
    {
        KRXRDecoder& d = decoder(context);
        guarded(d, [&] { d.endTextNode(); });
    }
    static void comment(void* context, const xmlChar*) { otherItem(context); }
    static void cdataBlock(void* context, const xmlChar*, int) { otherItem(context); }
    static void processingInstruction(void* context, const xmlChar*, const xmlChar*) { otherItem(context); }
    static void reference(void* context, const xmlChar*) { otherItem(context); }

    // A document type may declare entities; the reader reads such a text instead.
    static void internalSubset(void* context, const xmlChar*, const xmlChar*, const xmlChar*)
    {
        KRXRDecoder& d = decoder(context);
        guarded(d, [&] { d.m_sawDocumentType = true; });
        xmlStopParser(threadParser().context());
    }

    static void silence(void*, xmlErrorPtr) {}

    static xmlSAXHandler handler()
    {
        xmlSAXHandler handler;
        std::memset(&handler, 0, sizeof handler);
        handler.initialized = XML_SAX2_MAGIC;
        handler.startElementNs = startElement;
        handler.endElementNs = endElement;
        handler.characters = characters;
        handler.ignorableWhitespace = characters;
        handler.cdataBlock = cdataBlock;
        handler.comment = comment;
        handler.processingInstruction = processingInstruction;
        handler.reference = reference;
        handler.internalSubset = internalSubset;
        handler.serror = silence;
        return handler;
    }

    // Each thread keeps one push parser and resets it for every text, as it keeps its reader.
    class ThreadParser {
    public:
        ~ThreadParser() { discard(); }

        xmlParserCtxtPtr contextFor(KRXRDecoder* decoder)
        {
            if (m_context && xmlCtxtResetPush(m_context, nullptr, 0, nullptr, nullptr) != 0)
                discard();
            if (!m_context) {
                xmlSAXHandler events = handler();
                m_context = xmlCreatePushParserCtxt(&events, nullptr, nullptr, 0, nullptr);
                if (!m_context)
                    return nullptr;
            }
            // As the reader is set: no network access, no entity substitution, UTF-8.
            xmlCtxtUseOptions(m_context, XML_PARSE_NONET);
            if (xmlCharEncodingHandlerPtr utf8 = xmlFindCharEncodingHandler("UTF-8"))
                xmlSwitchToEncoding(m_context, utf8);
            m_context->userData = decoder;
            return m_context;
        }

        xmlParserCtxtPtr context() const { return m_context; }

        // A parser that failed or was stopped is not used again.
        void discard()
        {
            if (m_context)
                xmlFreeParserCtxt(m_context);
            m_context = nullptr;
        }

    private:
        xmlParserCtxtPtr m_context = nullptr;
    };

    static ThreadParser& threadParser()
    {
        thread_local ThreadParser parser;
        return parser;
    }
};

std::optional<KRErrorInfo> KRXRDecoder::readEvents(const QByteArray& data)
{
    Events::ThreadParser& parser = Events::threadParser();
    xmlParserCtxtPtr context = parser.contextFor(this);
    if (!context) {
        KR_LOG_ERROR(QStringLiteral("Unable to create the XML parser"));
        return KRErrorInfo::errorInfoWithOtherError(-1);
    }
    // In pieces, as the reader feeds it: libxml2 refuses more than 10 MB of text ahead
    // of where it reads, and answers may be longer.
    constexpr qsizetype kChunk = 256 * 1024;
    const char* next = data.constData();
    qsizetype left = data.size();
    int result = 0;
    do {
        const qsizetype length = qMin(left, kChunk);
        left -= length;
        result = xmlParseChunk(context, next, int(length), left == 0);
        next += length;
    } while (left > 0 && result == 0 && context->wellFormed && !context->disableSAX);

    const bool failed = result != 0 || !context->wellFormed;
    if (failed || m_error || m_foreignError || m_sawDocumentType)
        parser.discard();
    else
        context->userData = nullptr;
    if (m_foreignError)
        std::rethrow_exception(m_foreignError);
    if (m_sawDocumentType)
        return std::nullopt;
    if (m_error)
        return m_error;
    if (failed)
        return KRErrorInfo::errorInfoWithOtherError(-1);
    return std::nullopt;
}

std::optional<KRErrorInfo> KRXRDecoder::readWithReader(const QByteArray& data)
{
    std::optional<KRErrorInfo> error;
    // No network access and no entity substitution: the text is read as it stands.
    thread_local ThreadReader threadReader;
    xmlTextReaderPtr reader = threadReader.readerFor(data);
    if (!reader) {
        KR_LOG_ERROR(QStringLiteral("Unable to create xmlTextReader"));
        return KRErrorInfo::errorInfoWithOtherError(-1);
    }
    xmlTextReaderSetStructuredErrorHandler(reader, KRXMLStructuredErrorFunc, nullptr);
    int result = xmlTextReaderRead(reader);
    if (result == -1) {
        KR_LOG_ERROR(QStringLiteral("Unable to read from xmlTextReader"));
        error = KRErrorInfo::errorInfoWithOtherError(-1);
    }
    while (result == 1) {
        try {
            switch (xmlTextReaderNodeType(reader)) {
            case XML_READER_TYPE_ELEMENT: {
                const Tag tag = tagOf(reinterpret_cast<const char*>(xmlTextReaderConstName(reader)));
                startElement(tag);
                // "<value/>" and its kind have no end node; they end where they start.
                if (xmlTextReaderIsEmptyElement(reader) == 1)
                    endElement(tag);
                break;
            }
            case XML_READER_TYPE_END_ELEMENT:
                endElement(tagOf(reinterpret_cast<const char*>(xmlTextReaderConstName(reader))));
                break;
            case XML_READER_TYPE_TEXT:
            case XML_READER_TYPE_WHITESPACE:
            case XML_READER_TYPE_SIGNIFICANT_WHITESPACE: {
                // White space only counts inside an element that collects text.
                const char* text = reinterpret_cast<const char*>(xmlTextReaderConstValue(reader));
                handleData(text, std::strlen(text));
                break;
            }
            default:
                break;
            }
            result = xmlTextReaderRead(reader);
            if (result == -1)
                decodeFailure(QStringLiteral("Parsing failed. "));
        } catch (const KRXRException& e) {
            error = e.errorInfo();
            break;
        } catch (const KRException&) {
            error = KRErrorInfo::errorInfoWithOtherError(-1);
            break;
        }
    }
    if (error)
        threadReader.discard();
    else
        threadReader.release();
    return error;
}

XMLRPCValue& KRXRDecoder::peek()
{
    if (m_values.empty())
        throw KRException(NSRangeException, QStringLiteral("peek on an empty stack"));
    return m_values.back();
}

void KRXRDecoder::startElement(Tag tag)
{
    if (tag == Tag::Fault)
        m_isFault = true;
    auto collect = [this] {
        // An element without text gives an empty text, never a null one: a present but
        // empty field must stay present.
        m_cdata = QStringLiteral("");
        m_readData = true;
    };
    auto type = [&](int valueType) {
        if (XMLRPCValue* current = currentValue())
            current->setType(valueType);
    };
    switch (tag) {
    case Tag::Value:
        m_values.emplace_back();
        collect();
        break;
    case Tag::MethodName:
    case Tag::Name:
    case Tag::String:
        collect();
        break;
    case Tag::Int: type(XMLRPCValue::Int); collect(); break;
    case Tag::Boolean: type(XMLRPCValue::Boolean); collect(); break;
    case Tag::Double: type(XMLRPCValue::Double); collect(); break;
    case Tag::Date: type(XMLRPCValue::Date); collect(); break;
    case Tag::Base64: type(XMLRPCValue::Base64); collect(); break;
    case Tag::Struct: type(XMLRPCValue::Struct); break;
    case Tag::Array: type(XMLRPCValue::Array); break;
    case Tag::Member: m_memberDepths.push_back(m_values.size()); break;
    default: break;
    }
}

void KRXRDecoder::handleData(const char* text, size_t length)
{
    // Of several text nodes in one element only the last counts.
    if (m_readData)
        m_cdata = QString::fromUtf8(text, qsizetype(length));
}

void KRXRDecoder::endTextNode()
{
    if (!m_inText)
        return;
    m_inText = false;
    handleData(m_text.data(), m_text.size());
}

void KRXRDecoder::endElement(Tag tag)
{
    if (XMLRPCValue* current = currentValue(); current && m_readData) {
        current->characterData(m_cdata);
        m_cdata.clear();
        m_readData = false;
    }
    switch (tag) {
    case Tag::Value: {
        const size_t depth = m_values.size();
        // A member's value waits on the stack until its member ends.
        if (depth > 1 && m_values[depth - 2].getType() == XMLRPCValue::Struct)
            return;
        XMLRPCValue finished = std::move(peek());
        m_values.pop_back();
        if (depth > 1)
            m_values.back().endElement(finished);
        else
            m_response = finished.takeValue();
        break;
    }
    case Tag::Member: {
        size_t depth = 0;
        if (!m_memberDepths.empty()) {
            depth = m_memberDepths.back();
            m_memberDepths.pop_back();
        }
        if (m_values.size() <= depth) {
            // A member without a value.
            peek().dropMember();
            break;
        }
        XMLRPCValue finished = std::move(peek());
        m_values.pop_back();
        peek().endElement(finished);
        break;
    }
    case Tag::MethodName:
        m_methodName = m_cdata;
        m_cdata.clear();
        m_readData = false;
        break;
    default:
        break;
    }
}

void KRXRDecoder::decodeFault(const QVariant& value)
{
    const QVariantMap fault = value.toMap();
    const QVariant code = fault.value(QString::fromLatin1(kFaultCodeTag));
    const QVariant text = fault.value(QString::fromLatin1(kFaultStringTag));
    const int codeType = code.metaType().id();
    const bool codeIsNumber = codeType == QMetaType::Int || codeType == QMetaType::LongLong
        || codeType == QMetaType::Double || codeType == QMetaType::Bool;
    if (value.metaType().id() != QMetaType::QVariantMap || !codeIsNumber
        || text.metaType().id() != QMetaType::QString) {
        throw KRXRException(KRErrorInfo::errorInfoWithOtherError(-1),
                            QStringLiteral("Unable to decode response %1").arg(PlatformLog::excerpt(describe(value))));
    }
    m_faultCode = code.toInt();
    m_faultString = text.toString();
}
