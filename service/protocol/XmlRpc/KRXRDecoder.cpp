#include "service/protocol/XmlRpc/KRXRDecoder.h"

#include "core/util/KRLog.h"
#include "platform/LogExcerpt.h"
#include "service/protocol/XmlRpc/KRXRException.h"
#include "service/protocol/XmlRpc/KRXRTags.h"

#include <QDebug>

#include <libxml/parser.h>
#include <libxml/dict.h>
#include <libxml/encoding.h>
#include <libxml/globals.h>
#include <libxml/parserInternals.h>
#include <libxml/threads.h>
#include <libxml/xmlmemory.h>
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

// libxml2 makes its shared locks and tables on first use without a lock of its own: two
// threads reading their first texts at once would each make them. They are made once,
// before any reading. Not through xmlInitParser: that also has the library free them at
// the process's exit, while a detached thread of ours may still be ending with a parser.
void prepareLibrary()
{
    static const bool prepared = [] {
        xmlInitThreads();
        xmlInitGlobals();
        xmlInitMemory();
        xmlInitializeDict();
        xmlInitCharEncodingHandlers();
        return true;
    }();
    Q_UNUSED(prepared);
}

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

void KRXRDecoder::reset(qsizetype length)
{
    if (length < 3)
        decodeFailure(QStringLiteral("Skipping data with length %1").arg(length));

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
    m_sinkRefused = false;
}

QVariant KRXRDecoder::parse(const QByteArray& data)
{
    Q_ASSERT(!data.isNull());
    m_sink = nullptr;
    m_streaming = false;
    reset(data.size());
    std::optional<KRErrorInfo> error = readEvents(data);
    if (m_sawDocumentType) {
        reset(data.size());
        error = readWithReader(data);
    }
    return finish(data, data.size(), error);
}

QVariant KRXRDecoder::parseWithReader(const QByteArray& data)
{
    Q_ASSERT(!data.isNull());
    m_sink = nullptr;
    m_streaming = false;
    reset(data.size());
    const std::optional<KRErrorInfo> error = readWithReader(data);
    return finish(data, data.size(), error);
}

void KRXRDecoder::begin(KRXRListSink* sink)
{
    // The length is not known yet: the short text is refused at the end.
    reset(3);
    m_sink = sink;
    m_streaming = true;
    m_sinkElementStart = -1;
    m_sinkBytes = 0;
    m_fedBytes = 0;
    m_sinkRefused = false;
    m_rootSeen = false;
    m_kept.clear();
    m_head.clear();
    startEvents();
}

bool KRXRDecoder::feed(const char* data, size_t length)
{
    if (!m_streaming)
        return false;
    if (m_head.size() < PlatformLog::kExcerptLength)
        m_head.append(data, qsizetype(qMin<size_t>(length, size_t(PlatformLog::kExcerptLength - m_head.size()))));
    m_fedBytes += qsizetype(length);
    // Until the document element begins, a document type may still send the text to the
    // reader, which needs all of it.
    if (!m_rootSeen || m_sawDocumentType) {
        if (m_fedBytes > m_maxHeldBytes) {
            m_error = KRErrorInfo::errorInfoWithOtherError(-1);
            return false;
        }
        m_kept.append(data, qsizetype(length));
    }
    if (m_sawDocumentType)
        return true;
    const bool going = feedEvents(data, length, false);
    if (m_rootSeen && !m_sawDocumentType)
        m_kept = QByteArray();
    return going || m_sawDocumentType;
}

QVariant KRXRDecoder::end()
{
    m_streaming = false;
    const QByteArray head = m_head;
    const qsizetype length = m_fedBytes;
    if (length < 3) {
        endEvents();
        decodeFailure(QStringLiteral("Skipping data with length %1").arg(length));
    }
    if (!m_error && !m_foreignError && !m_sawDocumentType)
        feedEvents(nullptr, 0, true);
    std::optional<KRErrorInfo> error = endEvents();
    if (m_sawDocumentType) {
        const QByteArray kept = std::move(m_kept);
        reset(kept.size());
        m_sink = nullptr;
        error = readWithReader(kept);
    }
    m_kept = QByteArray();
    return finish(head, length, error);
}

QVariant KRXRDecoder::finish(const QByteArray& head, qsizetype length, const std::optional<KRErrorInfo>& error)
{
    if (error && m_sinkRefused) {
        m_values.clear();
        throw KRXRException(*error, QStringLiteral("The answer's list was refused"));
    }
    if (error) {
        m_values.clear();
        KR_LOG_ERROR(QStringLiteral("XMLRPC decoder is unable to decode the following response:\n%1")
                         .arg(length > head.size() ? PlatformLog::excerpt(head) + QStringLiteral("... (%1 bytes in all)").arg(length)
                                                   : PlatformLog::excerpt(head)));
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
        if (decoder.m_context)
            xmlStopParser(decoder.m_context);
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
            d.m_rootSeen = true;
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
        if (d.m_context)
            xmlStopParser(d.m_context);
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

    // A push parser set for a new text: no network access, no entity substitution, UTF-8.
    static bool prepare(xmlParserCtxtPtr context, KRXRDecoder* decoder)
    {
        xmlCtxtUseOptions(context, XML_PARSE_NONET);
        if (xmlCharEncodingHandlerPtr utf8 = xmlFindCharEncodingHandler("UTF-8"))
            xmlSwitchToEncoding(context, utf8);
        context->userData = decoder;
        return true;
    }

    static xmlParserCtxtPtr newContext(KRXRDecoder* decoder)
    {
        xmlSAXHandler events = handler();
        xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&events, nullptr, nullptr, 0, nullptr);
        if (context)
            prepare(context, decoder);
        return context;
    }

    // Each thread keeps one push parser and resets it for every text, as it keeps its
    // reader; a second reading on the thread while one is fed in pieces gets its own.
    class ThreadParser {
    public:
        ~ThreadParser() { discard(); }

        // Null while another reading holds it.
        xmlParserCtxtPtr take(KRXRDecoder* decoder)
        {
            if (m_busy)
                return nullptr;
            if (m_context && xmlCtxtResetPush(m_context, nullptr, 0, nullptr, nullptr) != 0)
                discard();
            if (!m_context)
                m_context = newContext(decoder);
            if (!m_context)
                return nullptr;
            prepare(m_context, decoder);
            m_busy = true;
            return m_context;
        }

        // A parser that failed or was stopped is not used again.
        void giveBack(bool sound)
        {
            m_busy = false;
            if (!sound)
                discard();
            else if (m_context)
                m_context->userData = nullptr;
        }

    private:
        void discard()
        {
            if (m_context)
                xmlFreeParserCtxt(m_context);
            m_context = nullptr;
        }

        xmlParserCtxtPtr m_context = nullptr;
        bool m_busy = false;
    };

    static ThreadParser& threadParser()
    {
        thread_local ThreadParser parser;
        return parser;
    }
};

KRXRDecoder::~KRXRDecoder()
{
    if (m_context)
        releaseContext(false);
}

void KRXRDecoder::releaseContext(bool sound)
{
    if (m_ownsContext)
        xmlFreeParserCtxt(m_context);
    else
        Events::threadParser().giveBack(sound);
    m_context = nullptr;
    m_ownsContext = false;
}

bool KRXRDecoder::startEvents()
{
    prepareLibrary();
    if (m_context)
        releaseContext(false);
    m_parseFailed = false;
    m_parserFedBytes = 0;
    m_context = Events::threadParser().take(this);
    m_ownsContext = false;
    if (!m_context) {
        m_context = Events::newContext(this);
        m_ownsContext = m_context != nullptr;
    }
    if (!m_context) {
        KR_LOG_ERROR(QStringLiteral("Unable to create the XML parser"));
        m_error = KRErrorInfo::errorInfoWithOtherError(-1);
        return false;
    }
    return true;
}

bool KRXRDecoder::feedEvents(const char* data, size_t length, bool last)
{
    if (!m_context || m_parseFailed || m_error || m_foreignError || m_sawDocumentType)
        return false;
    // In pieces, as the reader feeds it: libxml2 refuses more than 10 MB of text ahead
    // of where it reads, and answers may be longer.
    constexpr size_t kChunk = 256 * 1024;
    const char* next = data;
    size_t left = length;
    int result = 0;
    do {
        const size_t piece = qMin(left, kChunk);
        left -= piece;
        result = xmlParseChunk(m_context, next, int(piece), last && left == 0);
        next += piece;
        m_parserFedBytes += qsizetype(piece);
        if (m_streaming && result == 0 && !m_error && !m_foreignError)
            checkHeldBytes();
    } while (left > 0 && result == 0 && m_context->wellFormed && !m_context->disableSAX);
    if (result != 0 || !m_context->wellFormed)
        m_parseFailed = true;
    return !(m_parseFailed || m_error || m_foreignError || m_sawDocumentType);
}

std::optional<KRErrorInfo> KRXRDecoder::endEvents()
{
    if (m_context)
        releaseContext(!(m_parseFailed || m_error || m_foreignError || m_sawDocumentType));
    if (m_foreignError)
        std::rethrow_exception(m_foreignError);
    if (m_sawDocumentType)
        return std::nullopt;
    if (m_error)
        return m_error;
    if (m_parseFailed)
        return KRErrorInfo::errorInfoWithOtherError(-1);
    return std::nullopt;
}

qsizetype KRXRDecoder::parsedBytes() const
{
    // As xmlByteConsumed() counts without an encoder, for the text as the parser holds it
    // (UTF-8): cheap enough for every element.
    if (!m_context || !m_context->input)
        return 0;
    const xmlParserInputPtr input = m_context->input;
    return qsizetype(input->consumed) + qsizetype(input->cur - input->base);
}

void KRXRDecoder::checkHeldBytes()
{
    // What the decoder holds is bounded whatever the length of the answer: the text
    // outside the sink's elements, and each one of those, counting what the parser has
    // been given and not yet read.
    const qsizetype inElement = m_sinkElementStart >= 0 ? m_parserFedBytes - m_sinkElementStart : 0;
    if (inElement > m_maxHeldBytes || m_parserFedBytes - m_sinkBytes - inElement > m_maxHeldBytes) {
        KR_LOG_ERROR(QStringLiteral("The answer holds more than %1 bytes outside what is read a piece at a time: "
                                    "it is refused.")
                         .arg(m_maxHeldBytes));
        m_error = KRErrorInfo::errorInfoWithOtherError(-1);
        xmlStopParser(m_context);
    }
}

std::optional<KRErrorInfo> KRXRDecoder::readEvents(const QByteArray& data)
{
    if (!startEvents())
        return endEvents();
    feedEvents(data.constData(), size_t(data.size()), true);
    return endEvents();
}

std::optional<KRErrorInfo> KRXRDecoder::readWithReader(const QByteArray& data)
{
    std::optional<KRErrorInfo> error;
    prepareLibrary();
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

bool KRXRDecoder::isSinkElement(size_t depth) const
{
    // methodResponse/params/param: the struct, its member "args", that list's first
    // element (a list), and an element of it.
    return m_sink && depth == 4 && m_values.size() >= 4 && m_values[2].getType() == XMLRPCValue::Array
        && m_values[1].getType() == XMLRPCValue::Array && m_values[1].elementCount() == 0
        && m_values[0].getType() == XMLRPCValue::Struct && m_values[0].getNextMemberName() == QLatin1String("args");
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
        if (isSinkElement(m_values.size()))
            m_sinkElementStart = parsedBytes();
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
        const bool forSink = isSinkElement(depth);
        XMLRPCValue finished = std::move(peek());
        m_values.pop_back();
        if (forSink) {
            if (!finished.hasValue())
                throw KRException(NSInvalidArgumentException, QStringLiteral("array element without a value"));
            const qsizetype elementBytes = parsedBytes() - m_sinkElementStart;
            m_sinkBytes += elementBytes;
            m_sinkElementStart = -1;
            if (elementBytes > m_maxHeldBytes)
                decodeFailure(QStringLiteral("An element of the list is too long"));
            if (!m_sink->takeElement(finished.takeValue())) {
                m_sinkRefused = true;
                decodeFailure(QStringLiteral("The list was refused"));
            }
        } else if (depth > 1) {
            m_values.back().endElement(finished);
        } else {
            m_response = finished.takeValue();
        }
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
