/*
 * Checks the exact bytes that KRXREncoder writes for a method call: the parameter list, each kind
 * of value, dates and escaped text. oneParam() encodes a single value and wrapped() builds the
 * call expected around it, so the tables hold only the part that varies. Dates are also read back
 * through KRXRDecoder. Two tests change the TZ variable, which belongs to the whole process, and
 * tzset() has to follow each change for the C library to take it up.
 */
#include <gtest/gtest.h>

#include "core/util/KRException.h"
#include "service/protocol/XmlRpc/KRXRDecoder.h"
#include "service/protocol/XmlRpc/KRXREncoder.h"

#include <QDateTime>

#include <optional>

namespace {

const QByteArray kProlog = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// The text of a call to "m" with one parameter.
QByteArray oneParam(const QVariant& value)
{
    return KRXREncoder().encodeMethod(QStringLiteral("m"), QVariantList{value});
}

QByteArray wrapped(const QByteArray& value)
{
    return kProlog + "<methodCall><methodName>m</methodName><params><param>" + value
        + "</param></params></methodCall>";
}

}

// No parameter list and an empty one are written differently: the first gives a self-closed params
// element, the second an open and close pair.
TEST(KRXREncoder, ParameterListsAbsentEmptyAndFull)
{
    KRXREncoder encoder;
    EXPECT_EQ(encoder.encodeMethod(QStringLiteral("client.getWork")),
              kProlog + "<methodCall><methodName>client.getWork</methodName><params/></methodCall>");
    EXPECT_EQ(encoder.encodeMethod(QStringLiteral("client.getWork"), QVariantList()),
              kProlog + "<methodCall><methodName>client.getWork</methodName><params></params></methodCall>");
    // A reused encoder starts from an empty buffer.
    EXPECT_EQ(encoder.encodeMethod(QStringLiteral("a"), QVariantList{QStringLiteral("a b<c"), 1}),
              kProlog + "<methodCall><methodName>a</methodName><params>"
                        "<param><value><string>a&#32;b&lt;c</string></value></param>"
                        "<param><value><int>1</int></value></param></params></methodCall>");
    // Both accessors give the text of the last call. Converting to Latin-1 loses nothing, because
    // characters beyond ASCII are written as numeric references.
    EXPECT_EQ(encoder.XMLRPCString().toLatin1(), encoder.XMLRPCData());
    // A null method name is refused with an exception instead of giving a call without a name.
    EXPECT_THROW(encoder.encodeMethod(QString()), KRException);
}

TEST(KRXREncoder, EveryValueKindHasItsExactText)
{
    qputenv("TZ", "UTC");
    tzset();
    // Integers keep their low 32 bits, so 4294967297, which is 2^32 + 1, is written as 1. Doubles
    // have six decimals and no exponent. A member with an invalid value keeps its name and gets no
    // value element. Members follow the map's sorted keys, so "a b" comes before "b" although it
    // is listed second.
    struct Case {
        QVariant value;
        QByteArray text;
    } cases[] = {
        {true, "<value><boolean>1</boolean></value>"},
        {false, "<value><boolean>0</boolean></value>"},
        {42, "<value><int>42</int></value>"},
        {-7, "<value><int>-7</int></value>"},
        {qlonglong(2147483648LL), "<value><int>-2147483648</int></value>"}, // 32 bits on the wire
        {qulonglong(4294967297ULL), "<value><int>1</int></value>"},
        {2.5, "<value><double>2.500000</double></value>"},
        {-0.125, "<value><double>-0.125000</double></value>"},
        {1e20, "<value><double>100000000000000000000.000000</double></value>"},
        {QDateTime(QDate(2008, 1, 2), QTime(3, 4, 5), Qt::UTC), "<value><dateTime.iso8601>20080102T03:04:05</dateTime.iso8601></value>"},
        {QByteArray("\0\1\xff", 3), "<value><base64>AAH/</base64></value>"},
        {QString(""), "<value><string></string></value>"},
        {QVariantList(), "<value><array><data></data></array></value>"},
        {QVariantMap(), "<value><struct></struct></value>"},
        {QVariantList{1, QVariantList{QStringLiteral("x")}},
         "<value><array><data><value><int>1</int></value><value><array><data>"
         "<value><string>x</string></value></data></array></value></data></array></value>"},
        {QVariantMap{{"k", QVariant()}}, "<value><struct><member><name>k</name></member></struct></value>"},
        {QVariantMap{{"b", 1}, {"a b", QVariantMap{{"c", true}}}},
         "<value><struct><member><name>a&#32;b</name><value><struct><member><name>c</name>"
         "<value><boolean>1</boolean></value></member></struct></value></member>"
         "<member><name>b</name><value><int>1</int></value></member></struct></value>"},
        {QVariant(), ""}, // nothing to write: the param stays empty
    };
    for (const Case& c : cases)
        EXPECT_EQ(oneParam(c.value), wrapped(c.text)) << c.text.toStdString();
}

// Dates go out in UTC whatever the process's zone, and come back as the same instant.
TEST(KRXREncoder, DatesRoundTripInUtcUnderAnyTimeZone)
{
    // An optional, because qgetenv() gives an empty text both for an unset variable and for an
    // empty one, and the two are restored differently below.
    const std::optional<QByteArray> previous =
        qEnvironmentVariableIsSet("TZ") ? std::optional(qgetenv("TZ")) : std::nullopt;
    // Berlin is one hour ahead of UTC in winter and two in summer. Written in local time, 23:30 on
    // 1 July would become 01:30 on 2 July, so a slip into local time shows in the text.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    const QDateTime winter(QDate(2008, 1, 2), QTime(3, 4, 5), Qt::UTC);
    const QDateTime summer(QDate(2008, 7, 1), QTime(23, 30, 0), Qt::UTC);
    struct Case {
        QDateTime date;
        QByteArray text;
    } cases[] = {
        {winter, "20080102T03:04:05"},
        {summer, "20080701T23:30:00"}, // the next day in Berlin
        {summer.toLocalTime(), "20080701T23:30:00"},
    };
    for (const Case& c : cases) {
        const QByteArray call = oneParam(c.date);
        EXPECT_EQ(call, wrapped("<value><dateTime.iso8601>" + c.text + "</dateTime.iso8601></value>"))
            << c.text.toStdString();
        const QDateTime back = KRXRDecoder().parse(call).toDateTime();
        // QDateTime compares instants, so the UTC date read back also equals the case that was
        // given in local time.
        EXPECT_EQ(back, c.date) << c.text.toStdString();
        EXPECT_EQ(back.toSecsSinceEpoch(), c.date.toSecsSinceEpoch()) << c.text.toStdString();
    }
    // The loop uses EXPECT only. An ASSERT there would return before this point and leave the
    // process in the Berlin zone.
    if (previous)
        qputenv("TZ", *previous);
    else
        qunsetenv("TZ");
    tzset();
}

TEST(KRXREncoder, EscapesEverythingOutsidePrintableAscii)
{
    // Space and carriage return become references, while tab, line feed and 0x7f pass unchanged. A
    // surrogate pair makes one number: D83D and DE00 give 0x10000 + 0x3D * 0x400 + 0x200, which is
    // 128512. A half without its partner becomes 65533, the replacement character, and the
    // character after it is kept.
    struct Case {
        QString text;
        QByteArray escaped;
    } cases[] = {
        {QStringLiteral("<>&\"'"), "&lt;&gt;&amp;&quot;&apos;"},
        {QStringLiteral("a\tb\nc"), "a\tb\nc"},
        {QStringLiteral("a\r\nb"), "a&#13;\nb"},
        {QStringLiteral(" "), "&#32;"},
        {QString(QChar(0)) + QChar(1) + QChar(8) + QChar(11) + QChar(12) + QChar(31), "&#0;&#1;&#8;&#11;&#12;&#31;"},
        {QStringLiteral("~\u007f"), "~\x7f"},
        {QStringLiteral("\u00e9\u65e5\ue000\ue001\ufffe"), "&#233;&#26085;&#57344;&#57345;&#65534;"},
        {QString::fromUtf16(u"\U0001F600x"), "&#128512;x"},
        {QString::fromUtf16(u"\U0010FFFF"), "&#1114111;"},
        // Halves in reversed order still make their character; lone halves do not.
        {QString(QChar(0xDE00)) + QChar(0xD83D), "&#128512;"},
        {QString(QChar(0xD83D)), "&#65533;"},
        {QString(QChar(0xD83D)) + QChar('a'), "&#65533;a"},
        {QString(QChar(0xDE00)) + QChar(0xDE00), "&#65533;&#65533;"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(oneParam(c.text), wrapped("<value><string>" + c.escaped + "</string></value>"))
            << c.escaped.toStdString();
    }
    // Method and member names go through the same escaper.
    EXPECT_EQ(KRXREncoder().encodeMethod(QStringLiteral("a b\u00e9")),
              kProlog + "<methodCall><methodName>a&#32;b&#233;</methodName><params/></methodCall>");
}
