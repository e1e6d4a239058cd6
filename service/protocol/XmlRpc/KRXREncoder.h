#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <string>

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

    // The text is written to a plain string, whose appends are inline, then taken once.
    std::string m_text;
    QByteArray m_buffer;
};
