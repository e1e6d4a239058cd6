#pragma once

#include "platform/Codable.h"

#include <QMap>
#include <QString>
#include <QVariantMap>

// Element tags of an appliance description, also the keys of its dictionary form.
inline const QString TAG_UNIQUE_ID = QStringLiteral("unique-id");
inline const QString TAG_SERIAL_VAL = QStringLiteral("serial");
inline const QString TAG_SOFT_SERIAL = QStringLiteral("soft-version");
inline const QString TAG_CURRENT_VERSION = QStringLiteral("current-version");
inline const QString TAG_CLIENT_VERSION = QStringLiteral("client-version");
inline const QString TAG_PROTOCOL_VERSION = QStringLiteral("protocol-version");
inline const QString TAG_HARD_TYPE = QStringLiteral("hard-type");
inline const QString TAG_HARD_VERSION = QStringLiteral("hard-version");
inline const QString TAG_HUMAN_NAME = QStringLiteral("human-name");
inline const QString TAG_PORT_NUMBER = QStringLiteral("port-number");
inline const QString TAG_MAC_ADDRESS = QStringLiteral("mac-address");
inline const QString TAG_IP_ADDRESS = QStringLiteral("ip-address");
inline const QString TAG_NETMASK = QStringLiteral("netmask");
inline const QString TAG_GATEWAY = QStringLiteral("gateway");
inline const QString TAG_BROADCAST_ADDRESS = QStringLiteral("broadcast-address");
inline const QString TAG_IF_TYPE = QStringLiteral("if-type");
inline const QString TAG_ADDR_TYPE = QStringLiteral("addr-type");
inline const QString TAG_DNS_VIA_DHCP = QStringLiteral("dns-via-dhcp");
inline const QString TAG_DNS_SERVERLIST = QStringLiteral("dns-serverlist");
inline const QString TAG_DNS_DOMAINNAME = QStringLiteral("dns-domainname");
inline const QString TAG_UPDATE = QStringLiteral("update");
inline const QString TAG_UPDATE_VERSION = QStringLiteral("mac-version");
inline const QString TAG_UPDATE_URL = QStringLiteral("mac-url");
inline const QString TAG_UPDATE_URL_SIG = QStringLiteral("mac-url-sig");
inline const QString TAG_UPDATE_URL_SIG_HMAC = QStringLiteral("mac-url-sig-hmac");
inline const QString ATTRIBUTE_VAL = QStringLiteral("val");

// One appliance as it announces itself on the local network. Every field is a text or
// nil (a null QString); an empty text is a value, not nil.
class KRKavroConfiguration : public Codable {
public:
    KRKavroConfiguration() = default;

    static KRKavroConfiguration kavroConfigurationWithDictionary(const QVariantMap& dictionary);
    // Reads the dictionary form: known keys only, none required; a number where a text
    // is expected becomes its decimal text.
    void initWithDictionary(const QVariantMap& dictionary);
    QVariantMap hashtable() const;

    // The configuration elements, one empty element per field with its value in "val".
    QString toXml() const;
    // Takes one element of the XML form; false (record unchanged) for any other element.
    bool handleElement(const QString& elementName, const QMap<QString, QString>& attributes);

    // The serial under which the system keys the appliance; null when it has none.
    QString getSerial() const;
    QString getSoftwareVersion() const;
    // -1, 0 or 1 by human name, ignoring case; a record without name compares equal.
    int compareAlphabetically(const KRKavroConfiguration& other) const;

    // All 24 fields equal, nil equal only to nil, texts compared exactly.
    bool isEqual(const KRKavroConfiguration& other) const;
    // The unique id equals the text exactly.
    bool isEqual(const QString& uniqueId) const;
    bool operator==(const KRKavroConfiguration& other) const { return isEqual(other); }

    QString description() const;

    QString className() const override { return QStringLiteral("KRKavroConfiguration"); }
    void encodeWithCoder(SequentialEncoder& coder) const override;
    void initWithCoder(SequentialDecoder& coder) override;
    CodablePtr clone() const override { return std::make_shared<KRKavroConfiguration>(*this); }

#define KR_CONFIGURATION_FIELD(NAME, MEMBER)                          \
    QString get##NAME() const { return MEMBER; }                      \
    void set##NAME(const QString& value) { MEMBER = value; }
    KR_CONFIGURATION_FIELD(UniqueId, m_uniqueId)
    KR_CONFIGURATION_FIELD(SerialVal, m_serialVal)
    KR_CONFIGURATION_FIELD(SoftSerial, m_softSerial)
    KR_CONFIGURATION_FIELD(CurrentVersion, m_currentVersion)
    KR_CONFIGURATION_FIELD(ClientVersion, m_clientVersion)
    KR_CONFIGURATION_FIELD(ProtocolVersion, m_protocolVersion)
    KR_CONFIGURATION_FIELD(HardType, m_hardType)
    KR_CONFIGURATION_FIELD(HardVersion, m_hardVersion)
    KR_CONFIGURATION_FIELD(HumanName, m_humanName)
    KR_CONFIGURATION_FIELD(PortNumber, m_portNumber)
    KR_CONFIGURATION_FIELD(MacAddress, m_macAddress)
    KR_CONFIGURATION_FIELD(IpAddress, m_ipAddress)
    KR_CONFIGURATION_FIELD(NetMask, m_netMask)
    KR_CONFIGURATION_FIELD(Gateway, m_gateway)
    KR_CONFIGURATION_FIELD(BroadcastAddress, m_broadcastAddress)
    KR_CONFIGURATION_FIELD(IfType, m_ifType)
    KR_CONFIGURATION_FIELD(AddrType, m_addrType)
    KR_CONFIGURATION_FIELD(DnsViaDhcp, m_dnsViaDhcp)
    KR_CONFIGURATION_FIELD(DnsServerList, m_dnsServerList)
    KR_CONFIGURATION_FIELD(DnsDomainName, m_dnsDomainName)
    KR_CONFIGURATION_FIELD(UpdateVersion, m_updateVersion)
    KR_CONFIGURATION_FIELD(UpdateUrl, m_updateUrl)
    KR_CONFIGURATION_FIELD(UpdateUrlSig, m_updateUrlSig)
    KR_CONFIGURATION_FIELD(UpdateUrlSigHMac, m_updateUrlSigHMac)
#undef KR_CONFIGURATION_FIELD

private:
    struct Field {
        const QString* tag;
        QString KRKavroConfiguration::*member;
    };
    // The fields in coding order; the first 20 are elements of their own.
    static const Field kFields[24];
    static constexpr int kElementFields = 20;

    QString m_uniqueId;
    QString m_serialVal;
    QString m_softSerial;
    QString m_currentVersion;
    QString m_clientVersion;
    QString m_protocolVersion;
    QString m_hardType;
    QString m_hardVersion;
    QString m_humanName;
    QString m_portNumber;
    QString m_macAddress;
    QString m_ipAddress;
    QString m_netMask;
    QString m_gateway;
    QString m_broadcastAddress;
    QString m_ifType;
    QString m_addrType;
    QString m_dnsViaDhcp;
    QString m_dnsServerList;
    QString m_dnsDomainName;
    QString m_updateVersion;
    QString m_updateUrl;
    QString m_updateUrlSig;
    QString m_updateUrlSigHMac;
};
