/*
 * Converts between QVariant trees and XML property lists, and replaces files in one step. toXml()
 * walks the tree with the recursive writeValue(); fromXml() lets a Reader pull tokens, whose
 * value() calls itself for arrays and dicts. Both directions throw Failure from any depth, and the
 * public functions turn it into an error text and an empty result. readFile() and writeFile() add
 * the file access; writeFile() has the complete XML in memory before it touches the disk.
 */
#include "platform/PropertyList.h"

#include "platform/DescriptorWrites.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Deep enough for any real tree, shallow enough that hostile input cannot exhaust the stack.
constexpr int kMaxDepth = 512;

// Raised inside this file only and turned into an error text at each public function.
struct Failure {
    QString reason;
};

void setError(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
}

// Reads errno, so it has to be called straight after the failing system call, before another call
// can change it.
QString systemError(const QString& what, const QByteArray& path)
{
    return QStringLiteral("%1 %2: %3").arg(what, QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno)));
}

// ---- writing ----

// Why the text cannot go into XML 1.0, which cannot carry most control characters, lone
// surrogates, U+FFFE and U+FFFF; null when it can.
QString uncarriable(const QString& text, const char* what)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        bool bad = (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF;
        // Text is examined in UTF-16 units. U+1F600 is stored as D83D DE00: the high half finds
        // its partner and skips it, so the low half is not taken for a lone surrogate on the next
        // round.
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode()))
                ++i;
            else
                bad = true;
        } else if (QChar::isLowSurrogate(c)) {
            bad = true;
        }
        if (bad)
            return QStringLiteral("%1 holds the character U+%2, which XML cannot carry")
                .arg(QLatin1String(what))
                .arg(uint(c), 4, 16, QLatin1Char('0'));
    }
    return {};
}

void checkText(const QString& text, const char* what)
{
    const QString reason = uncarriable(text, what);
    if (!reason.isNull())
        throw Failure{reason};
}

// Carriage returns are written as references: a reader would turn a raw one into a line feed.
void writeText(QXmlStreamWriter& w, const QString& text)
{
    // Start of the stretch not yet written. "a\rb" goes out as "a", the reference &#13; and "b";
    // two carriage returns in a row give two references with nothing between them.
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\r')) {
            if (i > start)
                w.writeCharacters(text.mid(start, i - start));
            w.writeEntityReference(QStringLiteral("#13"));
            start = i + 1;
        }
    }
    if (start < text.size())
        w.writeCharacters(text.mid(start));
}

void writeTextElement(QXmlStreamWriter& w, const QString& name, const QString& text)
{
    w.writeStartElement(name);
    writeText(w, text);
    w.writeEndElement();
}

QString realText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    // The fewest digits that still read back as exactly the same double, so 0.1 is written as 0.1
    // and no precision is lost.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

void writeValue(QXmlStreamWriter& w, const QVariant& value, int depth)
{
    // The root has depth 0, so values down to depth 512 are written. Reader::value() applies the
    // same limit, so a tree accepted here is not refused for its depth when read back.
    if (depth > kMaxDepth)
        throw Failure{QStringLiteral("tree nested too deeply")};
    switch (value.metaType().id()) {
    case QMetaType::QString: {
        const QString text = value.toString();
        checkText(text, "a text");
        writeTextElement(w, QStringLiteral("string"), text);
        return;
    }
    case QMetaType::Bool:
        w.writeEmptyElement(value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        return;
    // Every type in this group fits in a signed 64-bit number, so one conversion serves them all.
    // Only the unsigned 64-bit type below needs a range check.
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        w.writeTextElement(QStringLiteral("integer"), QString::number(value.toLongLong()));
        return;
    case QMetaType::ULongLong: {
        const qulonglong n = value.toULongLong();
        if (n > qulonglong(std::numeric_limits<qint64>::max()))
            throw Failure{QStringLiteral("the integer %1 does not fit in 64 signed bits").arg(n)};
        w.writeTextElement(QStringLiteral("integer"), QString::number(n));
        return;
    }
    case QMetaType::Double:
    case QMetaType::Float:
        w.writeTextElement(QStringLiteral("real"), realText(value.toDouble()));
        return;
    case QMetaType::QDateTime: {
        // The year is checked after the conversion to UTC: 23:30 on 31 December 9999 at UTC-1 is
        // already the year 10000 and is refused. Fractions of a second are not written, so
        // 12:00:00.750 becomes 12:00:00.
        const QDateTime date = value.toDateTime().toUTC();
        if (!date.isValid() || date.date().year() < 1 || date.date().year() > 9999)
            throw Failure{QStringLiteral("a date outside the years 1 to 9999 cannot be written")};
        const QDate d = date.date();
        const QTime t = date.time();
        w.writeTextElement(QStringLiteral("date"), QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02dZ", d.year(), d.month(),
                                                                     d.day(), t.hour(), t.minute(), t.second()));
        return;
    }
    case QMetaType::QByteArray:
        w.writeTextElement(QStringLiteral("data"), QString::fromLatin1(value.toByteArray().toBase64()));
        return;
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        w.writeStartElement(QStringLiteral("array"));
        for (const QVariant& element : value.toList())
            writeValue(w, element, depth + 1);
        w.writeEndElement();
        return;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        // A hash is turned into a map as well, so keys come out sorted and equal content gives
        // equal bytes.
        const QVariantMap map = value.toMap();
        w.writeStartElement(QStringLiteral("dict"));
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            checkText(it.key(), "a dictionary key");
            writeTextElement(w, QStringLiteral("key"), it.key());
            writeValue(w, it.value(), depth + 1);
        }
        w.writeEndElement();
        return;
    }
    default:
        // An invalid variant anywhere in the tree fails the whole write; the entry is not silently
        // dropped.
        if (!value.isValid())
            throw Failure{QStringLiteral("a property list cannot hold a null value")};
        throw Failure{QStringLiteral("a property list cannot hold a value of type %1")
                          .arg(QString::fromLatin1(value.metaType().name()))};
    }
}

// ---- reading ----

class Reader {
public:
    explicit Reader(const QByteArray& xml) : m_xml(xml) {}

    // Accepts exactly one value inside <plist>. value() leaves the reader on that value's end tag,
    // so the next element event has to be the end of <plist>; a start tag there means a second
    // value.
    QVariant document()
    {
        if (!nextElement())
            fail(QStringLiteral("no property list element"));
        if (m_xml.name() != QLatin1String("plist"))
            fail(QStringLiteral("the root element is <%1>, not <plist>").arg(m_xml.name()));
        if (!nextElement())
            fail(QStringLiteral("the property list holds no value"));
        QVariant root = value(0);
        if (nextElement())
            fail(QStringLiteral("the property list holds more than one value"));
        // Whatever follows </plist> must still be well-formed.
        while (!m_xml.atEnd())
            m_xml.readNext();
        // A syntax error also ends the loop above, so it has to be told apart from a regular end
        // here.
        if (m_xml.hasError())
            fail(m_xml.errorString());
        return root;
    }

private:
    // The parser's own error, when there is one, replaces the given reason, since it is the cause
    // of what the caller noticed. Being noreturn, it lets value() and date() end in a call to it
    // without a return.
    [[noreturn]] void fail(const QString& reason) const
    {
        throw Failure{QStringLiteral("line %1, column %2: %3")
                          .arg(m_xml.lineNumber())
                          .arg(m_xml.columnNumber())
                          .arg(m_xml.hasError() ? m_xml.errorString() : reason)};
    }

    // Moves to the next start element (true) or end element (false), skipping
    // whitespace, comments and processing instructions; any other text is an error.
    bool nextElement()
    {
        for (;;) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::StartElement:
                return true;
            case QXmlStreamReader::EndElement:
                return false;
            case QXmlStreamReader::Characters:
                // Whitespace has to pass: toXml() itself puts line breaks and tabs between
                // elements.
                if (!m_xml.isWhitespace())
                    fail(QStringLiteral("unexpected text \"%1\"").arg(m_xml.text().left(40)));
                break;
            case QXmlStreamReader::EntityReference:
                fail(QStringLiteral("undeclared entity &%1;").arg(m_xml.name()));
            case QXmlStreamReader::Invalid:
                fail(m_xml.errorString());
            case QXmlStreamReader::EndDocument:
                fail(QStringLiteral("the document ends early"));
            // The start of the document and the DOCTYPE arrive here too and are passed over.
            default:
                break;
            }
        }
    }

    QString elementText()
    {
        // Reads up to the matching end tag, which is where value() promises to leave the reader. A
        // child element inside the text is an error.
        const QString text = m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (m_xml.hasError())
            fail(m_xml.errorString());
        // A document in another encoding (UTF-7) can decode to what XML cannot carry; what is
        // read must write back.
        const QString reason = uncarriable(text, "a text");
        if (!reason.isNull())
            fail(reason);
        // "<string/>" is an empty text, not a missing one.
        return text.isNull() ? QStringLiteral("") : text;
    }

    // The value of the start element the reader stands on; leaves it on its end element.
    QVariant value(int depth)
    {
        // Tested on entry, before the next level of arrays or dicts can use more stack.
        if (depth > kMaxDepth)
            fail(QStringLiteral("nested too deeply"));
        const QString name = m_xml.name().toString();
        if (name == QLatin1String("string"))
            return elementText();
        if (name == QLatin1String("integer"))
            return integer(elementText().trimmed());
        if (name == QLatin1String("real")) {
            const QString text = elementText().trimmed();
            bool ok = false;
            const double d = text.toDouble(&ok);
            if (!ok)
                fail(QStringLiteral("\"%1\" is not a real number").arg(text.left(40)));
            return d;
        }
        if (name == QLatin1String("true") || name == QLatin1String("false")) {
            // Reading the text also moves the reader to the end tag, so <true/> and <true></true>
            // are handled alike.
            if (!elementText().trimmed().isEmpty())
                fail(QStringLiteral("<%1> must be empty").arg(name));
            return name == QLatin1String("true");
        }
        if (name == QLatin1String("date"))
            return date(elementText().trimmed());
        if (name == QLatin1String("data")) {
            QByteArray text = elementText().toLatin1();
            // Base64 in property lists is usually wrapped and indented, and the strict decoding
            // below would reject that whitespace.
            text.replace(' ', "").replace('\t', "").replace('\n', "").replace('\r', "");
            auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                fail(QStringLiteral("<data> is not valid base64"));
            return *decoded;
        }
        if (name == QLatin1String("array")) {
            QVariantList list;
            // Each value() call stops on its own element's end tag, so the false that ends this
            // loop belongs to </array>. The dict loop below relies on the same rule.
            while (nextElement())
                list.append(value(depth + 1));
            return list;
        }
        if (name == QLatin1String("dict")) {
            QVariantMap map;
            while (nextElement()) {
                if (m_xml.name() != QLatin1String("key"))
                    fail(QStringLiteral("<%1> where a <key> was expected").arg(m_xml.name()));
                const QString key = elementText();
                // False means </dict> came straight after the key.
                if (!nextElement())
                    fail(QStringLiteral("the key \"%1\" has no value").arg(key.left(40)));
                // When a key occurs twice, the later value replaces the earlier one.
                map.insert(key, value(depth + 1));
            }
            return map;
        }
        fail(QStringLiteral("unknown element <%1>").arg(name));
    }

    // Takes decimal or 0x-prefixed hexadecimal digits with an optional sign: "-0x10" gives -16.
    // When neither branch parses the text, as with an empty one or "+-5", ok stays false and the
    // value is refused.
    QVariant integer(const QString& text)
    {
        bool ok = false;
        qlonglong n = 0;
        const bool negative = text.startsWith(QLatin1Char('-'));
        const QString digits = (negative || text.startsWith(QLatin1Char('+'))) ? text.mid(1) : text;
        if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
            const qulonglong magnitude = digits.mid(2).toULongLong(&ok, 16);
            // The negative side reaches one further: 0x8000000000000000 is too large, but with a
            // minus sign it is the smallest 64-bit integer.
            const qulonglong limit = qulonglong(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0);
            // The sign was already taken off in front of 0x. toULongLong() would accept another
            // plus after it, so "0x+5" is refused here.
            ok = ok && !digits.mid(2).startsWith(QLatin1Char('+')) && magnitude <= limit;
            // Negated while still unsigned, where wrapping is well defined; negating the smallest
            // integer as a signed number would overflow. For 16 this gives 2^64 - 16, which
            // converts to -16.
            n = negative ? qlonglong(0 - magnitude) : qlonglong(magnitude);
        } else if (!digits.isEmpty() && digits.at(0).isDigit()) {
            // Parses the text with its sign, not the bare digits, so the smallest 64-bit integer
            // is accepted.
            n = text.toLongLong(&ok, 10);
        }
        if (!ok)
            fail(QStringLiteral("\"%1\" is not a 64-bit integer").arg(text.left(40)));
        // The variant's type depends on the size: 2147483647 comes back as an int, 2147483648 as a
        // qlonglong. A small number written from a 64-bit variant therefore returns as an int.
        if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
            return int(n);
        return n;
    }

    QVariant date(const QString& text)
    {
        // The groups are nested, so a date may be cut short from the right but cannot skip a part:
        // "2024-05Z" is midnight UTC on 1 May 2024. The closing Z is required.
        static const QRegularExpression pattern(QStringLiteral(
            "^(\\d{4})(?:-(\\d\\d)(?:-(\\d\\d)(?:T(\\d\\d)(?::(\\d\\d)(?::(\\d\\d))?)?)?)?)?Z$"));
        const QRegularExpressionMatch m = pattern.match(text);
        // A part that was left out takes its fallback: 1 for month and day, 0 for the time fields.
        auto part = [&m](int i, int fallback) { return m.hasCaptured(i) ? m.captured(i).toInt() : fallback; };
        if (m.hasMatch()) {
            const QDate d(part(1, 1), part(2, 1), part(3, 1));
            const QTime t(part(4, 0), part(5, 0), part(6, 0));
            // The pattern checks only the shape; "2024-02-30Z" matches it and is refused here,
            // because there is no such day.
            if (d.isValid() && t.isValid())
                return QDateTime(d, t, Qt::UTC);
        }
        fail(QStringLiteral("\"%1\" is not a date").arg(text.left(40)));
    }

    QXmlStreamReader m_xml;
};

}

QByteArray PropertyList::toXml(const QVariant& root, QString* error)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    // A negative indent means tabs, here one for each level.
    w.setAutoFormattingIndent(-1);
    try {
        w.writeStartDocument();
        w.writeDTD(QStringLiteral(
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"));
        w.writeStartElement(QStringLiteral("plist"));
        w.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
        writeValue(w, root, 0);
        w.writeEndElement();
        w.writeEndDocument();
    } catch (const Failure& failure) {
        // The part already written to the buffer is dropped, so the caller gets a whole document
        // or nothing.
        setError(error, failure.reason);
        return {};
    }
    return out;
}

QVariant PropertyList::fromXml(const QByteArray& xml, QString* error)
{
    try {
        return Reader(xml).document();
    } catch (const Failure& failure) {
        setError(error, failure.reason);
        return {};
    }
}

QVariant PropertyList::readFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
        return {};
    }
    const QByteArray xml = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        setError(error, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        return {};
    }
    QString reason;
    QVariant root = fromXml(xml, &reason);
    // Each value the Reader returns is a valid variant, even an empty text or list, so an invalid
    // one always means failure.
    if (!root.isValid())
        setError(error, QStringLiteral("%1: %2").arg(path, reason));
    return root;
}

bool PropertyList::writeFile(const QString& path, const QVariant& root, mode_t mode, QString* error)
{
    QString reason;
    const QByteArray xml = toXml(root, &reason);
    // A successful toXml() holds at least the <plist> element, so an empty result can only be a
    // failure.
    if (xml.isEmpty()) {
        setError(error, QStringLiteral("%1 not written: %2").arg(path, reason));
        return false;
    }
    return writeFileAtomically(path, xml, mode, error);
}

bool PropertyList::writeFileAtomically(const QString& path, const QByteArray& content, mode_t mode, QString* error)
{
    const QByteArray target = QFile::encodeName(path);
    const qsizetype slash = target.lastIndexOf('/');
    // "a.plist" gives ".", "/a.plist" gives "/" and "/etc/a.plist" gives "/etc". The folder is
    // needed for the temporary file and again for the last flush.
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
    const QByteArray name = target.mid(slash + 1);
    // Happens for an empty path or one that ends in a slash.
    if (name.isEmpty()) {
        setError(error, QStringLiteral("%1 is not a file path").arg(path));
        return false;
    }
    // Placed beside the target because rename() cannot cross file systems. mkostemp() replaces the
    // six X's in this buffer, so afterwards it holds the real name used for renaming and removing.
    QByteArray temporary = folder + "/." + name + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        setError(error, systemError(QStringLiteral("cannot create a temporary file in"), folder));
        return false;
    }
    QString failure;
    // The chain stops at the first failure. The mode is set on the descriptor, where the umask
    // does not apply, and before any content is written; the mask drops file type bits, so 0100644
    // becomes 0644. The flush has to come before the rename, or a crash could leave the target's
    // name on content that never reached the disk.
    if (::fchmod(fd, mode & 07777) != 0)
        failure = systemError(QStringLiteral("cannot set the mode of"), temporary);
    else if (!writeWhole(fd, content.constData(), size_t(content.size())))
        failure = systemError(QStringLiteral("cannot write"), temporary);
    else if (::fsync(fd) != 0)
        failure = systemError(QStringLiteral("cannot flush"), temporary);
    // The descriptor is closed in every case, but a failure here is reported only when no earlier
    // step failed, so the first cause is kept.
    if (::close(fd) != 0 && failure.isEmpty())
        failure = systemError(QStringLiteral("cannot close"), temporary);
    // Replaces the target in one step: whoever opens the path gets the old content or the new,
    // never a part.
    if (failure.isEmpty() && ::rename(temporary.constData(), target.constData()) != 0)
        failure = systemError(QStringLiteral("cannot rename the temporary file to"), target);
    // The target has not been touched on this path; only the temporary file has to go.
    if (!failure.isEmpty()) {
        ::unlink(temporary.constData());
        setError(error, failure);
        return false;
    }
    // The rename itself must reach the disk too.
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The outcome here does not change the answer, since the new content already stands under its
    // name.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}
