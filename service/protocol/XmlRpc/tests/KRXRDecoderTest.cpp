/*
 * Checks KRXRDecoder against written-out values and against itself. Texts given to decoded() or
 * failure() pass through decodedBoth(), which reads them at once by events, through libxml2's text
 * reader, and in pieces between begin() and end(). outcomeOf() turns each reading into an Outcome,
 * and expectSameOutcome() holds the other two against the one by events before a test looks at the
 * result. Tests of method names, sinks and the bound on held bytes drive a decoder directly,
 * because an Outcome carries nothing about a sink. In those, CollectingSink receives list elements
 * as they are completed and may refuse one to end the reading.
 */
#include <gtest/gtest.h>

#include "service/protocol/XmlRpc/KRXRDecoder.h"
#include "service/protocol/XmlRpc/KRXRException.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <latch>
#include <thread>
#include <vector>

namespace {

// libxml2's bound on one text node without its huge-text option.
constexpr qsizetype kMaxTextLength = 10000000;

// Puts the value in the only param of a response. The declaration names no encoding, so the bytes
// are read as UTF-8 unless they begin with a byte order mark, which they cannot do here.
QByteArray response(const QByteArray& value)
{
    return "<?xml version=\"1.0\"?><methodResponse><params><param>" + value
        + "</param></params></methodResponse>";
}

// Exact comparison of decoded trees: QVariant's own equality takes a null text for an
// empty one, which would hide a field the appliance sent empty turning absent.
void expectSame(const QVariant& actual, const QVariant& expected, const std::string& where)
{
    // The type has to match first, since the switch below looks at the expected type only and then
    // converts both sides. An int 1 against a qlonglong 1 stops here. ASSERT leaves only this
    // call, so the caller goes on with its next item.
    ASSERT_EQ(actual.metaType(), expected.metaType()) << where;
    switch (expected.metaType().id()) {
    case QMetaType::QString:
        EXPECT_EQ(actual.toString(), expected.toString()) << where;
        EXPECT_EQ(actual.toString().isNull(), expected.toString().isNull()) << where << ": null-ness";
        break;
    case QMetaType::QVariantList: {
        const QVariantList a = actual.toList();
        const QVariantList e = expected.toList();
        // Has to be an ASSERT: the loop indexes the actual list by the expected one's length and
        // would run past the end of a shorter list.
        ASSERT_EQ(a.size(), e.size()) << where;
        for (qsizetype i = 0; i < e.size(); ++i)
            expectSame(a[i], e[i], where + "[" + std::to_string(i) + "]");
        break;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap a = actual.toMap();
        const QVariantMap e = expected.toMap();
        // Map keys come out sorted, so the two key lists can be compared directly. This is an
        // EXPECT, so that the members both maps share are still compared after a mismatch. A
        // missing key is reported here once, and the loop then skips it.
        EXPECT_EQ(a.keys(), e.keys()) << where;
        for (auto it = e.constBegin(); it != e.constEnd(); ++it) {
            if (a.contains(it.key()))
                expectSame(a.value(it.key()), it.value(), where + "." + it.key().toStdString());
        }
        break;
    }
    // Numbers, booleans, dates, byte arrays and invalid values end here. Their types are already
    // known to be equal, so no conversion can make a 1 pass for true.
    default:
        EXPECT_EQ(actual, expected) << where;
    }
}


// What one way of decoding gives: the value, or the reason of the failure.
struct Outcome {
    // Stays invalid when the decoding failed. The method name and the fault flag keep their
    // defaults then too, so two failed outcomes differ only in the reason.
    QVariant value;
    QString failure;
    QString methodName;
    bool fault = false;
};

// Runs the callable on a decoder of its own, so nothing carries over from one reading to the next.
// Only KRXRException becomes a failure text; an exception of another type passes through and fails
// the test.
template <typename Decode>
Outcome outcomeOf(Decode decode)
{
    Outcome outcome;
    KRXRDecoder decoder;
    try {
        outcome.value = decode(decoder);
        // Read after the decoding, since the name and the fault flag are results of it. When
        // decode() throws, both assignments are skipped.
        outcome.methodName = decoder.methodName();
        outcome.fault = decoder.isFault();
    } catch (const KRXRException& e) {
        // Checked on each failure that passes here, so tests that only compare the reason also
        // verify the error codes.
        EXPECT_EQ(e.errorInfo().getOtherError(), -1);
        EXPECT_EQ(e.errorInfo().getWhatErrors(), ErrorOther);
        outcome.failure = e.reason();
    }
    return outcome;
}

// The text fed to the decoder in pieces of that size, as an answer arrives.
QVariant streamed(KRXRDecoder& decoder, const QByteArray& text, qsizetype piece, KRXRListSink* sink = nullptr)
{
    // begin() has to precede the first piece. An empty text feeds no piece at all, and end() then
    // follows begin() directly.
    decoder.begin(sink);
    for (qsizetype at = 0; at < text.size(); at += piece)
        if (!decoder.feed(text.constData() + at, size_t(qMin(piece, text.size() - at))))
            break;
    return decoder.end();
}

// Declared ahead because decodedBoth() uses it before its definition.
void expectSameOutcome(const Outcome& actual, const Outcome& expected, const std::string& where);

// Decodes the text by events and checks that libxml2's text reader, which the decoder
// used to read every text with, gives the same value or the same refusal; and so does
// the text read as it arrives, in small pieces.
Outcome decodedBoth(const QByteArray& text)
{
    // This outcome is the reference for the other two and the one handed back, so a caller's own
    // checks apply to the reading by events.
    const Outcome events = outcomeOf([&](KRXRDecoder& d) { return d.parse(text); });
    const Outcome reader = outcomeOf([&](KRXRDecoder& d) { return d.parseWithReader(text); });
    // Long texts in pieces of a page, which cross every item of them all the same.
    const Outcome pieces = outcomeOf([&](KRXRDecoder& d) { return streamed(d, text, text.size() < 65536 ? 7 : 4099); });
    // Only the first 120 bytes go into the message, since some of the texts are many megabytes
    // long.
    expectSameOutcome(pieces, events, "pieces and events on " + text.left(120).toStdString());
    expectSameOutcome(reader, events, "reader and events on " + text.left(120).toStdString());
    return events;
}

// Compares two outcomes field by field. The first one is the text reader's or that of the pieces,
// whatever the parameter's name says; the second is the reading by events.
void expectSameOutcome(const Outcome& reader, const Outcome& events, const std::string& where)
{
    EXPECT_EQ(events.failure, reader.failure) << where;
    EXPECT_EQ(events.methodName, reader.methodName) << where;
    // QString's == takes a null text for an empty one, so the null state is compared separately.
    // It tells a text that gave no method name from one that gave an empty name.
    EXPECT_EQ(events.methodName.isNull(), reader.methodName.isNull()) << where;
    EXPECT_EQ(events.fault, reader.fault) << where;
    // A fault comes back as a KRErrorInfo inside the value, and the pointer is null for other
    // values. Faults are compared by code and text, everything else by expectSame().
    const KRErrorInfo* eventsFault = codableFromVariant<KRErrorInfo>(events.value);
    const KRErrorInfo* readerFault = codableFromVariant<KRErrorInfo>(reader.value);
    if (eventsFault || readerFault) {
        // When only one side is a fault this fails, and the blocks below are skipped so that the
        // null pointer is not used.
        EXPECT_TRUE(eventsFault && readerFault) << where;
        if (eventsFault && readerFault) {
            EXPECT_EQ(eventsFault->getXMLRPCFaultCode(), readerFault->getXMLRPCFaultCode()) << where;
        }
        if (eventsFault && readerFault) {
            EXPECT_EQ(eventsFault->getXMLRPCFaultString(), readerFault->getXMLRPCFaultString()) << where;
        }
    } else {
        // Two failed readings also come here. Both values are then invalid and compare equal,
        // which leaves the decision to the failure texts above.
        expectSame(events.value, reader.value, where);
    }
}

// For texts that must decode. A failure is reported but does not end the test: the caller gets an
// invalid value, and its own comparison normally fails as well.
QVariant decoded(const QByteArray& text)
{
    const Outcome outcome = decodedBoth(text);
    EXPECT_EQ(outcome.failure, QString()) << text.left(200).toStdString();
    return outcome.value;
}

// The reason of the failure, or an empty text when none was raised.
QString failure(const QByteArray& text)
{
    return decodedBoth(text).failure;
}
}

// The service's threads each read their first answers at the same time; each test runs in
// a process of its own, so these are the process's first readings (the race build sees
// any shared state they make unguarded).
TEST(KRXRDecoder, ThreadsReadingTheirFirstTextsAtOnce)
{
    const QByteArray text = response("<value><string>abc</string></value>");
    constexpr int kThreads = 6;
    // Holds every thread until all six have arrived, so that their first readings overlap instead
    // of running one after another.
    std::latch start(kThreads);
    // Sized before the threads start. Each thread writes only its own slot in the two vectors, and
    // nothing resizes them, so no lock is needed.
    std::vector<QVariant> byEvents(kThreads), byReader(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by copy because the loop goes on changing it. The rest is captured
        // by reference, which holds because the threads are joined before these variables go away.
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            KRXRDecoder decoder;
            // Odd threads begin by events and even ones with the text reader, three of each, so
            // the first uses of both ways meet each other as well as themselves.
            byEvents[i] = i % 2 ? decoder.parse(text) : decoder.parseWithReader(text);
            byReader[i] = i % 2 ? decoder.parseWithReader(text) : decoder.parse(text);
        });
    }
    // The results may be read only after the joins, which make the threads' writes visible here.
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < kThreads; ++i) {
        expectSame(byEvents[i], QStringLiteral("abc"), "thread " + std::to_string(i));
        expectSame(byReader[i], QStringLiteral("abc"), "thread " + std::to_string(i));
    }
}

// The table fixes the lenient rules of single values. A value without a known type element is a
// text. A comment inside a text leaves only the part after it, "cd" of "ab" and "cd", and CDATA
// adds nothing. Numbers skip leading blanks and ignore a tail, so " -12abc" is -12. An integer
// beyond 32 bits becomes a qlonglong: 2147483648 is one more than an int can hold. The boolean 256
// reads as false.
TEST(KRXRDecoder, ScalarValues)
{
    struct Case {
        QByteArray value;
        QVariant expected;
    } cases[] = {
        {"<value>abc</value>", QStringLiteral("abc")},
        {"<value></value>", QStringLiteral("")},
        {"<value/>", QStringLiteral("")},
        {"<value><string></string></value>", QStringLiteral("")},
        {"<value><string/></value>", QStringLiteral("")},
        {"<value><string> </string></value>", QStringLiteral(" ")},
        {"<value><string>a&amp;b&#32;&#128512;\xc3\xa9</string></value>", QString::fromUtf8("a&b \xf0\x9f\x98\x80\xc3\xa9")},
        {"<value><string>ab<!-- x -->cd</string></value>", QStringLiteral("cd")},
        {"<value><string><![CDATA[hidden]]></string></value>", QStringLiteral("")},
        {"<value><i4>7</i4></value>", 7},
        {"<value><INT> -12abc</INT></value>", -12},
        {"<value><int>2147483648</int></value>", qlonglong(2147483648LL)},
        {"<value><boolean>1</boolean></value>", true},
        {"<value><boolean>0</boolean></value>", false},
        {"<value><boolean>256</boolean></value>", false},
        {"<value><double>2.5</double></value>", 2.5},
        {"<value><double> -1e3x</double></value>", -1000.0},
        {"<value><dateTime.iso8601>20080102T03:04:05</dateTime.iso8601></value>",
         QDateTime(QDate(2008, 1, 2), QTime(3, 4, 5), Qt::UTC)},
        {"<value><base64>AAH/\n  AAE=</base64></value>", QByteArray("\0\1\xff\0\1", 5)},
        {"<value><base64></base64></value>", QByteArray("")},
        // Element names in any case; a name that only resembles one is no type.
        {"<VALUE><DateTime.ISO8601>20080102T03:04:05</DateTime.ISO8601></VALUE>",
         QDateTime(QDate(2008, 1, 2), QTime(3, 4, 5), Qt::UTC)},
        {"<Value><BASE64>AAE=</BASE64></Value>", QByteArray("\0\1", 2)},
        {"<value><Boolean>1</Boolean></value>", true},
        {"<value><ints>5</ints></value>", QStringLiteral("5")},
        {"<value><i5>5</i5></value>", QStringLiteral("5")},
    };
    for (const Case& c : cases) {
        expectSame(decoded(response(c.value)), c.expected, c.value.toStdString());
    }
}

TEST(KRXRDecoder, NestedContainersAndPrettyPrinting)
{
    // The declaration follows the opening parenthesis directly, because XML allows nothing before
    // it, not even a line break. The indentation between the elements must not turn up as texts in
    // the result.
    const QByteArray text = R"(<?xml version="1.0"?>
<methodResponse>
  <params>
    <param>
      <value><struct>
        <member><name>list</name><value><array><data>
          <value><struct>
            <member><name>empty</name><value><string></string></value></member>
            <member><name>n</name><value><int>1</int></value></member>
          </struct></value>
          <value><array><data></data></array></value>
          <value>plain</value>
        </data></array></value></member>
        <member><name>nothing</name></member>
        <member><name>s</name><value><struct></struct></value></member>
      </struct></value>
    </param>
  </params>
</methodResponse>
)";
    // The member "nothing" has a name but no value, so its key is absent rather than present with
    // an invalid value. The empty array and the empty struct do appear, as an empty list and an
    // empty map.
    const QVariantMap expected{
        {"list", QVariantList{QVariantMap{{"empty", QStringLiteral("")}, {"n", 1}}, QVariantList(), QString("plain")}},
        {"s", QVariantMap()}};
    expectSame(decoded(text), expected, "response");
}

// With several params the last one is the result, so 1 and 2 give 2. With none the result is an
// invalid value, which is not a failure.
TEST(KRXRDecoder, ParamsCountsAndMethodCalls)
{
    EXPECT_EQ(decoded("<methodResponse><params><param><value><int>1</int></value></param>"
                      "<param><value><int>2</int></value></param></params></methodResponse>"),
              QVariant(2));
    EXPECT_FALSE(decoded("<methodResponse><params></params></methodResponse>").isValid());

    KRXRDecoder decoder;
    // Parsed directly, because decoded() hands back only the value and the name has to be asked of
    // the decoder that read the text.
    EXPECT_EQ(decoder.parse("<methodCall><methodName>client.getWork</methodName><params/></methodCall>"), QVariant());
    EXPECT_EQ(decoder.methodName(), "client.getWork");
}

// A well-formed fault is a result and not an exception: parse() returns the error record, and
// isFault() tells it from an ordinary value.
TEST(KRXRDecoder, FaultsBecomeErrorRecords)
{
    KRXRDecoder decoder;
    const QVariant result = decoder.parse(
        "<methodResponse><fault><value><struct><member><name>faultCode</name><value><int>4</int></value>"
        "</member><member><name>faultString</name><value><string>Too many parameters.</string></value>"
        "</member></struct></value></fault></methodResponse>");
    const KRErrorInfo* error = codableFromVariant<KRErrorInfo>(result);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->getXMLRPCFaultCode(), 4);
    EXPECT_EQ(error->getXMLRPCFaultString(), "Too many parameters.");
    EXPECT_EQ(error->getWhatErrors(), ErrorXMLRPC);
    EXPECT_TRUE(decoder.isFault());

    // Four faults that make no record: a faultCode that is a string instead of an int, a missing
    // faultString, a value that is no struct, and no value at all. They raise a failure whose text
    // differs from the one for malformed XML, and only its beginning is compared.
    for (const QByteArray& bad : {
             QByteArray("<methodResponse><fault><value><struct><member><name>faultCode</name><value>"
                        "<string>4</string></value></member><member><name>faultString</name><value>"
                        "<string>x</string></value></member></struct></value></fault></methodResponse>"),
             QByteArray("<methodResponse><fault><value><struct><member><name>faultCode</name><value>"
                        "<int>4</int></value></member></struct></value></fault></methodResponse>"),
             QByteArray("<methodResponse><fault><value>text</value></fault></methodResponse>"),
             QByteArray("<methodResponse><fault></fault></methodResponse>")}) {
        EXPECT_TRUE(failure(bad).startsWith("Unable to decode response")) << bad.toStdString();
    }
}

TEST(KRXRDecoder, BadInputGivesAnErrorRecord)
{
    // These two are turned away with their length in the message, unlike the bad texts of the
    // table below, which share one general reason.
    EXPECT_EQ(failure("<a"), "Skipping data with length 2");
    EXPECT_EQ(failure(""), "Skipping data with length 0");
    const QByteArray good = response("<value><array><data><value><int>1</int></value></data></array></value>");
    // Three elements are opened on each turn, 15000 in all. With the three that response() adds,
    // the 258th open element comes on the 85th turn (3 + 85 * 3), which is the first depth that
    // EventsAgreeWithTheReader shows to be refused.
    QByteArray deep;
    for (int i = 0; i < 5000; ++i)
        deep += "<value><array><data>";
    // Broken XML and unreadable values must end in the same reason. Among the values are a date
    // with hyphens, the month 13, a base64 text without one usable character, and an integer of 20
    // digits, which is more than 64 bits hold.
    const QByteArray cases[] = {
        good.left(good.size() / 2),                                   // truncated
        "<methodResponse><params><param><value><int>1</int></param>", // mismatched tags
        "not xml at all",
        response("<value><int>abc</int></value>"),
        response("<value><boolean>yes</boolean></value>"),
        response("<value><double>x</double></value>"),
        response("<value><dateTime.iso8601>2008-01-02T03:04:05</dateTime.iso8601></value>"),
        response("<value><dateTime.iso8601>20081302T03:04:05</dateTime.iso8601></value>"),
        response("<value><base64>!!!!</base64></value>"),
        response("<value><int>99999999999999999999</int></value>"),
        "<methodResponse></value></value></methodResponse>", // stray end tags
        "<methodResponse></member></methodResponse>",
        response(deep),
    };
    for (const QByteArray& bad : cases) {
        EXPECT_EQ(failure(bad), "Unable to decode the XMLRPC response") << bad.left(200).toStdString();
        // Nothing of the failed text is left for the next one on this thread.
        expectSame(decoded(good), QVariantList{1}, "after " + bad.left(40).toStdString());
    }

    // Entities are never fetched or expanded.
    expectSame(decoded("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>"
                       "<methodResponse><params><param><value><string>&e;</string></value></param>"
                       "</params></methodResponse>"),
               QStringLiteral(""), "entity");
}

TEST(KRXRDecoder, HugeResponsesDecode)
{
    QByteArray text = "<methodResponse><params><param><value><array><data>";
    const QByteArray item = "<value><struct><member><name>relpath</name><value><string>folder/file.txt</string>"
                            "</value></member><member><name>size</name><value><int>1234</int></value></member>"
                            "</struct></value>";
    // Each item is 180 bytes long, so the text comes to about 18 MB. That is more than
    // kMaxTextLength, which bounds one text node and not the whole response.
    for (int i = 0; i < 100000; ++i)
        text += item;
    text += "</data></array></value></param></params></methodResponse>";
    const QVariantList list = decoded(text).toList();
    // An ASSERT, because last() below needs a list that is not empty.
    ASSERT_EQ(list.size(), 100000);
    EXPECT_EQ(list.last().toMap().value("size"), QVariant(1234));

    // One text node of 3,000,000 characters, below the bound of 10,000,000, so it has to come back
    // whole.
    const QString big(3 * 1000 * 1000, QChar('x'));
    EXPECT_EQ(decoded(response("<value><string>" + big.toLatin1() + "</string></value>")), QVariant(big));
}

// Texts where reading by events could part from the text reader: how text nodes are cut,
// prefixes, document types and entities, encodings, and libxml2's bounds on depth and on
// one text node. decodedBoth() holds them to the same value or the same refusal.
TEST(KRXRDecoder, EventsAgreeWithTheReader)
{
    // Gives a text whose deepest element lies at exactly that depth. Five levels are fixed, so
    // nested(257) holds 252 padding elements; the depth must be at least 5.
    const auto nested = [](int depth) {
        // methodResponse, params, param, elements the decoder skips, then value and int.
        const int padding = depth - 5;
        return "<methodResponse><params><param>" + QByteArray("<pad>").repeated(padding)
            + "<value><int>1</int></value>" + QByteArray("</pad>").repeated(padding)
            + "</param></params></methodResponse>";
    };
    // The whole length is one text node, which is what libxml2 bounds. An element name that is no
    // known type checks that the bound holds there too.
    const auto longText = [](qsizetype length, const QByteArray& element) {
        return response("<value><" + element + ">" + QByteArray(length, 'x') + "</" + element + "></value>");
    };
    // The table does not say which texts are accepted, only that the ways of reading must agree on
    // each. The UTF-16 entry needs its length spelled out, because the zero bytes in it would
    // otherwise end the text early.
    QList<QByteArray> texts = {
        response("<value><string>ab<?pi x?>cd</string></value>"),
        response("<value><string>ab<!-- x --></string></value>"),
        response("<value><string>ab<![CDATA[x]]></string></value>"),
        response("<value><string>ab<![CDATA[x]]>cd&lt;e</string></value>"),
        response("<value><string>a&#10;&#x20;b&quot;</string></value>"),
        response("<value><string>a&undeclared;b</string></value>"),
        response("<value>ab<string>c</string>de</value>"),
        response("<value><struct><member><name>a<!--c-->b</name><value>x</value></member></struct></value>"),
        response("<value><p:string xmlns:p=\"urn:x\">x</p:string></value>"),
        response("<value><string xmlns=\"urn:x\">x</string></value>"),
        response("<value><q:int>1</q:int></value>"),
        response("<value a=\"1\" a=\"2\">x</value>"),
        response("<value><int>\xef\xbc\x91</int></value>"),
        response("<value><string>\xff\xfe</string></value>"),
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><methodResponse><params><param><value>\xe9</value>"
        "</param></params></methodResponse>",
        "\xef\xbb\xbf<methodResponse><params><param><value>x</value></param></params></methodResponse>",
        QByteArray("\xff\xfe<\0m\0/\0>\0", 10),
        "<!DOCTYPE methodResponse><methodResponse><params><param><value>x</value></param></params>"
        "</methodResponse>",
        "<!DOCTYPE r [<!ENTITY e \"<value>in</value>\">]><methodResponse><params><param><value>a&e;b</value>"
        "</param></params></methodResponse>",
        "<!DOCTYPE r [<!ENTITY e \"x\">]><methodResponse><params><param><value>&e;</value></param></params>"
        "</methodResponse>",
        "<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/x.dtd\"><methodResponse><params><param><value>&u;</value>"
        "</param></params></methodResponse>",
        "<methodResponse><params><param><value>x</value></param></params></methodResponse><!-- after -->",
        "<methodResponse><params><param><value>x</value></param></params></methodResponse><extra/>",
        "<methodResponse><params><param><value>x</value></param></params>",
        longText(kMaxTextLength, "string"),
        longText(kMaxTextLength + 1, "string"),
        longText(kMaxTextLength + 1, "nothing"),
        longText(3 * 256 * 1024 + 17, "string"), // across the pieces the parser is fed
    };
    // Spans both sides of the depth bound: 257 open elements are still read, 258 are refused.
    for (int depth = 255; depth <= 260; ++depth)
        texts.append(nested(depth));

    const QDir corpus(QStringLiteral(KAVRO_SOURCE_DIR "/fuzz/corpus/KRXRDecoder"));
    const QStringList files = corpus.entryList(QDir::Files);
    // A wrong or missing folder gives an empty list. Without this check the test would then pass
    // without having read one corpus file.
    ASSERT_FALSE(files.isEmpty());
    for (const QString& name : files) {
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        // The file is opened without text mode, so line ends and zero bytes reach the decoder as
        // they are stored.
        texts.append(file.readAll());
    }

    // The outcome is dropped because the comparison happens inside decodedBoth(). decoded() would
    // not do here, since some of these texts are meant to fail.
    for (const QByteArray& text : texts)
        decodedBoth(text);
    // The two ways do refuse what they should: a sample of the table.
    EXPECT_FALSE(failure(nested(258)).isEmpty());
    EXPECT_EQ(failure(nested(257)), QString());
    EXPECT_FALSE(failure(longText(kMaxTextLength + 1, "string")).isEmpty());
    EXPECT_EQ(decoded(response("<value><string>ab<!-- x --></string></value>")), QVariant("ab"));
}

namespace {

// Keeps what the decoder hands over; refuses from the element given on.
struct CollectingSink : KRXRListSink {
    // Returning false ends the whole reading. The check comes before the append, so with refuseAt
    // at 10 the elements 0 to 9 are kept and the eleventh is refused.
    bool takeElement(QVariant&& element) override
    {
        if (elements.size() == refuseAt)
            return false;
        elements.append(std::move(element));
        return true;
    }
    QVariantList elements;
    // No list has a size of -1, so by default nothing is refused.
    qsizetype refuseAt = -1;
};

// Builds a struct whose "args" is a list of two: the given list, then the number 9. The elements
// of that inner list are the ones a sink receives. The first and last member are optional and let
// a test place the method on either side of "args".
QByteArray workItem(const QByteArray& firstMember, const QByteArray& list, const QByteArray& lastMember)
{
    return response("<value><struct>" + firstMember + "<member><name>args</name><value><array><data><value><array><data>"
                    + list + "</data></array></value><value><int>9</int></value></data></array></value></member>"
                    + lastMember + "</struct></value>");
}

// Decodes to a map with relPath "f" plus the number and the padding, and a one-item list under
// "inner". That inner list has to stay part of its element and must not go to the sink on its own.
QByteArray element(int i, const QByteArray& padding = QByteArray())
{
    return "<value><struct><member><name>relPath</name><value><string>f" + QByteArray::number(i) + padding
        + "</string></value></member><member><name>inner</name><value><array><data><value><int>" + QByteArray::number(i)
        + "</int></value></data></array></value></member></struct></value>";
}

const QByteArray kMethod = "<member><name>method</name><value><string>syncagent.filesPut</string></value></member>";

} // namespace

TEST(KRXRDecoder, AWorkItemsListGoesToItsSinkOneElementAtATime)
{
    QByteArray list;
    QVariantList expected;
    for (int i = 0; i < 50; ++i) {
        list += element(i);
        expected.append(QVariantMap{{"relPath", QStringLiteral("f%1").arg(i)}, {"inner", QVariantList{i}}});
    }
    // The method may come before or after the list.
    for (const QByteArray& text : {workItem(kMethod, list, ""), workItem("", list, kMethod)}) {
        // Pieces of 3 bytes cut through tags, names and numbers, while a piece of 1 MiB holds the
        // whole text, which is only about 10 KB. The elements must come out the same.
        for (const qsizetype piece : {qsizetype(3), qsizetype(1) << 20}) {
            KRXRDecoder decoder;
            CollectingSink sink;
            const QVariantMap item = streamed(decoder, text, piece, &sink).toMap();
            expectSame(QVariant(sink.elements), expected, "elements");
            // The list that went to the sink leaves an empty list in its place, so the 9 keeps its
            // position as the second argument.
            expectSame(item, QVariantMap{{"method", QStringLiteral("syncagent.filesPut")},
                                         {"args", QVariantList{QVariantList(), 9}}},
                       "item");
        }
    }
    // Without a sink, or for a list elsewhere in the answer, nothing is taken.
    KRXRDecoder decoder;
    expectSame(streamed(decoder, workItem(kMethod, list, ""), 64).toMap().value("args").toList().first(), expected,
               "no sink");
    CollectingSink sink;
    // The same nesting of lists, but directly in the param instead of under the "args" of a
    // struct, so the sink must stay empty.
    streamed(decoder, response("<value><array><data><value><array><data>" + list + "</data></array></value></data></array></value>"),
             64, &sink);
    EXPECT_TRUE(sink.elements.isEmpty());

    // A refused element ends the reading, as the sink's refusal.
    CollectingSink refusing;
    refusing.refuseAt = 10;
    try {
        streamed(decoder, workItem(kMethod, list, ""), 64, &refusing);
        // Reached only when streamed() returns normally, which would mean that the refusal was
        // lost.
        ADD_FAILURE() << "no failure";
    } catch (const KRXRException& e) {
        EXPECT_EQ(e.errorInfo().getOtherError(), -1);
    }
    // Tells a refusal by the sink from a text that could not be read, since both arrive as the
    // same exception type. It is asked of the decoder after the failure.
    EXPECT_TRUE(decoder.sinkRefused());
    EXPECT_EQ(refusing.elements.size(), 10);
}

TEST(KRXRDecoder, TheSinksListMayBeOfAnyLengthButNothingElseIsHeldBeyondItsBound)
{
    // A bound smaller than the service's, which works the same way.
    const qsizetype bound = 1 << 20;
    const QByteArray padding(1000, 'p');
    // An element with the padding is 1208 bytes long, and 1048576 / 1208 gives 868. With the 1000
    // added, 1868 elements make about 2.2 MB, more than twice the bound.
    const qsizetype count = bound / qsizetype(element(0, padding).size()) + 1000;
    QByteArray list;
    // The 10 spare bytes cover the longer numbers: each number stands in the element twice, and at
    // four digits that adds 6 bytes to the length measured with 0.
    list.reserve(count * (element(0, padding).size() + 10));
    for (qsizetype i = 0; i < count; ++i)
        list += element(int(i), padding);
    // Guards the test itself: a list within the bound would pass without showing anything.
    ASSERT_GT(list.size(), bound);
    KRXRDecoder decoder;
    // Set once before the first reading. The refusals further down use the same decoder and depend
    // on the bound still being in force.
    decoder.setMaxHeldBytes(bound);
    CollectingSink sink;
    streamed(decoder, workItem(kMethod, list, ""), 1 << 16, &sink);
    EXPECT_EQ(sink.elements.size(), count);
    sink.elements.clear();

    // One element, or the text beside the list, longer than the bound: refused.
    const QByteArray huge(bound + 1, 'h');
    // The long text is one byte over the decoder's bound but far below kMaxTextLength, so the
    // refusal comes from the decoder's bound and not from libxml2's.
    const QByteArray cases[] = {
        workItem(kMethod, element(0) + element(1, huge), ""),
        workItem("<member><name>method</name><value><string>" + huge + "</string></value></member>", element(0), ""),
    };
    for (const QByteArray& text : cases) {
        try {
            streamed(decoder, text, 1 << 16, &sink);
            ADD_FAILURE() << "no failure for " << text.left(200).toStdString();
        } catch (const KRXRException& e) {
            EXPECT_EQ(e.reason(), "Unable to decode the XMLRPC response");
        }
        // A sink is attached here as well, yet going over the bound must not be reported as its
        // refusal.
        EXPECT_FALSE(decoder.sinkRefused());
    }
}
