/*
 * Defines the dictionary keys of the health report and the record that carries it. Measured values
 * are kept as objects and the rest as texts or dates, so a field can be left unset and still be
 * told from a real zero. The table in the implementation ties each key to its member, and
 * description() prints most of them for reading.
 */
#pragma once

#include "core/records/RecordBase.h"

inline const QString CLIENTHEALTH_ATTACHED_MONITORS = QStringLiteral("attachedMonitors");
inline const QString CLIENTHEALTH_COMM_PROTOCOL_REV = QStringLiteral("commProtocolRev");
inline const QString CLIENTHEALTH_CURRENT_USER = QStringLiteral("currentUser");
inline const QString CLIENTHEALTH_DATE = QStringLiteral("date");
inline const QString CLIENTHEALTH_DATE_INSTALLED = QStringLiteral("dateInstalled");
inline const QString CLIENTHEALTH_DESCRIPTION = QStringLiteral("description");
// The dictionary key is just "capacity", and the one for disk usage just "usage"; neither names
// the disk, so both are easy to miss in a search.
inline const QString CLIENTHEALTH_DISK_CAPACITY = QStringLiteral("capacity");
inline const QString CLIENTHEALTH_DISK_USAGE = QStringLiteral("usage");
inline const QString CLIENTHEALTH_DOMAIN_NAME = QStringLiteral("domainName");
inline const QString CLIENTHEALTH_HOME_DROMO_SERIAL_NUMBER = QStringLiteral("homeDromoSerialNumber");
inline const QString CLIENTHEALTH_IP_ADDRESS = QStringLiteral("ipAddress");
inline const QString CLIENTHEALTH_MEMORY = QStringLiteral("memory");
inline const QString CLIENTHEALTH_MODEL = QStringLiteral("model");
// Used when the dictionary form is written; the table does not read this key back.
inline const QString CLIENTHEALTH_NAME = QStringLiteral("name");
inline const QString CLIENTHEALTH_OS_VERSION = QStringLiteral("osVersion");
inline const QString CLIENTHEALTH_RUNTIME_REV = QStringLiteral("runtimeRev");
inline const QString CLIENTHEALTH_SECURITY_REV = QStringLiteral("securityRev");
inline const QString CLIENTHEALTH_SERIAL_NUMBER = QStringLiteral("serialNumber");
inline const QString CLIENTHEALTH_SOFTWARE_VERSION = QStringLiteral("softwareVersion");
inline const QString CLIENTHEALTH_THERMAL_STATUS = QStringLiteral("thermalStatus");
inline const QString CLIENTHEALTH_UPTIME = QStringLiteral("uptime");

// The health report of this computer, sent with the health-report call. The identifier
// is the client id. The writer and the reader of the dictionary form use different keys.
class ClientHealthInfo : public RecordBase<ClientHealthInfo> {
    KAVRO_RECORD(ClientHealthInfo, clientHealthInfo)

    KAVRO_OBJECT_ACCESSORS(AttachedMonitors, m_attachedMonitors)
    KAVRO_TEXT_ACCESSORS(CurrentUser, m_currentUser)
    KAVRO_DATE_ACCESSORS(Date, m_date)
    KAVRO_DATE_ACCESSORS(DateInstalled, m_dateInstalled)
    KAVRO_TEXT_ACCESSORS(Description, m_description)
    KAVRO_OBJECT_ACCESSORS(DiskCapacity, m_diskCapacity)
    KAVRO_OBJECT_ACCESSORS(DiskUsage, m_diskUsage)
    KAVRO_TEXT_ACCESSORS(DomainName, m_domainName)
    KAVRO_TEXT_ACCESSORS(HomeDromoSerialNumber, m_homeDromoSerialNumber)
    KAVRO_TEXT_ACCESSORS(IPAddress, m_IPAddress)
    KAVRO_OBJECT_ACCESSORS(Memory, m_memory)
    KAVRO_TEXT_ACCESSORS(Model, m_model)
    KAVRO_TEXT_ACCESSORS(Name, m_name)
    KAVRO_TEXT_ACCESSORS(OSVersion, m_OSVersion)
    KAVRO_TEXT_ACCESSORS(RuntimeRev, m_runtimeRev)
    KAVRO_TEXT_ACCESSORS(SecurityRev, m_securityRev)
    KAVRO_TEXT_ACCESSORS(SerialNumber, m_serialNumber)
    KAVRO_TEXT_ACCESSORS(SoftwareVersion, m_softwareVersion)
    KAVRO_TEXT_ACCESSORS(ThermalStatus, m_thermalStatus)
    KAVRO_OBJECT_ACCESSORS(Uptime, m_uptime)
    KAVRO_VALUE_ACCESSORS(QString, getCommProtocolRev, setProtocolRev, m_commProtocolRev)
    
    // Its own lines ("Current user = ..."), without identifier and action.
    QString description() const override;

private:
    QVariant m_attachedMonitors; // dictionary
    // The getter is getCommProtocolRev but the setter is setProtocolRev, which is why the accessor
    // line spells out both names. The value is read and coded but not written to the dictionary.
    QString m_commProtocolRev;
    QString m_currentUser;
    QDateTime m_date;
    QDateTime m_dateInstalled;
    // One field of the report, not to be confused with description(), which prints the whole
    // record and shows this text on its "Description" line.
    QString m_description;
    // Disk figures and m_memory use different units: with 1024-based units, one gigabyte is 1024
    // here but 1048576 there. Convert before comparing them.
    QVariant m_diskCapacity; // number object, megabytes
    QVariant m_diskUsage; // number object, megabytes
    // Read and coded but not written to the dictionary, and absent from description(); the same
    // holds for the home dromo serial number and the security revision.
    QString m_domainName;
    QString m_homeDromoSerialNumber;
    QString m_IPAddress;
    QVariant m_memory; // number object, kilobytes
    QString m_model;
    QString m_name;
    QString m_OSVersion;
    // Shown as "Runtime version" in description(), although its key is "runtimeRev".
    QString m_runtimeRev;
    QString m_securityRev;
    QString m_serialNumber;
    QString m_softwareVersion;
    QString m_thermalStatus;
    QVariant m_uptime; // number object, seconds
};
