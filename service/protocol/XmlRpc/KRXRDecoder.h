#pragma once

#include "core/records/KRErrorInfo.h"
#include "service/protocol/XmlRpc/XMLRPCValue.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <exception>
#include <optional>
#include <string>
#include <vector>

// Takes the elements of a work item's argument list (the first element of the member
// "args" of the answer's struct) as each one ends, in place of the decoder keeping them.
class KRXRListSink {
public:
    virtual ~KRXRListSink() = default;
    // One finished element; false stops the reading, the sink keeping why.
    virtual bool takeElement(QVariant&& element) = 0;
};

// Reads the body of an XML-RPC response (or call) with libxml2's tokenizer and builds the
// value from plain variants: texts, 32-bit numbers (wider ones stay 64-bit), booleans,
// doubles, UTC dates, data, maps and lists.
struct _xmlParserCtxt;

class KRXRDecoder {
public:
    KRXRDecoder() = default;
    ~KRXRDecoder();
    KRXRDecoder(const KRXRDecoder&) = delete;
    KRXRDecoder& operator=(const KRXRDecoder&) = delete;

    // The most of an answer held in memory at once, outside the elements a sink takes,
    // and the most of any one element the sink takes.
    static constexpr qsizetype kMaxHeldBytes = 64 * 1024 * 1024;

    // The result value (null when the response holds none), or for a fault a KRErrorInfo
    // (flag 8) held as a record variant. KRXRException (other error -1) when the text
    // cannot be decoded.
    QVariant parse(const QByteArray& data);
    // The same through libxml2's text reader, which builds a node for every item of the
    // text. parse() takes this way for a text with a document type declaration, which
    // only the reader handles as the decoder always has; tests hold parse() to it.
    QVariant parseWithReader(const QByteArray& data);

    // The same for a text that arrives in pieces, none of which is kept once read (but
    // for a text with a document type, which is kept whole up to kMaxHeldBytes and then
    // read as parse() reads it). feed() answers false once the reading has stopped;
    // end() then answers or raises as parse() does. With a sink, the elements of a work
    // item's argument list go to it and the list stays empty.
    void begin(KRXRListSink* sink = nullptr);
    bool feed(const char* data, size_t length);
    QVariant end();
    // Whether the reading stopped because the sink refused an element.
    bool sinkRefused() const { return m_sinkRefused; }
    // The bound in place of kMaxHeldBytes, for texts read in pieces (tests use a small one).
    void setMaxHeldBytes(qsizetype bound) { m_maxHeldBytes = bound; }

    bool isFault() const { return m_isFault; }
    qint32 faultCode() const { return m_faultCode; }
    QString faultString() const { return m_faultString; }
    QVariant response() const { return m_response; }
    QString methodName() const { return m_methodName; }

private:
    enum class Tag;
    struct Events;
    friend struct Events;

    void reset(qsizetype length);
    // Each returns the error that stopped the reading, if any.
    std::optional<KRErrorInfo> readEvents(const QByteArray& data);
    std::optional<KRErrorInfo> readWithReader(const QByteArray& data);
    // The text's first part and length stand for it in the log of a failure.
    QVariant finish(const QByteArray& head, qsizetype length, const std::optional<KRErrorInfo>& error);

    // Reading by events in pieces: the parser is started, fed, and ended; each returns
    // false once the reading has stopped.
    bool startEvents();
    // Gives the parser back to the thread (sound: fit to be used again) or frees it.
    void releaseContext(bool sound);
    bool feedEvents(const char* data, size_t length, bool last);
    std::optional<KRErrorInfo> endEvents();
    // Whether the value that ends now, at that depth of the stack, is an element of the
    // list a sink takes.
    bool isSinkElement(size_t depth) const;
    // The byte offset the parser has reached.
    qsizetype parsedBytes() const;
    void checkHeldBytes();

    void startElement(Tag tag);
    void endElement(Tag tag);
    void handleData(const char* text, size_t length);
    // Hands the text node read so far to the state machine: it ends at any other item.
    void endTextNode();
    XMLRPCValue* currentValue() { return m_values.empty() ? nullptr : &m_values.back(); }
    XMLRPCValue& peek();
    void decodeFault(const QVariant& value);
    static Tag tagOf(const char* name);

    bool m_isFault = false;
    qint32 m_faultCode = 0;
    QString m_faultString;
    QVariant m_response;
    QString m_methodName;
    // The open "value" elements, outermost first; the innermost is the current value.
    std::vector<XMLRPCValue> m_values;
    // Depth of the stack at each open "member", to tell a member that had no value.
    std::vector<size_t> m_memberDepths;
    QString m_cdata;
    bool m_readData = false;

    // Reading by events: the open text node (kept only while text is collected), its
    // length, the element depth, and what stopped the reading.
    std::string m_text;
    size_t m_textLength = 0;
    bool m_inText = false;
    unsigned m_depth = 0;
    bool m_sawDocumentType = false;
    std::optional<KRErrorInfo> m_error;
    std::exception_ptr m_foreignError;

    // Reading in pieces: the sink, where the element it will take began (-1 outside one),
    // the bytes of the elements it took, the bytes fed, the text kept for a document type
    // and for the log, and whether the document element has begun.
    _xmlParserCtxt* m_context = nullptr;
    bool m_ownsContext = false;
    bool m_parseFailed = false;
    KRXRListSink* m_sink = nullptr;
    qsizetype m_sinkElementStart = -1;
    qsizetype m_sinkBytes = 0;
    qsizetype m_fedBytes = 0;
    qsizetype m_parserFedBytes = 0;
    bool m_sinkRefused = false;
    qsizetype m_maxHeldBytes = kMaxHeldBytes;
    bool m_streaming = false;
    bool m_rootSeen = false;
    QByteArray m_kept;
    QByteArray m_head;
};
