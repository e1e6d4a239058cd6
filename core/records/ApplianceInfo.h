/*
 * Defines the dictionary keys and service state texts of the appliance's status, and the record
 * that holds it. The state is stored as received text; getCodifiedServiceState() compares it with
 * the SERVICESTATE_ texts on each call, so text and code cannot drift apart.
 */
#pragma once

#include "core/records/RecordBase.h"

inline const QString APPLIANCEINFO_DISK_FREE = QStringLiteral("diskFree");
inline const QString APPLIANCEINFO_DISK_USED = QStringLiteral("diskUsed");
inline const QString APPLIANCEINFO_NAME = QStringLiteral("name");
inline const QString APPLIANCEINFO_NUM_CLIENTS = QStringLiteral("numClients");
inline const QString APPLIANCEINFO_NUM_FILES = QStringLiteral("numFiles");
inline const QString APPLIANCEINFO_SERIVCE_STATE = QStringLiteral("serviceState");
// These texts are matched exactly, case included. A text added here yields code 0 until it is also
// listed in getCodifiedServiceState().
inline const QString SERVICESTATE_ERROR_REFUSED = QStringLiteral("ErrorRefused");
inline const QString SERVICESTATE_ERROR_AUTH = QStringLiteral("ErrorAuth");
inline const QString SERVICESTATE_ERROR_SERVER = QStringLiteral("ErrorServer");
inline const QString SERVICESTATE_ERROR_DNS = QStringLiteral("ErrorDNS");
inline const QString SERVICESTATE_ERROR_NETWORK = QStringLiteral("ErrorNetwork");
// The one state text without the "Error" prefix; its code is 6, so a nonzero code alone does not
// mean an error.
inline const QString SERVICESTATE_ERROR_OK = QStringLiteral("ServiceOK");
// Despite its wording this is not the good state: it has code 7, and "ServiceOK" is a separate
// text.
inline const QString SERVICESTATE_ERROR_AUTH_NONE = QStringLiteral("ErrorNone");
inline const QString SERVICESTATE_ERROR_AUTH_PENDING = QStringLiteral("ErrorPending");
inline const QString SERVICESTATE_ERROR_AUTH_UNVERIFIED = QStringLiteral("ErrorUnverified");
inline const QString SERVICESTATE_ERROR_AUTH_REJECTED = QStringLiteral("ErrorRejected");
inline const QString SERVICESTATE_ERROR_AUTH_REVOKED = QStringLiteral("ErrorRevoked");
inline const QString SERVICESTATE_ERROR_AUTH_DUPLICATED = QStringLiteral("ErrorDuplicated");
inline const QString SERVICESTATE_ERROR_AUTH_ILLEGAL = QStringLiteral("ErrorIllegal");

// The appliance's status: disk use, counts, name and service state.
class ApplianceInfo : public RecordBase<ApplianceInfo> {
    KAVRO_RECORD(ApplianceInfo, applianceInfo)

    KAVRO_COUNT_ACCESSORS(DiskFree, m_diskFree)
    KAVRO_COUNT_ACCESSORS(DiskUsed, m_diskUsed)
    KAVRO_TEXT_ACCESSORS(Name, m_name)
    KAVRO_COUNT_ACCESSORS(NumClients, m_numClients)
    KAVRO_COUNT_ACCESSORS(NumFiles, m_numFiles)
    KAVRO_TEXT_ACCESSORS(ServiceState, m_serviceState)
    // The code of the service state: 1 to 13 in the order of the SERVICESTATE_ texts,
    // compared exactly; 0 for any other text or none.
    qint32 getCodifiedServiceState() const;

private:
    // The counts start at 0, so a 0 can also mean that no value was set.
    qint64 m_diskFree = 0;
    qint64 m_diskUsed = 0;
    QString m_name;
    qint64 m_numClients = 0;
    qint64 m_numFiles = 0;
    // Null until set, which gives code 0.
    QString m_serviceState;
};
