/*
 * Rewrites an XML response so that empty value elements directly in an array are left out or, with
 * m_replace set, filled with a string holding a slash. The constructor takes the XML tag out of
 * the input and parse puts it back in front of the result. In between, reader events are written
 * out again as text, with one frame on the stack for each open array. Attributes and comments are
 * not carried over.
 */
#include "service/protocol/XmlRpc/XmlResponseCorrector.h"

#include "core/util/KRLog.h"
#include "core/util/NSCatString.h"

#include <QXmlStreamReader>

KR_DEFINE_LOGGER("XmlResponseCorrector")

XmlResponseCorrector::XmlResponseCorrector(const QString& response)
{
    const qsizetype at = response.indexOf(kXmlTag, 0, Qt::CaseInsensitive);
    if (at < 0) {
        KR_LOG_WARN(QStringLiteral("The XML tag could not be found"));
        return;
    }
    m_theParserInput = response;
    m_theParserInput.remove(at, kXmlTag.size());
}

bool XmlResponseCorrector::parse()
{
    // The input is left as it is, so a second call starts afresh and gives the same result.
    m_theString.clear();
    m_workerStack.clear();
    if (m_theParserInput.isNull())
        return false;

    QXmlStreamReader reader(m_theParserInput);
    // With this off, a prefixed name needs no declaration and is copied with its prefix.
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: startElement(reader.qualifiedName().toString()); break;
        case QXmlStreamReader::EndElement: endElement(reader.qualifiedName().toString()); break;
        case QXmlStreamReader::Characters: characters(reader.text().toString()); break;
        default: break;
        }
    }
    if (reader.hasError()) {
        // Text collected before the error is discarded, so a failed parse leaves no partial
        // result.
        m_theString.clear();
        m_workerStack.clear();
        return false;
    }
    m_theString.prepend(kXmlTag);
    return true;
}

QString& XmlResponseCorrector::target()
{
    if (m_workerStack.empty())
        return m_theString;
    Frame& frame = m_workerStack.back();
    // Text between elements goes to the array's own string, text within an element to the one
    // still to be judged.
    return frame.inValueTag ? frame.workerString : frame.mainString;
}

void XmlResponseCorrector::startElement(const QString& name)
{
    // The frame is pushed before the tag is written, so the array's start tag opens its own
    // mainString.
    if (name.compare(QLatin1String("array"), Qt::CaseInsensitive) == 0)
        m_workerStack.push_back(Frame());
    if (!m_workerStack.empty() && name == QLatin1String("value")) {
        Frame& frame = m_workerStack.back();
        frame.inValueTag = true;
        // Values nested in an element, such as struct members, are counted too; a nested array
        // counts in its own frame.
        ++frame.valuesCount;
    }
    target() += QLatin1Char('<') + name + QLatin1Char('>');
}

void XmlResponseCorrector::characters(const QString& text)
{
    target() += NSCatString::escapedString(text);
}

void XmlResponseCorrector::endElement(const QString& name)
{
    const QString tag = QLatin1String("</") + name + QLatin1Char('>');
    if (m_workerStack.empty()) {
        m_theString += tag;
        return;
    }
    Frame& frame = m_workerStack.back();
    if (name.compare(QLatin1String("array"), Qt::CaseInsensitive) == 0) {
        frame.mainString += tag;
        // Moved out before the pop, which destroys the frame.
        const QString array = std::move(frame.mainString);
        m_workerStack.pop_back();
        if (m_workerStack.empty())
            m_theString += array;
        else
            m_workerStack.back().workerString += array;
        return;
    }
    if (name == QLatin1String("value")) {
        frame.workerString += tag;
        // Two open values give 1 at the inner end tag, so only the outer one completes the
        // element.
        if (--frame.valuesCount > 0)
            return;
        // An element of this array is complete.
        if (frame.workerString.compare(QLatin1String("<value></value>"), Qt::CaseInsensitive) != 0)
            frame.mainString += frame.workerString;
        else if (m_replace)
            frame.mainString += QLatin1String("<value><string>/</string></value>");
        frame.inValueTag = false;
        frame.workerString.clear();
        return;
    }
    target() += tag;
}
