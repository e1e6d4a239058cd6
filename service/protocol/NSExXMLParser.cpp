/*
 * Walks an XML document once and reports each start element to the delegate, with its attributes
 * gathered into a map; text and end elements are skipped. Elements are delivered as they are met,
 * so a delegate may already have acted on some of them when a later error makes the parse fail.
 */
#include "service/protocol/NSExXMLParser.h"

#include <QXmlStreamReader>

NSExXMLParser::NSExXMLParser(const QByteArray& data) : m_data(data) {}

bool NSExXMLParser::parse()
{
    // Each run starts with a fresh reader and no error, so a second parse does not show the first
    // one's failure.
    m_parserError.clear();
    QXmlStreamReader reader(m_data);
    // Names keep their prefix, so "a:b" is reported as "a:b", and the delegate gets a null
    // namespace.
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        QMap<QString, QString> attributes;
        for (const QXmlStreamAttribute& attribute : reader.attributes()) {
            const QStringView value = attribute.value();
            // A value of 4096 characters passes and one of 4097 stops the parse.
            if (value.size() > kMaxAttributeLength) {
                reader.raiseError(QStringLiteral("attribute %1 of element %2 is longer than %3 characters")
                                      .arg(attribute.qualifiedName().toString(), reader.qualifiedName().toString())
                                      .arg(kMaxAttributeLength));
                break;
            }
            // An attribute that is present is never nil, even when empty.
            attributes.insert(attribute.qualifiedName().toString(),
                              value.isEmpty() ? QStringLiteral("") : value.toString());
        }
        // The break above leaves only the attribute loop; this one ends the parse before an
        // element with incomplete attributes reaches the delegate.
        if (reader.hasError())
            break;
        if (m_delegate)
            m_delegate->parser(*this, reader.qualifiedName().toString(), QString(),
                               reader.qualifiedName().toString(), attributes);
    }
    if (reader.hasError()) {
        m_parserError = QStringLiteral("%1 (line %2, column %3)")
                            .arg(reader.errorString())
                            .arg(reader.lineNumber())
                            .arg(reader.columnNumber());
        return false;
    }
    return true;
}
