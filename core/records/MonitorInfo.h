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
