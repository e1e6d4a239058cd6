/*
 * Maps the health report's fields to their dictionary keys and renders the report as readable
 * text. The table states for each field whether it is read, written and coded, since these sets
 * differ. description() works from the members directly, not from the table, so a new field must
 * be added in both places to be shown.
 */
#include "core/records/ClientHealthInfo.h"

KAVRO_REGISTER_CODABLE(ClientHealthInfo)

const RecordTable<ClientHealthInfo>& ClientHealthInfo::table()
{
    using F = RecordField<ClientHealthInfo>;
    // Every field carries Code, but the other flags vary. The protocol revision, domain name, home
    // dromo serial number and security revision lack Write, so they are read but not written; the
    // name lacks Read, so it is written but not read. A dictionary round trip therefore does not
    // keep all fields.
    static const RecordTable<ClientHealthInfo> fields{
        F::object<&ClientHealthInfo::m_attachedMonitors>(CLIENTHEALTH_ATTACHED_MONITORS, F::Read | F::Write | F::Code),
        F::text<&ClientHealthInfo::m_commProtocolRev>(CLIENTHEALTH_COMM_PROTOCOL_REV, F::Read | F::Code),
        F::text<&ClientHealthInfo::m_currentUser>(CLIENTHEALTH_CURRENT_USER, F::Read | F::Write | F::Code),
        F::date<&ClientHealthInfo::m_date>(CLIENTHEALTH_DATE, F::Read | F::Write | F::Code),
        F::date<&ClientHealthInfo::m_dateInstalled>(CLIENTHEALTH_DATE_INSTALLED, F::Read | F::Write | F::Code),
        F::text<&ClientHealthInfo::m_description>(CLIENTHEALTH_DESCRIPTION, F::Read | F::Write | F::Code),
        F::object<&ClientHealthInfo::m_diskCapacity>(CLIENTHEALTH_DISK_CAPACITY, F::Read | F::Write | F::Code),
        F::object<&ClientHealthInfo::m_diskUsage>(CLIENTHEALTH_DISK_USAGE, F::Read | F::Write | F::Code),
        F::text<&ClientHealthInfo::m_domainName>(CLIENTHEALTH_DOMAIN_NAME, F::Read | F::Code),
        F::text<&ClientHealthInfo::m_homeDromoSerialNumber>(CLIENTHEALTH_HOME_DROMO_SERIAL_NUMBER, F::Read | F::Code),
        F::text<&ClientHealthInfo::m_IPAddress>(CLIENTHEALTH_IP_ADDRESS, F::Read | F::Write | F::Code),
        F::object<&ClientHealthInfo::m_memory>(CLIENTHEALTH_MEMORY, F::Read | F::Write | F::Code),
        F::text<&ClientHealthInfo::m_model>(CLIENTHEALTH_MODEL, F::Read | F::Write | F::Code),
        F::text<&ClientHealthInfo::m_name>(CLIENTHEALTH_NAME, F::Write | F::Code),
        F::text<&ClientHealthInfo::m_OSVersion>(CLIENTHEALTH_OS_VERSION, F::Read | F::Write | F::Code),
        F::text<&ClientHealthInfo::m_runtimeRev>(CLIENTHEALTH_RUNTIME_REV, F::Read | F::Write | F::Code),
        F::text<&ClientHealthInfo::m_securityRev>(CLIENTHEALTH_SECURITY_REV, F::Read | F::Code),
        F::text<&ClientHealthInfo::m_serialNumber>(CLIENTHEALTH_SERIAL_NUMBER, F::Read | F::Write | F::Code),
        F::text<&ClientHealthInfo::m_softwareVersion>(CLIENTHEALTH_SOFTWARE_VERSION, F::Read | F::Write | F::Code),
        F::text<&ClientHealthInfo::m_thermalStatus>(CLIENTHEALTH_THERMAL_STATUS, F::Read | F::Write | F::Code),
        F::object<&ClientHealthInfo::m_uptime>(CLIENTHEALTH_UPTIME, F::Read | F::Write | F::Code),
    };
    return fields;
}

QString ClientHealthInfo::description() const
{
    // The platform formatter shows a missing object as "(null)".
    const auto value = [](const QString& text) { return text.isNull() ? QStringLiteral("(null)") : text; };
    // Turns the value into text first and then applies the null rule, so objects and plain texts
    // show a missing value alike.
    const auto object = [&](const QVariant& v) { return value(RecordValue::standardDescription(v)); };
    const auto date = [&](const QDateTime& d) { return value(NSCatString::dateDescription(d)); };
    // A list keeps the lines in this order. The four fields without the Write flag are left out,
    // so the text covers just the fields that the dictionary form writes.
    const QList<std::pair<const char*, QString>> lines{
        {"Attached monitors", object(m_attachedMonitors)},
        {"Current user", value(m_currentUser)},
        {"Date", date(m_date)},
        {"Date installed", date(m_dateInstalled)},
        {"Description", value(m_description)},
        {"Disk capacity", object(m_diskCapacity)},
        {"Disk usage", object(m_diskUsage)},
        {"IP Address", value(m_IPAddress)},
        {"Memory", object(m_memory)},
        {"Model", value(m_model)},
        {"Name", value(m_name)},
        {"OS version", value(m_OSVersion)},
        {"Serial Number", value(m_serialNumber)},
        {"Software version", value(m_softwareVersion)},
        {"Runtime version", value(m_runtimeRev)},
        {"Thermal status", value(m_thermalStatus)},
        {"Uptime", object(m_uptime)},
    };
    QString text;
    // Each line ends with a line feed, the last one too: a model "X" gives "Model = X" and a line
    // feed. A null model shows "(null)", while an empty but non-null one leaves nothing after the
    // equals sign.
    for (const auto& [label, shown] : lines)
        text += QString::fromLatin1(label) + QStringLiteral(" = ") + shown + u'\n';
    return text;
}
