#pragma once

#include "core/records/RecordBase.h"

inline const QString ALERTINFO_ALERT_TYPE = QStringLiteral("alertType");
inline const QString ALERTINFO_ARGUMENTS = QStringLiteral("arguments");
inline const QString ALERTINFO_CLASS_ID = QStringLiteral("classId");
inline const QString ALERTINFO_TIMESTAMP = QStringLiteral("timestamp");
inline const QString ALERTINFO_FAKEID = QStringLiteral("fakeId");

// The alert of a user's problem files (arguments: the owner's user id, the number of files,
// the share's name); the client keeps it at the top of its alert list.
inline const QString kProblemFilesAlertClassId = QStringLiteral("WatchedFolder.ProblemFilesDetected");

// An alert, sent by the appliance or raised by the service, kept by the alert manager
// under its fake id (a GUID it assigns).
class AlertInfo : public RecordBase<AlertInfo> {
    KAVRO_RECORD(AlertInfo, alertInfo)

    static AlertInfo alertInfoWithClassId(const QString& classId, const QVariant& arguments);
    static AlertInfo alertInfoWithClassId(const QString& classId, qint32 alertType, const QVariant& arguments);

    KAVRO_INT_ACCESSORS(AlertType, m_alertType)
    // 0 "Alert", 1 "Assert", 2 "Release", 3 "Activity", else "Unknown".
    QString getAlertTypeAsString() const;
    KAVRO_OBJECT_ACCESSORS(Arguments, m_arguments)
    KAVRO_TEXT_ACCESSORS(ClassId, m_classId)
    KAVRO_DATE_ACCESSORS(TimeStamp, m_timeStamp)
    KAVRO_TEXT_ACCESSORS(FakeId, m_fakeId)

    // Alerts are the same alert when their fake ids are equal (case-sensitive); an alert
    // without fake id equals nothing.
    bool isEqual(const InfoObject& other) const override;

private:
    qint32 m_alertType = 0;
    QVariant m_arguments; // array of texts
    QString m_classId;
    QDateTime m_timeStamp;
    QString m_fakeId;
};

// Lookups over arrays of records (RecordArray).
class AlertInfoArrayAdditions {
public:
    static std::optional<AlertInfo> alertInfoForId(const QVariantList& array, const QString& identifier)
    {
        return RecordArray::withId<AlertInfo>(array, identifier);
    }
};
