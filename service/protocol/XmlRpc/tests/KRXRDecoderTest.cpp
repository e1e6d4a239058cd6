#include <gtest/gtest.h>

#include "service/protocol/XmlRpc/KRXRDecoder.h"
#include "service/protocol/XmlRpc/KRXRException.h"

#include <QDateTime>

namespace {

QByteArray response(const QByteArray& value)
{
    return "<?xml version=\"1.0\"?><methodResponse><params><param>" + value
        + "</param></params></methodResponse>";
}

QVariant decoded(const QByteArray& text)
{
    return KRXRDecoder().parse(text);
}

// The reason of the failure, or an empty text when none was raised.
QString failure(const QByteArray& text)
{
    try {
        KRXRDecoder().parse(text);
    } catch (const KRXRException& e) {
        EXPECT_EQ(e.errorInfo().getOtherError(), -1);
        EXPECT_EQ(e.errorInfo().getWhatErrors(), ErrorOther);
        return e.reason();
    }
    return QString();
}

// Exact comparison of decoded trees: QVariant's own equality takes a null text for an
// empty one, which would hide a field the appliance sent empty turning absent.
void expectSame(const QVariant& actual, const QVariant& expected, const std::string& where)
{
    ASSERT_EQ(actual.metaType(), expected.metaType()) << where;
    switch (expected.metaType().id()) {
    case QMetaType::QString:
        EXPECT_EQ(actual.toString(), expected.toString()) << where;
        EXPECT_EQ(actual.toString().isNull(), expected.toString().isNull()) << where << ": null-ness";
        break;
    case QMetaType::QVariantList: {
        const QVariantList a = actual.toList();
        const QVariantList e = expected.toList();
        ASSERT_EQ(a.size(), e.size()) << where;
        for (qsizetype i = 0; i < e.size(); ++i)
            expectSame(a[i], e[i], where + "[" + std::to_string(i) + "]");
        break;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap a = actual.toMap();
        const QVariantMap e = expected.toMap();
        EXPECT_EQ(a.keys(), e.keys()) << where;
        for (auto it = e.constBegin(); it != e.constEnd(); ++it) {
            if (a.contains(it.key()))
                expectSame(a.value(it.key()), it.value(), where + "." + it.key().toStdString());
        }
        break;
    }
    default:
        EXPECT_EQ(actual, expected) << where;
    }
}

}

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
    };
    for (const Case& c : cases) {
        expectSame(decoded(response(c.value)), c.expected, c.value.toStdString());
    }
}

TEST(KRXRDecoder, NestedContainersAndPrettyPrinting)
{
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
    const QVariantMap expected{
        {"list", QVariantList{QVariantMap{{"empty", QStringLiteral("")}, {"n", 1}}, QVariantList(), QString("plain")}},
        {"s", QVariantMap()}};
    expectSame(decoded(text), expected, "response");
}

TEST(KRXRDecoder, ParamsCountsAndMethodCalls)
{
    EXPECT_EQ(decoded("<methodResponse><params><param><value><int>1</int></value></param>"
                      "<param><value><int>2</int></value></param></params></methodResponse>"),
              QVariant(2));
    EXPECT_FALSE(decoded("<methodResponse><params></params></methodResponse>").isValid());

    KRXRDecoder decoder;
    EXPECT_EQ(decoder.parse("<methodCall><methodName>client.getWork</methodName><params/></methodCall>"), QVariant());
    EXPECT_EQ(decoder.methodName(), "client.getWork");
}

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
    EXPECT_EQ(failure("<a"), "Skipping data with length 2");
    EXPECT_EQ(failure(""), "Skipping data with length 0");
    const QByteArray good = response("<value><array><data><value><int>1</int></value></data></array></value>");
    QByteArray deep;
    for (int i = 0; i < 5000; ++i)
        deep += "<value><array><data>";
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
    for (int i = 0; i < 100000; ++i)
        text += item;
    text += "</data></array></value></param></params></methodResponse>";
    const QVariantList list = decoded(text).toList();
    ASSERT_EQ(list.size(), 100000);
    EXPECT_EQ(list.last().toMap().value("size"), QVariant(1234));

    const QString big(3 * 1000 * 1000, QChar('x'));
    EXPECT_EQ(decoded(response("<value><string>" + big.toLatin1() + "</string></value>")), QVariant(big));
}
