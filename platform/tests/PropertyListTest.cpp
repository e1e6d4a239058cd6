/*
 * Checks the reading and writing of XML property lists, using Python's plistlib as an independent
 * second implementation. One tree exists both as a QVariantMap and as a Python literal, and each
 * side has to read what the other wrote. The other tests cover round trips, lenient input,
 * malformed or hostile input, values that cannot be written, and the way files are replaced.
 * Failures are expected in one form throughout: an invalid value or empty output together with an
 * error text.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointF>
#include <QTimeZone>

#include <cmath>

#include <sys/stat.h>

#include "platform/PropertyList.h"
#include "testing/ChildProcess.h"
#include "testing/WaitFor.h"

namespace {

// Runs a Python snippet; its standard output, or a failure naming what went wrong.
QByteArray runPython(const QString& script, const QStringList& args = {})
{
    // Its standard error goes to the test's own.
    QByteArray output;
    // Arguments after the script text reach Python as sys.argv[1] and onwards.
    if (ChildProcess::run(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args, testBudget(30000),
                          &output) != 0)
        ADD_FAILURE() << "python3 failed";
    // After a failure this may be empty or incomplete; the test is already marked as failed by
    // then.
    return output;
}

QString tempPath(const QString& name)
{
    return qEnvironmentVariable("KAVRO_ROOT") + QLatin1Char('/') + name;
}

// The tree both sides must agree on (no carriage return: Python's writer turns it into a line feed).
QVariantMap sharedTree()
{
    // Each entry sits on an edge. The text holds markup characters and "]]>", which may not stand
    // unescaped in XML text, as well as runs of spaces that must survive. The integers are the
    // limits of 64 bits, 3.0 must not turn into an integer, and one date lies before 1970. The
    // data starts with a zero byte, so its length of 6 has to be given. Any change here must be
    // made in the Python literal too.
    return QVariantMap{
        {QStringLiteral("text"), QStringLiteral("a<b>&\"c' ]]> \t\n  x  ")},
        {QStringLiteral("unicode"), QStringLiteral("n\u00e9\u20ac\U0001F600")},
        {QStringLiteral("empty"), QString()},
        {QStringLiteral("min"), std::numeric_limits<qlonglong>::min()},
        {QStringLiteral("max"), std::numeric_limits<qlonglong>::max()},
        {QStringLiteral("small"), -7},
        {QStringLiteral("tenth"), 0.1},
        {QStringLiteral("huge"), -1.5e300},
        {QStringLiteral("whole"), 3.0},
        {QStringLiteral("yes"), true},
        {QStringLiteral("no"), false},
        {QStringLiteral("date"), QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC)},
        {QStringLiteral("old"), QDateTime(QDate(1903, 12, 31), QTime(23, 59, 59), Qt::UTC)},
        {QStringLiteral("data"), QByteArray("\0\1\xff<&>", 6)},
        {QStringLiteral("nested"),
         QVariantMap{{QStringLiteral("list"),
                      QVariantList{1, QVariantList{}, QVariantMap{}, QStringLiteral("x"), QByteArray()}},
                     {QStringLiteral("key with <&> and \u00e9"), 2}}},
    };
}

// The same tree as a Python literal.
const char* kSharedTreePython = R"(
import datetime
expected = {
    'text': 'a<b>&"c\' ]]> \t\n  x  ',
    'unicode': 'n\u00e9\u20ac\U0001F600',
    'empty': '',
    'min': -9223372036854775808,
    'max': 9223372036854775807,
    'small': -7,
    'tenth': 0.1,
    'huge': -1.5e300,
    'whole': 3.0,
    'yes': True,
    'no': False,
    'date': datetime.datetime(2001, 2, 3, 4, 5, 6),
    'old': datetime.datetime(1903, 12, 31, 23, 59, 59),
    'data': b'\x00\x01\xff<&>',
    'nested': {'list': [1, [], {}, 'x', b''], 'key with <&> and \u00e9': 2},
}
)";

}

TEST(PropertyList, PythonReadsWhatWeWrite)
{
    const QString path = tempPath(QStringLiteral("shared.plist"));
    QString error;
    ASSERT_TRUE(PropertyList::writeFile(path, sharedTree(), 0644, &error)) << error.toStdString();
    // The types are compared as well because Python finds True equal to 1 and 3.0 equal to 3,
    // which would hide a value written as the wrong element. The second check finds keys that were
    // not expected.
    const QByteArray out = runPython(QString::fromLatin1(kSharedTreePython) + QStringLiteral(R"(
import plistlib, sys
with open(sys.argv[1], 'rb') as f:
    got = plistlib.load(f)
for k in expected:
    if got.get(k) != expected[k] or type(got.get(k)) != type(expected[k]):
        print('mismatch', k, repr(got.get(k)), repr(expected[k]))
if set(got) != set(expected):
    print('keys', sorted(got))
print('done')
)"),
                                     {path});
    // Each mismatch prints a line before this one, so the exact output proves there was none and
    // that the script reached its end.
    EXPECT_EQ(out, QByteArray("done\n"));
}

TEST(PropertyList, WeReadWhatPythonWrites)
{
    // Written through the binary buffer, so the bytes arrive as plistlib made them, without a text
    // encoding in between.
    const QByteArray xml = runPython(QString::fromLatin1(kSharedTreePython) + QStringLiteral(R"(
import plistlib, sys
sys.stdout.buffer.write(plistlib.dumps(expected))
)"));
    QString error;
    const QVariant tree = PropertyList::fromXml(xml, &error);
    ASSERT_TRUE(tree.isValid()) << error.toStdString();
    const QVariantMap got = tree.toMap();
    const QVariantMap expected = sharedTree();
    // A QVariantMap keeps its keys sorted, so the order in which Python wrote them does not
    // matter.
    ASSERT_EQ(got.keys(), expected.keys());
    for (const QString& key : expected.keys())
        EXPECT_EQ(got.value(key), expected.value(key)) << key.toStdString();
    // Integers come back with their width: 32-bit where they fit, else 64-bit.
    EXPECT_EQ(got.value(QStringLiteral("small")).metaType().id(), QMetaType::Int);
    EXPECT_EQ(got.value(QStringLiteral("max")).metaType().id(), QMetaType::LongLong);
    // Numbers in a QVariant compare equal across types, so the loop above would accept an integer
    // 3 for 3.0; only the type tells them apart.
    EXPECT_EQ(got.value(QStringLiteral("whole")).metaType().id(), QMetaType::Double);
}

TEST(PropertyList, OwnRoundTripKeepsCarriageReturnsAndDropsMilliseconds)
{
    const QVariantList tree{QStringLiteral("a\r\nb\rc\r"), QDateTime::fromMSecsSinceEpoch(1234567890987, Qt::UTC),
                            QDateTime(QDate(2020, 6, 1), QTime(12, 0), QTimeZone(3600)),
                            QStringList{QStringLiteral("s")}, qulonglong(5), std::nan(""), QStringLiteral("")};
    const QVariantList back = PropertyList::fromXml(PropertyList::toXml(tree)).toList();
    ASSERT_EQ(back.size(), 7);
    EXPECT_EQ(back[0].toString(), QStringLiteral("a\r\nb\rc\r"));
    // The 987 milliseconds are cut off, not rounded up to the next second.
    EXPECT_EQ(back[1].toDateTime(), QDateTime::fromSecsSinceEpoch(1234567890, Qt::UTC));
    // Noon at one hour east of UTC is written as 11:00 UTC; the moment is kept, the zone is not.
    EXPECT_EQ(back[2].toDateTime(), QDateTime(QDate(2020, 6, 1), QTime(11, 0), Qt::UTC));
    // A string list has no form of its own in the file and comes back as a general list.
    EXPECT_EQ(back[3], QVariant(QVariantList{QStringLiteral("s")}));
    // The unsigned 64-bit value comes back as a plain int because 5 fits one.
    EXPECT_EQ(back[4], QVariant(5));
    // NaN is not equal to itself, so it cannot be checked by comparison.
    EXPECT_TRUE(std::isnan(back[5].toDouble()));
    EXPECT_EQ(back[6].toString(), QStringLiteral(""));
    EXPECT_FALSE(back[6].toString().isNull());
}

TEST(PropertyList, ReadsTheLenientFormsOfOtherWriters)
{
    // Forms that the writer's own round trip does not cover: signs and spaces around integers,
    // hexadecimal, a date without a time, wrapped base64, CDATA and self-closing elements.
    const QVariantMap got = PropertyList::fromXml(R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- comment --><plist version="1.0"><dict>
 <key>hex</key><integer> -0x10 </integer>
 <key>plus</key><integer>+12</integer>
 <key>day</key><date>2004-05-06Z</date>
 <key>wrapped</key><data>
   AAEC
   /w==
 </data>
 <key>cdata</key><string><![CDATA[<x>]]>&#65;&amp;</string>
 <key>empty</key><string/>
 <key>inf</key><real>-inf</real>
</dict></plist>)").toMap();
    // The spaces are trimmed and the sign applies to the hexadecimal number: -0x10 is -16.
    EXPECT_EQ(got.value(QStringLiteral("hex")), QVariant(-16));
    EXPECT_EQ(got.value(QStringLiteral("plus")), QVariant(12));
    // A missing time of day is read as midnight UTC.
    EXPECT_EQ(got.value(QStringLiteral("day")), QVariant(QDateTime(QDate(2004, 5, 6), QTime(0, 0), Qt::UTC)));
    // Line breaks and indentation inside the data are skipped: AAEC gives the bytes 0, 1, 2 and
    // /w== gives 255.
    EXPECT_EQ(got.value(QStringLiteral("wrapped")), QVariant(QByteArray("\0\1\2\xff", 4)));
    // Three pieces are joined to one text: <x> from the CDATA section, A from character 65 and &
    // from its entity.
    EXPECT_EQ(got.value(QStringLiteral("cdata")), QVariant(QStringLiteral("<x>A&")));
    // An empty element is an empty text, never a missing one.
    EXPECT_EQ(got.value(QStringLiteral("empty")).metaType().id(), QMetaType::QString);
    EXPECT_EQ(got.value(QStringLiteral("empty")).toString(), QStringLiteral(""));
    EXPECT_FALSE(got.value(QStringLiteral("empty")).toString().isNull());
    EXPECT_EQ(got.value(QStringLiteral("inf")).toDouble(), -std::numeric_limits<double>::infinity());
}

TEST(PropertyList, BadInputGivesAnErrorNeverAValue)
{
    // Supplies a correct frame, so that only the body can be the reason for the refusal.
    const auto wrap = [](const char* body) {
        return QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\">") + body + "</plist>";
    };
    // A reader that calls itself for each level without a limit could exhaust its stack on this;
    // the expected answer is an ordinary error.
    const QByteArray deep = QByteArray("<plist>") + QByteArray("<array>").repeated(100000);
    // Several rows lie just past a limit. 9223372036854775808 and 0x8000000000000000 are both 2 to
    // the power of 63, one more than a signed 64-bit integer holds, and 30 February has the right
    // form but does not exist. A number followed by junk must fail as a whole instead of giving
    // its leading digits.
    const struct {
        const char* what;
        QByteArray xml;
    } cases[] = {
        {"empty input", QByteArray()},
        {"not XML", QByteArray("hello")},
        {"other root", QByteArray("<dict></dict>")},
        {"no value", wrap("")},
        {"two values", wrap("<true/><false/>")},
        {"unknown element", wrap("<nil/>")},
        {"integer too large", wrap("<integer>9223372036854775808</integer>")},
        {"hex too large", wrap("<integer>0x8000000000000000</integer>")},
        {"integer with junk", wrap("<integer>12abc</integer>")},
        {"empty integer", wrap("<integer></integer>")},
        {"bad real", wrap("<real>1.2.3</real>")},
        {"bad base64", wrap("<data>@@@@</data>")},
        {"impossible date", wrap("<date>2001-02-30T00:00:00Z</date>")},
        {"date without zone", wrap("<date>2001-02-03T04:05:06</date>")},
        {"boolean with content", wrap("<true>x</true>")},
        {"key without value", wrap("<dict><key>a</key></dict>")},
        {"value without key", wrap("<dict><string>a</string></dict>")},
        {"element inside a text", wrap("<string>a<b/></string>")},
        {"stray text", wrap("<array>loose</array>")},
        {"undeclared entity", wrap("<string>&nope;</string>")},
        {"unclosed", QByteArray("<plist><array><string>x</string>")},
        {"garbage after the end", wrap("<true/>") + "<x>"},
        {"deeply nested", deep},
        // Decoded from another encoding to what XML cannot carry, so it could not be written back.
        {"a key decoding to a lone surrogate",
         "<?xml version=\"1.0\" encoding=\"UTF-7\"?><plist version=\"1.0\"><dict><key>b!c+edUpFailedDescription</key>"
         "<true/></dict></plist>"},
        {"a text decoding to a lone surrogate",
         "<?xml version=\"1.0\" encoding=\"UTF-7\"?><plist version=\"1.0\"><string>+2D8-</string></plist>"},
    };
    for (const auto& c : cases) {
        QString error;
        // Both halves matter: callers tell failure by the invalid value and learn the reason from
        // the text.
        EXPECT_FALSE(PropertyList::fromXml(c.xml, &error).isValid()) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
}

TEST(PropertyList, RefusesToWriteWhatXmlOrThePlistCannotHold)
{
    // XML 1.0 has no way to carry most control characters, not even as character references. 1
    // shifted left by 63 is one more than the largest signed 64-bit integer, and the year 10000
    // does not fit the four digits of a date.
    const struct {
        const char* what;
        QVariant tree;
    } cases[] = {
        {"null value", QVariantMap{{QStringLiteral("a"), QVariant()}}},
        {"control character", QStringLiteral("bell\a")},
        {"control character in a key", QVariantMap{{QStringLiteral("\x01"), 1}}},
        {"lone surrogate", QString(QChar(0xD800))},
        {"unsigned beyond 63 bits", QVariant(qulonglong(1) << 63)},
        {"foreign type", QVariant(QPointF(1, 2))},
        {"date outside the years", QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC)},
    };
    for (const auto& c : cases) {
        QString error;
        // Empty output marks the failure; a written document has at least its frame and is never
        // empty.
        EXPECT_TRUE(PropertyList::toXml(c.tree, &error).isEmpty()) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
}

TEST(PropertyList, WritesAtomicallyWithTheGivenMode)
{
    const QString dir = tempPath(QStringLiteral("atomic"));
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString path = dir + QStringLiteral("/Config.plist");
    // This mask would reduce a mode of 0644 to 0600 if it were only passed to open. It holds for
    // the whole process, so it is put back right after the write.
    const mode_t oldMask = ::umask(077);
    EXPECT_TRUE(PropertyList::writeFile(path, QVariantMap{{QStringLiteral("v"), 1}}, 0644));
    ::umask(oldMask);
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask removes the file type bits and leaves the permissions with the set-id and sticky
    // bits.
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    // Replacing an existing file must bring the new mode as well, not keep the old file's 0644.
    EXPECT_TRUE(PropertyList::writeFile(path, QVariantMap{{QStringLiteral("v"), 2}}, 0600));
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(PropertyList::readFile(path).toMap().value(QStringLiteral("v")), QVariant(2));

    // Failures leave the old file whole and no temporary file behind.
    QString error;
    // The tree cannot be turned into XML, so the write has to fail before the existing file is
    // touched. The error names the target although the cause lies in the value.
    EXPECT_FALSE(PropertyList::writeFile(path, QVariantMap{{QStringLiteral("v"), QVariant()}}, 0600, &error));
    EXPECT_TRUE(error.contains(path));
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/taken")));
    // A folder stands at the target, and a file cannot be renamed over a folder.
    EXPECT_FALSE(PropertyList::writeFile(dir + QStringLiteral("/taken"), QVariantList{}, 0600, &error));
    // The parent folder is missing and is not created.
    EXPECT_FALSE(PropertyList::writeFile(dir + QStringLiteral("/missing/x.plist"), QVariantList{}, 0600, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(PropertyList::readFile(path).toMap().value(QStringLiteral("v")), QVariant(2));
    // Hidden entries are listed too, so a leftover temporary file with a leading dot would be
    // noticed.
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("Config.plist"), QStringLiteral("taken")}));
}

TEST(PropertyList, ReadFileNamesTheFileInItsError)
{
    QString error;
    EXPECT_FALSE(PropertyList::readFile(tempPath(QStringLiteral("none.plist")), &error).isValid());
    EXPECT_TRUE(error.contains(QStringLiteral("none.plist")));
    const QString bad = tempPath(QStringLiteral("bad.plist"));
    // Writes the bytes as they are; writeFile takes a tree and could not produce this broken
    // integer.
    ASSERT_TRUE(PropertyList::writeFileAtomically(bad, "<plist><integer>x</integer></plist>", 0644));
    EXPECT_FALSE(PropertyList::readFile(bad, &error).isValid());
    // A parse error needs both: the file it happened in and the place within it.
    EXPECT_TRUE(error.contains(QStringLiteral("bad.plist")) && error.contains(QStringLiteral("line 1")))
        << error.toStdString();
}

TEST(PropertyList, DamagedDocumentsNeverCrashTheReader)
{
    // Entities that expand a billion times are refused, not expanded.
    QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\">";
    // Each entity stands for ten of the one before: a is 10 characters, b is 100, and j, the
    // tenth, would be 10 to the power of 10. The document itself stays tiny, so a limit on input
    // size would not catch it.
    for (char c = 'b'; c <= 'j'; ++c)
        laughs += QByteArray("<!ENTITY ") + c + " \"" + (QByteArray("&") + char(c - 1) + ";").repeated(10) + "\">";
    laughs += "]><plist><string>&j;</string></plist>";
    QString error;
    EXPECT_FALSE(PropertyList::fromXml(laughs, &error).isValid());
    EXPECT_FALSE(error.isEmpty());

    // Every single-byte damage of a real document gives a value or an error, never a crash.
    const QByteArray xml = PropertyList::toXml(sharedTree());
    // Damages the bytes at offsets 0, 3, 6 and so on, each time in a fresh copy, so the damages do
    // not add up.
    for (qsizetype i = 0; i < xml.size(); i += 3) {
        QByteArray damaged = xml;
        // Flipping a fixed set of bits always changes the byte: "<", 0x3c, becomes "f", 0x66,
        // which breaks a tag.
        damaged[i] = char(damaged[i] ^ 0x5a);
        QString reason;
        // Some damaged documents are still valid, for example when one letter of a text changes,
        // so success is accepted and only a failure must give its reason.
        if (!PropertyList::fromXml(damaged, &reason).isValid()) {
            EXPECT_FALSE(reason.isEmpty()) << i;
        }
    }
}
