#pragma once

#include "core/records/RecordBase.h"

inline const QString MONITORINFO_CREATOR_USER_ID = QStringLiteral("creatorUserId");
inline const QString MONITORINFO_NAME = QStringLiteral("name");
inline const QString MONITORINFO_VERSION_MINIMUM_AGE = QStringLiteral("versionMinimumAge");

// A monitor: the appliance's record of one backed-up folder. The identifier is the
// monitor id.
class MonitorInfo : public RecordBase<MonitorInfo> {
    KAVRO_RECORD(MonitorInfo, monitorInfo)

    KAVRO_TEXT_ACCESSORS(CreatorUserId, m_creatorUserId)
    KAVRO_TEXT_ACCESSORS(Name, m_name)
    KAVRO_INT_ACCESSORS(VersionMinimumAge, m_versionMinimumAge)

private:
    QString m_creatorUserId;
    QString m_name;
    qint32 m_versionMinimumAge = 0;
};

// Lookups over arrays of records (RecordArray).
class MonitorInfoArrayAdditions {
public:
    static std::optional<MonitorInfo> monitorForMonitorId(const QVariantList& array, const QString& monitorId)
    {
        return RecordArray::withId<MonitorInfo>(array, monitorId);
    }
    // The name of that monitor; null when there is none.
    static QString getMonitorNameForMonitorId(const QVariantList& array, const QString& monitorId)
    {
        const std::optional<MonitorInfo> monitor = monitorForMonitorId(array, monitorId);
        return monitor ? monitor->getName() : QString();
    }
};
