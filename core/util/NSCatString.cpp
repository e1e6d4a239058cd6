/*
 * Text helpers that keep no state between calls apart from one collator per thread: XML escaping
 * and layout, description lines, path arithmetic and an order for names. The folder and parent
 * checks split both paths with pathComponents and compare whole components as text, so links are
 * not resolved. fromEscapedString gives back the text that escapedString was given, reading
 * numbers with leadingInteger. The buildDescription overloads turn their value into text and end
 * in the one that takes a string. Of all these, getFSRef is the one that touches the disk.
 */
#include "core/util/NSCatString.h"

#include "core/util/KRException.h"

#include <QCollator>
#include <QFile>
#include <QLocale>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace {

const QString kNil = QStringLiteral("<nil>");

bool onlyIndentation(const QString& line)
{
    for (QChar c : line) {
        if (c != QLatin1Char(' '))
            return false;
    }
    return true;
}

// The platform's integer reading of a text: optional spaces and sign, then the leading
// digits; 0 when there are none; clamped to the 32-bit range.
int leadingInteger(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        value = value * 10 + (text[i].unicode() - '0');
        // Holding the value here keeps long digit runs from overflowing. The limit is one above
        // INT_MAX so that a negative text can still reach INT_MIN: "-9999999999" gives
        // -2147483648, while "9999999999" is cut to 2147483647 at the end.
        if (value > qint64(INT_MAX) + 1)
            value = qint64(INT_MAX) + 1;
    }
    if (negative)
        return int(-value);
    return int(qMin(value, qint64(INT_MAX)));
}

// The count must not exceed the size of either list, as the elements are indexed without a check.
// A count of 0 answers true.
bool componentsEqual(const QStringList& a, const QStringList& b, qsizetype count,
                     Qt::CaseSensitivity cs)
{
    for (qsizetype i = 0; i < count; ++i) {
        if (a[i].compare(b[i], cs) != 0)
            return false;
    }
    return true;
}

} // namespace

// Works on UTF-16 units, so a character above U+FFFF becomes two numeric references, one for each
// surrogate, and fromEscapedString puts the pair together again.
QString NSCatString::escapedString(const QString& self)
{
    QString result;
    result.reserve(self.size());
    for (QChar c : self) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'\t':
        case u'\n':
            result += c;
            break;
        // XML parsers turn a raw carriage return into a line feed, so it has to travel as a number
        // to survive.
        case u'\r':
            result += QLatin1String("&#13;");
            break;
        case u'"':
            result += QLatin1String("&quot;");
            break;
        case u'&':
            result += QLatin1String("&amp;");
            break;
        case u'\'':
            result += QLatin1String("&apos;");
            break;
        case u'<':
            result += QLatin1String("&lt;");
            break;
        case u'>':
            result += QLatin1String("&gt;");
            break;
        default:
            // The space, 0x20, lies outside this range and becomes "&#32;"; U+00E9 becomes
            // "&#233;".
            if (u >= 0x21 && u <= 0x7F)
                result += c;
            else
                result += QStringLiteral("&#%1;").arg(int(u));
        }
    }
    return result;
}

QString NSCatString::fromEscapedString(const QString& self)
{
    static const struct {
        QLatin1String reference;
        QChar character;
    } named[] = {
        {QLatin1String("&amp;"), QLatin1Char('&')},  {QLatin1String("&lt;"), QLatin1Char('<')},
        {QLatin1String("&gt;"), QLatin1Char('>')},   {QLatin1String("&quot;"), QLatin1Char('"')},
        {QLatin1String("&apos;"), QLatin1Char('\'')},
    };

    QString result;
    result.reserve(self.size());
    qsizetype i = 0;
    while (i < self.size()) {
        if (self[i] != QLatin1Char('&')) {
            result += self[i++];
            continue;
        }
        const qsizetype semicolon = self.indexOf(QLatin1Char(';'), i);
        // Without a further semicolon no reference can be complete, so the rest is copied as it
        // stands.
        if (semicolon < 0) {
            result += QStringView(self).mid(i);
            break;
        }
        const QStringView reference = QStringView(self).mid(i, semicolon - i + 1);
        bool done = false;
        for (const auto& entry : named) {
            if (reference.compare(entry.reference, Qt::CaseInsensitive) == 0) {
                result += entry.character;
                done = true;
                break;
            }
        }
        if (!done) {
            // Cutting off "&#" and ";" leaves "65" of "&#65;", which gives "A". The mask keeps the
            // number within one UTF-16 unit. A reference that is neither numeric nor in the table
            // is copied unchanged.
            if (reference.size() > 1 && reference[1] == QLatin1Char('#'))
                result += QChar(char16_t(leadingInteger(reference.mid(2, reference.size() - 3)) & 0xFFFF));
            else
                result += reference;
        }
        i = semicolon + 1;
    }
    return result;
}

// Starts a new line before each start tag and between adjacent tags, indented by one space per
// open element. "<a><b>x</b></a>" becomes the three lines " <a>", "  <b>x</b>" and " </a>"; text
// stays on the line of its tag.
QString NSCatString::formatXML(const QString& self)
{
    QString result;
    QString line;
    int level = 0;
    bool inTag = false;
    bool closingTag = false;
    // Surplus end tags can take the level below zero; they then get no indentation.
    const auto indentation = [&level] { return QString(qMax(level, 0), QLatin1Char(' ')); };

    for (qsizetype i = 0; i < self.size(); ++i) {
        const QChar c = self[i];
        const QChar next = i + 1 < self.size() ? self[i + 1] : QChar();
        if (!inTag) {
            if (c == QLatin1Char('<')) {
                inTag = true;
                closingTag = next == QLatin1Char('/');
                if (!closingTag) {
                    ++level;
                    // After a tag directly followed by another, the line holds just the
                    // indentation prepared for it. Writing that out would leave blank lines, so it
                    // is dropped and rebuilt for the new level.
                    if (!onlyIndentation(line))
                        result += line + QLatin1Char('\n');
                    line = indentation();
                }
            }
            line += c;
            continue;
        }
        line += c;
        if (c == QLatin1Char('>')) {
            inTag = false;
            // An element ending in "/>" has no end tag, so it gives back here the level its own
            // "<" added.
            if (closingTag || (i > 0 && self[i - 1] == QLatin1Char('/')))
                --level;
            if (next == QLatin1Char('<')) {
                result += line + QLatin1Char('\n');
                line = indentation();
            }
        }
    }
    result += line;
    return result;
}

// Takes the first "<name>" and the first "</name>" in the text, so a start tag with attributes is
// not found. The content comes back still escaped; the answer is null when a tag is missing or the
// end tag comes first.
QString NSCatString::getXMLNodeValue(const QString& self, const QString& name)
{
    const QString open = QStringLiteral("<%1>").arg(name);
    const QString close = QStringLiteral("</%1>").arg(name);
    const qsizetype start = self.indexOf(open);
    const qsizetype end = self.indexOf(close);
    if (start < 0 || end < 0 || end < start + open.size())
        return QString();
    return self.mid(start + open.size(), end - start - open.size());
}

QString NSCatString::buildDescription(const QString& key, const QString& value)
{
    return key + QLatin1String(" = ") + (value.isNull() ? kNil : value) + QLatin1Char('\n');
}

QString NSCatString::buildDescription(const QString& key, qint32 intValue)
{
    return buildDescription(key, QString::number(intValue));
}

QString NSCatString::buildDescription(const QString& key, quint32 uintValue)
{
    return buildDescription(key, QString::number(uintValue));
}

// An invalid date arrives as a null text and so is shown as "<nil>".
QString NSCatString::buildDescription(const QString& key, const QDateTime& dateValue)
{
    return buildDescription(key, dateDescription(dateValue));
}

QString NSCatString::dateDescription(const QDateTime& date)
{
    if (!date.isValid())
        return QString();
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1String(" +0000");
}

QString NSCatString::stringWithFormat(const QString& format, const QVariantList& objects)
{
    QString result;
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] == QLatin1Char('%') && i + 1 < format.size()) {
            const QChar directive = format[i + 1];
            if (directive == QLatin1Char('@')) {
                // Directives beyond the last object give "(null)", and surplus objects are
                // ignored. Other sequences such as "%d" are copied literally.
                const QVariant object = next < objects.size() ? objects[next] : QVariant();
                ++next;
                result += object.isNull() ? QStringLiteral("(null)") : object.toString();
                ++i;
                continue;
            }
            if (directive == QLatin1Char('%')) {
                result += QLatin1Char('%');
                ++i;
                continue;
            }
        }
        result += format[i];
    }
    return result;
}

// Changes the caller's name in place. An HFS name may contain "/", which would read as a separator
// in a path, so it becomes ":".
QString NSCatString::stringFromHFSUniStr(HFSUniStr255& name)
{
    const quint16 length = qMin<quint16>(name.length, 255);
    for (quint16 i = 0; i < length; ++i) {
        if (name.unicode[i] == u'/')
            name.unicode[i] = u':';
    }
    return QString(reinterpret_cast<const QChar*>(name.unicode), length);
}

// A null text equals nothing, not even another null.
bool NSCatString::caseInsensitiveEqual(const QString& self, const QString& other)
{
    if (self.isNull() || other.isNull())
        return false;
    return self.compare(other, Qt::CaseInsensitive) == 0;
}

bool NSCatString::isEmpty(const QString& self)
{
    return self.isEmpty();
}

// "/a//b/" gives "/", "a" and "b". The leading "/" is kept as a component so that "/a" and "a"
// stay different.
QStringList NSCatString::pathComponents(const QString& path)
{
    QStringList components;
    if (path.startsWith(QLatin1Char('/')))
        components << QStringLiteral("/");
    components += path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return components;
}

// Compares as many components as the shorter path has, so a path also matches itself, and an empty
// path matches everything.
bool NSCatString::isChildOrParent(const QString& self, const QString& path)
{
    const QStringList mine = pathComponents(self);
    const QStringList theirs = pathComponents(path);
    return componentsEqual(mine, theirs, qMin(mine.size(), theirs.size()), Qt::CaseInsensitive);
}

// A folder counts as its own child. Whole components are compared, so "/ab" is not inside "/a".
bool NSCatString::isChildFolder(const QString& self, const QString& folder)
{
    const QStringList mine = pathComponents(self);
    const QStringList theirs = pathComponents(folder);
    return mine.size() >= theirs.size()
        && componentsEqual(mine, theirs, theirs.size(), Qt::CaseInsensitive);
}

// Equal paths count here too, but case matters, unlike in isChildFolder.
bool NSCatString::isParentFolder(const QString& self, const QString& path)
{
    const QStringList mine = pathComponents(self);
    const QStringList theirs = pathComponents(path);
    return mine.size() <= theirs.size()
        && componentsEqual(mine, theirs, mine.size(), Qt::CaseSensitive);
}

// Cuts by length alone, so base must be a leading part of self and have no slash at its end,
// except for "/" itself. "/a/b/c" with base "/a" drops three characters and gives "b/c"; equal
// paths give an empty text.
QString NSCatString::relativePathTo(const QString& self, const QString& base)
{
    const bool skipSeparator = base != QLatin1String("/") && !base.isEmpty()
        && self.size() > base.size();
    return normalizedRelativePath(self.mid(base.size() + (skipSeparator ? 1 : 0)));
}

QString NSCatString::normalizedRelativePath(const QString& self)
{
    return self.startsWith(QLatin1Char('/')) ? self.mid(1) : self;
}

// "/a//b" becomes "a/b/", while "/" becomes an empty text.
QString NSCatString::resolvedPathString(const QString& self)
{
    QString result;
    for (const QString& component : pathComponents(self)) {
        if (component != QLatin1String("/"))
            result += component + QLatin1Char('/');
    }
    return result;
}

QString NSCatString::filePathResolvedString(const QString& self)
{
    QString result = resolvedPathString(self);
    result.chop(1);
    return result;
}

QString NSCatString::stringByRemovingCharacter(const QString& self, QChar character)
{
    QString result = self;
    result.remove(character);
    return result;
}

QString NSCatString::stringByRemovingCharactersInSet(const QString& self, const QString& set,
                                                     unsigned options)
{
    const Qt::CaseSensitivity cs =
        (options & NSCaseInsensitiveSearch) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    QString result;
    result.reserve(self.size());
    for (QChar c : self) {
        if (!set.contains(c, cs))
            result += c;
    }
    return result;
}

// Undoes the swap made by stringFromHFSUniStr; the result is for showing and may no longer name
// the file.
QString NSCatString::folderPathStringForDisplay(const QString& self)
{
    QString result = self;
    result.replace(QLatin1Char(':'), QLatin1Char('/'));
    return result;
}

bool NSCatString::contains32BitUTFChar(const QString& self)
{
    for (QChar c : self) {
        if (c.isHighSurrogate())
            return true;
    }
    return false;
}

int NSCatString::finderCompare(const QString& self, const QString& other)
{
    if (other.isNull())
        throw KRException(NSInvalidArgumentException,
                          QStringLiteral("finderCompare: the text to compare with is nil"));
    // Longer texts are not collated and count as equal.
    if (self.size() > 1024 || other.size() > 1024)
        return 0;
    // The default (root) collation; the C locale would bypass the collator altogether.
    thread_local const QCollator collator = [] {
        QCollator c(QLocale(QLocale::English, QLocale::UnitedStates));
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setIgnorePunctuation(false);
        return c;
    }();
    // Composing both texts first makes the two normal forms of an accented letter equal. Numeric
    // mode puts "file2" before "file10".
    const int order = collator.compare(self.normalized(QString::NormalizationForm_C),
                                       other.normalized(QString::NormalizationForm_C));
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

bool NSCatString::getFSRef(const QString& self, bool createFileIfNecessary)
{
    if (self.isEmpty())
        return false;
    const QByteArray path = QFile::encodeName(self);
    struct stat info;
    // lstat does not follow a final link, so a link whose target is gone still counts as existing.
    if (::lstat(path.constData(), &info) == 0)
        return true;
    if (!createFileIfNecessary)
        return false;
    // O_EXCL makes the call fail if the item has appeared since the check, so an existing file is
    // never opened here. Parent folders are not made.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}
