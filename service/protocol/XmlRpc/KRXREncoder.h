#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <cstring>
#include <string_view>

// Writes one XML-RPC methodCall. The text is the exact body that the appliance signs
// and checks, so every character is fixed: no white space between elements, and every
// character outside printable ASCII (the space included) as a decimal reference.
class KRXREncoder {
public:
    // The request for the method and its parameters (a list, or a null QVariant for
    // none) as bytes. A null method name raises KRException "NULL param". Each call
    // starts from an empty buffer.
    QByteArray encodeMethod(const QString& methodName, const QVariant& params = QVariant());

    // The last request as text, and as bytes (ASCII only, so both are the same).
    QString XMLRPCString() const { return QString::fromLatin1(m_buffer); }
    QByteArray XMLRPCData() const { return m_buffer; }

    // YES for the characters written as they are (tab, line feed, carriage return,
    // 0x21 to 0xD7FF and 0xE001 to 0xFFFD).
    static bool isValidXMLChar(char16_t c);

private:
    void appendXMLProlog();
    void encodeMethodName(const QString& methodName);
    void encodeParams(const QVariant& params);
    void encodeValue(const QVariant& value);
    void startElement(const char* name);
    void endElement(const char* name);
    void emptyElement(const char* name);
    void appendChardata(const QString& text);
    void appendCharReference(uint codePoint);
    void appendNumber(qint64 number);
    // Appends bytes at the write position, growing the buffer by doubling: realloc keeps
    // a large text in place, where copying it to a new block cost more than writing it.
    void put(const char* text, size_t length)
    {
        if (size_t(m_end - m_next) < length)
            grow(length);
        std::memcpy(m_next, text, length);
        m_next += length;
    }
    void put(std::string_view text) { put(text.data(), text.size()); }
    void put(char c) { put(&c, 1); }
    void grow(size_t length);

    QByteArray m_buffer;
    // Between them, the room left in the buffer; the text ends at the write position.
    char* m_next = nullptr;
    char* m_end = nullptr;
};
