/*
 * Feeds literal inputs to the static string helpers of NSCatString and NSCatMutableString and
 * compares the results with expected values, from XML escaping to path handling and sorting. Where
 * many inputs share one check, a test walks a local table and prints the input of the failing row.
 * No test leaves a variable behind for another, so they can run in any order. The file reference
 * test creates a real file, so it needs a writable home directory.
 */
#include <gtest/gtest.h>

#include "core/util/KRException.h"
#include "core/util/NSCatMutableString.h"
#include "core/util/NSCatString.h"

#include <QDir>
#include <QFile>

namespace {

// Space and carriage return become decimal references, while tab, newline and 0x7f pass through. A
// character above ASCII gives its code, so U+00E9 becomes 233. U+1F600 is stored as 0xD83D and
// 0xDE00, which gives 55357 and 56832.
TEST(NSCatStringTest, EscapesForXml)
{
    const struct {
        QString text;
        QString escaped;
    } cases[] = {
        {QStringLiteral("a b<c>"), QStringLiteral("a&#32;b&lt;c&gt;")},
        {QStringLiteral("\r\t\n"), QStringLiteral("&#13;\t\n")},
        {QStringLiteral("\"&'"), QStringLiteral("&quot;&amp;&apos;")},
        {QStringLiteral("caf\u00e9~\x7f"), QStringLiteral("caf&#233;~\x7f")},
        {QString(QChar(0x01)), QStringLiteral("&#1;")},
        // Each half of a surrogate pair on its own.
        {QString::fromUcs4(U"\U0001F600"), QStringLiteral("&#55357;&#56832;")},
        {QString(), QString()},
    };
    // QString's == treats null and empty as equal, so the last row accepts either.
    for (const auto& c : cases)
        EXPECT_EQ(NSCatString::escapedString(c.text), c.escaped) << c.text.toStdString();
}

TEST(NSCatStringTest, UnescapesReferences)
{
    // Entity names match in any letter case and an unknown name stays as written. A numeric
    // reference without decimal digits, such as &#x41; or &#;, yields a null character. Unescaping
    // is a single pass: &amp;lt; stops at &lt; and does not go on to become <. In the overflow row
    // 65601 is 65536 + 65, hence A.
    const struct {
        QString text;
        QString plain;
    } cases[] = {
        {QStringLiteral("&LT;&#65;&#x41;&foo;"), QStringLiteral("<A") + QChar(0) + QStringLiteral("&foo;")},
        {QStringLiteral("a & b"), QStringLiteral("a & b")},
        {QStringLiteral("&amp;lt;&Quot;&apos;&gt;"), QStringLiteral("&lt;\"'>")},
        {QStringLiteral("&#233;&#13;&#65601;"), QStringLiteral("\u00e9\rA")}, // 65601 keeps its low 16 bits
        {QStringLiteral("x&#;y"), QStringLiteral("x") + QChar(0) + QStringLiteral("y")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NSCatString::fromEscapedString(c.text), c.plain) << c.text.toStdString();

    // Holds characters that escaping changes next to a tab that it leaves alone, so the round trip
    // covers both kinds in one string.
    const QString mixed = QStringLiteral("Tom & \"Jerry\" <1\u00e9\r>\t'x'");
    EXPECT_EQ(NSCatString::fromEscapedString(NSCatString::escapedString(mixed)), mixed);
}

TEST(NSCatStringTest, FormatsOneElementPerLine)
{
    // Indentation is one space per level and starts at one for the outermost element. A closing
    // tag returns to the column of its opening tag, and an element holding only text stays on one
    // line.
    EXPECT_EQ(NSCatString::formatXML(QStringLiteral("<a><b>x</b></a>")),
              QStringLiteral(" <a>\n  <b>x</b>\n </a>"));
    // A self-closing element opens no level, so <c> lines up with <b/>.
    EXPECT_EQ(NSCatString::formatXML(QStringLiteral("<a><b/><c>y</c></a>")),
              QStringLiteral(" <a>\n  <b/>\n  <c>y</c>\n </a>"));
    // Stray closing tags never give a negative indentation.
    EXPECT_EQ(NSCatString::formatXML(QStringLiteral("</a></b>")), QStringLiteral("</a>\n</b>"));
    // Text without tags comes back without an indent or a line break.
    EXPECT_EQ(NSCatString::formatXML(QStringLiteral("plain")), QStringLiteral("plain"));
}

TEST(NSCatStringTest, ReadsXmlNodeValue)
{
    // Null means that no complete element was found: the closing tag is missing, stands before the
    // opening one, or the name does not occur.
    const QString xml = QStringLiteral("<Key><Modulus>abc</Modulus><Exponent>AQAB</Exponent></Key>");
    EXPECT_EQ(NSCatString::getXMLNodeValue(xml, QStringLiteral("Modulus")), QStringLiteral("abc"));
    EXPECT_EQ(NSCatString::getXMLNodeValue(xml, QStringLiteral("Exponent")), QStringLiteral("AQAB"));
    EXPECT_TRUE(NSCatString::getXMLNodeValue(QStringLiteral("<Modulus>abc"), QStringLiteral("Modulus")).isNull());
    EXPECT_TRUE(NSCatString::getXMLNodeValue(QStringLiteral("</M><M>x"), QStringLiteral("M")).isNull());
    EXPECT_TRUE(NSCatString::getXMLNodeValue(xml, QStringLiteral("D")).isNull());
    // isEmpty is also true for a null string, so the isNull check is what tells an empty element
    // from an absent one.
    const QString empty = NSCatString::getXMLNodeValue(QStringLiteral("<M></M>"), QStringLiteral("M"));
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.isNull());
}

TEST(NSCatStringTest, BuildsDescriptionLines)
{
    EXPECT_EQ(NSCatString::buildDescription(QStringLiteral("name"), QStringLiteral("Ann")),
              QStringLiteral("name = Ann\n"));
    // A null value prints as <nil>, and so does an invalid date further down.
    EXPECT_EQ(NSCatString::buildDescription(QStringLiteral("name"), QString()), QStringLiteral("name = <nil>\n"));
    EXPECT_EQ(NSCatString::buildDescription(QStringLiteral("n"), qint32(-5)), QStringLiteral("n = -5\n"));
    // The largest quint32 must keep its unsigned meaning; read as a signed 32-bit number it would
    // print as -1.
    EXPECT_EQ(NSCatString::buildDescription(QStringLiteral("n"), quint32(4294967295u)),
              QStringLiteral("n = 4294967295\n"));
    // The time zone is fixed to UTC so that the expected offset +0000 does not depend on the
    // machine.
    EXPECT_EQ(NSCatString::buildDescription(QStringLiteral("d"),
                                            QDateTime(QDate(2008, 3, 10), QTime(9, 5), Qt::UTC)),
              QStringLiteral("d = 2008-03-10 09:05:00 +0000\n"));
    EXPECT_EQ(NSCatString::buildDescription(QStringLiteral("d"), QDateTime()), QStringLiteral("d = <nil>\n"));
}

TEST(NSCatStringTest, FillsFormatFromArray)
{
    // Each %@ takes the next array element, whether string or number, while %% prints one percent
    // sign and takes none.
    EXPECT_EQ(NSCatString::stringWithFormat(QStringLiteral("%@ of %@ (100%%)"), {QStringLiteral("3"), 7}),
              QStringLiteral("3 of 7 (100%)"));
    // A placeholder left over when the array runs out prints (null).
    EXPECT_EQ(NSCatString::stringWithFormat(QStringLiteral("%@ and %@"), {QStringLiteral("a")}),
              QStringLiteral("a and (null)"));
}

TEST(NSCatStringTest, NameRecordTurnsSlashIntoColon)
{
    // The record counts UTF-16 units in length and needs no terminator, so only the seven units of
    // the name are copied in.
    HFSUniStr255 name;
    const std::u16string text = u"a/b.txt";
    name.length = quint16(text.size());
    std::copy(text.begin(), text.end(), name.unicode);
    EXPECT_EQ(NSCatString::stringFromHFSUniStr(name), QStringLiteral("a:b.txt"));
    // The conversion changes the record itself as well as the returned string, so a caller that
    // still needs the slash must keep its own copy.
    EXPECT_EQ(name.unicode[1], u':');
    name.length = 60000; // a damaged length reads no further than the record
    EXPECT_EQ(NSCatString::stringFromHFSUniStr(name).size(), 255);
}

TEST(NSCatStringTest, ComparesPaths)
{
    // The child test takes the deeper path first. It ignores letter case and a trailing slash, and
    // a path counts as its own child.
    const QString ann = QStringLiteral("/Users/Ann/Docs");
    EXPECT_TRUE(NSCatString::isChildFolder(ann, QStringLiteral("/users/ann")));
    EXPECT_TRUE(NSCatString::isChildFolder(ann, ann));
    EXPECT_TRUE(NSCatString::isChildFolder(ann, QStringLiteral("/Users/Ann/")));
    // Whole path components are compared: "/Users/Anne" starts with "/Users/Ann" but does not lie
    // inside it.
    EXPECT_FALSE(NSCatString::isChildFolder(QStringLiteral("/Users/Anne"), QStringLiteral("/Users/Ann")));
    EXPECT_FALSE(NSCatString::isChildFolder(QStringLiteral("/Users"), QStringLiteral("/Users/Ann")));
    EXPECT_FALSE(NSCatString::isChildFolder(QStringLiteral("Users/Ann"), QStringLiteral("/Users")));

    // The parent test takes the upper path first and, unlike isChildFolder, respects letter case,
    // so the same pair passes only with the exact spelling.
    EXPECT_FALSE(NSCatString::isParentFolder(QStringLiteral("/users/ann"), ann));
    EXPECT_TRUE(NSCatString::isParentFolder(QStringLiteral("/Users/Ann"), ann));
    EXPECT_TRUE(NSCatString::isParentFolder(ann, ann));
    EXPECT_FALSE(NSCatString::isParentFolder(ann, QStringLiteral("/Users/Ann")));

    // Accepts either order of arguments and ignores case, but siblings and mere name prefixes are
    // still refused.
    EXPECT_TRUE(NSCatString::isChildOrParent(QStringLiteral("/a"), QStringLiteral("/A/b")));
    EXPECT_TRUE(NSCatString::isChildOrParent(QStringLiteral("/A/b"), QStringLiteral("/a")));
    EXPECT_TRUE(NSCatString::isChildOrParent(QStringLiteral("/a/b"), QStringLiteral("/a/b")));
    EXPECT_FALSE(NSCatString::isChildOrParent(QStringLiteral("/a/b"), QStringLiteral("/a/c")));
    EXPECT_FALSE(NSCatString::isChildOrParent(QStringLiteral("/ab"), QStringLiteral("/a")));
}

TEST(NSCatStringTest, RewritesPaths)
{
    // The base is cut off together with its separator, so the result never starts with a slash
    // here. A null base acts like the root, and a base equal to or deeper than the path leaves
    // nothing.
    const struct {
        QString path;
        QString base;
        QString relative;
    } relatives[] = {
        {QStringLiteral("/a/b/c"), QStringLiteral("/a"), QStringLiteral("b/c")},
        {QStringLiteral("/a/b/c"), QStringLiteral("/"), QStringLiteral("a/b/c")},
        {QStringLiteral("/a/b/c"), QString(), QStringLiteral("a/b/c")},
        {QStringLiteral("/a"), QStringLiteral("/a"), QString()},
        {QStringLiteral("/a"), QStringLiteral("/a/b/c"), QString()},
    };
    for (const auto& c : relatives)
        EXPECT_EQ(NSCatString::relativePathTo(c.path, c.base), c.relative) << c.path.toStdString();

    EXPECT_EQ(NSCatString::normalizedRelativePath(QStringLiteral("/a/b")), QStringLiteral("a/b"));
    EXPECT_EQ(NSCatString::normalizedRelativePath(QStringLiteral("a")), QStringLiteral("a"));
    EXPECT_EQ(NSCatString::normalizedRelativePath(QString()), QString());

    // Both functions drop the leading slash, but only resolvedPathString adds a trailing one,
    // which marks a folder.
    EXPECT_EQ(NSCatString::resolvedPathString(QStringLiteral("/Users/ann")), QStringLiteral("Users/ann/"));
    EXPECT_EQ(NSCatString::resolvedPathString(QStringLiteral("a/b")), QStringLiteral("a/b/"));
    EXPECT_EQ(NSCatString::filePathResolvedString(QStringLiteral("/Users/ann/f")), QStringLiteral("Users/ann/f"));
    EXPECT_EQ(NSCatString::filePathResolvedString(QStringLiteral("/")), QString());
    // For display a colon turns into a slash, the opposite of what stringFromHFSUniStr does.
    EXPECT_EQ(NSCatString::folderPathStringForDisplay(QStringLiteral("a:b/c")), QStringLiteral("a/b/c"));
}

TEST(NSCatStringTest, RemovesAndTestsCharacters)
{
    EXPECT_EQ(NSCatString::stringByRemovingCharacter(QStringLiteral("a-b-c"), QLatin1Char('-')),
              QStringLiteral("abc"));
    // The literals below are split after \x01 because a hex escape takes in every hex digit that
    // follows: "\x01b" would be the single character 0x1b.
    const QString set = QStringLiteral("x\x01");
    EXPECT_EQ(NSCatString::stringByRemovingCharactersInSet(QStringLiteral("aXx\x01" "b"), set), QStringLiteral("aXb"));
    // Searching backwards must not alter the result, and X survives because matching respects case
    // until the case-insensitive option is passed.
    EXPECT_EQ(NSCatString::stringByRemovingCharactersInSet(QStringLiteral("aXx\x01" "b"), set,
                                                           NSCatString::NSBackwardsSearch),
              QStringLiteral("aXb"));
    EXPECT_EQ(NSCatString::stringByRemovingCharactersInSet(QStringLiteral("aXx\x01" "b"), set,
                                                           NSCatString::NSCaseInsensitiveSearch),
              QStringLiteral("ab"));

    EXPECT_TRUE(NSCatString::contains32BitUTFChar(QStringLiteral("a") + QString::fromUcs4(U"\U0001F600")));
    // U+FFFF is the highest code that fits one UTF-16 unit, so it must not be taken for half of a
    // pair.
    EXPECT_FALSE(NSCatString::contains32BitUTFChar(QStringLiteral("caf\u00e9\uffff")));
    EXPECT_FALSE(NSCatString::contains32BitUTFChar(QString(QChar(0xDC00)))); // a low half alone

    EXPECT_TRUE(NSCatString::caseInsensitiveEqual(QStringLiteral("Ab\u00c9"), QStringLiteral("aB\u00e9")));
    // Unlike QString's ==, this comparison keeps an empty string and a null one apart.
    EXPECT_FALSE(NSCatString::caseInsensitiveEqual(QStringLiteral(""), QString()));
    EXPECT_FALSE(NSCatString::caseInsensitiveEqual(QStringLiteral("a"), QStringLiteral("b")));
    EXPECT_TRUE(NSCatString::isEmpty(QStringLiteral("")));
    EXPECT_FALSE(NSCatString::isEmpty(QStringLiteral(" ")));
}

TEST(NSCatStringTest, ComparesInFinderOrder)
{
    // Runs of digits compare as numbers, so 9 comes before 10 although the character '1' sorts
    // before '9'. Case is ignored, which puts "apple" before "Banana"; by character code 'B' would
    // come first. A result of 0 does not prove equality, because a string of 1025 characters gives
    // 0 against anything shown here.
    const struct {
        QString a;
        QString b;
        int order;
    } cases[] = {
        {QStringLiteral("file9"), QStringLiteral("file10"), -1},
        {QStringLiteral("file10"), QStringLiteral("file9"), 1},
        {QStringLiteral("a"), QStringLiteral("A"), 0},
        {QStringLiteral("apple"), QStringLiteral("Banana"), -1},
        {QStringLiteral("e\u0301"), QStringLiteral("\u00e9"), 0},    // composed or not
        {QStringLiteral("\uff21"), QStringLiteral("a"), 0},          // full-width A
        {QStringLiteral("a-b"), QStringLiteral("ab"), -1},           // punctuation counts
        {QString(1025, QLatin1Char('b')), QStringLiteral("a"), 0},   // too long to compare
    };
    for (const auto& c : cases)
        EXPECT_EQ(NSCatString::finderCompare(c.a, c.b), c.order) << c.a.toStdString() << " " << c.b.toStdString();

    // A try block instead of EXPECT_THROW lets the test look at the name inside the exception.
    // FAIL is reached only if the call returns normally.
    try {
        NSCatString::finderCompare(QStringLiteral("a"), QString());
        FAIL() << "a nil argument must raise";
    } catch (const KRException& e) {
        EXPECT_EQ(e.name(), NSInvalidArgumentException);
    }
}

TEST(NSCatStringTest, MakesFileReferenceOnlyWhenAsked)
{
    // The name holds a non-ASCII letter so that its file system encoding is exercised too. The
    // file must not exist when the test starts, or the first check fails.
    const QString path = QDir::homePath() + QStringLiteral("/ref-\u00e9.txt");
    // Without the create flag a missing file is reported and nothing is written to disk.
    EXPECT_FALSE(NSCatString::getFSRef(path, false));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(NSCatString::getFSRef(path, true));
    QFile file(path);
    ASSERT_TRUE(file.exists());
    EXPECT_EQ(file.size(), 0);
    EXPECT_TRUE(NSCatString::getFSRef(path, false));
    // Creating covers the file alone; a missing parent folder makes the call fail.
    EXPECT_FALSE(NSCatString::getFSRef(QDir::homePath() + QStringLiteral("/missing/x"), true));
}

TEST(NSCatMutableStringTest, AppendsXmlElements)
{
    QString xml;
    // Attributes come out in name order, not in the order given. Passing false leaves the element
    // open, so Item lands inside Msg until the end tag is appended.
    NSCatMutableString::appendXmlElement(xml, QStringLiteral("Msg"),
                                         {{QStringLiteral("b"), 2}, {QStringLiteral("a"), QStringLiteral("x y")}},
                                         false);
    NSCatMutableString::appendXmlElement(xml, QStringLiteral("Item"), {}, true);
    // A null name appends nothing, neither an element nor an end tag.
    NSCatMutableString::appendXmlElement(xml, QString(), {}, true);
    NSCatMutableString::appendXmlEndElement(xml, QString());
    NSCatMutableString::appendXmlEndElement(xml, QStringLiteral("Msg"));
    EXPECT_EQ(xml, QStringLiteral("<Msg a=\"x y\" b=\"2\"><Item/></Msg>"));

    // A value never breaks out of its attribute.
    QString quoted;
    // Inside an attribute only the double quote, < and & are replaced. The space, > and apostrophe
    // stay, whereas escapedString would turn them into references.
    NSCatMutableString::appendXmlElement(quoted, QStringLiteral("E"), {{QStringLiteral("v"), QStringLiteral("\"/><x a='&")}},
                                         true);
    EXPECT_EQ(quoted, QStringLiteral("<E v=\"&quot;/>&lt;x a='&amp;\"/>"));
}

} // namespace
