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

// Reads the body of an XML-RPC response (or call) with libxml2's tokenizer and builds the
// value from plain variants: texts, 32-bit numbers (wider ones stay 64-bit), booleans,
// doubles, UTC dates, data, maps and lists.
class KRXRDecoder {
public:
    // The result value (null when the response holds none), or for a fault a KRErrorInfo
    // (flag 8) held as a record variant. KRXRException (other error -1) when the text
    // cannot be decoded.
    QVariant parse(const QByteArray& data);
    // The same through libxml2's text reader, which builds a node for every item of the
    // text. parse() takes this way for a text with a document type declaration, which
    // only the reader handles as the decoder always has; tests hold parse() to it.
    QVariant parseWithReader(const QByteArray& data);

    bool isFault() const { return m_isFault; }
    qint32 faultCode() const { return m_faultCode; }
    QString faultString() const { return m_faultString; }
    QVariant response() const { return m_response; }
    QString methodName() const { return m_methodName; }

private:
    enum class Tag;
    struct Events;
    friend struct Events;

    void reset(const QByteArray& data);
    // Each returns the error that stopped the reading, if any.
    std::optional<KRErrorInfo> readEvents(const QByteArray& data);
    std::optional<KRErrorInfo> readWithReader(const QByteArray& data);
    QVariant finish(const QByteArray& data, const std::optional<KRErrorInfo>& error);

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
};
