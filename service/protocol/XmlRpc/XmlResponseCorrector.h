#pragma once

#include <QString>

#include <vector>

inline const QString kXmlTag = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");

// Rewrites an XML-RPC response so that its arrays hold no empty values: each array
// element "<value></value>" is dropped, or replaced by a "/" text when asked.
// Everything else is copied (attributes, comments and processing instructions are not).
class XmlResponseCorrector {
public:
    // A text without the XML declaration is not parsed: parse() then fails.
    explicit XmlResponseCorrector(const QString& response);

    void setReplace(bool replace) { m_replace = replace; }
    // True on success; the corrected text then begins with the XML declaration. On
    // failure the corrected text stays empty.
    bool parse();
    QString getCorrectedResponse() const { return m_theString; }

private:
    // One open array: the element being collected and the array text so far.
    struct Frame {
        QString workerString;
        QString mainString;
        bool inValueTag = false;
        int valuesCount = 0;
    };

    void startElement(const QString& name);
    void endElement(const QString& name);
    void characters(const QString& text);
    // Where text goes now: the open element, the open array, or the output.
    QString& target();

    QString m_theParserInput; // the response without its declaration; null when missing
    QString m_theString;
    std::vector<Frame> m_workerStack;
    bool m_replace = false;
};
