/*
 * Converts an appliance description between its fields and four outside forms: a dictionary, XML
 * elements, a sequential coding and a description text. Nearly all of it runs off one table,
 * kFields, which pairs each tag with the member that holds its value, so a loop over the table
 * reaches the fields in one fixed order. The XML side uses only the first kElementFields rows; the
 * remaining rows are filled from attributes of a single update element. A null text means nil
 * throughout and is kept apart from an empty one.
 */
#include "core/records/KRKavroConfiguration.h"

#include "core/records/KRRecordValues.h"
#include "core/records/RecordValue.h"
#include "core/util/NSCatMutableString.h"
#include "core/util/NSCatString.h"
#include "platform/SequentialCoder.h"
#include "platform/SystemInfo.h"

namespace {

// The system counts as 10.4 or later when its version number (0x1049 for 10.4.9), with
// the update digit cleared, is above 0x103F.
bool isTigerOrLater()
{
    // Clearing the last digit makes updates of one release equal: 0x1039 becomes 0x1030, which is
    // not above 0x103F, while 0x1040 and 0x1049 both become 0x1040, which is.
    return (SystemInfo::systemVersion() & 0xFFF0) > 0x103F;
}

}

// The row order is the coding order, so moving or inserting a row makes existing codings decode
// into the wrong members. A new element field must also sit within the first kElementFields rows,
// with that count and the array size raised to match. The rows hold addresses of the tags, not
// copies.
const KRKavroConfiguration::Field KRKavroConfiguration::kFields[24] = {
    {&TAG_UNIQUE_ID, &KRKavroConfiguration::m_uniqueId},
    {&TAG_SERIAL_VAL, &KRKavroConfiguration::m_serialVal},
    {&TAG_SOFT_SERIAL, &KRKavroConfiguration::m_softSerial},
    {&TAG_CURRENT_VERSION, &KRKavroConfiguration::m_currentVersion},
    {&TAG_CLIENT_VERSION, &KRKavroConfiguration::m_clientVersion},
    {&TAG_PROTOCOL_VERSION, &KRKavroConfiguration::m_protocolVersion},
    {&TAG_HARD_TYPE, &KRKavroConfiguration::m_hardType},
    {&TAG_HARD_VERSION, &KRKavroConfiguration::m_hardVersion},
    {&TAG_HUMAN_NAME, &KRKavroConfiguration::m_humanName},
    {&TAG_PORT_NUMBER, &KRKavroConfiguration::m_portNumber},
    {&TAG_MAC_ADDRESS, &KRKavroConfiguration::m_macAddress},
    {&TAG_IP_ADDRESS, &KRKavroConfiguration::m_ipAddress},
    {&TAG_NETMASK, &KRKavroConfiguration::m_netMask},
    {&TAG_GATEWAY, &KRKavroConfiguration::m_gateway},
    {&TAG_BROADCAST_ADDRESS, &KRKavroConfiguration::m_broadcastAddress},
    {&TAG_IF_TYPE, &KRKavroConfiguration::m_ifType},
    {&TAG_ADDR_TYPE, &KRKavroConfiguration::m_addrType},
    {&TAG_DNS_VIA_DHCP, &KRKavroConfiguration::m_dnsViaDhcp},
    {&TAG_DNS_SERVERLIST, &KRKavroConfiguration::m_dnsServerList},
    {&TAG_DNS_DOMAINNAME, &KRKavroConfiguration::m_dnsDomainName},
    {&TAG_UPDATE_VERSION, &KRKavroConfiguration::m_updateVersion},
    {&TAG_UPDATE_URL, &KRKavroConfiguration::m_updateUrl},
    {&TAG_UPDATE_URL_SIG, &KRKavroConfiguration::m_updateUrlSig},
    {&TAG_UPDATE_URL_SIG_HMAC, &KRKavroConfiguration::m_updateUrlSigHMac},
};

KRKavroConfiguration KRKavroConfiguration::kavroConfigurationWithDictionary(const QVariantMap& dictionary)
{
    KRKavroConfiguration configuration;
    configuration.initWithDictionary(dictionary);
    return configuration;
}

void KRKavroConfiguration::initWithDictionary(const QVariantMap& dictionary)
{
    // Each member is assigned, so a key the dictionary lacks does not leave an earlier value in
    // place.
    for (const Field& field : kFields)
        this->*field.member = RecordValue::textValue(dictionary.value(*field.tag));
}

QVariantMap KRKavroConfiguration::hashtable() const
{
    QVariantMap dictionary;
    for (const Field& field : kFields) {
        // Nil fields get no key at all, while an empty text is stored as an empty value.
        if (!(this->*field.member).isNull())
            dictionary.insert(*field.tag, this->*field.member);
    }
    return dictionary;
}

QString KRKavroConfiguration::toXml() const
{
    QString xml;
    // Stops before the four update rows, so the update details that handleElement accepts are not
    // written back. A nil field still yields its element, only without the value attribute, which
    // handleElement reads as nil again.
    for (int i = 0; i < kElementFields; ++i) {
        const QString& value = this->*kFields[i].member;
        QVariantMap attributes;
        // The element writer escapes the markup characters of every value, the name's
        // included, so no value can break the message the appliance reads.
        if (!value.isNull())
            attributes.insert(ATTRIBUTE_VAL, value);
        NSCatMutableString::appendXmlElement(xml, *kFields[i].tag, attributes, true);
    }
    return xml;
}

bool KRKavroConfiguration::handleElement(const QString& elementName, const QMap<QString, QString>& attributes)
{
    // Gives null for a missing attribute and a non-null text for a present one, which keeps nil
    // and empty distinct in the fields.
    const auto attribute = [&attributes](const QString& name) {
        const auto it = attributes.constFind(name);
        if (it == attributes.constEnd())
            return QString();
        // A present attribute is a value even when empty.
        return it->isNull() ? QStringLiteral("") : *it;
    };
    for (int i = 0; i < kElementFields; ++i) {
        if (elementName != *kFields[i].tag)
            continue;
        QString value = attribute(ATTRIBUTE_VAL);
        // Parsers of systems before 10.4 delivered the name still escaped.
        if (kFields[i].member == &KRKavroConfiguration::m_humanName && !value.isNull()
            && !isTigerOrLater())
            value = NSCatString::fromEscapedString(value);
        // An element without the value attribute sets the field to nil, and a repeated element
        // overwrites the earlier value.
        this->*kFields[i].member = value;
        return true;
    }
    if (elementName == TAG_UPDATE) {
        // All four are replaced together: an attribute missing from this element clears its field
        // rather than keeping the value of an earlier update element.
        m_updateVersion = attribute(TAG_UPDATE_VERSION);
        m_updateUrl = attribute(TAG_UPDATE_URL);
        m_updateUrlSig = attribute(TAG_UPDATE_URL_SIG);
        m_updateUrlSigHMac = attribute(TAG_UPDATE_URL_SIG_HMAC);
        return true;
    }
    return false;
}

QString KRKavroConfiguration::getSerial() const
{
    // The test is for null only, so an empty unique id still wins over the MAC address. With no
    // unique id, a MAC address of 00:1a:2b gives S00:1A:2B; the plain serial comes last and is
    // returned without a change of case.
    if (!m_uniqueId.isNull())
        return m_uniqueId.toUpper();
    if (!m_macAddress.isNull())
        return QStringLiteral("S%1").arg(m_macAddress.toUpper());
    return m_serialVal;
}

QString KRKavroConfiguration::getSoftwareVersion() const
{
    if (m_softSerial.isNull())
        return QStringLiteral("Unknown");
    if (!m_softSerial.contains(QLatin1Char('-')))
        return m_softSerial;
    // The text holds a dash here, so there are at least two parts. The first two swap places:
    // 123-4.5 becomes 4.5-123, and anything after a second dash is dropped.
    const QStringList parts = m_softSerial.split(QLatin1Char('-'));
    return QStringLiteral("%1-%2").arg(parts.at(1), parts.at(0));
}

int KRKavroConfiguration::compareAlphabetically(const KRKavroConfiguration& other) const
{
    if (m_humanName.isNull() || other.m_humanName.isNull())
        return 0;
    // QString's compare promises only the sign of its result, so it is reduced to -1, 0 or 1.
    const int order = m_humanName.compare(other.m_humanName, Qt::CaseInsensitive);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

bool KRKavroConfiguration::isEqual(const KRKavroConfiguration& other) const
{
    for (const Field& field : kFields) {
        const QString& mine = this->*field.member;
        const QString& theirs = other.*field.member;
        // QString treats a null and an empty text as equal, so the null states are compared
        // separately.
        if (mine.isNull() != theirs.isNull() || mine != theirs)
            return false;
    }
    return true;
}

bool KRKavroConfiguration::isEqual(const QString& uniqueId) const
{
    // A nil id matches nothing, not even another nil. Case counts here, although getSerial()
    // returns the id in upper case.
    return !m_uniqueId.isNull() && !uniqueId.isNull() && m_uniqueId == uniqueId;
}

QString KRKavroConfiguration::description() const
{
    QString text;
    for (const Field& field : kFields)
        text += NSCatString::buildDescription(*field.tag, this->*field.member);
    return text;
}

void KRKavroConfiguration::encodeWithCoder(SequentialEncoder& coder) const
{
    for (const Field& field : kFields)
        coder.encodeObject(RecordValue::textObject(this->*field.member));
}

void KRKavroConfiguration::initWithCoder(SequentialDecoder& coder)
{
    // Read into a fresh record first, so that a damaged coding changes nothing.
    KRKavroConfiguration decoded;
    // The tag names the field in each decode call; its temporary UTF-8 bytes live until the full
    // statement ends, long enough for the call.
    for (const Field& field : kFields)
        decoded.*field.member = KRRecordValues::decodeText(coder, "KRKavroConfiguration", field.tag->toUtf8().constData());
    *this = decoded;
}

KAVRO_REGISTER_CODABLE(KRKavroConfiguration)
