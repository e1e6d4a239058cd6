/*
 * Reads vCard data into contacts in stages: logicalLines() undoes the folding, parseLine() splits
 * a line into name, parameters and raw value, and apply() decodes the value and stores it in the
 * current card. Bytes stay undecoded until decodeValue(), because the encoding and charset are
 * known only from the line's own parameters. read() drives the stages and tracks how deeply BEGIN
 * and END are nested. Lines that do not parse and properties that apply() does not know are
 * skipped.
 */
#include "platform/VCardReader.h"

#include <QStringDecoder>

#include <optional>

namespace {

struct ContentLine {
    QByteArray name;            // upper case, group prefix removed
    QList<QByteArray> params;   // as written: "TYPE=work", "QUOTED-PRINTABLE"
    QByteArray value;
};

// Index of the first unquoted occurrence of c at or after from; -1 when none.
qsizetype unquotedIndexOf(const QByteArray& line, char c, qsizetype from = 0)
{
    // The scan assumes that from lies outside quotes. In TYPE="a:b":x it passes over the first
    // colon and finds the second.
    bool quoted = false;
    for (qsizetype i = from; i < line.size(); ++i) {
        if (line.at(i) == '"')
            quoted = !quoted;
        else if (!quoted && line.at(i) == c)
            return i;
    }
    return -1;
}

bool isQuotedPrintable(const QByteArray& nameAndParams)
{
    return nameAndParams.toUpper().contains("QUOTED-PRINTABLE");
}

// Physical lines joined into logical ones: a line starting with a space or a tab continues
// the one before it, and a quoted-printable value ending in "=" goes on on the next line.
// The head of each logical line (up to its first unquoted colon) is looked for once, so
// long folded values cost linear time.
QList<QByteArray> logicalLines(const QByteArray& data)
{
    QList<QByteArray> lines;
    bool softBreak = false;
    qsizetype scanned = 0, colon = -1;
    bool quoted = false, quotedPrintable = false;
    for (QByteArray physical : data.split('\n')) {
        if (physical.endsWith('\r'))
            physical.chop(1);
        if (softBreak && !lines.isEmpty()) {
            // Tested before folding, so the next line is taken whole, even if it starts with a
            // space: "ab=" and " c" give "ab c".
            lines.last().chop(1); // the "=" of the soft break
            lines.last().append(physical);
        } else if (!lines.isEmpty() && !physical.isEmpty() && (physical.at(0) == ' ' || physical.at(0) == '\t')) {
            // Just one space or tab goes; further ones belong to the value.
            lines.last().append(physical.constData() + 1, physical.size() - 1);
        } else {
            // An empty physical line also lands here and becomes a logical line without a colon,
            // which parseLine() turns down.
            lines.append(physical);
            scanned = 0;
            colon = -1;
            quoted = quotedPrintable = false;
        }
        const QByteArray& current = lines.last();
        // Resumes where the previous physical line stopped, with the quote state kept, and does
        // nothing once the colon is known.
        for (; colon < 0 && scanned < current.size(); ++scanned) {
            if (current.at(scanned) == '"')
                quoted = !quoted;
            else if (!quoted && current.at(scanned) == ':') {
                colon = scanned;
                quotedPrintable = isQuotedPrintable(current.left(colon));
            }
        }
        // A base64 value may end in "=" too; without the quoted-printable test the next property
        // would be glued to it.
        softBreak = colon > 0 && quotedPrintable && current.endsWith('=');
    }
    return lines;
}

bool parseLine(const QByteArray& line, ContentLine* out)
{
    const qsizetype colon = unquotedIndexOf(line, ':');
    // A colon at position 0 leaves no name, so that is refused like a missing one.
    if (colon <= 0)
        return false;
    const QByteArray head = line.left(colon);
    out->value = line.mid(colon + 1);
    // read() uses one ContentLine for all lines, so the previous line's parameters must go.
    out->params.clear();
    qsizetype start = 0;
    bool first = true;
    while (start <= head.size()) {
        qsizetype end = unquotedIndexOf(head, ';', start);
        if (end < 0)
            end = head.size();
        const QByteArray part = head.mid(start, end - start).trimmed();
        if (first) {
            // "item1.EMAIL;TYPE=work" gives the name EMAIL and the parameter "TYPE=work".
            const qsizetype dot = part.lastIndexOf('.');
            out->name = (dot >= 0 ? part.mid(dot + 1) : part).toUpper();
            first = false;
        } else if (!part.isEmpty()) {
            out->params.append(part);
        }
        start = end + 1;
    }
    return !out->name.isEmpty();
}

// The key must be given in upper case. The first match wins, quotes around its value are removed,
// and an empty result means absent or empty.
QByteArray paramValue(const ContentLine& line, const QByteArray& key)
{
    for (const QByteArray& param : line.params) {
        const qsizetype equals = param.indexOf('=');
        if (equals > 0 && param.left(equals).trimmed().toUpper() == key) {
            QByteArray value = param.mid(equals + 1).trimmed();
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            return value;
        }
    }
    return {};
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// "=XX" becomes the byte; a malformed "=" stays as it is.
QByteArray decodeQuotedPrintable(const QByteArray& encoded)
{
    QByteArray decoded;
    decoded.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char c = encoded.at(i);
        // Both digits must exist: "=C3=A9" becomes the two bytes C3 A9, while a final "=4" is
        // copied as it stands.
        if (c == '=' && i + 2 < encoded.size()) {
            const int high = hexDigit(encoded.at(i + 1)), low = hexDigit(encoded.at(i + 2));
            if (high >= 0 && low >= 0) {
                decoded.append(char(high * 16 + low));
                // Skips the two digits; the loop's own step passes the "=".
                i += 2;
                continue;
            }
        }
        decoded.append(c);
    }
    return decoded;
}

QString decodeValue(const ContentLine& line)
{
    QByteArray bytes = line.value;
    bool qp = false;
    for (const QByteArray& param : line.params)
        if (param.toUpper() == "QUOTED-PRINTABLE" || param.toUpper() == "ENCODING=QUOTED-PRINTABLE")
            qp = true;
    // Must precede the charset step, since a character of several bytes is spread over several
    // "=XX" groups.
    if (qp)
        bytes = decodeQuotedPrintable(bytes);
    const QByteArray charset = paramValue(line, "CHARSET");
    if (!charset.isEmpty() && charset.toUpper() != "UTF-8") {
        QStringDecoder decoder(charset.constData());
        // A charset that Qt does not know falls through to UTF-8.
        if (decoder.isValid())
            return decoder.decode(bytes);
    }
    return QString::fromUtf8(bytes);
}

// Splits on an unescaped separator (none: one part) and resolves the backslash escapes of
// each part.
QStringList components(const QString& value, std::optional<QChar> separator)
{
    QStringList parts;
    QString current;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // Escapes are resolved during the split, so an escaped separator does not divide: "a\,b,c"
        // split at commas gives "a,b" and "c". A lone backslash at the end is kept.
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar next = value.at(++i);
            current.append(next == QLatin1Char('n') || next == QLatin1Char('N') ? QChar(QLatin1Char('\n')) : next);
        } else if (separator && c == *separator) {
            parts.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    // Added even when empty, so the result has at least one part and an empty value gives one
    // empty string.
    parts.append(current);
    return parts;
}

QString text(const QString& value)
{
    // Without a separator, unescaped semicolons and commas stay in the text.
    return components(value, std::nullopt).value(0).trimmed();
}

void apply(const ContentLine& line, VCardContact* card)
{
    const QByteArray& name = line.name;
    if (name == "UID") {
        // The first UID that is not empty is kept, whereas a later FN or N replaces an earlier
        // one.
        if (card->uid.isEmpty())
            card->uid = text(decodeValue(line));
    } else if (name == "FN") {
        card->formattedName = text(decodeValue(line));
    } else if (name == "N") {
        const QStringList parts = components(decodeValue(line), QLatin1Char(';'));
        // "Doe;Jane;;" gives last name Doe and first name Jane; value() yields an empty string for
        // a part that is missing.
        card->lastName = parts.value(0).trimmed();
        card->firstName = parts.value(1).trimmed();
    } else if (name == "EMAIL") {
        QString address = text(decodeValue(line));
        if (address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
            address = address.mid(7).trimmed();
        if (!address.isEmpty())
            card->emails.append(address);
    } else if (name == "CATEGORIES") {
        for (const QString& part : components(decodeValue(line), QLatin1Char(','))) {
            const QString category = part.trimmed();
            // The list may already hold entries from an earlier CATEGORIES line; the comparison is
            // case-sensitive.
            if (!category.isEmpty() && !card->categories.contains(category))
                card->categories.append(category);
        }
    } else if (name == "KIND" || name == "X-ADDRESSBOOKSERVER-KIND") {
        card->isGroup = text(decodeValue(line)).compare(QLatin1String("group"), Qt::CaseInsensitive) == 0;
    }
}

} // namespace

QList<VCardContact> VCardReader::read(const QByteArray& data)
{
    QList<VCardContact> cards;
    VCardContact current;
    int depth = 0;
    ContentLine line;
    for (const QByteArray& logical : logicalLines(data)) {
        if (!parseLine(logical, &line))
            continue;
        const QByteArray value = line.value.trimmed().toUpper();
        if (line.name == "BEGIN" && value == "VCARD") {
            // Only an outermost BEGIN starts a fresh contact; a card nested inside another just
            // raises the depth.
            if (depth++ == 0)
                current = VCardContact();
        } else if (line.name == "END" && value == "VCARD") {
            // An END without a BEGIN is ignored, and a card whose END never comes is not returned.
            if (depth > 0 && --depth == 0)
                cards.append(current);
        } else if (depth == 1) {
            // Reached at depth 1 only, so properties of a nested card do not overwrite those of
            // the card around it.
            apply(line, &current);
        }
    }
    return cards;
}
