/*
 * Checks a configuration record that moves between XML elements, a dictionary and a coded archive.
 * toXml() writes elements that handleElement() takes back one at a time, while the dictionary and
 * the archive also hold the four update values. A missing text and an empty one are kept apart on
 * each of these paths. Further tests cover the derived serial and version texts, equality and
 * ordering by name.
 */
#include "core/records/KRKavroConfiguration.h"
#include "core/records/tests/ClientRecordTesting.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

// A null string stands for a missing value. Qt compares it equal to an empty one, which is why
// nullness is tested on its own below.
const QString kNil;

KRKavroConfiguration fullConfiguration()
{
    // All 24 fields get a value. The human name holds characters that XML has to escape, and the
    // serial 007 would lose its zeros if it were treated as a number.
    KRKavroConfiguration c;
    c.setUniqueId("ab12cd");
    c.setSerialVal("007");
    c.setSoftSerial("2.1-1234");
    c.setCurrentVersion("3.0");
    c.setClientVersion("2.2.145.0");
    c.setProtocolVersion("2.1");
    c.setHardType("HB");
    c.setHardVersion("rev2");
    c.setHumanName("Ann's <Box> & more");
    c.setPortNumber("80");
    c.setMacAddress("00:0d:93:aa:bb:cc");
    c.setIpAddress("192.168.1.20");
    c.setNetMask("255.255.255.0");
    c.setGateway("192.168.1.1");
    c.setBroadcastAddress("192.168.1.255");
    c.setIfType("eth");
    c.setAddrType("Static IP");
    c.setDnsViaDhcp("false");
    c.setDnsServerList("192.168.1.1,8.8.8.8");
    c.setDnsDomainName("home.example");
    c.setUpdateVersion("2.3.0");
    c.setUpdateUrl("http://192.168.1.20/update.zip");
    c.setUpdateUrlSig("c2ln");
    c.setUpdateUrlSigHMac("aG1hYw==");
    return c;
}

// Reads the XML form the way discovery does: an event reader, one element at a time.
KRKavroConfiguration parsedConfiguration(const QString& elements)
{
    KRKavroConfiguration c;
    // The elements come without a common parent, so a root is added to make the text well formed.
    // The root is passed to handleElement() too, whose result is ignored here.
    QXmlStreamReader reader(QStringLiteral("<vornex-config respType=\"multicast\">") + elements
                            + QStringLiteral("</vornex-config>"));
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        QMap<QString, QString> attributes;
        for (const QXmlStreamAttribute& a : reader.attributes())
            attributes.insert(a.name().toString(), a.value().toString());
        c.handleElement(reader.name().toString(), attributes);
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return c;
}

}

TEST(KRKavroConfiguration, SerialAndSoftwareVersion)
{
    // The unique id wins, then the MAC address with an S in front, both in upper case, and last
    // the serial value unchanged. Only a null value passes the choice on: an empty unique id gives
    // an empty serial.
    struct SerialCase {
        QString uniqueId, mac, serial, expected;
    } serials[] = {
        {"ab12-cd", "00:aa", "X1", "AB12-CD"},
        {"", "00:aa", "X1", ""},
        {kNil, "00:0d:93:aa:bb:cc", "X1", "S00:0D:93:AA:BB:CC"},
        {kNil, kNil, "x1", "x1"},
        {kNil, kNil, kNil, kNil},
    };
    for (const SerialCase& s : serials) {
        KRKavroConfiguration c;
        c.setUniqueId(s.uniqueId);
        c.setMacAddress(s.mac);
        c.setSerialVal(s.serial);
        EXPECT_EQ(c.getSerial(), s.expected);
        EXPECT_EQ(c.getSerial().isNull(), s.expected.isNull());
    }

    // Text with a dash has its first two parts swapped, so 2.1-1234 becomes 1234-2.1 and the third
    // part of a-b-c is dropped. Null gives Unknown, but empty stays empty.
    const std::pair<QString, QString> versions[] = {
        {kNil, "Unknown"}, {"2.1", "2.1"}, {"2.1-1234", "1234-2.1"}, {"a-b-c", "b-a"}, {"", ""}};
    for (const auto& [softSerial, expected] : versions) {
        KRKavroConfiguration c;
        c.setSoftSerial(softSerial);
        EXPECT_EQ(c.getSoftwareVersion(), expected) << softSerial.toStdString();
    }
}

TEST(KRKavroConfiguration, XmlFormWritesTwentyElementsInOrder)
{
    // A missing value still writes its element, without the val attribute; an empty value writes
    // an empty val instead.
    EXPECT_EQ(KRKavroConfiguration().toXml(),
              "<unique-id/><serial/><soft-version/><current-version/><client-version/><protocol-version/>"
              "<hard-type/><hard-version/><human-name/><port-number/><mac-address/><ip-address/><netmask/>"
              "<gateway/><broadcast-address/><if-type/><addr-type/><dns-via-dhcp/><dns-serverlist/>"
              "<dns-domainname/>");

    KRKavroConfiguration c;
    c.setHumanName("a<b&c");
    c.setIpAddress("10.0.0.2");
    c.setDnsDomainName("");
    const QString xml = c.toXml();
    EXPECT_TRUE(xml.contains("<human-name val=\"a&lt;b&amp;c\"/>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<ip-address val=\"10.0.0.2\"/>"));
    EXPECT_TRUE(xml.contains("<dns-domainname val=\"\"/>"));
    EXPECT_FALSE(xml.contains("update")) << "the update element is never written";
}

TEST(KRKavroConfiguration, XmlFormReadsBackThroughAnEventReader)
{
    KRKavroConfiguration c = fullConfiguration();
    // A quote in any value must not break the message the appliance reads.
    c.setDnsDomainName("we\"ird & <co>");
    // The update values are not part of the XML, so the expected record has them cleared before
    // the comparison.
    KRKavroConfiguration expected = c;
    for (auto setter : {&KRKavroConfiguration::setUpdateVersion, &KRKavroConfiguration::setUpdateUrl,
                        &KRKavroConfiguration::setUpdateUrlSig, &KRKavroConfiguration::setUpdateUrlSigHMac})
        (expected.*setter)(kNil);
    EXPECT_TRUE(parsedConfiguration(c.toXml()).isEqual(expected));
    EXPECT_TRUE(parsedConfiguration(KRKavroConfiguration().toXml()).isEqual(KRKavroConfiguration()));
}

TEST(KRKavroConfiguration, HandleElement)
{
    KRKavroConfiguration c = fullConfiguration();
    // An update element replaces all four update values, so the version and signatures set earlier
    // are cleared when the element lacks them.
    EXPECT_TRUE(c.handleElement("update", {{"mac-url", "http://x/u.zip"}}));
    EXPECT_EQ(c.getUpdateUrl(), "http://x/u.zip");
    EXPECT_TRUE(c.getUpdateVersion().isNull());
    EXPECT_TRUE(c.getUpdateUrlSig().isNull());
    EXPECT_TRUE(c.getUpdateUrlSigHMac().isNull());

    const KRKavroConfiguration before = c;
    // Names are matched with case, and an unknown element reports false without touching the
    // record.
    EXPECT_FALSE(c.handleElement("Human-Name", {{"val", "other"}}));
    EXPECT_FALSE(c.handleElement("vornex-response", {{"val", "other"}}));
    EXPECT_TRUE(c.isEqual(before));

    // A known element without val clears the field and still reports true.
    EXPECT_TRUE(c.handleElement("gateway", {}));
    EXPECT_TRUE(c.getGateway().isNull());
    EXPECT_TRUE(c.handleElement("gateway", {{"val", ""}}));
    EXPECT_FALSE(c.getGateway().isNull());
    EXPECT_TRUE(c.getGateway().isEmpty());

    // From 10.4 on the parser has already undone the escaping; before, the record does.
    EXPECT_TRUE(c.handleElement("human-name", {{"val", "A&amp;B"}}));
    EXPECT_EQ(c.getHumanName(), "A&amp;B");
    // The version is looked up when an element is handled, so changing the variable affects the
    // next call. 10.3.9 makes the record undo the escaping itself, numeric references included,
    // while 10.4.0 already counts as the newer kind.
    qputenv("KAVRO_OS_VERSION", "10.3.9");
    EXPECT_TRUE(c.handleElement("human-name", {{"val", "A&amp;B&#32;C"}}));
    EXPECT_EQ(c.getHumanName(), "A&B C");
    qputenv("KAVRO_OS_VERSION", "10.4.0");
    EXPECT_TRUE(c.handleElement("human-name", {{"val", "A&amp;B"}}));
    EXPECT_EQ(c.getHumanName(), "A&amp;B");
    // The variable belongs to the whole process, so it is removed before other tests run.
    qunsetenv("KAVRO_OS_VERSION");
}

TEST(KRKavroConfiguration, EqualityAndOrdering)
{
    KRKavroConfiguration a = fullConfiguration();
    KRKavroConfiguration b = a;
    EXPECT_TRUE(a.isEqual(b));
    b.setHumanName(a.getHumanName().toUpper());
    EXPECT_FALSE(a.isEqual(b));
    // Ordering ignores case where equality does not, so a result of 0 does not mean that the
    // records are equal.
    EXPECT_EQ(a.compareAlphabetically(b), 0);
    b = a;
    b.setGateway("");
    a.setGateway(kNil);
    EXPECT_FALSE(a.isEqual(b)) << "nil and an empty text differ";

    // A text is compared with the unique id, with case, and a record without that id does not
    // match even an empty text.
    EXPECT_TRUE(a.isEqual(QStringLiteral("ab12cd")));
    EXPECT_FALSE(a.isEqual(QStringLiteral("AB12CD")));
    EXPECT_FALSE(KRKavroConfiguration().isEqual(QStringLiteral("")));

    KRKavroConfiguration alpha, beta, nameless;
    alpha.setHumanName("alpha");
    beta.setHumanName("Beta");
    EXPECT_EQ(alpha.compareAlphabetically(beta), -1);
    EXPECT_EQ(beta.compareAlphabetically(alpha), 1);
    // A record without a name ties with a named one from either side.
    EXPECT_EQ(nameless.compareAlphabetically(alpha), 0);
    EXPECT_EQ(alpha.compareAlphabetically(nameless), 0);
}

TEST(KRKavroConfiguration, DictionaryAndCodedForms)
{
    KRKavroConfiguration c = fullConfiguration();
    c.setGateway(kNil);
    c.setIfType("");
    const QVariantMap dictionary = c.hashtable();
    // One null field is left out of the 24, while the empty interface type keeps its entry.
    EXPECT_EQ(dictionary.size(), 23);
    EXPECT_FALSE(dictionary.contains("gateway"));
    EXPECT_EQ(dictionary.value("serial").toString(), "007");
    EXPECT_EQ(dictionary.value("mac-url-sig-hmac").toString(), "aG1hYw==");
    EXPECT_TRUE(KRKavroConfiguration::kavroConfigurationWithDictionary(dictionary).isEqual(c));
    EXPECT_TRUE(KRKavroConfiguration::kavroConfigurationWithDictionary({}).isEqual(KRKavroConfiguration()));

    QVariantMap odd = dictionary;
    // A number is taken as its text, a list cannot be and becomes missing, and an unknown key is
    // dropped.
    odd.insert("port-number", 8080);
    odd.insert("no-such-key", "x");
    odd.insert("netmask", QVariantList{1});
    const KRKavroConfiguration read = KRKavroConfiguration::kavroConfigurationWithDictionary(odd);
    EXPECT_EQ(read.getPortNumber(), "8080");
    EXPECT_TRUE(read.getNetMask().isNull());
    EXPECT_FALSE(read.hashtable().contains("no-such-key"));

    // The coded form has no keys, so position alone identifies a value: the twenty XML fields in
    // XML order, then the four update values. The missing gateway looks up as an invalid variant
    // and holds its place as nil.
    QVariantList order;
    for (const char* tag : {"unique-id", "serial", "soft-version", "current-version", "client-version",
                               "protocol-version", "hard-type", "hard-version", "human-name", "port-number",
                               "mac-address", "ip-address", "netmask", "gateway", "broadcast-address", "if-type",
                               "addr-type", "dns-via-dhcp", "dns-serverlist", "dns-domainname", "mac-version",
                               "mac-url", "mac-url-sig", "mac-url-sig-hmac"})
        order.append(dictionary.value(tag));
    EXPECT_EQ(codedValues(c, "@@@@@@@@@@@@@@@@@@@@@@@@"), order);
    EXPECT_TRUE(archivedAndRead(c).isEqual(c));
    EXPECT_TRUE(archivedAndRead(KRKavroConfiguration()).isEqual(KRKavroConfiguration()));
    EXPECT_TRUE(c.description().startsWith("unique-id = ab12cd\nserial = 007\n"));
    EXPECT_TRUE(c.description().contains("gateway = <nil>\n"));
}

TEST(KRKavroConfiguration, DamagedCodingGivesNoRecord)
{
    expectEveryTruncationRefused(fullConfiguration());
    expectForgedFieldsRefused("KRKavroConfiguration");
    expectForgedFieldsRefused("KRNoSuchRecord");
}
